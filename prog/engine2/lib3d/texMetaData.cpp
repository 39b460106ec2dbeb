// Texture metadata: the file-string suffix, the DataBlock form and applying it to a texture.
#include <3d/vx_baseTexture.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMetaData.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <util/vx_fileName.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// The six filter letters, the five addressing letters, the four rule letters.
const char LETTERS[] = "dsbnplwmcboimda";
// The three sets are views into one string, so nothing marks where a set ends: letter_index must
// get the exact size (6, 5 or 4), or it would match letters of the next set.
const char *const FILTER_LETTERS = LETTERS;
const char *const ADDR_LETTERS = LETTERS + 6;
const char *const RULE_LETTERS = LETTERS + 11;

// The stored mode or rule number indexes these tables directly, as it does the letter sets, so
// their order has to follow the enum constants.
const char *const ADDR_NAMES[] = {"wrap", "mirror", "clamp", "border", "mirrorOnce"};
const char *const FILTER_NAMES[] = {"default", "smooth", "best", "none", "point", "linear"};
const char *const RULE_NAMES[] = {"min", "mul", "div", "abs"};

// The match is case-sensitive, so value letters must be lower case. The terminating zero of the
// input matches nothing and gives -1, which stops a reader at the end of the string.
int letter_index(const char *set, int n, char c)
{
  for (int i = 0; i < n; i++)
    if (set[i] == c)
      return i;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decimal digits at p (at least one); advances p. The value saturates instead of overflowing.
bool read_uint(const char *&p, long &v)
{
  if (!is_digit(*p))
    return false;
  v = 0;
  while (is_digit(*p))
  {
    // Growth stops after nine significant digits, so the value fits a 32-bit long. The remaining
    // digits are still consumed, or they would be taken for the next item: 12345678901 reads as
    // 123456789.
    if (v < 100000000L)
      v = v * 10 + (*p - '0');
    p++;
  }
  return true;
}

bool read_int(const char *&p, long &v)
{
  bool neg = false;
  // The sign is consumed before the digits are checked, so for "L-x" the error position is that of
  // the x.
  if (*p == '+' || *p == '-')
    neg = *p++ == '-';
  if (!read_uint(p, v))
    return false;
  if (neg)
    v = -v;
  return true;
}

// The item readers: each reads the value after its letter at p and advances p; false with p
// at the first character that does not fit. With md null only the form is checked.

// "A" and one to three addressing letters (u, then v and w repeating the last one given).
bool read_addressing(const char *&p, TextureMetaData *md)
{
  int u = letter_index(ADDR_LETTERS, 5, *p);
  if (u < 0)
    return false;
  p++;
  int v = letter_index(ADDR_LETTERS, 5, *p);
  // Without a match p stays put, because that character starts the next item. "Ac" clamps all axes
  // and "Acw" gives clamp, wrap, wrap. An item letter m or b in lower case here would be taken as
  // an axis.
  if (v >= 0)
    p++;
  else
    v = u;
  int w = letter_index(ADDR_LETTERS, 5, *p);
  if (w >= 0)
    p++;
  else
    w = v;
  if (md)
    md->addrU = uint16_t(u), md->addrV = uint16_t(v), md->addrW = uint16_t(w);
  return true;
}

// "B" and eight hex digits of the border colour.
bool read_border(const char *&p, TextureMetaData *md)
{
  uint32_t col = 0;
  for (int i = 0; i < 8; i++, p++)
  {
    // A string that ends early fails here too, since the terminating zero is no hex digit.
    int h = hex_value(*p);
    if (h < 0)
      return false;
    col = (col << 4) | uint32_t(h);
  }
  if (md)
    md->borderColor = E3DCOLOR(col);
  return true;
}

// "F" (texture) or "M" (mip) and a filter letter; the texture filter cannot be linear, the
// mip filter neither smooth nor best (checked only when md is given).
bool read_filter(char c, const char *&p, TextureMetaData *md)
{
  int f = letter_index(FILTER_LETTERS, 6, *p);
  bool allowed = f >= 0;
  // A form check accepts "Fl", so decodeBaseTexName can still find the base name in a string that
  // decodeData rejects.
  if (md && allowed)
    allowed =
      c == 'F' ? f != TextureMetaData::FILT_LINEAR : f != TextureMetaData::FILT_SMOOTH && f != TextureMetaData::FILT_BEST;
  if (!allowed)
    return false;
  p++;
  if (md)
  {
    if (c == 'F')
      md->texFilterMode = uint8_t(f);
    else
      md->mipFilterMode = uint8_t(f);
  }
  return true;
}

// "L" and a signed LOD bias (saturated to 16 bits).
bool read_lod_bias(const char *&p, TextureMetaData *md)
{
  long v = 0;
  if (!read_int(p, v))
    return false;
  // The stored unit is a thousandth: "L-500" is applied as a bias of -0.5.
  if (md)
    md->lodBias = int16_t(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v);
  return true;
}

// "N", a rule letter and the anisotropy.
bool read_anisotropy(const char *&p, TextureMetaData *md)
{
  int r = letter_index(RULE_LETTERS, 4, *p);
  if (r < 0)
    return false;
  p++;
  long v = 0;
  if (!read_uint(p, v))
    return false;
  // Saturating keeps an oversized value invalid for isValid; plain narrowing would turn 65537 into
  // an acceptable 1.
  if (md)
    md->aniFunc = uint8_t(r), md->anisotropy = uint16_t(v > 0xFFFF ? 0xFFFF : v);
  return true;
}

// "P", "T", "X" or "Z" and 0 or 1: the non-power-of-two, optimize, override or pack flag.
bool read_flag(char c, const char *&p, TextureMetaData *md)
{
  if (*p != '0' && *p != '1')
    return false;
  bool on = *p++ == '1';
  if (md)
  {
    uint16_t bit = c == 'P'   ? TextureMetaData::FLG_NONPOW2
                   : c == 'T' ? TextureMetaData::FLG_OPTIMIZE
                   : c == 'X' ? TextureMetaData::FLG_OVERRIDE
                              : TextureMetaData::FLG_PACK;
    // A 0 has to clear the bit, not just leave it, because defaults() has already switched the
    // optimize and pack flags on.
    md->flags = uint16_t(on ? md->flags | bit : md->flags & ~bit);
  }
  return true;
}

// "Q" and one to three "-"-separated mips (high, medium, low; each at least the one before).
bool read_quality_mips(const char *&p, TextureMetaData *md)
{
  // Mips that are not given keep the defaults 1 and 2, which are then raised if needed.
  long q[3] = {0, 1, 2};
  if (!read_uint(p, q[0]))
    return false;
  for (int i = 1; i < 3 && *p == '-'; i++)
  {
    p++;
    if (!read_uint(p, q[i]))
      return false;
  }
  if (md)
  {
    // Four bits are kept per mip, so 16 becomes 0. The masking comes before the ordering: "Q3"
    // starts as 3, 1, 2 and ends as 3, 3, 3, while "Q2-5" ends as 2, 5, 5.
    md->hqMip = uint16_t(q[0] & 15);
    md->mqMip = uint16_t(q[1] & 15);
    md->lqMip = uint16_t(q[2] & 15);
    if (md->mqMip < md->hqMip)
      md->mqMip = md->hqMip;
    if (md->lqMip < md->mqMip)
      md->lqMip = md->mqMip;
  }
  return true;
}

// "U" and the stub texture index.
bool read_stub_index(const char *&p, TextureMetaData *md)
{
  long v = 0;
  if (!read_uint(p, v))
    return false;
  // The index keeps four bits, so 17 is stored as 1.
  if (md)
    md->stubTexIdx = uint8_t(v & 15);
  return true;
}

// The two failures are kept apart because scan_items reports a different offset for each.
enum ItemResult
{
  ITEM_READ,
  ITEM_BAD_VALUE, // the value does not fit: the error is at p
  ITEM_UNKNOWN,   // no item has this letter: the error is at the letter
};

// The item of upper-case letter c (all but "S") with its value at p.
ItemResult read_item(char c, const char *&p, TextureMetaData *md)
{
  // Items without a value, "<", ">" and "D", leave this true and cannot fail.
  bool ok = true;
  switch (c)
  {
    case '<':
      if (md)
        md->qualityMarks |= TextureMetaData::QMARK_REDUCED;
      break;
    case '>':
      if (md)
        md->qualityMarks |= TextureMetaData::QMARK_FULL;
      break;
    case 'A': ok = read_addressing(p, md); break;
    case 'B': ok = read_border(p, md); break;
    case 'D':
      if (md)
        md->flags |= TextureMetaData::FLG_PREMUL_A;
      break;
    case 'F':
    case 'M': ok = read_filter(c, p, md); break;
    case 'L': ok = read_lod_bias(p, md); break;
    case 'N': ok = read_anisotropy(p, md); break;
    case 'P':
    case 'T':
    case 'X':
    case 'Z': ok = read_flag(c, p, md); break;
    case 'Q': ok = read_quality_mips(p, md); break;
    case 'U': ok = read_stub_index(p, md); break;
    default: return ITEM_UNKNOWN;
  }
  return ok ? ITEM_READ : ITEM_BAD_VALUE;
}

// One walk over the items after the last "?" of str. With md null only the forms are checked
// (any filter letter; stops at "S" and reports its position through base_pos).
bool scan_items(const char *str, const char *p, TextureMetaData *md, bool keep, const char **base_pos, int &err_ofs)
{
  while (*p)
  {
    // Kept because p moves on, and an unknown letter is reported at its own position.
    const char *item = p;
    char c = *p++;
    // Item letters are accepted in either case, unlike the value letters that follow them.
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
    // The base texture name has no terminator and takes the whole rest of the string, so "S" has
    // to be the last item; letters after it are never read as items.
    if (c == 'S')
    {
      if (base_pos)
        *base_pos = p;
      // When the name is not kept, baseTex stays as the caller left it, which is empty after
      // defaults().
      if (md && keep)
        md->baseTex = p;
      return true;
    }
    switch (read_item(c, p, md))
    {
      case ITEM_READ: break;
      // The reader left p at the offending character: "a?Fx" reports 3, whereas an unknown item as
      // in "a?K" reports 2.
      case ITEM_BAD_VALUE: err_ofs = int(p - str); return false;
      case ITEM_UNKNOWN: err_ofs = int(item - str); return false;
    }
  }
  return true;
}

void log_invalid(const char *str, int ofs) { logerr("invalid file string <%s> at %d", str, ofs); }

// Decoding and encoding have separate buffers, so a name returned by decode can be passed to
// encode without the output overwriting its own input.
String &static_decode_out()
{
  static String s;
  return s;
}
String &static_encode_out()
{
  static String s;
  return s;
}
} // namespace

