// Driver textures from file names on real offscreen GL: which files the built-in factory reads
// and how (DDSx read at once or allocated and queued by size, ".ta.bin" after its atlas
// description, plain DDS with the levels to skip), the default factory's missing texture, the
// factory list and http names. The DDSx reader is stood in for by operations that read the
// header's size and make a real driver texture of it.
#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_texLoadRequests.h>
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_basePath.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>
#include <vxTestVideo.h>

#include "internal/ddsxTexLoad.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string.h>
#include <string>
#include <vector>

namespace
{
// Held by both note() and take_calls(), so an operation recorded on another thread cannot race
// with a test that empties the list.
std::mutex calls_mutex;
std::vector<std::string> calls;
void note(const std::string &s)
{
  std::lock_guard<std::mutex> g(calls_mutex);
  calls.push_back(s);
}
// Copies out and empties the list in one locked step, so each recorded call shows up in one result
// only. Tests also call it and drop the result to forget earlier calls.
std::vector<std::string> take_calls()
{
  std::lock_guard<std::mutex> g(calls_mutex);
  std::vector<std::string> c;
  c.swap(calls);
  return c;
}
// Keeps the text after the last slash, so the expected strings do not depend on where the
// temporary directory is.
std::string base_name(const char *path)
{
  const char *s = strrchr(path, '/');
  return s ? s + 1 : path;
}

// Reads the same three fields that ddsx_bytes writes: the label at 0 and the 16-bit width and
// height at 12 and 14. memcpy is used because h need not be aligned for 16-bit reads.
BaseTexture *tex_of_header(const uint8_t *h, const char *name)
{
  if (memcmp(h, "DDSx", 4) != 0)
    return nullptr;
  uint16_t w, hh;
  memcpy(&w, h + 12, 2);
  memcpy(&hh, h + 14, 2);
  return d3d::create_tex(nullptr, w, hh, TEXFMT_A8R8G8B8, 1, name);
}

// Takes the header from the stream's current position, so the resulting size also shows where the
// factory had placed the stream. A file too short for a header gives null and records nothing.
BaseTexture *fake_create(IGenLoad &crd, uint32_t, int quality, int, const char *name, BaseTexture *base)
{
  uint8_t h[DDSX_HEADER_BYTES];
  if (crd.tryRead(h, sizeof(h)) != int(sizeof(h)))
    return nullptr;
  note("create " + base_name(name) + " q" + std::to_string(quality) + (base ? " +base" : ""));
  return tex_of_header(h, name);
}
// Gets a header the caller has already read and no stream, so an "alloc" entry means that the
// texture exists but its data has not been read here.
BaseTexture *fake_alloc(const void *hdr, uint32_t, int quality, int, const char *name, BaseTexture *base)
{
  note("alloc " + base_name(name) + " q" + std::to_string(quality) + (base ? " +base" : ""));
  return tex_of_header((const uint8_t *)hdr, name);
}
// Reports success without reading or recording, so it leaves no trace in the call list.
bool fake_load(BaseTexture *, const void *, IGenLoad &, int) { return true; }
// Records the size, the levels to skip and the first four bytes, which shows that the file's
// content arrived. Data must be at least four bytes long. The texture is 4x4 whatever the file
// holds.
BaseTexture *fake_dds(const void *data, int size, uint32_t, int, int skip, const char *name)
{
  note("dds " + base_name(name) + " " + std::to_string(size) + " bytes skip " + std::to_string(skip) + " " +
       std::string((const char *)data, 4));
  return d3d::create_tex(nullptr, 4, 4, TEXFMT_A8R8G8B8, 1, name);
}
void fake_base(BaseTexture *, BaseTexture *base) { note(base ? "set base" : "clear base"); }

class GlEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    // A fatal failure in an environment's SetUp makes googletest skip the tests, so none of them
    // runs without a driver.
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"64x48\"}", "texmgr test")) << d3d::get_last_error();
    // The operations are given by position, so their order must follow the fields of
    // DdsxTexLoader.
    ddsx_tex_loader = DdsxTexLoader{&fake_create, &fake_alloc, &fake_load, &fake_dds, &fake_base};
    init_managed_textures();
  }
  void TearDown() override
  {
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};

