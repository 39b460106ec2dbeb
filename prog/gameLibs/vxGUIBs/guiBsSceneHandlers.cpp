// Handlers of the scripted scene: binding the "on_" and "_on_" properties of a subtree to script
// functions, removing them, the dispatch of the GUI scene's object events, the handler call,
// clones, queued removals and the script user data.
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include "internal/guiBsCall.h"
#include "internal/guiBsScene.h"

#include <brinselVM.h>
#include <debug/vx_log.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

using vxgui::Object;
using vxgui::ObjGuard;
using vxgui::ObjHandle;
using vxgui::ObjScene;
using namespace vxguibs;

namespace
{
// Behaviour-owned objects may own further ones; the chain is bounded all the same.
constexpr int MAX_OWNED_DEPTH = 64;

void free_record(EventHandlerRec *r)
{
  r->object = ObjHandle{};
  if (r->pins)
    r->orphaned = true;
  else
    delete r;
}

void collect_subtree(Object *obj, std::vector<const Object *> &out)
{
  out.push_back(obj);
  for (Object *c : obj->children)
    collect_subtree(c, out);
}
} // namespace

bool ScriptedGuiScene::resolveHandler(const char *text, const BrinselObject &handlers, BrinselFunction &out)
{
  return HandlerTable::resolveOrReport(text, handlers, out);
}

void ScriptedGuiScene::bindHandlers(Object *obj, const BrinselObject &handlers)
{
  if (!obj || handlers.isNull() || handlerLists.empty())
    return;
  // (the "on_" id, the "_on_" id) of each event; names nobody used have no id and never match.
  int ids[EVENT_SLOTS][2];
  char buf[256];
  for (int i = 0; i < EVENT_SLOTS; i++)
  {
    const char *ev = vxgui::get_event_name(i);
    if (!ev)
    {
      ids[i][0] = ids[i][1] = -1;
      continue;
    }
    snprintf(buf, sizeof(buf), "_on_%s", ev);
    buf[sizeof(buf) - 1] = 0;
    ids[i][0] = vxgui::get_name_id(buf + 1);
    ids[i][1] = vxgui::get_name_id(buf);
  }
  GuiBusy busy;
  bindRecursive(obj, handlers, ids, 0);
}

void ScriptedGuiScene::bindRecursive(Object *obj, const BrinselObject &handlers, const int (*ids)[2], int owned_depth)
{
  // Resolving a name may run script code (a "_get"), which may edit the tree or close the
  // scene: the object is held by its handle and every step checks what it needs again.
  const ObjGuard self(obj);
  for (int i = 0; i < EVENT_SLOTS && self.alive() && handlerLists.size() == EVENT_SLOTS; i++)
  {
    if (ids[i][0] < 0 && ids[i][1] < 0)
      continue;
    bool deferred = false;
    const char *text = ids[i][0] >= 0 ? obj->finalProps().getStr(ids[i][0]) : nullptr;
    if (!text && ids[i][1] >= 0)
    {
      text = obj->finalProps().getStr(ids[i][1]);
      deferred = true;
    }
    if (!text)
      continue;
    // A copy: the pool the text lies in may move while scripts run.
    String handler_text(text);
    BrinselFunction fn;
    if (!resolveHandler(handler_text.str(), handlers, fn))
      continue;
    if (!self.alive() || handlerLists.size() != EVENT_SLOTS)
      break;
    EventHandlerRec *rec = new EventHandlerRec{obj->handle(), fn, deferred, handler_text};
    handlerLists[i].push_back(rec);
  }
  for (int64_t i = 0; self.alive() && i < obj->children.size(); i++)
    bindRecursive(obj->children[i], handlers, ids, owned_depth);
  if (self.alive() && obj->scene && owned_depth < MAX_OWNED_DEPTH)
    if (Object *owned = obj->scene->getObjectByIndex(obj, 0))
      if (owned != obj)
        bindRecursive(owned, handlers, ids, owned_depth + 1);
}

void ScriptedGuiScene::removeHandlers(Object *obj)
{
  if (!obj || handlerLists.empty())
    return;
  std::vector<const Object *> subtree;
  collect_subtree(obj, subtree);
  std::sort(subtree.begin(), subtree.end());
  for (Tab<EventHandlerRec *> &list : handlerLists)
    for (int64_t j = list.size() - 1; j >= 0; j--)
    {
      const Object *o = vxgui::resolve(list[j]->object);
      // Records of objects that died on the way go too.
      if (!o || std::binary_search(subtree.begin(), subtree.end(), o))
      {
        free_record(list[j]);
        list.erase(j);
      }
    }
}

