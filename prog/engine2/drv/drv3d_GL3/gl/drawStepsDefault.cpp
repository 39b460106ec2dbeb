// The texture layer's draw steps (internal/drawSteps.h), forwarded to its own code. The state
// layer's steps live in glRend.cpp and drv3d_GL3/rt.cpp.
#include "internal/drawSteps.h"
#include "internal/glTex.h"

namespace drv3d_gl
{
bool apply_texture_bindings(int vdecl) { return drv3d_gl3::apply_texture_bindings(vdecl); }
void forget_resource_bindings(D3dResource *res) { drv3d_gl3::forget_resource_bindings(res); }

GLenum get_gl_internal_format(uint32_t tex_format) { return drv3d_gl3::get_gl_internal_format(tex_format); }

void bind_texture_for_setup(GLenum target, GLuint tex) { drv3d_gl3::bind_texture_for_edit(target, tex); }
} // namespace drv3d_gl
