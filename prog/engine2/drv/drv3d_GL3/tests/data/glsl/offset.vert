// Position moved by vertex register 4 (xy), no transform.
in vec3 attr_POS;
uniform vec4 ofs_VF4;
void main(void) { gl_Position = vec4(attr_POS.xy + ofs_VF4.xy, attr_POS.z, 1.0); }
