#pragma once
// One GUI scene: the object tree under its root, the string table, the coordinate calculator,
// the style rules with their tag index, the registry of objects that live outside the tree,
// selection, hover and capture, the tooltip, the transition runner, the input queue and the
// callbacks to its owner. The owner's frame: act, recalcChanged, render, onMouseMoved.
#include <generic/vx_tab.h>
#include <osApiWrappers/vx_critSec.h>
#include <vxGUI/vxGuiCalc.h>
#include <vxGUI/vxGuiContext.h>
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiDiagnostic.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiProps.h>

#include <atomic>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <stdint.h>

class DataBlock;
namespace HumanInput
{
class IGenJoystick;
}

namespace vxgui
{
struct ObjScene;
struct ToolTip;
struct TransitionMgr;
struct SceneCursors;
struct AsyncJobGate;
class SceneInputQueue;

// The key and joystick auto-repeat state; the act phase runs it.
struct KeyRepeater
{
  int32_t kind = 0;
  int32_t code = 0;
  int32_t key = 0;
  uint64_t joystick = 0; // the repeating joystick's handle (joystick_handle), 0 none
  uint8_t flags = 0;     // bit 0 repeating now, bit 1 keyboard keys, bit 2 joystick buttons
  uint8_t phase = 0;
  float elapsed = 0;
  float period = 0;
  float delay = 0;
  bool paused = false;
  float accelDelay = 0;
  float finalPeriod = 0;
  float buildUpTime = 0;
  float accelElapsed = 0;
  ObjScene *scene = nullptr;
};

// The tooltip's state and its own object (the tooltip layer shows, places and draws it).
struct ToolTip
{
  explicit ToolTip(ObjScene *scene);
  ~ToolTip();
  ToolTip(const ToolTip &) = delete;
  ToolTip &operator=(const ToolTip &) = delete;

  // Hides and forgets the current text.
  void hide();
  // Hides when obj is the owner or the object that gave the text.
  void forget(Object *obj);
  // The delays and the allowed rectangle, once the tooltip object is laid out.
  void initTiming();
  // Advances the timer by dt seconds and shows the waiting tooltip when its delay has passed.
  void act(float dt);
  // Places and draws the shown tooltip for the pointer.
  void update(IPoint2i pointer);
  // For the owner or the text's object: takes its tooltip again and shows it at once.
  void refresh(Object *obj);
  // Takes the current custom object down and makes obj the custom object.
  void setCustomObject(Object *obj);
  // delay = obj's "tooltip-timeout" when above 0, else the default delay.
  void setDelayFrom(Object *obj);
  // Where a visual of size (w, h) goes for the pointer, by the placement bits, the owner's
  // rectangle and the allowed rectangle.
  IPoint2i place(int w, int h, IPoint2i pointer) const;
  // The allowed rectangle: the root's less obj's "tooltip-screen-offset" on every side.
  void setScreenRect(Object *obj);

  float elapsed = 0;
  float delay = 0;
  float defaultDelay = 0;
  uint8_t state = 0; // bit 0 hidden, bit 1 custom object prepared, bit 2 waiting
  IPoint2i offset;
  IPoint2i ownerSize, ownerPos;
  IPoint2i rootPos;
  IPoint2i allowedMin, allowedMax;
  Object *object = nullptr; // owned
  int32_t ownerSerial = 0;
  int32_t textSerial = 0;
  char *text = nullptr; // owned copy
  int32_t placement = 0;
  Object *customObject = nullptr;
  // Where the custom visual was last put: it is laid out again only when it moves.
  IPoint2i lastCustomPos;
  ObjScene *scene;
};

// The transition runner; not accepting while it applies an object's properties itself.
struct TransitionMgr
{
  uint8_t accepting = 1;

  // Steps every registered object; true while objects remain registered.
  bool update(ObjScene *scene, float dt);
  void end(Object *obj, int code);
  void reset(Object *obj);
  // Copies a running effect to another object.
  bool transferEffect(Object *src, Object *dst);
  // The first step of a started transition: 1 keep, 0 removed.
  int begin(ObjScene *scene, Object *obj);
  int step(ObjScene *scene, Object *obj, int ms);
};

struct ObjScene
{
  class ICustomObjectRemover
  {
  public:
    // The queued objects by handle (some may have died since they were queued).
    virtual void removeObjects(Tab<ObjHandle> &queue) = 0;

