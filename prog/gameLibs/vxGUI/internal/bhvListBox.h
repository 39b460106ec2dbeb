#pragma once
// The list box ("select"): the object's children are its items, at most one selected. Other
// behaviours that build a list out of it (the combo box, the sliding list box) call its
// selection and layout operations directly.
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiBehaviour.h>

namespace vxgui
{
struct Object;

namespace bhv
{
// Open while a call of the list or combo box class runs (they call each other and raise events
// whose handlers may remove children): a child removed meanwhile must not be freed under it.
struct ListCallScope
{
  ListCallScope();
  ~ListCallScope();
  ListCallScope(const ListCallScope &) = delete;
  ListCallScope &operator=(const ListCallScope &) = delete;
};
bool list_call_running();
// Tells whether an object survived a call that may destroy it (a weak handle held for the
// guard's life).
class Alive
{
public:
  explicit Alive(Object *o) { slot.set(o); }
  ~Alive() { slot.reset(); }
  Alive(const Alive &) = delete;
  Alive &operator=(const Alive &) = delete;
  Object *get() const { return slot.get(); }

private:
  WeakSlot slot;
};
// Destroys an object that is in no child list any more: at once, or, while a list call runs,
// through the scene's deletion queue at the start of its next act.
void destroy_removed(Object *child);
} // namespace bhv

class ListBoxBhv final : public IBehaviour
{
public:
  // The one instance (the one register_std_behaviours registers).
  static ListBoxBhv &get();

  bool onRegister() override;
  int attach(Object *obj) override;
  void detach(Object *obj) override;
  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override;
  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags) override;
  int onMouseMove(Object *obj, int x, int y, uint32_t flags) override;
  int onEvent(Object *obj, int event, Object *source, void *param, int extra) override;
  void onLayout(Object *obj, uint32_t stage) override;
  int onAccessKey(Object *obj, int key, bool released) override;
  void unregisterShortcuts(Object *obj) override;
  void registerShortcuts(Object *obj) override;
  int onShortcut(Object *obj, int key, bool pressed) override;
  bool onChildAdded(Object *obj, Object *child, int index) override;
  bool onChildRemoved(Object *obj, int index) override;
  bool onCommand(Object *obj, const BhvCommand &c) override;
  int onFocusNotify(Object *handler, Object *obj, uint32_t kind) override;

  // Makes the child at index the selection ("itemSel" takes index even when it names no child)
  // and tells the parent's behaviours (parent-first mode, unless skip_parent) or the scene's
  // user-event receiver; reason: 1 input, 2 a value command, 3 owed. Returns the selected item,
  // null when index names no child.
  Object *selectItem(Object *list, int reason, bool activate, int index, bool skip_parent);
  // Makes the "selected" marks agree with "itemSel" (or, without a valid one, keeps the first
  // marked child); the selected index or -1. Every child is marked for restyling.
  int normalizeSelection(Object *list);
  // The gaps between the items ("itemInterval"); a vertical list hands its font, colour and
  // text alignment to them.
  void layoutItems(Object *list);

private:
  // The first enabled child from start towards the end (step 1) or the start (step -1); -1.
  static int findEnabled(const Object *list, int start, int step);
  // Selects the child (reason 1) and asks the list's behaviours to show it.
  void selectAndShow(Object *list, int index, bool skip_parent);
  void userEvent(Object *list, int event, Object *item, int param);
  void trace(Object *o) { bhv::trace_changed(o); }
  bool parentFirst(const Object *list) const;
  int onKeyDownRight(Object *list, bool down, bool pressed, bool skip_parent);
  int onKeyUpLeft(Object *list, bool up, bool pressed, bool skip_parent);
  void removeChild(Object *list, int index);

  enum Key
  {
    KEY_UP,
    KEY_DOWN,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_ACTIVATE,
    KEY_HOME,
    KEY_END,
    KEY_CANCEL,
    KEY_COUNT
  };
  int32_t firstRecalcId = -1;
  int32_t keyIds[KEY_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t alwaysSendSelectId = -1;
  int32_t accessPrevId = -1, accessNextId = -1;
  int32_t disableFocusParentId = -1;
  int32_t itemIntervalId = -1;
  // The last left press on an item whose release has not come yet, for every list box. Held
  // weakly: the item or the list may be removed between the press and the release.
  bhv::WeakSlot pressedItem, pressedList;
};
} // namespace vxgui
