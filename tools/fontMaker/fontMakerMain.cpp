// fontMaker: writes font binaries from TrueType faces and lists them.
//
//   fontMaker make -o <out.bin> [-v 5|6|7] [--tex-size N] [--tex-pack none|zstd|lzma|zlib]
//                  --font name=<name>,face=<file.ttf>,px=<height>[,nominal=<height>]
//                         [,chars=<ranges>][,dyn=<ranges>][,dynface=<name>][,autohint] ...
//   fontMaker list <file.bin>
//   fontMaker --help
//
// Ranges are codes or code ranges joined by ':' ("32-126:160-255", "0x400-0x4FF"). "chars"
// are pre-rendered into the file's textures (default 32-126:160-255); "dyn" are left to a
// dynamic group that the engine rasterises at run time from the face named by "dynface"
// (default: the face's file name), found under the fonts BLK's dynamicGen prefix.
#include "fontMaker.h"

#include <osApiWrappers/vx_fileReplace.h>

#include <errno.h>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
const char *const usage_text =
  "usage: fontMaker make -o out.bin [-v 5|6|7] [--tex-size N] [--tex-pack none|zstd|lzma|zlib]\n"
  "                      --font name=N,face=F.ttf,px=H[,nominal=H][,chars=R][,dyn=R][,dynface=N][,autohint]...\n"
  "       fontMaker list file.bin\n"
  "       fontMaker --help\n";

int usage()
{
  fputs(usage_text, stderr);
  return 2;
}

// A refusal of the command line: one line, status 2.
int bad_argument(const std::string &why)
{
  fprintf(stderr, "fontMaker: %s (--help for the usage)\n", why.c_str());
  return 2;
}

// A whole decimal number within [lo, hi].
bool parse_int(const std::string &s, long lo, long hi, int &out)
{
  char *end = nullptr;
  errno = 0;
  long v = strtol(s.c_str(), &end, 10);
  if (errno || end == s.c_str() || *end || v < lo || v > hi)
    return false;
  out = int(v);
  return true;
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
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
  bool ok = !ferror(f);
  int e = errno;
  fclose(f);
  errno = e;
  return ok;
}
} // namespace

int main(int argc, char **argv)
{
  if (argc < 2)
    return usage();
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help")
    return fputs(usage_text, stdout), 0;
  if (cmd == "list")
  {
    if (argc != 3)
      return usage();
    std::vector<uint8_t> data;
    if (!read_file(argv[2], data))
    {
      fprintf(stderr, "fontMaker: cannot read %s: %s\n", argv[2], strerror(errno));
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
    return bad_argument("unknown command " + cmd);
  FontMakeOptions o;
  const char *out_name = nullptr;
  for (int i = 2; i < argc; i++)
  {
    std::string a = argv[i];
    if (a == "--help" || a == "-h")
      return fputs(usage_text, stdout), 0;
    if (a != "-o" && a != "-v" && a != "--tex-size" && a != "--tex-pack" && a != "--font")
      return bad_argument("unknown option " + a);
    if (i + 1 >= argc)
      return bad_argument(a + " needs a value");
    std::string v = argv[++i];
    std::string err;
    if (a == "-o")
      out_name = argv[i];
    else if (a == "-v")
    {
      if (!parse_int(v, 5, 7, o.version))
        return bad_argument("-v " + v + ": version must be 5, 6 or 7");
    }
    else if (a == "--tex-size")
    {
      if (!parse_int(v, 16, 16384, o.maxTexSize))
        return bad_argument("--tex-size " + v + ": give 16 to 16384");
    }
    else if (a == "--tex-pack")
    {
      if (v != "none" && v != "zstd" && v != "lzma" && v != "zlib")
        return bad_argument("--tex-pack " + v + ": give none, zstd, lzma or zlib");
      o.texPacker = v == "zstd" ? 1 : v == "lzma" ? 2 : v == "zlib" ? 4 : 0;
    }
    else
    {
      FontMakeFont f;
      if (!parse_font(v, f, err))
        return bad_argument(err);
      o.fonts.push_back(f);
    }
  }
  if (!out_name)
    return bad_argument("make needs -o OUT.bin");
  std::vector<uint8_t> bytes;
  std::string err;
  if (!font_make(o, bytes, err))
  {
    fprintf(stderr, "fontMaker: %s\n", err.c_str());
    return 1;
  }
  if (!write_whole_file(out_name, bytes.data(), bytes.size(), err))
  {
    fprintf(stderr, "fontMaker: cannot write %s: %s\n", out_name, err.c_str());
    return 1;
  }
  return 0;
}
