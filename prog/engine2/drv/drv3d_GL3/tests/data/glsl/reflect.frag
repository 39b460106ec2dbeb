// Uniforms of every kind the naming rule knows, and some it refuses.
uniform sampler2D tex_PS3;   // the first sampler: unit 0
uniform sampler2D other_PS5; // the second: unit 1
uniform sampler2D tex_PS16;  // past the 16 slots: refused
uniform vec4 tint_PF7;
uniform vec4 arr_PF10[3];
uniform ivec4 flags_PI20;
uniform uint count_PU21;
uniform vec4 color;          // no suffix: a bad name, the shader still works
uniform vec4 vert_VF1;       // another stage's: ignored
layout(std140) uniform params_PC1 { vec4 scale; };
layout(location = 0) out vec4 oCol;
void main(void)
{
  vec4 t = texture(tex_PS3, vec2(0.5)) + texture(other_PS5, vec2(0.5)) + texture(tex_PS16, vec2(0.5));
  oCol = t * tint_PF7 + arr_PF10[2] + vec4(flags_PI20) + vec4(float(count_PU21)) + color + vert_VF1 + scale;
}
