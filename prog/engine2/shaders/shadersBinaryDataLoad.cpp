// Reading, checking and relocating the shader binary dump.
//
// The check walks the whole file form once before anything is written: every table and
// reference must lie inside the image with its element's alignment, every index must name an
// entry of its table, names must be NUL-terminated and sorted, the pass runs of codes must lie
// inside their class's pass table, and state-code operands must stay inside the register file,
// the variable tables and the static lists. The regions that relocation rewrites or that
// readers interpret must not overlap, so relocating one never changes another (the header and
// root record may be shared: they are copied out before the first write).
#include "internal/shDumpInternal.h"

#include <shaders/vx_shFunc.h>
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_stcode.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_genIo.h>
#include <ioSys/vx_zlibIo.h>
#include <memory/vx_memBase.h>

#include <algorithm>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using namespace shbin;

namespace
{
// The process-wide dump. init_shaders_bindump and release_shaders_bindump compare their argument's
// address with this object and rerun init_shader_dump_globals for it alone, so other dumps can be
// loaded and freed without touching the globals.
ShaderBinDump the_dump{};
// Holds the message of the last check made by init_shaders_bindump and becomes empty again when
// that check succeeds. Errors that load_shaders_bindump finds before the check go to its LoadError
// alone and leave this text as it was.
char last_error[256] = "";

// Offsets of the file form.
enum : uint32_t
{
  // These count from the start of the root record, not of the image; root_at adds the header size.
  // A table header stores its offset and count in the first eight of its 16 bytes, and relocation
  // later fills all 16 with a pointer, a count and a zero.
  R_RSTATES = 0x00,
  R_STCODE = 0x10,
  R_VS = 0x20,
  R_PS = 0x30,
  R_VSIDS = 0x40,
  R_PSIDS = 0x50,
  R_INTERVALS = 0x60,
  R_VARNAMES = 0x70,
  R_GLOBALS = 0x80,
  R_UNUSED90 = 0x90,
  R_GVMAP = 0xA0,
  R_MAXREG = 0xB4,
  R_CLASSNAMES = 0xB8,
  R_CLASSES = 0xC8,
  R_BLOCKNAMES = 0xD8,
  R_BLOCKS = 0xE8,
  R_EXTRA = 0xF0,
};
// Any value with the top bit set means none, and Checker::ref reduces them all to this one value
// so that callers can compare with ==. A real offset cannot have the bit, because the image size
// comes from a signed int.
constexpr uint32_t NONE_REF = 0x80000000u;
constexpr int MAX_REGS = 4096;

// A table header as the file stores it, with an offset from the image start rather than a pointer.
// When count is 0 the offset has not been checked and must not be used.
struct FileTab
{
  uint32_t ofs = 0, count = 0;
};

// Says where a state-code program runs, because the same instruction is checked differently there:
// a pass has varSize bytes of storage to read from, a block has none.
struct StcodeCtx
{
  enum Kind
  {
    BLOCK,
    PASS_DYNAMIC,
    PASS_STATIC
  } kind = BLOCK;
  int varSize = 0; // element storage of the code (pass kinds)
};

// Works on offsets into the unrelocated image and never writes to it. The helpers that claim
// memory add to regions, which regionsDisjoint judges at the end. program() depends on maxRegs,
// globalTypes, stcode and stcodeCount, so the steps that fill them have to run before any program
// is checked.
class Checker
{
public:
  Checker(uint8_t *base_, uint32_t size_) : base(base_), size(size_) {}

  uint8_t *base;
  uint32_t size;
  std::string err;
  // A half-open byte range, so one region may start exactly where another ends. The pointer in
  // what is kept rather than its text, so it must stay valid until regionsDisjoint has run; the
  // callers pass string literals.
  struct Region
  {
    uint32_t start, end;
    const char *what;
  };
  std::vector<Region> regions;
  // Facts the state-code checks need.
  int maxRegs = 0;
  std::vector<uint8_t> globalTypes;
  uint32_t stcodeCount = 0;
  std::vector<FileTab> stcode;

  // Keeps the first message and ignores later ones, so an outer caller may add its own failure
  // without hiding the precise cause. It returns false in every case, which lets callers write
  // return fail(...). The format attribute counts the implicit this as argument 1.
  bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    if (err.empty())
    {
      char buf[256];
      va_list ap;
      va_start(ap, fmt);
      vsnprintf(buf, sizeof(buf), fmt, ap);
      va_end(ap);
      err = buf;
    }
    return false;
  }
  // Copies the bytes instead of dereferencing a pointer, so the position needs no alignment. It
  // does no bounds test: the caller must already know that the four bytes lie inside the image.
  uint32_t u32(uint32_t at) const
  {
    uint32_t v;
    memcpy(&v, base + at, 4);
    return v;
  }
  uint16_t u16(uint32_t at) const
  {
    uint16_t v;
    memcpy(&v, base + at, 2);
    return v;
  }
  // The order of the two tests matters: size - ofs is evaluated only once ofs <= size is known, so
  // it cannot wrap. With size 100 and ofs 96, 4 bytes pass and 8 fail; ofs 100 passes with 0
  // bytes.
  bool inside(uint64_t ofs, uint64_t bytes) const { return ofs <= size && bytes <= size - ofs; }
  // Alignment is tested on the offset alone. That is enough because shaders_bindump_check_image
  // insists on a 16-byte aligned base, so an aligned offset gives an aligned address. Empty ranges
  // are accepted but not recorded, as they cannot overlap anything.
  bool claim(uint32_t ofs, uint64_t bytes, uint32_t align, const char *what)
  {
    if (!inside(ofs, bytes))
      return fail("%s at 0x%X (%llu bytes) lies outside the image", what, ofs, (unsigned long long)bytes);
    if (align > 1 && ofs % align)
      return fail("%s at 0x%X is not aligned to %u", what, ofs, align);
    if (bytes)
      regions.push_back({ofs, uint32_t(ofs + bytes), what});
    return true;
  }
  // A table header at position at: its elements claimed.
  bool table(uint32_t at, uint32_t elem, uint32_t align, FileTab &t, const char *what, bool claimIt = true)
  {
    t.ofs = u32(at);
    t.count = u32(at + 4);
    // An empty table may carry any offset: relocation gives it a null pointer and never looks at
    // the offset.
    if (t.count == 0)
      return true;
    // Besides rejecting absurd counts, this keeps count * elem no larger than the image, so the
    // 32-bit sums such as ofs + i * 16 in the later checks cannot overflow. An image of 1000 bytes
    // allows at most 62 elements of 16 bytes.
    if (t.count > size / elem)
      return fail("%s: count %u is larger than the image", what, t.count);
    // For a table that may share bytes with another, such as a code's pass run inside its class's
    // pass table. It gets the same bounds and alignment tests but is kept out of the overlap
    // check, which it would otherwise fail.
    if (!claimIt)
    {
      if (!inside(t.ofs, uint64_t(t.count) * elem) || (align > 1 && t.ofs % align))
        return fail("%s at 0x%X lies outside the image", what, t.ofs);
      return true;
    }
    return claim(t.ofs, uint64_t(t.count) * elem, align, what);
  }
  // A reference at position at: ofs is NONE_REF for none.
  bool ref(uint32_t at, uint32_t bytes, uint32_t align, uint32_t &ofs, const char *what, bool claimIt = true)
  {
    ofs = u32(at);
    if (ofs & NONE_REF)
    {
      ofs = NONE_REF;
      return true;
    }
    // Unclaimed references get a bounds test only, and align is not looked at. check_block_states,
    // which needs an aligned list, tests that itself.
    if (!claimIt)
    {
      if (!inside(ofs, bytes))
        return fail("%s at 0x%X lies outside the image", what, ofs);
      return true;
    }
    return claim(ofs, bytes, align, what);
  }
  // A NUL-terminated name; its text is returned (inside the image).
  bool name(uint32_t at, const char *&text, const char *what)
  {
    // The reference is first taken with zero bytes because the length is not known yet. An offset
    // equal to the image size passes that test, but then memchr has no bytes to search and the
    // name is refused. The text is claimed with its NUL, so two names cannot share storage, not
    // even across different tables.
    uint32_t ofs;
    if (!ref(at, 0, 1, ofs, what, false))
      return false;
    if (ofs == NONE_REF)
      return fail("%s: a name reference is none", what);
    const void *nul = memchr(base + ofs, 0, size - ofs);
    if (!nul)
      return fail("%s at 0x%X has no end", what, ofs);
    text = (const char *)(base + ofs);
    return claim(ofs, uint32_t((const uint8_t *)nul - (base + ofs)) + 1, 1, what);
  }
  // The order must be strictly ascending by strcmp, so duplicates fail as well. find_sorted_name
  // uses the same comparison for its binary search and would miss entries in a table sorted any
  // other way.
  bool sortedNames(const FileTab &t, const char *what)
  {
    const char *prev = nullptr;
    for (uint32_t i = 0; i < t.count; i++)
    {
      const char *n = nullptr; // set by name() whenever it succeeds
      if (!name(t.ofs + i * 8, n, what))
        return false;
      if (prev && strcmp(prev, n) >= 0)
        return fail("%s: '%s' does not sort after '%s'", what, n, prev);
      prev = n;
    }
    return true;
  }
  // After sorting by start, comparing neighbours is enough: as long as no neighbours overlap, the
  // ends rise with the starts, so a region cannot reach past its successor. Two regions with the
  // same start always fail, since empty ones were never recorded. Call it last, when every claim
  // has been made.
  bool regionsDisjoint()
  {
    std::sort(regions.begin(), regions.end(), [](const Region &x, const Region &y) { return x.start < y.start; });
    for (size_t i = 1; i < regions.size(); i++)
      if (regions[i].start < regions[i - 1].end)
        return fail("%s at 0x%X overlaps %s at 0x%X", regions[i].what, regions[i].start, regions[i - 1].what,
          regions[i - 1].start);
    return true;
  }

