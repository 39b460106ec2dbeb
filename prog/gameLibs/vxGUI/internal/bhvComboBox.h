#pragma once
// The combo box ("dropdown-select"): the object's children are the options; a clone of the
// selected one and a button are drawn inside it, and a list box ("select") holding the options
// opens below or above it. Button, clone and list box are free objects of the scene whose
// parent is the combo box, held by weak handles in its numeric properties.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiObject.h>

namespace vxgui
{
struct Object;

class ComboBoxBhv final : public IBehaviour
{
public:
  static ComboBoxBhv &get();

  bool onRegister() override;
  int attach(Object *obj) override;
  void detach(Object *obj) override;
  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override;
  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t flags) override;
  int onMouseWheel(Object *obj, int x, int y, bool up, uint32_t buttons) override;
  int onMouseMove(Object *obj, int x, int y, uint32_t flags) override;
  int onEvent(Object *obj, int event, Object *source, void *param, int extra) override;
  void onLayout(Object *obj, uint32_t stage) override;
  int activate(Object *obj, bool released) override;
  void unregisterShortcuts(Object *obj) override;
  void registerShortcuts(Object *obj) override;
  int onShortcut(Object *obj, int key, bool pressed) override;
  bool onChildAdded(Object *obj, Object *child, int index) override;
  bool onChildRemoved(Object *obj, int index) override;
  bool onCommand(Object *obj, const BhvCommand &c) override;
  bool onRender(Object *obj, int opacity, Tab<Object *> &deferred) override;

  // Sizes the box to its largest option (plus its paddings, on each axis whose size is not
  // fixed). first_recalc_id names the numeric property whose value 1 marks the first pass of
  // the calling behaviour: options kept out of the layout ("display" "none") are then given
  // "hide", so that they are measured from the next pass on. The option drop box passes its
  // own key.
  static void fitToOptions(Object *obj, int first_recalc_id);
  // The same with the combo box's own key.
  void fitToOptions(Object *obj) { fitToOptions(obj, firstRecalcId); }

  void toggleList(Object *obj);
  void openList(Object *obj);
  void closeList(Object *obj);
  void placeList(Object *obj, Object *list_box);
  // Shows the option (null: none) as the box's clone, or as its text when editable.
  void showSelected(Object *obj, Object *option);

  // The free objects the box holds (null when none or gone).
  Object *button(const Object *obj) const { return held(obj, buttonId); }
  Object *listBox(const Object *obj) const { return held(obj, listBoxId); }
  Object *clone(const Object *obj) const { return held(obj, selectedId); }

private:
  static Object *held(const Object *obj, int id);
  static void hold(Object *obj, int id, Object *target);
  static void drop(Object *obj, int id);
  void removeFree(Object *obj, int id);
  void setPushed(Object *obj, bool pushed);
  void selectOption(Object *obj, int index);
  void enableButton(Object *obj);
  // The open list box gives the options back to the box.
  void releaseOptions(Object *obj, Object *list_box);

  int32_t buttonId = -1, listBoxId = -1, selectedId = -1, prevFocusedId = -1, firstRecalcId = -1;
  int32_t shortcutOpenId = -1, shortcutCloseId = -1, listboxAlignId = -1, optionAlignId = -1;
  // The box on which the open shortcut was pressed and not yet released.
  ObjHandle keyPressedCombo;
  // Set while a shortcut is forwarded to the open list box.
  bool forwarding = false;
};
} // namespace vxgui
