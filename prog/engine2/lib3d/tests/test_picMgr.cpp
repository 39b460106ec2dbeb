// The picture manager on real offscreen GL with DDSx files made by the ddsxMaker writer:
// realtime atlases (placement after the reserved corner, ids, texture coordinates, the atlas
// texture read back against the source pixels, cleared margins), names that differ in case,
// shrink suffixes, static atlases from BLK and ".ta.bin" files, eviction after four unused
// frames, records reused after discarding, refused names, screen scaling, loads inline and
// through a job manager with callbacks, the device reset and factory rendering.
// test labels: tsan
#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_picMgr.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_delayedAction.h>
#include <util/vx_string.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>
#include <vxTestVideo.h>
#include <workCycle/vx_workCycle.h>

#include "ddsxWriter.h"
#include "internal/picMgrState.h"
#include "taBinWriter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <math.h>
#include <mutex>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace PictureManager;

namespace
{
// Filled once by GlEnv::SetUp from the running driver. The scaling test asserts that screen_h is
// 900 before it relies on numbers worked out for that height.
int screen_w = 0, screen_h = 0;

// Sets up what all tests in the program share: the driver, managed textures, the root search path
// and the job system. gtest runs SetUp before the first test and TearDown after the last, while
// the picture manager itself is started and released by the PicMgr fixture for each test.
class GlEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    // A fatal assertion returns from SetUp at once, so nothing below touches a driver that did not
    // start, and gtest then runs no tests.
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"1600x900\"}", "pictures")) << d3d::get_last_error();
    init_managed_textures();
    add_base_path(""); // relative names from the current folder, the test's root
    cpujobs::init();
    d3d::get_screen_size(screen_w, screen_h);
  }
  void TearDown() override
  {
    // Jobs are ended before the context is unlocked and the driver released, because picture loads
    // copy into textures from job threads.
    cpujobs::term(true);
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};
// The variable exists only so that the registration runs during static initialisation, before
// RUN_ALL_TESTS. gtest takes ownership of the object and deletes it, so it must not be deleted
// here.
testing::Environment *const env = testing::AddGlobalTestEnvironment(new GlEnv);

// BGRA pixels of w x h with a pattern of its own per seed; alpha 255.
std::vector<uint8_t> pattern(int w, int h, int seed)
{
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      // Values wrap at 256. The factors 5 and 7 are odd, so blue differs in all columns and green
      // in all rows of pictures up to 256 texels, and a copy shifted by one texel fails the
      // comparison. With seed 1, pixel (2, 3) gets blue 10+31=41, green 21+17=38 and red 1+3=4.
      // Alpha 255 also means no source pixel equals the zero that cleared margins are checked for.
      p[0] = uint8_t(x * 5 + seed * 31), p[1] = uint8_t(y * 7 + seed * 17), p[2] = uint8_t((x ^ y) + seed * 3), p[3] = 255;
    }
  return px;
}

std::vector<uint8_t> ddsx_of(const std::vector<uint8_t> &px, int w, int h, bool gamma1)
{
  // Makes a file with a single level in the writer's default format; gamma1 only sets the flag,
  // the pixels stay the same. EXPECT is used because gtest's ASSERT macros cannot return from a
  // function that yields a value, so after a failed write the caller still gets whatever is in
  // out.
  DdsxMakeOptions o;
  o.w = w, o.h = h, o.levels = 1;
  o.flags = gamma1 ? uint32_t(DDSX_GAMMA1) : 0u;
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(ddsx_write(o, ddsx_levels_from_bgra(px.data(), w, h, 1, o.format), out, err)) << err;
  return out;
}

std::string str(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// The level-0 pixels of a managed texture, rows of w * 4 bytes.
std::vector<uint8_t> read_back(TextureId tid, int &w, int &h)
{
  // On any failure the result is empty and w and h keep the caller's values, which is why callers
  // start them at 0. Pixels are taken as 4 bytes each, so this does not suit block-compressed
  // atlases; the DXT5 test asks for the format instead.
  std::vector<uint8_t> out;
  BaseTexture *t = acquire_managed_texture(tid);
  TextureInfo ti;
  void *p = nullptr;
  int stride = 0;
  if (t && t->getinfo(ti, 0) && t->lockimg(&p, stride, 0, TEXLOCK_READ) && p)
  {
    w = ti.w, h = ti.h;
    // Rows are copied one by one because the stride of the locked image may be larger than w * 4;
    // the padding must not get into the result.
    for (int y = 0; y < h; y++)
      out.insert(out.end(), (const uint8_t *)p + size_t(y) * stride,
        (const uint8_t *)p + size_t(y) * stride + size_t(w) * 4);
    t->unlockimg();
  }
  // Pairs with the acquire above on every path, also when the lock failed. Reference counts are
  // compared elsewhere in these tests, so reading back must leave them as they were.
  release_managed_texture(tid);
  return out;
}

// Pixels of the rectangle the uv corners name in an atlas of aw x ah read back.
std::vector<uint8_t> region(const std::vector<uint8_t> &atlas, int aw, Point2 uv0, Point2 uv1, int ah)
{
  // Adding 0.5 rounds to the nearest texel, since a fraction such as 101/256 times 256 may land
  // just under 101. Right and bottom are exclusive: pic1 at x 2 to 101 and y 0 to 49 gives 99 * 49
  // * 4 = 19404 bytes. uv0 must not lie beyond uv1, so a mirrored picture cannot be passed.
  int x0 = int(uv0.x * aw + 0.5f), y0 = int(uv0.y * ah + 0.5f), x1 = int(uv1.x * aw + 0.5f), y1 = int(uv1.y * ah + 0.5f);
  std::vector<uint8_t> out;
  for (int y = y0; y < y1; y++)
    out.insert(out.end(), atlas.begin() + (size_t(y) * aw + x0) * 4, atlas.begin() + (size_t(y) * aw + x1) * 4);
  return out;
}

uint32_t pixel(const std::vector<uint8_t> &atlas, int aw, int x, int y)
{
  // memcpy reads the four bytes without alignment or aliasing trouble. On a little-endian machine
  // BGRA bytes become 0xAARRGGBB, and transparent black is 0.
  uint32_t v;
  memcpy(&v, &atlas[(size_t(y) * aw + x) * 4], 4);
  return v;
}

// The atlas's space is whole: the packer's free area, the rectangles of the placed pictures
// and the reserved corner add up to the atlas, so nothing was freed twice or lost.
void expect_space_whole(PictureId pid, const char *when)
{
  // The atlas record is internal state that load jobs change too, so the manager's lock is held
  // for the whole count. A failed ASSERT leaves only this helper, and the calling test goes on.
  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(pid);
  ASSERT_TRUE(r && r->ad) << when;
  const AtlasData &ad = *r->ad;
  // The sum starts with the reserved corner of align x align texels. Each placed picture then adds
  // its margin on both axes: with margin 1, an allocation of 100x50 counts as 101 * 51 = 5151.
  // Pictures that are not ready, or ready with allocW 0 because their source is missing, add
  // nothing.
  int64_t used = int64_t(ad.align) * ad.align;
  for (const AtlasPic &p : ad.pics)
    if (p.hash && p.state == PIC_READY && p.allocW > 0)
      used += int64_t(p.allocW + ad.margin) * (p.h + ad.margin);
  EXPECT_EQ(ad.packer.getFreeArea() + used, int64_t(ad.w) * ad.h) << when;
}

// Outputs of one request. The ids start at -2 because -1 is a value the manager itself writes, and
// coordinates start at -1 because real ones here are not negative, so an output that was left
// alone can be told from one that was set.
struct Got
{
  PictureId pid = -2;
  TextureId tid = -2;
  Point2 uv0{-1, -1}, uv1{-1, -1}, size{-1, -1};
  bool ok = false;
};

Got get(const char *name)
{
  Got g;
  // Without a callback the request is served before the call returns. A picture id obtained this
  // way holds a reference, which the test gives back with free_picture.
  g.ok = get_picture(name, g.pid, g.tid, &g.uv0, &g.uv1, &g.size);
  return g;
}

// Callbacks of queued requests, waited for with a bound.
struct Results
{
  // Guards got, because callbacks arrive on job threads while the test thread reads. The object
  // must outlive every request that was given its address as arg.
  std::mutex m;
  std::condition_variable cv;
  std::vector<Got> got;

  // Static so that it fits the plain function pointer of get_picture; the object travels in arg. A
  // request made with a null arg therefore relies on never being called back.
  static void cb(PictureId pid, TextureId tid, const Point2 *uv0, const Point2 *uv1, const Point2 *size, void *arg)
  {
    Results &r = *static_cast<Results *>(arg);
    Got g;
    g.pid = pid, g.tid = tid, g.ok = true;
    // Only uv0 is tested for null, so the three pointers have to be given together or not at all.
    // When they are null the fields keep their -1.
    if (uv0)
      g.uv0 = *uv0, g.uv1 = *uv1, g.size = *size;
    std::lock_guard<std::mutex> l(r.m);
    r.got.push_back(g);
    // Notifying while the mutex is held means a waiter cannot leave waitFor before notify_all has
    // returned.
    r.cv.notify_all();
  }
  bool waitFor(size_t n)
  {
    std::unique_lock<std::mutex> l(m);
    // The predicate is checked before the first wait, so results that came in earlier are not
    // missed, and spurious wake-ups do no harm. True promises at least n results; more can still
    // be appended afterwards, so readers lock m again. False means 60 seconds passed.
    return cv.wait_for(l, std::chrono::seconds(60), [&] { return got.size() >= n; });
  }
};

// Each test: a fresh folder as the current one with the two pictures, the manager started.
class PicMgr : public testing::Test
{
protected:
  VxTempDir dir;
  // Odd sizes on purpose of the arithmetic below: with a one-texel margin they take 100x50 and
  // 60x40 in an atlas. The different seeds keep one picture from passing for the other.
  std::vector<uint8_t> px1 = pattern(99, 49, 1), px2 = pattern(59, 39, 2);
  char oldCwd[1024] = {};
  int jobMgr = -1;
  VxLogCapture allLines; // printed when a test fails

  void SetUp() override
  {
    ASSERT_TRUE(getcwd(oldCwd, sizeof(oldCwd)));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // One sRGB and one linear file: both copy into the linear atlas.
    dir.write("pic1.ddsx", str(ddsx_of(px1, 99, 49, false)));
    dir.write("pic2.ddsx", str(ddsx_of(px2, 59, 39, true)));
    // Eviction and retries compare frame numbers, so each test starts from the same frame instead
    // of the one the previous test ended with.
    frame_counter = 1000;
  }
  // Starts the manager with settings in BLK text, with a job manager of the test's own, with both,
  // or with neither, in which case init gets null. It may be called again within a test after
  // release().
  void start(const char *settings = nullptr, bool with_jobs = false)
  {
    DataBlock blk;
    if (settings)
    {
      ASSERT_TRUE(blk.loadFromText(settings, int(strlen(settings)), "pm"));
    }
    if (with_jobs)
    {
      jobMgr = cpujobs::create_virtual_job_manager(256 << 10, ~0u, "picTest", 0);
      ASSERT_GE(jobMgr, 0);
      // Added after the text is parsed into blk, so the id of the job manager just created joins
      // the given settings.
      blk.setInt("asyncLoadJobMgr", jobMgr);
    }
    init(settings || with_jobs ? &blk : nullptr);
  }
  void TearDown() override
  {
    if (HasFailure())
      for (const CapturedLine &l : allLines.lines())
        printf("log: %s\n", l.text.c_str());
    // Comes before the job manager is destroyed, because the manager may still have loads queued
    // there. Tests that call release() themselves reach this one as well, so it also runs on a
    // manager that is already released.
    release();
    if (jobMgr >= 0)
    {
      cpujobs::destroy_virtual_job_manager(jobMgr, true);
      cpujobs::free_stopped_job_managers();
    }
    // Leaves the temporary folder before dir is destroyed and gives the next test its starting
    // folder back.
    EXPECT_EQ(chdir(oldCwd), 0);
  }
};
} // namespace

