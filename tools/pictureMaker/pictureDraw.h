#pragma once
// The launcher's pictures drawn from a short text source, one command a line ('#' starts a
// comment), into straight-alpha BGRA pixels. Every shape is sampled 4 x 4 times a pixel and laid
// over what is there, so edges are smooth and pictures stay free of any outside art.
//
//   size W H                               the canvas (first; transparent black)
//   fill AARRGGBB                          the whole canvas
//   rect X0 Y0 X1 Y1 AARRGGBB              a box (pixel edges, X1 and Y1 outside it)
//   roundrect X0 Y0 X1 Y1 R AARRGGBB       a box with corners of radius R
//   circle CX CY R AARRGGBB                a disc
//   arc CX CY R0 R1 A0 A1 AARRGGBB         a ring between radii R0 < R1, from angle A0 to A1
//                                          (degrees, clockwise from the top)
//   polygon AARRGGBB X Y X Y X Y ...       a filled polygon (even-odd rule)
#include <stdint.h>

#include <string>
#include <vector>

struct Picture
{
  int w = 0, h = 0;
  std::vector<uint8_t> bgra; // row after row, 4 bytes a pixel
};

// Draws the source; false with err naming the line ("line N: ...") for any line that does not
// fit its command, a size out of 1..4096 or a shape before the size.
bool draw_picture(const std::string &source, Picture &out, std::string &err);
