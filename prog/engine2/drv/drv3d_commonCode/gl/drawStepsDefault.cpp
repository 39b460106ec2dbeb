// The texture and state layers' draw steps (internal/drawSteps.h): the texture layer's go to
// its own code; the state layer's are placeholders that do what a driver without it needs.
#include "internal/drawSteps.h"
#include "internal/glTex.h"

namespace drv3d_gl
{
bool apply_render_state() { return true; }
bool flush_render_targets() { return true; }
bool apply_texture_bindings(int vdecl) { return drv3d_gl3::apply_texture_bindings(vdecl); }
void invalidate_render_target_state() {}
void forget_resource_bindings(D3dResource *res) { drv3d_gl3::forget_resource_bindings(res); }
void init_format_table() {}

GLenum get_gl_internal_format(uint32_t tex_format) { return drv3d_gl3::get_gl_internal_format(tex_format); }

void bind_texture_for_setup(GLenum target, GLuint tex) { drv3d_gl3::bind_texture_for_edit(target, tex); }
} // namespace drv3d_gl
