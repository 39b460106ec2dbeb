// Font binaries from outside: whatever the bytes, the parser refuses what does not hold
// together and never reads past the data; the fonts it accepts are then used the way drawing
// and measuring use them (glyph lookups, kerning, boxes, layout, discard).
//
// Seeds (seeds/fontFile) were written by tools/fontMaker:
//   fontMaker make -o v5.bin -v 5 --font name=a,face=DejaVuSans.ttf,px=9,chars=65-70
//   fontMaker make -o v6.bin -v 6 --font name=a,face=DejaVuSans.ttf,px=9,chars=65-70:86,dyn=0x410-0x415
//   fontMaker make -o v7.bin -v 7 --font name=a,face=DejaVuSerif.ttf,px=11,chars=65-90,dyn=97-99 \
//     --font name=b,face=DejaVuSans.ttf,px=8,chars=84-87
//   fontMaker make -o pages.bin -v 5 --font name=a,face=DejaVuSans.ttf,px=9,chars=65-70:0x210-0x212
// (pages.bin: code pages 0 and 2, page 1 missing)
#include <gui/vx_fontFile.h>
#include <gui/vx_textMetrics.h>
#include <vxFuzzKernel.h>

#include <stddef.h>
#include <stdint.h>

using namespace StdGuiRender;

namespace
{
BaseTexture *no_texture(IGenLoad &, const char *) { return nullptr; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static bool inited = fuzzsupport::init_kernel();
  (void)inited;
  set_font_ddsx_tex_factory(&no_texture);
  Tab<FontRecord> table;
  if (parse_font_file(data, size, table, "/nonexistent/fuzz.bin", "fuzz", false))
    for (int64_t i = 0; i < table.size(); i++)
    {
      FontRecord &f = table[i];
      if (!f.glyphs)
        continue;
      static const uint32_t text[] = {'A', 'V', 'a', 0x410, 0x20, 0x7FFF, 0xFFFF, 'W', 0};
      FontDrawParams p;
      p.font = &f;
      (void)get_str_bbox_u(text, -1, p);
      (void)get_str_visible_bbox_u(text, -1, p);
      p.monoWidth = 7;
      (void)get_str_bbox_u(text, -1, p);
      TextLayoutState st;
      GlyphQuad q[16];
      (void)layout_str_u(st, f, text, -1, 1.5f, q, 16);
      for (uint32_t c = 0; c < 0x500; c += 3)
        (void)f.getKernedAdvance(f.glyphIndex(c), c + 1);
      for (int c = 0; c < 256; c++)
        (void)f.glyphs[f.charToGlyph[c]].advance;
      delete f.reqChars;
      f.reqChars = nullptr;
      discard_font_data(f);
    }
  for (int64_t i = table.size() - 1; i >= 0; i--)
    free_font_record(table[i]);
  return 0;
}
