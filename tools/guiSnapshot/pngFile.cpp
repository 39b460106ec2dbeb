// The libpng boundary: RGBA images to and from PNG files.
#include "guiScene.h"

#include <osApiWrappers/vx_fileReplace.h>

#include <png.h>

#include <errno.h>
#include <filesystem>
#include <stdio.h>
#include <string.h>

namespace guisnap
{
// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

bool write_png(const char *path, const Image &img, std::string &err)
{
  png_image pi = {};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(img.w);
  pi.height = png_uint_32(img.h);
  pi.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> png;
  if (png_image_write_get_memory_size(pi, size, 0, img.rgba.data(), 0, nullptr))
  {
    png.resize(size);
    if (!png_image_write_to_memory(&pi, png.data(), &size, 0, img.rgba.data(), 0, nullptr))
      png.clear();
  }
  if (png.empty())
  {
    err = std::string("cannot write ") + path + ": " + pi.message;
    return false;
  }
  std::string why;
  if (!write_whole_file(path, png.data(), size, why))
  {
    err = std::string("cannot write ") + path + ": " + why;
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