  // Tests the whole run of registers an operand covers, not just the first. With 20 registers a
  // vector at 16 passes (16 + 4 = 20) and one at 17 fails. The sum is 64-bit so that a huge index
  // cannot wrap back into range. The argument at is used for the message only.
  bool reg(uint32_t r, uint32_t width, uint32_t at)
  {
    if (uint64_t(r) + width > uint64_t(maxRegs))
      return fail("state code word %u: register %u+%u beyond the %d registers", at, r, width, maxRegs);
    return true;
  }
  // The index is tested before globalTypes is read. A global may be accepted under several types,
  // as for SHCOD_GET_GREAL, which takes both integers and reals.
  bool global(uint32_t g, std::initializer_list<uint8_t> types, uint32_t at)
  {
    if (g >= globalTypes.size())
      return fail("state code word %u: global %u beyond the %zu globals", at, g, globalTypes.size());
    for (uint8_t t : types)
      if (globalTypes[g] == t)
        return true;
    return fail("state code word %u: global %u has type %u", at, g, globalTypes[g]);
  }
  // The offset counts bytes within the storage of the code that runs the pass. With varSize 32, a
  // 16-byte texture passes at offset 16 and fails at 20, which is both misaligned and too far.
  bool storage(const StcodeCtx &ctx, uint32_t ofs, uint32_t bytes, uint32_t align, uint32_t at)
  {
    if (ctx.kind == StcodeCtx::BLOCK)
      return true; // illegal in blocks: stopped before anything is read
    if (uint64_t(ofs) + bytes > uint64_t(ctx.varSize) || ofs % align)
      return fail("state code word %u: storage offset %u beyond the %d bytes of its code", at, ofs, ctx.varSize);
    return true;
  }
  // Instructions [from, to) of a program; list sizes for static parts.
  struct StaticLists
  {
    // While this is false the slot numbers of constants and textures are not compared with any
    // list; dynamic parts are checked that way. The counts and bases below mean something only
    // when it is true.
    bool on = false;
    int tex = 0, vs = 0, ps = 0, texBase = 0, vsBase = 0, psBase = 0;
  };
  bool instructions(const uint32_t *w, uint32_t from, uint32_t to, const StcodeCtx &ctx, const StaticLists &sl);
  bool program(uint32_t index, const StcodeCtx &ctx);
};

