in vec4 col;
layout(location = 0) out vec4 oCol;
void main(void) { oCol = col; }
