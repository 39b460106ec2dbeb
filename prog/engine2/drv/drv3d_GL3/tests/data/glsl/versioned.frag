#version 410 core
// A text with its own version line gets no prefix.
layout(location = 0) out vec4 oCol;
void main() { oCol = vec4(0.0, 1.0, 0.0, 1.0); }
