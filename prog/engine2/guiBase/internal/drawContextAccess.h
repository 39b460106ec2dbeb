#pragma once
// The draw context's private state for the GUI base's own files outside the class (the flat
// interface, the text drawing's glyph sink, the current-font metrics) and for the test
// support's probes. Nothing outside the GUI base includes it.
#include <gui/vx_guiDrawContext.h>

namespace StdGuiRender
{
struct DrawContextAccess
{
  static GuiRenderCache *render_cache(DrawContext &c) { return c.renderCache; }
  static const GuiRenderCache *render_cache(const DrawContext &c) { return c.renderCache; }
  static int buffer_slot(const DrawContext &c) { return c.bufferSlot; }
  static GuiShader *current_shader(const DrawContext &c) { return c.currentShader; }
  static int font_id(const DrawContext &c) { return c.fontId; }
  static FontRecord *font(const DrawContext &c) { return c.font; }
  static GuiRenderState &render_state(DrawContext &c) { return c.renderState; }
  static GuiExtState &ext_state(DrawContext &c) { return c.extState; }
  static uint8_t &dirty_flags(DrawContext &c) { return c.dirtyFlags; }
  static uint8_t &quad_count(DrawContext &c) { return c.quadCount; }
  static const GuiVertex *staged_quads(const DrawContext &c) { return reinterpret_cast<const GuiVertex *>(c.quadBuffer); }
  static uint8_t raw_layer(const DrawContext &c) { return c.rawLayer; }
  static uint8_t font_texture_mode(const DrawContext &c) { return c.fontTextureMode; }
  static const float *clip_bounds(const DrawContext &c) { return c.clipBounds; }
  static const float *inverse_transform(const DrawContext &c) { return c.invTransform; }
  static void set_quad_capture(DrawContext &c, QuadCapture *cap) { c.quadCapture = cap; }

  // The target metrics init_render logs.
  static int phys_width(const DrawContext &c) { return c.physWidth; }
  static int phys_height(const DrawContext &c) { return c.physHeight; }
  static int logical_width(const DrawContext &c) { return c.logicalWidth; }
  static float pixel_aspect(const DrawContext &c) { return c.pixelAspect; }
};
} // namespace StdGuiRender
