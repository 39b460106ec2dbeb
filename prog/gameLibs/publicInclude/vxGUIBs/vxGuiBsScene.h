#pragma once
// A GUI scene driven from scripts: it owns at most one vxgui::ObjScene, loads it from scene
// markup, binds the handlers the markup names ("on_<event>" calls at once, "_on_<event>" at the
// next act) to script functions, dispatches the scene's object events to them, keeps the
// delayed and suspended action queues and makes the structural edits scripts ask for. A host
// calls act once per frame for each live scene (act_scripted_gui_scenes) and draws the scene's
// ObjScene. Main thread only.
//
// Handlers and actions may close or destroy the scene they belong to: the GUI scene and the
// scripted scene are then taken out of use at once and freed when the outermost GUI call that
// is running returns, so no code up the stack touches freed memory.
#include <brinselObject.h>
#include <generic/vx_tab.h>
#include <util/vx_string.h>
#include <vxGUIBs/vxGuiBsHandlers.h>
#include <vxGUI/vxGuiScene.h>

#include <stdint.h>

class DataBlock;
class ScriptedGuiScene;

// One bound handler. The object is held by its handle: a record of an object that died
// matches nothing (not even an object made later at the same address) and is dropped.
struct EventHandlerRec
{
  vxgui::ObjHandle object;
  BrinselFunction func;
  bool deferred; // bound from an "_on_" property: queued as a delayed action
  String handlerText;
  // While its handler runs the record is pinned: a removal meanwhile only orphans it, and the
  // dispatch frees it when the call has returned.
  int32_t pins = 0;
  bool orphaned = false;
};

// What script instances of a scene hold: the scene pointer (null once the scene is gone) and
// a count of the instances.
struct ScriptedGuiSceneHandle
{
  ScriptedGuiScene *scene;
  int32_t refs;
};

class ScriptedGuiScene : public vxgui::ObjScene::IUserEventNotify, public vxgui::ObjScene::ICustomObjectRemover
{
public:
  class ISoundPlayer
  {
  public:
    virtual void play(const char *name) = 0;

  protected:
    ~ISoundPlayer() = default;
  };

  // The event ids with handler lists (0 to 26).
  static constexpr int EVENT_SLOTS = 27;
  static constexpr uint32_t LIVE_TAG = 0x4E435356u; // "VSCN" in memory order
  static constexpr uint32_t DEAD_TAG = 0x0DE1E7EDu;
  static constexpr int DEFAULT_STRING_TABLE_SIZE = 0x4000;

  // What caused an event; only INITIALIZER_INPUT changes anything (event sounds).
  enum Initializer
  {
    INITIALIZER_UNKNOWN = 0,
    INITIALIZER_INPUT = 1,
    INITIALIZER_INTERNAL_EVENT = 2,
    INITIALIZER_INIT = 3,
  };

  explicit ScriptedGuiScene(int string_table_size);
  virtual ~ScriptedGuiScene();
  ScriptedGuiScene(const ScriptedGuiScene &) = delete;
  ScriptedGuiScene &operator=(const ScriptedGuiScene &) = delete;

  // The per-frame update: the GUI scene's act, the handlers its dispatch raised (run once the
  // act has released the scene's lock), the delayed batch, a requested flush of the
  // suspended actions, a requested recalculation.
  void act(float dt);
  void setErrorHandler(vxgui::ObjScene::IErrorHandler *handler);
  void setInputCallback(vxgui::ObjScene::IInputCallback *callback);

  // Loading: each first closes the current scene. False when nothing was loaded.
  bool loadScene(const char *file_name, const BrinselObject &handlers);
  bool loadSceneFromText(const char *text, int length, const BrinselObject &handlers);
  bool loadSceneFromDataBlock(const DataBlock &blk, const BrinselObject &handlers);
  // places (may be null): where blk's text put its blocks, for the scene's reports.
  bool loadSceneFromDataBlock(const DataBlock &blk, const BrinselObject &handlers, const vxgui::BlkSourceMap *places);
  void closeScene();
  void applyPendingChanges(bool force);
  void setUpdatesEnabled(bool enabled, bool apply_pending);