// A DDSx file of exactly size bytes whose header gives a w x h texture.
std::string ddsx_bytes(int size, int w = 8, int h = 8)
{
  // size must be at least 16, because the height ends at byte 15. Bytes that are not set below
  // stay zero.
  std::string s(size_t(size), '\0');
  memcpy(&s[0], "DDSx", 4);
  uint16_t ww = uint16_t(w), hh = uint16_t(h);
  memcpy(&s[12], &ww, 2);
  memcpy(&s[14], &hh, 2);
  return s;
}
// The four bytes of v in memory order, used to put together the head of a ".ta.bin" file.
std::string u32(uint32_t v) { return std::string((const char *)&v, 4); }
} // namespace

// googletest takes ownership of the environment and deletes it, so it must be allocated with new.
int main(int argc, char **argv)
{
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new GlEnv);
  return RUN_ALL_TESTS();
}

TEST(CreateTex, FileKindsAndTheirReaders)
{
  VxTempDir dir;
  dir.write("a.ddsx", ddsx_bytes(64));
  dir.write("b.ddsx", ddsx_bytes(64, 16, 4));
  dir.write("c.DDSX", "DDS plain data");
  dir.write("d.dds", "DDS  d");
  // The layout is a magic, the length of the description, the description and then the DDSx data.
  // With 5 bytes of "atlas" the DDSx data starts at 4 + 4 + 5 = 13. The next files change one
  // thing each: the magic, a length of 0, and a length of 1000 with only 5 bytes behind it.
  dir.write("e.ta.bin", u32(0x2E415400u) + u32(5) + "atlas" + ddsx_bytes(64, 2, 2));
  dir.write("f.ta.bin", u32(0x2E415401u) + u32(5) + "atlas" + ddsx_bytes(64, 2, 2));
  dir.write("g.TA.BIN", u32(0x2E415400u) + u32(0) + ddsx_bytes(40, 4, 2));
  dir.write("h.ta.bin", u32(0x2E415400u) + u32(1000) + "short");
  // The content is valid DDSx, so getting no texture shows that the extension decides and not the
  // bytes.
  dir.write("i.png", ddsx_bytes(64));
  // w and h are compared only when call is set, and logs only when it is null; a load that
  // succeeds must log nothing.
  struct Case
  {
    const char *name;
    const char *call; // null: no texture
    int w, h;
    bool logs;
  } cases[] = {
    {"a", "create a.ddsx q0", 8, 8, false},       // no extension: the name plus ".ddsx", quietly
    {"b.ddsx", "create b.ddsx q0", 16, 4, false}, //
    {"b.ddsx?Q1", "create b.ddsx q0", 16, 4, false},
    {"c.DDSX", "dds c.DDSX 14 bytes skip 0 DDS ", 4, 4, false}, // only a lower-case x is DDSx
    {"d.dds?Q2-3", "dds d.dds 6 bytes skip 2 DDS ", 4, 4, false},
    {"e.ta.bin", "create e.ta.bin q0", 2, 2, false}, // the texture after the atlas description
    {"f.ta.bin", nullptr, 0, 0, false},              // a bad magic: nothing, and no message
    {"g.TA.BIN", "create g.TA.BIN q0", 4, 2, false}, {"h.ta.bin", nullptr, 0, 0, true}, // a description longer than the file
    {"i.png", nullptr, 0, 0, false}, {"nothere", nullptr, 0, 0, false},                 // quiet
  };
  for (const Case &c : cases)
  {
    VxLogCapture log;
    take_calls();
    BaseTexture *t = create_texture((dir / c.name).c_str(), 0, 0, false);
    std::vector<std::string> got = take_calls();
    if (!c.call)
    {
      EXPECT_EQ(t, nullptr) << c.name;
      EXPECT_TRUE(got.empty()) << c.name << ": " << (got.empty() ? "" : got[0]);
      EXPECT_EQ(!log.lines().empty(), c.logs) << c.name << (log.lines().empty() ? "" : ": " + log.lines()[0].text);
      continue;
    }
    ASSERT_NE(t, nullptr) << c.name;
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.call);
    // The size comes back from the driver texture. For "e.ta.bin" it is 2x2 only if reading began
    // just after the description.
    TextureInfo info;
    ASSERT_TRUE(t->getinfo(info, 0));
    EXPECT_EQ(info.w, c.w) << c.name;
    EXPECT_EQ(info.h, c.h) << c.name;
    EXPECT_TRUE(log.lines().empty()) << c.name << ": " << log.lines()[0].text;
    t->destroy();
  }
  // Without a quiet load a missing DDSx file is reported by the file layer; a bad suffix
  // is no texture.
  EXPECT_EQ(create_texture((dir / "a.ddsx?Fl").c_str(), 0, 0, false), nullptr);
  // The bad suffix is refused before any reader is called.
  EXPECT_TRUE(take_calls().empty());
}