TEST_F(PicMgr, RealtimeAtlasPlacesPicturesAfterTheCornerAndHoldsTheirPixels)
{
  start();
  VxLogCapture log;
  // The atlas is described by its name and made on this first request. Texels 0 and 1 of the first
  // rows belong to the reserved corner, so the 99 texels of pic1 run from x = 2 to 101.
  Got a = get("test::256:256:M#pic1");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.pid, 0x40000000);
  EXPECT_NE(a.tid, BAD_TEXTUREID);
  EXPECT_FLOAT_EQ(a.uv0.x, 2.f / 256);
  EXPECT_FLOAT_EQ(a.uv0.y, 0.f);
  EXPECT_FLOAT_EQ(a.uv1.x, 101.f / 256);
  EXPECT_FLOAT_EQ(a.uv1.y, 49.f / 256);
  EXPECT_FLOAT_EQ(a.size.x, 99.f);
  EXPECT_FLOAT_EQ(a.size.y, 49.f);

  Got b = get("test::256:256:M#pic2");
  ASSERT_TRUE(b.ok);
  // Bit 30 marks a picture of a dynamic atlas, the low 16 bits are the atlas's record and the bits
  // from 16 up the index within it. So 0x40010000 is picture 1 of record 0, and the pic1 requested
  // before is 0x40000000.
  EXPECT_EQ(b.pid, 0x40010000);
  EXPECT_EQ(b.tid, a.tid);
  // 2 for the corner, 99 for pic1 and 1 for its margin put pic2 at 102.
  EXPECT_FLOAT_EQ(b.uv0.x * 256, 102.f);
  EXPECT_FLOAT_EQ(b.uv0.y, 0.f);
  EXPECT_FLOAT_EQ(b.size.x, 59.f);
  EXPECT_FLOAT_EQ(b.size.y, 39.f);

  Got c = get("test::256:256:M#PIC1");
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.pid, a.pid) << "names differing in case are one picture";
  EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty()) << "the atlas, its strips and copies start without driver errors: "
                                               << (log.texts(LOGLEVEL_ERR).empty() ? "" : log.texts(LOGLEVEL_ERR)[0]);
  EXPECT_EQ(get_managed_texture_name(a.tid), std::string("$test::256:256:M"));

  Got e;
  // An empty name is a success that stands for no picture: both ids are set to -1 and no reference
  // is there to be given back.
  e.ok = get_picture("", e.pid, e.tid, &e.uv0, &e.uv1, &e.size);
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.pid, -1);
  EXPECT_EQ(e.tid, -1);
  EXPECT_FLOAT_EQ(e.uv0.x, -1.f) << "outputs untouched";

  int w = 0, h = 0;
  std::vector<uint8_t> atlas = read_back(a.tid, w, h);
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 256);
  EXPECT_TRUE(region(atlas, w, a.uv0, a.uv1, h) == px1) << "pic1 at its uv";
  EXPECT_TRUE(region(atlas, w, b.uv0, b.uv1, h) == px2) << "pic2 at its uv";
  // The one-pixel margins right of and below each picture are transparent black.
  for (int y = 0; y < 50; y++)
    EXPECT_EQ(pixel(atlas, w, 101, y), 0u) << "right margin of pic1, row " << y;
  for (int x = 2; x < 101; x++)
    EXPECT_EQ(pixel(atlas, w, x, 49), 0u) << "bottom margin of pic1, column " << x;
  // pic2 starts at 102 and is 59 wide, so its margin is column 161. The loop covers its 39 rows
  // and the margin's own corner below them.
  for (int y = 0; y < 40; y++)
    EXPECT_EQ(pixel(atlas, w, 161, y), 0u) << "right margin of pic2, row " << y;
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(pixel(atlas, w, i & 1, i >> 1), 0u) << "the reserved corner";

  // Queries on the ids agree with the lookup.
  Point2 uv0, uv1, tsz, psz;
  EXPECT_EQ(get_picture_tex_and_uv(b.pid, uv0, uv1), a.tid);
  EXPECT_FLOAT_EQ(uv0.x, b.uv0.x);
  EXPECT_TRUE(get_picture_size(b.pid, tsz, psz));
  EXPECT_FLOAT_EQ(tsz.x, 256.f);
  EXPECT_FLOAT_EQ(psz.x, 59.f);
  EXPECT_FLOAT_EQ(get_picture_pix_size(a.pid).y, 49.f);
  // The answer depends on the atlas part of the name, so a picture that was never requested still
  // gives true, while a plain name gives false.
  EXPECT_TRUE(is_picture_in_dynamic_atlas("test::256:256:M#whatever"));
  EXPECT_FALSE(is_picture_in_dynamic_atlas("pic1"));
  PicDesc d;
  EXPECT_TRUE(get_picture_desc("test::256:256:M#pic2", d));
  EXPECT_EQ(d.pic, b.pid);
  // One call for each lookup that succeeded, the description query included; a and c are the same
  // picture with two references.
  for (PictureId p : {a.pid, b.pid, c.pid, d.pic})
    free_picture(p);
}

