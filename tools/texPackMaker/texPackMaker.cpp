// texPackMaker: writes the game's pack files and the header cache of a game folder.
//
//   texPackMaker ddsx <out.ddsx> <FMT> <W>x<H> <levels> <bytes> <seed>
//       a minimal DDSx file: the 32-byte header and <bytes> of level data made from <seed>
//   texPackMaker dxp <out.dxp.bin> <name>=<source> ...
//       a DxP2 texture pack; a source is a DDSx file or "@ddsx:FMT:WxH:LEVELS:BYTES:SEED" (the
//       last "=" ends the name)
//   texPackMaker patch <base.dxp.bin> <out.dxp.bin> <name>=<source> ...
//       a patch pack: only the textures that the base pack lacks or holds otherwise
//   texPackMaker grp <out.grp> <name>=<source> ...
//       a GRP2 resource pack; a source is a file or "@gen:BYTES:SEED"
//   texPackMaker cache <game folder> <mount> <out.vromfs.bin> [list name]
//       the header cache image of a game folder: the pack list (default "resPacks.blk") and,
//       for every pack it names, "<pack>cache.bin" holding the pack's header and directory
//   texPackMaker --list <pack>
//       prints a DxP2 or GRP2 pack's directory, one entry a line (formats by name)
//
// FMT is a four-character code (DXT1, DXT5, "BC7 ") or a number. Output files are written to
// a temporary file beside them and renamed.
#include <ddsxFormats.h>

#include <3d/vx_dxpFormat.h>
#include <hash/vx_md5.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_vromfsLoad.h>
#include <osApiWrappers/vx_fileReplace.h>

#include <algorithm>
#include <errno.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// As a little-endian integer these are the bytes 47 52 50 32, "GRP2". cmd_grp writes it, and
// pack_head and cmd_list compare it with a file's first four bytes.
constexpr uint32_t GRP2_MAGIC = 0x32505247;

// Returns 1 so that a command can end with "return fail(...)"; main uses 2 for a command line it
// cannot match to a command.
int fail(const std::string &why)
{
  fprintf(stderr, "texPackMaker: %s\n", why.c_str());
  return 1;
}

