// Every status text the launcher can show, in every language of its table, drawn with the fonts
// its window draws them with: no character falls on the missing glyph. The fonts are the built
// font binaries of the launcher (pre-rendered ranges and ranges rasterised on demand); a glyph
// of a dynamic range counts only when the face it is rasterised from has it (FreeType's map).
#include <worker/downloaderProject.h>
#include "internal/statusTexts.h"

#include <gui/vx_fontFile.h>
#include <ioSys/vx_memIo.h>
#include <util/vx_localization.h>

#include <vyxlTestSupport.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vyxltest;
using namespace StdGuiRender;

namespace
{
BaseTexture *no_texture(IGenLoad &, const char *) { return nullptr; }

struct FontFile
{
  Tab<FontRecord> fonts;
  ~FontFile()
  {
    for (int64_t i = fonts.size() - 1; i >= 0; i--)
      free_font_record(fonts[i]);
  }
  FontRecord *find(const char *name)
  {
    for (int64_t i = 0; i < fonts.size(); i++)
      if (fonts[i].name && strcmp(fonts[i].name, name) == 0)
        return &fonts[i];
    return nullptr;
  }
};

std::vector<uint32_t> code_points(const std::string &s)
{
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();)
  {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + size_t(k) < s.size(); k++)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(n);
  }
  return out;
}

struct Face
{
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face()
  {
    if (FT_Init_FreeType(&lib) == 0)
      FT_New_Face(lib, DEJAVU_SANS, 0, &face);
  }
  ~Face()
  {
    if (face)
      FT_Done_Face(face);
    if (lib)
      FT_Done_FreeType(lib);
  }
};

// The texts of one language: every text of the downloader's keys and of the lines the script
// builds around them, and the numbers, units and times filled in as they are shown.
std::set<std::string> status_texts()
{
  std::set<std::string> out;
  Tab<const char *> keys, texts;
  get_loc_table_contents(keys, texts);
  for (int64_t i = 0; i < keys.size(); i++)
  {
    const std::string key = keys[i];
    for (const char *prefix : {"kyvane/", "units/", "time/", "number/", "main/"})
      if (key.rfind(prefix, 0) == 0)
        out.insert(texts[i]);
  }
  const int64_t speeds[] = {0, 1, 500, 513, 600, 524288, 600000, 1258291, int64_t(5) << 30};
  const int64_t sizes[] = {0, 512, 1024, 25048396, int64_t(3) << 30, int64_t(5) << 40};
  const int64_t times[] = {-1, 0, 59, 66, 3600, 3660, 86400, 93784};
  for (int64_t s : speeds)
  {
    out.insert(format_speed(s));
    for (int64_t t : times)
      out.insert(download_status_text(s, t));
    out.insert(std::string(get_localized_text("main/speed_down")) + ": " + format_speed(s) + "    " +
               get_localized_text("main/speed_up") + ": " + format_speed(s));
  }
  for (int64_t s : sizes)
    out.insert(format_size(s));
  for (int64_t t : times)
    out.insert(format_eta(t));
  return out;
}
} // namespace

TEST(StatusGlyphs, EveryStatusTextOfEveryLanguageHasItsGlyphs)
{
  set_font_ddsx_tex_factory(&no_texture);
  Face face;
  ASSERT_NE(face.face, nullptr) << DEJAVU_SANS;
  const std::string csv = read_file(VYXL_CONTENT_DIR "/main.csv");
  // The window's font files by screen height; the status line is drawn in "normal", the speed
  // line in "small", the percentage in "bold".
  for (const char *file : {"ui.bin", "ui.1440.bin", "ui.2160.bin"})
  {
    SCOPED_TRACE(file);
    const std::string path = std::string(LAUNCHER_FONTS_DIR) + "/" + file;
    const std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty());
    FontFile fonts;
    parse_font_file(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), fonts.fonts, path.c_str(),
      "rivova/fonts/ui", false);
    ASSERT_GT(fonts.fonts.size(), 0);
    // A large file's glyph tables are dropped after loading and read back from it when needed.
    for (int64_t i = 0; i < fonts.fonts.size(); i++)
    {
      if (!fonts.fonts[i].hasData())
      {
        ASSERT_TRUE(fetch_font_data(fonts.fonts[i])) << i;
      }
    }
    for (const char *name : {"normal", "small", "bold"})
      ASSERT_NE(fonts.find(name), nullptr) << name;
    for (const char *language : {"English", "Russian", "German"})
    {
      SCOPED_TRACE(language);
      MemGeneralLoadCB stream(csv.data(), int(csv.size()));
      ASSERT_TRUE(load_localization_csv(stream, language));
      std::map<std::string, std::set<std::string>> missing; // font: the texts with a missing glyph
      auto check = [&](const char *font_name, const std::string &text) {
        FontRecord *f = fonts.find(font_name);
        for (uint32_t cp : code_points(text))
        {
          const int g = cp > 0xFFFF ? 0 : f->glyphIndex(cp);
          const bool drawn = g != 0 && (f->glyphs[g].dynGroup() < 0 || (face.face && FT_Get_Char_Index(face.face, cp) != 0));
          if (!drawn)
          {
            char hex[16];
            snprintf(hex, sizeof(hex), "U+%04X", cp);
            missing[font_name].insert("\"" + text + "\" (" + hex + ")");
          }
        }
      };
      const std::set<std::string> texts = status_texts();
      EXPECT_GT(texts.size(), 40u);
      for (const std::string &t : texts)
        for (const char *font : {"normal", "small"})
          check(font, t);
      for (int p = 0; p <= 100; p++)
        check("bold", std::to_string(p) + "%");
      for (const auto &[font, list] : missing)
        for (const std::string &m : list)
          ADD_FAILURE() << font << ": " << m;
      shutdown_localization();
    }
  }
  set_font_ddsx_tex_factory(nullptr);
}
