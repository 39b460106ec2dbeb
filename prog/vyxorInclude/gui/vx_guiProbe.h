#pragma once
// Test-only probes of the GUI base's private state (vx_guiBase_testSupport): what tests check
// of a draw context after drawing, what they set up to capture vertices, and the font table's
// records as they are (without fetching discarded data). Code that draws uses the public calls;
// these exist so that a test needs no public field.
//
// Threads: the render thread, as the context.
#include <gui/vx_guiDrawContext.h>

#include <stdint.h>

namespace StdGuiRender
{
namespace probe
{
GuiRenderState &render_state(DrawContext &c);
GuiExtState &ext_state(DrawContext &c);
// Bit 0: the render state changed since the last flush; bit 1: the extra state did.
uint8_t &dirty_flags(DrawContext &c);
// The quads staged and not yet handed to the render cache, and their vertices.
uint8_t &quad_count(DrawContext &c);
const GuiVertex *staged_quads(const DrawContext &c);
bool raw_layer_open(const DrawContext &c);
bool font_texture_mode(const DrawContext &c);
// The clip rectangle in the primitives' own coordinates (min x, min y, max x, max y).
const float *clip_bounds(const DrawContext &c);
const float *inverse_transform(const DrawContext &c);
int font_id(const DrawContext &c);
FontRecord *font(const DrawContext &c);
// Primitives write their vertices into cap instead of staging them (null: staging again).
void set_quad_capture(DrawContext &c, QuadCapture *cap);
// The context's render cache (the GUI base's own tests read it through its internal header);
// null before construct and after close or destroy.
GuiRenderCache *render_cache(DrawContext &c);
// Draw calls the context's cache has issued since it was made.
int64_t draw_calls(const DrawContext &c);

// The font table's record of a font id as it is, discarded or not (get_font fetches); null
// outside the table.
const FontRecord *font_record(int font_id);
} // namespace probe
} // namespace StdGuiRender