void ScriptedGuiScene::sweepDeadRecords()
{
  if (!guiScene || vxgui::live_table::removals() == sweptRemovals)
    return;
  sweptRemovals = vxgui::live_table::removals();
  for (Tab<EventHandlerRec *> &list : handlerLists)
    for (int64_t j = list.size() - 1; j >= 0; j--)
      if (!vxgui::resolve(list[j]->object))
      {
        free_record(list[j]);
        list.erase(j);
      }
}

void ScriptedGuiScene::onUserEvent(int event, Object *obj, void *param, int initializer)
{
  if (handlerLists.empty() || event < 0 || event >= EVENT_SLOTS || !obj)
    return;
  GuiBusy busy;
  if (initializer == INITIALIZER_INPUT && soundPlayer)
    if (const char *snd = obj->finalProps().getStr(soundPropIds[event]))
      if (*snd)
      {
        String name(snd);
        soundPlayer->play(name.str());
        if (handlerLists.empty())
          return;
      }
  if (event == vxgui::EV_DBL_CLICK && obj->isDisabled())
    return;
  // The right button's event carries its release flag (one byte): the press, whose byte reads
  // as an empty text, calls nothing.
  if (event == vxgui::EV_R_CLICK && param && !*static_cast<const char *>(param))
    return;
  const Tab<EventHandlerRec *> &list = handlerLists[event];
  EventHandlerRec *rec = nullptr;
  const ObjHandle h = obj->handle();
  for (EventHandlerRec *r : list)
    if (r->object == h)
    {
      rec = r;
      break;
    }
  if (!rec)
    return;
  const char *text = "";
  if ((event == vxgui::EV_LINK_CLICK || event == vxgui::EV_LINK_RCLICK) && param)
    text = static_cast<const char *>(param);
  if (guiScene && holds_scene_lock(*guiScene))
  {
    // Raised under the scene's lock (the act's dispatch): queued with copies of what the call
    // needs, and run in raise order once the act has let the lock go. A deferred one joins the
    // delayed actions then, so their order stays the order raised.
    BrinselFunction func = rec->func;
    const bool deferred = rec->deferred;
    std::string text_copy = text, handler_copy = rec->handlerText.str();
    handlerTable.raise(guiScene, obj, [this, func, deferred, initializer, text_copy, handler_copy](Object *o) {
      if (!isAlive())
        return;
      if (deferred)
        delayedActions.push_back(func);
      else
        callHandlerFunc(func, o, initializer, text_copy.c_str(), handler_copy.c_str());
    });
    return;
  }
  if (rec->deferred)
  {
    delayedActions.push_back(rec->func);
    return;
  }
  // The handler may drop its own record: pinned, it stays readable until the call returns.
  rec->pins++;
  callHandlerFunc(rec->func, obj, initializer, text, rec->handlerText.str());
  if (--rec->pins == 0 && rec->orphaned)
    delete rec;
}

void ScriptedGuiScene::callHandlerFunc(const BrinselFunction &func, Object *obj, int initializer, const char *text,
  const char *handler_text)
{
  HandlerTable::call(func, obj, initializer, text, handler_text);
}

void ScriptedGuiScene::onObjectCloned(Object *clone, Object *source)
{
  if (!clone || !source)
    return;
  const ObjHandle from = source->handle();
  for (Tab<EventHandlerRec *> &list : handlerLists)
    for (int64_t j = list.size() - 1; j >= 0; j--)
    {
      EventHandlerRec *r = list[j];
      if (r->object == from)
        list.push_back(new EventHandlerRec{clone->handle(), r->func, r->deferred, r->handlerText});
    }
}

void ScriptedGuiScene::onCustomDataReleased(Object *obj)
{
  if (!obj || !obj->customData)
    return;
  delete static_cast<GuiUserData *>(obj->customData);
  obj->customData = nullptr;
}

void ScriptedGuiScene::removeObjects(Tab<ObjHandle> &queue)
{
  ObjScene *s = guiScene;
  if (!s)
    return;
  GuiBusy busy;
  for (int64_t i = queue.size() - 1; i >= 0; i--)
  {
    // An object that died since it was queued (or with an earlier removal) is left out.
    Object *o = vxgui::resolve(queue[i]);
    if (!o || !s->root || !o->parent || !s->isObjInTree(o, s->root))
      continue;
    removeHandlers(o);
    s->flags |= vxgui::SF_CHANGED;
    s->deleteChild(o->parent, o, false);
  }
}
