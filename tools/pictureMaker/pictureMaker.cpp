// pictureMaker: draws one of the launcher's pictures from its text source into a PNG file
// (straight alpha), which ddsxMaker then turns into the texture the picture manager loads.
#include "pictureDraw.h"

#include <osApiWrappers/vx_fileReplace.h>

#include <png.h>

#include <errno.h>

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
const char *const USAGE = "usage: pictureMaker SOURCE OUT.png\n"
                          "  draws the picture SOURCE describes (see pictureDraw.h) into OUT.png\n";

// The PNG in memory, then the whole file or nothing: written beside the target and renamed
// over it, so a failed write leaves an existing file as it was.
bool write_png(const char *path, const Picture &p, std::string &err)
{
  png_image img;
  memset(&img, 0, sizeof(img));
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(p.w);
  img.height = png_uint_32(p.h);
  img.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(img, size, 0, p.bgra.data(), 0, nullptr))
  {
    err = img.message;
    return false;
  }
  std::vector<uint8_t> file(size);
  if (!png_image_write_to_memory(&img, file.data(), &size, 0, p.bgra.data(), 0, nullptr))
  {
    err = img.message;
    return false;
  }
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), file.data(), size))
    return true;
  err = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
  {
    fputs(USAGE, stdout);
    return 0;
  }
  if (argc != 3)
  {
    fputs(USAGE, stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in)
  {
    fprintf(stderr, "pictureMaker: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Picture pic;
  std::string err;
  if (!draw_picture(text.str(), pic, err))
  {
    fprintf(stderr, "pictureMaker: %s: %s\n", argv[1], err.c_str());
    return 2;
  }
  if (!write_png(argv[2], pic, err))
  {
    fprintf(stderr, "pictureMaker: cannot write %s: %s\n", argv[2], err.c_str());
    return 1;
  }
  return 0;
}