TEST_F(PicMgr, ShrinkSuffixesMoveTheCoordinatesInwardAndLoadTheSameFile)
{
  start();
  VxLogCapture log;
  struct Row
  {
    const char *name;
    float w, h, dx, dy;
  } rows[] = {
    {"test::256:256:M#pic1", 99, 49, 0, 0},
    {"test::256:256:M#pic1@@hs", 97, 49, 1, 0},
    {"test::256:256:M#pic1@@vs", 99, 47, 0, 1},
    {"test::256:256:M#pic1@@ss", 97, 47, 1, 1},
  };
  std::vector<PictureId> ids;
  for (const Row &r : rows)
  {
    Got g = get(r.name);
    ASSERT_TRUE(g.ok) << r.name;
    ASSERT_GE(g.pid, 0) << r.name;
    EXPECT_FLOAT_EQ(g.size.x, r.w) << r.name;
    EXPECT_FLOAT_EQ(g.size.y, r.h) << r.name;
    // One texel inside the placed rectangle on each shrunk axis.
    Point2 placed = get_picture_pix_size(g.pid);
    EXPECT_FLOAT_EQ(placed.x, r.w);
    // Takes the shrink off again to find where the 99x49 picture was placed. For "@@hs" at left x,
    // uv0 is at x + 1 and uv1 at x + 98, which leaves the 97 texels of the table.
    int x = int(g.uv0.x * 256 + 0.5f) - int(r.dx), y = int(g.uv0.y * 256 + 0.5f) - int(r.dy);
    EXPECT_FLOAT_EQ(g.uv1.x * 256, x + 99 - r.dx) << r.name;
    EXPECT_FLOAT_EQ(g.uv1.y * 256, y + 49 - r.dy) << r.name;
    for (PictureId p : ids)
      EXPECT_NE(p, g.pid) << r.name << ": a shrunk form has coordinates of its own";
    ids.push_back(g.pid);
  }
  EXPECT_EQ(log.count("texture load failed"), 0) << "the suffix never reaches the file name";

  // Reloads (here after a device reset, inline) rebuild the file name and the shrink alike.
  after_d3d_reset();
  // The atlas is emptied by the reset, so pictures may land elsewhere and only the extents are
  // compared. There is no job manager here, so asking for the coordinates runs the reload before
  // the call returns.
  for (size_t i = 0; i < ids.size(); i++)
  {
    Point2 uv0, uv1;
    get_picture_tex_and_uv(ids[i], uv0, uv1);
    EXPECT_FLOAT_EQ((uv1.x - uv0.x) * 256, rows[i].w) << rows[i].name;
    EXPECT_FLOAT_EQ((uv1.y - uv0.y) * 256, rows[i].h) << rows[i].name;
  }
  EXPECT_EQ(log.count("texture load failed"), 0);
  for (PictureId p : ids)
    free_picture(p);
}

TEST_F(PicMgr, StaticAtlasesFromBlkFindMixedCaseNamesAndStripes)
{
  std::vector<uint8_t> tex = pattern(64, 32, 3);
  dir.write("ui/iconsTex.ddsx", str(ddsx_of(tex, 64, 32, true)));
  // The stripe makes p5, p6 and p7, counting from base, each 8 further right: 0, 8 and 16, all at
  // top 16. The texture is named without a folder and found beside the BLK file, as ui/iconsTex.
  dir.write("ui/icons.blk", "tex{\nname:t=\"iconsTex\"\nwd:r=64\nht:r=32\n"
                            "pic{\nname:t=\"Play\"\nleft:r=4\ntop:r=2\nwd:r=10\nht:r=12\n}\n"
                            "pic{\nname:t=\"STOP\"\nleft:r=20\ntop:r=0\nwd:r=8\nht:r=8\ntransf:i=1\n}\n"
                            "pic{\nleft:r=0\ntop:r=0\nwd:r=1\nht:r=1\n}\n"
                            "stripe{\ncount:i=3\nbase:i=5\nprefix:t=\"p\"\nleft:r=0\ntop:r=16\nwd:r=8\nht:r=8\n}\n}\n");
  start();
  Got play = get("ui/icons#play");
  ASSERT_TRUE(play.ok);
  EXPECT_EQ(play.pid & 0x40000000, 0) << "static atlas";
  // Case and a doubled slash are evened out before the lookup, so all of these must give the id of
  // the first request and not a second atlas record.
  for (const char *n : {"ui/icons#Play", "ui/icons#PLAY", "ui//icons#pLaY"})
  {
    Got g = get(n);
    EXPECT_TRUE(g.ok) << n;
    EXPECT_EQ(g.pid, play.pid) << n;
    free_picture(g.pid);
  }
  // Left and top are divided by the sizes in the description: 4/64 and 2/32. The far corner is (4
  // + 10)/64 and (2 + 12)/32.
  EXPECT_FLOAT_EQ(play.uv0.x, 4.f / 64);
  EXPECT_FLOAT_EQ(play.uv0.y, 2.f / 32);
  EXPECT_FLOAT_EQ(play.uv1.x, 14.f / 64);
  EXPECT_FLOAT_EQ(play.uv1.y, 14.f / 32);
  EXPECT_FLOAT_EQ(play.size.x, 10.f);
  EXPECT_EQ(play.tid, get_managed_texture_id("ui/iconsTex"));

  Got stop = get("ui/icons#stop");
  ASSERT_TRUE(stop.ok);
  // The picture covers x 20 to 28. Mirroring swaps the two horizontal coordinates, so uv0.x is the
  // larger one.
  EXPECT_FLOAT_EQ(stop.uv0.x, 28.f / 64) << "transf 1 mirrors left-right";
  EXPECT_FLOAT_EQ(stop.uv1.x, 20.f / 64);

  struct Row
  {
    const char *name;
    float left;
  } stripe[] = {{"ui/icons#p5", 0}, {"ui/icons#p6", 8}, {"ui/icons#P7", 16}};
  for (const Row &r : stripe)
  {
    Got g = get(r.name);
    ASSERT_TRUE(g.ok) << r.name;
    EXPECT_FLOAT_EQ(g.uv0.x * 64, r.left) << r.name;
    EXPECT_FLOAT_EQ(g.uv0.y * 32, 16.f) << r.name;
    EXPECT_FLOAT_EQ(g.size.x, 8.f) << r.name;
    free_picture(g.pid);
  }
  VxLogCapture log;
  // Both requests fail alike, but the second must add no line to the log, or a name asked for in
  // each frame would flood it.
  for (int i = 0; i < 2; i++)
  {
    Got g = get("ui/icons#p8");
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.pid, -1);
  }
  EXPECT_EQ(log.count("PM: missing picture 'ui/icons#p8' in static atlas 'ui/icons'"), 1) << "reported once";

  int w = 0, h = 0;
  std::vector<uint8_t> back = read_back(play.tid, w, h);
  ASSERT_EQ(w, 64);
  std::vector<uint8_t> expect;
  // Cuts the source rows 2 to 13 and columns 4 to 13, the rectangle of "Play", to compare it with
  // what the coordinates name in the texture.
  for (int y = 2; y < 14; y++)
    expect.insert(expect.end(), tex.begin() + (y * 64 + 4) * 4, tex.begin() + (y * 64 + 14) * 4);
  EXPECT_TRUE(region(back, w, play.uv0, play.uv1, h) == expect);
  free_picture(play.pid);
  free_picture(stop.pid);

  // Counts and sizes from the file are bounded: a stripe fills the atlas and ends there.
  VxLogCapture log2;
  dir.write("huge.blk", "tex{\nname:t=\"iconsTex\"\nwd:r=64\nht:r=32\n"
                        "stripe{\ncount:i=2000000000\nprefix:t=\"s\"\nleft:r=0\ntop:r=0\nwd:r=0\nht:r=0\n}\n}\n");
  dir.write("wide.blk", "tex{\nname:t=\"iconsTex\"\nwd:r=70000\nht:r=32\n}\n");
  // Zero width keeps each left at 0, so the stripe does not end at the right limit and only the
  // limit on the number of pictures stops it. Numbering starts at 0 without a base, so s16382 is
  // the 16383rd and last one that fits.
  Got last = get("huge#s16382"), over = get("huge#s16383");
  EXPECT_TRUE(last.ok);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(log2.count("no more can be added"), 1);
  EXPECT_FALSE(get("wide#x").ok);
  EXPECT_EQ(log2.count("PM: bad texture size=70000,32 for atlas 'wide'"), 1);
  free_picture(last.pid);
}

