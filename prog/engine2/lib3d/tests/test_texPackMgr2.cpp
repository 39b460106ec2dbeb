// test labels: tsan
// DxP2 packs at run time against a real GL context (offscreen): the pack list and its result
// codes, registration with conflicts, patches and HQ parts, delayed loading read back from the
// textures, coalesced read ranges, interrupted batches, releases that must wait, the contents
// queries and array textures. Every pack is written by the pack writer of the repository from
// DDSx data made by the DDSx writer.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_glApi.h>
#include <3d/vx_dxpFormat.h>
#include <3d/vx_texLoadRequests.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texPackMgr2.h>
#include <ioSys/vx_dataBlock.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_vromfs.h>
#include <startup/vx_settings.h>
#include <util/vx_delayedAction.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "ddsxWriter.h"
#include "internal/texMgrTable.h"
#include "internal/texPackLoad.h"
#include "internal/texPackMgr2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// At namespace scope because the lambda in SetUp captures nothing and hands out this block's
// address for the rest of the run.
DataBlock settings_blk;

// Brings the driver up once for the whole program. The settings must be reachable before the
// driver starts, the context is locked before the texture table is set up, and TearDown undoes
// this in reverse.
class GlEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    const char *text = "video{\nresolution:t=\"64x48\"\n}\n";
    ASSERT_TRUE(settings_blk.loadFromText(text, int(strlen(text)), "settings"));
    get_settings_blk = [] { return &settings_blk; };
    ASSERT_TRUE(d3d::init_driver());
    bool windowed = true;
    void *wnd = nullptr;
    ASSERT_TRUE(d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "tex packs", nullptr, nullptr))
      << d3d::get_last_error();
    // The main thread keeps the context from here to TearDown, so the test bodies can make GL
    // calls without taking it themselves.
    d3d::lock_main_context();
    init_managed_textures();
    add_base_path(""); // relative pack paths from the current folder
  }
  void TearDown() override
  {
    // The packs go while the context is still held and the driver still runs, because giving
    // textures back needs both.
    ddsx::release_all_tex_packs();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};
// Runs during static initialisation, before the tests start. GoogleTest owns the object from then
// on, so it must not be deleted here.
testing::Environment *const env = testing::AddGlobalTestEnvironment(new GlEnv);

// Deterministic pixel bytes of one texture.
std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
  std::vector<uint8_t> v(n);
  // The multiplier is odd, so different seeds give different start states in 32-bit arithmetic. A
  // start state of 0 would yield nothing but zero bytes, since the xorshift steps below map 0 to
  // 0.
  uint32_t x = seed * 2654435761u + 12345;
  for (auto &b : v)
  {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = uint8_t(x);
  }
  return v;
}

// What a test says about one pack entry. pack_bytes turns it into a header and stored data; the
// last three fields let a test build entries that the DDSx writer would not produce by itself.
struct Tex
{
  std::string name;
  DdsxMakeOptions o;
  std::vector<uint8_t> levels; // level data in the normal order
  int extra = 0;               // bytes stored after the level data
  bool noLevels = false;       // an entry of 0 levels and no data (a patch's HQ removal)
  int headerLevels = -1;       // >= 0: the level count the directory's header claims instead
};

// A linear 32-bit texture of w x h with levels levels.
Tex argb(const std::string &name, int w, int h, int levels, uint32_t seed)
{
  Tex t;
  t.name = name;
  t.o.w = w, t.o.h = h, t.o.levels = levels;
  t.o.flags = DDSX_GAMMA1;
  size_t n = 0;
  // Sums four bytes per pixel over the mip chain, with a side never below 1. A 16x8 texture of
  // five levels takes 512 + 128 + 32 + 8 + 4 = 684 bytes.
  for (int l = 0; l < levels; l++)
    n += size_t(std::max(1, w >> l)) * std::max(1, h >> l) * 4;
  t.levels = pattern(n, seed);
  return t;
}

// Writes each texture as a DDSx file in memory, splits it into header and data and hands both
// lists to the pack builder. Entry i and data i must belong together, so they are pushed in the
// same pass.
std::vector<uint8_t> pack_bytes(const std::vector<Tex> &texs)
{
  std::vector<dxp::Entry> entries;
  std::vector<std::vector<uint8_t>> data;
  for (const Tex &t : texs)
  {
    std::vector<uint8_t> file;
    std::string err;
    // The writer is bypassed: the file is a bare header with no levels and zero sizes, so the data
    // cut from it below is empty.
    if (t.noLevels)
    {
      DdsxHeader z = ddsx_make_header(t.o);
      z.levels = 0;
      z.memSz = z.packedSz = 0;
      file.assign(reinterpret_cast<uint8_t *>(&z), reinterpret_cast<uint8_t *>(&z) + sizeof(z));
    }
    else
      EXPECT_TRUE(ddsx_write(t.o, t.levels, file, err)) << err;
    DdsxHeader h;
    memcpy(&h, file.data(), sizeof(h));
    // Changed after the data was written, so the header lies about the level count while the
    // stored bytes stay as they were.
    if (t.headerLevels >= 0)
      h.levels = uint8_t(t.headerLevels);
    std::vector<uint8_t> d(file.begin() + sizeof(h), file.end());
    // The padding raises the size stored for the entry but not the sizes in the header, which was
    // copied before. The gap tests use this to place the next entry at a chosen distance.
    d.resize(d.size() + t.extra, 0);
    entries.push_back({t.name, h, uint32_t(d.size())});
    data.push_back(std::move(d));
  }
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(dxp::build_pack(entries, data, 0, out, err)) << err;
  return out;
}

// Creates the parent folders and replaces a file of the same name. The stream is a temporary that
// closes at the end of its statement, so the file is complete when the path is returned.
std::string write_bytes(const std::string &path, const std::vector<uint8_t> &b)
{
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  return path;
}

std::string write_pack(const VxTempDir &dir, const std::string &name, const std::vector<Tex> &texs)
{
  return write_bytes(dir / name, pack_bytes(texs));
}

// Copies size bytes in one run from the start of the level, so the caller must ask for a level
// whose rows follow each other without padding. If the lock gives no data the result is empty, and
// a comparison with the expected bytes fails.
std::vector<uint8_t> read_level(BaseTexture *t, int level, size_t size)
{
  void *p = nullptr;
  int stride = 0;
  std::vector<uint8_t> out;
  if (t->lockimg(&p, stride, level, TEXLOCK_READ) && p)
    out.assign((const uint8_t *)p, (const uint8_t *)p + size);
  t->unlockimg();
  return out;
}

// Runs the loader at prio until nothing is pending (bounded).
void load_all(int prio = 0)
{
  // A call can leave work for the next one, hence the loop. After eight calls it gives up without
  // a message, so a test that needs the data checks the loaded state or the pending count itself.
  for (int i = 0; i < 8 && get_pending_tex_load_count(prio) > 0; i++)
    tex_pack2_perform_delayed_data_loading(prio);
}

// The pack that currently supplies a texture, or null if none does. The index within that pack is
// dropped; callers that go on to states[0] rely on the texture being the pack's only entry.
DDSxTexturePack2::File *pack_of(TextureId id)
{
  int i = -1;
  DxpDirectory *d = ddsx::find_texture_pack(id, i);
  return d ? d->owner : nullptr;
}

// Each test removes what it added, so names and stats stay its own.
struct PackGuard
{
  std::vector<std::string> paths;
  // The tests declare the guard after the VxTempDir, so it is destroyed first and the packs leave
  // the list before the directory object goes.
  ~PackGuard()
  {
    // Walks backwards, so HQ packs and patches go before the base packs they were added on top of.
    // A successful remove drops one reference, so a pack added twice gives true, true, false; one
    // the test removed already gives false at once.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
      while (ddsx::remove_tex_pack(it->c_str()))
        ;
  }
};

// A split texture: a 4x4 base of three levels in b.dxp.bin whose top level is the 8x8 HQ part
// "<stem>$hq*" in h.dxp.bin (pixel seeds seed and seed + 1); both packs written, guarded and added.
struct SplitPacks
{
  Tex base, hq;
  std::string bp, hp;
};
// The sizes fit because 8 >> 1 is the base's 4. The results go out through a parameter because the
// ASSERT macros need a function returning void; they leave only this function, so callers wrap it
// in ASSERT_NO_FATAL_FAILURE.
void add_split_packs(const VxTempDir &dir, PackGuard &g, const std::string &stem, uint32_t seed, SplitPacks &out)
{
  out.base = argb(stem + "*", 4, 4, 3, seed);
  out.base.o.hqPartLevels = 1;
  out.hq = argb(stem + "$hq*", 8, 8, 1, seed + 1);
  out.hq.o.flags |= DDSX_HQ_PART;
  out.bp = write_pack(dir, "b.dxp.bin", {out.base});
  out.hp = write_pack(dir, "h.dxp.bin", {out.hq});
  // The guard gets both paths before the first add, so a failure in between still cleans up. This
  // replaces whatever paths the guard held before.
  g.paths = {out.bp, out.hp};
  ASSERT_TRUE(ddsx::add_tex_pack(out.bp.c_str()));
  ASSERT_TRUE(ddsx::add_tex_pack(out.hp.c_str()));
}

// Switches the current folder for one scope, for tests that use relative pack paths. Declared
// after the VxTempDir, it leaves that folder before the directory object is destroyed.
struct Cwd
{
  std::string old;
  explicit Cwd(const std::string &to)
  {
    char b[4096];
    old = getcwd(b, sizeof(b)) ? b : ".";
    EXPECT_EQ(chdir(to.c_str()), 0);
  }
  ~Cwd() { EXPECT_EQ(chdir(old.c_str()), 0); }
};
} // namespace

