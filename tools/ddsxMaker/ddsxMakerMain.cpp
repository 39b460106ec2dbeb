// ddsxMaker: writes DDSx files (the engine's texture form) from a PNG, raw BGRA8 pixels or raw
// level data, and lists a file's header and level table. Run without arguments for its usage.
#include "ddsxWriter.h"
#include "pngInput.h"
#include "taBinWriter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
const char *const usage = "usage: ddsxMaker [options] -o OUT.ddsx\n"
                          "       ddsxMaker --list FILE.ddsx\n"
                          "source (one of):\n"
                          "  --png FILE             a PNG image; the mip chain is made with a 2x2 box\n"
                          "  --bgra FILE --size WxH raw 32-bit pixels (blue, green, red, alpha), row after row\n"
                          "  --data FILE --size WxH level data as stored (level 0 first; cubes face by face)\n"
                          "options:\n"
                          "  --format F        argb (default), dxt1, dxt3, dxt5, bc7 (with --data), or a format number\n"
                          "  --levels N        levels stored (default: the chain down to 1x1; with --data 1)\n"
                          "  --reversed        store the levels smallest first\n"
                          "  --packer P        none, zstd, lzma, oodle, zlib or a number 0-7 (default none)\n"
                          "  --quality L,M,U   levels skipped at low, medium and ultralow quality\n"
                          "  --hq-part-levels N  the header's HQ part level count\n"
                          "  --hq-part         mark the file as an HQ part (flag 0x80000)\n"
                          "  --cube            cube texture (with --png or --bgra the image goes on all six faces)\n"
                          "  --volume D        volume texture of depth D (with --data)\n"
                          "  --array N         array of N slices (with --data)\n"
                          "  --genmip box|kaiser  store only the top level; the loader generates the rest\n"
                          "  --gamma1          linear data (no sRGB reading)\n"
                          "  --sys-copy        keep a system copy (flag 0x10000)\n"
                          "  --addr U,V        addressing codes (1 wrap, 2 mirror, 3 clamp, 4 border, 5 mirror once)\n"
                          "  --flags HEX       further header flags ORed in\n"
                          "  --ta-bin DESC.blk write a \".ta.bin\" atlas: the BLK atlas description, then the texture\n";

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
  fclose(f);
  return true;
}

uint32_t parse_format(const char *s)
{
  if (!strcmp(s, "argb"))
    return DDSX_FMT_A8R8G8B8;
  if (!strcmp(s, "dxt1"))
    return DDSX_FMT_DXT1;
  if (!strcmp(s, "dxt3"))
    return DDSX_FMT_DXT3;
  if (!strcmp(s, "dxt5"))
    return DDSX_FMT_DXT5;
  if (!strcmp(s, "bc7"))
    return DDSX_FMT_BC7;
  return uint32_t(strtoul(s, nullptr, 0));
}

int parse_packer(const char *s)
{
  static const char *const names[] = {"none", "zstd", "lzma", "oodle", "zlib"};
  for (int i = 0; i < 5; i++)
    if (!strcmp(s, names[i]))
      return i;
  return atoi(s);
}

const char *packer_name(int p)
{
  static const char *const names[] = {"none", "zstd", "lzma", "oodle", "zlib", "none(5)", "none(6)", "none(7)"};
  return names[p & 7];
}

std::string format_name(uint32_t f)
{
  if ((f & 0xFF) >= 'A' && ((f >> 8) & 0xFF) >= '0')
    return std::string(1, char(f)) + char(f >> 8) + char(f >> 16) + char(f >> 24);
  return std::to_string(f);
}

int list(const char *path)
{
  std::vector<uint8_t> data;
  if (!read_file(path, data))
  {
    fprintf(stderr, "ddsxMaker: cannot read %s\n", path);
    return 1;
  }
  if (data.size() < sizeof(DdsxHeader))
  {
    fprintf(stderr, "ddsxMaker: %s: %d bytes, shorter than a DDSx header\n", path, int(data.size()));
    return 1;
  }
  DdsxHeader h;
  memcpy(&h, data.data(), sizeof(h));
  if (h.label != DDSX_MAGIC)
  {
    fprintf(stderr, "ddsxMaker: %s is not DDSx\n", path);
    return 1;
  }
  printf("file: %s (%d bytes)\n", path, int(data.size()));
  printf("format: %s\nflags: 0x%08X\nsize: %dx%d\nlevels: %d\nhqPartLevels: %d\ndepth: %d\nbitsPerPixel: %d\n",
    format_name(h.d3dFormat).c_str(), h.flags, h.w, h.h, h.levels, h.hqPartLevels, h.depth, h.bitsPerPixel);
  printf("quality: lq=%d mq=%d uq=%d dxtShift=%d\n", h.lQmip(), h.mQmip(), h.uQmip(), h.dxtShift());
  printf("packer: %s\nmemSz: %u\npackedSz: %u\n", packer_name(int(h.flags >> 29)), h.memSz, h.packedSz);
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
    int lw = l > 30 || !(h.w >> l) ? 1 : h.w >> l, lh = l > 30 || !(h.h >> l) ? 1 : h.h >> l;
    printf("%5d  %4dx%-5d  %u\n", l, lw, lh, unsigned(h.getLevelBytesAllSlices(l)));
  }
  return 0;
}
} // namespace

