#version 330
#extension GL_ARB_separate_shader_objects : require
// Colours a GUI pixel by the vertex's mode pair: (1, 1) solid, (0, 1) textured, (1, 0) glyph
// alpha, (0, 0) draw list.
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_tc;
layout(location = 2) in vec2 v_mode;
uniform sampler2D tex_PS0;
uniform vec4 params_PF0; // x hasTexture (0 none, 1 texture, 2 font texture), y transparent (blend mode)
layout(location = 0) out vec4 out_color;
void main(void)
{
  vec4 t = params_PF0.x > 0.5 ? texture(tex_PS0, v_tc) : vec4(1.0);
  bool solid = v_mode.x > 0.5;
  bool textured = v_mode.y > 0.5;
  if (solid && textured)
    out_color = v_color;
  else if (textured)
    out_color = v_color * t;
  else if (solid)
    out_color = vec4(v_color.rgb, v_color.a * t.r * t.a);
  else
    out_color = v_color * t;
}
