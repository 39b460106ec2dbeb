// The scripted scene's structural edits (content replaced, appended and prepended, elements
// and modal windows made and destroyed), object arguments, and the operations it forwards to
// its GUI scene.
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include "internal/guiBsCall.h"
#include "internal/guiBsScene.h"

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiCalc.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiProps.h>

#include <math.h>
#include <stdio.h>

using vxgui::Object;
using vxgui::ObjScene;
using namespace vxguibs;

namespace
{
// A look at an object that scripts may destroy while an edit runs.
class WeakRef
{
public:
  explicit WeakRef(Object *obj) : h(vxgui::handle_of(obj)) {}
  // Gives null once the object is destroyed. The edits below test this before they touch the raw
  // pointer again.
  Object *get() const { return vxgui::resolve(h); }

private:
  vxgui::ObjHandle h;
};

// The pending-change passes on any scene: up to two while the changed mark stays set, none
// while updates are off (the mark is kept then).
void apply_pending_on(ObjScene *s, bool force)
{
  if (!s)
    return;
  if (!(s->flags & vxgui::SF_CHANGED) && !force)
    return;
  // Even a forced call does no work while updates are off. It sets the mark instead, so that the
  // change is applied later and not lost.
  if (!(s->flags & vxgui::SF_IMMEDIATE_RECALC))
  {
    s->flags |= vxgui::SF_CHANGED;
    return;
  }
  for (int pass = 0; pass < 2; pass++)
  {
    // force counts for the first pass alone; the second needs the mark set again by the first. The
    // limit of two stops changes that trigger each other from looping forever, and a mark still
    // set afterwards stays for later.
    if (pass && !((s->flags & vxgui::SF_CHANGED) && (s->flags & vxgui::SF_IMMEDIATE_RECALC)))
      break;
    // Cleared before the work and not after it, so that a change made during the pass sets the
    // mark again and is noticed.
    s->flags &= ~uint8_t(vxgui::SF_CHANGED);
    s->applyRootProps(true);
    s->recalcRoot();
  }
}

// Loads a file with the reader's fatal switches off (plain parsing otherwise).
bool load_plain_file(DataBlock &blk, const char *file_name)
{
  // A local copy is changed, so the global read options keep their switches for other loads.
  DataBlock::ReadOptions opts = DataBlock::globalReadOptions();
  opts.fatalOnFileMissing = opts.fatalOnLoadError = false;
  return file_name && blk.load(file_name, opts) && blk.isValid();
}

void report_file(const char *format, const char *file_name)
{
  // The format must hold exactly one %s. A longer message is cut to fit the buffer.
  char msg[600];
  snprintf(msg, sizeof(msg), format, file_name ? file_name : "");
  report(msg);
}

void take_out_of_detached(ObjScene *s, Object *obj)
{
  int64_t i = s->detachedObjs.indexOf(obj);
  if (i >= 0)
    s->detachedObjs.erase(i);
}
} // namespace

Object *ScriptedGuiScene::findObjectById(const char *id)
{
  if (!guiScene || !id)
    return nullptr;
  // An empty id means the root, so loadModal can be given one to place a window at the top level.
  // An id that is not found is reported, while a missing GUI scene gives null quietly.
  if (!*id)
    return guiScene->root;
  if (Object *o = guiScene->findObject(id, guiScene->root))
    return o;
  char msg[600];
  snprintf(msg, sizeof(msg), "Object with id = '%s' not found", id);
  report(msg);
  return nullptr;
}

Object *ScriptedGuiScene::getGuiObjectArg(HBRINSELVM v, BSInteger idx)
{
  // A string is taken as an id and the search ends there, found or not; findObjectById makes its
  // own report. The error below is for values that are neither.
  if (const char *id = string_arg(v, idx))
    return findObjectById(id);
  if (Object *o = get_gui_object(v, idx))
    return o;
  report("BrinselError: can't get gui object");
  return nullptr;
}

void ScriptedGuiScene::replaceContentWithBlock(Object *obj, const DataBlock &blk, const BrinselObject &handlers)
{
  if (!obj)
    return;
  GuiBusy busy;
  WeakRef ref(obj);
  // The scene is read before the edit, because obj may be destroyed by the time the passes run. It
  // is the object's own scene, which need not be guiScene.
  ObjScene *s = obj->scene;
  // Handlers go before the content does, while the old children still exist to be detached from
  // them.
  removeHandlers(obj);
  s->loadBlkInto(obj, blk, nullptr, true, false, false);
  apply_pending_on(s, true);
  // The passes can run scripts that destroy obj, so the reference is checked before the pointer is
  // used again.
  if (ref.get() && !handlers.isNull())
    bindHandlers(obj, handlers);
}