// Values of a static atlas's description are checked as the integers they become: a side
// under one pixel, a value past the 16-bit positions or past int, a NaN refuse the atlas or
// the picture (with an error), never an undefined conversion or an atlas of size 0.
TEST_F(PicMgr, StaticAtlasValuesOutOfRangeAreRefused)
{
  dir.write("ui/iconsTex.ddsx", str(ddsx_of(pattern(64, 32, 3), 64, 32, true)));
  const std::string pic = "pic{\nname:t=\"ok\"\nleft:r=4\ntop:r=4\nwd:r=4\nht:r=4\n}\n";
  // Sizes are cut toward zero and clamped to the range of int before they are checked: 0.5 and
  // 0.99 become 0 and are refused, 1e20 becomes 2147483647 and is refused as too large, while 1.5
  // becomes 1 and loads.
  struct AtlasCase
  {
    const char *name, *size;
    const char *error; // null: the atlas loads
  } atlases[] = {
    {"half", "wd:r=64\nht:r=0.5", "PM: bad texture size=64,0 for atlas 'ui/half'"},
    {"thin", "wd:r=0.99\nht:r=32", "PM: bad texture size=0,32 for atlas 'ui/thin'"},
    {"huge", "wd:r=1e20\nht:r=32", "PM: bad texture size=2147483647,32 for atlas 'ui/huge'"},
    {"neg", "wd:r=-1e20\nht:r=32", "PM: bad texture size=-2147483648,32 for atlas 'ui/neg'"},
    {"one", "wd:r=64\nht:r=1.5", nullptr},
  };
  for (const AtlasCase &a : atlases)
    dir.write(std::string("ui/") + a.name + ".blk",
      std::string("tex{\nname:t=\"iconsTex\"\n") + a.size + "\n" + pic + "}\n");

  // Pictures of one good atlas: the bad ones are refused, the others stay.
  dir.write("ui/pics.blk", "tex{\nname:t=\"iconsTex\"\nwd:r=64\nht:r=32\n" + pic +
                             "pic{\nname:t=\"far\"\nleft:r=1e20\ntop:r=0\nwd:r=4\nht:r=4\n}\n"
                             "pic{\nname:t=\"wide\"\nleft:r=0\ntop:r=0\nwd:r=65536\nht:r=4\n}\n"
                             "pic{\nname:t=\"neg\"\nleft:r=-3\ntop:r=0\nwd:r=4\nht:r=4\n}\n"
                             "pic{\nname:t=\"edge\"\nleft:r=65535\ntop:r=-0.5\nwd:r=0\nht:r=4\n}\n"
                             "stripe{\ncount:i=5\nprefix:t=\"s\"\nleft:r=0\ntop:r=0\nwd:r=30000\nht:r=4\n}\n"
                             "stripe{\ncount:i=2\nprefix:t=\"n\"\nleft:r=0\ntop:r=1e30\nwd:r=4\nht:r=4\n}\n}\n");
  // A NaN comes only from a binary description: written into a ".ta.bin" file.
  DataBlock nan_desc;
  DataBlock *t = nan_desc.addNewBlock("tex");
  t->setReal("wd", 64);
  t->setReal("ht", 32);
  DataBlock *p = t->addNewBlock("pic");
  p->setStr("name", "nan");
  p->setReal("left", NAN);
  p->setReal("top", 0);
  p->setReal("wd", 4);
  p->setReal("ht", 4);
  DataBlock *q = t->addNewBlock("pic");
  q->setStr("name", "ok");
  q->setReal("left", 1);
  q->setReal("top", 1);
  q->setReal("wd", 2);
  q->setReal("ht", 2);
  std::vector<uint8_t> file;
  std::string err;
  ASSERT_TRUE(ta_bin_write(nan_desc, ddsx_of(pattern(64, 32, 5), 64, 32, true), file, err)) << err;
  dir.write("ui/nanpic.ta.bin", str(file));
  DataBlock nan_size;
  // A NaN size has to end up as 0, which the size check then refuses; the message expected below
  // shows 0,32.
  nan_size.addNewBlock("tex")->setReal("wd", NAN);
  nan_size.getBlockByName("tex")->setReal("ht", 32);
  ASSERT_TRUE(ta_bin_write(nan_size, ddsx_of(pattern(64, 32, 5), 64, 32, true), file, err)) << err;
  dir.write("ui/nansize.ta.bin", str(file));

  start();
  VxLogCapture log;
  for (const AtlasCase &a : atlases)
  {
    SCOPED_TRACE(a.name);
    Got g = get((std::string("ui/") + a.name + "#ok").c_str());
    EXPECT_EQ(g.ok, a.error == nullptr);
    if (a.error)
      EXPECT_EQ(log.count(a.error), 1);
    else
    {
      EXPECT_FLOAT_EQ(g.uv0.x, 4.f / 64) << "texture coordinates are fractions of the atlas";
      // Atlas "one" is 1 high, and the picture ends at 4 + 4 = 8, which gives 8. A rectangle
      // reaching past the atlas is not refused, only values that do not fit the positions.
      EXPECT_FLOAT_EQ(g.uv1.y, 8.f / 1);
      free_picture(g.pid);
    }
  }
  EXPECT_FALSE(get("ui/nansize#x").ok);
  EXPECT_EQ(log.count("PM: bad texture size=0,32 for atlas 'ui/nansize'"), 1);

  // Expected results around the limit of 65535. "edge" passes: its left is exactly 65535 and its
  // top of -0.5 is cut to 0. The stripe "s" steps by 30000, so s0 to s2 start at 0, 30000 and
  // 60000, and s3 would start at 90000. It is the start that counts, as s2 also ends beyond 65535.
  // Stripe "n" is refused as a whole because its top is out of range.
  struct PicCase
  {
    const char *name;
    bool ok;
    float left;
  } pics[] = {{"ui/pics#ok", true, 4}, {"ui/pics#far", false, 0}, {"ui/pics#wide", false, 0}, {"ui/pics#neg", false, 0},
    {"ui/pics#edge", true, 65535}, {"ui/pics#s0", true, 0}, {"ui/pics#s1", true, 30000}, {"ui/pics#s2", true, 60000},
    {"ui/pics#s3", false, 0}, {"ui/pics#n0", false, 0}, {"ui/nanpic#nan", false, 0}, {"ui/nanpic#ok", true, 1}};
  for (const PicCase &c : pics)
  {
    SCOPED_TRACE(c.name);
    Got g = get(c.name);
    EXPECT_EQ(g.ok, c.ok);
    if (g.ok)
    {
      // The coordinates are fractions of the 64 texel width of either atlas, so multiplying by 64
      // gives the left value of the description back.
      EXPECT_FLOAT_EQ(g.uv0.x * 64, c.left);
      free_picture(g.pid);
    }
  }
  for (const char *line : {"PM: bad rectangle left=1e+20 top=0 wd=4 ht=4 for picture 'far' in atlas 'ui/pics'",
         "PM: bad rectangle left=0 top=0 wd=65536 ht=4 for picture 'wide' in atlas 'ui/pics'",
         "PM: bad rectangle left=-3 top=0 wd=4 ht=4 for picture 'neg' in atlas 'ui/pics'",
         "PM: stripe 's' in atlas 'ui/pics' runs past x=65535 at picture 3",
         "PM: bad rectangle left=0 top=1e+30 wd=4 ht=4 for stripe 'n' in atlas 'ui/pics'",
         "PM: bad rectangle left=nan top=0 wd=4 ht=4 for picture 'nan' in atlas 'ui/nanpic'"})
    EXPECT_EQ(log.count(line), 1) << line;
}

// The picture table of an atlas grows by half its size, in steps of 16 entries (up to its
// limit): the table of a stripe of 16,000 pictures is moved a few dozen times, not a thousand.
TEST(PicMgrTable, GrowsGeometrically)
{
  // Works on a bare AtlasData, without the manager or the fixture, and sees a move of the table as
  // a change of its capacity.
  AtlasData ad;
  int moves = 0;
  size_t cap = ad.pics.capacity();
  for (int i = 0; i < 16000; i++)
  {
    // The index returned must be the next in order, since picture ids and stripe numbering are
    // built on it.
    ASSERT_EQ(ad.appendPic(), i);
    if (ad.pics.capacity() != cap)
    {
      cap = ad.pics.capacity();
      moves++;
      EXPECT_TRUE(cap % 16 == 0 || cap == size_t(MAX_ATLAS_PICS)) << cap;
    }
  }
  // Growing by half from 16 entries passes 16000 after about 17 moves, as 1.5 to the 17th is near
  // 1000. Fixed steps of 16 would take 1000 moves.
  EXPECT_LE(moves, 20);
  EXPECT_LE(cap, size_t(MAX_ATLAS_PICS));
  // The last entries up to the limit still fit; past it the atlas is full.
  VxLogCapture log;
  while (int(ad.pics.size()) < MAX_ATLAS_PICS)
    ASSERT_GE(ad.appendPic(), 0);
  EXPECT_EQ(ad.appendPic(), -1);
  EXPECT_EQ(log.count("no more can be added"), 1);
}

