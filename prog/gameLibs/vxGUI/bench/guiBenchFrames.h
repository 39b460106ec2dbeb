#pragma once
// A frame of a scene drawn through the GUI's renderer, the same frame recorded, and the
// recorded calls replayed straight into the flat 2D renderer: the two sides of the drawing
// GUI benchmarks.
#include <vxGUI/vxGuiScene.h>

#include <guiTestRenderer.h>

#include <3d/vx_glApi.h>
#include <gui/vx_guiDrawContext.h>
#include <gui/vx_stdGuiRender.h>

#include <vector>

namespace guibench
{
// One frame, finished by the rasteriser (llvmpipe works behind the calls).
inline void frame_of(vxgui::ObjScene *scene)
{
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  scene->render();
  StdGuiRender::end_render();
  glFinish();
}

// One frame of the scene recorded, in a w x h viewport (the recording renderer answers metrics
// as the real one does: it only records here, the layout was done with the real renderer).
inline std::vector<vxgui_test::DrawCall> record(vxgui::ObjScene *scene, int w, int h)
{
  vxgui_test::RecordingRenderer r;
  r.viewports = {{0, 0, float(w), float(h)}};
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  scene->render();
  StdGuiRender::end_render();
  return r.calls;
}

enum class Transforms
{
  AS_RECORDED,
  // The elements' transforms are in pixels; the draw context keeps quarter pixels.
  FROM_PIXELS,
};

// The recorded calls straight into the flat renderer.
inline void replay(const std::vector<vxgui_test::DrawCall> &calls, Transforms transforms)
{
  using namespace StdGuiRender;
  using vxgui_test::DrawCall;
  reset_render_state();
  start_render();
  for (const DrawCall &c : calls)
    switch (c.kind)
    {
      case DrawCall::TEXTURED_RECT:
        draw_textured_rect(Point2(c.uv0[0], c.uv0[1]), Point2(c.uv1[0], c.uv1[1]), c.x0, c.y0, c.x1, c.y1);
        break;
      case DrawCall::FILL_RECT: fill_rect(c.x0, c.y0, c.x1, c.y1); break;
      case DrawCall::FRAME: draw_rect_frame(c.x0, c.y0, c.x1, c.y1, c.thickness); break;
      case DrawCall::LINE: draw_line(c.x0, c.y0, c.x1, c.y1, c.thickness); break;
      case DrawCall::QUAD:
        draw_quad(c.quad[0], c.quad[1], c.quad[2], c.quad[3], c.quadUv[0], c.quadUv[1], c.quadUv[2], c.quadUv[3]);
        break;
      case DrawCall::STRING: draw_str(c.text.c_str(), -1, c.thickness); break;
      case DrawCall::VIEWPORT: set_viewport(c.x0, c.y0, c.x1, c.y1); break;
      case DrawCall::RESTORE_VIEWPORT: restore_viewport(); break;
      case DrawCall::SET_TRANSFORM:
        if (transforms == Transforms::FROM_PIXELS)
        {
          float raw[6];
          convert_transform(c.m, raw, false);
          set_transform(raw);
        }
        else
          set_transform(c.m);
        break;
      case DrawCall::ROTATION: set_rotation(c.y1 != 0, c.x0, c.y0, c.x1, 0); break;
      case DrawCall::COLOR: set_color(c.color); break;
      case DrawCall::BLEND: set_blend_mode(c.blend); break;
      case DrawCall::TEXTURE: set_texture(c.texture, -1); break;
      case DrawCall::FONT: set_font(c.font, get_draw_context()->get_spacing(), get_draw_context()->get_mono_width()); break;
      case DrawCall::SPACING: set_spacing(c.spacing); break;
      case DrawCall::MONO_WIDTH: set_mono_width(c.monoWidth); break;
      case DrawCall::FONT_FX: set_font_fx(c.fxType, c.fxX, c.fxY, c.fxColor, c.fxStrength); break;
      case DrawCall::FONT_TEX2: set_font_tex2(c.fontTex2, 32, 32, 0); break;
      case DrawCall::TEXT_POS: set_text_pos(c.x0, c.y0); break;
    }
  end_render();
  glFinish();
}
} // namespace guibench