// The steps form one sequence over one shared list, so their order matters. The second add takes a
// second reference, the first remove drops it, the next one unloads the pack, and the one after
// that finds nothing.
TEST(TexPackList, ResultCodesOfAddingAndRemoving)
{
  VxTempDir dir;
  Cwd cwd(dir.path());
  write_pack(dir, "p/a.dxp.bin", {argb("codes_a*", 4, 4, 1, 1)});
  struct Step
  {
    bool add;
    const char *path;
    bool ok;
    int code;
    int error;        // the LoadError's code
    const char *text; // what its text holds (null: empty)
  } steps[] = {
    {true, "p/a.dxp.bin", true, ddsx::ADD_TEX_PACK_ADDED, LOAD_OK, nullptr},
    // the same pack: case and "./" ignored
    {true, "./P/A.dxp.bin", true, ddsx::ADD_TEX_PACK_ALREADY_LOADED, LOAD_OK, nullptr},
    {false, "p/a.dxp.bin", true, ddsx::REMOVE_TEX_PACK_STILL_REFERENCED, LOAD_OK, nullptr},
    {false, "P/A.DXP.BIN", true, ddsx::REMOVE_TEX_PACK_UNLOADED, LOAD_OK, nullptr},
    {false, "p/a.dxp.bin", false, ddsx::REMOVE_TEX_PACK_NOT_LOADED, LOAD_ERR_NOT_LOADED,
      "texture pack 'p/a.dxp.bin' is not loaded"},
    {false, "p/never.dxp.bin", false, ddsx::REMOVE_TEX_PACK_NOT_LOADED, LOAD_ERR_NOT_LOADED, "'p/never.dxp.bin'"},
    {false, "", false, ddsx::REMOVE_TEX_PACK_NOT_LOADED, LOAD_ERR_BAD_ARGUMENT, "no texture pack path"},
    {true, "", false, ddsx::ADD_TEX_PACK_FAILED, LOAD_ERR_BAD_ARGUMENT, "no texture pack path"},
    {true, "p/missing.dxp.bin", false, ddsx::ADD_TEX_PACK_FAILED, LOAD_ERR_NOT_FOUND,
      "can't open TexPack 'p/missing.dxp.bin'"},
  };
  VxLogCapture log;
  for (const Step &s : steps)
  {
    int code = -1;
    LoadError err;
    // Filled with a stale error on purpose: a call that succeeds without clearing it would fail
    // the checks of code and text below.
    err.set(LOAD_ERR_READ, "left from before"); // every call sets or clears it
    bool ok = s.add ? ddsx::add_tex_pack(s.path, &code, false, &err) : ddsx::remove_tex_pack(s.path, &code, &err);
    EXPECT_EQ(ok, s.ok) << (s.add ? "add " : "remove ") << s.path;
    EXPECT_EQ(code, s.code) << (s.add ? "add " : "remove ") << s.path;
    EXPECT_EQ(err.code, s.error) << (s.add ? "add " : "remove ") << s.path << ": " << err.text.str();
    if (s.text)
      EXPECT_NE(strstr(err.text.str(), s.text), nullptr) << err.text.str();
    else
      EXPECT_STREQ(err.text.str(), "");
  }
  EXPECT_EQ(get_managed_texture_id("codes_a*"), BAD_TEXTUREID) << "unloading unregisters its textures";
}

// Takes one valid pack of two textures and damages a copy in a different place for each case. Log
// and LoadError must give the same reason, and no texture of a refused pack may be registered.
TEST(TexPackList, DamagedPacksAreRefusedWithAnError)
{
  VxTempDir dir;
  std::vector<uint8_t> good = pack_bytes({argb("dmg_a*", 4, 4, 1, 1), argb("dmg_b*", 4, 4, 1, 2)});
  uint32_t dir_size;
  // The directory size is read at byte 12 of the 16-byte header. The cut cases derive from it: 10
  // bytes end inside the header, 16 + dir_size / 2 inside the directory.
  memcpy(&dir_size, good.data() + 12, 4);
  struct Case
  {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *line;
  } cases[] = {
    {"version 3",
      [&] {
        auto b = good;
        // Byte 4 is the low byte of the version, which the expected message prints as its second
        // number, 0x3.
        b[4] = 3;
        return b;
      }(),
      "bad DXP header 0x32507844 0x3 0x0 0x"},
    {"wrong magic",
      [&] {
        // Byte 0 is the low byte of a little-endian number: 'X' is 0x58, so 0x32507844 turns into
        // the 0x32507858 of the expected line.
        auto b = good;
        b[0] = 'X';
        return b;
      }(),
      "bad DXP header 0x32507858"},
    {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 10), "short DXP header"},
    {"directory cut", std::vector<uint8_t>(good.begin(), good.begin() + 16 + dir_size / 2), "short DXP directory"},
    {"data cut", std::vector<uint8_t>(good.begin(), good.end() - 8), "bad DXP directory"},
    {"names unsorted",
      [&] {
        auto b = good;
        for (size_t i = 16; i + 6 < b.size(); i++)
          if (!memcmp(&b[i], "dmg_a*", 6))
          {
            // Index 4 is the letter after the underscore, so the first name turns into dmg_z* and
            // now sorts after dmg_b*. The lengths don't change, so the order of the names is the
            // one thing damaged.
            b[i + 4] = 'z';
            break;
          }
        return b;
      }(),
      "bad DXP directory"},
  };
  for (const Case &c : cases)
  {
    std::string path = write_bytes(dir / "bad.dxp.bin", c.bytes);
    VxLogCapture log;
    int code = -1;
    LoadError err;
    EXPECT_FALSE(ddsx::add_tex_pack(path.c_str(), &code, false, &err)) << c.what;
    EXPECT_EQ(code, 4) << c.what;
    EXPECT_TRUE(log.has(c.line)) << c.what;
    // The caller learns the same: a damaged file, named, with the reason the log gives.
    EXPECT_EQ(err.code, LOAD_ERR_DAMAGED) << c.what;
    EXPECT_NE(strstr(err.text.str(), c.line), nullptr) << c.what << ": " << err.text.str();
    EXPECT_NE(strstr(err.text.str(), "bad.dxp.bin"), nullptr) << c.what << ": " << err.text.str();
    EXPECT_EQ(get_managed_texture_id("dmg_a*"), BAD_TEXTUREID) << c.what;
  }
}

// A header cache in a mounted image ("<pack path>cache.bin") gives the directory: the pack
// file is read only for the level data. With the cache present but the pack gone, the pack is
// refused with the message that names both.
TEST(TexPackList, TheDirectoryComesFromTheHeaderCacheInAMountedImage)
{
  VxTempDir dir;
  Cwd cwd(dir.path());
  Tex a = argb("hc_a*", 8, 8, 2, 41);
  std::vector<uint8_t> bytes = pack_bytes({a});
  uint32_t dir_size;
  memcpy(&dir_size, bytes.data() + 12, 4);
  ASSERT_LE(16 + size_t(dir_size), bytes.size());
  // The cache holds exactly the front of the pack: the 16-byte header and the directory behind it.
  std::vector<uint8_t> cache(bytes.begin(), bytes.begin() + 16 + dir_size);
  std::vector<uint8_t> on_disk = bytes;
  // With the front of the file zeroed, a successful add proves that the directory came from the
  // cache. The level data behind it stays intact, so the texture can still load from disk.
  std::fill(on_disk.begin(), on_disk.begin() + 16 + dir_size, 0); // readable only through the cache
  write_bytes(dir / "hc.dxp.bin", on_disk);
  VromfsImage *img =
    vromfs_single_file_from_mem(default_allocator, cache.data(), int(cache.size()), "hc.dxp.bincache.bin", true);
  add_vromfs(img);

  int code = -1;
  ASSERT_TRUE(ddsx::add_tex_pack("hc.dxp.bin", &code));
  EXPECT_EQ(code, 0);
  TextureId id = get_managed_texture_id("hc_a*");
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  load_all();
  // The top level is 8 * 8 * 4 = 256 bytes, which were read from the pack file at the offsets the
  // cached directory gave.
  EXPECT_EQ(read_level(t, 0, 8 * 8 * 4), std::vector<uint8_t>(a.levels.begin(), a.levels.begin() + 8 * 8 * 4));
  release_managed_texture(id);
  EXPECT_TRUE(ddsx::remove_tex_pack("hc.dxp.bin", &code));
  EXPECT_EQ(code, 1);

  // The cache stays mounted, so the directory is still found while the file it describes is not.
  std::filesystem::remove(dir / "hc.dxp.bin");
  VxLogCapture log;
  LoadError err;
  EXPECT_FALSE(ddsx::add_tex_pack("hc.dxp.bin", &code, false, &err));
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(log.has("missing <hc.dxp.bin> (while hc.dxp.bincache.bin presents in hdr-cache vrom)"));
  EXPECT_EQ(err.code, LOAD_ERR_NOT_FOUND);
  EXPECT_STREQ(err.text.str(), "missing <hc.dxp.bin> (while hc.dxp.bincache.bin presents in hdr-cache vrom)");
  // The image must be unmounted before it is freed, or the file system would still refer to its
  // memory.
  free(remove_vromfs(img));
  free_vromfs_single_file(img);
}