TEST_F(PicMgr, TaBinAtlasesCarryTheirDescriptionAndTexture)
{
  std::vector<uint8_t> tex = pattern(32, 16, 4);
  std::vector<uint8_t> file;
  std::string err;
  const std::string desc = "tex{\nwd:r=32\nht:r=16\npic{\nname:t=\"Knob\"\nleft:r=8\ntop:r=4\nwd:r=6\nht:r=6\n}\n}\n";
  ASSERT_TRUE(ta_bin_write_text(desc, "desc", ddsx_of(tex, 32, 16, true), file, err)) << err;
  dir.write("ui/packed.ta.bin", str(file));
  dir.write("ui/both.ta.bin", str(file));
  // The BLK gives the same picture other numbers than the .ta.bin file, so the coordinates tell
  // which description was read: 8/32 for the left edge from the packed file, 2/64 for the right
  // edge from the BLK.
  dir.write("ui/both.blk", "tex{\nname:t=\"packed.ta.bin\"\nwd:r=64\nht:r=64\n"
                           "pic{\nname:t=\"knob\"\nleft:r=0\ntop:r=0\nwd:r=2\nht:r=2\n}\n}\n");
  std::vector<uint8_t> cut(file.begin(), file.begin() + 12); // the description's length runs past the end
  dir.write("ui/cut.ta.bin", str(cut));
  // Changed only after the good files and the cut one were written from the same bytes. The first
  // byte is the lowest of the magic, so the error reports it as 2E415401, ending in 01.
  file[0] = 1;
  dir.write("ui/badmagic.ta.bin", str(file));

  start();
  Got k = get("ui/packed#knob");
  ASSERT_TRUE(k.ok);
  EXPECT_FLOAT_EQ(k.uv0.x, 8.f / 32);
  EXPECT_EQ(std::string(get_managed_texture_name(k.tid)), "ui/packed.ta.bin");
  int w = 0, h = 0;
  std::vector<uint8_t> back = read_back(k.tid, w, h);
  ASSERT_EQ(w, 32);
  std::vector<uint8_t> expect;
  for (int y = 4; y < 10; y++)
    expect.insert(expect.end(), tex.begin() + (y * 32 + 8) * 4, tex.begin() + (y * 32 + 14) * 4);
  EXPECT_TRUE(region(back, w, k.uv0, k.uv1, h) == expect) << "the texture after the description";

  Got both = get("ui/both#knob");
  ASSERT_TRUE(both.ok);
  EXPECT_FLOAT_EQ(both.uv0.x, 8.f / 32) << "the .ta.bin file wins by default";

  VxLogCapture log;
  Got bad = get("ui/badmagic#knob");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(log.count("PM: bad texture size=0,0 for atlas 'ui/badmagic'"), 1);
  // The one who made the file learns why: not the size that follows, the magic.
  LoadError e = get_last_load_error();
  EXPECT_EQ(e.code, LOAD_ERR_DAMAGED);
  EXPECT_NE(strstr(e.text.str(), "'ui/badmagic.ta.bin' is not an atlas file (magic 2E415401"), nullptr) << e.text.str();
  EXPECT_NE(strstr(e.text.str(), "bad texture size=0,0 for atlas 'ui/badmagic'"), nullptr) << e.text.str();
  // The description alone: read, empty, with the reason beside it.
  DataBlock read;
  // load_atlas_desc is called directly to tell two cases apart: a wrong magic counts as read but
  // leaves the block empty, so it returns true with an error set, while a file that is cut returns
  // false. The request above fails on the empty block's size of 0,0 instead.
  String tex_name;
  LoadError direct;
  EXPECT_TRUE(load_atlas_desc("ui/badmagic", read, tex_name, &direct));
  EXPECT_EQ(direct.code, LOAD_ERR_DAMAGED);
  EXPECT_NE(strstr(direct.text.str(), "not an atlas file"), nullptr) << direct.text.str();
  EXPECT_FALSE(load_atlas_desc("ui/cut", read, tex_name, &direct));
  EXPECT_EQ(direct.code, LOAD_ERR_DAMAGED);
  EXPECT_NE(strstr(direct.text.str(), "PM: cannot load atlas blk file 'ui/cut': 'ui/cut.ta.bin' is cut"), nullptr)
    << direct.text.str();
  EXPECT_STREQ(get_last_load_error().text.str(), direct.text.str()) << "kept as the last error too";
  EXPECT_TRUE(load_atlas_desc("ui/packed", read, tex_name, &direct));
  EXPECT_TRUE(direct.ok()) << "a good description clears it";
  clear_last_load_error();
  EXPECT_TRUE(get_last_load_error().ok());
  for (PictureId p : {k.pid, both.pid})
    free_picture(p);
  // The setting under test is read when the manager starts, so it has to be released and started
  // anew.
  release();

  start("searchBlkBeforeTaBin:b=yes\n");
  Got blk = get("ui/both#knob");
  ASSERT_TRUE(blk.ok);
  EXPECT_FLOAT_EQ(blk.uv1.x, 2.f / 64) << "the BLK file wins when asked first";
  free_picture(blk.pid);
}

TEST_F(PicMgr, RefusedNamesFailWithTheirMessage)
{
  start();
  struct Row
  {
    const char *name, *message;
    int error; // the last load error's code after the request
  } rows[] = {
    {"zero::0:64#pic1", "PM: bad texture size=0,64 for dynamic atlas 'zero::0:64'", LOAD_ERR_BAD_ARGUMENT},
    {"zeroh::64:0:M#pic1", "PM: bad texture size=64,0 for dynamic atlas", LOAD_ERR_BAD_ARGUMENT},
    {"one::64#pic1", "PM: bad name for realtime dynamic atlas: one::64", LOAD_ERR_BAD_ARGUMENT},
    {"nosuch#pic1", "PM: cannot load atlas blk file 'nosuch'", LOAD_ERR_NOT_FOUND},
  };
  for (const Row &r : rows)
  {
    VxLogCapture log;
    // Without this an error left by the previous row could pass for the one this request should
    // set.
    clear_last_load_error();
    Got g = get(r.name);
    EXPECT_FALSE(g.ok) << r.name;
    EXPECT_EQ(g.pid, -1) << r.name;
    EXPECT_EQ(g.tid, -1) << r.name;
    EXPECT_EQ(log.count(r.message), 1) << r.name;
    LoadError e = get_last_load_error();
    EXPECT_EQ(e.code, r.error) << r.name << ": " << e.text.str();
    EXPECT_NE(strstr(e.text.str(), r.message), nullptr) << r.name << ": " << e.text.str();
    PictureId pid;
    TextureId tid;
    // True means only that the outputs are final and no callback will follow; the request itself
    // still failed. The callback gets a null arg here, so calling it after all would crash the
    // test.
    EXPECT_TRUE(get_picture(r.name, pid, tid, nullptr, nullptr, nullptr, &Results::cb, nullptr))
      << r.name << ": with a callback the outputs are final";
  }

  // Realtime sizes need not be powers of two.
  Got np2 = get("np2::100:64#pic2");
  EXPECT_TRUE(np2.ok);
  EXPECT_FLOAT_EQ(np2.size.x, 59.f);
  free_picture(np2.pid);

  // A plain texture that is missing is loaded once; later requests fail at once.
  VxLogCapture log;
  // The first request returns a record without a texture and holds a reference, so it is the only
  // one freed below. The failure is remembered in the record: the second request returns false
  // without trying the file or logging again.
  Got first = get("nofile");
  EXPECT_TRUE(first.ok);
  EXPECT_GE(first.pid, 0);
  EXPECT_EQ(first.tid, -1);
  Got again = get("nofile");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.pid, -1);
  EXPECT_EQ(log.count("PM: texture load failed, name='nofile'"), 1);
  EXPECT_EQ(get_last_load_error().code, LOAD_ERR_NOT_FOUND);
  EXPECT_NE(strstr(get_last_load_error().text.str(), "PM: texture load failed, name='nofile'"), nullptr);
  free_picture(first.pid);

  // A dynamic atlas picture without a source is an empty, ready picture, reported once.
  Got none = get("test::64:64#nofile");
  EXPECT_TRUE(none.ok);
  EXPECT_GE(none.pid, 0);
  EXPECT_FLOAT_EQ(none.uv1.x, 0.f);
  Got none2 = get("test::64:64#nofile");
  EXPECT_EQ(none2.pid, none.pid);
  EXPECT_EQ(log.count("PM: texture load failed, name='nofile', pic="), 2) << "the plain one and the atlas one";
  free_picture(none.pid);
  free_picture(none2.pid);

  // A plain name of an atlas is refused.
  VxLogCapture log2;
  PictureId pid;
  TextureId tid;
  // The atlas made by the requests above already holds this name, and a record cannot be both an
  // atlas and a plain texture.
  EXPECT_FALSE(get_picture("test::64:64", pid, tid));
  EXPECT_EQ(log2.count("PM: cannot get atlas 'test::64:64' as picture 'test::64:64'"), 1);

  // Ids: negative ones are ignored silently, unknown records are reported.
  free_picture(-1);
  free_picture(-5);
  add_ref_picture(-1);
  EXPECT_EQ(log2.count("failed"), 0);
  // A number without the dynamic bit names a record directly, and the table is far shorter than
  // 0x1234. The free and the added reference are each refused with one line, hence the count of 2
  // for refCount=-1.
  free_picture(0x1234);
  add_ref_picture(0x1234);
  EXPECT_EQ(log2.count("PM: free_picture(00001234) failed, texRec.count()="), 1);
  EXPECT_EQ(log2.count("refCount=-1"), 2);
  // Starts at 5 to show that a failed query writes zeros and does not leave the caller's old
  // coordinates in place.
  Point2 uv0{5, 5}, uv1, tsz, psz;
  EXPECT_EQ(get_picture_tex_and_uv(0x1234, uv0, uv1), -1);
  EXPECT_FLOAT_EQ(uv0.x, 0.f);
  EXPECT_FALSE(get_picture_size(0x1234, tsz, psz));
  EXPECT_FLOAT_EQ(get_picture_pix_size(-1).x, 0.f);
}

