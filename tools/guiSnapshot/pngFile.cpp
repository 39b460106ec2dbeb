// The libpng boundary: RGBA images to and from PNG files.
#include "guiScene.h"

#include <png.h>
#include <stdio.h>

namespace guisnap
{
bool write_png(const char *path, const Image &img, std::string &err)
{
  png_image pi = {};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(img.w);
  pi.height = png_uint_32(img.h);
  pi.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&pi, path, 0, img.rgba.data(), 0, nullptr))
  {
    err = std::string("cannot write ") + path + ": " + pi.message;
    return false;
  }
  return true;
}

bool read_png(const char *path, Image &img, std::string &err)
{
  png_image pi = {};
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path))
  {
    err = std::string("cannot read ") + path + ": " + pi.message;
    return false;
  }
  pi.format = PNG_FORMAT_RGBA;
  img.w = int(pi.width);
  img.h = int(pi.height);
  img.rgba.assign(PNG_IMAGE_SIZE(pi), 0);
  if (!png_image_finish_read(&pi, nullptr, img.rgba.data(), 0, nullptr))
  {
    err = std::string("cannot decode ") + path + ": " + pi.message;
    png_image_free(&pi);
    return false;
  }
  return true;
}
} // namespace guisnap