// Three packs that bring no new texture for different reasons: a name already taken, names ending
// in $tq*, and no entries. In each case the call succeeds, yet the pack does not stay in the list.
TEST(TexPackList, PacksWithNothingToRegisterAreDropped)
{
  VxTempDir dir;
  PackGuard g;
  std::string first = write_pack(dir, "first.dxp.bin", {argb("drop_a*", 4, 4, 1, 1)});
  // Same name with another seed, so the two packs differ in pixels but compete for one name.
  std::string again = write_pack(dir, "again.dxp.bin", {argb("drop_a*", 4, 4, 1, 9)});
  std::string tq = write_pack(dir, "tq.dxp.bin", {argb("drop_x$tq*", 4, 4, 1, 1), argb("drop_y$tq*", 4, 4, 1, 2)});
  std::string empty = write_pack(dir, "empty.dxp.bin", {});
  g.paths = {first, again, tq, empty};
  int code = -1;
  ASSERT_TRUE(ddsx::add_tex_pack(first.c_str(), &code));
  EXPECT_EQ(code, 0);
  TextureId a = get_managed_texture_id("drop_a*");
  VxLogCapture log;
  struct Case
  {
    const std::string *path;
    const char *line;
  } cases[] = {{&again, "tex name[0] conflict: 'drop_a*'"}, {&tq, nullptr}, {&empty, nullptr}};
  for (const Case &c : cases)
  {
    code = -1;
    LoadError err;
    // True does not mean that something was registered here: the result code and
    // LOAD_ERR_NOTHING_LOADED tell the caller that the pack was dropped.
    EXPECT_TRUE(ddsx::add_tex_pack(c.path->c_str(), &code, false, &err)) << *c.path;
    EXPECT_EQ(code, 1) << *c.path;
    EXPECT_EQ(err.code, LOAD_ERR_NOTHING_LOADED) << *c.path;
    EXPECT_NE(strstr(err.text.str(), c.path->c_str()), nullptr) << err.text.str();
    if (c.line)
    {
      EXPECT_TRUE(log.has(c.line)) << *c.path;
    }
    int rc = -1;
    EXPECT_FALSE(ddsx::remove_tex_pack(c.path->c_str(), &rc)) << "dropped packs are not in the list";
  }
  EXPECT_EQ(get_managed_texture_id("drop_x$tq*"), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_id("drop_a*"), a) << "the first pack keeps its texture";
  // The texture must still be served by the first pack, not by the one that lost the conflict.
  EXPECT_EQ(pack_of(a)->path.str(), std::string(first));
}

// Four threads add the same pack at once, in 20 rounds so that different interleavings occur. One
// call must do the loading and the other three must find the pack already there.
TEST(TexPackList, ConcurrentAddsOfOnePackReadItOnce)
{
  VxTempDir dir;
  std::string p = write_pack(dir, "race.dxp.bin", {argb("race_a*", 4, 4, 1, 1)});
  for (int round = 0; round < 20; round++)
  {
    VxLogCapture log;
    // One counter per result code from 0 to 4; the threads count into it directly by the code they
    // received.
    std::atomic<int> codes[5] = {};
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++)
      ts.emplace_back([&] {
        int code = -1;
        EXPECT_TRUE(ddsx::add_tex_pack(p.c_str(), &code));
        codes[code].fetch_add(1);
      });
    for (auto &t : ts)
      t.join();
    EXPECT_EQ(codes[0].load(), 1) << "round " << round;
    EXPECT_EQ(codes[2].load(), 3) << "round " << round;
    // A second reading of the file would try to register race_a* again and log a name conflict.
    EXPECT_FALSE(log.has("conflict")) << "round " << round;
    int code = -1;
    // The adds that found the pack loaded took a reference too, so four removes are needed, and
    // the fourth is the one that unloads it.
    for (int k = 0; k < 4; k++)
      EXPECT_TRUE(ddsx::remove_tex_pack(p.c_str(), &code));
    EXPECT_EQ(code, 1);
  }
}

// Removing a pack ends its pending loads at once, but a texture that someone holds must stay
// valid, and its name goes when the holder lets go.
TEST(TexPackList, ATextureStillHeldWhenItsPackGoesLivesUntilItsLastRelease)
{
  VxTempDir dir;
  PackGuard g;
  SplitPacks split;
  ASSERT_NO_FATAL_FAILURE(add_split_packs(dir, g, "held_a", 1, split));
  const std::string &bp = split.bp;
  TextureId id = get_managed_texture_id("held_a*");
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(get_pending_tex_load_count(0), 2) << "the base and its HQ part";
  {
    VxLogCapture log;
    // This removes the base pack while the HQ pack stays in the list, yet the pending count must
    // fall from 2 to 0: the HQ part has no texture left to load into.
    ASSERT_TRUE(ddsx::remove_tex_pack(bp.c_str()));
    EXPECT_TRUE(log.has("held_a* is still referenced (rc=1)"));
  }
  EXPECT_EQ(get_pending_tex_load_count(0), 0) << "nothing loads into a texture whose pack went";
  EXPECT_FALSE(tex_pack2_perform_delayed_data_loading(0));
  EXPECT_STREQ(t->getTexName(), "held_a*") << "the holder's texture is still alive";
  release_managed_texture(id);
  EXPECT_EQ(get_managed_texture_id("held_a*"), BAD_TEXTUREID) << "gone with the last release";
}

// Adds three bases and then a pack of four HQ parts, of which one fits. The other three must be
// skipped with a logged reason, without hindering the one that links.
TEST(TexPackRegistration, HqPartsLinkToTheirBaseAndMoveTheStatistics)
{
  VxTempDir dir;
  PackGuard g;
  Tex base = argb("hq_s*", 4, 4, 3, 1);
  // The base's header announces one HQ level that its own pack doesn't contain; is_hq_part_missing
  // reports this until a matching part is linked.
  base.o.hqPartLevels = 1;
  base.o.mqMip = 2, base.o.lqMip = 3;
  Tex hq = argb("hq_s$hq*", 8, 8, 1, 2);
  hq.o.flags |= DDSX_HQ_PART;
  Tex wrong = argb("hq_w$hq*", 16, 16, 1, 3); // 16 >> 1 is not the base's 4
  wrong.o.flags |= DDSX_HQ_PART;
  Tex w = argb("hq_w*", 4, 4, 3, 4);
  Tex lone = argb("hq_lone$hq*", 8, 8, 1, 5);
  lone.o.flags |= DDSX_HQ_PART;
  Tex deep = argb("hq_d$hq*", 8, 8, 1, 6); // claims more levels than any side has bits
  deep.o.flags |= DDSX_HQ_PART;
  // A shift of a 32-bit side by 133 has no defined result in C++, so a count like this must be
  // refused before it is used to compute sizes.
  deep.headerLevels = 133;
  Tex d = argb("hq_d*", 4, 4, 3, 7);
  std::string bp = write_pack(dir, "base.dxp.bin", {base, w, d});
  std::string hp = write_pack(dir, "hq.dxp.bin", {hq, wrong, lone, deep});
  g.paths = {bp, hp};

  // The statistics cover the whole process, so the checks compare snapshots taken before and after
  // each add, not absolute numbers.
  ddsx::TexDistribution s0 = ddsx::get_tex_distribution();
  ASSERT_TRUE(ddsx::add_tex_pack(bp.c_str()));
  ddsx::TexDistribution s1 = ddsx::get_tex_distribution();
  // The base counts as an ordinary texture at first, although its header claims an HQ level; what
  // matters is whether the part is there.
  EXPECT_EQ(s1.other.count - s0.other.count, 3);
  EXPECT_EQ(s1.split.count, s0.split.count);
  TextureId sid = get_managed_texture_id("hq_s*");
  EXPECT_TRUE(ddsx::is_hq_part_missing(sid)) << "its header counts HQ levels that no pack supplies yet";

  VxLogCapture log;
  int code = -1;
  ASSERT_TRUE(ddsx::add_tex_pack(hp.c_str(), &code));
  EXPECT_EQ(code, 0);
  ddsx::TexDistribution s2 = ddsx::get_tex_distribution();
  // The link moves one texture from the ordinary group to the split one: its 4x4 chain of 64 + 16
  // + 4 = 84 bytes counts as split memory and the 8x8 part's 256 bytes as HQ memory.
  EXPECT_EQ(s2.split.count - s1.split.count, 1);
  EXPECT_EQ(s2.other.count - s1.other.count, -1);
  EXPECT_EQ(s2.split.memSz - s1.split.memSz, uint64_t(base.levels.size()));
  EXPECT_EQ(s2.splitHqMemSz - s1.splitHqMemSz, uint64_t(hq.levels.size()));
  EXPECT_FALSE(ddsx::is_hq_part_missing(sid));
  EXPECT_TRUE(log.has("skip - non-matching base 4x4 lev=3/0 fmt=15 for hq_w$hq*"));
  EXPECT_TRUE(log.has("skip - no base found hq_lone$hq* -1("));
  EXPECT_TRUE(log.has("skip - non-matching base 4x4 lev=3/0 fmt=15 for hq_d$hq*"));

  int bi = -1;
  DxpDirectory *bd = ddsx::find_texture_pack(sid, bi);
  ASSERT_NE(bd, nullptr);
  // The state of a base entry names the pack and the index of its HQ part, so a part can be
  // followed from its base even though the two lie in different files.
  const PackTexState &st = bd->owner->states[bi];
  ASSERT_NE(st.hqPack, nullptr);
  EXPECT_STREQ(st.hqPack->dir.names[st.hqIndex], "hq_s$hq*");
  EXPECT_EQ(bd->headers[bi].hqPartLevels, 0) << "the link takes the HQ levels over";
  const DdsxHeader &hh = st.hqPack->dir.headers[st.hqIndex];
  // 2 and 3 are the values set in the base's options above; after the link they can be read from
  // the HQ part's header.
  EXPECT_EQ(hh.mQmip(), 2);
  EXPECT_EQ(hh.lQmip(), 3);
  // The HQ entry carries the id of its base, so both parts load into one managed texture.
  EXPECT_EQ(st.hqPack->dir.records[st.hqIndex].managedId, sid);

  // The HQ pack going away leaves the base unlinked (its HQ levels missing again).
  ASSERT_TRUE(ddsx::remove_tex_pack(hp.c_str()));
  // Removing the HQ pack must also undo the change to the base's header; otherwise the base would
  // look complete without its top level.
  EXPECT_TRUE(ddsx::is_hq_part_missing(sid));
}