  protected:
    ~ICustomObjectRemover() = default;
  };
  class IErrorHandler
  {
  public:
    // The text and kind of a report; what onDiagnostic hands on unless overridden.
    virtual void onError(const char * /*text*/, int /*kind*/) {}
    // Every report of the scene, its sheets and its scene files, with its place when it has one.
    virtual void onDiagnostic(const Diagnostic &d) { onError(d.text, d.kind); }

  protected:
    ~IErrorHandler() = default;
  };
  class IUserEventNotify
  {
  public:
    virtual void onUserEvent(int event, Object *obj, void *param, int extra) = 0;
    virtual void onObjectCloned(Object * /*clone*/, Object * /*source*/) {}
    virtual void onCustomDataReleased(Object * /*obj*/) {}

  protected:
    ~IUserEventNotify() = default;
  };
  class IInputCallback
  {
  public:
    virtual void onMouse(int type, int button, int x, int y, int buttons) = 0;
    virtual void onKeyboard(int type, int key, int modifiers, int character) = 0;
    virtual void onJoystick(HumanInput::IGenJoystick *joy, int index, int kind, int button, const uint32_t *buttons,
      bool is_default) = 0;

  protected:
    ~IInputCallback() = default;
  };
  class IFileNotify
  {
  public:
    virtual void onFileLoaded(const char *path) = 0;

  protected:
    ~IFileNotify() = default;
  };

  struct ObjectRegistry
  {
    Tab<Object *> slots; // null = free
    Tab<Object *> awaitingDestruction;
    Tab<int32_t> freeSlots;
  };
  struct ActHandler
  {
    Object *obj;
    IBehaviour *bhv;
    uint8_t unused;
  };
  // A selector tag's range of cssByTag.
  struct TagRecord
  {
    int32_t tagOfs;
    int32_t first;
    int32_t count;
  };
  struct PendingMouseMove
  {
    uint8_t pending;
    int16_t x, y;
    uint8_t buttons;
  };
  struct Transform
  {
    float m[6];
  };

  // settings may be null; pool_size is the string pool's first size in bytes; context (null:
  // the process default) is the scene's world, which must outlive the scene.
  ObjScene(const DataBlock *settings, int pool_size, GuiContext *context = nullptr);
  ~ObjScene();
  ObjScene(const ObjScene &) = delete;
  ObjScene &operator=(const ObjScene &) = delete;

  // ---- objects and the registry
  // A new object of this scene, neither inserted into parent's children nor registered.
  Object *createObject(Object *parent, int16_t line_n = -1, int16_t col_n = -1);
  // Destroys and frees an object that is no longer in any list.
  static void destroyObject(Object *obj);
  void registerObject(Object *obj);
  void unregisterObject(Object *obj);
  void flushDeletedObjects();
  // Drops every reference the scene holds to an object about to die or leave.
  void forgetObject(Object *obj, bool drop_transitions);
  void destroyRegisteredObjects();

  // ---- string table
  // A new pool (request 0: as large as now, compacted; else grown to fit request bytes) that
  // receives the strings every holder of the scene still uses.
  void regatherStrTable(int request);

  // ---- root, recalculation, drawing
  void resetRoot();
  void applyRootProps(bool full);
  void recalcRoot();
  // The frame's update: when the scene is marked changed (SF_CHANGED) or an object carries a
  // change mark, the marked objects are applied and the scene laid out; nothing at all when
  // nothing is marked.
  void recalcChanged();
  void render();
  // When the scene next needs an update and a draw, in milliseconds: 0 now (something visible
  // changed since the last draw, or a change waits for its update), a time for a timed change
  // (an animation's next frame, a transition, a tooltip's delay, a caret's blink), -1 never.
  // Asks nothing of the tree: the marks, the scene's own timers and the requests say it.
  int nextUpdateDelay() const;
  // A timed change of ms from now (a behaviour's timer, an element's next animation frame).
  void requestUpdateIn(int ms);
  // Something visible changed outside the marks (a whole-scene change, an element's own
  // state): the next draw is due.
  void markPaint() { paintDue = true; }
  bool paintPending() const { return paintDue || !changeQueue.empty() || (flags & SF_CHANGED); }
  // What the screen-damage query (vxGuiSceneDamage.h) reads: the objects marked for the next
  // update; whether the next draw shows something no mark names (a paint asked outside the
  // marks when count_paint, a timed change due, a transition, a hover refresh); and, while
  // set, the list every update appends the objects it took marks from to (its own marks
  // included).
  const Tab<ObjHandle> &markedObjects() const { return changeQueue; }
  bool unmarkedChangeDue(bool count_paint) const;
  Tab<ObjHandle> *updatedObjectsLog = nullptr;
  void pushTransform();
  void untransformPoint(int index, int &x, int &y);
  void onMouseMoved(int x, int y);
  KeyRepeater *deactivate();

