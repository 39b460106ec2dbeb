// The viewer: the launcher's game scene over the GUI scene (its input client, its frame, its
// reports and the files it read). Its event rules, navigation and redraw question are beside it.
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include "internal/guiSkin.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texPackMgr2.h>
#include <debug/vx_log.h>
#include <gui/vx_stdGuiRender.h>
#include <osApiWrappers/vx_miscApi.h>
#include <startup/vx_settings.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiEffect.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <algorithm>
#include <string>

using namespace HumanInput;

namespace
{
const char *str_or_empty(const char *s) { return s ? s : ""; }

// The root's own width or height as the scene gave it (its old size in digits), set to the new
// size; a size the skin gave the root itself stays.
void follow_root_side(vxgui::Object &root, int id, int was, int now)
{
  const char *own = root.ownProps().getStr(id);
  if (own && std::to_string(was) == own)
    root.setPropInt(id, now);
}

// A root made from the screen's size fills the screen: after a resize of the window it takes
// the new size and the next recalculation lays the scene out for it (the root's "sw" and "sh"
// included). A root rectangle the settings fix ("gui-settings" "rootW", "rootH") stays.
// Whether the root changed.
bool follow_screen_size(vxgui::ObjScene &scene, int w, int h)
{
  if (w <= 0 || h <= 0 || (w == scene.rootW && h == scene.rootH))
    return false;
  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *gui = settings ? settings->getBlockByName("gui-settings") : nullptr;
  if (gui && (gui->paramExists("rootW") || gui->paramExists("rootH")))
    return false;
  if (scene.root)
  {
    follow_root_side(*scene.root, vxgui::PROP_WIDTH, scene.rootW, w);
    follow_root_side(*scene.root, vxgui::PROP_HEIGHT, scene.rootH, h);
  }
  scene.rootW = w;
  scene.rootH = h;
  scene.flags |= vxgui::SF_CHANGED;
  return true;
}
} // namespace

GuiViewer::GuiViewer(bool utf8_text, const char *skin_file) : skin(skin_file ? skin_file : ""), utf8(utf8_text)
{
  showPointerOnMove = true;
  connectDrivers();
  if (pointing_class_drv)
    if (IGenPointing *mouse = pointing_class_drv->getDevice(0))
      mouse->setClipRect(0, 0, int(StdGuiRender::screen_width()), int(StdGuiRender::screen_height()));
}

GuiViewer::~GuiViewer()
{
  logdbg("GUI frames drawn: %d whole, %d in part", wholeDrawn, partDrawn);
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(nullptr);
  disconnectDrivers();
}

vxgui::ObjScene *GuiViewer::inputScene() { return get_launcher_gui_scene(); }

void GuiViewer::sceneSelected(VyxorGameScene *)
{
  nameInputDevices();
  vxgui::register_prop_names();
  vxgui::register_event_names();
  vxgui::register_std_gui_factory();
  vxgui::register_std_behaviours();
  vxgui::register_std_effects();
  load_gui_skin(*this);
  newFrame = true;
  damage.markWhole();
}

void GuiViewer::actScene()
{
  PictureManager::discard_unused_pictures();
  renewChangedDevices();
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
    scene->act(workcycle::act_time);
  // The script handlers the act's dispatch raised, now that it has released the scene's lock.
  run_raised_gui_handlers();
  // The input queued so far is the scene's now: its marks say what it changed.
  inputQueued = false;
  stepFocus(global_joy_state.buttons[0]);
  run_requested_gui_dump();
}

void GuiViewer::beforeDrawScene(unsigned, float)
{
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
  {
    int w = 0, h = 0;
    d3d::get_screen_size(w, h);
    if (follow_screen_size(*scene, w, h))
    {
      damage.markWhole();
      if (pointing_class_drv)
        if (IGenPointing *mouse = pointing_class_drv->getDevice(0))
          mouse->setClipRect(0, 0, w, h);
    }
    // The marked objects alone (nothing when nothing is marked), with the boxes they changed.
    damage.before(*scene);
    scene->recalcChanged();
    damage.after(*scene);
  }
}

