#pragma once
// Test images made on the fly, so no binary image lives in the repository (the image-fixtures
// tool writes them out as TGA files for a look or for other programs): a photo-like scene,
// UI art with alpha, gradients and flat colours. Pixels are 32-bit, stored blue, green, red,
// alpha, rows tightly packed. The same name and size always give the same bytes.
#include <stdint.h>
#include <string>
#include <vector>

namespace fixtures
{
struct Image
{
  std::string name;
  int width = 0, height = 0;
  bool hasAlpha = false;
  std::vector<uint8_t> bgra;
};

Image photo(int w, int h);
Image ui_art(int w, int h);
Image gradients(int w, int h);
Image flat_colours(int w, int h);
// All four at one size.
std::vector<Image> all(int w, int h);

// PSNR in dB over the given channels (RGB, or RGBA when with_alpha); 99 for identical images.
double psnr(const uint8_t *a, const uint8_t *b, int pixels, bool with_alpha);
// BGRA <-> RGBA byte order, for references that want red first.
std::vector<uint8_t> swap_red_blue(const std::vector<uint8_t> &px);

// Writes an uncompressed 32-bit TGA (top row first), which image viewers and Pillow read.
bool write_tga(const Image &im, const char *path);
} // namespace fixtures
