#pragma once
// The font maker's one door to FreeType: a face at a pixel height, glyph bitmaps with their
// metrics, kerning and the size metrics.
#include <stdint.h>
#include <string>
#include <vector>

struct TtfGlyph
{
  bool present = false; // the face maps the code to a glyph
  int left = 0, top = 0, width = 0, rows = 0;
  int advance = 0;             // whole pixels
  std::vector<uint8_t> pixels; // rows of width bytes
};

class TtfRaster
{
public:
  TtfRaster();
  ~TtfRaster();
  TtfRaster(const TtfRaster &) = delete;
  TtfRaster &operator=(const TtfRaster &) = delete;

  bool open(const std::string &path, int pixel_height, std::string &err);
  bool render(uint32_t code, bool autohint, TtfGlyph &out);
  int kerning(uint32_t left, uint32_t right); // whole pixels
  int ascender() const;                       // pixels above the baseline
  int lineHeight() const;
  bool hasKerning() const;
  std::vector<uint32_t> allCodes() const; // every code the face maps, ascending

private:
  void *lib = nullptr;
  void *face = nullptr;
  std::vector<uint8_t> data;
};