// One patch does two things: it replaces pt_a*, which must pick up the HQ part already loaded for
// the old base, and it takes the HQ part away from pt_c*.
TEST(TexPackRegistration, PatchesReplaceTexturesAndReuseMatchingHqParts)
{
  VxTempDir dir;
  PackGuard g;
  Tex base = argb("pt_a*", 4, 4, 3, 1);
  base.o.hqPartLevels = 1;
  Tex hq = argb("pt_a$hq*", 8, 8, 1, 2);
  hq.o.flags |= DDSX_HQ_PART;
  Tex c = argb("pt_c*", 4, 4, 3, 3);
  c.o.hqPartLevels = 1;
  Tex chq = argb("pt_c$hq*", 8, 8, 1, 4);
  chq.o.flags |= DDSX_HQ_PART;
  std::string bp = write_pack(dir, "base.dxp.bin", {base, c});
  std::string hp = write_pack(dir, "hq.dxp.bin", {hq, chq});
  Tex newer = argb("pt_a*", 4, 4, 3, 7);
  newer.o.hqPartLevels = 1;
  // The entry keeps the name of the HQ part, which is how the patch finds the link to cut.
  Tex drop = argb("pt_c$hq*", 8, 8, 1, 5);
  drop.noLevels = true; // a patch removes an HQ link this way
  drop.o.flags |= DDSX_HQ_PART;
  std::string pp = write_pack(dir, "patch.dxp.bin", {newer, drop});
  g.paths = {bp, hp, pp};
  ASSERT_TRUE(ddsx::add_tex_pack(bp.c_str()));
  ASSERT_TRUE(ddsx::add_tex_pack(hp.c_str()));
  TextureId a = get_managed_texture_id("pt_a*"), cid = get_managed_texture_id("pt_c*");
  DDSxTexturePack2::File *old = pack_of(a);

  VxLogCapture log;
  int code = -1;
  // The third argument marks the pack as a patch. Without it, a name that is already taken is a
  // conflict and the first pack keeps its texture.
  ASSERT_TRUE(ddsx::add_tex_pack(pp.c_str(), &code, true));
  EXPECT_EQ(code, 0);
  // The id is looked up afresh, so the test does not rely on the replacement keeping the old one.
  TextureId a2 = get_managed_texture_id("pt_a*");
  ASSERT_NE(a2, BAD_TEXTUREID);
  DDSxTexturePack2::File *now = pack_of(a2);
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old) << "the patch is the texture's factory now";
  EXPECT_TRUE(log.has("patch: tex <pt_a*> route to")) << "the HQ part of the old base is re-used";
  // The position of pt_a* in the patch's directory, which need not be the one it had in the base
  // pack.
  int i = now->dir.find("pt_a*");
  ASSERT_NE(now->states[i].hqPack, nullptr);
  EXPECT_TRUE(ddsx::is_hq_part_missing(cid)) << "pt_c* lost its HQ part";
  int ci = -1;
  DxpDirectory *cd = ddsx::find_texture_pack(cid, ci);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->owner->states[ci].hqPack, nullptr) << "the empty HQ entry of the patch removed the link";
  EXPECT_EQ(cd->headers[ci].hqPartLevels, 1) << "and gave the base its HQ level count back";
}

// Three textures of different shapes are loaded in one call and compared with the bytes they were
// written from, at the top level and at the one below it.
TEST(TexPackLoading, TexturesLoadTheirDataInBatches)
{
  VxTempDir dir;
  PackGuard g;
  std::vector<Tex> texs = {argb("ld_a*", 8, 8, 4, 1), argb("ld_b*", 16, 8, 5, 2), argb("ld_c*", 4, 4, 3, 3)};
  std::string p = write_pack(dir, "ld.dxp.bin", texs);
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  std::vector<TextureId> ids;
  std::vector<BaseTexture *> ts;
  for (const Tex &t : texs)
  {
    ids.push_back(get_managed_texture_id(t.name.c_str()));
    ts.push_back(acquire_managed_texture(ids.back()));
    ASSERT_NE(ts.back(), nullptr) << t.name;
    // Acquiring makes the texture and queues its data; quality -1 marks one that has no data yet.
    EXPECT_EQ(ts.back()->getCurrentQuality(), -1) << "created without data";
    EXPECT_FALSE(check_managed_texture_loaded(ids.back()));
  }
  EXPECT_EQ(get_pending_tex_load_count(0), 3);
  VxLogCapture log;
  EXPECT_TRUE(tex_pack2_perform_delayed_data_loading(0));
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
  EXPECT_TRUE(log.has("performDelayedLoad(0): ")) << "each batch reports itself";
  for (size_t k = 0; k < texs.size(); k++)
  {
    EXPECT_TRUE(check_managed_texture_loaded(ids[k])) << texs[k].name;
    EXPECT_EQ(ts[k]->getCurrentQuality(), 1) << texs[k].name;
    // Levels are stored largest first, so the top level is the front of the data and level 1
    // follows it. For the 16x8 texture that is bytes 0 to 511, then 128 bytes for its 8x4 level.
    size_t top = size_t(texs[k].o.w) * texs[k].o.h * 4;
    std::vector<uint8_t> want(texs[k].levels.begin(), texs[k].levels.begin() + long(top));
    EXPECT_EQ(read_level(ts[k], 0, top), want) << texs[k].name;
    size_t l1 = size_t(texs[k].o.w / 2) * (texs[k].o.h / 2) * 4;
    std::vector<uint8_t> want1(texs[k].levels.begin() + long(top), texs[k].levels.begin() + long(top + l1));
    EXPECT_EQ(read_level(ts[k], 1, l1), want1) << texs[k].name;
  }
  EXPECT_FALSE(tex_pack2_perform_delayed_data_loading(0)) << "nothing left";
  EXPECT_FALSE(tex_pack2_perform_delayed_data_loading(3)) << "no such priority";
  for (TextureId id : ids)
    release_managed_texture(id);
  // The table is indexed by the id without its low bit, hence the shift. The check runs after the
  // loop that gave all the references back.
  for (TextureId id : ids)
    EXPECT_EQ(texmgr::get_res(id >> 1), nullptr) << "the last release gives the texture back";
}

// The two parts come from different files but fill one texture, so the HQ part must stay blocked
// until its base has loaded, even though it is already in its pack's pending list.
TEST(TexPackLoading, SplitTexturesLoadTheirHqPartAfterTheBase)
{
  VxTempDir dir;
  PackGuard g;
  SplitPacks split;
  ASSERT_NO_FATAL_FAILURE(add_split_packs(dir, g, "sp_a", 1, split));
  const Tex &hq = split.hq;
  TextureId id = get_managed_texture_id("sp_a*");
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  // Three levels of the base plus one of the HQ part; the full chain is allocated before data has
  // arrived for either.
  EXPECT_EQ(t->level_count(), 4) << "allocated with the HQ levels";
  DDSxTexturePack2::File *h = pack_of(id)->states[0].hqPack;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->states[0].ldState.load(), PTS_LD_BLOCKED) << "the HQ part waits for its base";
  EXPECT_EQ(h->pending.size(), 1);
  load_all();
  EXPECT_EQ(h->states[0].ldState.load(), PTS_LD_LOADED);
  EXPECT_TRUE(check_managed_texture_loaded(id));
  EXPECT_EQ(t->getCurrentQuality(), 1);
  // Level 0 of the finished texture is the 8x8 level, which the base pack does not contain.
  EXPECT_EQ(read_level(t, 0, hq.levels.size()), hq.levels) << "the top level comes from the HQ part";
  release_managed_texture(id);
}

// Quality requests of a split texture: dropping to -1 waits until its last use lies three
// frames back (kept in the scheduled requests meanwhile); raising it again queues the base
// and then the HQ part, and the full data comes back.
TEST(TexPackFactory, ASplitTextureDropsItsDataOnlyWhenUnusedForThreeFrames)
{
  VxTempDir dir;
  PackGuard g;
  SplitPacks split;
  ASSERT_NO_FATAL_FAILURE(add_split_packs(dir, g, "ql_a", 31, split));
  const Tex &hq = split.hq;
  TextureId id = get_managed_texture_id("ql_a*");
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  load_all();
  ASSERT_EQ(t->getCurrentQuality(), 1);
  // Called through the factory that serves the texture, so the test can ask for a quality change
  // directly.
  TextureFactory *f = pack_of(id);
  ASSERT_NE(f, nullptr);

  // The counter spans all packs, so the test compares with its value before the request.
  int before = texpack::scheduled_total.load();
  // Stamps the texture with the current frame. The two steps of tex_mem_frame_counter below bring
  // its age to two frames and then three.
  t->markUsed();
  f->scheduleTexLoading(id, -1);
  EXPECT_EQ(t->getTargetQuality(), 1) << "used this frame: kept";
  EXPECT_EQ(texpack::scheduled_total.load(), before + 1) << "and retried later";
  tex_mem_frame_counter += 2;
  ddsx::flush_scheduled_tex_requests(0);
  EXPECT_EQ(t->getTargetQuality(), 1) << "two frames back: still kept";
  tex_mem_frame_counter += 1;
  ddsx::flush_scheduled_tex_requests(0);
  // The postponed request is carried out by the flush that first finds the texture old enough,
  // without a second request from the caller.
  EXPECT_EQ(t->getTargetQuality(), -1) << "three frames back: dropped";
  EXPECT_EQ(texpack::scheduled_total.load(), before);
  DDSxTexturePack2::File *h = pack_of(id)->states[0].hqPack;
  ASSERT_NE(h, nullptr);
  // The base has no data any more, so the HQ part must wait for it again.
  EXPECT_EQ(h->states[0].ldState.load(), PTS_LD_BLOCKED);

  f->scheduleTexLoading(id, 1);
  // The target changes as soon as the request is made, while the data arrives only with load_all
  // below.
  EXPECT_EQ(t->getTargetQuality(), 1);
  EXPECT_EQ(get_pending_tex_load_count(0), 2) << "the base and its HQ part";
  load_all();
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
  EXPECT_EQ(t->getCurrentQuality(), 1);
  EXPECT_EQ(read_level(t, 0, hq.levels.size()), hq.levels) << "the HQ level is back";
  release_managed_texture(id);
}

