#pragma once
// What the font tests share: the offscreen GL driver (SDL's offscreen video through Mesa),
// font binaries made by the font maker from DejaVu faces, reading textures back, and the
// renderer's frame number.
#include <gui/vx_fonts.h>

#include "fontMaker.h"

#include <stdint.h>
#include <string>
#include <vector>

class BaseTexture;

namespace fonttest
{
// The offscreen GL video for the whole test program; registered by every font test that
// includes this header (the support file is linked into the renderer's tests too, which start
// the video per test, so it does not register it itself).
bool register_gl_env();
#ifndef FONT_TEST_ENV_IMPL
inline const bool gl_env_registered = register_gl_env();
#endif

inline const std::string dejavu_dir = "/usr/share/fonts/truetype/dejavu";
inline const std::string sans = dejavu_dir + "/DejaVuSans.ttf";
inline const std::string serif = dejavu_dir + "/DejaVuSerif.ttf";
inline const std::string mono = dejavu_dir + "/DejaVuSansMono.ttf";

FontMakeFont font(const std::string &name, const std::string &face, int px, const std::string &chars = "",
  const std::string &dyn = "");
std::vector<uint8_t> make(const std::vector<FontMakeFont> &fonts, int version = 6, int max_tex = 512);
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path);

// Level 0 of an 8-bit texture, rows packed (w x h bytes).
std::vector<uint8_t> read_l8(BaseTexture *t, int &w, int &h);

// Frees the global font set and everything it made.
void reset_fonts();
} // namespace fonttest
