#pragma once
// Sampling and loading options of one texture. They travel as a suffix after the last "?" of
// the texture's file string ("ui/a.ddsx?FpMlL-500AcQ1Na8") or as DataBlock parameters, and
// are applied to a driver texture by apply_tex_meta_data.
//
// Suffix items (item letters in either case, value letters lower case):
//   <  >       reduced / full quality wanted
//   A u[v[w]]  addressing (w wrap, m mirror, c clamp, b border, o mirror once); v defaults to
//              u, w to v
//   B xxxxxxxx border colour, exactly 8 hex digits
//   D          premultiplied-alpha flag
//   F f        texture filter (d default, s smooth, b best, n none, p point)
//   L n        lod bias in thousandths (sign allowed)
//   M f        mip filter (d default, n none, p point, l linear)
//   N r n      anisotropy rule (i min, m mul, d div, a abs) and operand
//   P0/P1 T0/T1 X0/X1 Z0/Z1   nonPow2, optimize, override, pack
//   Q h[-m[-l]] top levels skipped at high, medium, low quality (m raised to h, l to m)
//   S name     base texture (always the last item)
//   U n        stub texture index
#include <math/vx_color.h>
#include <util/vx_string.h>

#include <stdint.h>

class BaseTexture;
class DataBlock;

struct TextureMetaData
{
  enum
  {
    ADDR_WRAP,
    ADDR_MIRROR,
    ADDR_CLAMP,
    ADDR_BORDER,
    ADDR_MIRRORONCE,
  };
  enum
  {
    FILT_DEF,
    FILT_SMOOTH,
    FILT_BEST,
    FILT_NONE,
    FILT_POINT,
    FILT_LINEAR,
  };
  enum
  {
    AFUNC_MIN,
    AFUNC_MUL,
    AFUNC_DIV,
    AFUNC_ABS,
  };
  enum
  {
    FLG_NONPOW2 = 0x01,
    FLG_OPTIMIZE = 0x02,
    FLG_PACK = 0x04,
    FLG_OVERRIDE = 0x08,
    FLG_PREMUL_A = 0x10, // the "D" item; no DataBlock key
  };
  enum
  {
    QMARK_REDUCED = 0x01, // "<"
    QMARK_FULL = 0x02,    // ">"
  };

  uint16_t addrU : 4, addrV : 4, addrW : 4;
  uint16_t hqMip : 4, mqMip : 4, lqMip : 4;
  uint8_t aniFunc;
  uint16_t anisotropy;
  uint16_t flags;
  E3DCOLOR borderColor;
  int16_t lodBias;
  uint8_t texFilterMode : 4, mipFilterMode : 4;
  uint8_t stubTexIdx : 4, qualityMarks : 2;
  String baseTex;

  TextureMetaData() { defaults(); }

  // Every field back to its default (baseTex freed).
  void defaults();
  bool isDefault() const;
  bool isValid() const;

  bool nonPow2() const { return flags & FLG_NONPOW2; }
  bool optimize() const { return flags & FLG_OPTIMIZE; }
  bool pack() const { return flags & FLG_PACK; }
  bool override_() const { return flags & FLG_OVERRIDE; }

  // Parses the suffix after the last "?" of str (true without one). keep_base_tex stores an
  // "S" item in baseTex. Errors log "invalid file string <str> at N" (N the offset of the bad
  // character in str, or its length when the values fail validation) and give false.
  bool decodeData(const char *str, bool keep_base_tex);
  // The base name of a file string: str itself without "?"; else the text before the last
  // "?" written into out (a shared static string when out is null); null for a bad suffix.
  const char *decode(const char *str, String *out);
  // Where the "S" item's name starts inside str, or null.
  static const char *decodeBaseTexName(const char *str);
  // base_name with the suffix of what differs from the defaults (base_name itself for
  // defaults; null for invalid values). Quality marks are not written. out as for decode.
  const char *encode(const char *base_name, String *out) const;

  // The parameters of block's sub-block name (or of block itself when there is none).
  void read(const DataBlock &block, const char *name);
  // Replaces block's contents with the parameters that differ from the defaults.
  void write(DataBlock &block) const;

  // Driver values (TEXFILTER_*, TEXMIPMAP_*).
  int d3dTexFilter() const;
  int d3dMipFilter() const;
  // The anisotropy level the rule gives over base.
  int anisotropyLevel(int base) const;
};

// TEXADDR_* of an addressing mode.
int tex_addr_to_d3d(int mode);
// Addressing (when force or the override flag), anisotropy, border colour, lod bias, filters.
void apply_tex_meta_data(BaseTexture *tex, const TextureMetaData &tmd, bool force_addr);