// Replaces what out held. An empty file is a success with an empty vector, so callers that need a
// header check the size themselves.
bool read_file(const std::string &p, std::vector<uint8_t> &out)
{
  std::ifstream f(p, std::ios::binary);
  if (!f)
    return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // Cleared first so that an older error is not reported as the reason. If the write fails without
  // setting errno, EIO stands in for it below.
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

// An output file, or the failure with the system's reason.
int write_output(const std::string &path, const std::vector<uint8_t> &bytes)
{
  std::string why;
  return write_whole_file(path, bytes.data(), bytes.size(), why) ? 0 : fail("cannot write '" + path + "': " + why);
}

// Deterministic bytes: the same seed always gives the same data.
std::vector<uint8_t> generated(size_t n, uint32_t seed)
{
  std::vector<uint8_t> v(n);
  // Seed 0 starts from 0x9E3779B9 because of the added constant; a state of 0 would stay 0 through
  // the shifts below and give only zero bytes.
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (size_t i = 0; i < n; i++)
  {
    // One xorshift step on 32 bits per output byte, of which only the low byte is kept. Changing a
    // shift changes the contents of every generated source.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v[i] = uint8_t(x);
  }
  return v;
}

// The end of the string counts as a last separator, so there is at least one part and empty parts
// are kept: "64x32" gives "64" and "32", "a::b" gives three parts, and "" gives one empty part.
// Callers check the number of parts.
std::vector<std::string> split(const std::string &s, char sep)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); i++)
    if (i == s.size() || s[i] == sep)
    {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. The whole
// string must be a number: "16k" fails. A value beyond 64 bits comes back as the 64-bit maximum
// and fails the range check. On failure out is left alone.
bool parse_u32(const std::string &s, uint32_t &out)
{
  char *end = nullptr;
  unsigned long long v = strtoull(s.c_str(), &end, 0);
  if (s.empty() || *end || v > 0xFFFFFFFFull)
    return false;
  out = uint32_t(v);
  return true;
}

// Four characters that do not start with a digit are copied as they stand, so "DXT1" becomes
// 0x31545844 on a little-endian machine. "0x15" also has four characters but starts with a digit,
// so it is read as the number 21. "BC7" without its trailing space is neither and fails.
bool parse_format(const std::string &s, uint32_t &out)
{
  if (s.size() == 4 && !isdigit((unsigned char)s[0]))
  {
    memcpy(&out, s.data(), 4);
    return true;
  }
  return parse_u32(s, out);
}

// A DDSx file from its parts: FMT, "WxH", levels, data bytes, seed.
bool make_ddsx(const std::vector<std::string> &a, std::vector<uint8_t> &out, std::string &error)
{
  uint32_t fmt = 0, levels = 0, bytes = 0, seed = 0, w = 0, h = 0;
  // This runs before the number of parts is checked, hence the guard on a[1]. Since 'x' separates
  // the sizes, they cannot be given in hexadecimal: "0x40x32" splits into three parts and is
  // refused.
  std::vector<std::string> wh = a.size() > 1 ? split(a[1], 'x') : std::vector<std::string>();
  // The count is tested first, so the later tests can index a[0] to a[4]. The limits match the
  // casts below: 16 bits for width and height, 8 bits for levels.
  if (a.size() != 5 || !parse_format(a[0], fmt) || wh.size() != 2 || !parse_u32(wh[0], w) || !parse_u32(wh[1], h) ||
      w > 0xFFFF || h > 0xFFFF || !parse_u32(a[2], levels) || levels > 255 || !parse_u32(a[3], bytes) ||
      !parse_u32(a[4], seed))
  {
    error = "a DDSx is FMT WxH LEVELS BYTES SEED";
    return false;
  }
  DdsxHeader hd;
  // Fields not set below are written as zeros, so equal arguments give equal headers. cmd_patch
  // depends on that, as it compares whole headers byte by byte.
  memset(&hd, 0, sizeof(hd));
  hd.label = DDSX_MAGIC;
  hd.d3dFormat = fmt;
  hd.w = uint16_t(w);
  hd.h = uint16_t(h);
  hd.levels = uint8_t(levels);
  hd.depth = 1;
  // The high byte holds the base-2 logarithm of the block size: 8 bytes give 3 and the word
  // 0x0300, 16 bytes give 4 and 0x0400.
  hd.qualityWord = uint16_t(((fmt == 0x31545844) ? 3 : 4) << 8); // DXT1 blocks are 8 bytes, the others 16
  // Taken from the BYTES argument and not worked out from the size, format and levels; the caller
  // chooses a count that fits them.
  hd.memSz = bytes;
  out.assign(reinterpret_cast<uint8_t *>(&hd), reinterpret_cast<uint8_t *>(&hd) + sizeof(hd));
  std::vector<uint8_t> data = generated(bytes, seed);
  out.insert(out.end(), data.begin(), data.end());
  return true;
}

// "name=source" arguments as DxP entries: header from the DDSx, data after it.
bool dxp_entries(const std::vector<std::string> &args, std::vector<dxp::Entry> &entries,
  std::vector<std::vector<uint8_t>> &data, std::string &error)
{
  for (const std::string &arg : args)
  {
    size_t eq = arg.rfind('='); // names may hold '=' in their metadata
    // An empty name is refused here. As the last '=' is the split point, "a=b=c.ddsx" means the
    // name "a=b" and the source "c.ddsx", and a source path cannot hold '=' itself.
    if (eq == std::string::npos || eq == 0)
    {
      error = "expected name=source, got '" + arg + "'";
      return false;
    }
    const std::string name = arg.substr(0, eq), src = arg.substr(eq + 1);
    std::vector<uint8_t> file;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the 6 below is the prefix's length.
    if (src.rfind("@ddsx:", 0) == 0)
    {
      if (!make_ddsx(split(src.substr(6), ':'), file, error))
        return false;
    }
    else if (!read_file(src, file))
    {
      error = "cannot read '" + src + "'";
      return false;
    }
    DdsxHeader hd;
    // The size test comes first, so a file shorter than the header is refused before the copy
    // inside the comma expression would read past its end.
    if (file.size() < sizeof(hd) || (memcpy(&hd, file.data(), sizeof(hd)), hd.label != DDSX_MAGIC))
    {
      error = "'" + src + "' is not a DDSx file";
      return false;
    }
    // entries and data grow together: index i in one belongs to index i in the other, which
    // cmd_patch and the pack writing depend on. The size stored is what follows the header in the
    // file, not the header's memSz.
    entries.push_back({name, hd, uint32_t(file.size() - sizeof(hd))});
    data.emplace_back(file.begin() + sizeof(hd), file.end());
  }
  return true;
}

int cmd_ddsx(const std::vector<std::string> &a)
{
  // The output name and the five parts that make_ddsx takes.
  if (a.size() != 6)
    return fail("ddsx <out> FMT WxH LEVELS BYTES SEED");
  std::vector<uint8_t> out;
  std::string error;
  if (!make_ddsx({a.begin() + 1, a.end()}, out, error))
    return fail(error);
  return write_output(a[0], out);
}

// The last step of both cmd_dxp and cmd_patch. The pack is built fully in memory, so when
// build_pack refuses the entries the output file is not touched.
int write_dxp(const std::string &out, std::vector<dxp::Entry> &entries, std::vector<std::vector<uint8_t>> &data)
{
  std::vector<uint8_t> pack;
  std::string error;
  if (!dxp::build_pack(entries, data, 0, pack, error))
    return fail(error);
  if (write_output(out, pack))
    return 1;
  printf("texPackMaker: %zu textures, %zu bytes written to %s\n", entries.size(), pack.size(), out.c_str());
  return 0;
}

int cmd_dxp(const std::vector<std::string> &a)
{
  if (a.empty())
    return fail("dxp <out> name=source...");
  std::vector<dxp::Entry> entries;
  std::vector<std::vector<uint8_t>> data;
  std::string error;
  if (!dxp_entries({a.begin() + 1, a.end()}, entries, data, error))
    return fail(error);
  return write_dxp(a[0], entries, data);
}

// e carries the first error: each check runs only if those before it passed. The view is parsed
// from memory inside bytes, and the callers keep both alive for the same time.
bool read_dxp(const std::string &path, std::vector<uint8_t> &bytes, dxp::PackView &view, std::string &error)
{
  if (!read_file(path, bytes))
  {
    error = "cannot read '" + path + "'";
    return false;
  }
  dxp::FileHeader h;
  dxp::Error e = dxp::read_header(bytes.data(), bytes.size(), h);
  // Added in 64 bits, because a damaged size such as 0xFFFFFFF8 plus 16 would wrap to 8 in 32 bits
  // and pass.
  if (e == dxp::OK && bytes.size() < 16 + uint64_t(h.dirSize))
    e = dxp::SHORT_DIRECTORY;
  if (e == dxp::OK)
    e = view.parse(bytes.data() + 16, h.dirSize);
  int bad = -1;
  // Checked against the whole file's size, since data offsets count from the start of the file.
  // cmd_patch reads the base's texture bytes at those offsets without a check of its own.
  if (e == dxp::OK)
    e = view.checkDataRanges(bytes.size(), bad);
  if (e != dxp::OK)
    error = path + ": " + dxp::error_text(e);
  return e == dxp::OK;
}

int cmd_patch(const std::vector<std::string> &a)
{
  if (a.size() < 2)
    return fail("patch <base> <out> name=source...");
  std::vector<uint8_t> baseBytes;
  dxp::PackView base;
  std::string error;
  if (!read_dxp(a[0], baseBytes, base, error))
    return fail(error);
  std::vector<dxp::Entry> entries, kept;
  std::vector<std::vector<uint8_t>> data, keptData;
  if (!dxp_entries({a.begin() + 2, a.end()}, entries, data, error))
    return fail(error);
  // Only textures named on the command line are looked at; one that the base holds but the
  // arguments leave out gets no entry in the patch.
  for (size_t i = 0; i < entries.size(); i++)
  {
    int at = base.find(entries[i].name.c_str());
    if (at >= 0)
    {
      DdsxHeader bh = base.header(at);
      dxp::TexRecord r = base.record(at);
      // Header, size and bytes must all match for a texture to be dropped, so a change in the
      // level count alone keeps it. The sizes are compared before std::equal, which walks
      // data[i].size() bytes of the base.
      if (memcmp(&bh, &entries[i].header, sizeof(bh)) == 0 && size_t(r.dataSize) == data[i].size() &&
          std::equal(data[i].begin(), data[i].end(), baseBytes.begin() + r.dataOffset))
        continue; // unchanged
    }
    kept.push_back(entries[i]);
    // The move leaves data[i] empty, which is fine as each index is visited once. kept and
    // keptData must gain an element together.
    keptData.push_back(std::move(data[i]));
  }
  return write_dxp(a[1], kept, keptData);
}

// Writes in the machine's byte order and does not grow the buffer: at + 4 must already lie within
// it, so callers work out the full size first.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { memcpy(b.data() + at, &v, 2); }
// Rounds up to a multiple of 16: 0 stays 0, 1 becomes 16, 16 stays 16 and 17 becomes 32.
size_t align16(size_t v) { return (v + 15) / 16 * 16; }

// GRP2: names table, entries, descriptors (one per resource, each with a two-value table),
// names; the data from the header image's end on, each resource padded to 16 bytes.
int cmd_grp(const std::vector<std::string> &a)
{
  if (a.empty())
    return fail("grp <out> name=source...");
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> data;
  for (size_t i = 1; i < a.size(); i++)
  {
    size_t eq = a[i].rfind('=');
    if (eq == std::string::npos || eq == 0)
      return fail("expected name=source, got '" + a[i] + "'");
    names.push_back(a[i].substr(0, eq));
    const std::string src = a[i].substr(eq + 1);
    std::vector<uint8_t> d;
    if (src.rfind("@gen:", 0) == 0)
    {
      std::vector<std::string> p = split(src.substr(5), ':');
      uint32_t n = 0, seed = 0;
      if (p.size() != 2 || !parse_u32(p[0], n) || !parse_u32(p[1], seed))
        return fail("a generated resource is @gen:BYTES:SEED");
      d = generated(n, seed);
    }
    else if (!read_file(src, d))
      return fail("cannot read '" + src + "'");
    data.push_back(std::move(d));
  }
  const size_t n = names.size();
  // Indices are stored in 16 bits and list_grp reads them back as signed, so a larger one would
  // come out negative.
  if (n > 0x7FFF)
    return fail("too many resources");
  // Offsets count from the start of the file: a 16-byte header, then a 48-byte root. For two
  // resources the names table is at 64, entries at 72, descriptors at 96, values at 144 and
  // strings at 152.
  const size_t namesOfs = 16 + 48, entriesOfs = namesOfs + 4 * n, descOfs = align16(entriesOfs + 12 * n),
               valuesOfs = descOfs + 24 * n, stringsOfs = valuesOfs + 4 * n;
  size_t end = stringsOfs;
  for (const std::string &s : names)
    end += s.size() + 1;
  // The directory size leaves out the 16-byte header. With two resources named "a" and "bc", end
  // is 152 + 2 + 3 = 157, dirSize is 141 and the data starts at 160.
  const size_t dirSize = end - 16, dataStart = align16(end);
  std::vector<size_t> offsets(n);
  size_t at = dataStart;
  for (size_t i = 0; i < n; i++)
  {
    offsets[i] = at;
    at += data[i].size();
    // Only the gaps between resources are padded; the file ends with the last one's final byte.
    // Five bytes at 160 put the next resource at 176.
    if (i + 1 < n)
      at = align16(at);
  }
  // Checked before the buffer is allocated. Every offset written below is at most this size, so
  // the casts to 32 bits lose nothing.
  if (at > 0x7FFFFFFF)
    return fail("pack larger than 2 GiB");
  // Zero-filled, so the padding and the fields not written below are zeros.
  std::vector<uint8_t> out(at, 0);
  put32(out, 0, GRP2_MAGIC);
  put32(out, 4, uint32_t(n));
  put32(out, 8, uint32_t(dirSize));
  put32(out, 12, uint32_t(at - 16));
  // The root is three pairs of offset and count, 16 bytes apart: names, entries, descriptors.
  // list_grp reads the first two back from the same positions.
  put32(out, 16, uint32_t(namesOfs)), put32(out, 20, uint32_t(n));
  put32(out, 32, uint32_t(entriesOfs)), put32(out, 36, uint32_t(n));
  put32(out, 48, uint32_t(descOfs)), put32(out, 52, uint32_t(n));
  size_t s = stringsOfs;
  for (size_t i = 0; i < n; i++)
  {
    put32(out, namesOfs + 4 * i, uint32_t(s));
    // Copies the terminating zero too, which is why each name was counted with one byte more when
    // end was worked out.
    memcpy(out.data() + s, names[i].c_str(), names[i].size() + 1);
    s += names[i].size() + 1;
    size_t e = entriesOfs + 12 * i;
    put32(out, e, uint32_t(0x1000 + i)); // the resource's class
    put32(out, e + 4, uint32_t(offsets[i]));
    put16(out, e + 8, uint16_t(i));
    size_t d = descOfs + 24 * i;
    // The descriptor repeats the class and index of the entry above; the two must agree for the
    // same i.
    put32(out, d, uint32_t(0x1000 + i));
    put16(out, d + 4, uint16_t(i));
    put16(out, d + 6, 0xFFFF);
    // Points at this resource's own pair of 16-bit values, its index and the resource count: for
    // the second of two, offset 148 holds 1 and 2.
    put32(out, d + 8, uint32_t(valuesOfs + 4 * i)), put32(out, d + 12, 2);
    put16(out, valuesOfs + 4 * i, uint16_t(i)), put16(out, valuesOfs + 4 * i + 2, uint16_t(n));
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (!data[i].empty())
      memcpy(out.data() + offsets[i], data[i].data(), data[i].size());
  }
  if (write_output(a[0], out))
    return 1;
  printf("texPackMaker: %zu resources, %zu bytes written to %s\n", n, out.size(), a[0].c_str());
  return 0;
}

// A stored "VRFs" image of the given files (names lower-cased and sorted) with its MD5.
std::vector<uint8_t> vromfs_image(std::map<std::string, std::vector<uint8_t>> files)
{
  const size_t n = files.size(), root = 48;
  // Offsets here count from the start of the payload, not of the file, as the header is put in
  // front only at the end. One file gives 48 for the names table, 64 for the data table and 80 for
  // the strings.
  const size_t namesOfs = root, dataOfs = align16(namesOfs + 8 * n), stringsOfs = dataOfs + 16 * n;
  size_t dirSize = stringsOfs;
  for (const auto &f : files)
    dirSize += f.first.size() + 1;
  dirSize = align16(dirSize);
  size_t total = dirSize;
  // Must advance exactly as c does in the loop below, or the contents would run past the buffer.
  for (const auto &f : files)
    total = align16(total + f.second.size());
  std::vector<uint8_t> p(total, 0);
  put32(p, 0, uint32_t(namesOfs)), put32(p, 4, uint32_t(n));
  put32(p, 16, uint32_t(dataOfs)), put32(p, 20, uint32_t(n));
  put32(p, 32, uint32_t(dirSize));
  size_t s = stringsOfs, c = dirSize, i = 0;
  // The map iterates in byte order of the names, which is what sorts the image. Entry i of the
  // names table and entry i of the data table describe the same file.
  for (const auto &f : files)
  {
    put32(p, namesOfs + 8 * i, uint32_t(s));
    memcpy(p.data() + s, f.first.c_str(), f.first.size() + 1);
    s += f.first.size() + 1;
    put32(p, dataOfs + 16 * i, uint32_t(c));
    put32(p, dataOfs + 16 * i + 4, uint32_t(f.second.size()));
    if (!f.second.empty())
      memcpy(p.data() + c, f.second.data(), f.second.size());
    c = align16(c + f.second.size());
    i++;
  }
  // The size is that of the payload alone, and the final 0 marks it as stored, not packed.
  vromfs_format::Header h{vromfs_format::MAGIC_VRFS, vromfs_format::PLATFORM_PC, uint32_t(p.size()), 0};
  std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&h), reinterpret_cast<uint8_t *>(&h) + sizeof(h));
  out.insert(out.end(), p.begin(), p.end());
  md5_state_t st;
  md5_init(&st);
  // The digest covers the payload without the header and is appended after it.
  md5_append(&st, p.data(), int(p.size()));
  uint8_t digest[16];
  md5_finish(&st, digest);
  out.insert(out.end(), digest, digest + 16);
  return out;
}