// The decoders and read() start from these values, and encode() and write() leave out what equals
// them. Changing a default therefore changes the meaning of strings and blocks already stored.
void TextureMetaData::defaults()
{
  addrU = addrV = addrW = ADDR_WRAP;
  hqMip = 0, mqMip = 1, lqMip = 2;
  aniFunc = AFUNC_MUL;
  anisotropy = 1;
  flags = FLG_OPTIMIZE | FLG_PACK;
  borderColor = E3DCOLOR(0u);
  lodBias = 0;
  texFilterMode = FILT_DEF, mipFilterMode = FILT_DEF;
  stubTexIdx = 0, qualityMarks = 0;
  baseTex.reset();
}

// Has to test the same values that defaults() sets: a field missing here would be lost, since
// encode() returns the bare name when this is true.
bool TextureMetaData::isDefault() const
{
  return addrU == ADDR_WRAP && addrV == ADDR_WRAP && addrW == ADDR_WRAP && hqMip == 0 && mqMip == 1 && lqMip == 2 &&
         aniFunc == AFUNC_MUL && anisotropy == 1 && flags == (FLG_OPTIMIZE | FLG_PACK) && borderColor.u == 0 &&
         lodBias == 0 && texFilterMode == FILT_DEF && mipFilterMode == FILT_DEF && stubTexIdx == 0 && qualityMarks == 0 &&
         baseTex.empty();
}

