// Listing a font binary: the engine's own parser checks it, then its tables are printed.
#include "fontMaker.h"

#include <ddsxFormats.h>

#include <3d/vx_ddsxTex.h>
#include <gui/vx_fontFile.h>
#include <ioSys/vx_genIo.h>
#include <util/vx_nameIdTables.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
// Parses a font binary with a temporary texture factory installed, so texture headers are
// collected through this pointer while the parser runs, then prints the parsed records and the
// headers as text. The hook and the pointer are undone straight after the parse, before its result
// is looked at, so a failed parse leaves neither behind. The font records are freed only after the
// last loop that reads their glyphs.
std::vector<DdsxHeader> *seen = nullptr;

// Records each texture's DDSx header instead of making a texture.
BaseTexture *note_ddsx(IGenLoad &crd, const char *)
{
  DdsxHeader h{};
  // A short read records nothing, and neither does a call made while no listing is collecting.
  if (crd.tryRead(&h, sizeof(h)) == int(sizeof(h)) && seen)
    seen->push_back(h);
  return nullptr;
}

void addf(std::string &s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void addf(std::string &s, const char *fmt, ...)
{
  // One call adds at most 1023 characters: vsnprintf cuts a longer text and still terminates it.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  s += buf;
}
} // namespace

bool font_list(const uint8_t *data, size_t size, const char *file_name, std::string &out, std::string &err)
{
  using namespace StdGuiRender;
  std::vector<DdsxHeader> texs;
  // The pointer aims at a local vector, so it must be cleared before this function returns.
  seen = &texs;
  FontDdsxTexFactory prev = set_font_ddsx_tex_factory(&note_ddsx);
  Tab<FontRecord> table;
  LoadError why;
  bool ok = parse_font_file(data, size, table, file_name, "list", false, &why);
  set_font_ddsx_tex_factory(prev);
  seen = nullptr;
  if (!ok)
  {
    err = why.text.str();
    return false;
  }
  // Read low byte first, so the first three bytes print as letters and the fourth as a number, as
  // in "VFB version 6".
  uint32_t magic =
    size >= 4 ? uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24 : 0;
  addf(out, "%c%c%c version %u, %d font(s), %d texture(s)\n", magic & 0xFF, (magic >> 8) & 0xFF, (magic >> 16) & 0xFF,
    (magic >> 24) & 0xFF, int(table.size()), int(texs.size()));
  for (int64_t i = 0; i < table.size(); i++)
  {
    FontRecord &f = table[i];
    // Noted before the fetch, so the line printed below can still tell which fonts the parser left
    // without their data.
    bool discarded = !f.dataBlob;
    if (discarded)
      fetch_font_data(f);
    addf(out, "font #%d \"%s\": fontHt=%d ascent=%d lineHt=%d nominalHt=%d glyphOfs=(%d,%d) capsHt=%d%s\n", int(i),
      f.name ? f.name : "", f.fontHt, f.ascent, f.lineHt, f.nominalHt, f.glyphOfsX, f.glyphOfsY, f.capsHt,
      discarded ? " (resident only on demand)" : "");
    int dyn = 0, textured = 0;
    for (int64_t g = 0; g < f.glyphCount; g++)
    {
      dyn += f.glyphs[g].dynGroup() >= 0;
      // The writer gives a glyph without a texture index 255 and allows at most 254 textures, so
      // such a glyph is not counted here.
      textured += f.glyphs[g].texIndex < f.staticTexSlotCount;
    }
    addf(out, "  glyphs=%d (textured %d, dynamic %d) codePages=%d texSlots=%d kerningPairs=%d dataSize=%u\n",
      int(f.glyphCount), textured, dyn, int(f.codePageCount), int(f.staticTexSlotCount), int(f.pairKernCount),
      f.fileBodySize);
    // Pages without an index table are skipped. Page 4 with first 0 and count 96 prints as
    // 0400-045F.
    for (int64_t p = 0; p < f.codePageCount; p++)
      if (f.codePages[p].glyphIdx)
        addf(out, "  page %02X: codes %04X-%04X\n", int(p), int(p << 8) + f.codePages[p].first,
          int(p << 8) + f.codePages[p].first + f.codePages[p].count - 1);
    // The file's groups are shared by all its fonts: each font shows the ones its glyphs use.
    for (int64_t g = 0; g < f.dynGroups.size(); g++)
    {
      int glyphs = 0;
      for (int64_t k = 0; k < f.glyphCount; k++)
        glyphs += f.glyphs[k].dynGroup() == int(g);
      if (glyphs)
        addf(out, "  dynamic group %d: face \"%s\" pixelHt=%d flags=%d, %d glyph(s)\n", int(g),
          dyn_face_names().getName(int(f.dynGroups[g].faceNameId)), f.dynGroups[g].pixelHt, f.dynGroups[g].flags, glyphs);
    }
  }
  // Groups no font's glyph uses still belong to the file.
  if (table.size() > 0)
    for (int64_t g = 0; g < table[0].dynGroups.size(); g++)
    {
      // Both loops stop at the first glyph that uses the group.
      bool used = false;
      for (int64_t i = 0; i < table.size() && !used; i++)
        for (int64_t k = 0; k < table[i].glyphCount && !used; k++)
          used = table[i].glyphs[k].dynGroup() == int(g);
      const DynGroupRecord &d = table[0].dynGroups[g];
      if (!used)
        addf(out, "dynamic group %d: face \"%s\" pixelHt=%d flags=%d, used by no glyph\n", int(g),
          dyn_face_names().getName(int(d.faceNameId)), d.pixelHt, d.flags);
    }
  for (size_t t = 0; t < texs.size(); t++)
    addf(out, "texture %d: %dx%d format %s, %d level(s), %u bytes\n", int(t), texs[t].w, texs[t].h,
      ddsx_format_name(texs[t].d3dFormat).c_str(), texs[t].levels, texs[t].memSz);
  for (int64_t i = table.size() - 1; i >= 0; i--)
    free_font_record(table[i]);
  return true;
}