// Steps from one instruction to the next by its encoded length and checks operands by opcode.
// Vectors occupy four consecutive registers, textures and buffers two, and single numbers one,
// which is what the width passed to reg() expresses. Positions in messages are word indices within
// the program.
bool Checker::instructions(const uint32_t *w, uint32_t from, uint32_t to, const StcodeCtx &ctx, const StaticLists &sl)
{
  for (uint32_t i = from; i < to;)
  {
    const uint32_t x = w[i];
    const uint32_t len = uint32_t(shcod::length(x));
    // This has to come before the switch, because the cases for SHCOD_MAKE_VEC and
    // SHCOD_CALL_FUNCTION read words that follow w[i]. It also keeps an instruction of the static
    // part from reaching into the dynamic part.
    if (len > to - i)
      return fail("state code word %u: instruction %u runs past the end of its part", i, shcod::op(x));
    const uint32_t A = shcod::a(x), B = shcod::b(x), D = shcod::d(x), L = shcod::l(x), R = shcod::r(x), H = shcod::h(x);
    bool ok = true;
    switch (shcod::op(x))
    {
      case SHCOD_GET_GVEC: ok = reg(A, 4, i) && global(B, {SHVT_COLOR4}, i); break;
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT: ok = reg(A, 1, i) && global(B, {SHVT_INT, SHVT_REAL}, i); break;
      case SHCOD_GET_GINT_TOREAL: ok = reg(A, 1, i) && global(B, {SHVT_INT}, i); break;
      case SHCOD_GET_GTEX: ok = reg(A, 2, i) && global(B, {SHVT_TEXTURE}, i); break;
      case SHCOD_GET_GBUF: ok = reg(A, 2, i) && global(B, {SHVT_BUFFER}, i); break;
      case SHCOD_IMM_REAL1: ok = reg(D, 1, i); break;
      case SHCOD_IMM_SVEC1: ok = reg(D, 4, i); break;
      case SHCOD_IMM_REAL: ok = reg(H, 1, i); break;
      case SHCOD_IMM_VEC: ok = reg(H, 4, i); break;
      case SHCOD_GET_VEC: ok = reg(A, 4, i) && storage(ctx, B, 16, 4, i); break;
      case SHCOD_GET_REAL:
      case SHCOD_GET_INT:
      case SHCOD_GET_INT_TOREAL: ok = reg(A, 1, i) && storage(ctx, B, 4, 4, i); break;
      case SHCOD_GET_TEX: ok = reg(A, 2, i) && storage(ctx, B, 16, 8, i); break;
      // The slot must fall into the range the static header declares: with vsBase 4 and vs 3,
      // constants 4 to 6 pass. The subtraction is done on ints so that a slot below the base
      // becomes negative instead of wrapping to a large number. Pixel constants and textures below
      // follow the same rule.
      case SHCOD_VPR_CONST:
        ok = reg(B, 4, i);
        if (ok && sl.on && (int(A) - sl.vsBase < 0 || int(A) - sl.vsBase >= sl.vs))
          ok = fail("state code word %u: vertex constant %u outside the static list", i, A);
        break;
      case SHCOD_FSH_CONST:
        ok = reg(B, 4, i);
        if (ok && sl.on && (int(A) - sl.psBase < 0 || int(A) - sl.psBase >= sl.ps))
          ok = fail("state code word %u: pixel constant %u outside the static list", i, A);
        break;
      case SHCOD_TEXTURE:
        ok = reg(B, 2, i);
        if (ok && sl.on && (int(A) - sl.texBase < 0 || int(A) - sl.texBase >= sl.tex))
          ok = fail("state code word %u: texture %u outside the static list", i, A);
        break;
      // The static header has no count for vertex textures, so the slot is held against a fixed
      // limit of 16 instead.
      case SHCOD_TEXTURE_VS:
        ok = reg(B, 2, i);
        if (ok && sl.on && A >= 16)
          ok = fail("state code word %u: vertex texture slot %u", i, A);
        break;
      // A matrix fills four consecutive constants starting at H, so all four must be in the list.
      // With vsBase 0 and vs 10, row 6 passes (6 + 4 = 10) and row 7 fails. The matrix type is
      // checked in dynamic parts too.
      case SHCOD_G_TM:
        if (D > 2)
          ok = fail("state code word %u: matrix type %u", i, D);
        else if (sl.on && (int(H) - sl.vsBase < 0 || int(H) - sl.vsBase + 4 > sl.vs))
          ok = fail("state code word %u: matrix rows %u outside the static list", i, H);
        break;
      case SHCOD_MUL_REAL:
      case SHCOD_DIV_REAL:
      case SHCOD_ADD_REAL:
      case SHCOD_SUB_REAL: ok = reg(D, 1, i) && reg(L, 1, i) && reg(R, 1, i); break;
      case SHCOD_MUL_VEC:
      case SHCOD_DIV_VEC:
      case SHCOD_ADD_VEC:
      case SHCOD_SUB_VEC: ok = reg(D, 4, i) && reg(L, 4, i) && reg(R, 4, i); break;
      // The register that is read is L plus the channel number R, so the sum is what must be in
      // range.
      case SHCOD_GET_CHANNEL: ok = reg(D, 1, i) && reg(L + R, 1, i); break;
      case SHCOD_COPY_REAL: ok = reg(A, 1, i) && reg(B, 1, i); break;
      case SHCOD_COPY_VEC: ok = reg(A, 4, i) && reg(B, 4, i); break;
      case SHCOD_MAKE_VEC:
        // The last two source registers are packed into the following word, the third in its low
        // 16 bits and the fourth in its high 16 bits.
        ok = reg(D, 4, i) && reg(L, 1, i) && reg(R, 1, i) && reg(w[i + 1] & 0xFFFF, 1, i) && reg(w[i + 1] >> 16, 1, i);
        break;
      case SHCOD_LVIEW:
      case SHCOD_WTM:
        ok = reg(A, 4, i);
        if (ok && B > 3)
          ok = fail("state code word %u: matrix row %u", i, B);
        break;
      case SHCOD_SET_GVEC: ok = reg(A, 4, i) && global(B, {SHVT_COLOR4}, i); break;
      case SHCOD_SET_GREAL: ok = reg(A, 1, i) && global(B, {SHVT_REAL}, i); break;
      case SHCOD_SET_GINT: ok = reg(A, 1, i) && global(B, {SHVT_INT}, i); break;
      case SHCOD_CALL_FUNCTION:
      {
        const int id = int(D), n = get_stcode_function_arg_count(id);
        if (id >= BF_COUNT || int(R) != n)
        {
          ok = fail("state code word %u: function %u with %u arguments", i, D, R);
          break;
        }
        // L is the first register of the result: four registers when the function's result type is
        // 1, otherwise one. The words after the instruction then hold one register index per
        // argument, whose width depends on the kind of that argument.
        ok = reg(L, get_stcode_function_result_type(id) == 1 ? 4 : 1, i);
        for (int k = 0; ok && k < n; k++)
          ok = reg(w[i + 1 + k], get_stcode_function_arg_kind(id, k) == STCODE_ARG_VECTOR ? 4 : 1, i);
        break;
      }
      case SHCOD_CULL:
      case SHCOD_COLORWRITE:
      case SHCOD_ZWRITE_IMM:
      case SHCOD_ZTEST:
      case SHCOD_UNUSED50:
        // The top bit selects between a register operand, with its index in the low 15 bits of H,
        // and an immediate one. An immediate SHCOD_COLORWRITE of 0x1000000 or more carries a
        // target number plus one in its top byte: 0x08 means target 7 and passes, 0x09 means
        // target 8 and fails.
        if (x & 0x80000000u)
          ok = reg(H & 0x7FFF, 1, i);
        else if (x >= 0x1000000u && shcod::op(x) == SHCOD_COLORWRITE && (x >> 24) - 1 >= 8)
          ok = fail("state code word %u: colour target %u", i, (x >> 24) - 1);
        break;
      case SHCOD_ZBIAS:
      case SHCOD_SLOPEZBIAS: ok = reg(H, 1, i); break;
      case SHCOD_INVERSE: ok = reg(A, B == 4 ? 4 : 1, i); break;
      case SHCOD_RWTEX: ok = reg(B, 2, i); break;
      case SHCOD_CS_CONST: ok = reg(B, 4, i); break;
      case SHCOD_BUFFER:
      case SHCOD_CONST_BUFFER: ok = reg(B, 2, i); break;
      default: break; // no operands read, or illegal where it runs (stopped before reading)
    }
    if (!ok)
      return false;
    i += len;
  }
  return true;
}

// Finds where the instructions of one program start, reads a static header if there is one, and
// hands the parts to instructions(). It claims nothing, since the words were claimed with the
// state code table, so the same program may be checked repeatedly in different contexts.
bool Checker::program(uint32_t index, const StcodeCtx &ctx)
{
  if (index >= stcodeCount)
    return fail("state code %u beyond the %u programs", index, stcodeCount);
  const FileTab &t = stcode[index];
  const uint32_t *w = reinterpret_cast<const uint32_t *>(base + t.ofs);
  const uint32_t n = t.count;
  StaticLists none;
  // Unpacks the two header words of a static part. The first holds, above its opcode byte, the
  // texture, vertex constant and pixel constant counts: 0x020301 in its upper 24 bits means 1
  // texture, 3 vertex constants and 2 pixel constants. The second holds the three bases, starting
  // with the pixel base in the low byte.
  auto header = [&](const uint32_t *h, StaticLists &sl) {
    sl.on = true;
    sl.tex = int((h[0] >> 8) & 0xFF);
    sl.vs = int((h[0] >> 16) & 0xFF);
    sl.ps = int(h[0] >> 24);
    sl.psBase = int(h[1] & 0xFF);
    sl.vsBase = int((h[1] >> 8) & 0xFF);
    sl.texBase = int((h[1] >> 16) & 0xFF);
    // Two bases of 0xFF without pixel constants are a special mark, not real bases: the vertex
    // list then starts at constant 0x800, a number too large for the base's single byte.
    if (sl.psBase == 0xFF && sl.vsBase == 0xFF && sl.ps == 0)
    {
      sl.vsBase = 0x800;
      sl.psBase = 0;
    }
  };
  if (ctx.kind == StcodeCtx::PASS_STATIC)
  {
    if (n < 2)
      return fail("static state code %u has no header", index);
    StaticLists sl;
    header(w, sl);
    return instructions(w, 2, n, ctx, sl);
  }
  if (ctx.kind == StcodeCtx::BLOCK && n >= 1 && shcod::op(w[0]) == SHCOD_BLK_ICODE_LEN)
  {
    // The length counts the words after this one, so the static part is words 1 to len and the
    // dynamic part starts at len + 1. With len 5 and n 8, words 1 and 2 are the static header, 3
    // to 5 static instructions, and 6 and 7 dynamic ones.
    const uint32_t len = shcod::h(w[0]);
    if (uint64_t(len) + 1 > n)
      return fail("block code %u: static part of %u words runs past its %u words", index, len, n);
    if (len >= 2 && shcod::op(w[1]) == SHCOD_STATIC_BLOCK)
    {
      StaticLists sl;
      header(w + 1, sl);
      if (!instructions(w, 3, len + 1, ctx, sl))
        return false;
    }
    return instructions(w, len + 1, n, ctx, none);
  }
  return instructions(w, 0, n, ctx, none);
}