// Covers what a well-formed item can still get wrong, such as "Nd0" (division by zero) or an
// anisotropy above 32. It also keeps the table lookups in encode() and write() within bounds.
bool TextureMetaData::isValid() const
{
  return aniFunc <= AFUNC_ABS && anisotropy <= 32 && !(aniFunc == AFUNC_DIV && anisotropy == 0) && flags < 32 &&
         texFilterMode != FILT_LINEAR && mipFilterMode != FILT_SMOOTH && mipFilterMode != FILT_BEST &&
         addrU <= ADDR_MIRRORONCE && addrV <= ADDR_MIRRORONCE && addrW <= ADDR_MIRRORONCE && texFilterMode <= FILT_LINEAR &&
         mipFilterMode <= FILT_LINEAR;
}

// A null string or one without "?" succeeds with the defaults. On failure the object is not
// restored: it keeps the items read before the error.
bool TextureMetaData::decodeData(const char *str, bool keep_base_tex)
{
  defaults();
  if (!str)
    return true;
  // The last "?" starts the suffix, so the name before it may contain others.
  const char *q = strrchr(str, '?');
  if (!q)
    return true;
  int err = 0;
  if (!scan_items(str, q + 1, this, keep_base_tex, nullptr, err))
  {
    log_invalid(str, err);
    return false;
  }
  if (!isValid())
  {
    // No single item is to blame for a bad combination, so the offset given is the end of the
    // string.
    log_invalid(str, int(strlen(str)));
    return false;
  }
  return true;
}

