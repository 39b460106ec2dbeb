// The viewer's redraw question: whether the next draw would show something new.
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>

bool GuiViewer::wantsFrame()
{
  // Input the scene has not taken yet (it queues until its act): a pass is due, so that the
  // loop does not wait with a key or a move unread.
  if (newFrame || inputQueued)
    return true;
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  if (!scene || !(scene->flags & vxgui::SF_ACTIVE))
    return false;
  // The scene's own answer once its marked changes are applied: a change that shows nothing
  // (a text set to the text it has, a pointer over an element with no hover look) draws
  // nothing.
  if (scene->nextUpdateDelay() != 0)
    return false;
  beforeDrawScene(0, 0);
  return scene->nextUpdateDelay() == 0;
}

int GuiViewer::nextUpdateMs() const
{
  if (newFrame || inputQueued)
    return 0;
  const vxgui::ObjScene *scene = get_launcher_gui_scene();
  return scene ? scene->nextUpdateDelay() : -1;
}

bool GuiViewer::hasNewFrame() const
{
  if (newFrame || inputQueued)
    return true;
  const vxgui::ObjScene *scene = get_launcher_gui_scene();
  return scene && (scene->flags & vxgui::SF_ACTIVE) && scene->nextUpdateDelay() == 0;
}
