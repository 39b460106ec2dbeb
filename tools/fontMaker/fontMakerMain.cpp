// fontMaker: writes font binaries from TrueType faces and lists them.
//
//   fontMaker make -o <out.bin> [-v 5|6|7] [--tex-size N] [--tex-pack none|zstd|lzma|zlib]
//                  --font name=<name>,face=<file.ttf>,px=<height>[,nominal=<height>]
//                         [,chars=<ranges>][,dyn=<ranges>][,dynface=<name>][,autohint] ...
//   fontMaker list <file.bin>
//
// Ranges are codes or code ranges joined by ':' ("32-126:160-255", "0x400-0x4FF"). "chars"
// are pre-rendered into the file's textures (default 32-126:160-255); "dyn" are left to a
// dynamic group that the engine rasterises at run time from the face named by "dynface"
// (default: the face's file name), found under the fonts BLK's dynamicGen prefix.
#include "fontMaker.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
int usage()
{
  fprintf(stderr,
    "usage: fontMaker make -o out.bin [-v 5|6|7] [--tex-size N] [--tex-pack none|zstd|lzma|zlib]\n"
    "                      --font name=N,face=F.ttf,px=H[,nominal=H][,chars=R][,dyn=R][,dynface=N][,autohint]...\n"
    "       fontMaker list file.bin\n");
  return 2;
}

bool parse_font(const std::string &spec, FontMakeFont &f, std::string &err)
{
  size_t pos = 0;
  while (pos <= spec.size())
  {
    size_t end = spec.find(',', pos);
    std::string kv = spec.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? spec.size() + 1 : end + 1;
    if (kv.empty())
      continue;
    size_t eq = kv.find('=');
    std::string k = kv.substr(0, eq), v = eq == std::string::npos ? "" : kv.substr(eq + 1);
    if (k == "name")
      f.name = v;
    else if (k == "face")
      f.face = v;
    else if (k == "px")
      f.pixelHt = atoi(v.c_str());
    else if (k == "nominal")
      f.nominalHt = atoi(v.c_str());
    else if (k == "chars" && parse_ranges(v, f.chars))
      ;
    else if (k == "dyn" && parse_ranges(v, f.dynChars))
      ;
    else if (k == "dynface")
      f.dynFace = v;
    else if (k == "autohint")
      f.autohint = true;
    else
    {
      err = "bad font field \"" + kv + "\"";
      return false;
    }
  }
  if (f.name.empty() || f.face.empty() || f.pixelHt <= 0 || f.pixelHt > 255)
  {
    err = "a font needs name, face and px (1..255)";
    return false;
  }
  return true;
}

bool read_file(const char *name, std::vector<uint8_t> &out)
{
  FILE *f = fopen(name, "rb");
  if (!f)
    return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    out.insert(out.end(), buf, buf + n);
  fclose(f);
  return true;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
    return usage();
  std::string cmd = argv[1];
  if (cmd == "list")
  {
    if (argc != 3)
      return usage();
    std::vector<uint8_t> data;
    if (!read_file(argv[2], data))
    {
      fprintf(stderr, "fontMaker: cannot read %s\n", argv[2]);
      return 1;
    }
    std::string out, err;
    if (!font_list(data.data(), data.size(), argv[2], out, err))
    {
      fprintf(stderr, "fontMaker: %s: %s\n", argv[2], err.c_str());
      return 1;
    }
    fputs(out.c_str(), stdout);
    return 0;
  }
  if (cmd != "make")
    return usage();
  FontMakeOptions o;
  const char *out_name = nullptr;
  for (int i = 2; i < argc; i++)
  {
    std::string a = argv[i];
    if (i + 1 >= argc)
      return usage();
    std::string v = argv[++i];
    std::string err;
    if (a == "-o")
      out_name = argv[i];
    else if (a == "-v")
      o.version = atoi(v.c_str());
    else if (a == "--tex-size")
      o.maxTexSize = atoi(v.c_str());
    else if (a == "--tex-pack")
      o.texPacker = v == "zstd" ? 1 : v == "lzma" ? 2 : v == "zlib" ? 4 : 0;
    else if (a == "--font")
    {
      FontMakeFont f;
      if (!parse_font(v, f, err))
      {
        fprintf(stderr, "fontMaker: %s\n", err.c_str());
        return 2;
      }
      o.fonts.push_back(f);
    }
    else
      return usage();
  }
  if (!out_name)
    return usage();
  std::vector<uint8_t> bytes;
  std::string err;
  if (!font_make(o, bytes, err))
  {
    fprintf(stderr, "fontMaker: %s\n", err.c_str());
    return 1;
  }
  FILE *f = fopen(out_name, "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
  {
    fprintf(stderr, "fontMaker: cannot write %s\n", out_name);
    return 1;
  }
  return 0;
}