  // ---- searches (subtree null: the root)
  Object *findObject(const char *id_text, Object *subtree = nullptr, bool extra = false);
  bool isObjInTree(const Object *obj, const Object *subtree = nullptr) const;
  Object *findObjectBySerial(int serial, Object *subtree = nullptr) const;
  IPoint2i getRootPos() const;
  IPoint2i getRootSize() const;
  void findObjectsWithProp(const char *prop_name, Tab<Object *> &out, Object *subtree = nullptr);

  // ---- reports
  template <typename... A>
  void reportError(int kind, const char *format, const A &...a)
  {
    if constexpr (sizeof...(A) == 0)
      reportErrorArgs(kind, format, nullptr, 0);
    else
    {
      const SafeFmtArg args[] = {SafeFmtArg(a)...};
      reportErrorArgs(kind, format, args, int(sizeof...(A)));
    }
  }
  // Formats into 256 bytes and passes (text, kind) to the error handler (none: dropped).
  void reportErrorArgs(int kind, const char *format, const SafeFmtArg *args, int count);
  // The same with a place: an object's (where its block was read) or one given.
  template <typename... A>
  void reportAt(const SourcePlace &place, int kind, const char *format, const A &...a)
  {
    if constexpr (sizeof...(A) == 0)
      reportAtArgs(sourceFileName(place.file), place.line, place.column, kind, format, nullptr, 0);
    else
    {
      const SafeFmtArg args[] = {SafeFmtArg(a)...};
      reportAtArgs(sourceFileName(place.file), place.line, place.column, kind, format, args, int(sizeof...(A)));
    }
  }
  void reportAtArgs(const char *file, int line, int column, int kind, const char *format, const SafeFmtArg *args, int count);
  // Hands a finished report to the error handler (none: dropped).
  void reportDiagnostic(const Diagnostic &d);
  // The names of the files the scene's objects were read from (SourcePlace::file indexes them).
  int addSourceFile(const char *name);
  const char *sourceFileName(int index) const;
  // True the first time obj is reported about what (a mistake and the name it concerns): a
  // mistake every re-apply meets again is reported once. Never for the scene's own objects.
  bool firstReport(const Object *obj, const char *what);

  // ---- tree edits and behaviour attachment
  // A child that would put an object deeper than MAX_TREE_DEPTH is refused (reported once, with
  // the objects named) and stays the caller's, without a parent; so is every child offered
  // to such a refused object afterwards, without a report.
  void insertChild(Object *parent, Object *child, int index);
  void onChildAdded(Object *parent, Object *child, int index);
  void insertChildAfter(Object *parent, Object *child, Object *sibling);
  bool moveChild(Object *child, Object *new_parent, int index);
  bool removeChildAt(Object *parent, int index);
  bool deleteChildren(Object *parent);
  bool deleteChild(Object *parent, Object *child, bool immediate);
  bool queueRemove(Object *obj);
  void detachBehaviours(Object *obj);
  void forgetSubtree(Object *obj, bool drop_transitions);
  void applyStyleTree(Object *obj);
  void notifyAncestors(Object *obj, int value, bool to_all);
  // One attach pass over list (pendingAttach itself or a caller's list); the OR of the results.
  int processAttach(Tab<AttachRecord> &list, bool &changed);
  void reportAttach(Tab<AttachRecord> &list, int64_t index);
  void dropAttachRecords(Object *obj);
  int indexOfChild(const Object *parent, const Object *child) const;
  void setObjectLine(Object *obj, int line);
  // The removal queue at the end of act.
  void processRemoveQueue();
  // False (after the one report) when parent cannot take child without the tree growing deeper
  // than MAX_TREE_DEPTH; the child is then marked refused and loses its parent link.
  bool admitChild(Object *parent, Object *child);
  // Whether parent can take child (and its subtree) within MAX_TREE_DEPTH; no report.
  static bool fitsBelow(const Object *parent, const Object *child);
  // Whether the last insertion of obj was refused for the depth (the caller then frees it).
  static bool refusedAsTooDeep(const Object *obj) { return obj && !obj->parent && (obj->dynProps.stateFlags & OS_TOO_DEEP); }
  void reportTooDeep(const Object *parent, const Object *child);
  // "'id' (tag, line n)" of an object for reports.
  static void describeObject(const Object *obj, char *buf, int size);