// Loading on a job manager: the job takes a GL context of its thread and loads the batch; the
// main thread then reads the data back. With that manager as the loading one, an idle
// interrupt succeeds.
TEST(TexPackLoading, AsynchronousLoadingRunsOnTheJobManager)
{
  VxTempDir dir;
  PackGuard g;
  std::vector<Tex> texs = {argb("as_a*", 8, 8, 2, 71), argb("as_b*", 4, 4, 1, 72)};
  std::string p = write_pack(dir, "as.dxp.bin", texs);
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  cpujobs::init();
  int mgr = cpujobs::create_virtual_job_manager(256 << 10, ~0u, "texLoadTest", 0);
  ASSERT_GE(mgr, 0);
  std::vector<TextureId> ids;
  std::vector<BaseTexture *> ts;
  for (const Tex &t : texs)
  {
    ids.push_back(get_managed_texture_id(t.name.c_str()));
    ts.push_back(acquire_managed_texture(ids.back()));
    ASSERT_NE(ts.back(), nullptr);
  }
  // The last argument limits the jobs to one, so the repeated call right after this one must not
  // start a second.
  ddsx::tex_pack2_perform_delayed_data_loading_async(0, mgr, false, 1);
  ddsx::tex_pack2_perform_delayed_data_loading_async(0, mgr, false, 1); // over the limit: ignored
  // Waits about five seconds at most. Both conditions are needed: the pending count can reach 0
  // while the job that did the loading is still on its way out.
  for (int i = 0; i < 5000 && (get_pending_tex_load_count(0) > 0 || cpujobs::is_job_manager_busy(mgr)); i++)
    usleep(1000);
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
  for (size_t k = 0; k < texs.size(); k++)
  {
    EXPECT_TRUE(check_managed_texture_loaded(ids[k])) << texs[k].name;
    size_t top = size_t(texs[k].o.w) * texs[k].o.h * 4;
    EXPECT_EQ(read_level(ts[k], 0, top), std::vector<uint8_t>(texs[k].levels.begin(), texs[k].levels.begin() + long(top)))
      << texs[k].name;
  }
  // interrupt_texq_loading looks at this global, so the test's manager is put there for one call.
  // It must go back to -1, since the interrupted batch test below asserts that value.
  ddsx::texLoadJobMgr = mgr;
  EXPECT_TRUE(interrupt_texq_loading()) << "an idle manager";
  ddsx::texLoadJobMgr = -1;
  for (TextureId id : ids)
    release_managed_texture(id);
  // The manager is stopped and freed before the job system itself is shut down.
  cpujobs::destroy_virtual_job_manager(mgr, true);
  cpujobs::free_stopped_job_managers();
  cpujobs::term(true);
}

// A single-file request whose base texture has no system copy goes back into the ring for a
// later call: the call returns (it never waits for a copy that only a later load can make).
TEST(TexPackLoading, AFileRequestWaitingForItsBaseIsPutBackForTheNextCall)
{
  VxTempDir dir;
  PackGuard g;
  std::string p = write_pack(dir, "rq.dxp.bin", {argb("rqw_base*", 4, 4, 1, 91), argb("rqw_t*", 4, 4, 1, 92)});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  TextureId bid = get_managed_texture_id("rqw_base*"), tid = get_managed_texture_id("rqw_t*");
  ASSERT_NE(acquire_managed_texture(bid), nullptr);
  BaseTexture *t = acquire_managed_texture(tid);
  ASSERT_NE(t, nullptr);
  load_all();
  // The precondition of the test: the base is loaded, but there is no system copy of it for the
  // request to work from.
  ASSERT_EQ(d3d::get_tex_sys_copy(texmgr::as_texture(texmgr::get_res(bid >> 1))).data, nullptr);
  // Queuing takes a reference to the base in addition to the test's own, which raises the count
  // from 1 to 2. The request must keep that one reference each time it is put back, without taking
  // more.
  queue_tex_load_request(t, "rqw_t*", 0, bid);
  EXPECT_EQ(get_managed_texture_refcount(bid, 2), 2) << "the request holds the base";
  ddsx::load_queued_ddsx_files();
  EXPECT_EQ(texLoadRequests.size(), 1u) << "put back";
  EXPECT_EQ(get_managed_texture_refcount(bid, 2), 2) << "still held once by the request";
  // Once its texture is gone the request is dropped and lets its base go.
  release_managed_texture(tid);
  ddsx::load_queued_ddsx_files();
  EXPECT_EQ(texLoadRequests.size(), 0u);
  EXPECT_EQ(get_managed_texture_refcount(bid, 2), 1);
  release_managed_texture(bid);
}

// Calls the range builder directly with offsets and sizes. Records are merged while the gap
// between them is below 0x8000 bytes, so small holes are read through and larger ones are skipped.
TEST(TexPackLoading, ReadRangesJoinGapsBelow32K)
{
  // Records give offset and size, ranges give start and end. In the first case the first record
  // ends at 100 + 10 = 110 and the next begins 0x7FFF later, so one range covers both; one byte
  // more in the second case splits them.
  struct Case
  {
    std::vector<std::pair<int, int>> records; // offset, size
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
    {{{100, 10}, {110 + 0x7FFF, 5}}, {{100, 110 + 0x7FFF + 5}}},
    {{{100, 10}, {110 + 0x8000, 5}}, {{100, 110}, {110 + 0x8000, 110 + 0x8000 + 5}}},
    {{{0, 8}, {8, 8}, {16, 8}}, {{0, 24}}},
    {{{0, 100}, {50, 10}}, {{0, 100}}}, // overlapping records never shrink a range
    {{}, {}},
  };
  for (const Case &c : cases)
  {
    // Sized up front, so the pointers collected in batch stay valid while it is filled.
    std::vector<DxpTexRecord> recs(c.records.size());
    std::vector<DxpTexRecord *> batch;
    for (size_t i = 0; i < recs.size(); i++)
    {
      recs[i].dataOffset = c.records[i].first;
      recs[i].dataSize = c.records[i].second;
      batch.push_back(&recs[i]);
    }
    std::vector<FastSeqReader::Range> out;
    EXPECT_EQ(texpack::build_read_ranges(batch, out), int(c.ranges.size()));
    ASSERT_EQ(out.size(), c.ranges.size());
    for (size_t i = 0; i < out.size(); i++)
    {
      EXPECT_EQ(out[i].start, c.ranges[i].first);
      EXPECT_EQ(out[i].end, c.ranges[i].second);
    }
  }
}

// The same limit seen from outside, with a real file: an entry that is not acquired lies between
// two that are, and the log tells how many areas were read.
TEST(TexPackLoading, AGapOf0x7FFFIsReadThroughAnd0x8000Skipped)
{
  VxTempDir dir;
  PackGuard g;
  // The sizes allow for entries that start on multiples of 8. With one extra byte a takes 257
  // bytes, so 7 bytes of padding and b's 0x7FF8 give 0x7FFF; without it, b's 0x7FF9 bytes and 7 of
  // padding give 0x8000.
  struct Case
  {
    int extra_a; // bytes after a's level data (its record size)
    int filler;  // b's stored size between a and c
    int gap;     // from a's end to c's start
    int areas;
  } cases[] = {{1, 0x7FF8 - 256, 0x7FFF, 1}, {0, 0x7FF9 - 256, 0x8000, 2}};
  for (const Case &c : cases)
  {
    Tex a = argb("gap_a*", 8, 8, 1, 1);
    a.extra = c.extra_a;
    Tex b = argb("gap_b*", 8, 8, 1, 2); // never acquired
    b.extra = c.filler;
    Tex cc = argb("gap_c*", 8, 8, 1, 3);
    std::string p = write_pack(dir, "gap" + std::to_string(c.gap) + ".dxp.bin", {a, b, cc});
    g.paths.push_back(p);
    ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
    TextureId ia = get_managed_texture_id("gap_a*"), ic = get_managed_texture_id("gap_c*");
    DDSxTexturePack2::File *f = pack_of(ia);
    // Confirms the layout before the result is judged: records 0 and 2 are a and c, and the
    // distance from the end of one to the start of the other must be the planned gap.
    ASSERT_EQ(f->dir.records[2].dataOffset - (f->dir.records[0].dataOffset + f->dir.records[0].dataSize), c.gap);
    BaseTexture *ta = acquire_managed_texture(ia), *tc = acquire_managed_texture(ic);
    VxLogCapture log;
    EXPECT_TRUE(tex_pack2_perform_delayed_data_loading(0));
    EXPECT_TRUE(log.has("range in " + std::to_string(c.areas) + " areas")) << "gap " << c.gap;
    EXPECT_EQ(read_level(ta, 0, 256), a.levels);
    EXPECT_EQ(read_level(tc, 0, 256), cc.levels);
    release_managed_texture(ia);
    release_managed_texture(ic);
    // Both cases use the same texture names, so the first pack must be gone before the second one
    // is added, or the names would conflict.
    ASSERT_TRUE(ddsx::remove_tex_pack(p.c_str()));
  }
}