void ScriptedGuiScene::replaceContentFromFile(Object *obj, const char *file_name, const BrinselObject &handlers)
{
  DataBlock blk;
  // Loading comes first, so a file that cannot be read leaves the old content and its handlers in
  // place. The text form below does the same.
  if (load_markup_file(blk, file_name))
    replaceContentWithBlock(obj, blk, handlers);
  else
    report_file("Failed to load '%s'", file_name);
}

void ScriptedGuiScene::replaceContentFromText(Object *obj, const char *text, int length, const BrinselObject &handlers)
{
  DataBlock blk;
  if (load_markup_text(blk, text, length))
    replaceContentWithBlock(obj, blk, handlers);
  else
    report("replaceContent: Failed to load blk from text.");
}

void ScriptedGuiScene::addBlk(Object *obj, const char *text, const BrinselObject *handlers, bool prepend)
{
  if (!checkLive() || !obj || !text)
    return;
  GuiBusy busy;
  WeakRef ref(obj);
  ObjScene *s = obj->scene;
  // The child count from before the load is what later tells new children from old ones.
  int64_t before = obj->children.size();
  s->loadSceneFromText(obj, text, nullptr, false, false, prepend, true);
  apply_pending_on(s, true);
  if (!handlers || handlers->isNull() || !ref.get())
    return;
  int64_t added = obj->children.size() - before;
  if (added <= 0)
    return;
  // The new children, held before any handler is bound (binding may run scripts).
  Tab<vxgui::ObjHandle> fresh;
  // With 3 children and 2 added, appending gives the indices 3 and 4 and prepending gives 0 and 1.
  int64_t first = prepend ? 0 : before;
  for (int64_t i = first; i < first + added && i < obj->children.size(); i++)
    fresh.push_back(obj->children[i]->handle());
  for (vxgui::ObjHandle h : fresh)
    if (Object *o = vxgui::resolve(h))
      bindHandlers(o, *handlers);
}

void ScriptedGuiScene::appendWithBlk(Object *obj, const char *text, const BrinselObject *handlers)
{
  addBlk(obj, text, handlers, false);
}

void ScriptedGuiScene::prependWithBlk(Object *obj, const char *text, const BrinselObject *handlers)
{
  addBlk(obj, text, handlers, true);
}

Object *ScriptedGuiScene::buildElement(Object *parent, const DataBlock *blk, const char *tag, const BrinselObject &handlers,
  const char *file_name, const char *bad_parent_text)
{
  if (!checkLive())
    return nullptr;
  // The parent is tested before the block: createElementByObject passes a null block for a missing
  // parent too, and the parent is then the error to report.
  if (!parent)
  {
    report(bad_parent_text);
    return nullptr;
  }
  if (!blk)
  {
    report_file("Failed to load '%s'", file_name);
    return nullptr;
  }
  GuiBusy busy;
  ObjScene *s = parent->scene;
  WeakRef parent_ref(parent);
  Object *obj = s->createObject(parent);
  // Listed while it is built, so that its strings survive a string-table compaction.
  s->detachedObjs.push_back(obj);
  s->buildObjectTreeFromBlk(obj, *blk, tag);
  obj->applyStyleProp();
  s->resolveConstRefs(obj);
  // Taken off the list before it is linked to the parent, so the object is not listed as detached
  // and in the tree at once.
  take_out_of_detached(s, obj);
  s->onChildAdded(parent, obj, -1);
  // A tree nested too deep is refused after linking. The new object is destroyed here and the
  // caller gets null, as with a failed load.
  if (ObjScene::refusedAsTooDeep(obj))
  {
    ObjScene::destroyObject(obj);
    return nullptr;
  }
  WeakRef ref(obj);
  apply_pending_on(s, true);
  if (ref.get() && !handlers.isNull())
    bindHandlers(obj, handlers);
  // Resolved once more, because the passes or the binding may have destroyed the element; the
  // caller then gets null and not a stale pointer.
  return ref.get();
}

