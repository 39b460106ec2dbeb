// The scripted scene's life: construction, shutdown, the GUI scene it owns and its loading,
// closing, the pending-change passes and the list of live scenes.
#include <vxGUIBs/vxGuiBsErrors.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include "internal/guiBsCall.h"
#include "internal/guiBsScene.h"

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>

#include <stdio.h>
#include <string.h>

using vxgui::Object;
using vxgui::ObjScene;

namespace
{
Tab<ScriptedGuiScene *> &live_scenes()
{
  static Tab<ScriptedGuiScene *> list;
  return list;
}

// Object events of a GUI scene whose scripted scene let it go: the script user data is still
// released, nothing else reaches scripts.
class OrphanNotify final : public ObjScene::IUserEventNotify
{
public:
  void onUserEvent(int, Object *, void *, int) override {}
  void onCustomDataReleased(Object *obj) override
  {
    delete static_cast<GuiUserData *>(obj->customData);
    obj->customData = nullptr;
  }
};
OrphanNotify orphan_notify;

void delete_gui_scene(void *p) { delete static_cast<ObjScene *>(p); }
} // namespace

namespace vxguibs
{
DataBlock::ReadOptions markup_read_options()
{
  DataBlock::ReadOptions opts = DataBlock::globalReadOptions();
  opts.allowUntypedParams = true;
  opts.fatalOnLoadError = false;
  opts.fatalOnFileMissing = false;
  return opts;
}

bool load_markup_file(DataBlock &blk, const char *file_name, vxgui::BlkSourceMap &places)
{
  DataBlock::ReadOptions opts = markup_read_options();
  opts.sourceObserver = &places;
  return file_name && blk.load(file_name, opts) && blk.isValid();
}

bool load_markup_file(DataBlock &blk, const char *file_name)
{
  vxgui::BlkSourceMap places;
  return load_markup_file(blk, file_name, places);
}

bool load_markup_text(DataBlock &blk, const char *text, int length)
{
  if (length < 0)
    return true;
  if (!text)
    return false;
  // Never past the text's end, whatever length the script gives.
  size_t n = strlen(text);
  if (size_t(length) > n)
    length = int(n);
  return blk.loadFromText(text, length, nullptr, markup_read_options()) && blk.isValid();
}

void report(const char *text) { gui_bs_error_reporter(text); }
} // namespace vxguibs

using namespace vxguibs;

ScriptedGuiScene::ScriptedGuiScene(int string_table_size) : stringTableSize(string_table_size)
{
  char name[300];
  for (int i = 0; i < EVENT_SLOTS; i++)
  {
    const char *ev = vxgui::get_event_name(i);
    snprintf(name, sizeof(name), "snd_%s", ev ? ev : "");
    soundPropIds[i] = vxgui::add_name_id(name);
  }
  live_scenes().push_back(this);
}

ScriptedGuiScene::~ScriptedGuiScene() { shutdown(); }

void ScriptedGuiScene::shutdown()
{
  if (liveTag != LIVE_TAG)
    return;
  GuiBusy busy;
  closeScene();
  if (actEnded)
    *actEnded = true;
  // The batch act performs: its remaining entries go unperformed.
  if (runningBatch)
    runningBatch->clear();
  liveTag = DEAD_TAG;
  suspendedActions.clear();
  delayedActions.clear();
  handlerTable.clear();
  flushRequested = false;
  releaseHandlerLists();
  setRecalcObject(nullptr);
  int64_t i = live_scenes().indexOf(this);
  if (i >= 0)
    live_scenes().erase(i);
  if (handle)
  {
    handle->scene = nullptr;
    handle = nullptr;
  }
}

bool ScriptedGuiScene::checkLive() const
{
  if (liveTag == LIVE_TAG)
    return true;
  gui_bs_raise_script_error(DELETED_SCENE_ERROR);
  return false;
}

ScriptedGuiSceneHandle *ScriptedGuiScene::acquireHandle()
{
  if (!handle)
    handle = new ScriptedGuiSceneHandle{this, 0};
  handle->refs++;
  return handle;
}

void ScriptedGuiScene::releaseHandle(ScriptedGuiSceneHandle *h)
{
  if (!h || --h->refs > 0)
    return;
  if (h->scene)
    h->scene->handle = nullptr;
  delete h;
}

void ScriptedGuiScene::setErrorHandler(ObjScene::IErrorHandler *h)
{
  errorHandler = h;
  if (guiScene)
    guiScene->errorHandler = h;
}

void ScriptedGuiScene::setInputCallback(ObjScene::IInputCallback *cb)
{
  inputCallback = cb;
  if (guiScene)
    guiScene->inputCallback = cb;
}

void ScriptedGuiScene::createGuiScene()
{
  if (guiScene)
    return;
  DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *gui_settings = settings ? settings->getBlockByName("guiSettings") : nullptr;
  guiScene = new ObjScene(gui_settings, stringTableSize);
  if (updatesEnabled)
    guiScene->flags |= vxgui::SF_IMMEDIATE_RECALC;
  else
    guiScene->flags &= ~uint8_t(vxgui::SF_IMMEDIATE_RECALC);
  guiScene->ownerScene = this;
  guiScene->userEventNotify = this;
  guiScene->customObjectRemover = this;
  if (errorHandler)
    guiScene->errorHandler = errorHandler;
  if (inputCallback)
    guiScene->inputCallback = inputCallback;
  sweptRemovals = vxgui::live_table::removals();
}

