#pragma once
// Behaviours: one static instance per class gives the objects it is attached to their
// interactive logic. The scene calls an operation only when the behaviour's event mask has the
// operation's bit (vxGuiIds.h BhvMask); results are bit sets (BhvResult). The registry turns
// behaviour names into ids and ids into instances.
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiBhvCommand.h>
#include <vxGUI/vxGuiIds.h>

#include <stdint.h>

namespace HumanInput
{
class IGenJoystick;
}

namespace vxgui
{
struct Object;

class IEventHandler
{};

// A behaviour's own state for one object it serves, kept by the object in the behaviour's slot
// (Object::bhvState): one shared behaviour instance, a typed record per object. A class derives
// its record from this; the object frees it when the behaviour leaves it or the object dies.
struct BhvData
{
  virtual ~BhvData() = default;
};

class IBehaviour : public IEventHandler
{
public:
  uint32_t eventMask = 0;
  int32_t id = -1;
  // While set the scene offers no shortcut keys to this behaviour.
  bool shortcutsSuspended = false;

  // Mouse: flags hold the button mask and the MouseFlags bits.
  virtual int onMouseLeft(Object *, int /*x*/, int /*y*/, bool /*released*/, uint32_t /*flags*/) { return 0; }
  virtual int onMouseButton(Object *, int /*x*/, int /*y*/, int /*button_bit*/, bool /*released*/, uint32_t /*flags*/)
  {
    return 0;
  }
  virtual int onMouseWheel(Object *, int /*x*/, int /*y*/, bool /*up*/, uint32_t /*buttons*/) { return 0; }
  virtual int onMouseMove(Object *, int /*x*/, int /*y*/, uint32_t /*flags*/) { return 0; }
  virtual int onMouseHover(Object *, bool /*over*/) { return 0; }
  // kind: BM_KEY_DOWN or BM_KEY_UP.
  virtual int onKey(Object *, int /*kind*/, int /*key*/) { return 0; }
  // buttons: the joystick's 256 button bits.
  virtual int onJoystick(Object *, HumanInput::IGenJoystick *, int /*button*/, bool /*released*/,
    const uint32_t * /*buttons*/)
  {
    return 0;
  }
  // BR_ATTACH_ABORT, BR_ATTACH_RETRY or BR_ATTACH_KEEP, anything else: attached.
  virtual int attach(Object *) { return 0; }
  virtual void detach(Object *) {}
  virtual void onTimer(Object *, float /*dt*/) {}
  // A notification climbing from a descendant; BR_HANDLED stops it.
  virtual int onNotify(Object *, int /*code*/, Object * /*source*/, int /*param*/) { return 0; }
  // An object event; BR_TAKEN keeps it from the ancestors and the application.
  virtual int onEvent(Object *, int /*event*/, Object * /*source*/, void * /*param*/, int /*extra*/) { return 0; }
  // stage: LAYOUT_BEFORE_CHILDREN, LAYOUT_AFTER_CHILDREN or LAYOUT_MOVED.
  virtual void onLayout(Object *, uint32_t /*stage*/) {}
  virtual int activate(Object *, bool /*released*/) { return 0; }
  virtual int onAccessKey(Object *, int /*key*/, bool /*released*/) { return 0; }
  virtual void unregisterShortcuts(Object *) {}
  virtual void registerShortcuts(Object *) {}
  virtual int onShortcut(Object *, int /*key*/, bool /*pressed*/) { return 0; }
  // True when the behaviour inserted (removed) the child itself.
  virtual bool onChildAdded(Object *, Object * /*child*/, int /*index*/) { return false; }
  virtual bool onChildRemoved(Object *, int /*index*/) { return false; }
  // A typed command; true when handled.
  virtual bool onCommand(Object *, const BhvCommand &) { return false; }
  // The integer boundary for scripts and tests: the id and value type become a BhvCommand here.
  bool command(Object *obj, int cmd, int type, void *data) { return onCommand(obj, BhvCommand::fromId(cmd, type, data)); }
  // True when the behaviour drew the object and its subtree.
  virtual bool onRender(Object *, int /*opacity*/, Tab<Object *> & /*deferred*/) { return false; }
  // handler: obj or one of its ancestors; kind BM_FOCUS_GOT or BM_FOCUS_LOST; BR_HANDLED stops.
  virtual int onFocusNotify(Object * /*handler*/, Object * /*obj*/, uint32_t /*kind*/) { return 0; }
  virtual void onStyleApplied(Object *) {}
  // Registers the class's name (register_behaviour_name) and sets its mask; false: do not register.
  virtual bool onRegister() { return false; }