// A GLSL blob as the driver reads it: its text must end inside the blob.
bool check_blob(Checker &c, const FileTab &t, const char *what)
{
  const uint8_t *p = c.base + t.ofs;
  const uint32_t bytes = t.count * 4;
  // The packed form has a four-byte tag and a four-byte packed size before its data, hence the 8
  // that is subtracted. Only the size is checked here; the data itself is not unpacked.
  if (bytes >= 8 && !memcmp(p, "GL.z", 4))
  {
    uint32_t packed;
    memcpy(&packed, p + 4, 4);
    if (packed > bytes - 8)
      return c.fail("%s: packed size %u beyond the blob", what, packed);
    return true;
  }
  uint32_t skip = 0;
  if (bytes >= 4 && memcmp(p, "#ver", 4))
  {
    uint32_t first;
    memcpy(&first, p, 4);
    // The first four bytes are read as a number. Four characters of plain text always give far
    // more than 4096, so a small value means that 8 bytes of other data stand before the text.
    if (first < 4097)
      skip = 8;
  }
  // Testing skip first keeps bytes - skip from wrapping: a blob of a single word with a small
  // value gets skip 8 with only 4 bytes there, and is refused.
  if (skip > bytes || !memchr(p + skip, 0, bytes - skip))
    return c.fail("%s: its text has no end", what);
  return true;
}

// Both helpers rely on the order of the SHVT_ values: types up to SHVT_REAL are four-byte numbers,
// and those from SHVT_TEXTURE on need 8-byte alignment. A new type inserted between them would
// silently take on the size and alignment of its neighbours.
uint32_t var_value_bytes(uint8_t type) { return type <= SHVT_REAL ? 4 : 16; }
uint32_t var_value_align(uint8_t type) { return type >= SHVT_TEXTURE ? 8 : 4; }

// The type is checked before the reference, because the size and alignment of the value depend on
// it. Each value is claimed, so two variables cannot share one. Globals must have a value; a local
// variable may be stored without one.
bool check_vars(Checker &c, const FileTab &t, uint32_t names, const char *what, bool requireValue)
{
  for (uint32_t i = 0; i < t.count; i++)
  {
    const uint32_t at = t.ofs + i * 16;
    const uint16_t nameId = c.u16(at + 8);
    const uint8_t type = c.base[at + 10];
    if (nameId >= names)
      return c.fail("%s %u: name %u beyond the %u names", what, i, nameId, names);
    if (type > SHVT_BUFFER)
      return c.fail("%s %u: type %u", what, i, type);
    uint32_t v;
    if (!c.ref(at, var_value_bytes(type), var_value_align(type), v, what))
      return false;
    if (v == NONE_REF && requireValue)
      return c.fail("%s %u has no value", what, i);
  }
  return true;
}

bool check_components(Checker &c, const FileTab &t, uint32_t intervals, const char *what)
{
  for (uint32_t i = 0; i < t.count; i++)
    if (c.u16(t.ofs + i * 4) >= intervals)
      return c.fail("%s %u: interval %u beyond the %u intervals", what, i, c.u16(t.ofs + i * 4), intervals);
  return true;
}

// The root record's tables.
struct RootTables
{
  FileTab rstates, stcode, vs, ps, vsIds, psIds, intervals, varNames, globals, gvMap, classNames, classes, blockNames;
};

// The header and the root record are not claimed: relocation copies the root out before it
// writes anything, so a reference of offset 0 (the image start) is as good as any other.
constexpr uint32_t root_at(uint32_t r) { return HEADER_SIZE + r; }

// The root's tables, their counts that must agree, and the register count.
bool check_root(Checker &c, RootTables &t)
{
  // These come first because the later checks read through the offsets found here. Records that
  // hold references need 8-byte alignment, since relocation writes pointers over them in place;
  // tables of plain numbers need only that of their elements.
  if (!c.table(root_at(R_RSTATES), 24, 4, t.rstates, "render states") ||
      !c.table(root_at(R_STCODE), 16, 8, t.stcode, "state code table") ||
      !c.table(root_at(R_VS), 16, 8, t.vs, "vertex shader table") ||
      !c.table(root_at(R_PS), 16, 8, t.ps, "pixel shader table") ||
      !c.table(root_at(R_VSIDS), 4, 4, t.vsIds, "vertex shader ids") ||
      !c.table(root_at(R_PSIDS), 4, 4, t.psIds, "pixel shader ids") ||
      !c.table(root_at(R_INTERVALS), 16, 8, t.intervals, "intervals") ||
      !c.table(root_at(R_VARNAMES), 8, 8, t.varNames, "variable names") ||
      !c.table(root_at(R_GLOBALS), 16, 8, t.globals, "global variables") ||
      !c.table(root_at(R_GVMAP), 4, 4, t.gvMap, "global mapping") ||
      !c.table(root_at(R_CLASSNAMES), 8, 8, t.classNames, "class names") ||
      !c.table(root_at(R_CLASSES), 136, 8, t.classes, "classes") ||
      !c.table(root_at(R_BLOCKNAMES), 8, 8, t.blockNames, "block names"))
    return false;
  // Table 0x90 is tested for bounds, so the pointer relocation makes of it stays in the image, but
  // it is not claimed and may therefore overlap other data.
  FileTab unused;
  if (!c.table(root_at(R_UNUSED90), 1, 1, unused, "table 0x90", false))
    return false;
  if (t.vsIds.count != t.vs.count || t.psIds.count != t.ps.count)
    return c.fail("the shader id tables do not match the shader tables (%u/%u, %u/%u)", t.vsIds.count, t.vs.count,
      t.psIds.count, t.ps.count);
  // find_shader_class looks a name up in the name table and uses the resulting index on the class
  // table, so the two must be equally long.
  if (t.classNames.count != t.classes.count)
    return c.fail("%u class names for %u classes", t.classNames.count, t.classes.count);
  // Read as a signed number, so a stored 0xFFFFFFFF becomes -1 and is refused. The accepted value
  // is the limit Checker::reg applies to every register operand.
  int32_t maxReg;
  memcpy(&maxReg, c.base + root_at(R_MAXREG), 4);
  if (maxReg < 0 || maxReg > MAX_REGS)
    return c.fail("register count %d", maxReg);
  c.maxRegs = maxReg;
  return true;
}

// The state code programs' tables and the shader blobs.
bool check_programs_and_blobs(Checker &c, const RootTables &t)
{
  c.stcodeCount = t.stcode.count;
  c.stcode.resize(t.stcode.count);
  for (uint32_t i = 0; i < t.stcode.count; i++)
    if (!c.table(t.stcode.ofs + i * 16, 4, 4, c.stcode[i], "state code"))
      return false;
  // An empty shader entry is allowed and its text is not examined. The blobs are claimed like any
  // table of words, so two entries cannot point at the same blob.
  for (const FileTab *shTab : {&t.vs, &t.ps})
    for (uint32_t i = 0; i < shTab->count; i++)
    {
      FileTab blob;
      const char *what = shTab == &t.vs ? "vertex shader" : "pixel shader";
      if (!c.table(shTab->ofs + i * 16, 4, 4, blob, what))
        return false;
      if (blob.count && !check_blob(c, blob, what))
        return false;
    }
  return true;
}