  // Handlers of obj's subtree (and of objects its behaviours keep outside the tree).
  void bindHandlers(vxgui::Object *obj, const BrinselObject &handlers);
  void removeHandlers(vxgui::Object *obj);

  // An object by its "id" ("" gives the root); reports when nothing matches.
  vxgui::Object *findObjectById(const char *id);
  // A script argument naming an object: an id text, or a VxGuiObject instance of a live
  // object; null after a report otherwise.
  vxgui::Object *getGuiObjectArg(HBRINSELVM v, BSInteger idx);

  // Structural edits; each applies the pending changes when it changed the tree.
  void replaceContentWithBlock(vxgui::Object *obj, const DataBlock &blk, const BrinselObject &handlers);
  void replaceContentFromFile(vxgui::Object *obj, const char *file_name, const BrinselObject &handlers);
  void replaceContentFromText(vxgui::Object *obj, const char *text, int length, const BrinselObject &handlers);
  // handlers null: no binding.
  void appendWithBlk(vxgui::Object *obj, const char *text, const BrinselObject *handlers);
  void prependWithBlk(vxgui::Object *obj, const char *text, const BrinselObject *handlers);
  vxgui::Object *createElementByObject(vxgui::Object *parent, const char *file_name, const char *tag,
    const BrinselObject &handlers);
  vxgui::Object *createElement(vxgui::Object *parent, const char *tag, const BrinselObject &handlers);
  vxgui::Object *loadModal(const char *parent_id, const char *file_name, const char *tag, const BrinselObject &handlers);
  bool destroyElement(vxgui::Object *obj);

  // Action queues: the object becomes `this` of the call.
  void performDelayed(const BrinselObject &obj, const BrinselObject &func);
  void clearDelayed();
  void performSuspended(const BrinselObject &obj, const BrinselObject &func);
  void flushSuspendedActions();
  void recalcOnNextFrame(vxgui::Object *obj);

  // Calls a handler with the parameters it declares: (), (object), (object, initializer) or
  // (object, initializer, text).
  void callHandlerFunc(const BrinselFunction &func, vxgui::Object *obj, int initializer, const char *text,
    const char *handler_text);

  // Forwarding operations to the GUI scene (nothing, or the answer given, without one).
  void initCursor(const char *file_name, const char *cursor_name);
  void setCursorSizeMul(float mul);
  void showCursor(bool show);
  void setPatternSizeMul(float mul);
  void sleepKeyRepeat(bool sleep);
  void simulateMouseClick(int x, int y, int button);
  void simulateMouseBtnDown(int x, int y, int button);
  void simulateMouseBtnUp(int x, int y, int button);
  void markObjectAttached(vxgui::Object *obj);
  void markObjectDetached(vxgui::Object *obj);
  int loadSceneDetached(vxgui::Object *obj, const DataBlock &blk, bool async);
  int applyPendingChangesForDetached(vxgui::Object *obj, bool async);
  bool isAsyncJobDone(int job_id);
  void blockSceneInput(const char *cursor_name);
  void unblockSceneInput();
  void updateTooltip(vxgui::Object *obj);
  int calcString(const char *expression, vxgui::Object *obj);
  const char *getConstantValue(const char *name);
  bool addCssFromFile(const char *file_name);
  void playSound(const char *name);
  vxgui::Object *getSelectedObject();
  bool hasModalObject();
  vxgui::Object *getRoot();