bool ScriptedGuiScene::loadSceneFromDataBlock(const DataBlock &blk, const BrinselObject &handlers)
{
  return loadSceneFromDataBlock(blk, handlers, nullptr);
}

bool ScriptedGuiScene::loadSceneFromDataBlock(const DataBlock &blk, const BrinselObject &handlers,
  const vxgui::BlkSourceMap *places)
{
  if (!checkLive())
    return false;
  GuiBusy busy;
  closeScene();
  createGuiScene();
  if (!guiScene->loadScene(blk, nullptr, nullptr, places))
    return false;
  handlerLists.resize(EVENT_SLOTS);
  if (guiScene->root)
    guiScene->root->applyProps(true, true);
  applyPending(true);
  if (!handlers.isNull() && guiScene && guiScene->root)
    bindHandlers(guiScene->root, handlers);
  return true;
}

bool ScriptedGuiScene::loadScene(const char *file_name, const BrinselObject &handlers)
{
  if (!checkLive())
    return false;
  DataBlock blk;
  vxgui::BlkSourceMap places;
  if (load_markup_file(blk, file_name, places) && loadSceneFromDataBlock(blk, handlers, &places))
    return true;
  char msg[600];
  // A markup file that does not read names the place of its mistake.
  if (const vxgui::BlkSourceMap::SyntaxError *e = places.syntaxError())
    snprintf(msg, sizeof(msg), "Failed to load GUI markup from '%s' (%s:%d:%d: %s)", file_name ? file_name : "",
      e->file.c_str(), e->line, e->column, e->message.c_str());
  else
    snprintf(msg, sizeof(msg), "Failed to load GUI markup from '%s'", file_name ? file_name : "");
  report(msg);
  return false;
}

bool ScriptedGuiScene::loadSceneFromText(const char *text, int length, const BrinselObject &handlers)
{
  if (!checkLive())
    return false;
  DataBlock blk;
  if (load_markup_text(blk, text, length) && loadSceneFromDataBlock(blk, handlers))
    return true;
  report("Error loading scene");
  return false;
}

void ScriptedGuiScene::closeScene()
{
  if (!checkLive())
    return;
  releaseHandlerLists();
  if (ObjScene *s = guiScene)
  {
    guiScene = nullptr;
    // The scene may be on the stack (a handler closing its own scene): it stops reaching this
    // scripted scene now and is freed when the GUI calls in progress have returned.
    s->userEventNotify = &orphan_notify;
    s->customObjectRemover = nullptr;
    s->ownerScene = nullptr;
    retire_later(delete_gui_scene, s);
  }
  setRecalcObject(nullptr);
  clearDelayed();
}

void ScriptedGuiScene::releaseHandlerLists()
{
  for (Tab<EventHandlerRec *> &list : handlerLists)
    for (EventHandlerRec *r : list)
    {
      r->object = vxgui::ObjHandle{};
      if (r->pins)
        r->orphaned = true; // the dispatch calling its handler frees it
      else
        delete r;
    }
  handlerLists.clear();
}

namespace
{
// One property pass and layout of the whole tree.
void apply_passes(ObjScene *s)
{
  s->flags &= ~uint8_t(vxgui::SF_CHANGED);
  s->applyRootProps(true);
  s->recalcRoot();
}
} // namespace

void ScriptedGuiScene::applyPending(bool force)
{
  // Handlers that run meanwhile may close the scene: s stays readable until this call ends.
  ObjScene *s = guiScene;
  if (!s)
    return;
  if (!(s->flags & vxgui::SF_CHANGED) && !force)
    return;
  if (!(s->flags & vxgui::SF_IMMEDIATE_RECALC))
  {
    s->flags |= vxgui::SF_CHANGED;
    return;
  }
  GuiBusy busy;
  apply_passes(s);
  if (guiScene == s && (s->flags & vxgui::SF_CHANGED) && (s->flags & vxgui::SF_IMMEDIATE_RECALC))
    apply_passes(s);
}

void ScriptedGuiScene::applyPendingChanges(bool force)
{
  if (!checkLive())
    return;
  GuiBusy busy;
  applyPending(force);
}

void ScriptedGuiScene::setUpdatesEnabled(bool enabled, bool apply_pending)
{
  if (!checkLive())
    return;
  updatesEnabled = enabled;
  if (!guiScene)
    return;
  GuiBusy busy;
  bool was_changed = guiScene->flags & vxgui::SF_CHANGED;
  if (enabled)
    guiScene->flags |= vxgui::SF_IMMEDIATE_RECALC;
  else
    guiScene->flags &= ~uint8_t(vxgui::SF_IMMEDIATE_RECALC);
  if (enabled && apply_pending && was_changed)
    applyPending(true);
}

const Tab<ScriptedGuiScene *> &get_scripted_gui_scenes() { return live_scenes(); }

void act_scripted_gui_scenes(float dt)
{
  GuiBusy busy;
  // A scene's act may destroy scenes (its own or others): each is looked up again first.
  Tab<ScriptedGuiScene *> scenes = live_scenes();
  for (ScriptedGuiScene *s : scenes)
    if (live_scenes().indexOf(s) >= 0)
      s->act(dt);
}