// Changes only ASCII letters, whatever the locale, so the bytes of UTF-8 names pass through
// unchanged.
std::string lower(std::string s)
{
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return s;
}

// The bytes of a pack's header image: the header and the directory.
bool pack_head(const std::string &path, bool tex, std::vector<uint8_t> &out, std::string &error)
{
  std::ifstream f(path, std::ios::binary);
  uint32_t h[4];
  if (!f || !f.read(reinterpret_cast<char *>(h), 16))
  {
    error = "cannot read '" + path + "'";
    return false;
  }
  if (h[0] != (tex ? dxp::MAGIC : GRP2_MAGIC))
  {
    error = "'" + path + "' is not a " + (tex ? "DxP2" : "GRP2") + " pack";
    return false;
  }
  // The directory size is the fourth word of a DxP2 header but the third of a GRP2 one.
  const uint32_t dirSize = tex ? h[3] : h[2];
  out.assign(16 + size_t(dirSize), 0);
  memcpy(out.data(), h, 16);
  // The stream already stands at byte 16 after the header. Only the directory is read, so the size
  // of a pack's data does not matter here.
  if (!f.read(reinterpret_cast<char *>(out.data() + 16), dirSize))
  {
    error = "'" + path + "' is shorter than its directory";
    return false;
  }
  return true;
}

