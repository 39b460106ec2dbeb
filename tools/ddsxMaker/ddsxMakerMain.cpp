// ddsxMaker: writes DDSx files (the engine's texture form) from a PNG, raw BGRA8 pixels or raw
// level data, and lists a file's header and level table. Run without arguments for its usage.
#include "ddsxFormats.h"
#include "ddsxWriter.h"
#include "pngInput.h"
#include "taBinWriter.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_fileReplace.h>

#include <algorithm>
#include <errno.h>
#include <filesystem>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// Collects the command line into one DdsxMakeOptions, builds the level data in memory and hands
// both to ddsx_write, then optionally wraps the result in an atlas and writes it out in one step.
// Options may come in any order, so checks that involve two of them wait until the argument loop
// has ended. The output is not touched until every earlier step has succeeded. Listing is a
// separate path that returns from inside the loop. The status is 0 for success, 2 for a wrong
// command line and 1 for input or output that fails.
const char *const usage =
  "usage: ddsxMaker [options] -o OUT.ddsx\n"
  "       ddsxMaker --list FILE (a .ddsx or a .ta.bin atlas)\n"
  "source (one of):\n"
  "  --png FILE             a PNG image; the mip chain is made with a 2x2 box\n"
  "  --bgra FILE --size WxH raw 32-bit pixels (blue, green, red, alpha), row after row\n"
  "  --data FILE --size WxH level data as stored (level 0 first; cubes face by face)\n"
  "options:\n"
  "  --format F        argb (default), dxt1, dxt3, dxt5; with --data also bc7, a format\n"
  "                    name (l8, r5g6b5, ati2 ...) or its number\n"
  "  --levels N        levels stored, 1 to the chain down to 1x1 (the default; with --data 1)\n"
  "  --reversed        store the levels smallest first\n"
  "  --packer P        none (default), zstd, lzma, zlib, or a number 0-7 but 3 (5-7: stored)\n"
  "  --quality L,M,U   levels skipped at low, medium and ultralow quality (0-15 each)\n"
  "  --hq-part-levels N  the header's HQ part level count (0 to the levels)\n"
  "  --hq-part         mark the file as an HQ part (flag 0x80000)\n"
  "  --cube            cube texture (with --png or --bgra the image goes on all six faces)\n"
  "  --volume D        volume texture of depth D (with --data)\n"
  "  --array N         array of N slices (with --data)\n"
  "  --genmip box|kaiser  store only the top level; the loader generates the rest\n"
  "  --gamma1          linear data (no sRGB reading)\n"
  "  --sys-copy        keep a system copy (flag 0x10000)\n"
  "  --addr U,V        addressing codes (0 default, 1 wrap, 2 mirror, 3 clamp, 4 border, 5 mirror once)\n"
  "  --flags HEX       further header flags ORed in\n"
  "  --ta-bin DESC.blk write a \".ta.bin\" atlas: the BLK atlas description, then the texture\n"
  "  --help            this text\n";