  // ---- selection, disabling, modal windows
  void selectObject(Object *obj, bool notify, bool with_transition);
  Object *setHoverChain(Object *obj);
  void setObjectDisabled(Object *obj, bool enable, bool through_ancestor);
  void setSubtreeDisabled(Object *obj, bool enable);
  void endModal(Object *obj);
  // Copies captureRequest into capturedObj (after every behaviour call the scene makes).
  void captureUpdate() { capturedObj = captureRequest; }
  // Offers a shortcut combination (an index of hotkeyCombos) to obj and its ancestors; true
  // when one took it (its result bits ORed into *out_result when given).
  bool dispatchShortcut(Object *obj, int combo, uint8_t pressed, int *out_result);
  // Offers an access-key combination to first and its ancestors, then to the whole subtree of
  // second.
  bool dispatchAccessKey(Object *first, Object *second, int combo, uint8_t released, int *out_result);
  void unregisterShortcutsOf(const Tab<Object *> &objs);
  void registerShortcutsOf(const Tab<Object *> &objs);
  // The deselection step: the lost-focus notice up the chain, then the selected bit cleared.
  void notifyLostFocus(Object *obj);
  void notifyFocusChain(Object *obj, bool lost);
  void bringWindowsToFront(Object *obj);
  // Saves the selection, blocks everything but window, selects focus (when given).
  void beginModal(Object *window, Object *focus);

  // ---- input: the entries queue typed events (GuiInputEvent) in inputQueue, act drains them
  // once a frame. A scene without a root hands each straight to its input callback; a full
  // queue reports it and hands the event over too. While input is locked pointer events are
  // lost, keys and pad buttons queued.
  // A pointer move waits, the last one winning, until the next event or act queues it.
  void addMousePosEvent(int x, int y, uint32_t buttons);
  // A press or release of a GuiMouseButton; double clicks are found here (dblClickTime).
  void addMouseButtonEvent(int button, bool down, int x, int y, uint32_t buttons);
  void addMouseWheelEvent(int amount, int x, int y, uint32_t buttons);
  // A keyboard key (0 to 255) with the modifier bits the GUI keeps and its character.
  void addKeyEvent(int key, bool down, int modifiers, int character);
  // A raw button bit of a pad in the GUI joystick list; buttons: the pad's new set, for the
  // callback when the event is not queued.
  void addJoystickButtonEvent(HumanInput::IGenJoystick *joy, int index, int bit, bool down, bool is_default,
    const uint32_t *buttons);
  // The numbered entries (scripts, tests): type is a GuiInputType's number (0 move, 1 press,
  // 2 release, 3 wheel with the amount as button; 4 key down, 5 key up), kind a
  // GuiJoystickKind. An unknown key or pad kind is reported, an unknown pointer type ignored.
  void onMouseEvent(int type, int button, int x, int y, int buttons);
  void onKbdEvent(int type, int key, int modifiers, int character);
  void onJoystickEvent(HumanInput::IGenJoystick *joy, int kind, int button, int index, const uint32_t *buttons);
  // The per-frame work: queued input, timed work, key repeat, attach retries, removals.
  void act(float dt);
  // Drops every queued event and the waiting move, stops the key repeater; returns it.
  KeyRepeater *discardInput();
  // Key repeater settings: false when the scene has no key repeater.
  bool setKeyRepeatFrequency(int per_second);
  bool setKeyRepeatDelay(int ms);
  bool setKeyRepeatAccelDelay(int ms);
  bool setKeyRepeatBuildUpTime(int ms);
  bool setKeyRepeatFinalFrequency(int per_second);
  bool sleepKeyRepeat(bool paused);

  // ---- hotkeys: texts such as "Ctrl C | LWin C" to ids (sets of combination indices)
  int getHotkeyId(const char *text);
  int getAccessKeyId(const char *text);
  bool hotkeyHasKey(int id, int combo) const;
  bool accessKeyHasKey(int id, int combo) const;
  int getHotkeyMainCombo(int id) const;
  int getAccessKeyMainCombo(int id) const;
  void unregisterHotkeys();
  void registerHotkeys();