// Callers must use the returned pointer rather than out: without a "?" the result is str itself
// and out is not touched. A null result means a null or invalid string.
const char *TextureMetaData::decode(const char *str, String *out)
{
  if (!str)
  {
    defaults();
    return nullptr;
  }
  const char *q = strrchr(str, '?');
  if (!q)
  {
    defaults();
    return str;
  }
  if (!decodeData(str, true))
    return nullptr;
  // With no out given, the result lasts only until the next such call overwrites the static
  // string.
  String &o = out ? *out : static_decode_out();
  o.setStr(str, int(q - str));
  return o.str();
}

// The result points into str and lives no longer than it. Null stands for no base texture as well
// as for a malformed suffix, but only the latter is logged; a bare "S" at the end gives an empty
// string.
const char *TextureMetaData::decodeBaseTexName(const char *str)
{
  if (!str)
    return nullptr;
  const char *q = strrchr(str, '?');
  if (!q || !q[1])
    return nullptr;
  const char *base = nullptr;
  int err = 0;
  if (!scan_items(str, q + 1, nullptr, false, &base, err))
  {
    log_invalid(str, err);
    return nullptr;
  }
  return base;
}

// Writes the non-default fields in a form decodeData() reads back. As with decode(), the result
// may bypass out: default metadata returns base_name itself, even if null, and invalid metadata
// returns null.
const char *TextureMetaData::encode(const char *base_name, String *out) const
{
  if (isDefault())
    return base_name;
  if (!isValid())
    return nullptr;
  String &o = out ? *out : static_encode_out();
  o.printf(0, "%s?", base_name ? base_name : "");
  if (texFilterMode != FILT_DEF)
    o.aprintf(0, "F%c", FILTER_LETTERS[texFilterMode]);
  if (mipFilterMode != FILT_DEF)
    o.aprintf(0, "M%c", FILTER_LETTERS[mipFilterMode]);
  // The colour matters only if an axis uses border addressing, so otherwise it is left out of the
  // string.
  bool border = addrU == ADDR_BORDER || addrV == ADDR_BORDER || addrW == ADDR_BORDER;
  if (border && borderColor.u != 0)
    o.aprintf(0, "B%08x", borderColor.u);
  if (lodBias != 0)
    o.aprintf(0, "L%d", int(lodBias));
  if (addrU != ADDR_WRAP || addrV != ADDR_WRAP || addrW != ADDR_WRAP)
  {
    o.aprintf(0, "A%c", ADDR_LETTERS[addrU]);
    // Trailing repeats are dropped, as read_addressing fills them in: clamp on all axes gives
    // "Ac", clamp, wrap, wrap gives "Acw", and clamp, clamp, wrap needs all three, "Accw".
    if (addrV != addrU || addrW != addrU)
      o.aprintf(0, "%c", ADDR_LETTERS[addrV]);
    if (addrW != addrV)
      o.aprintf(0, "%c", ADDR_LETTERS[addrW]);
  }
  if (hqMip != 0 || mqMip != 1 || lqMip != 2)
  {
    o.aprintf(0, "Q%d", int(hqMip));
    // A value can be omitted only if those after it are default too, since mips are read by
    // position: 0, 2, 2 becomes "Q0-2" and 0, 1, 3 becomes "Q0-1-3".
    if (mqMip != 1 || lqMip != 2)
    {
      o.aprintf(0, "-%d", int(mqMip));
      if (lqMip != 2)
        o.aprintf(0, "-%d", int(lqMip));
    }
  }
  if (!(aniFunc == AFUNC_MUL && anisotropy == 1))
    o.aprintf(0, "N%c%d", RULE_LETTERS[aniFunc], int(anisotropy));
  if (stubTexIdx != 0)
    o.aprintf(0, "U%02d", int(stubTexIdx));
  // Optimize and pack are on by default, so their off state is written; the flags below are off by
  // default, so their on state is.
  if (!optimize())
    o.aprintf(0, "T0");
  if (!pack())
    o.aprintf(0, "Z0");
  if (nonPow2())
    o.aprintf(0, "P1");
  if (flags & FLG_PREMUL_A)
    o.aprintf(0, "D");
  if (override_())
    o.aprintf(0, "X1");
  // Must stay last, because the reader takes everything after "S" as the name.
  if (!baseTex.empty())
    o.aprintf(0, "S%s", baseTex.str());
  return o.str();
}

