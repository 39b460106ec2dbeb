// pictureMaker: draws one of the launcher's pictures from its text source into a PNG file
// (straight alpha), which ddsxMaker then turns into the texture the picture manager loads, or
// into a 32-bit BMP with alpha (an OUT ending in ".bmp"), which the window takes as its icon.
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
const char *const USAGE = "usage: pictureMaker SOURCE OUT.png|OUT.bmp\n"
                          "  draws the picture SOURCE describes (see pictureDraw.h) into OUT (PNG, or a\n"
                          "  32-bit BMP with alpha when OUT ends in .bmp)\n";

bool replace_file(const char *path, const uint8_t *data, size_t size, std::string &err)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  err = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

void put_le(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
  for (int i = 0; i < bytes; i++)
    out.push_back(uint8_t(v >> (8 * i)));
}

// A BITMAPV4 file, 32 bits a pixel with the four channel masks, rows bottom up.
bool write_bmp(const char *path, const Picture &p, std::string &err)
{
  const uint32_t header = 14 + 108, pixels = uint32_t(p.w) * uint32_t(p.h) * 4;
  std::vector<uint8_t> f;
  f.reserve(header + pixels);
  f.push_back('B');
  f.push_back('M');
  put_le(f, header + pixels, 4);
  put_le(f, 0, 4);
  put_le(f, header, 4);
  put_le(f, 108, 4); // BITMAPV4HEADER
  put_le(f, uint32_t(p.w), 4);
  put_le(f, uint32_t(p.h), 4);
  put_le(f, 1, 2);
  put_le(f, 32, 2);
  put_le(f, 3, 4); // BI_BITFIELDS
  put_le(f, pixels, 4);
  put_le(f, 2835, 4); // 72 dpi
  put_le(f, 2835, 4);
  put_le(f, 0, 4);
  put_le(f, 0, 4);
  put_le(f, 0x00FF0000u, 4); // red, green, blue, alpha masks of a B, G, R, A byte order
  put_le(f, 0x0000FF00u, 4);
  put_le(f, 0x000000FFu, 4);
  put_le(f, 0xFF000000u, 4);
  put_le(f, 0x73524742u, 4); // "sRGB"
  for (int i = 0; i < 36 + 12; i++)
    f.push_back(0); // end points and gamma, unused with sRGB
  for (int y = p.h - 1; y >= 0; y--)
    f.insert(f.end(), p.bgra.begin() + ptrdiff_t(y) * p.w * 4, p.bgra.begin() + ptrdiff_t(y + 1) * p.w * 4);
  return replace_file(path, f.data(), f.size(), err);
}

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
  return replace_file(path, file.data(), size, err);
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
  const size_t n = strlen(argv[2]);
  const bool bmp = n > 4 && strcmp(argv[2] + n - 4, ".bmp") == 0;
  if (!(bmp ? write_bmp(argv[2], pic, err) : write_png(argv[2], pic, err)))
  {
    fprintf(stderr, "pictureMaker: cannot write %s: %s\n", argv[2], err.c_str());
    return 1;
  }
  return 0;
}