  // ---- mouse dispatch (kind: BM_MOUSE_* bits; BM_DOUBLE_CLICK with a double click)
  bool processMouse(int x, int y, int kind, int button, int buttons, bool release);
  bool processWheel(int x, int y, int buttons, bool up);
  // Dispatches an event into obj's subtree as the tree pass does (for behaviours that forward
  // events to their content); dispatch_flags in and out.
  int hitTest(int x, int y, int kind, int button_bit, int buttons, bool release, Object *obj, uint8_t &dispatch_flags);
  int sendWheelTo(Object *obj, int x, int y, bool up, int buttons);
  bool isPointInTree(int x, int y, Object *obj = nullptr);

  // ---- keys, joystick buttons and focus navigation
  // code BM_KEY_DOWN or BM_KEY_UP.
  bool processKey(int code, int key);
  bool processJoystick(HumanInput::IGenJoystick *joy, int index, int bit, bool release, const uint32_t *buttons);
  // The key target: the focus-on-hover object under the pointer (selected by this), or selObj.
  Object *takeKeyTarget();
  Object *findHoverFocusTarget();
  bool wantsFocusOnHover(const Object *obj) const;
  bool isHovered(const Object *obj) const;
  bool isHoverFocusCandidate(const Object *obj) const;
  Object *nextTabObject(bool backwards, Object *obj, bool stay_out);
  void moveFocusByTab(bool backwards);
  void moveFocusSteps(bool backwards);

  // ---- style rules
  void buildCssByTag();
  const char *getConstantValue(const char *name) const;
  void resolveConstRefs(Object *obj);
  void resolveConstRefsIn(StProps &props);
  // The last reference resolved, carried from one call to the next of a walk under the lock:
  // a skin repeats the same few references over thousands of objects.
  struct ConstRefMemo
  {
    const char *from = nullptr;
    const char *to = nullptr;
    // The table's pool the two lie in: a build interns between its calls, and a pool renewed
    // meanwhile leaves them dangling.
    uint32_t renewals = 0;
  };
  // The references of obj's own three lists, not its children's (a loader that finishes the
  // objects one by one while their lists are at hand).
  void resolveConstRefsOf(Object *obj, ConstRefMemo &memo);
  // Appends a constant block (name, value) to cssConstants.
  void addCssConstant(const char *name, const char *value);
  // The candidate rules of a tag offset (-1: no tag).
  void candidateRules(int tag_ofs, CssRule *const *&rules, int &count) const;
  // After loading: constant references in the rules (once), the tag index, and for a scene
  // with a root a new tooltip and transition runner.
  void finishCss();
  // After more sheets were read into a loaded scene: finishCss, then the inline styles and the
  // constant references of the tree and the tooltip's, and the tree marked for re-applying.
  void applyCssToTree();

  // ---- style sheets and scene files (a file-notify target or prefix may be null)
  // A scene block: style sources in their order, then the tree under a new root. places (may
  // be null) is where blk's text put its blocks and parameters: objects and the reports about
  // their properties take their places from it.
  bool loadScene(const DataBlock &blk, IFileNotify *notify, const char *prefix, const BlkSourceMap *places = nullptr);
  // A scene file (a data block; HTML needs the converter hooks), loaded with its folder as
  // prefix. A file that is missing or does not read is reported (kind 3, with the place of the
  // syntax error) and answered false.
  bool loadSceneFile(const char *path, IFileNotify *notify);
  // A sheet file: ".css" (case ignored) as text, anything else as a CSS data block.
  bool loadCssFile(const char *path, IFileNotify *notify);
  // file_name (may be null) is the name the sheet's reports give it.
  bool loadCssText(const char *text, IFileNotify *notify, const char *file_name = nullptr);
  // One "css" block into rule, false when the rule is refused; one "constant" block.
  bool loadCssBlk(CssRule *rule, const DataBlock &blk);
  void loadCssConstBlk(const DataBlock &blk);
  // One compound of a "condition" block into cond, and the compounds it links to.
  void readCssCondBlk(CssRule *rule, CssCond *cond, const DataBlock &blk, int depth);
  // The rules as a CSS data block file: each selector's compounds (a compound's "condition"
  // block holds the next one as an "ancestor", "parent" or "sibling" block) and state
  // modifiers ("modif"), and the declarations, every text escaped, so loadCssFile reads the
  // same rules back.
  static bool saveCssBlk(const Tab<CssRule *> &rules, const char *path);
  // Fills obj from blk: own properties from its parameters, children from its blocks; the ids
  // are those of "_newline", "_newcolumn", "_nbsp" and "table" in blk's name map (-1 absent).
  void buildObjectTree(Object *obj, const DataBlock &blk, const char *tag, int newline_id, int newcolumn_id, int nbsp_id,
    int table_id, const BlkSourceMap *places = nullptr);
  void buildObjectTreeFromBlk(Object *obj, const DataBlock &blk, const char *tag, const BlkSourceMap *places = nullptr);
  // More content for an object already in the scene (is_blk: the text is a data block, else
  // HTML through the converter hook).
  void loadSceneFromText(Object *obj, const char *text, const char *tag, bool replace_children, bool replace_props,
    bool keep_index, bool is_blk);
  void loadBlkInto(Object *obj, const DataBlock &blk, const char *tag, bool replace_children, bool replace_props,
    bool keep_index, const BlkSourceMap *places = nullptr);
  // Appends every object of the subtree (children before parents) that the selector matches.
  void selectObjectsByCss(const char *selector, Tab<Object *> &out, Object *subtree = nullptr);

