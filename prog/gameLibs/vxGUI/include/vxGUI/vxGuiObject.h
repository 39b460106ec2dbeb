#pragma once
// The node of a GUI scene's tree. An object describes itself by properties (its own, the ones
// its inline "style" gives, and the final ones rebuilt from both and the scene's style rules),
// keeps numeric run-time values and its state words in dynProps, and has behaviours, a render
// element (its geometry) and children. The scene makes, registers and destroys objects.
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiDiagnostic.h>
#include <vxGUI/vxGuiHandle.h>
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiRenderElem.h>

#include <span>
#include <stddef.h>
#include <stdint.h>

namespace vxgui
{
struct ObjScene;
struct Object;

// How deep a tree may grow: a child that would put an object more than this many levels below
// the top of its tree is refused with one report, so every walk of a tree (layout, restyle,
// drawing, hit tests, behaviours) is bounded. Scene files stop deeper still (256 levels).
inline constexpr int MAX_TREE_DEPTH = 1024;

// Where objects' memory comes from: the heap unless a test installs a pool (one that hands a
// freed block out again shows that handles never mistake a new object for an old one).
struct ObjectAllocator
{
  void *(*alloc)(size_t size);
  void (*free)(void *p);
};
// Installs an allocator ({nullptr, nullptr}: the heap) and returns the previous one.
ObjectAllocator set_object_allocator(ObjectAllocator a);

// What a change of an object touched. Any mark brings the scene's next update and a draw; the
// kinds say how far the change reaches (its look, the places below it, its size, its final
// properties), so that a mark of nothing (the same value again) is never made.
enum ChangeMark : uint8_t
{
  CHANGE_PAINT = 0x1,  // its look: drawn again
  CHANGE_PLACE = 0x2,  // the places of its subtree (a scroll offset): placed again, sizes kept
  CHANGE_LAYOUT = 0x4, // its size: sized and placed again
  CHANGE_STYLE = 0x8,  // its final properties: rebuilt from the own ones, the rules and the style
};

// Fingerprints of an object's final properties and shown state: one of what sizes and places
// it, one of what only paints it, so that a rebuild that gave the same values marks nothing.
struct PropsLook
{
  uint64_t layout = 0, paint = 0;
  uint8_t marksAgainst(const PropsLook &before) const
  {
    return uint8_t(
      (layout != before.layout ? CHANGE_LAYOUT | CHANGE_PAINT : 0) | (paint != before.paint ? CHANGE_PAINT : 0));
  }
};
PropsLook props_look(const Object &obj);

// One behaviour attachment to carry out or retry.
struct AttachRecord
{
  Object *obj;
  IBehaviour *bhv;
  uint8_t retries;
};

inline constexpr uint32_t OBJECT_TAG = 0x49555856u; // "VXUI" in memory order

// What a layout-filter behaviour is asked about (CMD_LAYOUT_QUERY): a child of its object and
// the child's position mode; answering false leaves the child out of the flow's passes.
struct LayoutQuery
{
  Object *child;
  int32_t mode;
};

struct Object
{
  Object(ObjScene *scene, Object *parent, int16_t line_n, int16_t col_n);
  ~Object();
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  // The destructor body for callers that free the memory themselves.
  void destruct() { this->~Object(); }
  static void *operator new(size_t size);
  static void operator delete(void *p);
  // In memory the caller owns (destruct() ends it).
  static void *operator new(size_t, void *where) { return where; }
  static void operator delete(void *, void *) {}

  // The object's handle, which resolves to null once the object is destroyed.
  ObjHandle handle() const { return handle_of(this); }
  // Parent links up to the top of the object's tree (0 for an object without a parent).
  int depth() const;

  // Rebuilds the final properties of the object and its subtree from the own properties, the
  // matching style rules and the inline style, then drops and attaches behaviours, chooses the
  // effect and marks the render element for re-creation as the new properties say.
  void applyProps(bool copy_own, bool force);
  // The element the final "re-type" names (the old one released); false when none was made.
  bool createRendElem();
  // Asks the behaviours (command 19); unless one refuses, marks the subtree for re-apply.
  void invalidateProps();
  void resetFinalProps();
  void pushProps();
  void popProps();
  // The strings of the three lists and of every saved level, then of every child.
  bool reintern();
  // The same without the children.
  bool reinternOwnLists();