// A refusal: one line on standard error, the status returned.
int fail(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Hands the status back so that a caller can report and leave in one return statement. Text beyond
// the buffer is cut at 1023 characters.
int fail(int status, const char *fmt, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  fprintf(stderr, "ddsxMaker: %s\n", buf);
  return status;
}

// A whole decimal number within [lo, hi].
bool parse_int(const char *s, long lo, long hi, int &out)
{
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older error would otherwise refuse
  // a good number.
  errno = 0;
  long v = strtol(s, &end, 10);
  // Covers overflow, text without digits, trailing characters and the range, in that order; 12a
  // and an empty string both fail. out is written on success alone.
  if (errno || end == s || *end || v < lo || v > hi)
    return false;
  out = int(v);
  return true;
}

// "A,B" or "A,B,C" of whole numbers within [lo, hi].
bool parse_list(const char *s, int n, long lo, long hi, int *out)
{
  std::string text = s;
  for (int i = 0; i < n; i++)
  {
    size_t comma = text.find(',');
    // The last number must have no comma after it and the earlier ones must have one. With n = 3,
    // "1,2" fails at the second number and "1,2,3,4" at the third.
    if ((comma == std::string::npos) != (i == n - 1))
      return false;
    // When no comma is left, substr takes the whole rest. Numbers before a bad one are already
    // stored, so out is not to be used after a false return.
    if (!parse_int(text.substr(0, comma).c_str(), lo, hi, out[i]))
      return false;
    text = comma == std::string::npos ? "" : text.substr(comma + 1);
  }
  return true;
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // Cleared so that a failure that sets no errno is reported as EIO and not with a stale reason.
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

// Reads to the end in chunks, so the size need not be known beforehand. An empty file succeeds
// with an empty vector; on false errno holds the reason, which callers print.
bool read_file(const char *path, std::vector<uint8_t> &out)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return false;
  uint8_t buf[65536];
  size_t n;
  out.clear();
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    out.insert(out.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  bool ok = !ferror(f);
  // fclose may change errno, so the read's own error is kept across it.
  int e = errno;
  fclose(f);
  errno = e;
  return ok;
}

// A packer name or number the loader unpacks; -1 for anything else. Oodle data has no encoder
// here and the engine cannot unpack it either.
int parse_packer(const char *s)
{
  // The position of a name is its packer number, so the order must match the DDSX_PACK codes.
  // Names are matched in lower case as written.
  static const char *const names[] = {"none", "zstd", "lzma", "oodle", "zlib"};
  int p = -1;
  for (int i = 0; i < 5; i++)
    if (!strcmp(s, names[i]))
      p = i;
  if (p < 0 && !parse_int(s, 0, 7, p))
    return -1;
  // Tested after both ways in, so the name oodle and the number 3 are refused alike.
  return p == DDSX_PACK_OODLE ? -1 : p;
}

// The mask keeps the index inside the eight names whatever number comes in.
const char *packer_name(int p)
{
  static const char *const names[] = {"none", "zstd", "lzma", "oodle", "zlib", "none(5)", "none(6)", "none(7)"};
  return names[p & 7];
}

// Levels of the whole chain down to 1x1 for these sides.
int chain_levels(int w, int h, int d = 0)
{
  // Counts halvings of the longest side, rounding down: 300 goes 150, 75, 37, 18, 9, 4, 2, 1,
  // which gives 9 levels. A 1x1 texture has one.
  int n = 1;
  for (int s = std::max(std::max(w, h), d); s > 1; s >>= 1)
    n++;
  return n;
}

// The level data a header asks for after the packing (the packed size, or the plain size).
uint64_t stored_bytes(const DdsxHeader &h) { return h.packer() != DDSX_PACK_NONE ? h.packedSz : h.memSz; }

// Walks two levels of blocks: each top block is an atlas, its children are pictures or stripes,
// and other children are passed over. A stripe adds its whole count to the total, a picture adds
// one.
void list_atlas(const DataBlock &desc)
{
  int pics = 0;
  for (int t = 0; t < desc.blockCount(); t++)
  {
    const DataBlock *tex = desc.getBlock(t);
    printf("atlas block %s: %gx%g\n", tex->getBlockName(), tex->getReal("wd", 0), tex->getReal("ht", 0));
    for (int i = 0; i < tex->blockCount(); i++)
    {
      const DataBlock *b = tex->getBlock(i);
      // The comma after printf joins the counting to the same statement; as a separate statement
      // without braces it would cut the else off from its if.
      if (!strcmp(b->getBlockName(), "pic"))
        printf("  picture \"%s\" at %g,%g size %gx%g\n", b->getStr("name", ""), b->getReal("left", 0), b->getReal("top", 0),
          b->getReal("wd", 0), b->getReal("ht", 0)),
          pics++;
      else if (!strcmp(b->getBlockName(), "stripe"))
        printf("  stripe \"%s\" of %d at %g,%g size %gx%g\n", b->getStr("prefix", ""), b->getInt("count", 0),
          b->getReal("left", 0), b->getReal("top", 0), b->getReal("wd", 0), b->getReal("ht", 0)),
          pics += b->getInt("count", 0);
    }
  }
  printf("atlas pictures: %d\n", pics);
}

// Prints what the header claims first and compares it with the file's real size afterwards, so a
// truncated or inconsistent file still gets its full listing before the status becomes 1.
int list(const char *path)
{
  std::vector<uint8_t> data;
  if (!read_file(path, data))
    return fail(1, "cannot read %s: %s", path, strerror(errno));
  // Offset of the DDSx header: 0 for a plain file, past the description for an atlas. Later sizes
  // are counted from here.
  size_t at = 0;
  uint32_t magic = 0;
  if (data.size() >= 4)
    memcpy(&magic, data.data(), 4);
  DataBlock desc;
  bool atlas = magic == TA_BIN_FILE_MAGIC;
  if (atlas)
  {
    uint32_t len = 0;
    // The size test comes first so that the length is read from bytes that exist and size - 8
    // cannot wrap below zero. A 100-byte file may have a description of up to 92 bytes.
    if (data.size() < 8 || (memcpy(&len, data.data() + 4, 4), len > data.size() - 8))
      return fail(1, "%s: an atlas whose description runs past the end of the file", path);
    // The flag is shared by all DataBlock loading, so it is saved and put back before the result
    // is tested; no return may slip in between.
    bool fatal = DataBlock::fatalOnLoadError;
    DataBlock::fatalOnLoadError = false;
    // The reader gets the description's bytes alone, so parsing cannot run on into the texture.
    InPlaceMemLoadCB crd(data.data() + 8, int(len));
    bool ok = desc.loadFromStream(crd, path);
    DataBlock::fatalOnLoadError = fatal;
    if (!ok)
      return fail(1, "%s: the atlas description cannot be read", path);
    at = 8 + len;
  }
  // at is at most the file size here, so the subtraction cannot wrap; the count of level bytes
  // further down relies on this test too.
  if (data.size() - at < sizeof(DdsxHeader))
    return fail(1, "%s: %d bytes%s, shorter than a DDSx header", path, int(data.size() - at),
      atlas ? " after the atlas description" : "");
  DdsxHeader h;
  // Copied out because an atlas description of arbitrary length can leave the header at an
  // unaligned offset.
  memcpy(&h, data.data() + at, sizeof(h));
  if (h.label != DDSX_MAGIC)
    return fail(1, "%s is not DDSx%s", path, atlas ? " after its atlas description" : "");
  printf("file: %s (%d bytes)\n", path, int(data.size()));
  if (atlas)
  {
    printf("atlas description: %d bytes\n", int(at - 8));
    list_atlas(desc);
  }
  // Null for an unknown code, which the next line reports as not loadable; the listing goes on
  // either way.
  const DdsxFormatInfo *fi = ddsx_format_info(h.d3dFormat);
  printf("format: %s%s\nflags: 0x%08X\nsize: %dx%d\nlevels: %d\nhqPartLevels: %d\ndepth: %d\nbitsPerPixel: %d\n",
    ddsx_format_name(h.d3dFormat).c_str(), fi && fi->loads ? "" : ", which the engine cannot load", h.flags, h.w, h.h,
    h.levels, h.hqPartLevels, h.depth, h.bitsPerPixel);
  printf("quality: lq=%d mq=%d uq=%d dxtShift=%d\n", h.lQmip(), h.mQmip(), h.uQmip(), h.dxtShift());
  printf("packer: %s\nmemSz: %u\npackedSz: %u\n", packer_name(int(h.flags >> 29)), h.memSz, h.packedSz);
  // The tests are ordered: a header with several kind flags is shown as the first that matches,
  // cube before volume before array.
  printf("kind: %s%s%s\n",
    h.isCube()     ? "cube"
    : h.isVolume() ? "volume"
    : h.isArray()  ? "array"
                   : "2d",
    (h.flags & DDSX_REVERSED) ? ", smallest first" : "",
    (h.flags & DDSX_GENMIP_BOX)      ? ", box mips on load"
    : (h.flags & DDSX_GENMIP_KAISER) ? ", Kaiser mips on load"
                                     : "");
  printf("level  size        bytes\n");
  for (int l = 0; l < h.levels; l++)
  {
    // Sides halve per level and stop at 1: level 5 of 64x16 is 2x1. The count comes from the file
    // and can reach 255, so levels above 30 skip the shift, which is undefined once it reaches the
    // width of an int.
    int lw = l > 30 || !(h.w >> l) ? 1 : h.w >> l, lh = l > 30 || !(h.h >> l) ? 1 : h.h >> l;
    printf("%5d  %4dx%-5d  %u\n", l, lw, lh, unsigned(h.getLevelBytesAllSlices(l)));
  }
  // What the file holds against what its header says it holds.
  uint64_t have = data.size() - at - sizeof(DdsxHeader), want = stored_bytes(h);
  if (have < want)
  {
    printf("missing: the level data ends after %llu of %llu bytes\n", (unsigned long long)have, (unsigned long long)want);
    return fail(1, "%s is truncated: %llu of its %llu bytes of level data are missing", path,
      (unsigned long long)(want - have), (unsigned long long)want);
  }
  // Extra bytes are mentioned but do not change the status.
  if (have > want)
    printf("after the level data: %llu bytes more\n", (unsigned long long)(have - want));
  // Generated-mip data is the top level plus filter words, so its size does not match the sum of
  // the levels and the last check leaves it out, as it does difference data.
  bool genmip = (h.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER)) != 0;
  // An array's file holds one slice.
  uint64_t chain = h.chainBytes();
  if (h.isArray())
  {
    chain = 0;
    for (int l = 0; l < h.levels; l++)
      chain += h.getLevelSize(l);
  }
  // memSz is the size before packing, so this comparison holds for packed and plain files alike.
  if (!genmip && !(h.flags & DDSX_DIFF) && h.memSz != chain)
    return fail(1, "%s: the header's levels hold %llu bytes, its data size says %u", path, (unsigned long long)chain,
      h.memSz);
  return 0;
}
} // namespace