int cmd_cache(const std::vector<std::string> &a)
{
  if (a.size() != 3 && a.size() != 4)
    return fail("cache <game folder> <mount> <out> [list name]");
  // the engine's file layer finds relative names along its base paths, a tool means the current folder
  std::error_code ec;
  const std::string root = fs::absolute(a[0], ec).string(), mount = a[1];
  const std::string listName = a.size() == 4 ? a[3] : "resPacks.blk";
  const std::string folder = root + "/" + mount, listPath = folder + "/" + listName;
  // names inside the image are relative to its mount point: the game folder for "res"
  const std::string prefix = mount == "res" ? "res/" : "";
  std::map<std::string, std::vector<uint8_t>> files;
  // Reads straight into the map's slot, so the list itself becomes a file of the image, under its
  // lower-cased name.
  if (!read_file(listPath, files[lower(prefix + listName)]))
    return fail("cannot read '" + listPath + "'");
  DataBlock list;
  if (!list.load(listPath.c_str()))
    return fail("cannot parse '" + listPath + "'");
  // The order matters: index 0 makes pack_head expect DxP2 packs and index 1 GRP2 packs.
  const char *blocks[2] = {"ddsxTexPacks", "gameResPacks"};
  for (int b = 0; b < 2; b++)
  {
    const DataBlock *blk = list.getBlockByName(blocks[b]);
    if (!blk)
      continue;
    for (int i = 0; i < blk->paramCount(); i++)
    {
      // Other parameters are skipped, and so is a "pack" that is not a string; the type is tested
      // before getStrAt is called.
      if (strcmp(blk->getParamName(i), "pack") != 0 || blk->getParamType(i) != DataBlock::TYPE_STRING)
        continue;
      const std::string name = blk->getStrAt(i);
      std::vector<uint8_t> head;
      std::string error;
      if (!pack_head(folder + "/" + name, b == 0, head, error))
        return fail(error);
      // Normalised so that different spellings of a path give one name: with the mount "res",
      // "./Foo.grp" becomes "res/foo.grpcache.bin". A pack listed twice therefore fills the same
      // slot twice and appears once.
      files[lower(fs::path(prefix + name).lexically_normal().generic_string() + "cache.bin")] = std::move(head);
    }
  }
  std::vector<uint8_t> img = vromfs_image(files);
  if (write_output(a[2], img))
    return 1;
  printf("texPackMaker: header cache of %zu files, %zu bytes written to %s\n", files.size(), img.size(), a[2].c_str());
  return 0;
}