  // ---- detached loading (job ids from 1; -1 when run at once or not queued)
  int loadSceneDetached(Object *target, const DataBlock &blk, bool async);
  int applyPendingChangesForDetached(Object *target, bool async);
  // Sets (detached) or clears the frozen bit of an object of this scene.
  void setObjectAttachedMark(Object *obj, bool detached);
  bool isAsyncJobDone(int job_id) const { return lastDoneJobId.load(std::memory_order_acquire) >= job_id; }

  // ---- transitions
  bool regTransitionEffect(Object *obj, bool restart);
  void stopTransition(Object *obj, bool drop);
  void endTransition(Object *obj, int code);
  void resetTransition(Object *obj);
  void setTransitionPaused(Object *obj, bool paused);

  // ---- tooltip and behaviours
  ToolTip *createTooltipObject();
  void removeBehaviourFromTree(Object *obj, IBehaviour *bhv);
  void removeBehaviour(IBehaviour *bhv);
  // Takes the tooltip of the hovered object or its nearest ancestor that has one; false when
  // none has (or the text names no object).
  bool showTooltip(Object *hovered);

  // ---- cursors and input blocking
  // Loads the block's cursors (one sub-block each: "path", "size", "nullPos"); a name met
  // before keeps its first cursor. Returns the number of cursor names; null only recomputes
  // the default cursor.
  int initCursors(const DataBlock *blk);
  void setCursorScale(float scale);
  // name null: "normal". False without cursors, for an unknown name or a cursor whose picture
  // failed, and while another cursor is locked and lock is false.
  bool setCursor(const char *name, bool lock);
  bool setCursorByIndex(int index, bool lock);
  void showCursor(bool show);
  bool isCursorShown() const;
  // Each block takes input away until its unblock; the cursor named (if any) shows meanwhile.
  void blockInput(const char *cursor_name);
  void unblockInput();
  // The process-wide scale of element patterns and text effects.
  void setPatternScale(float scale);

  // ---- utilities
  // A copy of src made for parent (not inserted into its children); flags are CloneFlag bits.
  Object *cloneObject(Object *src, Object *parent, int flags);
  // Returns the object's serial, -1 for null.
  int setDragObject(Object *obj);
  // The object a behaviour of obj presents at index (command 23); null when none answers.
  Object *getObjectByIndex(Object *obj, int index);

  const char *anyValue() const { return strTable->strAtOfs(KW_ANY); }

