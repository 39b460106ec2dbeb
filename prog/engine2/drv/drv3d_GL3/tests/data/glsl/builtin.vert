in vec3 attr_POS;
in vec4 attr_COL0;
layout(location = 0) out vec4 col;
uniform mat4 mat_0_VF0;
void main(void) {
  gl_Position = vec4(attr_POS.x, attr_POS.y, attr_POS.z, 1.0)*mat_0_VF0;
  col = attr_COL0;
}
