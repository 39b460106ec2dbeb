// The animated element: its frames, its size and the frame of the moment.
#include <vxGUI/vxGuiElemAnimated.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiScene.h>
#include "internal/guiCoord.h"

#include <math.h>

namespace vxgui
{
RendElemAnimated::~RendElemAnimated()
{
  IGuiPictureSource &src = gui_picture_source();
  for (int pid : framePictures)
    if (pid != -1)
      src.free_picture(pid);
}

void RendElemAnimated::attach(Object *obj)
{
  startMs = uint32_t(gui_time_msec());
  scene = obj ? obj->scene : nullptr;
  if (obj && obj->re2 && obj->re2 != this)
  {
    IPoint2i mn = obj->re2->getClipMin(), mx = obj->re2->getClipMax();
    clipRect[0] = int16_t(mn.x), clipRect[1] = int16_t(mn.y), clipRect[2] = int16_t(mx.x), clipRect[3] = int16_t(mx.y);
  }
  readProps(obj);
}

void RendElemAnimated::readProps(Object *obj)
{
  IRenderElem::readProps(obj);
  if (!obj || (flags & RE_FROZEN))
    return;
  // The background picture is the frame sequence, not a picture of its own; the colour factor
  // stays as it was made.
  const StProps &p = obj->finalProps();
  if (p.isStrOfs(PROP_BORDER, KW_YES))
    flags |= RE_BORDER;
  else
    flags &= ~uint32_t(RE_BORDER);
  backgroundColor = read_color_prop(obj, PROP_BACKGROUND_COLOR, 0, 0, 0, 0, colorFactor);
  focusColor = read_color_prop(obj, PROP_FOCUS_COLOR, 255, 0, 0, 100, colorFactor);
  if ((obj->stateFlags() & OS_SELECTED) && p.isStrOfs(PROP_SELECTED_BORDER, KW_YES))
    flags |= RE_FOCUS_FRAME;
  else
    flags &= ~uint32_t(RE_FOCUS_FRAME);
  borderColor = read_color_prop(obj, PROP_BORDER_COLOR, 0, 0, 0, 255, colorFactor);
  flags = (flags & ~0x0F000000u) | uint32_t(picture_mode_by_keyword(p.getStrOfs(PROP_BACKGROUND_REPEAT))) << 24;
  load_frame_pictures(PROP_BACKGROUND_IMAGE, PROP_BACKGROUND_FRAMES, PROP_BACKGROUND_FPS, &frameCount, &fps, frameTextures,
    framePictures, p, background.size);
  read_sides_prop4(obj, PROP_BACKGROUND_POSITION, PROP_BACKGROUND_POSITION_LEFT, PROP_BACKGROUND_POSITION_TOP,
    PROP_BACKGROUND_POSITION_RIGHT, PROP_BACKGROUND_POSITION_BOTTOM, backgroundPos);
  scale_by_picture_size(background.size, backgroundPos, &backgroundPosUv[0], &backgroundPosUv[2]);
}

bool RendElemAnimated::calcSize(Object *obj)
{
  bool changed = RendElemBase::calcSize(obj);
  if (!(flags & RE_HEIGHT_FIXED))
    h = clamp_coord(background.size[1]);
  if (!(flags & RE_WIDTH_FIXED))
    w = clamp_coord(background.size[0]);
  return changed;
}

int RendElemAnimated::currentFrame() const
{
  if (frameCount <= 0)
    return -1;
  // Unsigned: the difference stays right across the clock's wrap; 64 bits for the product.
  uint64_t elapsed_ms = uint32_t(uint32_t(gui_time_msec()) - startMs);
  return int(elapsed_ms * uint64_t(fps) / 1000u % uint64_t(frameCount));
}

void RendElemAnimated::drawBackground(int opacity)
{
  int f = currentFrame();
  if (f < 0)
    return;
  // The next frame is a timed change of the scene: it asks for a draw when the frame turns.
  if (scene && frameCount > 1 && fps > 0)
  {
    const uint64_t elapsed_ms = uint32_t(uint32_t(gui_time_msec()) - startMs);
    const uint64_t next = (elapsed_ms * uint64_t(fps) / 1000u + 1) * 1000u;
    scene->requestUpdateIn(int((next + uint64_t(fps) - 1) / uint64_t(fps) - elapsed_ms));
  }
  background.textureId = frameTextures[f];
  background.pictureId = framePictures[f];
  RendElemBase::drawBackground(opacity);
  background.textureId = background.pictureId = -1;
}
} // namespace vxgui