Object *ScriptedGuiScene::createElementByObject(Object *parent, const char *file_name, const char *tag,
  const BrinselObject &handlers)
{
  DataBlock blk;
  // The file is not read without a parent, and a null block stands for a failed load.
  bool ok = parent && load_markup_file(blk, file_name);
  return buildElement(parent, ok ? &blk : nullptr, tag, handlers, file_name, "Bad parent for createElementByObject");
}

Object *ScriptedGuiScene::createElement(Object *parent, const char *tag, const BrinselObject &handlers)
{
  // An empty block is valid input, so the element is built from its tag alone; null would be
  // reported as a load failure.
  DataBlock empty;
  return buildElement(parent, &empty, tag, handlers, nullptr, "Bad parent for createElement");
}

Object *ScriptedGuiScene::loadModal(const char *parent_id, const char *file_name, const char *tag,
  const BrinselObject &handlers)
{
  if (!checkLive() || !guiScene)
    return nullptr;
  Object *parent = findObjectById(parent_id);
  if (!parent)
    return nullptr;
  DataBlock blk;
  if (!load_markup_file(blk, file_name))
  {
    report_file("Failed to load '%s'", file_name);
    return nullptr;
  }
  GuiBusy busy;
  ObjScene *s = parent->scene;
  Object *obj = s->createObject(parent);
  s->detachedObjs.push_back(obj);
  s->buildObjectTreeFromBlk(obj, blk, tag);
  obj->applyStyleProp();
  s->resolveConstRefs(obj);
  // The popup order is set as a property and as a state bit before the window joins its parent, so
  // it is already in force when onChildAdded runs. This step and beginModal are what set this
  // method apart from buildElement.
  obj->setPropKeyword(vxgui::PROP_ORDER_POPUP, vxgui::KW_YES);
  obj->setStateBits(vxgui::OS_ORDER_POPUP, 0);
  take_out_of_detached(s, obj);
  s->onChildAdded(parent, obj, -1);
  if (ObjScene::refusedAsTooDeep(obj))
  {
    ObjScene::destroyObject(obj);
    return nullptr;
  }
  WeakRef ref(obj);
  // Modal mode starts after the depth check, so a refused window never becomes modal, and before
  // the passes, so they already see it as modal.
  s->beginModal(obj, nullptr);
  apply_pending_on(s, true);
  if (ref.get() && !handlers.isNull())
    bindHandlers(obj, handlers);
  return ref.get();
}

bool ScriptedGuiScene::destroyElement(Object *obj)
{
  // An object without a parent, such as the root, cannot be removed this way.
  if (!checkLive() || !obj || !obj->parent)
    return false;
  // An object outside the current tree, for example a detached one, is refused.
  if (guiScene && !guiScene->isObjInTree(obj, guiScene->root))
    return false;
  GuiBusy busy;
  removeHandlers(obj);
  return obj->parent->scene->deleteChild(obj->parent, obj, false);
}

// ---- forwarding ------------------------------------------------------------------------------

void ScriptedGuiScene::initCursor(const char *file_name, const char *cursor_name)
{
  if (!checkLive())
    return;
  if (!guiScene)
  {
    logerr("initCursor(%s, %s) called with no loaded gui scene", file_name ? file_name : "", cursor_name ? cursor_name : "");
    return;
  }
  DataBlock blk;
  // A failed load does not end the call: the cursor is still set by name.
  load_plain_file(blk, file_name);
  guiScene->initCursors(&blk);
  guiScene->setCursor(cursor_name, false);
}

void ScriptedGuiScene::setCursorSizeMul(float mul)
{
  if (checkLive() && guiScene)
    guiScene->setCursorScale(mul);
}

void ScriptedGuiScene::showCursor(bool show)
{
  if (checkLive() && guiScene)
    guiScene->showCursor(show);
}

void ScriptedGuiScene::setPatternSizeMul(float mul)
{
  if (checkLive() && guiScene)
    guiScene->setPatternScale(mul);
}

void ScriptedGuiScene::sleepKeyRepeat(bool sleep)
{
  if (checkLive() && guiScene)
    guiScene->sleepKeyRepeat(sleep);
}

namespace
{
// Button 0 gives 1, button 2 gives 4. Other values give 0, since shifting by a negative count is
// undefined and 1 << 31 does not fit an int.
int button_mask(int button) { return button >= 0 && button < 31 ? 1 << button : 0; }
} // namespace

void ScriptedGuiScene::simulateMouseBtnDown(int x, int y, int button)
{
  if (checkLive() && guiScene)
    guiScene->onMouseEvent(1, button, int16_t(x), int16_t(y), button_mask(button));
}