namespace
{
// Names are compared without regard to case. An unknown one is logged and replaced by wrap, so
// reading a block goes on.
int addr_by_name(const char *s)
{
  for (int i = 0; i < 5; i++)
    if (str_icmp(s, ADDR_NAMES[i]) == 0)
      return i;
  logdbg("invalid addressing mode <%s>", s);
  return TextureMetaData::ADDR_WRAP;
}

int filter_by_name(const char *s, bool tex)
{
  for (int i = 0; i < 6; i++)
    if (str_icmp(s, FILTER_NAMES[i]) == 0)
    {
      // A known name on the wrong side, such as "linear" for the texture or "best" for the mip,
      // matches no later entry and ends in the same fallback as an unknown name.
      bool ok =
        tex ? i != TextureMetaData::FILT_LINEAR : i != TextureMetaData::FILT_SMOOTH && i != TextureMetaData::FILT_BEST;
      if (ok)
        return i;
    }
  logdbg("invalid filtering mode <%s> for %s", s, tex ? "tex" : "mip");
  return TextureMetaData::FILT_DEF;
}

// A value of p, else of block (when p is a sub-block), else the default.
struct Reader
{
  const DataBlock &p, &block;
  // The choice is made for each key separately, so a sub-block needs to hold only what differs
  // from its parent.
  const DataBlock &src(const char *key) const { return (&p != &block && !p.paramExists(key)) ? block : p; }
  const char *str(const char *key, const char *def) const { return src(key).getStr(key, def); }
  int i(const char *key, int def) const { return src(key).getInt(key, def); }
  bool b(const char *key, bool def) const { return src(key).getBool(key, def); }
  float r(const char *key, float def) const { return src(key).getReal(key, def); }
  E3DCOLOR c(const char *key, E3DCOLOR def) const { return src(key).getE3dcolor(key, def); }
  bool has(const char *key) const { return p.paramExists(key) || block.paramExists(key); }
};
} // namespace