int list_grp(const std::string &path, const std::vector<uint8_t> &b)
{
  // Returns 64 bits so that -1, for a read past the end, differs from every 32-bit value; a stored
  // 0xFFFFFFFF comes back as 4294967295.
  auto get32 = [&](size_t at) -> int64_t {
    if (at + 4 > b.size())
      return -1;
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return v;
  };
  const int64_t dirSize = get32(8), names = get32(20), entries = get32(36), entriesOfs = get32(32), namesOfs = get32(16);
  // 48 is the size of the root with its three pairs. A file too short for the size field gives -1
  // and fails the same test.
  if (dirSize < 48 || 16 + dirSize > int64_t(b.size()) || entries < 0 || names < 0)
    return fail(path + ": damaged GRP2 directory");
  printf("GRP2 %s: %lld resources, directory %lld bytes, file %zu bytes\n", path.c_str(), (long long)entries,
    (long long)dirSize, b.size());
  for (int64_t i = 0; i < entries; i++)
  {
    const size_t e = size_t(entriesOfs + 12 * i);
    // Tested for each row, so the rows before a bad one are already printed when the listing
    // fails.
    if (e + 12 > size_t(16 + dirSize))
      return fail(path + ": entries table outside the directory");
    // e + 16 is the offset field of the next entry. Sizes are distances between offsets, so
    // padding counts: a 5-byte resource with another after it is listed as 16 bytes. The last one
    // runs to the end of the file.
    const int64_t ofs = get32(e + 4), next = i + 1 < entries ? get32(e + 16) : int64_t(b.size());
    int16_t ni;
    memcpy(&ni, b.data() + e + 8, 2);
    std::string name = "-";
    // A negative index, such as 0xFFFF read as -1, or one past the names table leaves the name as
    // "-".
    if (ni >= 0 && ni < names)
    {
      int64_t no = get32(size_t(namesOfs + 4 * ni));
      // The name must start and also find its terminating zero inside the directory; otherwise
      // building the string could read on past it.
      if (no >= 16 && no < 16 + dirSize && memchr(b.data() + no, 0, size_t(16 + dirSize - no)))
        name = reinterpret_cast<const char *>(b.data() + no);
    }
    printf("%5lld %-40s ofs=%lld size=%lld\n", (long long)i, name.c_str(), (long long)ofs, (long long)(next - ofs));
  }
  return 0;
}

