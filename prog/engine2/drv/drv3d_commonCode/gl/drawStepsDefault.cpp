// Placeholder bodies of the texture and state layers' draw steps (internal/drawSteps.h): what
// a driver without those layers needs. Each layer replaces its own functions here.
#include "internal/drawSteps.h"

namespace drv3d_gl
{
bool apply_render_state() { return true; }
bool flush_render_targets() { return true; }
bool apply_texture_bindings(int) { return true; }
void invalidate_render_target_state() {}
void forget_resource_bindings(D3dResource *) {}
void init_format_table() {}

GLenum get_gl_internal_format(uint32_t tex_format)
{
  // The formats a buffer view needs most: ARGB8, RGBA32F, RG32F, R32F.
  switch ((tex_format >> 24) & 0x3F)
  {
    case 0x00: return GL_RGBA8;
    case 0x08: return GL_RG32F;
    case 0x0A: return GL_R32F;
    default: return GL_RGBA32F;
  }
}

void bind_texture_for_setup(GLenum target, GLuint tex) { glBindTexture(target, tex); }
} // namespace drv3d_gl
