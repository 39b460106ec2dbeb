// vromfsPacker: writes a virtual file system image from the files of a folder.
//
//   vromfsPacker [-zlib | -zstd | -pack] [-level:N] [-platform:pc|and|ios] [-ext:VALUE]
//                [-extword:N] <folder> <output>
//
// Names are the files' paths relative to the folder, lower-cased, with '/' separators, sorted
// byte-wise. The payload (directory, then contents) is stored, zlib-packed or zstd-packed
// (scrambled with the masks the loaders remove) and followed by its MD5. -pack writes a pack:
// stored, with the directory size in its root, so loaders can read the directory alone.
// Symbolic links are skipped. The output is written to a temporary file and renamed.
#include <debug/vx_fatal.h>
#include <hash/vx_md5.h>
#include <ioSys/vx_vromfsLoad.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <osApiWrappers/vx_fileReplace.h>

#include <algorithm>
#include <errno.h>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vromfs_format;
namespace fs = std::filesystem;

namespace
{
enum class Form
{
  Stored,
  Zlib,
  Zstd,
  Pack
};

struct Options
{
  Form form = Form::Stored;
  int level = -1;
  uint32_t platform = PLATFORM_PC;
  bool ext = false;
  uint32_t extValue = 0;
  uint16_t extWord = 0;
  std::string folder, output;
};

struct Entry
{
  std::string name;
  std::vector<uint8_t> data;
};

constexpr uint32_t ROOT_SIZE = 48;

// The engine's fatal path ends the process (out of memory, for one); without a log it would
// end it silently, so the reason goes to standard error.
bool report_fatal(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "vromfsPacker: %s\n", message ? message : "fatal error");
  fflush(stderr);
  return false;
}

void usage(FILE *to)
{
  fprintf(to, "usage: vromfsPacker [-zlib|-zstd|-pack] [-level:N] [-platform:pc|and|ios] [-ext:VALUE] "
              "[-extword:N] <folder> <output>\n"
              "       vromfsPacker --help\n");
}

bool parse_number(const char *s, uint64_t max, uint64_t &out)
{
  char *end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(s, &end, 0);
  if (!*s || *end || errno || v > max)
    return false;
  out = v;
  return true;
}

bool parse_args(int argc, char **argv, Options &o)
{
  std::vector<std::string> plain;
  for (int i = 1; i < argc; i++)
  {
    std::string a = argv[i];
    uint64_t v = 0;
    if (a == "-zlib")
      o.form = Form::Zlib;
    else if (a == "-zstd")
      o.form = Form::Zstd;
    else if (a == "-pack")
      o.form = Form::Pack;
    else if (a == "-stored")
      o.form = Form::Stored;
    else if (a.rfind("-level:", 0) == 0 && parse_number(a.c_str() + 7, 22, v))
      o.level = int(v);
    else if (a == "-platform:pc")
      o.platform = PLATFORM_PC;
    else if (a == "-platform:and")
      o.platform = PLATFORM_AND;
    else if (a == "-platform:ios")
      o.platform = PLATFORM_IOS;
    else if (a.rfind("-ext:", 0) == 0 && parse_number(a.c_str() + 5, 0xFFFFFFFFu, v))
      o.ext = true, o.extValue = uint32_t(v);
    else if (a.rfind("-extword:", 0) == 0 && parse_number(a.c_str() + 9, 0xFFFF, v))
      o.ext = true, o.extWord = uint16_t(v);
    else if (!a.empty() && a[0] == '-')
    {
      fprintf(stderr, "vromfsPacker: unknown option '%s'\n", a.c_str());
      return false;
    }
    else
      plain.push_back(a);
  }
  if (plain.size() != 2)
    return false;
  o.folder = plain[0];
  o.output = plain[1];
  return true;
}