void TextureMetaData::read(const DataBlock &block, const char *name)
{
  // Without a name, or when no such sub-block exists, both references in the reader are the block
  // itself.
  const DataBlock *sub = name ? block.getBlockByName(name) : nullptr;
  Reader rd{sub ? *sub : block, block};
  defaults();

  int all = ADDR_WRAP;
  if (const char *s = rd.str("addr", nullptr))
    all = addr_by_name(s);
  // An axis key beats "addr": addr=clamp with addrW=wrap gives clamp, clamp, wrap. Since each key
  // falls back on its own, an "addrU" in the parent block also beats an "addr" in the sub-block.
  const char *axis[3] = {rd.str("addrU", nullptr), rd.str("addrV", nullptr), rd.str("addrW", nullptr)};
  addrU = uint16_t(axis[0] ? addr_by_name(axis[0]) : all);
  addrV = uint16_t(axis[1] ? addr_by_name(axis[1]) : all);
  addrW = uint16_t(axis[2] ? addr_by_name(axis[2]) : all);

  // The fields still hold their defaults here and serve as fallbacks. Masking and ordering match
  // the string form: hqMip=4 alone gives 4, 4, 4.
  hqMip = uint16_t(rd.i("hqMip", hqMip) & 15);
  mqMip = uint16_t(rd.i("mqMip", mqMip) & 15);
  lqMip = uint16_t(rd.i("lqMip", lqMip) & 15);
  if (mqMip < hqMip)
    mqMip = hqMip;
  if (lqMip < mqMip)
    lqMip = mqMip;

  if (const char *s = rd.str("aniFunc", nullptr))
  {
    int f = -1;
    for (int i = 0; i < 4 && f < 0; i++)
      if (str_icmp(s, RULE_NAMES[i]) == 0)
        f = i;
    if (f < 0)
    {
      logdbg("invalid anisotropic function <%s>", s);
      // An unknown name selects min, whereas a missing key keeps the default mul.
      f = AFUNC_MIN;
    }
    aniFunc = uint8_t(f);
  }
  anisotropy = uint16_t(rd.i("anisotropy", anisotropy));

  if (const char *s = rd.str("texFilterMode", nullptr))
    texFilterMode = uint8_t(filter_by_name(s, true));
  if (const char *s = rd.str("mipFilterMode", nullptr))
    mipFilterMode = uint8_t(filter_by_name(s, false));

  borderColor = rd.c("borderColor", E3DCOLOR(0u));
  // The block holds the bias as a real number, stored here in thousandths with the fraction cut
  // off: 0.25 becomes 250.
  lodBias = int16_t(int(rd.r("lodBias", 0.f) * 1000.f));
  stubTexIdx = uint8_t(rd.i("stubTexIdx", 0) & 15);

  auto set_flag = [&](uint16_t bit, bool on) { flags = uint16_t(on ? flags | bit : flags & ~bit); };
  set_flag(FLG_NONPOW2, rd.b("nonPow2", false));
  set_flag(FLG_OPTIMIZE, rd.b("optimize", true));
  set_flag(FLG_PACK, rd.b("pack", true));
  set_flag(FLG_OVERRIDE, rd.b("override", false));

  if (const char *s = rd.str("baseTex", nullptr))
    baseTex = s;

  // Only logged: the fields keep what was read, so a caller that needs valid data has to ask
  // isValid() itself.
  if (!isValid())
    logdbg("invalid TextureMetaData read from datablock");
}

void TextureMetaData::write(DataBlock &block) const
{
  // Tested before the block is cleared, so invalid metadata leaves its old contents in place.
  if (!isValid())
  {
    logdbg("cannot write invalid TextureMetaData to datablock");
    return;
  }
  block.clearData();
  if (addrU != ADDR_WRAP || addrV != ADDR_WRAP || addrW != ADDR_WRAP)
  {
    // When U and V agree, "addr" covers all three axes and only a differing W needs its own key;
    // read() resolves them in the same way.
    if (addrU == addrV)
    {
      block.setStr("addr", ADDR_NAMES[addrU]);
      if (addrW != addrU)
        block.setStr("addrW", ADDR_NAMES[addrW]);
    }
    else
    {
      block.setStr("addrU", ADDR_NAMES[addrU]);
      block.setStr("addrV", ADDR_NAMES[addrV]);
      block.setStr("addrW", ADDR_NAMES[addrW]);
    }
  }
  if (hqMip != 0)
    block.setInt("hqMip", hqMip);
  if (mqMip != 1)
    block.setInt("mqMip", mqMip);
  if (lqMip != 2)
    block.setInt("lqMip", lqMip);
  if (aniFunc != AFUNC_MUL)
    block.setStr("aniFunc", RULE_NAMES[aniFunc]);
  if (anisotropy != 1)
    block.setInt("anisotropy", anisotropy);
  if (texFilterMode != FILT_DEF)
    block.setStr("texFilterMode", FILTER_NAMES[texFilterMode]);
  if (mipFilterMode != FILT_DEF)
    block.setStr("mipFilterMode", FILTER_NAMES[mipFilterMode]);
  // Unlike in encode(), the colour is kept even when no axis uses border addressing.
  if (borderColor.u != 0)
    block.setE3dcolor("borderColor", borderColor);
  if (lodBias != 0)
    block.setReal("lodBias", lodBias / 1000.f);
  if (stubTexIdx != 0)
    block.setInt("stubTexIdx", stubTexIdx);
  if (nonPow2())
    block.setBool("nonPow2", true);
  if (!optimize())
    block.setBool("optimize", false);
  if (!pack())
    block.setBool("pack", false);
  if (override_())
    block.setBool("override", true);
  if (!baseTex.empty())
    block.setStr("baseTex", baseTex.str());
}

