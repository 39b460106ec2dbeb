// The scripted scene's frame: the GUI scene's act, the delayed batch, the suspended actions
// when a flush was asked for, the recalculation asked for the next frame; and the queues.
#include <vxGUIBs/vxGuiBsScene.h>
#include "internal/guiBsCall.h"
#include "internal/guiBsScene.h"

#include <3d/vx_frameCounter.h>
#include <brinselVM.h>
#include <bsstdaux.h>
#include <vxGUI/vxGuiIds.h>

#include <stdio.h>

using vxgui::Object;
using vxgui::ObjScene;
using namespace vxguibs;

void ScriptedGuiScene::act(float dt)
{
  if (!isAlive())
    return;
  // Keeps this scene's memory (and that of a GUI scene it closes) until act has returned;
  // `ended` tells act that an action destroyed the scene.
  GuiBusy busy;
  bool ended = false;
  bool *outer_ended = actEnded;
  actEnded = &ended;

  sweepDeadRecords();
  if (ObjScene *s = guiScene)
    s->act(dt);
  if (ended)
    return;
  // No script runs under the scene's lock: what the dispatch raised runs now, in order.
  handlerTable.runRaised();
  if (ended)
    return;

  Tab<BrinselFunction> batch(static_cast<Tab<BrinselFunction> &&>(delayedActions));
  delayedActions.clear();
  runningBatch = &batch;
  for (int64_t i = 0; i < batch.size(); i++)
  {
    BrinselFunction f = batch[i];
    callHandlerFunc(f, nullptr, 0, "", "<unknown delayed>");
    if (ended)
      return;
  }
  runningBatch = nullptr;

  if (flushRequested)
  {
    // Actions queued during the flush run in it too.
    for (int64_t i = 0; i < suspendedActions.size(); i++)
    {
      BrinselFunction f = suspendedActions[i];
      callHandlerFunc(f, nullptr, 0, "", "<unknown suspended>");
      if (ended)
        return;
    }
    suspendedActions.clear();
    flushRequested = false;
  }

  if (recalcFrame >= 0 && frame_counter >= recalcFrame)
  {
    if (Object *o = vxgui::resolve(recalcObject))
    {
      o->markForApply();
      if (o->scene)
        o->scene->flags |= vxgui::SF_CHANGED;
    }
    recalcFrame = -1;
    setRecalcObject(nullptr);
  }
  actEnded = outer_ended;
}

void ScriptedGuiScene::setRecalcObject(Object *obj) { recalcObject = vxgui::handle_of(obj); }

namespace
{
// An action needs an object (any value but null) and a script closure (a native function does
// not qualify).
bool valid_action(const BrinselObject &obj, const BrinselObject &func)
{
  return !obj.isNull() && func.getType() == OT_CLOSURE;
}
} // namespace

void ScriptedGuiScene::queueAction(Tab<BrinselFunction> &queue, const BrinselObject &obj, const BrinselObject &func)
{
  BrinselFunction f;
  f.vm = BrinselVM::GetVMPtr();
  f.thisObject = obj;
  f.function = func;
  queue.push_back(f);
}

void ScriptedGuiScene::performDelayed(const BrinselObject &obj, const BrinselObject &func)
{
  if (!checkLive())
    return;
  if (!valid_action(obj, func))
  {
    if (HBRINSELVM v = BrinselVM::GetVMPtr())
      bsstd_printcallstack(v);
    char msg[300];
    snprintf(msg, sizeof(msg), "%s: invalid obj (type = %d) or func (type = %d)", "performDelayed", int(obj.getType()),
      int(func.getType()));
    report(msg);
    return;
  }
  queueAction(delayedActions, obj, func);
}

void ScriptedGuiScene::clearDelayed()
{
  if (!checkLive())
    return;
  delayedActions.clear();
}

void ScriptedGuiScene::performSuspended(const BrinselObject &obj, const BrinselObject &func)
{
  if (!checkLive())
    return;
  if (!valid_action(obj, func))
  {
    char msg[300];
    snprintf(msg, sizeof(msg), "%s: invalid obj (type = %d) or func (type = %d) for performSuspended", "performSuspended",
      int(obj.getType()), int(func.getType()));
    report(msg);
    return;
  }
  queueAction(suspendedActions, obj, func);
  // A flush asked for earlier in the frame waits for the next request.
  flushRequested = false;
}

void ScriptedGuiScene::flushSuspendedActions()
{
  if (!checkLive())
    return;
  flushRequested = true;
}

void ScriptedGuiScene::recalcOnNextFrame(Object *obj)
{
  if (!checkLive() || !obj)
    return;
  recalcFrame = frame_counter + 1;
  setRecalcObject(obj);
}
