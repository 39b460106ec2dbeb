// Does not compile: a vec3 given to a vec4.
in vec3 attr_POS;
void main(void) { gl_Position = attr_POS; }