void ScriptedGuiScene::simulateMouseBtnUp(int x, int y, int button)
{
  // The mask is 0 because no button is held after the release.
  if (checkLive() && guiScene)
    guiScene->onMouseEvent(2, button, int16_t(x), int16_t(y), 0);
}

void ScriptedGuiScene::simulateMouseClick(int x, int y, int button)
{
  simulateMouseBtnDown(x, y, button);
  // The release makes its own checks, because the press may have run a handler that closed the GUI
  // scene.
  simulateMouseBtnUp(x, y, button);
}

void ScriptedGuiScene::markObjectAttached(Object *obj)
{
  if (checkLive() && guiScene && obj && obj->scene == guiScene)
    guiScene->setObjectAttachedMark(obj, false);
}

void ScriptedGuiScene::markObjectDetached(Object *obj)
{
  if (checkLive() && guiScene && obj && obj->scene == guiScene)
    guiScene->setObjectAttachedMark(obj, true);
}

int ScriptedGuiScene::loadSceneDetached(Object *obj, const DataBlock &blk, bool async)
{
  // Only objects of this GUI scene: its job works under this scene's lock.
  if (!checkLive() || !guiScene || !obj || obj->scene != guiScene)
    return -1;
  GuiBusy busy;
  return guiScene->loadSceneDetached(obj, blk, async);
}

int ScriptedGuiScene::applyPendingChangesForDetached(Object *obj, bool async)
{
  if (!checkLive() || !guiScene || !obj || obj->scene != guiScene)
    return -1;
  GuiBusy busy;
  return guiScene->applyPendingChangesForDetached(obj, async);
}

// False also when no GUI scene is loaded, so it does not prove that a job is still running.
bool ScriptedGuiScene::isAsyncJobDone(int job_id) { return checkLive() && guiScene && guiScene->isAsyncJobDone(job_id); }

void ScriptedGuiScene::blockSceneInput(const char *cursor_name)
{
  if (checkLive() && guiScene)
    guiScene->blockInput(cursor_name);
}

void ScriptedGuiScene::unblockSceneInput()
{
  if (checkLive() && guiScene)
    guiScene->unblockInput();
}

void ScriptedGuiScene::updateTooltip(Object *obj)
{
  if (checkLive() && guiScene && obj && guiScene->tooltip)
    guiScene->tooltip->refresh(obj);
}

int ScriptedGuiScene::calcString(const char *expression, Object *obj)
{
  ObjScene *s = guiScene;
  if (!s || !expression || !s->calc)
    return 0;
  // Held through interning, parsing and evaluation, which share the scene's string table and
  // calculator.
  WinAutoLock lock(s->sceneLock);
  const char *interned = s->strTable->addString(expression);
  if (!interned || !*interned)
    return 0;
  vxgui::Calculator::CacheEntry e = s->calc->getCoord(interned);
  const vxgui::CalcCoord *c = s->calc->coord(e.ids[0]);
  if (!c)
    return 0;
  // The object's scene evaluates its own coordinates: one of another scene counts as none.
  const Object *target = obj && obj->scene == s ? obj : nullptr;
  // A coordinate without flags is a plain number and needs no object.
  float value = c->flags ? c->eval(target) : c->constant;
  // Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2. A result of
  // 0 can also mean that the expression could not be evaluated.
  return int(floorf(value + 0.5f));
}

const char *ScriptedGuiScene::getConstantValue(const char *name)
{
  return guiScene && name ? guiScene->getConstantValue(name) : nullptr;
}

bool ScriptedGuiScene::addCssFromFile(const char *file_name)
{
  if (!guiScene || !file_name)
    return false;
  GuiBusy busy;
  // When the file fails to load, the styles are not applied to the tree again.
  if (!guiScene->loadCssFile(file_name, nullptr))
    return false;
  guiScene->applyCssToTree();
  return true;
}

void ScriptedGuiScene::playSound(const char *name)
{
  // Needs a sound player but no GUI scene, so a sound can play before a scene is loaded.
  if (name && *name && soundPlayer)
    soundPlayer->play(name);
}

Object *ScriptedGuiScene::getSelectedObject() { return checkLive() && guiScene ? guiScene->selObj : nullptr; }

bool ScriptedGuiScene::hasModalObject() { return checkLive() && guiScene && guiScene->modalDepth != 0; }

Object *ScriptedGuiScene::getRoot() { return checkLive() && guiScene ? guiScene->root : nullptr; }