int TextureMetaData::d3dTexFilter() const
{
  // Linear is not a valid texture filter and maps to the default, as does a mode beyond the table.
  static const int map[] = {TEXFILTER_DEFAULT, TEXFILTER_SMOOTH, TEXFILTER_BEST, TEXFILTER_NONE, TEXFILTER_POINT,
    TEXFILTER_DEFAULT};
  return map[texFilterMode <= FILT_LINEAR ? texFilterMode : 0];
}

int TextureMetaData::d3dMipFilter() const
{
  // Smooth and best have no mip counterpart, so their slots hold the default.
  static const int map[] = {TEXMIPMAP_DEFAULT, TEXMIPMAP_DEFAULT, TEXMIPMAP_DEFAULT, TEXMIPMAP_NONE, TEXMIPMAP_POINT,
    TEXMIPMAP_LINEAR};
  return map[mipFilterMode <= FILT_LINEAR ? mipFilterMode : 0];
}

// Combines the caller's base level with the stored number. For base 8 and anisotropy 2, min gives
// 2, mul 16, div 4 and abs 2. A zero divisor returns the base unchanged.
int TextureMetaData::anisotropyLevel(int base) const
{
  switch (aniFunc)
  {
    case AFUNC_MIN: return base < anisotropy ? base : anisotropy;
    case AFUNC_MUL: return base * anisotropy;
    case AFUNC_DIV: return anisotropy ? base / anisotropy : base;
    case AFUNC_ABS: return anisotropy;
    default: return base;
  }
}

int tex_addr_to_d3d(int mode)
{
  static const int map[] = {TEXADDR_WRAP, TEXADDR_MIRROR, TEXADDR_CLAMP, TEXADDR_BORDER, TEXADDR_MIRRORONCE};
  // An out-of-range mode falls back to wrap instead of indexing past the table.
  return mode >= 0 && mode < 5 ? map[mode] : TEXADDR_WRAP;
}

void apply_tex_meta_data(BaseTexture *tex, const TextureMetaData &tmd, bool force_addr)
{
  if (!tex)
    return;
  // Addressing already set on the texture is kept unless the caller forces it or the metadata has
  // the override flag; the settings below do not depend on either.
  if (force_addr || tmd.override_())
  {
    tex->texaddru(tex_addr_to_d3d(tmd.addrU));
    tex->texaddrv(tex_addr_to_d3d(tmd.addrV));
    // The W axis is set on volume textures only.
    if (tex->restype() == RES3D_VOLTEX)
      tex->texaddrw(tex_addr_to_d3d(tmd.addrW));
  }
  tex->setAnisotropy(tmd.anisotropyLevel(anisotropy_base));
  if (tmd.addrU == TextureMetaData::ADDR_BORDER || tmd.addrV == TextureMetaData::ADDR_BORDER ||
      tmd.addrW == TextureMetaData::ADDR_BORDER)
    tex->texbordercolor(tmd.borderColor);
  // Zero means no request rather than a reset: a bias set on the texture earlier stays in effect.
  if (tmd.lodBias != 0)
    tex->setLodBias(tmd.lodBias / 1000.f);
  // Default filter modes are skipped in the same way, leaving the texture's current filters alone,
  // so applying default metadata does not undo an earlier call.
  int f = tmd.texFilterMode;
  if (f == TextureMetaData::FILT_SMOOTH || f == TextureMetaData::FILT_BEST || f == TextureMetaData::FILT_NONE ||
      f == TextureMetaData::FILT_POINT)
    tex->texfilter(tmd.d3dTexFilter());
  int m = tmd.mipFilterMode;
  if (m == TextureMetaData::FILT_NONE || m == TextureMetaData::FILT_POINT || m == TextureMetaData::FILT_LINEAR)
    tex->texmipmap(tmd.d3dMipFilter());
}