// An interrupted batch must neither lose nor half finish its records: the pending count, the
// pack's list and the loaded states all stay as they were, and an ordinary call later completes
// the work.
TEST(TexPackLoading, AnInterruptedBatchKeepsEveryRecordPending)
{
  VxTempDir dir;
  PackGuard g;
  std::vector<Tex> texs = {argb("int_a*", 4, 4, 1, 1), argb("int_b*", 4, 4, 1, 2), argb("int_c*", 4, 4, 1, 3)};
  std::string p = write_pack(dir, "int.dxp.bin", texs);
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  std::vector<TextureId> ids;
  for (const Tex &t : texs)
  {
    ids.push_back(get_managed_texture_id(t.name.c_str()));
    ASSERT_NE(acquire_managed_texture(ids.back()), nullptr);
  }
  DDSxTexturePack2::File *f = pack_of(ids[0]);
  // A batch whose loading flag is clear (cleared by another thread) stops before its first
  // texture.
  ASSERT_EQ(texLoadActive[0].load(), 0);
  VxLogCapture log;
  // Called directly with the loading flag of priority 0 still clear, which the loader takes as a
  // sign to stop.
  EXPECT_TRUE(texpack::perform_delayed_load(*f, 0));
  EXPECT_TRUE(log.has("performDelayedLoad(0) interrupted, pending=3"));
  EXPECT_EQ(get_pending_tex_load_count(0), 3);
  EXPECT_EQ(f->pending.size(), 3);
  for (TextureId id : ids)
    EXPECT_FALSE(check_managed_texture_loaded(id));
  // Without a loading job manager there is nothing to interrupt, and nothing changes.
  ASSERT_EQ(ddsx::texLoadJobMgr, -1);
  EXPECT_FALSE(interrupt_texq_loading());
  EXPECT_EQ(get_pending_tex_load_count(0), 3);
  load_all();
  for (TextureId id : ids)
    EXPECT_TRUE(check_managed_texture_loaded(id)) << "the next call loads what was left";
  for (TextureId id : ids)
    release_managed_texture(id);
}

// The test plays the first loader by setting the flag by hand, then lets a second thread call the
// real function.
TEST(TexPackLoading, ASecondLoaderOfOnePriorityWaitsForTheFirst)
{
  // A loader of priority 1 runs (its flag is set): the second one sleeps until it ends.
  ASSERT_EQ(texLoadActive[1].load(), 0);
  texLoadActive[1].store(1);
  std::atomic<bool> stopped{false}, returned{false};
  // Starts as true, so the false checked at the end must come from the call.
  std::atomic<bool> result{true};
  std::thread second([&] {
    result = tex_pack2_perform_delayed_data_loading(1);
    EXPECT_TRUE(stopped.load()) << "it returned only after the first loader ended";
    returned = true;
  });
  // Gives the second thread about 50 ms in which to return too early.
  for (int i = 0; i < 50 && !returned.load(); i++)
    usleep(1000);
  EXPECT_FALSE(returned.load());
  // Set before the loader is stopped. The other thread may return the moment the flag clears, and
  // it checks this value right then.
  stopped = true;
  EXPECT_TRUE(ddsx::stop_tex_loading(1));
  second.join();
  EXPECT_FALSE(result.load()) << "the second call gives false";
}

// Both packs are intact when they are added and the textures are acquired, and the file is damaged
// or deleted afterwards. The error thus appears at loading time, where the pending state must be
// cleared even though no data came.
TEST(TexPackLoading, BrokenPackFilesLeaveStubsAndALoggedError)
{
  VxTempDir dir;
  PackGuard g;
  std::vector<Tex> texs = {argb("brk_a*", 8, 8, 1, 1), argb("brk_b*", 8, 8, 1, 2)};
  std::vector<uint8_t> bytes = pack_bytes(texs);
  struct Case
  {
    // Cutting 300 bytes takes more than the 256 of one 8x8 texture, so the data of brk_b*, the
    // last entry, is gone and part of brk_a* with it.
    const char *what;
    bool remove;
    size_t cut;
    const char *line;
  } cases[] = {{"cut after registration", false, 300, "outside the"},
    {"removed after registration", true, 0, "Can't open TexPack"}};
  for (const Case &c : cases)
  {
    std::string p = write_bytes(dir / (std::string(c.remove ? "rm" : "cut") + ".dxp.bin"), bytes);
    g.paths.push_back(p);
    ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
    TextureId ia = get_managed_texture_id("brk_a*"), ib = get_managed_texture_id("brk_b*");
    BaseTexture *ta = acquire_managed_texture(ia), *tb = acquire_managed_texture(ib);
    ASSERT_TRUE(ta && tb);
    if (c.remove)
      std::filesystem::remove(p);
    else
      std::filesystem::resize_file(p, bytes.size() - c.cut);
    VxLogCapture log;
    load_all();
    EXPECT_TRUE(log.has(c.line)) << c.what;
    EXPECT_EQ(get_pending_tex_load_count(0), 0) << c.what << ": nothing waits for data that cannot come";
    EXPECT_FALSE(texmgr::get_ld_pending(ib >> 1)) << c.what;
    EXPECT_EQ(tb->getCurrentQuality(), -1) << c.what << ": the stub stays";
    release_managed_texture(ia);
    release_managed_texture(ib);
    // Leaving the list does not depend on the file, so this works for the deleted pack too, and it
    // frees the names for the next case.
    ASSERT_TRUE(ddsx::remove_tex_pack(p.c_str()));
  }
}

// The text after ?S in the name gives the base, here df_missing, which is not registered. The
// texture must still be created and must not stay pending for ever.
TEST(TexPackFactory, ADifferenceTextureWithAnUnknownBaseIsMadeWithoutOne)
{
  VxTempDir dir;
  PackGuard g;
  Tex d = argb("df_a*?Sdf_missing", 4, 4, 1, 51);
  d.o.flags |= DDSX_DIFF;
  std::string p = write_pack(dir, "df.dxp.bin", {d});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  TextureId id = get_managed_texture_id("df_a*?Sdf_missing");
  ASSERT_NE(id, BAD_TEXTUREID);
  VxLogCapture log;
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(log.has("texMgr: failed to resolve basetex: df_missing (for ")) << "logged, and made all the same";
  load_all();
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
  release_managed_texture(id);
}

// The HQ pack is busy when the base is created: its HQ part is queued later on the main
// thread; the base was loaded in between, so the HQ part is loadable at once.
TEST(TexPackFactory, AnHqPartWhosePackIsBusyIsQueuedByADelayedAction)
{
  VxTempDir dir;
  PackGuard g;
  SplitPacks split;
  ASSERT_NO_FATAL_FAILURE(add_split_packs(dir, g, "dh_a", 61, split));
  const Tex &hq = split.hq;
  TextureId id = get_managed_texture_id("dh_a*");
  DDSxTexturePack2::File *h = pack_of(id)->states[0].hqPack;
  ASSERT_NE(h, nullptr);
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    h->loadLock.lock();
    held = true;
    for (int i = 0; i < 5000 && !done.load(); i++) // bounded: never hangs the test
      usleep(1000);
    h->loadLock.unlock();
  });
  // The acquire must not start before the lock is really taken, or the HQ part would be queued
  // directly and no delayed action would appear.
  while (!held.load())
    usleep(100);
  // The queue may hold actions from elsewhere, so the check is on the increase by one.
  int actions = get_delayed_actions_count();
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(get_delayed_actions_count(), actions + 1) << "the HQ part waits for its pack";
  EXPECT_EQ(h->pending.size(), 0);
  load_all(); // the base part
  // The base loads without waiting for the HQ pack, so the texture has usable data even while its
  // top level is missing.
  EXPECT_EQ(t->getCurrentQuality(), 1);
  done = true;
  // The lock must be free before the delayed action runs, since the action needs the pack to queue
  // the part.
  holder.join();
  {
    VxLogCapture log;
    perform_delayed_actions();
    EXPECT_TRUE(log.has("[now] delayed HQ tex create pack="));
  }
  EXPECT_EQ(h->pending.size(), 1);
  EXPECT_EQ(h->states[0].ldState.load(), PTS_LD_QUEUED) << "the base is loaded: loadable at once";
  load_all();
  EXPECT_EQ(h->states[0].ldState.load(), PTS_LD_LOADED);
  EXPECT_EQ(read_level(t, 0, hq.levels.size()), hq.levels);
  release_managed_texture(id);
}

// When another thread holds the pack's lock, the last release neither waits nor frees the texture.
// It is noted, and a later flush carries it out, after which the texture can be created anew.
TEST(TexPackFactory, AReleaseThatCannotTakeThePackIsFinishedLater)
{
  VxTempDir dir;
  PackGuard g;
  std::string p = write_pack(dir, "rel.dxp.bin", {argb("rel_a*", 8, 8, 1, 1)});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  TextureId id = get_managed_texture_id("rel_a*");
  ASSERT_NE(acquire_managed_texture(id), nullptr);
  load_all();
  DDSxTexturePack2::File *f = pack_of(id);
  // Another thread holds the pack's load lock (a long batch) while the last reference goes.
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    f->loadLock.lock();
    held = true;
    while (!done.load())
      usleep(1000);
    f->loadLock.unlock();
  });
  while (!held.load())
    usleep(100);
  {
    VxLogCapture log;
    // The last reference goes while the lock is taken by holder, so this call can only log and
    // postpone.
    release_managed_texture(id);
    EXPECT_TRUE(log.has("can't be released right now, discarded"));
  }
  EXPECT_NE(texmgr::get_res(id >> 1), nullptr) << "still there while the pack is busy";
  done = true;
  holder.join();
  ddsx::flush_scheduled_tex_requests(0);
  // Table, pack record and load state must agree that the texture is gone; a leftover in one of
  // them would upset the next acquire.
  EXPECT_EQ(texmgr::get_res(id >> 1), nullptr) << "released once the pack was free";
  EXPECT_EQ(f->dir.records[0].texture, nullptr);
  EXPECT_EQ(texmgr::get_ld_state(id >> 1), -1);
  // A new acquire makes and loads the texture again.
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  load_all();
  EXPECT_TRUE(check_managed_texture_loaded(id));
  release_managed_texture(id);
}

