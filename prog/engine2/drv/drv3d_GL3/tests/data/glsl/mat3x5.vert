// A mat3 array of five elements: more than the setter takes, refused.
in vec3 attr_POS;
uniform mat3 m_VF0[5];
void main(void) { gl_Position = vec4(m_VF0[4] * attr_POS, 1.0); }