  Object *findById(const char *text, int prop_id, bool recursive) const;
  Object *findBySerial(int serial) const;
  bool hasDescendant(const Object *obj) const;
  IPoint2i getPos() const { return re ? IPoint2i{re->x, re->y} : IPoint2i{-1, -1}; }
  void setCustomData(void *data);
  void updateBhvMask();
  void detachBehaviours();
  void bringToFront();
  void swapWith(Object *other);
  void queryBhvRefresh();
  // The inline "style" into styleProps ("style" leaves the own properties).
  void applyStyleProp();
  // Tells the behaviours (event 25) that new content is loaded into the object; with_subtree
  // tells every object below it too.
  void notifyReload(bool with_subtree);
  // The nearest ancestor that the selector text matches, or null.
  Object *findAncestorBySelector(const char *selector) const;

  // Commands: bhv_id BHV_NONE asks nobody, BHV_ALL the listening behaviours from the last to
  // the first until one handles it, any other id only that behaviour. True when handled.
  bool sendBhvCommand(const BhvCommand &c, int bhv_id = BHV_ALL);
  bool sendBhvCommand(BhvCmd cmd, BhvValueType type, void *data, int bhv_id = BHV_ALL)
  {
    return sendBhvCommand(BhvCommand(cmd, type, data), bhv_id);
  }
  // The same to every listening behaviour, last to first, without stopping; true when any handled.
  bool sendBhvCommandAll(const BhvCommand &c);
  bool sendBhvCommandAll(BhvCmd cmd, BhvValueType type, void *data)
  {
    return sendBhvCommandAll(BhvCommand(cmd, type, data));
  }
  // The integer boundary (scripts, tests): the id becomes a BhvCommand here.
  bool sendBhvCommand(int cmd, int type, void *data, int bhv_id = BHV_ALL)
  {
    return sendBhvCommand(BhvCommand::fromId(cmd, type, data), bhv_id);
  }
  bool sendBhvCommandAll(int cmd, int type, void *data) { return sendBhvCommandAll(BhvCommand::fromId(cmd, type, data)); }

  // Events and notifications.
  void sendNotify(int code, int data);
  bool notifyBehaviours(Object *sender, int event, int data, void *argument);
  bool dispatchEvent(int event, int data, void *argument, Object *start = nullptr, Object *sender = nullptr, int mode = 0,
    int user_event = -1);
  void enterModal();
  void leaveModal();
  void incModalCounter();
  void decModalCounter();
  void registerShortcuts();
  void unregisterShortcuts();

  // Draws the object and its subtree (mode 0 the tree pass, 1 the deferred pass, 2 the separate
  // pass); "order-popup" objects of the tree pass go to deferred instead.
  void draw(Tab<Object *> &deferred, int mode);

  // Layout entry points: the subtree's sizes (bottom-up, the outer size returned) and positions
  // (top-down from an origin, with margin overrides: -1 the element's own margin).
  IPoint2i recalcSize(bool force);
  IPoint2i recalcPos(IPoint2i origin, int left_margin, int top_margin, bool force);
  // The position offset from the origin that the position properties give.
  IPoint2i evalPosition(bool forced, const int *origin) const;
  // The (width, height) of the in-flow children, which it sizes; the children out of the flow;
  // the in-flow children placed from the element's position.
  IPoint2i contentExtent();
  void sizeOutOfFlow();
  void placeFlow(IPoint2i origin);
  // The auto size that both "left" and "right" (both "top" and "bottom") give a positioned
  // object, 0 where they do not.
  IPoint2i stretchSize();
  // (a - b) of two expression texts evaluated for the object, each component rounded.
  IPoint2i exprDiff(const char *a, const char *b);
  // Shifts each line (axis 0) or column (axis 1) of the in-flow children by "flow-align".
  void alignFlow(int axis, IBehaviour *layout_filter);
  // Moves the element and the subtree's elements by (dx, dy).
  void moveBy(int dx, int dy);
  // The sum of the children's "interval" values.
  int totalInterval();
  // A table row's cells measured into the column list (widths and spacings raised); the row's
  // height (its tallest cell).
  int measureRow(int cell_spacing, Tab<TableSpan> &columns, const char *cell_padding, bool hidden);