  // IUserEventNotify: the GUI scene's object events, clones and user-data releases.
  void onUserEvent(int event, vxgui::Object *obj, void *param, int initializer) override;
  void onObjectCloned(vxgui::Object *clone, vxgui::Object *source) override;
  void onCustomDataReleased(vxgui::Object *obj) override;
  // ICustomObjectRemover: the GUI scene's queued removals.
  void removeObjects(Tab<vxgui::ObjHandle> &queue) override;

  bool isAlive() const { return liveTag == LIVE_TAG; }
  vxgui::ObjScene *getGuiScene() const { return guiScene; }
  // The handle script instances hold (made on first use; one count taken).
  ScriptedGuiSceneHandle *acquireHandle();
  static void releaseHandle(ScriptedGuiSceneHandle *handle);
  // The records of one event id (tests and tools).
  int handlerCount(int event) const
  {
    return event >= 0 && event < handlerLists.size() ? int(handlerLists[event].size()) : 0;
  }
  bool hasHandlerLists() const { return !handlerLists.empty(); }
  int delayedCount() const { return int(delayedActions.size()); }
  int suspendedCount() const { return int(suspendedActions.size()); }

  // Takes the scene out of use (closeScene, queues and lists released, the tag dead) without
  // freeing it; the destructor does it when it has not been done.
  void shutdown();
  // Liveness check of the script-facing operations: a dead scene raises "BrinselError:
  // attempt to use deleted gui scene!" as the script error of the call, and false.
  bool checkLive() const;

  uint32_t liveTag = LIVE_TAG;
  bool flushRequested = false;
  Tab<Tab<EventHandlerRec *>> handlerLists;
  Tab<BrinselFunction> delayedActions;
  Tab<BrinselFunction> *runningBatch = nullptr;
  Tab<BrinselFunction> suspendedActions;
  // Handler calls raised under the GUI scene's lock, run by act after the GUI scene's act.
  vxguibs::HandlerTable handlerTable;
  vxgui::ObjScene *guiScene = nullptr;
  vxgui::ObjScene::IErrorHandler *errorHandler = nullptr;
  vxgui::ObjScene::IInputCallback *inputCallback = nullptr;
  ISoundPlayer *soundPlayer = nullptr;
  int32_t soundPropIds[EVENT_SLOTS];
  int32_t recalcFrame = -1;
  int32_t stringTableSize;
  bool updatesEnabled = true;
  // Weak: the object given to recalcOnNextFrame (a handle, so an object that dies meanwhile is
  // never touched).
  vxgui::ObjHandle recalcObject;

private:
  void createGuiScene();
  void applyPending(bool force);
  void bindRecursive(vxgui::Object *obj, const BrinselObject &handlers, const int (*ids)[2], int owned_depth);
  bool resolveHandler(const char *text, const BrinselObject &handlers, BrinselFunction &out);
  void addBlk(vxgui::Object *obj, const char *text, const BrinselObject *handlers, bool prepend);
  vxgui::Object *buildElement(vxgui::Object *parent, const DataBlock *blk, const char *tag, const BrinselObject &handlers,
    const char *file_name, const char *bad_parent_text);
  // Drops the records of objects that died since the last sweep.
  void sweepDeadRecords();
  void releaseHandlerLists();
  void queueAction(Tab<BrinselFunction> &queue, const BrinselObject &obj, const BrinselObject &func);
  void setRecalcObject(vxgui::Object *obj);

  ScriptedGuiSceneHandle *handle = nullptr;
  // Set by act while it runs: the destructor or shutdown marks it, so act stops.
  bool *actEnded = nullptr;
  uint64_t sweptRemovals = 0;
};

// Every scripted scene that is alive, in creation order.
const Tab<ScriptedGuiScene *> &get_scripted_gui_scenes();
// Acts every live scene once (scenes destroyed meanwhile are passed by).
void act_scripted_gui_scenes(float dt);
// The scene of the ScriptedGuiScene instance at idx; null for other values and gone scenes.
ScriptedGuiScene *get_scripted_gui_scene(HBRINSELVM v, BSInteger idx);
