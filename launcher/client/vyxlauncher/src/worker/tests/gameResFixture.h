#pragma once
// Game folders for the resource patcher's tests: packs described by tables and written by
// texPackMaker (resources and textures of given sizes with data made from a seed), the pack
// list, and the header cache made by the tool from the written packs.
#include <vyxlTestSupport.h>

#include <3d/vx_dxpFormat.h>
#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string.h>
#include <string>
#include <vector>

namespace grtest
{
namespace fs = std::filesystem;

struct Item
{
  std::string name;
  uint32_t size, seed;
  std::string fmt = "DXT1"; // textures
  int w = 64, h = 64;
};

struct Pack
{
  std::string file; // below res/
  bool tex;
  std::vector<Item> items;
};

using Version = std::vector<Pack>;

inline bool run_tool(const std::vector<std::string> &args)
{
  vyxltest::Child c(TEX_PACK_MAKER, args);
  int status = c.wait(60000);
  return status == 0;
}

// A BLK string: "~" is its escape character.
inline std::string blk_quoted(const std::string &s)
{
  std::string out;
  for (char c : s)
    out += c == '~' ? std::string("~~") : std::string(1, c);
  return "\"" + out + "\"";
}

inline std::string list_text(const Version &v)
{
  std::string t = "ddsxTexPacks{\n";
  for (const Pack &p : v)
    if (p.tex)
      t += "  pack:t=" + blk_quoted(p.file) + "\n";
  t += "}\ngameResPacks{\n";
  for (const Pack &p : v)
    if (!p.tex)
      t += "  pack:t=" + blk_quoted(p.file) + "\n";
  return t + "}\n";
}

inline void write_pack(const std::string &path, const Pack &p)
{
  fs::create_directories(fs::path(path).parent_path());
  std::vector<std::string> args = {p.tex ? "dxp" : "grp", path};
  for (const Item &i : p.items)
    args.push_back(i.name + "=" +
                   (p.tex ? "@ddsx:" + i.fmt + ":" + std::to_string(i.w) + "x" + std::to_string(i.h) +
                              ":1:" + std::to_string(i.size) + ":" + std::to_string(i.seed)
                          : "@gen:" + std::to_string(i.size) + ":" + std::to_string(i.seed)));
  ASSERT_TRUE(run_tool(args)) << path;
}

// The version's game folder: res/ with its packs and list; with cache, its header cache too.
inline void write_version(const std::string &root, const Version &v, bool cache = true)
{
  fs::create_directories(root + "/res");
  for (const Pack &p : v)
    write_pack(root + "/res/" + p.file, p);
  std::ofstream(root + "/res/resPacks.blk") << list_text(v);
  if (cache)
  {
    ASSERT_TRUE(run_tool({"cache", root, "res", root + "/res/grp_hdr.vromfs.bin"}));
  }
}

inline std::vector<uint8_t> bytes(const std::string &p)
{
  std::string s = vyxltest::read_file(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// An entry's data region in a pack file, by name.
struct Region
{
  int64_t offset = -1, size = 0;
};

inline uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
  uint32_t v = 0;
  if (at + 4 <= b.size())
    memcpy(&v, b.data() + at, 4);
  return v;
}

// GRP2 regions read by hand from the layout (names and entries tables).
inline std::map<std::string, Region> grp_regions(const std::vector<uint8_t> &b)
{
  std::map<std::string, Region> out;
  uint32_t namesOfs = get32(b, 16), entriesOfs = get32(b, 32), n = get32(b, 36);
  for (uint32_t i = 0; i < n; i++)
  {
    size_t e = entriesOfs + 12 * i;
    int16_t ni;
    memcpy(&ni, b.data() + e + 8, 2);
    std::string name = reinterpret_cast<const char *>(b.data() + get32(b, namesOfs + 4 * ni));
    int64_t ofs = get32(b, e + 4), next = i + 1 < n ? get32(b, e + 16) : int64_t(b.size());
    if (!out.count(name))
      out[name] = {ofs, next - ofs};
  }
  return out;
}

inline std::map<std::string, Region> dxp_regions(const std::vector<uint8_t> &b)
{
  std::map<std::string, Region> out;
  dxp::PackView v;
  if (b.size() < 16 || v.parse(b.data() + 16, get32(b, 12)) != dxp::OK)
    return out;
  for (int i = 0; i < v.count(); i++)
    out[v.name(i)] = {v.record(i).dataOffset, v.record(i).dataSize};
  return out;
}

inline std::map<std::string, Region> regions(const std::vector<uint8_t> &b, bool tex)
{
  return tex ? dxp_regions(b) : grp_regions(b);
}

// Bytes of the header image: GRP2 rounds it up to 16 bytes, DxP2 does not.
inline size_t head_size(const std::vector<uint8_t> &b, bool tex)
{
  return tex ? 16 + size_t(get32(b, 12)) : (16 + size_t(get32(b, 8)) + 15) / 16 * 16;
}

// Every file below a folder with its bytes (a snapshot to compare).
inline std::map<std::string, std::string> snapshot(const std::string &root)
{
  std::map<std::string, std::string> out;
  for (auto &e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() || e.is_symlink())
      out[fs::relative(e.path(), root).string()] = e.is_regular_file() ? vyxltest::read_file(e.path().string()) : "->";
  return out;
}

inline void copy_tree(const std::string &from, const std::string &to)
{
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// The version the patcher's tests start from and the one they patch to. Every case of reuse
// appears once: kept, changed size, changed data at the same size, moved between packs, moved
// from a pack that the same run replaced first, new; for textures also a changed format, a
// larger new packed size and metadata in the new name.
inline Version old_version()
{
  return {
    {"a.grp", false, {{"r1", 100, 1}, {"r2", 200, 2}, {"r3", 50, 3}, {"r4", 300, 4}}},
    {"b.grp", false, {{"m1", 64, 5}, {"r2", 210, 22}}},
    {"oldOnly.grp", false, {{"o1", 80, 6}}},
    {"same.grp", false, {{"x", 40, 10}}},
    {"t.dxp.bin", true,
      {{"t1*", 2736, 7, "DXT1", 64, 64}, {"t2*", 1368, 8, "DXT5", 32, 32}, {"t3*", 128, 9, "DXT1", 16, 16},
        {"t5*", 520, 14, "DXT1", 32, 32}, {"t6*", 72, 17, "DXT1", 8, 8}}},
    {"u.dxp.bin", true, {{"v1*", 96, 15, "DXT1", 8, 8}}},
  };
}

inline Version new_version()
{
  return {
    {"a.grp", false, {{"r1", 100, 1}, {"r2", 210, 23}, {"r3", 50, 33}, {"m1", 64, 5}, {"new1", 77, 11}, {"o1", 80, 6}}},
    {"b.grp", false, {{"m2", 10, 12}}},
    {"n.grp", false, {{"n1", 30, 13}, {"r4", 300, 4}}},
    {"same.grp", false, {{"x", 40, 10}}},
    {"t.dxp.bin", true,
      {{"t1*", 2736, 7, "DXT1", 64, 64}, {"t2*", 1400, 8, "DXT5", 32, 32}, {"t3*", 128, 9, "DXT5", 16, 16},
        {"t4*", 64, 16, "DXT1", 8, 8}, {"t5*?Aw", 520, 14, "DXT1", 32, 32}, {"t6*?=", 72, 17, "DXT1", 8, 8},
        {"v1*", 96, 15, "DXT1", 8, 8}}},
  };
}

// What the patched pack must hold in each entry: the new bytes, zeros, or the old entry's bytes
// (same name and size or format, other data) followed by zeros.
enum Want
{
  NEW,
  ZERO,
  OLD,
};
struct Expect
{
  std::string pack, entry;
  Want want;
  std::string oldPack, oldEntry; // OLD
};

inline std::vector<Expect> expectations()
{
  return {
    // clang-format off
    {"a.grp", "r1", NEW},
    {"a.grp", "r2", ZERO},                         // same-name pack has it at another size: the search stops there
    {"a.grp", "r3", OLD, "a.grp", "r3"},
    {"a.grp", "m1", NEW},                          // moved from b.grp
    {"a.grp", "new1", ZERO},
    {"a.grp", "o1", NEW},                          // moved from a pack the new version drops
    {"b.grp", "m2", ZERO},
    {"n.grp", "n1", ZERO},
    {"n.grp", "r4", ZERO},                         // old a.grp was replaced before n.grp: no source any more
    {"same.grp", "x", NEW},
    {"t.dxp.bin", "t1*", NEW},
    {"t.dxp.bin", "t2*", OLD, "t.dxp.bin", "t2*"}, // old 1368 bytes, then zeros to 1400
    {"t.dxp.bin", "t3*", ZERO},                    // format changed
    {"t.dxp.bin", "t4*", ZERO},
    {"t.dxp.bin", "t5*?Aw", NEW},                  // found by its name without metadata
    {"t.dxp.bin", "t6*?=", ZERO},                  // metadata that cannot be read: found nowhere
    {"t.dxp.bin", "v1*", NEW},                     // moved from u.dxp.bin
    // clang-format on
  };
}

// The pack a patch must leave: the new header image, then per entry what it expects.
inline std::vector<uint8_t> expected_pack(const std::string &oldRoot, const std::string &newRoot, const Pack &p)
{
  const std::vector<uint8_t> fresh = bytes(newRoot + "/res/" + p.file);
  std::vector<uint8_t> out(fresh.size(), 0);
  const size_t head = head_size(fresh, p.tex);
  memcpy(out.data(), fresh.data(), head);
  std::map<std::string, Region> nr = regions(fresh, p.tex);
  for (const Expect &e : expectations())
  {
    if (e.pack != p.file)
      continue;
    Region r = nr[e.entry];
    EXPECT_GE(r.offset, 0) << e.entry;
    if (r.offset < 0)
      continue;
    if (e.want == NEW)
    {
      memcpy(out.data() + r.offset, fresh.data() + r.offset, size_t(r.size));
    }
    else if (e.want == OLD)
    {
      const std::vector<uint8_t> old = bytes(oldRoot + "/res/" + e.oldPack);
      Region o = regions(old, p.tex)[e.oldEntry];
      memcpy(out.data() + r.offset, old.data() + o.offset, size_t(std::min(o.size, r.size)));
    }
  }
  return out;
}

inline void quiet_blk()
{
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
}
} // namespace grtest