int main(int argc, char **argv)
{
  DdsxMakeOptions o;
  const char *png = nullptr, *bgra = nullptr, *raw = nullptr, *out = nullptr, *genmip = nullptr, *ta_bin = nullptr;
  int w = 0, h = 0;
  bool levels_given = false;
  for (int i = 1; i < argc; i++)
  {
    std::string a = argv[i];
    auto next = [&]() -> const char * {
      if (i + 1 >= argc)
      {
        fprintf(stderr, "ddsxMaker: %s needs a value\n%s", a.c_str(), usage);
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--list")
      return list(next());
    else if (a == "--png")
      png = next();
    else if (a == "--bgra")
      bgra = next();
    else if (a == "--data")
      raw = next();
    else if (a == "--size")
    {
      if (sscanf(next(), "%dx%d", &w, &h) != 2)
        return fprintf(stderr, "ddsxMaker: --size WxH\n"), 2;
    }
    else if (a == "-o")
      out = next();
    else if (a == "--format")
      o.format = parse_format(next());
    else if (a == "--levels")
      o.levels = atoi(next()), levels_given = true;
    else if (a == "--reversed")
      o.reversed = true;
    else if (a == "--packer")
      o.packer = parse_packer(next());
    else if (a == "--quality")
    {
      if (sscanf(next(), "%d,%d,%d", &o.lqMip, &o.mqMip, &o.uqMip) != 3)
        return fprintf(stderr, "ddsxMaker: --quality L,M,U\n"), 2;
    }
    else if (a == "--hq-part-levels")
      o.hqPartLevels = atoi(next());
    else if (a == "--hq-part")
      o.flags |= DDSX_HQ_PART;
    else if (a == "--cube")
      o.flags |= DDSX_CUBE;
    else if (a == "--volume")
      o.flags |= DDSX_VOLUME, o.depth = atoi(next());
    else if (a == "--array")
      o.flags |= DDSX_ARRAY, o.depth = atoi(next());
    else if (a == "--genmip")
      genmip = next();
    else if (a == "--gamma1")
      o.flags |= DDSX_GAMMA1;
    else if (a == "--sys-copy")
      o.flags |= DDSX_NEED_SYS_COPY;
    else if (a == "--addr")
    {
      int u = 0, v = 0;
      if (sscanf(next(), "%d,%d", &u, &v) != 2)
        return fprintf(stderr, "ddsxMaker: --addr U,V\n"), 2;
      o.flags |= uint32_t(u & 0xF) | uint32_t(v & 0xF) << 4;
    }
    else if (a == "--ta-bin")
      ta_bin = next();
    else if (a == "--flags")
      o.flags |= uint32_t(strtoul(next(), nullptr, 16)) & ~DDSX_PACKER_MASK;
    else
      return fprintf(stderr, "ddsxMaker: unknown option %s\n%s", a.c_str(), usage), 2;
  }
  if (!out || (!png && !bgra && !raw))
    return fprintf(stderr, "%s", usage), 2;

  std::vector<uint8_t> pixels, levels;
  std::string err;
  if (png && !read_png_bgra(png, pixels, w, h, err))
    return fprintf(stderr, "ddsxMaker: %s: %s\n", png, err.c_str()), 1;
  // A PNG holds display values, which pictures draw as they are: not read as sRGB.
  o.flags |= png ? uint32_t(DDSX_GAMMA1) : 0u;
  if ((bgra || raw) && (w < 1 || h < 1))
    return fprintf(stderr, "ddsxMaker: --size WxH is needed with --bgra and --data\n"), 2;
  if (bgra && (!read_file(bgra, pixels) || pixels.size() != size_t(w) * h * 4))
    return fprintf(stderr, "ddsxMaker: %s does not hold %dx%d BGRA pixels\n", bgra, w, h), 1;
  if (raw && !read_file(raw, levels))
    return fprintf(stderr, "ddsxMaker: cannot read %s\n", raw), 1;
  o.w = w, o.h = h;
  if (!raw)
  {
    if (!levels_given)
    {
      o.levels = 1;
      for (int s = w > h ? w : h; s > 1; s >>= 1)
        o.levels++;
    }
    if (o.flags & (DDSX_VOLUME | DDSX_ARRAY))
      return fprintf(stderr, "ddsxMaker: volume and array data comes with --data\n"), 2;
    if (genmip)
    {
      levels = ddsx_levels_from_bgra(pixels.data(), w, h, 1, o.format);
      bool kaiser = !strcmp(genmip, "kaiser");
      if (!kaiser && strcmp(genmip, "box"))
        return fprintf(stderr, "ddsxMaker: --genmip box|kaiser\n"), 2;
      o.flags |= kaiser ? DDSX_GENMIP_KAISER : DDSX_GENMIP_BOX;
      levels = ddsx_genmip_payload(levels, kaiser);
    }
    else
    {
      levels = ddsx_levels_from_bgra(pixels.data(), w, h, o.levels, o.format);
      if (o.flags & DDSX_CUBE)
      {
        std::vector<uint8_t> face = levels;
        for (int f = 1; f < 6; f++)
          levels.insert(levels.end(), face.begin(), face.end());
      }
    }
  }
  std::vector<uint8_t> file;
  if (!ddsx_write(o, levels, file, err))
    return fprintf(stderr, "ddsxMaker: %s\n", err.c_str()), 1;
  if (ta_bin)
  {
    std::vector<uint8_t> text, atlas;
    if (!read_file(ta_bin, text))
      return fprintf(stderr, "ddsxMaker: cannot read %s\n", ta_bin), 1;
    if (!ta_bin_write_text(std::string(text.begin(), text.end()), ta_bin, file, atlas, err))
      return fprintf(stderr, "ddsxMaker: %s\n", err.c_str()), 1;
    file.swap(atlas);
  }
  FILE *f = fopen(out, "wb");
  if (!f || fwrite(file.data(), 1, file.size(), f) != file.size())
  {
    if (f)
      fclose(f);
    return fprintf(stderr, "ddsxMaker: cannot write %s\n", out), 1;
  }
  fclose(f);
  return 0;
}