TEST_F(PicMgr, PicturesUnusedForFourFramesGiveTheirSpaceBack)
{
  std::vector<uint8_t> big = pattern(120, 60, 5), small = pattern(100, 50, 6);
  dir.write("a.ddsx", str(ddsx_of(big, 120, 60, true)));
  dir.write("b.ddsx", str(ddsx_of(small, 100, 50, true)));
  start();
  frame_counter = 100;
  Got a = get("ev::128:64:M#a");
  ASSERT_TRUE(a.ok);
  ASSERT_GT(a.uv1.x, 0.f);

  VxLogCapture log;
  frame_counter = 103; // a used 3 frames ago: still recent
  // a and its margins take 121x61 of the 128x64 atlas. With the corner that leaves 5 texels on the
  // right and 3 below, and b needs 101x51. a was last used 103 - 100 = 3 frames ago, so it may not
  // be evicted.
  Got b = get("ev::128:64:M#b");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.tid, a.tid);
  EXPECT_FLOAT_EQ(b.uv1.x, 0.f) << "no room while a is recent";
  EXPECT_FLOAT_EQ(b.size.x, 100.f) << "the measured size";
  EXPECT_EQ(log.count("PM: failed to alloc item #1"), 1);
  Point2 uv0, uv1;
  get_picture_tex_and_uv(b.pid, uv0, uv1);
  EXPECT_FLOAT_EQ(uv1.x, 0.f) << "still no room in the same frame";

  expect_space_whole(a.pid, "after the failed allocation");

  frame_counter = 104; // a used 4 frames ago: evicted for b
  // The query itself does the work: it finds b not loaded, evicts a, places b and returns the new
  // coordinates, all inline because no job manager is set.
  EXPECT_EQ(get_picture_tex_and_uv(b.pid, uv0, uv1), a.tid);
  EXPECT_GT(uv1.x, 0.f) << "b placed after evicting a";
  expect_space_whole(a.pid, "after the eviction");
  EXPECT_FLOAT_EQ(get_picture_pix_size(b.pid).x, 100.f);
  int w = 0, h = 0;
  std::vector<uint8_t> atlas = read_back(a.tid, w, h);
  EXPECT_TRUE(region(atlas, w, uv0, uv1, h) == small);
  // b lies where a was: the margins right of and below it no longer show a's pixels.
  int bx1 = int(uv1.x * w + 0.5f), by1 = int(uv1.y * h + 0.5f);
  // Goes up to and including by1 to cover the corner where the two margins meet. The picture
  // evicted here had alpha 255 throughout, so any texel left from it would not be 0.
  for (int y = 0; y <= by1; y++)
    EXPECT_EQ(pixel(atlas, w, bx1, y), 0u) << "right margin of b, row " << y;
  for (int x = int(uv0.x * w + 0.5f); x < bx1; x++)
    EXPECT_EQ(pixel(atlas, w, x, by1), 0u) << "bottom margin of b, column " << x;

  // a needs a load now and draws nothing; b is recent, so a finds no room and b stays.
  Point2 auv0, auv1;
  get_picture_tex_and_uv(a.pid, auv0, auv1);
  EXPECT_FLOAT_EQ(auv1.x, 0.f);
  Point2 tsz, psz;
  EXPECT_TRUE(get_picture_size(a.pid, tsz, psz));
  EXPECT_FLOAT_EQ(psz.x, 120.f) << "the size of a picture that needs a load is its measured one";
  get_picture_tex_and_uv(b.pid, uv0, uv1);
  EXPECT_GT(uv1.x, 0.f);
  free_picture(a.pid);
  free_picture(b.pid);

  // A picture whose source is missing is ready but holds no space: eviction passes it by.
  frame_counter = 200;
  dir.write("c.ddsx", str(ddsx_of(pattern(60, 60, 7), 60, 60, true)));
  dir.write("d.ddsx", str(ddsx_of(pattern(60, 60, 8), 60, 60, true)));
  // Requested first, so the missing picture comes before c in the atlas's table and eviction has
  // to pass over it to reach c. It is ready with no space, and freeing a rectangle for it would
  // upset the sum checked below.
  Got gone = get("ev2::64:64:M#nofile");
  Got c = get("ev2::64:64:M#c");
  ASSERT_GT(c.uv1.x, 0.f);
  expect_space_whole(c.pid, "a missing picture and c");
  // Far beyond the four frames, so c can go. c and its margin take 61x61 of 64x64, and d needs the
  // same, so d fits only in c's place.
  frame_counter = 300;
  Got d = get("ev2::64:64:M#d");
  EXPECT_GT(d.uv1.x, 0.f) << "c evicted for d";
  expect_space_whole(c.pid, "after evicting around the missing picture");
  Point2 guv0, guv1;
  get_picture_tex_and_uv(gone.pid, guv0, guv1);
  EXPECT_FLOAT_EQ(guv1.x, 0.f) << "still the empty rectangle";
  for (PictureId p : {gone.pid, c.pid, d.pid})
    free_picture(p);
}

TEST_F(PicMgr, DiscardingKeepsRecordsInUseAndReusesIdleOnes)
{
  start();
  Got plain = get("pic1");
  ASSERT_TRUE(plain.ok);
  // The id of a plain picture is just the index of its record. The three requests fill records 0,
  // 1 and 2, with the atlas in the middle.
  ASSERT_EQ(plain.pid, 0);
  EXPECT_NE(plain.tid, -1);
  EXPECT_FLOAT_EQ(plain.size.x, 99.f);
  EXPECT_FLOAT_EQ(plain.uv1.x, 1.f);
  Got atlas = get("test::64:64#pic2");
  ASSERT_TRUE(atlas.ok);
  EXPECT_EQ(atlas.pid & 0xFFFF, 1);
  Got tail = get("pic2");
  ASSERT_EQ(tail.pid, 2);

  TextureId t1 = plain.tid;
  EXPECT_EQ(get_managed_texture_refcount(t1), 2) << "the manager's reference and the requester's";
  free_picture(plain.pid);
  free_picture(tail.pid);
  // Record 1 is in use, so record 0 before it can only be made idle, or later ids would shift.
  // Record 2 is last and unused, so it is dropped and its id becomes unknown.
  discard_unused_pictures();
  EXPECT_EQ(get_managed_texture_refcount(t1), 0) << "an unused plain texture is given back";
  Point2 tsz, psz;
  EXPECT_TRUE(get_picture_size(plain.pid, tsz, psz));
  EXPECT_FLOAT_EQ(tsz.x, 1.f) << "the record is idle";
  EXPECT_FALSE(get_picture_size(2, tsz, psz)) << "the trailing record went";

  Got again = get("pic1");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.pid, plain.pid) << "the discarded name reuses its record";
  EXPECT_EQ(again.tid, t1);
  EXPECT_FLOAT_EQ(again.size.y, 49.f);

  // The atlas record in the middle stays while used; freeing all empties the table.
  free_picture(again.pid);
  free_picture(atlas.pid);
  discard_unused_pictures();
  EXPECT_FALSE(get_picture_size(0, tsz, psz));
  EXPECT_EQ(get_managed_texture_id("$test::64:64"), -1) << "the atlas texture is unregistered";

  // add_picture: a texture of the caller under a new name; a name in use is refused.
  BaseTexture *mine = d3d::create_tex(nullptr, 8, 4, TEXFMT_A8R8G8B8, 1, "mine");
  ASSERT_NE(mine, nullptr);
  PictureId p = add_picture(mine, "mine", true);
  EXPECT_GE(p, 0);
  // The record of the first call still has the name, so the second call must fail without changing
  // it.
  EXPECT_EQ(add_picture(mine, "mine", false), -1);
  EXPECT_FLOAT_EQ(get_picture_pix_size(p).x, 8.f);
  Got used = get("pic2");
  EXPECT_EQ(add_picture(mine, "pic2", false), -1) << "requested before as a plain texture";
  free_picture(used.pid);
  free_picture(p);
  discard_unused_pictures();
  EXPECT_EQ(get_managed_texture_id("mine"), -1) << "unregistered with its record";
  // Unregistering the texture did not destroy it; that stays with the caller who created it, and
  // happens only after the manager has let go of it.
  mine->destroy();
}