// Calls the factory directly from two threads without going through the table. Whichever comes
// second must get the texture the first one made and must not queue its data again.
TEST(TexPackFactory, TwoThreadsCreatingOneTextureGetTheSameOne)
{
  VxTempDir dir;
  PackGuard g;
  std::string p = write_pack(dir, "two.dxp.bin", {argb("two_a*", 4, 4, 1, 1)});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  TextureId id = get_managed_texture_id("two_a*");
  DDSxTexturePack2::File *f = pack_of(id);
  BaseTexture *a = nullptr, *b = nullptr;
  std::thread other([&] {
    d3d::driver_command(20);
    b = static_cast<BaseTexture *>(f->createTexture(id));
    d3d::driver_command(21);
  });
  a = static_cast<BaseTexture *>(f->createTexture(id));
  other.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(f->pending.size(), 1) << "queued once";
  ASSERT_NE(a, nullptr);
  // Made outside the table: the factory takes it back itself, and the queued record goes.
  f->releaseTexture(a, id);
  EXPECT_EQ(f->dir.records[0].texture, nullptr);
  load_all();
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
}

// Reads textures back through the contents query, once for each packer, for reversed storage and
// for a split texture whose HQ part lies in another pack. The result must be unpacked and in
// normal level order.
TEST(TexPackContents, ContentsAreTheWrittenBytes)
{
  VxTempDir dir;
  PackGuard g;
  // Takes the texture by value, so it returns a changed copy and leaves the argument alone.
  auto with = [](Tex t, int packer, bool reversed) {
    t.o.packer = packer;
    t.o.reversed = reversed;
    return t;
  };
  std::vector<Tex> texs = {with(argb("ct_plain*", 8, 8, 4, 1), DDSX_PACK_NONE, false),
    with(argb("ct_zstd*", 16, 16, 5, 2), DDSX_PACK_ZSTD, false), with(argb("ct_zlib*", 8, 4, 4, 3), DDSX_PACK_ZLIB, false),
    with(argb("ct_lzma*", 8, 8, 4, 4), DDSX_PACK_LZMA, false), with(argb("ct_rev*", 8, 8, 4, 5), DDSX_PACK_NONE, true)};
  Tex base = argb("ct_split*", 4, 4, 3, 6);
  base.o.hqPartLevels = 1;
  Tex hq = with(argb("ct_split$hq*", 8, 8, 1, 7), DDSX_PACK_ZSTD, false);
  hq.o.flags |= DDSX_HQ_PART;
  std::vector<Tex> all = texs;
  all.push_back(base);
  std::string p = write_pack(dir, "ct.dxp.bin", all);
  std::string hp = write_pack(dir, "cthq.dxp.bin", {hq});
  g.paths = {p, hp};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  ASSERT_TRUE(ddsx::add_tex_pack(hp.c_str()));
  for (const Tex &t : texs)
  {
    Tab<char> out;
    DdsxTexInfo info;
    ASSERT_TRUE(ddsx::read_pack_tex_contents(t.name.c_str(), out, info)) << t.name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), t.levels) << t.name;
    EXPECT_EQ(info.levels, t.o.levels) << t.name;
    EXPECT_EQ(info.w, t.o.w) << t.name;
    EXPECT_EQ(info.flags & DDSX_REVERSED, 0u) << t.name << ": normal order";
    DdsxTexInfo i2;
    EXPECT_EQ(ddsx::get_pack_tex_info(t.name.c_str(), i2, false), uint32_t(t.levels.size())) << t.name;
  }
  Tab<char> out;
  DdsxTexInfo info;
  ASSERT_TRUE(ddsx::read_pack_tex_contents("ct_split*", out, info));
  // 256 bytes of the 8x8 part followed by the base's 64 + 16 + 4 give 340, the layout an unsplit
  // 8x8 texture of four levels would have.
  std::vector<uint8_t> want = hq.levels;
  want.insert(want.end(), base.levels.begin(), base.levels.end());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), want) << "HQ levels first, then the base";
  EXPECT_EQ(info.levels, 4);
  EXPECT_EQ(info.w, 8);
  DdsxTexInfo i2;
  // The last argument decides whether the HQ part counts: with it the size is 340 bytes, without
  // it the base's 84.
  EXPECT_EQ(ddsx::get_pack_tex_info("ct_split*", i2, true), uint32_t(want.size()));
  EXPECT_EQ(ddsx::get_pack_tex_info("ct_split*", i2, false), uint32_t(base.levels.size()));

  // A managed name that no pack supplies. The size query answers with 0xFFFFFFFF and the read with
  // false, so neither can be mistaken for an empty texture.
  TextureId other = add_managed_texture("ct_not_a_pack.ddsx");
  EXPECT_EQ(ddsx::get_pack_tex_info("ct_not_a_pack.ddsx", info, true), 0xFFFFFFFFu);
  EXPECT_FALSE(ddsx::read_pack_tex_contents("ct_not_a_pack.ddsx", out, info));
  EXPECT_FALSE(ddsx::read_pack_tex_contents("ct_unknown*", out, info));
  unregister_managed_texture(other);
}

// The levels 4x4, 2x2 and 1x1 each need one DXT1 block of 8 bytes, so six faces of three levels
// make 6 * 3 * 8 = 144 bytes.
TEST(TexPackContents, AGeneratedCubeCountsEveryLevelOfEveryFace)
{
  VxTempDir dir;
  PackGuard g;
  Tex cube;
  cube.name = "ct_cube*";
  cube.o.format = DDSX_FMT_DXT1;
  cube.o.w = cube.o.h = 4;
  cube.o.levels = 3;
  cube.o.flags = DDSX_CUBE | DDSX_GENMIP_BOX;
  // The payload is built from one 8-byte block per face; the two smaller levels are to be
  // generated, yet the size must include them.
  cube.levels = ddsx_genmip_payload(pattern(6 * 8, 3), false);
  std::string p = write_pack(dir, "cube.dxp.bin", {cube});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  DdsxTexInfo info;
  EXPECT_EQ(ddsx::get_pack_tex_info("ct_cube*", info, true), 144u);
}

// Each refused case pairs arr_a* with a slice that differs in one way: size, format, gamma, level
// count, cube flag, or not being found. The last case mixes the permitted kinds of slice.
TEST(ArrayTex, SlicesThatDisagreeAreRefused)
{
  VxTempDir dir;
  PackGuard g;
  Tex a = argb("arr_a*", 8, 8, 4, 1), b = argb("arr_b*", 8, 8, 4, 2);
  Tex big = argb("arr_big*", 16, 16, 5, 3), few = argb("arr_few*", 8, 8, 2, 4), more = argb("arr_more*", 8, 8, 4, 5);
  Tex dxt;
  dxt.name = "arr_dxt*";
  dxt.o.format = DDSX_FMT_DXT5;
  dxt.o.w = dxt.o.h = 8;
  dxt.o.levels = 1;
  dxt.o.flags = DDSX_GAMMA1;
  // An 8x8 DXT5 level is four blocks of 16 bytes.
  dxt.levels = pattern(64, 6);
  Tex lin = argb("arr_srgb*", 8, 8, 4, 7);
  // Without the gamma flag this one differs from arr_a* in colour space alone.
  lin.o.flags = 0;
  Tex cube = argb("arr_cube*", 8, 8, 1, 8);
  cube.o.flags |= DDSX_CUBE;
  cube.levels = pattern(6 * 256, 8);
  std::string p = write_pack(dir, "arr.dxp.bin", {a, b, big, few, more, dxt, lin, cube});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  std::string file = write_bytes(dir / "slice.ddsx", [&] {
    std::vector<uint8_t> f;
    std::string err;
    EXPECT_TRUE(ddsx_write(b.o, b.levels, f, err));
    return f;
  }());
  struct Case
  {
    // Pack slices may be named with or without the trailing star, an empty string is an empty
    // slice, and a name ending in .ddsx is a file.
    std::vector<std::string> slices;
    bool ok;
    const char *line;
  } cases[] = {
    {{"arr_a*", "arr_big*"}, false, "!= r.hdr(arr_big*)"},
    {{"arr_a*", "arr_dxt"}, false, "!= r.hdr(arr_dxt)"},
    {{"arr_a*", "arr_srgb*"}, false, " G1} != r.hdr(arr_srgb*)"},
    {{"arr_a*", "arr_few*"}, false, "l=4,0 G1} != r.hdr(arr_few*) {f=00000015 8x8 l=2;0 G1}"},
    {{"arr_a*", "arr_cube*"}, false, "hdr(arr_cube*) bad flags=00008800"},
    {{"arr_a*", "arr_missing"}, false, "failed to resolve arr_missing*"},
    {{"arr_a*", "nofile.ddsx"}, false, "failed to open nofile.ddsx"},
    {{"arr_a*", "arr_more*", "", "arr_b", file}, true, nullptr},
  };
  int n = 0;
  for (const Case &c : cases)
  {
    std::vector<const char *> names;
    // The pointers refer to the strings in c.slices, which outlive the call below.
    for (const std::string &s : c.slices)
      names.push_back(s.c_str());
    std::string an = "arr_tex" + std::to_string(n++);
    VxLogCapture log;
    TextureId id = add_managed_array_texture(an.c_str(), names.data(), int(names.size()));
    if (!c.ok)
    {
      EXPECT_EQ(id, BAD_TEXTUREID) << c.slices[1];
      EXPECT_TRUE(log.has(c.line)) << c.slices[1];
      continue;
    }
    ASSERT_NE(id, BAD_TEXTUREID);
    BaseTexture *t = acquire_managed_texture(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->restype(), RES3D_ARRTEX);
    TextureInfo ti;
    ASSERT_TRUE(t->getinfoBox(ti, 0));
    // The depth counts all five slices, including the empty one.
    EXPECT_EQ(ti.d, 5);
    EXPECT_EQ(ti.w, 8);
    // Made on the main thread: empty at first, filled through the queue.
    EXPECT_FALSE(check_managed_texture_loaded(id)) << "not loaded before the queue ran";
    tex_pack2_perform_delayed_data_loading(0);
    EXPECT_TRUE(check_managed_texture_loaded(id)) << "every slice loaded";
    EXPECT_FALSE(log.has("failed"));
    release_managed_texture(id);
    unregister_managed_texture(id);
  }
}