void GuiViewer::drawInto(bool whole, const vxgui::SceneDamage::Box &box, int w, int h)
{
  if (!whole)
  {
    const int x0 = std::max(0, box.x0), y0 = std::max(0, box.y0);
    const int x1 = std::min(w, box.x1), y1 = std::min(h, box.y1);
    if (x1 <= x0 || y1 <= y0)
      return;
    // The driver keeps the clear and every draw of the pass inside the box, whatever scissor
    // the GUI's render states ask for (the GUI's own clip would leave the elements outside it
    // without their drawing for later frames).
    d3d::set_draw_limit(x0, y0, x1 - x0, y1 - y0);
    // The present then shows this box anew and leaves the rest of the window as it is.
    const int xywh[4] = {x0, y0, x1 - x0, y1 - y0};
    d3d::set_present_boxes(xywh, 1);
  }
  else
    d3d::set_present_boxes(nullptr, 0);
  // The GUI draws with neither depth nor stencil: a part frame clears the colour alone (on a
  // software renderer a box's clear of depth and stencil costs as much again).
  const int clear = whole ? d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL : d3d::CLEAR_TARGET;
  d3d::clear_view(clear, E3DCOLOR(0xD4D0C8), 1.f, 0);
  drawBeforeGui();
  drawGui();
  if (!whole)
    d3d::clear_draw_limit();
}

void GuiViewer::drawScene()
{
  tex_pack2_perform_delayed_data_loading(0);
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  vxgui::SceneDamage::Box box;
  bool whole = damage.takeWhole(box, boxes) || newFrame;
  // A frame nothing in the scene asked for (an exposure, a request from outside it) is drawn
  // whole, so that nothing the scene does not know of is missed; so is every frame where the
  // back buffer does not keep the last one, and the first at a new size.
  if (!whole && box.empty())
    whole = true;
  if (!d3d::back_buffer_kept() || w != drawnW || h != drawnH)
    whole = true;
  if (whole)
    drawInto(true, box, w, h);
  else
    // Each changed place by itself: changes far apart leave what lies between them alone.
    for (const vxgui::SceneDamage::Box &b : boxes)
      drawInto(false, b, w, h);
  drawnW = w;
  drawnH = h;
  (whole ? wholeDrawn : partDrawn)++;
  newFrame = false;
}

void GuiViewer::drawGui()
{
  StdGuiRender::reset_render_state();
  const bool opened = !StdGuiRender::is_render_started();
  if (opened)
    StdGuiRender::start_render();
  // Strings are drawn as UTF-8: the GUI set-up switched the 2D renderer's mode on.
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
  {
    StdGuiRender::flush();
    scene->render();
    StdGuiRender::flush();
  }
  StdGuiRender::set_font(0, 0, 0);
  StdGuiRender::set_color(E3DCOLOR(0xFF000000));
  StdGuiRender::set_blend_mode(1);
  StdGuiRender::flush();
  if (opened)
    StdGuiRender::end_render();
  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const int ms = settings ? settings->getInt("perFrameSleep", 0) : 0;
  sleep_msec(ms > 0 ? ms : 0);
}

// ---- the scene's callbacks

void GuiViewer::onFileLoaded(const char *path) { loaded.emplace_back(str_or_empty(path)); }

void GuiViewer::onError(const char *text, int kind)
{
  vxgui::Diagnostic d;
  d.kind = kind;
  d.text = str_or_empty(text);
  onDiagnostic(d);
}

void GuiViewer::onDiagnostic(const vxgui::Diagnostic &d)
{
  const int kind = d.kind;
  if (kind == 2 || kind == 3)
  {
    errors++;
    if (first.text.empty())
      first = Report{d.file ? d.file : "", str_or_empty(d.text), d.line, d.column};
  }
  if (kind < 1 || kind > 3)
    return;
  const std::string line = vxgui::format_diagnostic(d);
  if (kind == 1)
    logwarn("[GUI/W] %s", line);
  else if (kind == 2)
    logerr("[GUI/E] %s", line);
  else
    logerr("[GUI/F] %s", line);
}

void GuiViewer::onCustomDataReleased(vxgui::Object *obj)
{
  delete static_cast<GuiUserData *>(obj->customData);
  obj->customData = nullptr;
}

void GuiViewer::onJoystick(IGenJoystick *, int index, int kind, int button, const uint32_t *buttons, bool is_default)
{
  logdbg("[CALLBACK]: joystick: [%d] ev=%d | btn=%08X | btns=%08X %s", index, kind, button, buttons ? buttons[0] : 0u,
    is_default ? "[default]" : "");
}
