#pragma once
// The renderer's globals shared by its files, and the points where the font library (text
// drawing, dynamic glyphs, the inscription cache) joins the draw context. Unset hooks mean
// "no fonts": no font is selected, nothing is updated and there is no inscription pre-pass.
#include <gui/vx_guiDrawContext.h>

class CriticalSection;

namespace StdGuiRender
{
class GuiShader;
extern CriticalSection gui_render_lock;
GuiShader *default_shader_ptr();
float get_default_pixel_aspect();

struct GuiFontHooks
{
  // start_render: font 0 becomes current when one exists (fetched when discarded).
  void (*selectFirstFont)(DrawContext &ctx) = nullptr;
  // set_font: the record of a font id (fetched when discarded), null when out of range.
  FontRecord *(*getFont)(int id) = nullptr;
  // end_render: dynamic glyphs waiting for rasterisation, when not updated by hand.
  void (*updateDynFonts)() = nullptr;
  // draw_batch: the inscription cache's pass, drawn into its atlas first.
  void (*inscriptionPrePass)(DrawContext &ctx) = nullptr;
  // reset_render_state: the inscription cache's context, when the cache is enabled.
  DrawContext *(*inscriptionContext)() = nullptr;
};
extern GuiFontHooks gui_font_hooks;

// The drawing part of draw_batch (driver viewport saved and set to the target, replay, restore).
void draw_batch_only(DrawContext &ctx, int batch);
} // namespace StdGuiRender