bool read_file(const fs::path &p, std::vector<uint8_t> &out)
{
  std::ifstream f(p, std::ios::binary);
  if (!f)
    return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

bool collect(const std::string &folder, std::vector<Entry> &out)
{
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
  {
    fprintf(stderr, "vromfsPacker: '%s' is not a folder\n", folder.c_str());
    return false;
  }
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
  {
    if (it->is_symlink(ec) || !it->is_regular_file(ec))
      continue;
    Entry e;
    e.name = fs::relative(it->path(), folder, ec).generic_string();
    std::transform(e.name.begin(), e.name.end(), e.name.begin(),
      [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    if (!read_file(it->path(), e.data))
    {
      fprintf(stderr, "vromfsPacker: cannot read '%s'\n", it->path().c_str());
      return false;
    }
    out.push_back(std::move(e));
  }
  if (ec)
  {
    fprintf(stderr, "vromfsPacker: cannot list '%s': %s\n", folder.c_str(), ec.message().c_str());
    return false;
  }
  std::sort(out.begin(), out.end(),
    [](const Entry &a, const Entry &b) { return strcmp(a.name.c_str(), b.name.c_str()) < 0; });
  for (size_t i = 1; i < out.size(); i++)
    if (out[i].name == out[i - 1].name)
    {
      fprintf(stderr, "vromfsPacker: two files are named '%s' once lower-cased\n", out[i].name.c_str());
      return false;
    }
  return true;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

size_t align_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Root with its extension, names table, data table, names; the contents from dirSize on.
std::vector<uint8_t> build_payload(const std::vector<Entry> &files)
{
  size_t n = files.size();
  size_t namesOfs = ROOT_SIZE, dataOfs = align_up(namesOfs + 8 * n, 16), stringsOfs = dataOfs + 16 * n;
  size_t dirSize = stringsOfs;
  for (const Entry &e : files)
    dirSize += e.name.size() + 1;
  dirSize = align_up(dirSize, 16);
  size_t total = dirSize;
  for (const Entry &e : files)
    total = align_up(total + e.data.size(), 16);

  std::vector<uint8_t> p(total, 0);
  put32(p, 0, uint32_t(namesOfs));
  put32(p, 4, uint32_t(n));
  put32(p, 16, uint32_t(dataOfs));
  put32(p, 20, uint32_t(n));
  put32(p, 32, uint32_t(dirSize));
  size_t s = stringsOfs, c = dirSize;
  for (size_t i = 0; i < n; i++)
  {
    const Entry &e = files[i];
    put32(p, namesOfs + 8 * i, uint32_t(s));
    memcpy(p.data() + s, e.name.c_str(), e.name.size() + 1);
    s += e.name.size() + 1;
    put32(p, dataOfs + 16 * i, uint32_t(c));
    put32(p, dataOfs + 16 * i + 4, uint32_t(e.data.size()));
    if (!e.data.empty())
      memcpy(p.data() + c, e.data.data(), e.data.size());
    c = align_up(c + e.data.size(), 16);
  }
  return p;
}

// zstd's level 9 packs about as tightly as the slow levels (within a fifth) at tens of MB a
// second, where 19 takes a second per MB.
constexpr int DEFAULT_ZSTD_LEVEL = 9;

bool pack_payload(const Options &o, const std::vector<uint8_t> &payload, std::vector<uint8_t> &out)
{
  if (o.form == Form::Zlib)
  {
    unsigned long len = zlib_compress_bound(payload.size());
    out.resize(len);
    if (zlib_compress(out.data(), &len, payload.data(), payload.size(), o.level < 0 ? 9 : o.level) != 0)
      return false;
    out.resize(len);
  }
  else
  {
    out.resize(zstd_compress_bound(payload.size()));
    size_t r =
      zstd_compress(out.data(), out.size(), payload.data(), payload.size(), o.level < 0 ? DEFAULT_ZSTD_LEVEL : o.level);
    if (zstd_is_error(r))
    {
      fprintf(stderr, "vromfsPacker: zstd: %s\n", zstd_error_name(r));
      return false;
    }
    out.resize(r);
    scramble_zstd_payload(out.data(), out.size());
  }
  if (out.size() > PACKED_SIZE_MASK)
  {
    fprintf(stderr, "vromfsPacker: packed payload of %zu bytes does not fit the header\n", out.size());
    return false;
  }
  return true;
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was (its permissions kept).
// False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  // the engine resolves relative names along its base paths; the tool means the current folder
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}
} // namespace

int main(int argc, char **argv)
{
  fatal_handler = report_fatal;
  Options o;
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
  {
    usage(stdout);
    return 0;
  }
  if (!parse_args(argc, argv, o))
  {
    usage(stderr);
    return 2;
  }
  std::vector<Entry> files;
  if (!collect(o.folder, files))
    return 1;
  std::vector<uint8_t> payload = build_payload(files);
  if (payload.size() > 0xFFFFFFFFu)
  {
    fprintf(stderr, "vromfsPacker: payload of %zu bytes is too large\n", payload.size());
    return 1;
  }

  std::vector<uint8_t> packed;
  bool isPacked = o.form == Form::Zlib || o.form == Form::Zstd;
  if (isPacked && !pack_payload(o, payload, packed))
  {
    fprintf(stderr, "vromfsPacker: cannot pack the payload\n");
    return 1;
  }

  Header h;
  h.magic = o.ext ? MAGIC_VRFX : MAGIC_VRFS;
  h.platform = o.platform;
  h.fullSize = uint32_t(payload.size());
  h.packWord = isPacked ? uint32_t(packed.size()) | (o.form == Form::Zstd ? PACK_ZSTD_BIT : 0) : 0;
  std::vector<uint8_t> out(reinterpret_cast<const uint8_t *>(&h), reinterpret_cast<const uint8_t *>(&h) + sizeof(h));
  if (o.ext)
  {
    ExtHeader e{uint16_t(EXT_HEADER_MIN), o.extWord, o.extValue};
    out.insert(out.end(), reinterpret_cast<const uint8_t *>(&e), reinterpret_cast<const uint8_t *>(&e) + sizeof(e));
  }
  const std::vector<uint8_t> &stored = isPacked ? packed : payload;
  out.insert(out.end(), stored.begin(), stored.end());

  md5_state_t st;
  md5_init(&st);
  for (size_t at = 0; at < payload.size(); at += 1u << 30)
    md5_append(&st, payload.data() + at, int(std::min<size_t>(payload.size() - at, 1u << 30)));
  uint8_t digest[DIGEST_SIZE];
  md5_finish(&st, digest);
  out.insert(out.end(), digest, digest + DIGEST_SIZE);

  std::string why;
  if (!write_whole_file(o.output, out.data(), out.size(), why))
  {
    fprintf(stderr, "vromfsPacker: cannot write '%s': %s\n", o.output.c_str(), why.c_str());
    return 1;
  }
  printf("vromfsPacker: %zu files, %zu bytes unpacked, %zu bytes written to %s\n", files.size(), payload.size(), out.size(),
    o.output.c_str());
  return 0;
}