TEST(CreateTex, ManagedDdsxFilesLoadAtOnceUpTo128KiBAndAreQueuedAbove)
{
  VxTempDir dir;
  // 0x20000 is 131072 bytes, exactly 128 KiB, and still loads at once; the next file is one byte
  // longer and is queued.
  std::string at_once = dir.write("small.ddsx", ddsx_bytes(0x20000));
  std::string queued = dir.write("large.ddsx", ddsx_bytes(0x20001));
  std::string base = dir.write("base.ddsx", ddsx_bytes(64, 4, 4));
  std::string with_base = dir.write("diff.ddsx", ddsx_bytes(64));
  init_tex_load_requests(64);

  TextureId a = add_managed_texture(at_once.c_str());
  TextureId b = add_managed_texture(queued.c_str());
  // The text after "?S" names the base texture. The test does not register the base itself; its id
  // is looked up after the load.
  TextureId d = add_managed_texture((with_base + "?S" + base).c_str());
  take_calls();
  BaseTexture *ta = acquire_managed_texture(a);
  ASSERT_NE(ta, nullptr);
  EXPECT_EQ(take_calls(), std::vector<std::string>{"create small.ddsx q0"});
  EXPECT_EQ(texLoadRequests.size(), 0u);

  BaseTexture *tb = acquire_managed_texture(b);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(take_calls(), std::vector<std::string>{"alloc large.ddsx q0"});
  ASSERT_EQ(texLoadRequests.size(), 1u);
  // Popping takes the request out of the queue, so the test now stands in for the loader and the
  // data of the large file is never read.
  TexLoadRequest rq = texLoadRequests.pop();
  EXPECT_EQ(rq.tex, tb);
  // Ids are compared without their lowest bit, which does not tell textures apart: 4 and 5 both
  // give 2.
  EXPECT_EQ(rq.tid >> 1, b >> 1);
  EXPECT_STREQ(rq.fileName.str(), queued.c_str());
  EXPECT_EQ(rq.quality, 0);
  EXPECT_EQ(rq.baseTid, BAD_TEXTUREID);

  // The same large file, not managed: read at once.
  std::string loose_name = dir.write("loose.ddsx", ddsx_bytes(0x20001));
  BaseTexture *loose = create_texture(loose_name.c_str(), 0, 0, false);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(take_calls(), std::vector<std::string>{"create loose.ddsx q0"});
  loose->destroy();

  // A managed texture on a base texture is always queued, holding the base meanwhile.
  BaseTexture *td = acquire_managed_texture(d);
  ASSERT_NE(td, nullptr);
  // The base is created first because the allocation needs it. diff.ddsx has only 64 bytes, so it
  // is the base and not the size that sends it to the queue.
  EXPECT_EQ(take_calls(), (std::vector<std::string>{"create base.ddsx q0", "alloc diff.ddsx q0 +base", "clear base"}));
  TextureId base_id = get_managed_texture_id(base.c_str());
  ASSERT_NE(base_id, BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_refcount(base_id, 2), 1) << "the queued request's reference";
  TexLoadRequest rd = texLoadRequests.pop();
  EXPECT_EQ(rd.tex, td);
  EXPECT_EQ(rd.baseTid, base_id);
  // Whoever takes the request also takes over its reference on the base. Without this release the
  // count would stay at 1.
  release_managed_texture(rd.baseTid);
  EXPECT_EQ(get_managed_texture_refcount(base_id, 2), 0);

  for (TextureId id : {a, b, d})
  {
    release_managed_texture(id);
    EXPECT_TRUE(unregister_managed_texture(id));
  }
  // The base was registered by loading diff.ddsx, so it is missing from the list above and has to
  // be removed separately.
  EXPECT_TRUE(unregister_managed_texture(base_id));
}