// The sorted name tables, the global variables and their mapping, the intervals.
bool check_names_and_vars(Checker &c, const RootTables &t)
{
  const uint8_t *b = c.base;
  if (!c.sortedNames(t.varNames, "variable name") || !c.sortedNames(t.classNames, "class name") ||
      !c.sortedNames(t.blockNames, "block name"))
    return false;
  if (!check_vars(c, t.globals, t.varNames.count, "global variable", true))
    return false;
  // Copies the type byte of each 16-byte record, which check_vars has just validated. The state
  // code checks look types up here, so this must happen before check_blocks and check_class run.
  c.globalTypes.resize(t.globals.count);
  for (uint32_t i = 0; i < t.globals.count; i++)
    c.globalTypes[i] = b[t.globals.ofs + i * 16 + 10];
  for (uint32_t i = 0, prev = 0; i < t.gvMap.count; i++)
  {
    // An entry packs a name id in its low half and a global's index in its high half: 0x00020005
    // maps name 5 to global 2. The name ids must rise strictly, so a name can appear only once;
    // the first entry is exempt from the comparison, which allows name 0.
    const uint32_t e = c.u32(t.gvMap.ofs + i * 4);
    if ((e & 0xFFFF) >= t.varNames.count || (e >> 16) >= t.globals.count)
      return c.fail("global mapping %u: 0x%08X names no variable", i, e);
    if (i && (e & 0xFFFF) <= prev)
      return c.fail("global mapping %u is not sorted", i);
    prev = e & 0xFFFF;
  }
  for (uint32_t i = 0; i < t.intervals.count; i++)
  {
    const uint32_t at = t.intervals.ofs + i * 16;
    const uint8_t kind = b[at + 10], n = b[at + 11];
    if (kind > INTERVAL_GLOBAL_VAR)
      return c.fail("interval %u: kind %u", i, kind);
    // An interval of kind INTERVAL_MATERIAL_FLAG is let through with any name id, so that field
    // must not be used as an index without looking at the kind first.
    if (kind != INTERVAL_MATERIAL_FLAG && c.u16(at + 8) >= t.varNames.count)
      return c.fail("interval %u: name %u beyond the names", i, c.u16(at + 8));
    uint32_t bounds;
    if (!c.ref(at, n * 4u, 4, bounds, "interval bounds"))
      return false;
    if (n && bounds == NONE_REF)
      return c.fail("interval %u has %u bounds and none stored", i, n);
  }
  return true;
}

// Block i's list of supported states: 0xFFFF-terminated inside the image, or none when the
// block does not restrict them.
bool check_block_states(Checker &c, uint32_t i, uint32_t at)
{
  uint32_t list;
  if (!c.ref(at + 16, 0, 2, list, "supported states", false))
    return false;
  if (list == NONE_REF)
  {
    if (c.u16(at + 4))
      return c.fail("block %u restricts the states and lists none", i);
    return true;
  }
  uint32_t n = 0;
  // The list has no stored length, so its end is searched for, testing each pair of bytes before
  // reading it; without a terminator the search stops at the end of the image. Three states give n
  // = 3 and a claim of 8 bytes, terminator included.
  for (;; n++)
  {
    if (!c.inside(list + n * 2u, 2) || list % 2)
      return c.fail("block %u: supported states run past the image", i);
    if (c.u16(list + n * 2) == 0xFFFF)
      break;
  }
  return c.claim(list, (n + 1) * 2u, 2, "supported states");
}

// The shader blocks: names, state code and supported states.
bool check_blocks(Checker &c, const RootTables &t)
{
  const uint8_t *b = c.base;
  uint32_t blocks = NONE_REF;
  // The blocks are a bare reference without a count, so the number of block names serves as their
  // count. Without names the reference is not examined at all.
  if (t.blockNames.count)
  {
    if (!c.ref(root_at(R_BLOCKS), t.blockNames.count * 24u, 8, blocks, "blocks"))
      return false;
    if (blocks == NONE_REF)
      return c.fail("%u block names and no blocks", t.blockNames.count);
  }
  for (uint32_t i = 0; i < t.blockNames.count; i++)
  {
    const uint32_t at = blocks + i * 24;
    // Both fields are signed so that negative values can be recognised: a code of -1 means the
    // block has no state code, and any other negative value is an error.
    int16_t code, nameId;
    memcpy(&code, b + at + 8, 2);
    memcpy(&nameId, b + at + 10, 2);
    if (nameId < 0 || uint32_t(nameId) >= t.blockNames.count)
      return c.fail("block %u: name %d", i, nameId);
    if (code != -1 && (code < 0 || !c.program(uint32_t(code), {StcodeCtx::BLOCK, 0})))
      return c.fail("block %u: state code %d", i, code);
    if (!check_block_states(c, i, at))
      return false;
  }
  return true;
}

// A class's tables, as check_class_code needs them.
struct ClassTables
{
  FileTab codes, stTable, stComps, locals, unusedTab, passes, init;
};

// Class ci's init code: textures and colours set local variables of the class.
bool check_class_init(Checker &c, uint32_t ci, const ClassTables &ct)
{
  // Each pair holds a local variable's index and an instruction word with the opcode in its low
  // byte and a slot in the 12 bits above it. Texture slots 0 to 15 are allowed. The range test for
  // colours relies on the opcodes from SHCOD_DIFFUSE to SHCOD_AMBIENT being consecutive.
  for (uint32_t k = 0; k < ct.init.count; k++)
  {
    int32_t v;
    memcpy(&v, c.base + ct.init.ofs + k * 8, 4);
    const uint32_t op = c.u32(ct.init.ofs + k * 8 + 4), code = op & 0xFF;
    if ((code == SHCOD_TEXTURE || (code >= SHCOD_DIFFUSE && code <= SHCOD_AMBIENT)) &&
        (v < 0 || uint32_t(v) >= ct.locals.count || (code == SHCOD_TEXTURE && ((op >> 8) & 0xFFF) >= 16)))
      return c.fail("class %u init code %u: variable %d, op 0x%08X", ci, k, v, op);
  }
  return true;
}

// Class ci's passes: their references, global snapshots, state codes and render states.
bool check_class_passes(Checker &c, const RootTables &t, uint32_t ci, const ClassTables &ct)
{
  for (uint32_t p = 0; p < ct.passes.count; p++)
  {
    const uint32_t pa = ct.passes.ofs + p * 64;
    uint32_t ids, dummy;
    if (!c.ref(pa, 10, 2, ids, "pass ids") || !c.ref(pa + 0x08, 0, 1, dummy, "pass reference", false) ||
        !c.ref(pa + 0x10, 0, 1, dummy, "pass reference", false) || !c.ref(pa + 0x18, 0, 1, dummy, "pass reference", false))
      return false;
    FileTab t20, snap;
    if (!c.table(pa + 0x20, 1, 1, t20, "pass table 0x20", false) || !c.table(pa + 0x30, 8, 4, snap, "global snapshot"))
      return false;
    // A snapshot entry is 8 bytes and starts with the index of a global, which must exist.
    for (uint32_t k = 0; k < snap.count; k++)
      if (c.u32(snap.ofs + k * 8) >= t.globals.count)
        return c.fail("class %u pass %u: snapshot global %u", ci, p, c.u32(snap.ofs + k * 8));
    if (ids == NONE_REF)
      continue;
    const uint16_t st = c.u16(ids + 4), stblk = c.u16(ids + 6), rs = c.u16(ids + 8);
    // The dynamic code may be absent, marked by NO_STCODE, but a pass with ids must have a static
    // code and a render state. Passes without ids were skipped above.
    if ((st != NO_STCODE && st >= t.stcode.count) || stblk >= t.stcode.count || rs >= t.rstates.count)
      return c.fail("class %u pass %u: code %u, static code %u, render state %u", ci, p, st, stblk, rs);
  }
  return true;
}

