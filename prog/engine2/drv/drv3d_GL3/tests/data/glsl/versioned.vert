#version 410 core
// Its own version, its own gl_PerVertex.
in vec3 attr_POS;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(attr_POS, 1.0); }