TEST_F(PicMgr, ScreenScalingOfDynamicAtlases)
{
  // Sizes before and after scaling by screen / ref. 900/720 = 1.25 turns 512 into 640; without np2
  // that becomes 1024x512 with the second pair at 640x640, and with np2 it stays 640x640. A screen
  // at or below ref, or a ref of 0, changes nothing. 500x300 gives 625x375 and is rounded up to
  // 640x384.
  struct Row
  {
    int w, h, ref, screen;
    bool np2;
    int ew, eh, emw, emh;
  } rows[] = {
    {512, 512, 720, 900, false, 1024, 512, 640, 640},
    {512, 512, 720, 1440, false, 1024, 1024, 1024, 1024},
    {512, 512, 720, 720, false, 512, 512, 512, 512},
    {512, 512, 720, 600, false, 512, 512, 512, 512},
    {512, 512, 0, 900, false, 512, 512, 512, 512},
    {500, 300, 720, 900, false, 640, 384, 640, 384},
    {512, 512, 720, 900, true, 640, 640, 640, 640},
  };
  for (const Row &r : rows)
  {
    int w = r.w, h = r.h, mw = r.w, mh = r.h;
    scale_atlas_for_screen(w, h, mw, mh, r.ref, r.screen, r.np2);
    EXPECT_EQ(w, r.ew) << r.w << "x" << r.h << " at " << r.screen;
    EXPECT_EQ(h, r.eh) << r.w << "x" << r.h << " at " << r.screen;
    EXPECT_EQ(mw, r.emw) << r.w << "x" << r.h << " at " << r.screen;
    EXPECT_EQ(mh, r.emh) << r.w << "x" << r.h << " at " << r.screen;
  }

  // A description on this screen (the test video is 1600x900).
  ASSERT_EQ(screen_h, 900);
  dir.write("scaled.blk", "tex{\ndynAtlas:b=yes\nname:t=\"scaledTex\"\nsize:ip2=512,512\nrefHRes:i=720\n}\n");
  start();
  Got g = get("scaled#pic1");
  ASSERT_TRUE(g.ok);
  Point2 tsz, psz;
  ASSERT_TRUE(get_picture_size(g.pid, tsz, psz));
  EXPECT_FLOAT_EQ(tsz.x, 1024.f);
  EXPECT_FLOAT_EQ(tsz.y, 512.f);
  EXPECT_FLOAT_EQ(g.uv0.x * 1024, 2.f);
  free_picture(g.pid);
}

TEST_F(PicMgr, BlockCompressedAtlasesAlignToBlocks)
{
  DdsxMakeOptions o;
  o.format = DDSX_FMT_DXT5;
  o.levels = 1;
  std::vector<uint8_t> file;
  std::string err;
  // Both sides are multiples of 4, the side of a DXT5 block, so each picture covers whole blocks.
  for (int side : {12, 8})
  {
    o.w = o.h = side;
    std::vector<uint8_t> px = pattern(side, side, side);
    ASSERT_TRUE(ddsx_write(o, ddsx_levels_from_bgra(px.data(), side, side, 1, DDSX_FMT_DXT5), file, err)) << err;
    dir.write("d" + std::to_string(side) + ".ddsx", str(file));
  }
  dir.write("dxt.blk", "tex{\ndynAtlas:b=yes\nname:t=\"dxtTex\"\nsize:ip2=64,64\nformat:t=\"DXT5\"\nmargin:i=1\n}\n");
  start();
  VxLogCapture log;
  Got a = get("dxt#d12");
  ASSERT_TRUE(a.ok);
  EXPECT_FLOAT_EQ(a.uv0.x * 64, 4.f) << "after the 4x4 corner";
  EXPECT_FLOAT_EQ(a.uv0.y, 0.f);
  EXPECT_FLOAT_EQ(a.size.x, 12.f);
  EXPECT_EQ(std::string(get_managed_texture_name(a.tid)), "$dxtTex");
  Got b = get("dxt#d8");
  ASSERT_TRUE(b.ok);
  // The corner takes 4 texels, d12 takes 12 and its margin 4, so d8 starts at 20. A margin of 1
  // would put it at 17, inside a block.
  EXPECT_FLOAT_EQ(b.uv0.x * 64, 20.f) << "margin 1 became 4 for blocks";
  EXPECT_FLOAT_EQ(b.size.y, 8.f);
  int w = 0, h = 0;
  BaseTexture *t = acquire_managed_texture(a.tid);
  TextureInfo ti;
  ASSERT_TRUE(t && t->getinfo(ti, 0));
  EXPECT_EQ(ti.cflg & TEXFMT_MASK, TEXFMT_DXT5);
  release_managed_texture(a.tid);
  (void)w, (void)h;
  // pic1 is not block-compressed and cannot be copied into a DXT5 atlas. The request still
  // succeeds, as for a missing source, with an empty rectangle and one line in the log.
  Got c = get("dxt#pic1");
  ASSERT_TRUE(c.ok);
  EXPECT_FLOAT_EQ(c.uv1.x, 0.f);
  EXPECT_EQ(log.count("PM: texture format 00000000 != atlas format 0D000000"), 1);
  Got d = get("dxt#D12");
  EXPECT_EQ(d.pid, a.pid);
  for (PictureId p : {a.pid, b.pid, c.pid, d.pid})
    free_picture(p);
}

TEST_F(PicMgr, LoadsRunInlineWithoutAJobManagerAndThroughItWithOne)
{
  // Without a job manager a request with a callback is served at once; no callback follows.
  start();
  // Used for both managers that serve requests inline; it has to stay empty through both, which
  // shows that a result is never delivered twice.
  Results inl;
  Got g;
  g.ok = get_picture("test::256:256:M#pic1", g.pid, g.tid, &g.uv0, &g.uv1, &g.size, &Results::cb, &inl);
  EXPECT_TRUE(g.ok);
  EXPECT_EQ(g.pid, 0x40000000);
  EXPECT_FLOAT_EQ(g.size.x, 99.f);
  EXPECT_TRUE(inl.got.empty());
  free_picture(g.pid);
  release();

  // A job manager that does not run: the request is served inline into the outputs given.
  start("asyncLoadJobMgr:i=87\n");
  for (const char *name : {"test::256:256:M#pic2", "pic1"})
  {
    Got s;
    s.ok = get_picture(name, s.pid, s.tid, &s.uv0, &s.uv1, &s.size, &Results::cb, &inl);
    EXPECT_TRUE(s.ok) << name;
    EXPECT_GE(s.pid, 0) << name;
    EXPECT_GT(s.uv1.x, 0.f) << name;
    EXPECT_GT(s.size.x, 50.f) << name;
    free_picture(s.pid);
  }
  EXPECT_TRUE(inl.got.empty());
  release();

  start(nullptr, true);
  // The stub is the texture handed out while a picture is loading, so that the requester has
  // something to draw with. Looking up its id here takes no reference.
  TextureId stub = get_managed_texture_id("picMgr$stub");
  Results res;
  Got q;
  q.ok = get_picture("test::256:256:M#pic1", q.pid, q.tid, &q.uv0, &q.uv1, &q.size, &Results::cb, &res);
  EXPECT_FALSE(q.ok) << "the result comes through the callback";
  EXPECT_EQ(q.pid, -1);
  EXPECT_EQ(q.tid, stub);
  EXPECT_FLOAT_EQ(q.size.x, 1.f);
  Got p;
  p.ok = get_picture("pic2", p.pid, p.tid, &p.uv0, &p.uv1, &p.size, &Results::cb, &res);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.tid, stub);
  ASSERT_TRUE(res.waitFor(2));
  std::vector<Got> got;
  {
    std::lock_guard<std::mutex> l(res.m);
    got = res.got;
  }
  bool saw_atlas = false, saw_plain = false;
  TextureId atlas_tid = -1;
  // The two results can come in either order, so each is recognised by its id. The atlas picture
  // is the first one of record 0, as its request was made first.
  for (const Got &r : got)
    if (r.pid == 0x40000000)
    {
      saw_atlas = true;
      atlas_tid = r.tid;
      EXPECT_FLOAT_EQ(r.uv0.x, 2.f / 256);
      EXPECT_FLOAT_EQ(r.size.x, 99.f);
      EXPECT_FLOAT_EQ(r.size.y, 49.f);
    }
    else
    {
      saw_plain = true;
      EXPECT_GE(r.pid, 0);
      EXPECT_EQ(r.pid & 0x40000000, 0);
      EXPECT_NE(r.tid, -1);
      EXPECT_FLOAT_EQ(r.size.x, 59.f);
      EXPECT_FLOAT_EQ(r.uv1.y, 1.f);
    }
  EXPECT_TRUE(saw_atlas);
  EXPECT_TRUE(saw_plain);
  // Two requests were left pending, q and p, and each handed out the stub with a reference of its
  // own.
  release_managed_texture(stub);
  release_managed_texture(stub);
  // The job's copy reached the atlas (its context finished before the callback).
  int w = 0, h = 0;
  std::vector<uint8_t> atlas = read_back(atlas_tid, w, h);
  EXPECT_TRUE(region(atlas, w, Point2(2.f / 256, 0), Point2(101.f / 256, 49.f / 256), h) == px1);

  // Loaded pictures are found at once, also with a callback.
  Results none;
  Got at_once;
  at_once.ok =
    get_picture("test::256:256:M#pic1", at_once.pid, at_once.tid, nullptr, nullptr, &at_once.size, &Results::cb, &none);
  EXPECT_TRUE(at_once.ok);
  EXPECT_EQ(at_once.pid, 0x40000000);

  // After a device reset pictures load again on their next use, through the job manager.
  after_d3d_reset();
  Point2 uv0, uv1;
  EXPECT_EQ(get_picture_tex_and_uv(at_once.pid, uv0, uv1), atlas_tid);
  EXPECT_FLOAT_EQ(uv1.x, 0.f) << "reload queued";
  // Each pass is also a use of the picture and looks at the result of the queued load. 6000 passes
  // of 10 ms bound the wait at about a minute, so a load that never finishes fails the check below
  // and does not hang the test.
  for (int i = 0; i < 6000 && uv1.x == 0.f; i++)
  {
    sleep_msec(10);
    get_picture_tex_and_uv(at_once.pid, uv0, uv1);
  }
  EXPECT_FLOAT_EQ(uv0.x, 2.f / 256) << "reloaded into the emptied atlas";
  EXPECT_TRUE(none.got.empty());
  free_picture(at_once.pid);
  for (const Got &r : got)
    free_picture(r.pid);
}