TEST(CreateTex, MissingTexturesAreSubstitutedWhenAsked)
{
  VxTempDir dir;
  // The 2x2 size is how the test recognises the substitute further down.
  dir.write("tex/missing.ddsx", ddsx_bytes(64, 2, 2));
  std::string base_path = dir.path() + "/";
  // Lets relative names be found in the temporary directory, so "tex/missing" leads to the file
  // written above.
  ASSERT_TRUE(add_base_path(base_path.c_str()));

  FileTextureFactory &f = get_file_texture_factory();
  TextureId gone = add_managed_texture("nope/one.ddsx");
  {
    // This capture ends with the block, so its message is not counted by the second capture below.
    VxLogCapture log;
    EXPECT_EQ(get_missing_texture_id(f), BAD_TEXTUREID) << "substitution is off";
    EXPECT_EQ(acquire_managed_texture(gone), nullptr);
    EXPECT_TRUE(log.hasExactly("missing texture 'nope/one.ddsx'"));
    // The failed acquire is paired with a release too, so the second acquire of this id starts
    // afresh.
    release_managed_texture(gone);
  }

  enable_default_missing_texture(true);
  TextureId missing = get_missing_texture_id(f);
  ASSERT_NE(missing, BAD_TEXTUREID);
  EXPECT_STREQ(get_managed_texture_name(missing), "tex/missing");
  TextureId other = add_managed_texture("nope/two.ddsx");
  VxLogCapture log;
  // Taken as a baseline, so the checks below rest on the change alone: two substituted textures
  // add two references, and releasing them takes both away.
  int before = get_managed_texture_refcount(missing, 2);
  BaseTexture *t1 = acquire_managed_texture(gone);
  BaseTexture *t2 = acquire_managed_texture(other);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1, t2) << "both show the missing texture";
  EXPECT_EQ(get_managed_texture_refcount(missing, 2), before + 2);
  EXPECT_EQ(log.count("missing texture '"), 2);
  TextureInfo info;
  ASSERT_TRUE(t1->getinfo(info, 0));
  EXPECT_EQ(info.w, 2);

  release_managed_texture(gone);
  release_managed_texture(other);
  EXPECT_EQ(get_managed_texture_refcount(missing, 2), before);
  EXPECT_EQ(f.missingTex, nullptr) << "the missing texture itself went with its last reference";
  enable_default_missing_texture(false);
  for (TextureId id : {gone, other, missing})
    EXPECT_TRUE(unregister_managed_texture(id));
  // The factory outlives this test and would otherwise keep an id that has just been unregistered.
  f.missingTexId = BAD_TEXTUREID;
  remove_base_path(base_path.c_str());
}

TEST(CreateTex, FactoryListAndHttpNames)
{
  // Answers only for ".png", and checks ext for null before comparing. The name with "?Q1" below
  // also gets a texture, so the suffix is no longer part of ext by then.
  struct PngFactory : ICreateTexFactory
  {
    BaseTexture *createTex(const char *, uint32_t, int, const char *ext, const TextureMetaData &) override
    {
      return ext && strcmp(ext, ".png") == 0 ? d3d::create_tex(nullptr, 4, 4, TEXFMT_A8R8G8B8, 1, "png") : nullptr;
    }
  } png;
  EXPECT_EQ(create_texture("x/a.png", 0, 0, false), nullptr);
  add_create_tex_factory(&png);
  // Added twice but removed once below; the null result after that single removal shows that no
  // second entry is left.
  add_create_tex_factory(&png);
  BaseTexture *t = create_texture("x/a.png?Q1", 0, 0, false);
  ASSERT_NE(t, nullptr);
  t->destroy();
  TextureMetaData md;
  // The last argument names a factory to pass over, which lets a factory ask the others without
  // being called again.
  EXPECT_EQ(create_texture_by_factories("x/a.png", 0, 0, ".png", md, &png), nullptr) << "the skipped one";
  del_create_tex_factory(&png);
  EXPECT_EQ(create_texture("x/a.png", 0, 0, false), nullptr);

  // The test is for a lower-case "http:" or "https:" at the start. Slashes are not needed, and
  // null or an empty name gives false.
  struct Case
  {
    const char *name;
    bool http;
  } cases[] = {{"http://a/b.dds", true}, {"https://a", true}, {"http:", true}, {"https:x", true}, {"httpx://a", false},
    {"HTTP://a", false}, {"ftp://a", false}, {"http", false}, {"", false}, {nullptr, false}};
  for (const Case &c : cases)
    EXPECT_EQ(is_http_name(c.name), c.http) << (c.name ? c.name : "null");
}
