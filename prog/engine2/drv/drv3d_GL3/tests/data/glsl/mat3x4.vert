// A mat3 array of four elements: accepted, 48 components from registers 0-11.
in vec3 attr_POS;
uniform mat3 m_VF0[4];
uniform sampler2D vtex_VS0; // vertex samplers count down from the last unit
void main(void)
{
  vec3 p = m_VF0[0] * attr_POS + m_VF0[3] * attr_POS + texture(vtex_VS0, vec2(0.5)).xyz;
  gl_Position = vec4(p, 1.0);
}
