#pragma once
// The texture and state layers' steps that the driver core calls on every draw (and at the few
// other points named below). The bodies in drawStepsDefault.cpp are placeholders that do what
// a driver without those layers needs; the layer that owns a step replaces its body there.
#include <3d/vx_glApi.h>

#include <stdint.h>

class D3dResource;

namespace drv3d_gl
{
// State layer, first step of every draw (and of driver command 31): sends the pending render
// state of the calling context (depth, scissor, polygon offset, blending ...). False stops the
// draw ("draw: update_things() failed").
bool apply_render_state();
// State layer, second step: binds the framebuffer of the current render-target state on the
// calling context. False stops the draw.
bool flush_render_targets();
// Texture layer, third step: binds the textures and samplers the current program uses for the
// declaration. False stops the draw.
bool apply_texture_bindings(int vdecl);
// State layer: d3d::set_srgb_backbuffer_write changed the back buffer's sRGB write state.
void invalidate_render_target_state();
// Texture layer: a buffer is destroyed; remove it from the texture-unit and slot tables.
void forget_resource_bindings(D3dResource *res);
// State layer: builds the pixel-format table from the GL information record (end of
// init_info, main context current).
bool init_format_table();
// Texture layer: the GL internal format of a texture format word (bits 24-29), for texture
// buffers.
GLenum get_gl_internal_format(uint32_t tex_format);
// Texture layer: binds a texture for set-up work (texture buffers) through the texture
// layer's per-context binding cache.
void bind_texture_for_setup(GLenum target, GLuint tex);
} // namespace drv3d_gl