// The slices read back from GL: a pack slice, a split slice (HQ part in another pack: the HQ
// level on top of the base's), an empty slice (zeros) and a DDSx file slice, at every level.
TEST(ArrayTex, SlicesHoldTheBytesOfTheirSources)
{
  VxTempDir dir;
  PackGuard g;
  Tex a = argb("arrd_a*", 8, 8, 4, 11);
  Tex base = argb("arrd_split*", 4, 4, 3, 12);
  base.o.hqPartLevels = 1;
  Tex hq = argb("arrd_split$hq*", 8, 8, 1, 13);
  hq.o.flags |= DDSX_HQ_PART;
  Tex file = argb("unused", 8, 8, 4, 14);
  std::string p = write_pack(dir, "arrd.dxp.bin", {a, base});
  std::string hp = write_pack(dir, "arrdhq.dxp.bin", {hq});
  g.paths = {p, hp};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  ASSERT_TRUE(ddsx::add_tex_pack(hp.c_str()));
  std::string fp = write_bytes(dir / "arrd_slice.ddsx", [&] {
    std::vector<uint8_t> f;
    std::string err;
    EXPECT_TRUE(ddsx_write(file.o, file.levels, f, err)) << err;
    return f;
  }());
  // The expected split slice is 256 + 84 = 340 bytes, as long as the other slices, so one offset
  // can serve all four in the loop below.
  std::vector<uint8_t> split = hq.levels;
  split.insert(split.end(), base.levels.begin(), base.levels.end());
  const std::vector<uint8_t> zeros(a.levels.size(), 0);
  // In the same order as names, since slice s read from GL is compared with want[s].
  const std::vector<const std::vector<uint8_t> *> want = {&a.levels, &split, &zeros, &file.levels};
  const char *names[] = {"arrd_a*", "arrd_split", "", fp.c_str()};

  VxLogCapture log;
  TextureId id = add_managed_array_texture("arrd_tex", names, 4);
  ASSERT_NE(id, BAD_TEXTUREID);
  BaseTexture *t = acquire_managed_texture(id);
  ASSERT_NE(t, nullptr);
  tex_pack2_perform_delayed_data_loading(0);
  ASSERT_TRUE(check_managed_texture_loaded(id));
  EXPECT_FALSE(log.has("failed"));

  // The last level upload left the array bound on the active unit.
  GLint name = 0;
  // The array is queried through the binding the upload left behind, so no other texture may be
  // bound between the loading call and this point.
  glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &name);
  ASSERT_NE(name, 0);
  GLint depth = 0, width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &depth);
  glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_WIDTH, &width);
  ASSERT_EQ(depth, 4);
  ASSERT_EQ(width, 8);
  // Packs the rows without padding, so the slices lie exactly sz bytes apart in the buffer. The
  // default of 4 is put back after the loop.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  size_t at = 0;
  for (int l = 0; l < 4; l++)
  {
    // The sizes are 256, 64, 16 and 4 bytes, so at runs through 0, 256, 320 and 336 within the
    // expected data.
    size_t sz = size_t(8 >> l) * size_t(8 >> l) * 4;
    std::vector<uint8_t> got(sz * 4);
    // GL returns one level of all the slices in a single block, one slice after another.
    glGetTexImage(GL_TEXTURE_2D_ARRAY, l, GL_BGRA, GL_UNSIGNED_BYTE, got.data());
    for (int s = 0; s < 4; s++)
      EXPECT_EQ(std::vector<uint8_t>(got.begin() + sz * s, got.begin() + sz * (s + 1)),
        std::vector<uint8_t>(want[s]->begin() + at, want[s]->begin() + at + sz))
        << "slice " << s << " level " << l;
    at += sz;
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  release_managed_texture(id);
  unregister_managed_texture(id);
}

// A slice whose data is cut short (its pack or its DDSx file) is a logged error; the texture
// stays, not loaded, and nothing reads past the data.
TEST(ArrayTex, ShortSlicesAreALoggedErrorAndLeaveTheTextureUnloaded)
{
  VxTempDir dir;
  PackGuard g;
  Tex a = argb("arrs_a*", 8, 8, 4, 21), c = argb("arrs_cut*", 8, 8, 4, 22);
  std::string good = write_pack(dir, "arrs.dxp.bin", {a});
  std::vector<uint8_t> cut = pack_bytes({c});
  std::string cp = write_bytes(dir / "arrs_cut.dxp.bin", cut);
  g.paths = {good, cp};
  ASSERT_TRUE(ddsx::add_tex_pack(good.c_str()));
  ASSERT_TRUE(ddsx::add_tex_pack(cp.c_str()));
  // Cut after the pack was added, so registration saw a whole file. The header still promises 340
  // bytes of level data that are no longer all there.
  std::filesystem::resize_file(cp, cut.size() - 40);
  std::vector<uint8_t> f;
  std::string err;
  ASSERT_TRUE(ddsx_write(c.o, c.levels, f, err)) << err;
  f.resize(f.size() - 40);
  std::string fp = write_bytes(dir / "arrs_cut.ddsx", f);
  struct Case
  {
    // The damaged slice comes second, so the log line must name slice 1, and the intact first
    // slice must not be enough to mark the texture as loaded.
    const char *second;
    const char *line;
  } cases[] = {{"arrs_cut*", "loadDDSxToSlice(1.bq) failed"}, {fp.c_str(), "loadDDSxToSlice(1) failed"}};
  int n = 0;
  for (const Case &k : cases)
  {
    const char *names[] = {"arrs_a*", k.second};
    std::string an = "arrs_tex" + std::to_string(n++);
    VxLogCapture log;
    TextureId id = add_managed_array_texture(an.c_str(), names, 2);
    // Creating the array compares headers, and those are intact; the missing data shows up only
    // when the slices are read.
    ASSERT_NE(id, BAD_TEXTUREID) << k.second << ": the headers agree";
    BaseTexture *t = acquire_managed_texture(id);
    ASSERT_NE(t, nullptr);
    tex_pack2_perform_delayed_data_loading(0);
    EXPECT_TRUE(log.has(k.line)) << k.second;
    EXPECT_FALSE(check_managed_texture_loaded(id)) << k.second;
    EXPECT_FALSE(texmgr::get_ld_pending(id >> 1)) << k.second << ": nothing waits for slices that cannot come";
    release_managed_texture(id);
    unregister_managed_texture(id);
  }
}

// Reloading: every referenced pack texture is queued again at the given priority and every
// referenced array texture reads its slices again.
TEST(ArrayTex, ReloadingQueuesPackTexturesAndRereadsArrays)
{
  VxTempDir dir;
  PackGuard g;
  Tex a = argb("rl_a*", 8, 8, 4, 81);
  std::string p = write_pack(dir, "rl.dxp.bin", {a});
  g.paths = {p};
  ASSERT_TRUE(ddsx::add_tex_pack(p.c_str()));
  TextureId aid = get_managed_texture_id("rl_a*");
  BaseTexture *at = acquire_managed_texture(aid);
  ASSERT_NE(at, nullptr);
  const char *names[] = {"rl_a*", ""};
  TextureId arr = add_managed_array_texture("rl_arr", names, 2);
  ASSERT_NE(arr, BAD_TEXTUREID);
  ASSERT_NE(acquire_managed_texture(arr), nullptr);
  load_all();
  ASSERT_TRUE(check_managed_texture_loaded(aid));
  ASSERT_TRUE(check_managed_texture_loaded(arr));

  VxLogCapture log;
  ddsx::reload_active_textures(2);
  // The request sits under priority 2, so loading priority 0 would not touch it; the call below
  // has to name the same priority.
  EXPECT_EQ(get_pending_tex_load_count(2), 1) << "rl_a*, at the priority asked for";
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
  EXPECT_TRUE(log.has("reloading array tex: rl_arr"));
  EXPECT_FALSE(log.has("failed"));
  EXPECT_TRUE(tex_pack2_perform_delayed_data_loading(2));
  EXPECT_EQ(get_pending_tex_load_count(2), 0);
  EXPECT_EQ(read_level(at, 0, 8 * 8 * 4), std::vector<uint8_t>(a.levels.begin(), a.levels.begin() + 8 * 8 * 4));
  release_managed_texture(arr);
  unregister_managed_texture(arr);
  release_managed_texture(aid);
}

TEST(TexPackPlatform, TheOpenFileSoftLimitIsRaisedAndTheHardOneKept)
{
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  // The smaller of the hard limit and 10240: a hard limit of 4096 gives 4096, while a larger or
  // unlimited one gives 10240.
  rlim_t want = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > 10240 ? 10240 : rl.rlim_max;
  // Checked before the explicit call below, so the soft limit must already be high enough at this
  // point of the run.
  EXPECT_GE(rl.rlim_cur, want);
  EXPECT_TRUE(texpack::raise_open_file_limit());
  struct rlimit after;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  // An unprivileged process can't raise its hard limit again once it is lowered, so the function
  // must leave it alone.
  EXPECT_EQ(after.rlim_max, rl.rlim_max);
}
