#version 330
#extension GL_ARB_separate_shader_objects : require
// The GUI vertex: quarter-pixel position, colour, texture coordinates times 4096, mode pair
// (see game.shsrc.blk for what the modes mean). The driver hands short pairs to the shader as
// integers.
out gl_PerVertex { vec4 gl_Position; };
in ivec2 attr_POS;
in vec4 attr_COL0;
in ivec2 attr_TC0;
in ivec2 attr_TC1;
uniform vec4 viewportRect_VF0; // x, y scale and z, w offset into clip space
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_tc;
layout(location = 2) out vec2 v_mode;
void main(void)
{
  gl_Position = vec4(vec2(attr_POS) * viewportRect_VF0.xy + viewportRect_VF0.zw, 0.0, 1.0);
  v_color = attr_COL0;
  v_tc = vec2(attr_TC0) * (1.0 / 4096.0);
  v_mode = vec2(attr_TC1);
}