  // Draws the subtree moved by (dx, dy) without behaviours, deferral or rotation; false when
  // the object's moved rectangle is outside the view.
  bool drawAt(int dx, int dy);
  // Point tests in screen coordinates, through the transform the object was last drawn with:
  // the element's rectangle (refused only while "display" is "hide"), the same grown by the
  // scene's touch margin, and the element then the behaviours that extend hit testing.
  bool pointInElem(int x, int y);
  bool pointInElemMargin(int x, int y);
  bool pointInObj(int x, int y, bool skip_elem);
  // The topmost descendant under the point that is neither deferred, hidden nor disabled (none
  // while the object is blocked by a modal window).
  Object *childAt(int x, int y);

  // Values and texts through the behaviours' command channel, falling back to the own and final
  // properties where no behaviour takes them. A text travels as the character pointer itself
  // when set and through a `const char *` the answer is written to when asked; a bool as one
  // byte; an int through a pointer to it. The setters mark the object only when the value
  // changed what it shows, and answer that (a behaviour compares with what it shows, so a
  // first set-up, such as a drop-down's caption, still happens for a value it already holds).
  bool setValue(int value);
  bool setValueBool(bool value);
  bool setValueStr(const char *text);
  bool setText(const char *text);
  void appendText(const char *text);
  bool setValueAny(int type, void *data);
  bool getValue(int &out);
  bool getValueBool(bool &out);
  bool getValueStr(const char *&out);
  bool getValueAny(int type, void *data);
  // The children a behaviour presents, else the object's own.
  int getChildCount();
  Object *getChild(int index);
  // Scrolling through the behaviours that scroll (0 where none answers).
  bool setScrollX(int pos);
  bool setScrollY(int pos);
  void resetScroll();
  int getScrollX();
  int getScrollY();
  int getScrollRangeX();
  int getScrollRangeY();
  int getContentWidth();
  int getContentHeight();
  int getOverflowExtent();
  int queryScrollBar(int flag);
  void showChild(Object *target, bool align);
  // Asks the nearest scrolling ancestor (and, recursive, each one above it) to show this object.
  void scrollIntoView(bool align, bool recursive);
  void showRect(void *rect);
  void enable(bool on);
  // False when the object or an ancestor is hidden by "display" "hide" (or, with include_none,
  // "none").
  bool isVisible(bool include_none) const;
  Object *findTextHolder();
  const char *getTextDeep();
  bool setTextDeep(const char *text, bool search_child);
  // Tables ("table" objects; rows are the children, cells the rows' children).
  int getRowCount() const;
  int getColumnCount() const;
  void addRows(int count);
  void fillRows();
  void addColumns(int count);
  Object *getCell(int row, int column) const;
  void clearCells();

  uint32_t stateFlags() const { return dynProps.stateFlags; }
  bool isHidden() const { return dynProps.stateFlags & (OS_HIDE | OS_NONE); }
  bool isDisabled() const { return dynProps.stateFlags & OS_ANY_DISABLED; }
  // The final properties are rebuilt at the scene's next update (a restyle mark).
  void markForApply()
  {
    markForApplyLatent();
    markChanged(CHANGE_STYLE);
  }
  // The same without a change mark: the next update that restyles for another reason (or an
  // apply of a subtree holding it) takes it up.
  void markForApplyLatent()
  {
    dynProps.stateFlags |= OS_APPLY_NEEDED;
    if (!restyleListed)
      listForRestyle();
  }

  // ---- behaviours' own state: the record behaviour b keeps for this object. bhvState makes
  // it on the first call (T must be the one record type b uses); findBhvData answers null
  // while there is none; dropBhvData frees it (the scene does when b leaves the object).
  template <typename T>
  T &bhvState(const IBehaviour *b)
  {
    if (BhvData *d = findBhvDataRaw(b))
      return *static_cast<T *>(d);
    T *t = new T;
    addBhvData(b, t);
    return *t;
  }
  template <typename T>
  T *findBhvData(const IBehaviour *b) const
  {
    return static_cast<T *>(findBhvDataRaw(b));
  }
  void dropBhvData(const IBehaviour *b);

