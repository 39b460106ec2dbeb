// The test-only probes of the GUI base's state.
#include "internal/drawContextAccess.h"
#include "internal/fontsInternal.h"
#include "internal/guiRenderCache.h"

#include <gui/vx_guiProbe.h>

namespace StdGuiRender
{
namespace probe
{
using A = DrawContextAccess;

// The non-const references here and below let a test change the context's state as well as read
// it.
GuiRenderState &render_state(DrawContext &c) { return A::render_state(c); }
GuiExtState &ext_state(DrawContext &c) { return A::ext_state(c); }
uint8_t &dirty_flags(DrawContext &c) { return A::dirty_flags(c); }
uint8_t &quad_count(DrawContext &c) { return A::quad_count(c); }
const GuiVertex *staged_quads(const DrawContext &c) { return A::staged_quads(c); }
bool raw_layer_open(const DrawContext &c) { return A::raw_layer(c) != 0; }
bool font_texture_mode(const DrawContext &c) { return A::font_texture_mode(c) != 0; }
const float *clip_bounds(const DrawContext &c) { return A::clip_bounds(c); }
const float *inverse_transform(const DrawContext &c) { return A::inverse_transform(c); }
int font_id(const DrawContext &c) { return A::font_id(c); }
FontRecord *font(const DrawContext &c) { return A::font(c); }
// A null cap ends the capture, as the destructor of Capture does. Only the address is passed, so
// cap must outlive the capture.
void set_quad_capture(DrawContext &c, QuadCapture *cap) { A::set_quad_capture(c, cap); }
GuiRenderCache *render_cache(DrawContext &c) { return A::render_cache(c); }
int64_t draw_calls(const DrawContext &c)
{
  const GuiRenderCache *cache = A::render_cache(c);
  // A context without a render cache counts as having made no draw calls.
  return cache ? cache->drawCalls : 0;
}

const FontRecord *font_record(int font_id)
{
  // With two fonts, ids 0 and 1 are valid and 2 gives null. The pointer leads into the font set
  // itself, so do not keep it once that set is changed or freed.
  return font_id >= 0 && font_id < int(fonts.size()) ? &fonts[font_id] : nullptr;
}
} // namespace probe
} // namespace StdGuiRender