  // The scene's world (renderer, clock, picture source, input state); never null. Its act,
  // input, update, draw and loads make it current (GuiContextScope).
  GuiContext *context;
  ICustomObjectRemover *customObjectRemover = nullptr;
  KeyRepeater *keyRepeater = nullptr;
  ObjectRegistry objects;
  TransitionMgr *transitionMgr = nullptr;
  Tab<AttachRecord> pendingAttach;
  Tab<ActHandler> actHandlers;
  Tab<Object *> transitionObjs;
  Tab<CssRule *> css;
  Tab<char *> cssConstants;
  Tab<CssRule *> cssByTag;
  Tab<TagRecord> tags;
  int32_t cssCommonCount = 0;
  Tab<Object *> deferredDraw;
  Tab<Object *> drawnObjs;
  Tab<ObjHandle> removeQueue;
  Object *root = nullptr;
  ToolTip *tooltip = nullptr;
  IUserEventNotify *userEventNotify = nullptr;
  IErrorHandler *errorHandler = nullptr;
  std::vector<std::string> sourceFiles;
  std::set<std::pair<int32_t, std::string>> reportedOnce;
  IInputCallback *inputCallback = nullptr;
  Calculator *calc = nullptr;
  Object *dragObj = nullptr;
  int32_t dragObjSerial = -1;
  intptr_t dragData = 0;
  int16_t dragStartPos[2] = {0, 0};
  int16_t dragStartLen = 5;
  Object *selObj = nullptr;
  Object *hoverObj = nullptr;
  SceneInputQueue *inputQueue = nullptr;
  PendingMouseMove pendingMouseMove = {};
  SceneCursors *cursors = nullptr;
  int16_t lastMouseX = 0, lastMouseY = 0;
  Tab<uint64_t> hotkeyCombos2;
  Tab<uint64_t> hotkeyCombos;
  Object *capturedObj = nullptr;
  Object *captureRequest = nullptr;
  uint8_t flags = 0;
  int16_t touchMargin = 0;
  int32_t asyncJobMgr = -1;
  std::atomic<int32_t> lastDoneJobId{0}; // written by the detached jobs' thread
  int32_t nextJobId = 1;
  int32_t inputLock = 0;
  int32_t lastClickTime = 0;
  int32_t lastClickButton = -1;
  uint8_t dblClickArmed = 0;
  uint8_t modalDepth = 0;
  Tab<int32_t> savedSelStack;
  uint16_t dblClickTime = 250;
  void *ownerScene = nullptr;
  Tab<Object *> detachedObjs;
  StrTable *strTable = nullptr;
  int32_t strTableSize = 0;
  uint32_t maxStrTableUsed = 0;
  uint32_t maxUsefulStrTableUsed = 0;
  Tab<Transform> transforms;
  Tab<Transform> invTransforms;
  Tab<uint8_t> invTransformReady;
  int32_t curTransform = -1;
  uint8_t selChanged = 0;
  int32_t focusOnHoverId = -1;
  int32_t rootX = 0, rootY = 0, rootW = 0, rootH = 0;
  uint8_t mouseFocusableDefault = 0;
  uint8_t inputTransparentDefault = 1;
  // Advanced by every draw pass and by every layout change of geometry: the objects' hit boxes
  // are those of the current epoch only (never 0). Code that moves elements outside the layout
  // passes advances it too, so that hit tests stop trusting the boxes of the last draw.
  uint32_t hitEpoch = 1;
  void nextHitEpoch() { hitEpoch = hitEpoch + 1 ? hitEpoch + 1 : 1; }
  // The scene's one recursive lock. Held by act, input processing, the recalculation and the
  // draw pass, by every tree, style and string-table change, and by a detached job around each
  // object it builds, so that a job on the "vxgui_async" thread and the owner's frame take
  // turns. Code that changes the scene outside those entries takes it itself.
  CriticalSection sceneLock;
  // The lock held and the scene's context current: what every entry of the scene takes, and
  // what code that works on the scene from outside takes too.
  class Entry
  {
  public:
    explicit Entry(ObjScene &scene) : lock(scene.sceneLock), scope(*scene.context) {}

  private:
    WinAutoLock lock;
    GuiContextScope scope;
  };
  // What the detached jobs share with the scene: it outlives the scene while jobs hold it.
  AsyncJobGate *asyncGate = nullptr;

