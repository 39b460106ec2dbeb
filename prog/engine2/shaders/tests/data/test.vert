in vec3 attr_POS;
void main(void) { gl_Position = vec4(attr_POS, 1.0); }