// Code k's variable map: sorted local variables, each inside the code's storage.
bool check_var_map(Checker &c, uint32_t ci, uint32_t k, const FileTab &varMap, const FileTab &locals, int16_t varSize)
{
  for (uint32_t m = 0, prev = 0; m < varMap.count; m++)
  {
    // The low half names the local variable and the high half its byte offset in the code's
    // storage. 0x00100003 puts variable 3 at byte 16; if that is a 16-byte colour, varSize must be
    // at least 32. Variables must rise strictly, so none is mapped twice.
    const uint32_t e = c.u32(varMap.ofs + m * 4), v = e & 0xFFFF, ofs = e >> 16;
    if (v >= locals.count)
      return c.fail("class %u code %u: variable map names variable %u", ci, k, v);
    const uint8_t type = c.base[locals.ofs + v * 16 + 10];
    if (ofs + var_value_bytes(type) > uint32_t(varSize) || ofs % var_value_align(type))
      return c.fail("class %u code %u: variable %u at storage offset %u", ci, k, v, ofs);
    if (m && v <= prev)
      return c.fail("class %u code %u: variable map is not sorted", ci, k);
    prev = v;
  }
  return true;
}

// Code k's init code: textures and colours written inside the code's storage.
bool check_code_init(Checker &c, uint32_t ci, uint32_t k, const FileTab &cinit, int16_t varSize)
{
  for (uint32_t m = 0; m < cinit.count; m++)
  {
    int32_t ofs;
    memcpy(&ofs, c.base + cinit.ofs + m * 8, 4);
    const uint32_t op = c.u32(cinit.ofs + m * 8 + 4), code = op & 0xFF;
    const bool tex = code == SHCOD_TEXTURE, colour = code >= SHCOD_DIFFUSE && code <= SHCOD_AMBIENT;
    // Unlike in a class's init code, the first word here is a byte offset into the code's storage,
    // not a variable index. Textures and colours both take 16 bytes, but a texture must start on a
    // multiple of 8 and a colour on a multiple of 4.
    if ((tex || colour) && (ofs < 0 || ofs + 16 > varSize || ofs % (tex ? 8 : 4) || (tex && ((op >> 8) & 0xFFF) >= 16)))
      return c.fail("class %u code %u init %u: offset %d, op 0x%08X", ci, k, m, ofs, op);
  }
  return true;
}

// Code k of class ci: its tables, storage size, components, its passes inside the class's,
// variable map, init code and the state code of every pass it runs.
bool check_class_code(Checker &c, const RootTables &t, uint32_t ci, const ClassTables &ct, uint32_t k)
{
  const uint32_t ca = ct.codes.ofs + k * 120;
  FileTab dynTable, dynComps, run, varMap, channels, cinit;
  uint32_t dummy;
  if (!c.table(ca + 0x00, 2, 2, dynTable, "dynamic variant table") ||
      !c.table(ca + 0x10, 4, 2, dynComps, "dynamic components") || !c.table(ca + 0x28, 64, 8, run, "pass run", false) ||
      !c.table(ca + 0x38, 4, 4, varMap, "variable map") || !c.table(ca + 0x48, 24, 4, channels, "channels") ||
      !c.table(ca + 0x58, 8, 4, cinit, "code init code") || !c.ref(ca + 0x70, 0, 1, dummy, "code reference", false))
    return false;
  int16_t varSize;
  memcpy(&varSize, c.base + ca + 0x68, 2);
  if (varSize < 0)
    return c.fail("class %u code %u: storage size %d", ci, k, varSize);
  if (!check_components(c, dynComps, t.intervals.count, "dynamic component"))
    return false;
  // The run must start on a pass boundary and end inside the class's table. With the table at 1000
  // and the run at 1128, the run starts at pass 2, so a run of 3 needs a table of at least 5.
  // Relocation visits passes through the class table only, so a pass outside it would keep its raw
  // offsets.
  if (run.count && (run.ofs < ct.passes.ofs || (run.ofs - ct.passes.ofs) % 64 ||
                     (run.ofs - ct.passes.ofs) / 64 + uint64_t(run.count) > ct.passes.count))
    return c.fail("class %u code %u: its passes lie outside the class's pass table", ci, k);
  if (!check_var_map(c, ci, k, varMap, ct.locals, varSize) || !check_code_init(c, ci, k, cinit, varSize))
    return false;
  for (uint32_t p = 0; p < run.count; p++)
  {
    // Reading the ids without another bounds test is sound because check_class_passes has already
    // checked every pass of the class, and the run lies among them. Programs are checked once per
    // code that runs them, since the permitted storage depends on that code's varSize.
    const uint32_t ids = c.u32(run.ofs + p * 64);
    if (ids & NONE_REF)
      continue;
    const uint16_t st = c.u16(ids + 4), stblk = c.u16(ids + 6);
    if (st != NO_STCODE && !c.program(st, {StcodeCtx::PASS_DYNAMIC, varSize}))
      return false;
    if (!c.program(stblk, {StcodeCtx::PASS_STATIC, varSize}))
      return false;
  }
  return true;
}

// Class ci: its tables, name, components, local variables, init code, passes and codes.
bool check_class(Checker &c, const RootTables &t, uint32_t ci)
{
  const uint32_t at = t.classes.ofs + ci * 136;
  ClassTables ct;
  if (!c.table(at + 0x00, 120, 8, ct.codes, "codes") || !c.table(at + 0x10, 2, 2, ct.stTable, "static variant table") ||
      !c.table(at + 0x20, 4, 2, ct.stComps, "static components") ||
      !c.table(at + 0x38, 16, 8, ct.locals, "local variables") ||
      !c.table(at + 0x48, 1, 1, ct.unusedTab, "class table 0x48", false) ||
      !c.table(at + 0x68, 64, 8, ct.passes, "passes") || !c.table(at + 0x78, 8, 4, ct.init, "class init code"))
    return false;
  int32_t nameId;
  memcpy(&nameId, c.base + at + 0x60, 4);
  if (nameId < 0 || uint32_t(nameId) >= t.classNames.count)
    return c.fail("class %u: name %d", ci, nameId);
  if (!check_components(c, ct.stComps, t.intervals.count, "static component") ||
      !check_vars(c, ct.locals, t.varNames.count, "local variable", false))
    return false;
  // The passes must be checked before the codes, as check_class_code follows the pass ids without
  // testing them again.
  if (!check_class_init(c, ci, ct) || !check_class_passes(c, t, ci, ct))
    return false;
  for (uint32_t k = 0; k < ct.codes.count; k++)
    if (!check_class_code(c, t, ci, ct, k))
      return false;
  return true;
}

// The arrays of further references to relocate.
bool check_extra_refs(Checker &c)
{
  FileTab extra;
  if (!c.table(root_at(R_EXTRA), 16, 8, extra, "reference arrays"))
    return false;
  for (uint32_t i = 0; i < extra.count; i++)
  {
    FileTab arr;
    if (!c.table(extra.ofs + i * 16, 8, 8, arr, "reference array"))
      return false;
    // The arrays are claimed because their entries get rewritten, but the targets are not: an
    // entry may point into data that another table already owns.
    for (uint32_t k = 0; k < arr.count; k++)
    {
      uint32_t dummy;
      if (!c.ref(arr.ofs + k * 8, 0, 1, dummy, "reference", false))
        return false;
    }
  }
  return true;
}

// The order matters. The root comes first because it supplies the tables, then the programs and
// global types that the state code in blocks and classes is checked against. The overlap test
// comes last, when all claims are known.
bool check_image(Checker &c)
{
  RootTables t;
  if (!check_root(c, t) || !check_programs_and_blobs(c, t) || !check_names_and_vars(c, t) || !check_blocks(c, t))
    return false;
  for (uint32_t ci = 0; ci < t.classes.count; ci++)
    if (!check_class(c, t, ci))
      return false;
  return check_extra_refs(c) && c.regionsDisjoint();
}