  // The mask is the class's: a change reaches every object the instance serves. addEventMask
  // ORs bits in (and the new mask into obj's combined mask); gaining the timer bit enrols
  // (obj, this) in the scene's timer list unless obj may not have timers.
  void addEventMask(Object *obj, uint32_t bits);
  // Clears bits and recomputes obj's combined mask.
  void removeEventMask(Object *obj, uint32_t bits);
  // ORs the mask into acc; returns the mask.
  uint32_t mergeEventMask(uint32_t &acc) const
  {
    acc |= eventMask;
    return eventMask;
  }

protected:
  ~IBehaviour() = default;
};

// Calls onRegister; when it returns true the instance joins the registered list.
bool register_behaviour(IBehaviour *bhv);
// Gives bhv the id of name (adding the name when new) and logs "register bhv: %s as #%d";
// false when a registered behaviour already holds that id.
bool register_behaviour_name(IBehaviour *bhv, const char *name);
// Removes the instance and strips it from every object of every scene.
bool unregister_behaviour(IBehaviour *bhv);
void unregister_all_behaviours();
// The id of name, added when absent (-1 for null); lookup_behaviour_id never adds.
int find_behaviour_id(const char *name);
int add_behaviour_name(const char *name);
int lookup_behaviour_id(const char *name);
// The registered instance with that id (searched from the last registered), null when none.
IBehaviour *find_behaviour_by_id(int id);
const char *get_behaviour_name_by_id(int id);
const char *get_behaviour_name(const IBehaviour *bhv);

// Registers every standard behaviour class once, in the order that fixes their ids (StdBhvId,
// when nothing named a behaviour before); the GUI's start-up calls it before any scene loads.
void register_std_behaviours();
// The eleven animated behaviours, in their order (the last part of register_std_behaviours).
void register_basic_behaviours();

// The ids register_std_behaviours gives on an empty registry.
enum StdBhvId : int
{
  BHV_ACCESSKEY,
  BHV_BARSTRIP,
  BHV_BUTTON,
  BHV_CHECK,
  BHV_DROPDOWN_SELECT,
  BHV_EDIT,
  BHV_EDIT_SLIDER,
  BHV_EDIT_SPIN,
  BHV_SELECT,
  BHV_MOVEOBJ,
  BHV_SIZEOBJ,
  BHV_WINDOW_SIZE,
  BHV_PROGRESS,
  BHV_RADIOBUTTON,
  BHV_SCROLLBAR,
  BHV_LISTBOX_SLIDE,
  BHV_SLIDER,
  BHV_SLIDINGLIST,
  BHV_SPIN,
  BHV_TABS,
  BHV_TABSTRIP,
  BHV_TEXTAREA,
  BHV_DRAGGABLE,
  BHV_DRAG,
  BHV_DRAG_DROP,
  BHV_SCROLL_BOX,
  BHV_SLIDING_BAR,
  BHV_FLOW,
  BHV_DROPDOWN,
  BHV_CONTEX_MENU,
  BHV_POPUP,
  BHV_GRID,
  BHV_NAVIGATOR,
  BHV_SPINNER_LIST_BOX,
  BHV_DROPRIGHT_SELECT,
  BHV_OVERFLOW_SCROLLER,
  BHV_INCREMENT,
  BHV_MENU,
  BHV_TOUCH_AREA,
  BHV_SCREEN_STICK,
  BHV_BASIC_SIZE,
  BHV_BASIC_POS,
  BHV_BASIC_ROTATION,
  BHV_BASIC_TRANSPARENCY,
  BHV_SYNC_TRANSPARENCY,
  BHV_MASS_TRANSPARENCY,
  BHV_BASIC_FONT_SIZE,
  BHV_BASIC_FONT_SIZE_TEXT_AREA,
  BHV_MULTI_LAYER_IMAGE,
  BHV_SHAKE_POS,
  BHV_SHAKE_ROTATION,
  STD_BHV_COUNT,
};
} // namespace vxgui