TEST_F(PicMgr, QueuedJobsEndWhenTheManagerIsReleased)
{
  // The sleep slows each job down, so most of the eight are still waiting when release() is
  // called.
  start("debugAsyncSleep:i=50\n", true);
  Results res;
  std::vector<std::string> names;
  for (int i = 0; i < 8; i++)
    names.push_back("test::256:256#pic" + std::to_string(1 + (i & 1)) + (i > 1 ? "@@hs" + std::to_string(i) : ""));
  TextureId stub = get_managed_texture_id("picMgr$stub");
  for (const std::string &n : names)
  {
    PictureId pid;
    TextureId tid;
    EXPECT_FALSE(get_picture(n.c_str(), pid, tid, nullptr, nullptr, nullptr, &Results::cb, &res)) << n;
    EXPECT_EQ(tid, stub);
    // Needed for the last check of this test: a stub reference still held would keep its name
    // registered after release().
    release_managed_texture(tid); // the requester's stub reference
  }
  release(); // removes what is still queued, waits for the running one
  ASSERT_TRUE(res.waitFor(names.size())) << "every queued request got its callback";
  int failed = 0;
  // got is read without its lock because all eight callbacks have arrived and release() has ended
  // the jobs. At least one has to carry -1, or nothing was still queued and the removal went
  // untested.
  for (const Got &g : res.got)
    failed += g.pid == -1;
  EXPECT_GT(failed, 0) << "removed jobs report (-1, -1)";
  EXPECT_EQ(get_managed_texture_id("picMgr$stub"), -1) << "the stub went with the manager";
}

TEST_F(PicMgr, LazyAtlasesMeasureFirstAndPlaceOnFirstDraw)
{
  // The manager's own job manager this time.
  start("createAsyncLoadJobMgr:b=yes\n");
  Results res;
  PictureId pid;
  TextureId tid;
  EXPECT_FALSE(get_picture("lazy::256:256:ML#pic1", pid, tid, nullptr, nullptr, nullptr, &Results::cb, &res));
  ASSERT_TRUE(res.waitFor(1));
  Got g;
  {
    std::lock_guard<std::mutex> l(res.m);
    g = res.got[0];
  }
  ASSERT_EQ(g.pid, 0x40000000);
  EXPECT_FLOAT_EQ(g.size.x, 99.f) << "measured";
  EXPECT_FLOAT_EQ(g.size.y, 49.f);
  EXPECT_FLOAT_EQ(g.uv1.x, 0.f) << "no space taken yet";
  Point2 uv0, uv1;
  // The first use of the measured picture queues the load that takes space for it. The callback's
  // empty rectangle is therefore not final, and the coordinates have to be asked for again, as the
  // loop does.
  get_picture_tex_and_uv(g.pid, uv0, uv1);
  for (int i = 0; i < 6000 && uv1.x == 0.f; i++)
  {
    sleep_msec(10);
    get_picture_tex_and_uv(g.pid, uv0, uv1);
  }
  EXPECT_FLOAT_EQ(uv0.x, 2.f / 256) << "placed by the reload of its first draw";
  EXPECT_FLOAT_EQ(uv1.y, 49.f / 256);
  int w = 0, h = 0;
  std::vector<uint8_t> atlas = read_back(g.tid, w, h);
  EXPECT_TRUE(region(atlas, w, uv0, uv1, h) == px1);
  EXPECT_EQ(res.got.size(), 1u) << "a reload calls no callback";
  free_picture(g.pid);
  release_managed_texture(tid); // the stub the request handed out
}

namespace
{
// Fills its rectangle with one colour from a texture of its own; fails as often as asked.
class SolidFactory : public PicFactory
{
public:
  // failures counts down, one per refused render; the other three count calls, so tests can tell a
  // retry from a result that was kept.
  int failures = 0, renders = 0, inits = 0, terms = 0;
  bool match(const DataBlock &blk, int &w, int &h) override
  {
    // strcmp gives nonzero for a different kind, so the description is left to other factories and
    // w and h stay untouched.
    if (strcmp(blk.getStr("kind", ""), "solid"))
      return false;
    w = blk.getInt("w", 0), h = blk.getInt("h", 0);
    return true;
  }
  bool render(BaseTexture *to, int x, int y, int w, int h, const DataBlock &blk, PictureId) override
  {
    renders++;
    if (failures > 0)
    {
      failures--;
      return false;
    }
    // The buffer starts with width and height as two 16-bit numbers, followed by the 4-byte
    // pixels, which is the layout create_tex is given here. For 6x4 that is 4 + 96 = 100 bytes.
    std::vector<uint8_t> img(4 + size_t(w) * h * 4);
    uint16_t wh[2] = {uint16_t(w), uint16_t(h)};
    memcpy(img.data(), wh, 4);
    uint32_t c = uint32_t(blk.getInt("color", 0));
    for (int i = 0; i < w * h; i++)
      memcpy(&img[4 + size_t(i) * 4], &c, 4);
    BaseTexture *t = d3d::create_tex(img.data(), w, h, TEXFMT_A8R8G8B8, 1, "solid");
    // Copies the whole small texture to (x, y) in the atlas and stays within the w x h it was
    // given, as neighbours lie around it. The result is false when either the texture or the copy
    // fails, which makes the manager try again later.
    bool ok = t && to->updateSubRegion(t, 0, 0, 0, 0, w, h, 1, 0, x, y, 0);
    if (t)
      t->destroy();
    return ok;
  }
  void init() override { inits++; }
  void term() override { terms++; }
};
} // namespace

TEST_F(PicMgr, FactoriesRenderDescribedPicturesAndRetryLater)
{
  start();
  SolidFactory f;
  add_factory(&f);
  // Adding the same factory twice must register it once, so init is expected to have run a single
  // time.
  add_factory(&f);
  EXPECT_EQ(f.inits, 1);
  // The description is the picture's name itself, between "render{" and "}.render", so another
  // colour makes another picture.
  const char *name = "rt::64:64:R#render{\nkind:t=\"solid\"\nw:i=6\nh:i=4\ncolor:i=0x11223344\n}.render";
  Got g = get(name);
  ASSERT_TRUE(g.ok);
  EXPECT_FLOAT_EQ(g.size.x, 6.f);
  EXPECT_FLOAT_EQ(g.size.y, 4.f);
  int w = 0, h = 0;
  std::vector<uint8_t> atlas = read_back(g.tid, w, h);
  int x0 = int(g.uv0.x * w + 0.5f), y0 = int(g.uv0.y * h + 0.5f);
  EXPECT_EQ(pixel(atlas, w, x0, y0), 0x11223344u);
  // The rectangle is 6x4, so offset (5, 3) is its last texel; together with the first one it shows
  // that the fill reaches both corners.
  EXPECT_EQ(pixel(atlas, w, x0 + 5, y0 + 3), 0x11223344u);

  // A failed render is retried no earlier than 10 frames later.
  VxLogCapture log;
  f.failures = 1;
  const char *name2 = "rt::64:64:R#render{\nkind:t=\"solid\"\nw:i=4\nh:i=4\ncolor:i=0x55667788\n}.render";
  Got g2 = get(name2);
  // The request succeeds although the render failed: the picture exists and its contents follow
  // later. The second render counted below is that failed one.
  ASSERT_TRUE(g2.ok);
  EXPECT_EQ(f.renders, 2);
  EXPECT_EQ(log.count("will retry later"), 1);
  frame_counter += 5;
  perform_delayed_actions();
  perform_delayed_actions();
  EXPECT_EQ(f.renders, 2) << "too early";
  // 5 + 5 frames since the failure reach the 10 that a retry waits for. No one asks for the
  // picture in between, so the retry comes from the delayed actions alone.
  frame_counter += 5;
  perform_delayed_actions();
  perform_delayed_actions();
  EXPECT_EQ(f.renders, 3);
  EXPECT_EQ(log.count("PM: render succeed at last"), 1);
  atlas = read_back(g2.tid, w, h);
  EXPECT_EQ(pixel(atlas, w, int(g2.uv0.x * w + 0.5f), int(g2.uv0.y * h + 0.5f)), 0x55667788u);

  // A description no factory takes falls back to a texture of that name: missing.
  Got none = get("rt::64:64:R#render{\nkind:t=\"other\"\n}.render");
  EXPECT_TRUE(none.ok);
  EXPECT_FLOAT_EQ(none.uv1.x, 0.f);
  EXPECT_EQ(log.count("PM: texture load failed"), 1);
  // f lives on this test's stack, so the manager has to let go of it before the test returns; the
  // fixture releases the manager only afterwards.
  remove_factory(&f);
  EXPECT_EQ(f.terms, 1);
  for (PictureId p : {g.pid, g2.pid, none.pid})
    free_picture(p);
}
