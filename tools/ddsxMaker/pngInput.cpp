// The one file that calls libpng: a PNG file as 32-bit pixels stored blue, green, red, alpha.
#include "pngInput.h"

#include <png.h>

#include <stdio.h>

bool read_png_bgra(const char *path, std::vector<uint8_t> &bgra, int &w, int &h, std::string &err)
{
  png_image img;
  memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path))
  {
    err = img.message;
    return false;
  }
  img.format = PNG_FORMAT_BGRA;
  w = int(img.width), h = int(img.height);
  bgra.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, bgra.data(), 0, nullptr))
  {
    err = img.message;
    png_image_free(&img);
    return false;
  }
  return true;
}