  // Per property id, what the style rules read of it (SelectorUse bits): a change of a property
  // the rules read restyles the objects whose match it can turn. Made with the tag index.
  enum SelectorUse : uint8_t
  {
    SEL_SELF = 0x1,     // an object's own compound tests it
    SEL_ANCESTOR = 0x2, // a compound further left tests it on an ancestor
    SEL_SIBLING = 0x4,  // a compound further left tests it on a sibling
  };
  Tab<uint8_t> selectorUse;
  // The same for the state modifiers (hover, pressed, ...): the uses of any of them.
  uint8_t selectorStateUse = 0;
  // Every use above together.
  uint8_t selectorUseAny = 0;
  // The compounds matched on a sibling, and per property id whether some rule's declarations
  // set it: what tells which child-list changes can turn a match made through a sibling.
  Tab<const CssCond *> siblingConds;
  Tab<uint8_t> ruleDeclared;
  void buildSelectorUse();
  // Updates and draws since the scene was made (the benchmarks and tests read them).
  uint32_t fullUpdates = 0, drawPasses = 0;
  // Updates whose layout was limited to what the marks could move (the rest of fullUpdates laid
  // out the whole tree).
  uint32_t boundedLayouts = 0;
  // The updates' restyles that visited only the objects marked for one, and those that walked
  // the whole tree.
  uint32_t boundedRestyles = 0, wholeTreeRestyles = 0;
  // Evaluations of an expression that read the state of layoutScope's parent (its size, its
  // spring units) for layoutScope itself, or any ancestor's geometry: what a relayout of
  // layoutScope's subtree alone cannot prove the same as in the whole-tree pass, which sizes
  // the subtree while the parent's own size is not yet final.
  uint32_t contextReads = 0;
  const Object *layoutScope = nullptr;

private:
  // loadBlkInto; force applies a frozen target (the detached jobs).
  void loadInto(Object *obj, const DataBlock &blk, const char *tag, bool replace_children, bool replace_props,
    bool keep_index, bool force, const BlkSourceMap *places = nullptr);
  // Stops the job manager and waits for a running job (the destructor, before it frees anything).
  void stopAsyncJobs();
  bool reinternHolders();
  void forgetSubtreeChildren(Object *obj, bool drop_transitions);
  void notifyRemoval(Object *obj);
  void markChain(Object *from, Object *stop, uint32_t bit, bool set);
  friend struct Object;
  // Queues obj for the next update (its marks were clear).
  void queueChange(Object *obj);
  void clearChangeMarks();
  // The layout of what the queued marks moved, each one's subtree from the lowest object whose
  // size and place it can prove the whole-tree pass would give alike; false (nothing done that
  // the whole-tree pass would not redo) where a mark cannot be bounded.
  bool relayoutMarked();
  bool relayoutOne(Object *obj);
  // Whether a queued mark is one of something shown (its look, place or size).
  bool changesShow() const;
  // A draw takes the timed change that was due (the one asked for meanwhile comes next).
  void takeDueUpdate();
  // Restyle marks for the objects whose rules read what changed on obj (use: SelectorUse bits).
  void markDependants(Object *obj, uint8_t use);
  // Whether the children that joined parent's list (sorted by address) or left it can turn a
  // match its other children make through a sibling: one of them may hold a sibling compound
  // that no child which stayed surely holds.
  bool siblingMatchMayTurn(const Object *parent, std::span<Object *const> joined, std::span<Object *const> left) const;
  Tab<ObjHandle> changeQueue;
  // The objects whose restyle bits (a rebuild of the final properties, derived bits a hidden
  // object kept) were set since they were last found clear, wherever they are: what a restyle
  // of the marked objects visits instead of the tree. Lost: an object could not be listed,
  // so only the whole-tree walk is sure to find everything.
  Tab<ObjHandle> restyleList;
  bool restyleListLost = false;
  // The update's restyle: the listed objects alone in the order the whole-tree walk meets
  // them, or that walk when they are too many to be cheaper.
  void restyleChanged();
  bool restyleListed();
  // Drops the entries of objects gone or found with nothing left to rebuild.
  void compactRestyleList();
  bool paintDue = true;
  // The gui clock's time of the earliest timed change asked for (requestUpdateIn), 0 none.
  int64_t timedUpdateAt = 0, laterUpdateAt = 0;
  int regatherDepth = 0;
  StrPool *tagSourcePool = nullptr; // the pool the tag offsets refer to during a regather
};

// The library-wide defaults a new scene copies.
extern bool mouse_focusable_default;
extern bool input_transparent_default;
// The hit margin a scene takes when the touch screen mode is on.
extern int16_t touch_drag_threshold;

// Every constructed scene (under gui_lock).
const Tab<ObjScene *> &get_gui_scenes();
void remove_behaviour_from_all_scenes(IBehaviour *bhv);
// Destroys every scene of the list (made with new), from the last.
void shutdown_gui_scenes();

// The mouse position the last onMouseMoved of the current context's scenes stored, and the
// same relative to that scene's root.
IPoint2i get_mouse_cursor_pos();
IPoint2i get_mouse_cursor_pos_rc();

// The current context's time every act adds to, moved into gui_sync_time() by each
// recalcChanged (GuiContext::actTimeAccum and syncTime).
inline float gui_sync_time() { return gui_context().syncTime; }

// The GUI's millisecond clock (double clicks, timers) of the current context or of a given one;
// tests install their own (gui_msec_clock_t: vxGuiContext.h). set_gui_msec_clock sets the
// current context's and returns the one before (null: the process's monotonic clock).
gui_msec_clock_t set_gui_msec_clock(gui_msec_clock_t clock);
int gui_time_msec();
int gui_time_msec(const GuiContext &ctx);
} // namespace vxgui