// Relocation of a checked image.
struct Relocator
{
  // Expects an image that passed check_image and repeats none of its tests. A header or reference
  // may be converted only once: a second pass would read half of a pointer as an offset.
  uint8_t *base;
  template <typename T>
  void table(void *at) const
  {
    // Both words are copied out before anything is stored, because the pointer written to the same
    // place covers the eight bytes that held the offset and the count.
    uint32_t ofs, count;
    memcpy(&ofs, at, 4);
    memcpy(&count, (uint8_t *)at + 4, 4);
    auto *t = static_cast<Table<T> *>(at);
    t->data = count ? reinterpret_cast<T *>(base + ofs) : nullptr;
    t->count = count;
    t->reserved = 0;
  }
  template <typename T>
  void ref(void *at) const
  {
    uint32_t ofs;
    memcpy(&ofs, at, 4);
    static_cast<Ref<T> *>(at)->ptr = (ofs & NONE_REF) ? nullptr : reinterpret_cast<T *>(base + ofs);
  }
};

// Builds the root in the dump from a copy and converts everything else in place, so the image
// afterwards holds live pointers and must neither move nor be treated as file data. Outer tables
// are converted before the loops over their elements, which already go through the new pointers.
void relocate(ShaderBinDump &d, uint8_t *base)
{
  Relocator r{base};
  Root &root = d;
  memcpy(&root, base + HEADER_SIZE, ROOT_SIZE);
  uint8_t *rp = reinterpret_cast<uint8_t *>(&root);
  uint32_t blockRef[2];
  memcpy(blockRef, rp + R_BLOCKS, 8);
  FileTab extra;
  memcpy(&extra.ofs, rp + R_EXTRA, 4);
  memcpy(&extra.count, rp + R_EXTRA + 4, 4);

  r.table<RenderStateBytes>(&root.renderStates);
  r.table<Table<uint32_t>>(&root.stcode);
  r.table<Table<uint32_t>>(&root.vertexShaders);
  r.table<Table<uint32_t>>(&root.pixelShaders);
  r.table<int32_t>(&root.vsIds);
  r.table<int32_t>(&root.psIds);
  r.table<Interval>(&root.intervals);
  r.table<Ref<const char>>(&root.varNames);
  r.table<VariableRec>(&root.globals);
  r.table<uint8_t>(&root.unusedTab);
  r.table<uint32_t>(&root.gvMap);
  r.table<Ref<const char>>(&root.classNames);
  r.table<Class>(&root.classes);
  r.table<Ref<const char>>(&root.blockNames);
  // Two zero words mean there are no blocks. Offset 0 is otherwise a valid reference, so without
  // this case the pointer would be set to the start of the image instead of null.
  if (blockRef[0] == 0 && blockRef[1] == 0)
    root.blocks.ptr = nullptr;
  else
    r.ref<Block>(&root.blocks);
  root.extraRefs = {};

  for (uint32_t i = 0; i < extra.count; i++)
  {
    auto *arr = reinterpret_cast<Table<Ref<void>> *>(base + extra.ofs + i * 16);
    r.table<Ref<void>>(arr);
    for (auto &e : *arr)
      r.ref<void>(&e);
  }
  for (auto &t : root.stcode)
    r.table<uint32_t>(&t);
  for (auto &t : root.vertexShaders)
    r.table<uint32_t>(&t);
  for (auto &t : root.pixelShaders)
    r.table<uint32_t>(&t);
  for (auto &v : root.globals)
    r.ref<void>(&v.value);
  for (auto &iv : root.intervals)
    r.ref<float>(&iv.bounds);
  for (auto &n : root.varNames)
    r.ref<const char>(&n);
  for (auto &n : root.classNames)
    r.ref<const char>(&n);
  for (auto &n : root.blockNames)
    r.ref<const char>(&n);
  for (uint32_t i = 0; root.blocks.ptr && i < root.blockNames.count; i++)
    r.ref<uint16_t>(&root.blocks.ptr[i].supported);
  // The ids stored in the file are discarded, and every entry of both tables starts out as -1.
  for (auto &id : root.vsIds)
    id = -1;
  for (auto &id : root.psIds)
    id = -1;

  for (Class &c : root.classes)
  {
    r.table<Code>(&c.codes);
    r.table<uint16_t>(&c.staticVariantTable);
    r.table<VariantComponent>(&c.staticComponents);
    r.table<VariableRec>(&c.localVars);
    r.table<uint8_t>(&c.unusedTab);
    r.table<Pass>(&c.passes);
    r.table<InitCodePair>(&c.initCode);
    for (auto &v : c.localVars)
      r.ref<void>(&v.value);
    // The class name is taken from the relocated name table, so the loop over classNames has to
    // run before this one.
    c.name = root.classNames[uint32_t(c.nameId)].ptr;
    for (Code &code : c.codes)
    {
      r.table<uint16_t>(&code.dynVariantTable);
      r.table<VariantComponent>(&code.dynComponents);
      r.table<Pass>(&code.passes);
      r.table<uint32_t>(&code.varMap);
      r.table<ChannelRec>(&code.channels);
      r.table<InitCodePair>(&code.initCode);
      r.ref<void>(&code.unused);
    }
    // The passes are converted here, once each, and not through the codes: their runs point into
    // this same table and may overlap, so going through them could convert a pass twice.
    for (Pass &p : c.passes)
    {
      r.ref<PassIds>(&p.ids);
      r.ref<void>(&p.unused1);
      r.ref<void>(&p.unused2);
      r.ref<void>(&p.unused3);
      r.table<uint8_t>(&p.unusedTab);
      r.table<GlobalSnapshotPair>(&p.globalSnapshot);
    }
  }
}

// Forgets the image without freeing it, so an owner must free it first. The result is an empty
// dump: with all counts zero, a lookup such as find_shader_class returns null.
void clear_root(ShaderBinDump &d)
{
  memset(static_cast<Root *>(&d), 0, sizeof(Root));
  d.imageBuf = nullptr;
  d.imageAllocBase = nullptr;
  d.imageSize = 0;
  d.ownsImage = false;
}

// Reads 16 bytes, so the caller must have tested the size beforehand. The last header word counts
// the bytes after the header, not the whole image.
bool header_ok(const uint8_t *p, uint32_t size, char *err, int err_size)
{
  uint32_t h[4];
  memcpy(h, p, 16);
  if (h[0] != MAGIC_VSPS || h[1] != KIND_PLAIN || h[2] != VERSION || h[3] != size - HEADER_SIZE)
  {
    snprintf(err, size_t(err_size), "header %08X %08X %08X size %u for an image of %u bytes", h[0], h[1], h[2], h[3], size);
    return false;
  }
  return true;
}
} // namespace

ShaderBinDump &shBinDump() { return the_dump; }

const char *get_shaders_bindump_error() { return last_error; }

// Leaves the image unchanged on success and on failure. It writes err in both cases, emptying it
// on success, so err must point to a real buffer.
bool shaders_bindump_check_image(void *image, int size, char *err, int err_size)
{
  if (!image || size < HEADER_SIZE + ROOT_SIZE || (uintptr_t(image) & 15))
  {
    snprintf(err, size_t(err_size), "image of %d bytes at %p is too short or not aligned", size, image);
    return false;
  }
  if (!header_ok(static_cast<uint8_t *>(image), uint32_t(size), err, err_size))
    return false;
  Checker c(static_cast<uint8_t *>(image), uint32_t(size));
  if (!check_image(c))
  {
    snprintf(err, size_t(err_size), "%s", c.err.c_str());
    return false;
  }
  err[0] = 0;
  return true;
}