  // ---- setters: each writes every list that must agree and marks the object with what the
  // change touched, and only when something did change (the same value again marks nothing).
  // Texts are interned once into the scene's pool (a text of the pool itself included) and
  // both lists keep that one copy, so a caller's buffer may go away after the call.
  // The own and the final property (null text removes both); true when either changed.
  bool setProp(int id, const char *text);
  bool setPropKeyword(int id, int keyword_ofs);
  // The same without a change mark: the next update that applies the object for another
  // reason shows it.
  bool setPropLatent(int id, const char *text);
  bool setPropInt(int id, int value);
  bool setPropPoint(int id, int x, int y);
  // A property as a scene file gives it, into the own list alone: "behaviour" adds the behaviour
  // its text names, any other text goes through the text filter. The final list takes it at the
  // object's next restyle (a new object's first update; a live object's caller asks markForApply),
  // so no change mark is made.
  bool setPropText(int id, const char *text);
  // Every own, style and final property and the own behaviour list dropped (a blank object);
  // true when there was any.
  bool clearProps();
  // The inline style's property and the final one (null removes the style's).
  bool setStyleProp(int id, const char *text);
  // The state word: set then clear bits; the shown state bits mark a redraw, "display" ones
  // a relayout.
  bool setStateBits(uint32_t set, uint32_t clear);
  // The style-state word (hover, pressed, ...): a restyle of the object and of its dependants.
  bool setCssStateBits(uint32_t set, uint32_t clear);
  // The element's place (x, y), its subtree moved along; false without an element or a move.
  bool setElemPos(int x, int y);
  // The own behaviour list replaced by the one behaviour name names (none when it names none);
  // the behaviours are attached and dropped at the restyle it marks.
  bool setBehaviour(const char *name);
  // The own (with style, the inline style's) behaviour list replaced by these ids (a list saved
  // before a change given back, a list filtered).
  bool setBehaviourIds(const Tab<int32_t> &ids, bool style = false);
  // The child list, for a behaviour that keeps parts of its own or lends its children to a part
  // for a while (the scene's tree edits, ObjScene::insertChild and removeChildAt, remain the way
  // to add and remove children the behaviours are told of). Each setter marks this object's
  // size and place and, where the style rules match through siblings or ancestors, the objects
  // whose match the change can turn, and only when the list did change.
  // Puts child before the child at index (at the end for -1 or an index past it); its parent
  // becomes this object.
  void insertChildAt(int index, Object *child);
  void appendChild(Object *child) { insertChildAt(-1, child); }
  // The child at index (the child itself) out of the list, null when it is not there; its parent
  // link stays for the caller, who destroys it or gives it another place.
  Object *takeChildAt(int index);
  Object *takeChild(Object *child);
  // Every child out of the list (a part gives back what it borrowed, the caller destroys the
  // rest), their parent links kept; false when there was none.
  bool clearChildren();
  // The list replaced by a copy of list (a part borrowing another object's children), each
  // child's parent this object; false when it held that list already.
  bool setChildren(const Tab<Object *> &list);
  // Records what changed (ChangeMark bits) and queues the object for the scene's next update.
  void markChanged(uint8_t what);
  uint8_t changeMarks() const { return changes; }
  // What a property change touches: paint-only properties (colours, opacity) a redraw, a few
  // that nothing draws nothing, every other a relayout. The setters write the final list
  // themselves, so they restyle only for a property the style rules test; a caller whose
  // change the element must take up again (a new text) asks for that with markForApply.
  static uint8_t marks_for_prop(int id);
  void markPropChanged(int id);

