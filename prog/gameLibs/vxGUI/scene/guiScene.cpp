// The scene's life, its object registry, the root and the per-frame recalculation, searches,
// reports, the process-wide scene list, and the mouse position and clock of the current context.
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiInputEvent.h>
#include <vxGUI/vxGuiNames.h>
#include "internal/guiCursors.h"

#include <gui/vx_stdGuiRender.h>
#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <perfMon/vx_perfTimer.h>
#include <util/vx_safeArg.h>

namespace vxgui
{
// Both defaults are copied into a scene by its constructor, so changing them affects only scenes
// made afterwards. The drag threshold is read there too, as the touch margin.
bool mouse_focusable_default = false;
bool input_transparent_default = true;
int16_t touch_drag_threshold = 8;

namespace
{
Tab<ObjScene *> &scene_list()
{
  // Built on first use, so a scene constructed during static initialization of another source file
  // still finds a ready list.
  static Tab<ObjScene *> list;
  return list;
}

// Turns repeats per second into seconds between repeats: 30 gives about 0.033. Zero or a negative
// rate gives 0 instead of dividing by it.
float period_of(int frequency)
{
  int16_t f = int16_t(frequency);
  return f > 0 ? 1.0f / float(f) : 0.0f;
}
} // namespace

const Tab<ObjScene *> &get_gui_scenes() { return scene_list(); }

void remove_behaviour_from_all_scenes(IBehaviour *bhv)
{
  // Scenes join and leave the list under this same lock, so holding it over the whole walk keeps
  // the indices valid.
  WinAutoLock lock(gui_lock);
  for (int64_t i = 0; i < scene_list().size(); i++)
    scene_list()[i]->removeBehaviour(bhv);
}

IPoint2i get_mouse_cursor_pos()
{
  const GuiContext &ctx = gui_context();
  return IPoint2i{ctx.mouseX, ctx.mouseY};
}
IPoint2i get_mouse_cursor_pos_rc()
{
  const GuiContext &ctx = gui_context();
  return IPoint2i{ctx.mouseRootX, ctx.mouseRootY};
}

// Affects the current context only. The former clock is returned so the caller can put it back;
// null goes back to get_time_msec().
gui_msec_clock_t set_gui_msec_clock(gui_msec_clock_t clock)
{
  GuiContext &ctx = gui_context();
  gui_msec_clock_t prev = ctx.msecClock;
  ctx.msecClock = clock;
  return prev;
}
// Timed updates are compared against this clock in unmarkedChangeDue(), so a replaced clock also
// decides when they fall due.
int gui_time_msec(const GuiContext &ctx) { return ctx.msecClock ? ctx.msecClock() : get_time_msec(); }
int gui_time_msec() { return gui_time_msec(gui_context()); }

// A null ctx binds the scene to the default context. The root rectangle starts as the whole
// screen, and each of its four values can be overridden on its own by the settings.
ObjScene::ObjScene(const DataBlock *settings, int pool_size, GuiContext *ctx) : context(ctx ? ctx : &default_gui_context())
{
  rootW = int(StdGuiRender::screen_width());
  rootH = int(StdGuiRender::screen_height());
  if (settings)
  {
    rootX = settings->getInt("rootX", rootX);
    rootY = settings->getInt("rootY", rootY);
    rootW = settings->getInt("rootW", rootW);
    rootH = settings->getInt("rootH", rootH);
  }
  strTableSize = pool_size;
  flags = SF_IMMEDIATE_RECALC;
  strTable = new StrTable(this, pool_size, 1024);
  {
    WinAutoLock lock(gui_lock);
    scene_list().push_back(this);
  }
  inputQueue = new SceneInputQueue;
  mouseFocusableDefault = mouse_focusable_default;
  inputTransparentDefault = input_transparent_default;
  calc = new Calculator(this);
  // The calculator gets the size now, so recalcRoot() later calls onRootSizeChanged() only if the
  // root's own width or height turns out different.
  if (rootW || rootH)
  {
    calc->rootWidth = rootW;
    calc->rootHeight = rootH;
    calc->onRootSizeChanged();
  }

  DataBlock empty;
  const DataBlock &b = settings ? *settings : empty;
  dragStartLen = int16_t(b.getInt("dargdrop-start-len", 5));
  dblClickTime = uint16_t(b.getInt("double-click-time", 250));
  const DataBlock *kr = b.getBlockByName("KeyRepeater");
  // Without this block and its switch keyRepeater stays as it was, which is why deactivate() and
  // its callers must cope with null.
  if (kr && kr->getBool("useKeyRepeater", false))
  {
    keyRepeater = new KeyRepeater;
    KeyRepeater &r = *keyRepeater;
    // Bits 2 and 4 choose the devices that repeat. Bit 1 is separate: deactivate() clears it and
    // leaves these two alone.
    if (kr->getBool("keyRepeaterRepeatKeyboard", false))
      r.flags |= 2;
    if (kr->getBool("keyRepeaterRepeatJoystick", false))
      r.flags |= 4;
    r.period = period_of(kr->getInt("repeatFrequency", 30));
    // Settings are in milliseconds, the repeater works in seconds: 250 becomes 0.25.
    r.delay = float(kr->getInt("repeatDelay", 1000)) / 1000.0f;
    const DataBlock *acc = kr->getBlockByName("Accelerator");
    // With no Accelerator block the empty one supplies the defaults: a 1 s delay, a 2 s build-up
    // and a final period of 0.01 s.
    const DataBlock &a = acc ? *acc : empty;
    r.accelDelay = float(a.getInt("repeatDelay", 1000)) / 1000.0f;
    r.buildUpTime = float(a.getInt("buildUpTime", 2000)) / 1000.0f;
    r.finalPeriod = period_of(a.getInt("repeatFinalFrequency", 100));
    r.scene = this;
  }
  flags |= SF_ACTIVE;
  touchMargin = HumanInput::touch_screen_mode ? touch_drag_threshold : 0;
  focusOnHoverId = add_name_id("focus-on-hover");
}

ObjScene::~ObjScene()
{
  // Has to come first: a running job uses the scene and its objects through plain pointers, and
  // this call returns only once no job is inside.
  stopAsyncJobs();
  // The elements freed below give their pictures and textures back to the scene's source.
  GuiContextScope scope(*context);
  if (asyncJobMgr >= 0)
  {
    cpujobs::destroy_virtual_job_manager(asyncJobMgr, false);
    asyncJobMgr = -1;
  }
  if (strTable->usedSize() > maxStrTableUsed)
    maxStrTableUsed = strTable->usedSize();
  if (strTable->usedSize() > maxUsefulStrTableUsed)
    maxUsefulStrTableUsed = strTable->usedSize();
  if (errorHandler)
    reportError(REPORT_NOTE, "scene %p: strTableSize=%d, maxStrTableUsed=%d, maxUsefulStrTableUsed=%d", this,
      strTable->capacity(), maxStrTableUsed, maxUsefulStrTableUsed);
  {
    WinAutoLock lock(gui_lock);
    int64_t i = scene_list().indexOf(this);
    if (i >= 0)
      scene_list().erase(i);
  }
  drawnObjs.clear();
  actHandlers.clear();
  // Walks from the back so that erasing an entry does not shift those still to be visited.
  for (int64_t i = pendingAttach.size() - 1; i >= 0; i--)
  {
    reportAttach(pendingAttach, i);
    pendingAttach.erase(i);
  }
  deferredDraw.clear();
  hotkeyCombos.clear();
  hotkeyCombos2.clear();

  // Registered objects may hang below tree objects: the tree goes first, and what is forgotten
  // of a registered object later must not walk up into it.
  for (Object *o : objects.slots)
    if (o)
      o->parent = nullptr;
  // The member is cleared before the tree is destroyed, so code reached from the objects'
  // destruction sees a scene without a root, not one half gone.
  if (Object *r = root)
  {
    root = nullptr;
    destroyObject(r);
  }
  // Destroying the tree may have unregistered objects, which are only queued at that point.
  flushDeletedObjects();
  transitionObjs.clear();

  cssByTag.reset();
  tags.reset();
  cssCommonCount = 0;
  for (CssRule *r : css)
    delete r;
  css.reset();
  siblingConds.reset();
  for (char *c : cssConstants)
    string_allocator->free(c);
  cssConstants.reset();

  delete inputQueue;
  inputQueue = nullptr;
  destroy_scene_cursors(cursors);
  cursors = nullptr;
  if (ToolTip *t = tooltip)
  {
    tooltip = nullptr;
    delete t;
  }
  delete transitionMgr;
  transitionMgr = nullptr;

  // Registered objects go after the tree but before the calculator and the string table, which
  // therefore outlast every object destroyed here.
  destroyRegisteredObjects();

  delete calc;
  calc = nullptr;
  delete keyRepeater;
  keyRepeater = nullptr;
  delete strTable;
  strTable = nullptr;
}

// ---- objects and the registry

Object *ObjScene::createObject(Object *parent, int16_t line_n, int16_t col_n)
{
  // A new object joins the scene's list of live objects.
  Entry lock(*this);
  return new Object(this, parent, line_n, col_n);
}

void ObjScene::destroyObject(Object *obj)
{
  if (!obj)
    return;
  // An object without a scene needs no lock. Otherwise the lock is that of the object's own scene,
  // which need not be this one, and it is bound before the delete so the object is not read
  // afterwards.
  if (!obj->scene)
  {
    delete obj;
    return;
  }
  ObjScene::Entry lock(*obj->scene);
  delete obj;
}

void ObjScene::registerObject(Object *obj)
{
  if (!obj)
    return;
  obj->dynProps.stateFlags |= OS_REGISTERED;
  // Freed slots are reused before the list grows: if slot 2 of 5 was freed, the next object lands
  // in slot 2 and the others keep their places. No search for duplicates is made, so an object is
  // to be registered once.
  if (!objects.freeSlots.empty())
  {
    int32_t slot = objects.freeSlots.back();
    objects.freeSlots.pop_back();
    objects.slots[slot] = obj;
  }
  else
    objects.slots.push_back(obj);
}

// Detaches the object but does not free it; that waits for flushDeletedObjects(), so pointers held
// further up the call stack stay valid until then. An object that is not in the registry is left
// alone.
void ObjScene::unregisterObject(Object *obj)
{
  for (int64_t i = objects.slots.size() - 1; i >= 0; i--)
    if (objects.slots[i] == obj)
    {
      objects.slots[i] = nullptr;
      // Must precede clearing the parent: forgetting walks up the parents to take focus and hover
      // marks off them, and compares modal counters with the parent.
      forgetObject(obj, true);
      obj->parent = nullptr;
      objects.awaitingDestruction.push_back(obj);
      objects.freeSlots.push_back(int32_t(i));
      return;
    }
}

void ObjScene::flushDeletedObjects()
{
  // Destroying an object may queue more. Those go to the emptied member list, not to the batch
  // being walked, and the loop runs until a round adds none.
  while (!objects.awaitingDestruction.empty())
  {
    Tab<Object *> batch;
    batch.swap(objects.awaitingDestruction);
    for (Object *o : batch)
      destroyObject(o);
  }
}

// Works in separate passes: all event masks are cleared, then all objects are forgotten, and only
// then is the first one freed. Forgetting an object thus never meets a registered neighbour that
// this function has already deleted.
void ObjScene::destroyRegisteredObjects()
{
  for (Object *o : objects.slots)
    if (o)
      o->eventMask = 0;
  for (Object *o : objects.slots)
    if (o)
      forgetObject(o, true);
  for (int64_t i = 0; i < objects.slots.size(); i++)
    if (Object *o = objects.slots[i])
    {
      // The slot is emptied before the object dies, so a search of the registry made meanwhile
      // cannot return it.
      objects.slots[i] = nullptr;
      destroyObject(o);
    }
  objects.slots.clear();
  objects.freeSlots.clear();
  flushDeletedObjects();
}

// Sets or clears a state bit from one object upwards; stop itself is not touched, and a null stop
// goes up to the top. For leaf, panel, root with stop at root, leaf and panel change. Each object
// passed is marked for restyling, even if its bit already had that value.
void ObjScene::markChain(Object *from, Object *stop, uint32_t bit, bool set)
{
  for (Object *o = from; o && o != stop; o = o->parent)
  {
    if (set)
      o->dynProps.cssState |= bit;
    else
      o->dynProps.cssState &= ~bit;
    o->markForApply();
  }
}

// Removes the scene's plain pointers to an object that is about to go or to leave the registry.
// The object and its parent link must still be valid here.
void ObjScene::forgetObject(Object *obj, bool drop_transitions)
{
  if (!obj)
    return;
  for (int64_t i = drawnObjs.size() - 1; i >= 0; i--)
    if (drawnObjs[i] == obj)
      drawnObjs.erase(i);
  // A counter below the parent's tells the object that holds a modal state from those merely
  // inside or outside it. With modalDepth 1, an object at 0 under a parent at 1 ends the modal;
  // one at 1 under the same parent does not.
  if (!(obj->dynProps.stateFlags & OS_REGISTERED) && obj->parent && obj->modalCounter < obj->parent->modalCounter &&
      obj->modalCounter < modalDepth)
    endModal(obj);
  if (obj == selObj)
  {
    // The ancestors carry the chain bit too, so it is cleared all the way up; otherwise they would
    // keep the focused look.
    markChain(obj, nullptr, CS_FOCUS_CHAIN, false);
    selObj = nullptr;
  }
  if (obj == capturedObj)
    capturedObj = nullptr;
  if (obj == captureRequest)
    captureRequest = nullptr;
  if (obj == hoverObj)
  {
    markChain(obj, nullptr, CS_HOVER_CHAIN, false);
    hoverObj = nullptr;
  }
  stopTransition(obj, drop_transitions);
  obj->dynProps.cssState &= ~uint32_t(CS_FORGET_MASK);
  obj->dynProps.stateFlags &= ~uint32_t(OS_SELECTED);
  obj->dynProps.stateFlags |= OS_FORGOTTEN;
  dropAttachRecords(obj);
  for (int64_t i = actHandlers.size() - 1; i >= 0; i--)
    if (actHandlers[i].obj == obj)
      actHandlers.erase(i);
  if (tooltip)
  {
    // Cleared ahead of the hide() below, which may run for the same object.
    if (obj == tooltip->customObject)
      tooltip->customObject = nullptr;
    tooltip->forget(obj);
    if (obj == tooltip->object)
      tooltip->hide();
  }
}

// ---- root, recalculation

void ObjScene::resetRoot()
{
  Entry lock(*this);
  // As in the destructor, the old tree is unhooked before it is destroyed, and the tooltip and
  // transitions that served it go as well.
  if (Object *r = root)
  {
    root = nullptr;
    destroyObject(r);
  }
  if (ToolTip *t = tooltip)
  {
    tooltip = nullptr;
    delete t;
  }
  delete transitionMgr;
  transitionMgr = nullptr;
  root = createObject(nullptr, -1, -1);
  // Written to both own and final properties, so the tag can be read from either before the first
  // restyle.
  root->ownProps_.setStrOfs(PROP_TAG, KW_ROOT);
  root->finalProps_.setStrOfs(PROP_TAG, KW_ROOT);
  IRenderElem *e = new IRenderElem;
  // The reference taken here is the one the root holds through re.
  e->addRef();
  e->x = rootX;
  e->y = rootY;
  e->w = rootW;
  e->h = rootH;
  root->re = e;
  flags |= SF_CHANGED;
}

void ObjScene::applyRootProps(bool full)
{
  Entry lock(*this);
  if (!root)
    return;
  root->applyProps(full, false);
  compactRestyleList();
}

void ObjScene::recalcRoot()
{
  Entry lock(*this);
  if (!root)
    return;
  // Only missing values are filled in from the scene's rectangle. If a style gives the root a
  // width of 800 while rootW is 1920, 800 stays and is what the calculator receives below.
  if (!root->ownProps().getStr(PROP_POS))
  {
    root->ownProps_.setPoint(PROP_POS, rootX, rootY);
    root->finalProps_.setPoint(PROP_POS, rootX, rootY);
  }
  if (!root->ownProps().getStr(PROP_HEIGHT))
  {
    root->ownProps_.setInt(PROP_HEIGHT, rootH);
    root->finalProps_.setInt(PROP_HEIGHT, rootH);
  }
  if (!root->ownProps().getStr(PROP_WIDTH))
  {
    root->ownProps_.setInt(PROP_WIDTH, rootW);
    root->finalProps_.setInt(PROP_WIDTH, rootW);
  }
  int w = root->ownProps().getInt(PROP_WIDTH, 0), h = root->ownProps().getInt(PROP_HEIGHT, 0);
  if (w != calc->rootWidth || h != calc->rootHeight)
  {
    calc->rootWidth = w;
    calc->rootHeight = h;
    calc->onRootSizeChanged();
  }
  if (root->re)
  {
    // The root's size is given from outside, so it must not be computed from its content.
    root->re->flags |= RE_HEIGHT_FIXED | RE_WIDTH_FIXED;
    root->re->flags &= ~uint32_t(RE_HEIGHT_AUTO | RE_WIDTH_AUTO);
  }
  actHandlers.clear();
  // Sizes come before positions, as placing objects needs their sizes. False means no force,
  // unlike the detached job, which lays out a frozen target.
  root->recalcSize(false);
  root->recalcPos(IPoint2i{0, 0}, -1, -1, false);
}

// Brings style and layout up to date for one frame: restyle what is marked, lay out either just
// what the marks move or the whole root, then decide whether a draw is due.
void ObjScene::recalcChanged()
{
  Entry lock(*this);
  // Done before the early returns, so time does not pile up while the scene is inactive or
  // unchanged.
  context->syncTime = context->actTimeAccum;
  context->actTimeAccum = 0;
  if (!(flags & SF_ACTIVE))
    return;
  // A marked object asks for the update; nothing marked and nothing asked: nothing to do. A
  // draw follows when the scene was marked changed as a whole or a mark, before the update or
  // made by it, is one of something shown: a restyle that gives the same look draws nothing.
  bool shows = flags & SF_CHANGED;
  // Raised only after its earlier value was saved in shows, which keeps a request for the whole
  // scene apart from one made by marks alone.
  if (!changeQueue.empty())
    flags |= SF_CHANGED;
  if (!(flags & SF_CHANGED))
    return;
  // SceneDamage remembers this count; a difference at its next before() tells it an update ran
  // that it did not watch, and it then takes the whole screen as damaged.
  fullUpdates++;
  // Only marks asked (nothing raised the scene's changed flag itself): the layout may stay
  // within what they move, unless the restyle raises the flag.
  bool bounded = !shows && root && root->re && calc && root->ownProps().getInt(PROP_WIDTH, -1) == calc->rootWidth &&
                 root->ownProps().getInt(PROP_HEIGHT, -1) == calc->rootHeight;
  // A restyle may raise the flag again, for which another pass is made. Four passes are the limit,
  // so styles that keep triggering each other cannot hang the frame. Any second pass also rules
  // out the bounded layout.
  for (int pass = 0; pass < 4 && (flags & SF_CHANGED); pass++)
  {
    flags &= ~SF_CHANGED;
    restyleChanged();
    if (pass > 0)
      bounded = false;
  }
  // The flag may still be up after the fourth pass. Cleared here, it shows below only what the
  // layout itself raises.
  flags &= ~SF_CHANGED;
  // The bounded layout counts only if it succeeds and raises no further change; in all other cases
  // the whole root is laid out.
  if (bounded && relayoutMarked() && !(flags & SF_CHANGED))
    boundedLayouts++;
  else
  {
    flags &= ~SF_CHANGED;
    recalcRoot();
  }
  // Layout can change state that styles depend on. It gets one more restyle and layout, and
  // whatever that raises is dropped, so the update ends.
  if (flags & SF_CHANGED)
  {
    flags &= ~SF_CHANGED;
    restyleChanged();
    recalcRoot();
    flags &= ~SF_CHANGED;
  }
  // The whole update did what every mark asked.
  if (shows || changesShow())
    paintDue = true;
  // Must follow changesShow(), which judges by the marks this removes.
  clearChangeMarks();
}

// Passes the position on to the tooltip and cursor, then stores it in the context. An inactive
// scene returns early, so it does not overwrite the position in a context it may share.
void ObjScene::onMouseMoved(int x, int y)
{
  Entry lock(*this);
  if (!(flags & SF_ACTIVE))
    return;
  if (tooltip)
    tooltip->update(IPoint2i{x, y});
  if (cursors && !HumanInput::touch_screen_mode)
    cursors->draw(x, y);
  context->mouseX = x;
  context->mouseY = y;
  // Relative to the scene's corner: with rootX 100, an x of 130 is stored as 30.
  context->mouseRootX = x - rootX;
  context->mouseRootY = y - rootY;
}

// Stops any repeat in progress but keeps its settings. The returned repeater still belongs to the
// scene, which deletes it, and may be null.
KeyRepeater *ObjScene::deactivate()
{
  flags &= ~SF_ACTIVE;
  if (keyRepeater)
  {
    keyRepeater->flags &= ~1;
    keyRepeater->phase = 0;
  }
  return keyRepeater;
}

// ---- searches

Object *ObjScene::findObject(const char *id_text, Object *subtree, bool)
{
  // A null subtree means the whole tree, here and in the searches below.
  Object *start = subtree ? subtree : root;
  if (!start)
    return nullptr;
  return start->findById(id_text, PROP_ID, true);
}

// A subtree's top counts as part of it.
bool ObjScene::isObjInTree(const Object *obj, const Object *subtree) const
{
  const Object *start = subtree ? subtree : root;
  if (!start || !obj)
    return false;
  return obj == start || start->hasDescendant(obj);
}

Object *ObjScene::findObjectBySerial(int serial, Object *subtree) const
{
  // -1 stands for no object, as in firstReport().
  if (serial == -1)
    return nullptr;
  Object *start = subtree ? subtree : root;
  if (!start)
    return nullptr;
  if (start->serial == serial)
    return start;
  return start->findBySerial(serial);
}

IPoint2i ObjScene::getRootPos() const { return root && root->re ? IPoint2i{root->re->x, root->re->y} : IPoint2i{0, 0}; }

// A root not yet made or without an element gives -1, which a caller can tell from a real size of
// zero.
IPoint2i ObjScene::getRootSize() const { return root && root->re ? IPoint2i{root->re->w, root->re->h} : IPoint2i{-1, -1}; }

namespace
{
// Children are added before their parent: a panel holding a and b gives a, b, panel.
void collect_with_prop(Object *o, int id, Tab<Object *> &out)
{
  for (Object *c : o->children)
    collect_with_prop(c, id, out);
  if (o->finalProps().getStr(id))
    out.push_back(o);
}
} // namespace

void ObjScene::findObjectsWithProp(const char *prop_name, Tab<Object *> &out, Object *subtree)
{
  int id = get_name_id(prop_name);
  Object *start = subtree ? subtree : root;
  // A negative id means the name is not known, so there is nothing to look for. Results are
  // appended; what out already held stays.
  if (id < 0 || !start)
    return;
  collect_with_prop(start, id, out);
}

void ObjScene::reportErrorArgs(int kind, const char *format, const SafeFmtArg *args, int count)
{
  reportAtArgs(nullptr, 0, 0, kind, format, args, count);
}

void ObjScene::reportAtArgs(const char *file, int line, int column, int kind, const char *format, const SafeFmtArg *args,
  int count)
{
  // Checked first, so reports cost no formatting when nobody listens.
  if (!errorHandler)
    return;
  char buf[256];
  format_to_buffer(buf, sizeof(buf), format, args, count);
  Diagnostic d;
  d.kind = kind;
  d.file = file;
  // A position means nothing without a file, so both numbers are zeroed.
  d.line = file ? line : 0;
  d.column = file ? column : 0;
  d.text = buf;
  errorHandler->onDiagnostic(d);
}

void ObjScene::reportDiagnostic(const Diagnostic &d)
{
  if (errorHandler)
    errorHandler->onDiagnostic(d);
}

// Gives a file name a small index that objects can keep instead of the text. A known name returns
// its existing index, and new ones go at the end, so indices already given out stay right. Null is
// stored as an empty name.
int ObjScene::addSourceFile(const char *name)
{
  const char *n = name ? name : "";
  for (size_t i = sourceFiles.size(); i-- > 0;)
    if (sourceFiles[i] == n)
      return int(i);
  sourceFiles.emplace_back(n);
  return int(sourceFiles.size()) - 1;
}

bool ObjScene::firstReport(const Object *obj, const char *what)
{
  if (obj && obj->source.file == SOURCE_SCENE_OWN)
    return false;
  // True only the first time a pair of object serial and text is seen: the same text for serial 7
  // passes once, and once more for serial 8. Reports without an object share -1.
  return reportedOnce.emplace(obj ? obj->serial : -1, what ? what : "").second;
}

// The reverse of addSourceFile(), null for an index out of range. The text belongs to the scene's
// list, so it must not be freed or kept beyond the scene.
const char *ObjScene::sourceFileName(int index) const
{
  return index >= 0 && index < int(sourceFiles.size()) ? sourceFiles[size_t(index)].c_str() : nullptr;
}
} // namespace vxgui
