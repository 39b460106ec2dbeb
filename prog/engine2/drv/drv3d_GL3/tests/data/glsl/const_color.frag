// Fills with the colour in pixel register 2.
uniform vec4 color_PF2;
layout(location = 0) out vec4 oCol;
void main(void) { oCol = color_PF2; }