int main(int argc, char **argv)
{
  DdsxMakeOptions o;
  const char *png = nullptr, *bgra = nullptr, *raw = nullptr, *out = nullptr, *genmip = nullptr, *ta_bin = nullptr;
  int w = 0, h = 0;
  // Remember whether an option was typed, since the defaults depend on the source, which may come
  // later on the command line.
  bool levels_given = false, format_given = false;
  for (int i = 1; i < argc; i++)
  {
    std::string a = argv[i];
    const char *v = nullptr;
    static const char *const with_value[] = {"--list", "--png", "--bgra", "--data", "--size", "-o", "--format", "--levels",
      "--packer", "--quality", "--hq-part-levels", "--volume", "--array", "--genmip", "--addr", "--ta-bin", "--flags"};
    // Fetches the value before the option is acted on, so the branches below use v without a null
    // test. A new option that takes a value must be added to with_value as well, or its branch
    // gets null. The next argument is taken whatever it looks like, even if it starts with a dash.
    for (const char *n : with_value)
      if (a == n)
      {
        if (i + 1 >= argc)
          return fail(2, "%s needs a value", a.c_str());
        v = argv[++i];
      }
    // Help and list act at once: earlier options have no effect and later ones are not looked at.
    if (a == "--help" || a == "-h")
      return fputs(usage, stdout), 0;
    else if (a == "--list")
      return list(v);
    else if (a == "--png")
      png = v;
    else if (a == "--bgra")
      bgra = v;
    else if (a == "--data")
      raw = v;
    else if (a == "--size")
    {
      std::string t = v;
      size_t x = t.find('x');
      // The split is at the first x, so 64x32x2 leaves "32x2" as the height and is refused. The
      // upper limit is what the header's 16-bit sides can hold.
      if (x == std::string::npos || !parse_int(t.substr(0, x).c_str(), 1, 65535, w) ||
          !parse_int(t.substr(x + 1).c_str(), 1, 65535, h))
        return fail(2, "--size %s: give WxH, each side 1 to 65535", v);
    }
    else if (a == "-o")
      out = v;
    else if (a == "--format")
    {
      if (!ddsx_parse_format(v, o.format))
        return fail(2, "--format %s: not a texture format (argb, dxt1, dxt3, dxt5, bc7, a format name or number)", v);
      const DdsxFormatInfo *fi = ddsx_format_info(o.format);
      // fi needs no null test because a parsed code has a table row.
      if (!fi->loads)
        return fail(2, "--format %s: the engine cannot load %s textures", v, ddsx_format_name(o.format).c_str());
      format_given = true;
    }
    else if (a == "--levels")
    {
      if (!parse_int(v, 1, 255, o.levels))
        return fail(2, "--levels %s: give a level count from 1", v);
      levels_given = true;
    }
    else if (a == "--reversed")
      o.reversed = true;
    else if (a == "--packer")
    {
      if ((o.packer = parse_packer(v)) < 0)
        return fail(2,
          "--packer %s: give none, zstd, lzma, zlib or a number 0-7 but 3 (oodle: no encoder here, "
          "and the engine cannot unpack it)",
          v);
    }
    else if (a == "--quality")
    {
      int q[3];
      if (!parse_list(v, 3, 0, 15, q))
        return fail(2, "--quality %s: give L,M,U, each 0 to 15", v);
      o.lqMip = q[0], o.mqMip = q[1], o.uqMip = q[2];
    }
    else if (a == "--hq-part-levels")
    {
      // Checked here against the byte the header gives it; the comparison with the level count
      // waits until that count is final.
      if (!parse_int(v, 0, 255, o.hqPartLevels))
        return fail(2, "--hq-part-levels %s: give a level count", v);
    }
    else if (a == "--hq-part")
      o.flags |= DDSX_HQ_PART;
    else if (a == "--cube")
      o.flags |= DDSX_CUBE;
    else if (a == "--volume" || a == "--array")
    {
      // Both options store into the same depth field; the flag tells which meaning the count has.
      if (!parse_int(v, 1, 65535, o.depth))
        return fail(2, "%s %s: give a count from 1 to 65535", a.c_str(), v);
      o.flags |= a == "--volume" ? DDSX_VOLUME : DDSX_ARRAY;
    }
    else if (a == "--genmip")
    {
      if (strcmp(v, "box") && strcmp(v, "kaiser"))
        return fail(2, "--genmip %s: give box or kaiser", v);
      genmip = v;
    }
    else if (a == "--gamma1")
      o.flags |= DDSX_GAMMA1;
    else if (a == "--sys-copy")
      o.flags |= DDSX_NEED_SYS_COPY;
    else if (a == "--addr")
    {
      int uv[2];
      if (!parse_list(v, 2, 0, 5, uv))
        return fail(2, "--addr %s: give U,V, each 0 to 5", v);
      // U goes in the low four bits and V in the next four, so "3,1" becomes 0x13.
      o.flags |= uint32_t(uv[0]) | uint32_t(uv[1]) << 4;
    }
    else if (a == "--ta-bin")
      ta_bin = v;
    else if (a == "--flags")
    {
      char *end = nullptr;
      errno = 0;
      unsigned long f = strtoul(v, &end, 16);
      if (errno || end == v || *end || f > 0xFFFFFFFFul)
        return fail(2, "--flags %s: give a hexadecimal number", v);
      // The packer bits are dropped, so --packer alone decides how the data is packed.
      o.flags |= uint32_t(f) & ~DDSX_PACKER_MASK;
    }
    else
      return fail(2, "unknown option %s (--help lists them)", a.c_str());
  }
  if (!out || (!png && !bgra && !raw))
    return fprintf(stderr, "%s", usage), 2;
  // Each double negation turns a pointer into 0 or 1, so the sum counts the sources given.
  if (!!png + !!bgra + !!raw > 1)
    return fail(2, "give one source: --png, --bgra or --data");

  std::vector<uint8_t> pixels, levels;
  std::string err;
  // Sets w and h from the image, so a PNG needs no --size and one that was given is overridden.
  if (png && !read_png_bgra(png, pixels, w, h, err))
    return fail(1, "%s: %s", png, err.c_str());
  // A PNG holds display values, which pictures draw as they are: not read as sRGB.
  o.flags |= png ? uint32_t(DDSX_GAMMA1) : 0u;
  if ((bgra || raw) && (w < 1 || h < 1))
    return fail(2, "--size WxH is needed with --bgra and --data");
  if (png && (w > 65535 || h > 65535))
    return fail(1, "%s: %dx%d is larger than a texture's 65535 texels a side", png, w, h);
  // The product is widened to size_t first, since large sides overflow an int. A 64x32 image must
  // be exactly 8192 bytes.
  if (bgra && (!read_file(bgra, pixels) || pixels.size() != size_t(w) * h * 4))
    return fail(1, "%s does not hold %dx%d BGRA pixels", bgra, w, h);
  if (raw && !read_file(raw, levels))
    return fail(1, "cannot read %s: %s", raw, strerror(errno));
  o.w = w, o.h = h;
  if ((o.flags & DDSX_CUBE) && w != h)
    return fail(2, "--cube: a cube's faces are square, %dx%d is not", w, h);
  // Volume depth shrinks with the levels and can make the chain longer: 16x16 with depth 64 has 7
  // levels. The slice count of an array does not shrink and is left out.
  const int chain = chain_levels(w, h, (o.flags & DDSX_VOLUME) ? o.depth : 0);
  if (levels_given && o.levels > chain)
    return fail(2, "--levels %d: a %dx%d texture has %d levels down to 1x1", o.levels, w, h, chain);
  if (!raw)
  {
    bool encodable =
      o.format == DDSX_FMT_A8R8G8B8 || o.format == DDSX_FMT_DXT1 || o.format == DDSX_FMT_DXT3 || o.format == DDSX_FMT_DXT5;
    if (format_given && !encodable)
      return fail(2, "--format %s: images become argb, dxt1, dxt3 or dxt5; other formats come with --data",
        ddsx_format_name(o.format).c_str());
    // Images default to the whole chain because every level can be made from the pixels; with
    // --data the default count stays, as the file has to supply each level.
    if (!levels_given)
      o.levels = chain;
    if (o.flags & (DDSX_VOLUME | DDSX_ARRAY))
      return fail(2, "volume and array data comes with --data");
    if (genmip)
    {
      // One level is encoded, while o.levels keeps the full count for the header. The filter words
      // are appended after it.
      levels = ddsx_levels_from_bgra(pixels.data(), w, h, 1, o.format);
      bool kaiser = !strcmp(genmip, "kaiser");
      o.flags |= kaiser ? DDSX_GENMIP_KAISER : DDSX_GENMIP_BOX;
      levels = ddsx_genmip_payload(levels, kaiser);
    }
    else
    {
      levels = ddsx_levels_from_bgra(pixels.data(), w, h, o.levels, o.format);
      if (o.flags & DDSX_CUBE)
      {
        // A copy is needed because inserting can move the storage of levels and invalidate
        // iterators into it. The result is six complete chains one after another, the cube order
        // ddsx_write expects.
        std::vector<uint8_t> face = levels;
        for (int f = 1; f < 6; f++)
          levels.insert(levels.end(), face.begin(), face.end());
      }
    }
  }
  // Placed after the default chain length has been filled in, so the comparison sees the final
  // count.
  if (o.hqPartLevels > o.levels)
    return fail(2, "--hq-part-levels %d: more than the texture's %d levels", o.hqPartLevels, o.levels);
  std::vector<uint8_t> file;
  if (!ddsx_write(o, levels, file, err))
    return fail(1, "%s", err.c_str());
  if (ta_bin)
  {
    std::vector<uint8_t> text, atlas;
    if (!read_file(ta_bin, text))
      return fail(1, "cannot read %s: %s", ta_bin, strerror(errno));
    if (!ta_bin_write_text(std::string(text.begin(), text.end()), ta_bin, file, atlas, err))
      return fail(1, "%s", err.c_str());
    // The finished texture is input to the atlas writer, so the atlas is built in a second buffer
    // and swapped in; the write below then serves both cases.
    file.swap(atlas);
  }
  if (!write_whole_file(out, file.data(), file.size(), err))
    return fail(1, "cannot write %s: %s", out, err.c_str());
  return 0;
}
