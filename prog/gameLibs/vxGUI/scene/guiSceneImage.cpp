// A scene drawn into a render-target texture and read back as RGBA.
#include <vxGUI/vxGuiSceneImage.h>
#include <vxGUI/vxGuiScene.h>

#include <3d/vx_baseTexture.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_renderTarget.h>
#include <gui/vx_stdGuiRender.h>

namespace vxgui
{
// Renders the scene into a temporary target and copies the locked pixels into rgba without row
// padding. The previous render target comes back even when the read fails, and a scene without
// SF_ACTIVE yields just the clear colour.
bool draw_scene_rgba(ObjScene &scene, int w, int h, E3DCOLOR clear, Tab<uint8_t> &rgba, const char **error)
{
  const char *unused;
  const char *&err = error ? *error : unused;
  err = nullptr;
  if (w < 1 || h < 1 || w > 8192 || h > 8192)
    return err = "image size out of range (1 to 8192 a side)", false;
  BaseTexture *rt = d3d::create_tex(nullptr, w, h, TEXCF_RTARGET | TEXFMT_A8R8G8B8, 1, "gui_scene_image");
  if (!rt)
    return err = "cannot make the render target", false;
  RenderTargetState saved;
  d3d::get_render_target_state(saved);
  d3d::set_render_target(0, rt, 0, false);
  scene.recalcChanged();
  // Each pass clears the target first, so the image holds the second one alone.
  for (int frame = 0; frame < 2; frame++)
  {
    d3d::clear_view(d3d::CLEAR_TARGET, clear, 0.f, 0);
    StdGuiRender::reset_render_state();
    StdGuiRender::start_render();
    scene.render();
    StdGuiRender::end_render();
  }
  // The size errors above leave rgba untouched; a failed read leaves it resized.
  rgba.resize(int64_t(w) * h * 4);
  void *data = nullptr;
  int stride = 0;
  bool ok = rt->lockimg(&data, stride, 0, TEXLOCK_READ) && data;
  if (ok)
  {
    for (int y = 0; y < h; y++)
    {
      // Texture rows may be padded, so the source steps by stride, not w * 4.
      const uint8_t *src = static_cast<const uint8_t *>(data) + int64_t(y) * stride;
      uint8_t *dst = rgba.data() + int64_t(y) * w * 4;
      for (int x = 0; x < w; x++)
      {
        // Memory order is B, G, R, A: 10, 20, 30, 255 becomes 30, 20, 10, 255.
        dst[4 * x + 0] = src[4 * x + 2];
        dst[4 * x + 1] = src[4 * x + 1];
        dst[4 * x + 2] = src[4 * x + 0];
        dst[4 * x + 3] = src[4 * x + 3];
      }
    }
    rt->unlockimg();
  }
  else
    err = "cannot read the render target back";
  // Unbinds rt before it is destroyed.
  d3d::set_render_target_state(saved);
  rt->destroy();
  return ok;
}
} // namespace vxgui