// The old contents of dump are released first, so after a failure the dump is empty rather than
// unchanged, and image must not be a buffer the dump already owns. With not_owned false, release
// later frees image itself through default_allocator, so it must have been allocated there.
bool init_shaders_bindump(ShaderBinDump &dump, void *image, int size, bool not_owned, LoadError *err)
{
  release_shaders_bindump(dump);
  clear_load_error(err);
  if (!shaders_bindump_check_image(image, size, last_error, sizeof(last_error)))
  {
    logerr("[SH] invalid shader dump: %s", last_error);
    set_load_error(err, LOAD_ERR_DAMAGED, "invalid shader dump: %s", last_error);
    return false;
  }
  relocate(dump, static_cast<uint8_t *>(image));
  dump.imageBuf = image;
  dump.imageSize = size;
  dump.ownsImage = !not_owned;
  if (&dump == &the_dump)
    init_shader_dump_globals();
  return true;
}

static const char *stream_name(IGenLoad &crd)
{
  const char *n = crd.getTargetName();
  return n && *n ? n : "(stream)";
}

// size covers the whole dump in the stream, including the 16 header bytes read here to tell the
// plain form from the packed one. A short or cut plain dump is reported through err; an unknown
// header or an impossible unpacked size ends in VX_FATAL.
bool load_shaders_bindump(ShaderBinDump &dump, IGenLoad &crd, int size, LoadError *err)
{
  release_shaders_bindump(dump);
  clear_load_error(err);
  uint32_t h[4];
  if (crd.tryRead(h, 16) != 16)
  {
    set_load_error(err, LOAD_ERR_DAMAGED, "shader dump '%s' is shorter than its header", stream_name(crd));
    return false;
  }
  uint8_t *buf = nullptr;
  void *allocBase = nullptr;
  int len = 0;
  if (h[0] == MAGIC_VSPS && h[1] == KIND_PLAIN)
  {
    if (size < HEADER_SIZE)
    {
      set_load_error(err, LOAD_ERR_DAMAGED, "shader dump '%s' of %d bytes is shorter than its header", stream_name(crd),
        size);
      return false;
    }
    len = size;
    buf = static_cast<uint8_t *>(default_allocator->allocAligned(size_t(len), 16, &allocBase));
    memcpy(buf, h, 16);
    if (crd.tryRead(buf + 16, len - 16) != len - 16)
    {
      default_allocator->free(allocBase);
      set_load_error(err, LOAD_ERR_DAMAGED, "shader dump '%s' is cut: fewer than its %d bytes", stream_name(crd), len);
      return false;
    }
  }
  else if (h[0] == MAGIC_VSPS && h[1] == KIND_PACKED)
  {
    // The total is bounded by zlib's largest expansion of the packed bytes.
    if (h[3] < uint32_t(HEADER_SIZE) || h[3] > 0x7FFFFFF0u ||
        uint64_t(h[3]) > (uint64_t(size > 16 ? size - 16 : 0) + 1) * 1032)
      VX_FATAL("exception: LoadException(\"ZLIB read error\", -1)");
    // The packed data holds a complete image with a header of its own, so h is not copied into the
    // buffer and init_shaders_bindump checks the unpacked header. For 1000 packed bytes the limit
    // just applied is 1001 * 1032 = 1033032 bytes.
    len = int(h[3]);
    buf = static_cast<uint8_t *>(default_allocator->allocAligned(size_t(len), 16, &allocBase));
    ZlibLoadCB z(crd, size - 16);
    z.read(buf, len);
    z.close();
  }
  else
    VX_FATAL("can't load shaders, header %d %d", int(h[0]), int(h[1]));

  // Passed as not owned, so the dump never takes charge of a buffer that fails the check, and this
  // function frees it. Ownership moves to the dump below, together with allocBase, which is the
  // address the allocator needs back and may differ from the aligned buf.
  if (!init_shaders_bindump(dump, buf, len, true, err))
  {
    default_allocator->free(allocBase);
    return false;
  }
  dump.imageAllocBase = allocBase;
  dump.ownsImage = true;
  return true;
}

// Harmless on a dump that is already empty. Views made by copy_shaders_bindump_view are not
// tracked, so they still point into the freed memory and must not be used afterwards.
void release_shaders_bindump(ShaderBinDump &dump)
{
  if (dump.ownsImage && dump.imageBuf)
    default_allocator->free(dump.imageAllocBase ? dump.imageAllocBase : dump.imageBuf);
  clear_root(dump);
  if (&dump == &the_dump)
    init_shader_dump_globals(); // nothing may point into the freed image
}

// Copies the pointers, not the data, so src's image must outlive dst. A view never frees anything.
// dst is overwritten without being released, so it must not own an image at this point.
void copy_shaders_bindump_view(ShaderBinDump &dst, const ShaderBinDump &src)
{
  memcpy(static_cast<Root *>(&dst), static_cast<const Root *>(&src), sizeof(Root));
  dst.imageBuf = src.imageBuf;
  dst.imageAllocBase = nullptr;
  dst.imageSize = src.imageSize;
  dst.ownsImage = false;
}

int find_sorted_name(const Ref<const char> *names, uint32_t count, const char *name)
{
  if (!count || !name)
    return -1;
  int c = strcmp(name, names[0].ptr);
  if (c < 0)
    return -1;
  if (c == 0)
    return 0;
  if (count == 1)
    return -1;
  int hi = int(count) - 1;
  c = strcmp(name, names[hi].ptr);
  if (c > 0)
    return -1;
  if (c == 0)
    return hi;
  // Both ends have been compared already, so the name lies strictly between names[lo] and
  // names[hi], and each step keeps it so. Once the two are adjacent nothing is left between them.
  // Searching e in a, c, e, g tries c, moves lo to 1, then finds e at 2.
  int lo = 0;
  while (hi - lo > 1)
  {
    const int mid = (lo + hi) / 2;
    c = strcmp(name, names[mid].ptr);
    if (c == 0)
      return mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  return -1;
}

const Class *find_shader_class(const ShaderBinDump &dump, const char *name)
{
  const int i = find_sorted_name(dump.classNames.data, dump.classNames.count, name);
  return i < 0 ? nullptr : &dump.classes[uint32_t(i)];
}

// The first half of the table holds ascending keys, the second half their values. In {3, 7, 20,
// 30} key 7 gives 30. A miss returns 0xFFFF, which cannot be told from a stored 0xFFFF.
uint16_t find_exact_in_table(const uint16_t *table, uint32_t count, uint16_t key)
{
  const uint32_t n = count / 2;
  if (!n)
    return 0xFFFF;
  const uint16_t *keys = table, *values = table + n;
  uint32_t lo = 0, hi = n;
  while (lo < hi)
  {
    const uint32_t mid = (lo + hi) / 2;
    if (keys[mid] == key)
      return values[mid];
    if (keys[mid] < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return 0xFFFF;
}

// Uses the same layout, but keys mark the starts of ranges and the value of the range containing
// key is returned. With keys 0, 4, 10 and values 5, 6, 7, key 2 gives 5 and key 5 gives 6. The
// last key only closes the last range: 10 also gives 6, and 11 gives 0xFFFF. Fewer than two keys
// form no range.
uint16_t find_variant_in_table(const uint16_t *table, uint32_t count, uint16_t key)
{
  const uint32_t n = count / 2;
  if (n < 2)
    return 0xFFFF;
  const uint16_t *keys = table, *values = table + n;
  if (key < keys[0] || key > keys[n - 1])
    return 0xFFFF;
  uint32_t lo = 0, hi = n - 1;
  while (lo < hi)
  {
    const uint32_t mid = (lo + hi) / 2;
    if (keys[mid] > key)
    {
      if (lo + 1 == mid || lo == mid)
        return values[lo];
      hi = mid;
    }
    else
    {
      // The loop keeps keys[lo] <= key. Returning when mid + 1 == hi also guarantees that it ends:
      // with lo and hi adjacent, mid equals lo, and setting lo to mid would change nothing.
      if (keys[mid] == key || mid + 1 == hi)
        return values[mid];
      lo = mid;
    }
  }
  return 0xFFFF;
}