int cmd_list(const std::string &path)
{
  std::vector<uint8_t> b;
  if (!read_file(path, b))
    return fail("cannot read '" + path + "'");
  uint32_t magic = 0;
  if (b.size() >= 4)
    memcpy(&magic, b.data(), 4);
  // A file under four bytes leaves magic at 0 and goes on to read_dxp, which reports what is wrong
  // with it.
  if (magic == GRP2_MAGIC)
    return list_grp(path, b);
  dxp::PackView v;
  std::string error;
  if (!read_dxp(path, b, v, error))
    return fail(error);
  printf("DxP2 %s: %d textures, directory %zu bytes, file %zu bytes\n", path.c_str(), v.count(), v.dirSize(), b.size());
  for (int i = 0; i < v.count(); i++)
  {
    DdsxHeader h = v.header(i);
    dxp::TexRecord r = v.record(i);
    printf("%5d %-40s %-4s %dx%d levels=%d hq=%d ofs=%d size=%d\n", i, v.name(i), ddsx_format_name(h.d3dFormat).c_str(), h.w,
      h.h, h.levels, h.hqPartLevels, r.dataOffset, r.dataSize);
  }
  return 0;
}

// main sends it to standard output with exit code 0 when help was asked for, and to standard error
// with 2 otherwise.
void usage(FILE *to)
{
  fprintf(to, "usage: texPackMaker ddsx <out> FMT WxH LEVELS BYTES SEED\n"
              "       texPackMaker dxp <out> name=source...\n"
              "       texPackMaker patch <base> <out> name=source...\n"
              "       texPackMaker grp <out> name=source...\n"
              "       texPackMaker cache <game folder> <mount> <out> [list name]\n"
              "       texPackMaker --list <pack>\n"
              "       texPackMaker --help\n");
}
} // namespace

int main(int argc, char **argv)
{
  // Set before a command runs, so that cmd_cache can test the result of load() and report a bad
  // pack list with its own message.
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
  {
    usage(stdout);
    return 0;
  }
  // Past this point args has at least one element. The help test has to come first, as it has only
  // two arguments and would end here.
  if (argc < 3)
  {
    usage(stderr);
    return 2;
  }
  const std::string cmd = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  // With more than one path this does not match, and the call ends in the usage text below.
  if (cmd == "--list" && args.size() == 1)
    return cmd_list(args[0]);
  if (cmd == "ddsx")
    return cmd_ddsx(args);
  if (cmd == "dxp")
    return cmd_dxp(args);
  if (cmd == "patch")
    return cmd_patch(args);
  if (cmd == "grp")
    return cmd_grp(args);
  if (cmd == "cache")
    return cmd_cache(args);
  usage(stderr);
  return 2;
}
