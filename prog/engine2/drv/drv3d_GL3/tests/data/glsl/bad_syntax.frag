// Does not compile: a missing semicolon.
layout(location = 0) out vec4 oCol;
void main(void) { oCol = vec4(1.0) }
