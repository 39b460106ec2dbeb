#pragma once
// Timer enrolment for behaviours that switch their timer bit on and off at run time.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
namespace bhv
{
// Puts (o, b) on the scene's timer list unless it is there already: when the class's mask had
// the timer bit before, addEventMask enrols nobody, and the object would wait for the next full
// layout to get its first tick.
inline void enrol_timer(Object *o, IBehaviour *b)
{
  if (!o->scene || (o->dynProps.stateFlags & OS_NO_TIMER))
    return;
  Tab<ObjScene::ActHandler> &list = o->scene->actHandlers;
  for (const ObjScene::ActHandler &h : list)
    if (h.obj == o && h.bhv == b)
      return;
  list.push_back(ObjScene::ActHandler{o, b, 0});
}
} // namespace bhv
} // namespace vxgui