  // What a walk of every drawn object reads of each (the mouse dispatch, the hit tests) comes
  // first, so that it spans the object's first two cache lines instead of most of them.
  uint32_t eventMask = 0;
  ObjScene *scene;
  Object *parent;
  int16_t modalCounter = 0;
  int32_t serial;
  int32_t transformIdx = -1;
  // The object's slot in the table of live objects (its handle's index).
  int32_t liveIndex = -1;
  DynProps dynProps;
  IRenderElem *re = nullptr;
  IRenderElem *re2 = nullptr;
  Tab<IBehaviour *> behaviours;
  // Read by everyone; written by the scene's own files, everyone else through the child-list
  // setters (layout-check refuses other writes). The layout lists are the layout pass's own.
  Tab<Object *> children;
  Tab<Object *> layoutList;

private:
  // The layout passes read the final list and the few fields after it for every object they
  // walk: kept next to the child list, they span a few cache lines instead of most of the record
  // (the passes fetch each child's record ahead up to placedMargin).
  StProps finalProps_;

public:
  int16_t lineN;
  int16_t colN;
  int16_t pendingLineN = -1;
  int16_t pendingColN = -1;
  int32_t rotCs = -2;
  // What the last position pass gave the object (origin and margin overrides), so that a
  // relayout limited to its subtree can place it again where its parent's flow put it.
  IPoint2i placedOrigin;
  int16_t placedMargin[2] = {-1, -1};
  Tab<Object *> layoutList2;

private:
  StProps styleProps_;

public:
  void *customData = nullptr;

private:
  StProps ownProps_;

public:
  // The property lists, read through these: the scene's own files write them (the private
  // names, or ObjectLists where they are not the object's or the scene's members), everyone else
  // through the setters.
  const StProps &styleProps() const { return styleProps_; }
  const StProps &ownProps() const { return ownProps_; }
  const StProps &finalProps() const { return finalProps_; }
  uint32_t tag = OBJECT_TAG;
  float rotCentreX = 0, rotCentreY = 0;
  float rotAngle = 0;
  // Where the object's block was read (reports about the object name it).
  SourcePlace source;
  // The screen box (x0, y0, x1, y1, ends excluded) of what the last draw pass drew of the
  // subtree that hit tests can reach; childAt passes over a subtree whose box misses the point.
  // Valid while hitBoxEpoch equals the scene's hitEpoch.
  int32_t hitBox[4] = {0, 0, 0, 0};
  uint32_t hitBoxEpoch = 0;

private:
  friend struct ObjScene;
  friend struct ObjectLists;
  uint8_t changes = 0;
  // On the scene's list of objects whose restyle bits may be set (restyleList).
  bool restyleListed = false;
  // A child list replaced: in the old list (1), in the new one (2), in both (3); 0 otherwise.
  uint8_t listSide = 0;
  void listForRestyle();
  // Lists the object when a restyle bit is set and it is not listed yet.
  void keepListedIfPending();
  // The object's own part of a restyle pass (its rebuild, its derived bits) and the hidden
  // state its children are applied under; true when it was rebuilt.
  bool applyOwn(Tab<AttachRecord> &records, bool copy_own, bool parent_hidden, bool &hidden);
  // Tells the behaviours that listen that the object's style was applied.
  void tellStyleApplied();
  // A layout mark that may move the object within its parent's flow (anything but a new text or
  // font, whose change reaches only the object's own size).
  bool placeMayMove = false;
  void markChangedReach(uint8_t what, bool own_size_only);
  // The marks of a change of the child list: joined, the children it lists now and did not
  // before (sorted by address); left, those it no longer lists; adopted, the children that came
  // from another parent.
  void markChildListChanged(std::span<Object *const> joined, std::span<Object *const> left,
    std::span<Object *const> adopted);
  struct BhvSlot
  {
    const IBehaviour *bhv;
    BhvData *data;
  };
  Tab<BhvSlot> bhvSlots;
  BhvData *findBhvDataRaw(const IBehaviour *b) const;
  void addBhvData(const IBehaviour *b, BhvData *d);
  void freeBhvData();
  void applyPass(Tab<AttachRecord> &records, bool copy_own, bool parent_hidden, bool force);
  void recomputeProps(Tab<AttachRecord> &records, bool copy_own);
  // Drops the current element (re2 keeps it when it is the same element).
  void releaseCurrentElem();
  void freePropStack();
};

// Write access to an object's lists for the scene's own files where they are not the object's or
// the scene's members (layout-check refuses it anywhere else).
struct ObjectLists
{
  static StProps &ownOf(Object *o) { return o->ownProps_; }
  static StProps &styleOf(Object *o) { return o->styleProps_; }
  static StProps &finalOf(Object *o) { return o->finalProps_; }
};

// The object whose handle the numeric property slot id of holder keeps (DynProps, the handle's
// bits); null when the slot is empty or the object is gone.
Object *held_object(const Object *holder, int id);

// The process-wide serial counter (the last serial given).
int32_t last_object_serial();
} // namespace vxgui
