// DDSx files into driver textures on real offscreen GL, read back level by level: every packer
// gives the stored pixels, level mapping and base levels, reversed order, cubes and volumes,
// BC7 re-encoded to DXT5 against Mesa's own BPTC decoder, refusals of bad files, truncated
// files at every length, stubs, failed quality switches and the level fitting.
#include "ddsxTestUtil.h"

#include <3d/vx_texMemHooks.h>

#include <string.h>

using namespace ddsxtest;
using textest::TexPtr;

namespace
{
// googletest takes ownership of the object and runs its set-up before the first test, so nothing
// here may delete it. The variable exists to make the registration run during static
// initialisation, before main.
testing::Environment *const env = testing::AddGlobalTestEnvironment(new DdsxEnv);

// The format is left at the default of DdsxMakeOptions, and the callers pair it with
// DDSX_FMT_A8R8G8B8 level data, so the two have to agree. Callers that need another format, flags,
// depth or level skips change the returned copy before building a file.
DdsxMakeOptions rgba_opts(int w, int h, int levels, int packer = 0)
{
  DdsxMakeOptions o;
  o.w = w, o.h = h, o.levels = levels, o.packer = packer;
  o.flags = DDSX_GAMMA1;
  return o;
}

// Read anew at each check rather than cached, because a texture's GL name changes when it moves
// between a stub and its own storage.
GLuint gl_name(BaseTexture *t) { return textest::gl(t)->glName; }
GLuint stub_name(int i) { return textest::gl(tex_stub_list[i])->glName; }
} // namespace

// Level data is made once and packed in several ways, so a mismatch in one row points at that
// packer's read path and not at the pixels. Expected bytes come from the source chain through the
// header's level layout, and the actual bytes from the GL texture.
TEST(DdsxLoad, EveryPackerLoadsTheStoredPixels)
{
  std::vector<uint8_t> px = image(32, 16, 1);
  // Six levels is the full chain: 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1.
  std::vector<uint8_t> chain = ddsx_levels_from_bgra(px.data(), 32, 16, 6, DDSX_FMT_A8R8G8B8);
  // Four levels end at 4x2, which is less than a block high but still takes a whole 16-byte block.
  std::vector<uint8_t> dxt = ddsx_levels_from_bgra(px.data(), 32, 16, 4, DDSX_FMT_DXT5);
  struct Row
  {
    const char *what;
    int packer;
  } rows[] = {{"stored", 0}, {"zstd", 1}, {"lzma", 2}, {"zlib", 4}, {"packer 6 reads as stored", 6}};
  for (const Row &r : rows)
  {
    DdsxMakeOptions o = rgba_opts(32, 16, 6, r.packer);
    std::vector<uint8_t> file = make_file(o, chain);
    DdsxHeader h = header_of(file);
    TexPtr t(load(file));
    // An assertion rather than an expectation: the checks after it dereference the texture, so the
    // test has to stop on null.
    ASSERT_TRUE(t) << r.what << ": " << d3d::get_last_error();
    EXPECT_EQ(t->level_count(), 6) << r.what;
    for (int l = 0; l < 6; l++)
      EXPECT_EQ(level_bytes(t.get(), l), level_of(chain, h, l)) << r.what << " level " << l;

    // Copying the options keeps the size and packer of this row. Clearing the flags also drops
    // DDSX_GAMMA1, so the compressed file differs from the RGBA one in more than its format.
    DdsxMakeOptions od = o;
    od.format = DDSX_FMT_DXT5;
    od.levels = 4;
    od.flags = 0;
    std::vector<uint8_t> dfile = make_file(od, dxt);
    DdsxHeader dh = header_of(dfile);
    TexPtr td(load(dfile));
    ASSERT_TRUE(td) << r.what << ": " << d3d::get_last_error();
    for (int l = 0; l < 4; l++)
      EXPECT_EQ(level_bytes(td.get(), l), level_of(dxt, dh, l)) << r.what << " DXT5 level " << l;
  }
}

TEST(DdsxLoad, BlockChainsOfAnySizeLoadEveryLevel)
{
  // Sides that are not powers of two reach levels whose sides are not multiples of 4 (40x30,
  // 5x3); each such level holds whole padded blocks.
  struct Row
  {
    int w, h;
    uint32_t format;
  } rows[] = {{320, 240, DDSX_FMT_DXT1}, {320, 240, DDSX_FMT_DXT5}, {30, 18, DDSX_FMT_DXT1}, {6, 6, DDSX_FMT_DXT5}};
  for (const Row &r : rows)
  {
    // Counts halvings of the longer side down to 1. For 320 the sides are 320, 160, 80, 40, 20,
    // 10, 5, 2 and 1, so 9 levels; for 30 they are 30, 15, 7, 3 and 1, so 5.
    int levels = 1;
    for (int s = r.w > r.h ? r.w : r.h; s > 1; s >>= 1)
      levels++;
    std::vector<uint8_t> px = image(r.w, r.h, 5);
    std::vector<uint8_t> chain = ddsx_levels_from_bgra(px.data(), r.w, r.h, levels, r.format);
    DdsxMakeOptions o = rgba_opts(r.w, r.h, levels);
    o.format = r.format;
    std::vector<uint8_t> file = make_file(o, chain);
    DdsxHeader h = header_of(file);
    // The header's total must agree with the encoder's padded blocks before the levels are
    // compared, since a wrong size would shift the later ones. For 6x6 DXT5 the levels are 6x6,
    // 3x3 and 1x1, taking 4, 1 and 1 blocks, or 96 bytes.
    ASSERT_EQ(h.memSz, chain.size()) << r.w << "x" << r.h;
    TexPtr t(load(file));
    ASSERT_TRUE(t) << r.w << "x" << r.h << ": " << d3d::get_last_error();
    EXPECT_EQ(t->level_count(), levels);
    for (int l = 0; l < levels; l++)
      EXPECT_EQ(level_bytes(t.get(), l), level_of(chain, h, l)) << r.w << "x" << r.h << " level " << l;
  }
}

// The payload is plain pixels marked as Oodle in the header. The load has to give null, a log
// entry and a last error, so that a caller can tell an unreadable packing from a missing file.
TEST(DdsxLoad, OodleDataFailsWithAnErrorAndNoTexture)
{
  std::vector<uint8_t> px = image(8, 8, 2);
  std::vector<uint8_t> file = make_file(rgba_opts(8, 8, 1, DDSX_PACK_OODLE), px);
  // The capture has to exist before the load, or the message would be gone by the time it is
  // looked for.
  VxLogCapture log;
  EXPECT_EQ(load(file), nullptr);
  EXPECT_TRUE(log.has("inconsistent input tex data"));
  // The message carries the texture's name, here the one used when load is given none, and the
  // header's packer bits in hex.
  EXPECT_NE(std::string(d3d::get_last_error()).find("can't read texdata <ddsx>, comp=60000000"), std::string::npos)
    << d3d::get_last_error();
}

TEST(DdsxLoad, ShortFilesIntoLongerTexturesMapLevelsAndBaseLevel)
{
  // A 10-level file (512x512 down to 1x1) into a 12-level 2048x2048 texture from start 0.
  std::vector<uint8_t> px = image(512, 512, 3);
  std::vector<uint8_t> chain = ddsx_levels_from_bgra(px.data(), 512, 512, 10, DDSX_FMT_A8R8G8B8);
  std::vector<uint8_t> file = make_file(rgba_opts(512, 512, 10), chain);
  DdsxHeader h = header_of(file);
  // Twelve levels run from 2048 down to 1, so the file's 512x512 top level belongs at level 2
  // (2048 >> 2).
  TexPtr t(d3d::create_tex(nullptr, 2048, 2048, TEXFMT_A8R8G8B8, 12, "twelve"));
  ASSERT_TRUE(t) << d3d::get_last_error();
  ASSERT_EQ(t->level_count(), 12);
  // This reader starts at the header, because loadDDSx takes no separate one. The
  // load_ddsx_tex_data calls further down get a header and a reader placed after it.
  InPlaceMemLoadCB crd(file.data(), int(file.size()));
  ASSERT_TRUE(t->loadDDSx(crd, 0, 0)) << d3d::get_last_error();
  // The shift is the difference in level counts, 12 - 10 = 2: texture level 2 takes file level 0,
  // and texture level 11 takes file level 9.
  for (int l = 2; l < 12; l++)
    EXPECT_EQ(level_bytes(t.get(), l), level_of(chain, h, l - 2)) << "texture level " << l;
  // Levels 0 and 1 got no data from this file. A base level of 2 keeps sampling away from them,
  // and the maximum stays at the last level, 11.
  EXPECT_EQ(tex_param(t.get(), GL_TEXTURE_BASE_LEVEL), 2);
  EXPECT_EQ(tex_param(t.get(), GL_TEXTURE_MAX_LEVEL), 11);
}

// The same largest-first chain goes into the file builder and serves as the expected result, so
// the reader has to undo the stored order by itself.
TEST(DdsxLoad, ReversedFilesLoadTheSameLevelsAndStopAtTheLargestWanted)
{
  std::vector<uint8_t> px = image(16, 16, 4);
  std::vector<uint8_t> chain = ddsx_levels_from_bgra(px.data(), 16, 16, 5, DDSX_FMT_A8R8G8B8);
  DdsxMakeOptions o = rgba_opts(16, 16, 5);
  // Reversed files store the smallest level first, which lets a reader stop early once it has the
  // largest level it wants.
  o.reversed = true;
  std::vector<uint8_t> file = make_file(o, chain);
  DdsxHeader h = header_of(file);
  TexPtr t(load(file));
  ASSERT_TRUE(t) << d3d::get_last_error();
  for (int l = 0; l < 5; l++)
    EXPECT_EQ(level_bytes(t.get(), l), level_of(chain, h, l)) << "level " << l;
  // With a medium-quality skip of 2 the largest wanted level is level 2: the reader must not
  // need the two larger levels stored after it, so a file cut right there still loads.
  o.mqMip = 2;
  std::vector<uint8_t> skip = make_file(o, chain);
  // Levels 4, 3 and 2 are 1x1, 2x2 and 4x4 at four bytes a pixel: 4 + 16 + 64 = 84 bytes after the
  // header. Using the header of the first file is fine, as the skip changes no level size.
  size_t need = sizeof(DdsxHeader) + h.getLevelSize(4) + h.getLevelSize(3) + h.getLevelSize(2);
  std::vector<uint8_t> cut(skip.begin(), skip.begin() + long(need));
  // The second argument is the quality. Quality 1 is the medium one, so the skip of 2 set above
  // applies.
  TexPtr m(load(cut, 1));
  ASSERT_TRUE(m) << d3d::get_last_error();
  EXPECT_EQ(m->level_count(), 3);
  // Texture level 0 is now file level 2, so the file index runs two ahead.
  for (int l = 0; l < 3; l++)
    EXPECT_EQ(level_bytes(m.get(), l), level_of(chain, h, l + 2)) << "level " << l;
}

// Both storage orders are built from the same source data, and each face or slice is compared with
// its part of that source, so data landing in the wrong place shows up as a byte mismatch.
TEST(DdsxLoad, CubesAndVolumesLoadEveryFaceAndSlice)
{
  struct Row
  {
    const char *what;
    bool reversed;
  } rows[] = {{"face-major", false}, {"smallest first", true}};
  for (const Row &r : rows)
  {
    std::vector<uint8_t> faces;
    std::vector<std::vector<uint8_t>> face_chain;
    for (int f = 0; f < 6; f++)
    {
      // A different last argument per face gives the faces different pictures; with equal ones a
      // swapped face would go unnoticed.
      std::vector<uint8_t> px = image(8, 8, 10 + f);
      face_chain.push_back(ddsx_levels_from_bgra(px.data(), 8, 8, 4, DDSX_FMT_A8R8G8B8));
      // The source is laid out face by face, each with its four levels from 8x8 to 1x1. The same
      // buffer is used for both rows, and the reversed option alone decides the order in the file.
      faces.insert(faces.end(), face_chain.back().begin(), face_chain.back().end());
    }
    DdsxMakeOptions o = rgba_opts(8, 8, 4);
    o.flags |= DDSX_CUBE;
    o.reversed = r.reversed;
    std::vector<uint8_t> file = make_file(o, faces);
    DdsxHeader h = header_of(file);
    TexPtr t(load(file));
    ASSERT_TRUE(t) << r.what << ": " << d3d::get_last_error();
    ASSERT_EQ(t->restype(), RES3D_CUBETEX);
    // GL numbers the six cube face targets consecutively from positive X, so adding f picks the
    // face.
    for (int f = 0; f < 6; f++)
      for (int l = 0; l < 4; l++)
        EXPECT_EQ(textest::read_image(t.get(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, l), level_of(face_chain[f], h, l))
          << r.what << " face " << f << " level " << l;

    // A 4x4x4 volume, 3 levels of 4, 2 and 1 slices.
    std::vector<uint8_t> vol = textest::pattern(4 * 4 * 4 * 4 + 2 * 2 * 2 * 4 + 4, 20);
    DdsxMakeOptions ov = rgba_opts(4, 4, 3);
    ov.flags |= DDSX_VOLUME;
    ov.depth = 4;
    ov.reversed = r.reversed;
    std::vector<uint8_t> vfile = make_file(ov, vol);
    TexPtr tv(load(vfile));
    ASSERT_TRUE(tv) << r.what << ": " << d3d::get_last_error();
    ASSERT_EQ(tv->restype(), RES3D_VOLTEX);
    // Running offset into the volume data, which holds the levels largest first whatever the order
    // in the file.
    size_t ofs = 0;
    for (int l = 0; l < 3; l++)
    {
      std::vector<uint8_t> got = textest::read_image(tv.get(), GL_TEXTURE_3D, l);
      // Depth halves along with width and height, unlike the slices of an array: 4x4x4 is 256
      // bytes, 2x2x2 is 32 and 1x1x1 is 4, 292 in all.
      size_t n = size_t(4 >> l) * (4 >> l) * (4 >> l) * 4;
      EXPECT_EQ(got, std::vector<uint8_t>(vol.begin() + long(ofs), vol.begin() + long(ofs + n)))
        << r.what << " volume level " << l;
      ofs += n;
    }
  }
}

namespace
{
// BC7 mode 6 blocks of one colour each (equal endpoints), written bit by bit.
std::vector<uint8_t> bc7_solid_blocks(int bw, int bh)
{
  // The zero fill matters: the bit writer below can set bits but not clear them, and the index
  // bits it never reaches have to be 0.
  std::vector<uint8_t> out(size_t(bw) * bh * 16, 0);
  for (int i = 0; i < bw * bh; i++)
  {
    uint8_t *b = &out[size_t(i) * 16];
    int pos = 0;
    // Appends the low n bits of v, least significant first, which is the bit order of BC7 blocks.
    // The position carries on from call to call, so the calls must follow the field order of the
    // format.
    auto put = [&](uint32_t v, int n) {
      for (int k = 0; k < n; k++, pos++)
        if ((v >> k) & 1)
          b[pos / 8] |= uint8_t(1 << (pos % 8));
    };
    // A BC7 mode is given by the number of zero bits before the first one bit. Mode 6 is therefore
    // six zeros and a one, the value 64 in 7 bits.
    put(1u << 6, 7); // mode 6
    // Endpoint parts are 7 bits wide in this mode, hence the masks. The factors give neighbouring
    // blocks different colours: red is 0, 37, 74 and 111 for the first four, then 148 & 127 = 20.
    uint32_t rgba[4] = {uint32_t(i * 37) & 127, uint32_t(i * 11 + 40) & 127, uint32_t(i * 5 + 90) & 127, 127};
    // Mode 6 stores both endpoints of a channel side by side, R0 R1 G0 G1 and so on. Writing the
    // same value twice makes the block one colour whatever its indices are.
    for (int c = 0; c < 4; c++)
      put(rgba[c], 7), put(rgba[c], 7);
    // Each p-bit becomes the lowest bit of all channels of its endpoint, so a stored v decodes to
    // 2v + 1. Red 37 becomes 75 and alpha 127 becomes 255, fully opaque.
    put(1, 1), put(1, 1); // p-bits
  }
  return out;
}

// Mesa's own decode of BC7 blocks (a BPTC texture read back as RGBA).
std::vector<uint8_t> mesa_bptc_rgba(const std::vector<uint8_t> &blocks, int w, int h)
{
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // GL rejects the call unless the byte count matches the size in whole 4x4 blocks: 16x8 needs 8
  // blocks, or 128 bytes.
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_BPTC_UNORM, w, h, 0, GLsizei(blocks.size()), blocks.data());
  std::vector<uint8_t> out(size_t(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glDeleteTextures(1, &name);
  // Checked once at the end: GL keeps an error until it is read, so a failed upload or read-back
  // above is caught here too.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  return out;
}
} // namespace

// Mesa's decoder serves as an independent reference, so the driver's own BC7 decoding is not
// checked against itself.
TEST(DdsxLoad, Bc7IsReencodedToDxt5AndMatchesMesasBptcDecode)
{
  const int w = 16, h = 8;
  // Level 0 is 16x8, which is 4x2 blocks; level 1 is 8x4, which is 2x1 blocks. They follow each
  // other in the file, largest first.
  std::vector<uint8_t> l0 = bc7_solid_blocks(w / 4, h / 4), l1 = bc7_solid_blocks(2, 1);
  std::vector<uint8_t> data = l0;
  data.insert(data.end(), l1.begin(), l1.end());
  DdsxMakeOptions o;
  o.format = DDSX_FMT_BC7;
  o.w = w, o.h = h, o.levels = 2;
  o.flags = DDSX_GAMMA1;
  TexPtr t(load(make_file(o, data)));
  ASSERT_TRUE(t) << d3d::get_last_error();
  // Confirms that the texture is stored as DXT5; otherwise the colour comparison below would say
  // nothing about the re-encoding.
  EXPECT_EQ(textest::gl(t.get())->pixfmt, drv3d_gl3::PIXFMT_DXT5);
  struct Level
  {
    int level, lw, lh;
    // A reference, so l0 and l1 have to outlive the table.
    const std::vector<uint8_t> &blocks;
  } levels[] = {{0, w, h, l0}, {1, w / 2, h / 2, l1}};
  for (const Level &lv : levels)
  {
    std::vector<uint8_t> want = mesa_bptc_rgba(lv.blocks, lv.lw, lv.lh);
    std::vector<uint8_t> got = textest::read_rgba(t.get(), GL_TEXTURE_2D, lv.level);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    // The largest difference over all channels is kept, not the average, so a single bad block
    // fails the level.
    for (size_t i = 0; i < got.size(); i++)
      worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
    // One colour per block: DXT5 keeps it up to its 5-6-5 rounding.
    EXPECT_LE(worst, 8) << "level " << lv.level;
  }
}

// Each row is well formed except for one property, and has to fail with the message that belongs
// to it. The direct calls after the rows cover refusals that happen before any level is read.
TEST(DdsxLoad, BadFilesAreRefusedWithTheirMessage)
{
  std::vector<uint8_t> px = image(8, 8, 5);
  struct Row
  {
    const char *what;
    DdsxMakeOptions opts;
    // A fragment looked for in the captured log, not the whole message.
    std::string says;
  };
  DdsxMakeOptions diff = rgba_opts(8, 8, 1);
  diff.flags |= DDSX_DIFF;
  DdsxMakeOptions pitch = rgba_opts(8, 8, 1);
  // At 8 bits a pixel the header gives the 8x8 level 64 bytes, while the 32-bit format needs 256.
  pitch.bitsPerPixel = 8; // the header's level is a quarter of what the format stores
  DdsxMakeOptions fmt = rgba_opts(8, 8, 1);
  fmt.format = 0x12345678;
  Row rows[] = {
    {"difference texture without generated mips", diff, "can't read texdata <ddsx>, comp=00000000"},
    {"level smaller than its format", pitch, "invalid tex size"},
    {"format the driver cannot store", fmt, "cannot be stored"},
  };
  for (const Row &r : rows)
  {
    // The level data is sized by the same header that goes into the file, so the file is not short
    // and the refusal comes from the property under test.
    DdsxHeader hh = ddsx_make_header(r.opts);
    std::vector<uint8_t> lv(hh.getLevelSize(0), 7);
    std::vector<uint8_t> file = make_file(r.opts, lv);
    VxLogCapture log;
    EXPECT_EQ(load(file), nullptr) << r.what;
    EXPECT_TRUE(log.has(r.says)) << r.what << ": " << d3d::get_last_error();
  }

  // A header whose every level is beyond the driver's limits gets no texture (and no storage).
  DdsxMakeOptions huge = rgba_opts(65535, 65535, 2);
  // The second and last level is still 32767 wide, so stepping down the chain finds nothing that
  // fits. The call gets a bare header, which shows that the refusal needs no level data.
  EXPECT_EQ(d3d::alloc_ddsx_tex(ddsx_make_header(huge), 0, 0, 0, "huge", nullptr, -1), nullptr);
  EXPECT_NE(std::string(d3d::get_last_error()).find("no level within the driver's limits"), std::string::npos);

  VxLogCapture log;
  EXPECT_EQ(d3d::create_tex_from_dds("DDS |more", 9, 0, 0, 0, "dds"), nullptr);
  EXPECT_NE(std::string(d3d::get_last_error()).find("DDS textures unsupported"), std::string::npos);
  // The magic is right, but four bytes cannot hold a header.
  EXPECT_EQ(d3d::create_tex_from_dds("DDSx", 4, 0, 0, 0, "four"), nullptr);
  EXPECT_EQ(d3d::create_tex_from_dds(nullptr, 100, 0, 0, 0, "null"), nullptr);
  // A good file through the same entry point, to show that the refusals above come from the input
  // and not from the function.
  std::vector<uint8_t> good = make_file(rgba_opts(8, 8, 1), px);
  TexPtr t(d3d::create_tex_from_dds(good.data(), int(good.size()), 0, 0, 0, "mem"));
  ASSERT_TRUE(t) << d3d::get_last_error();
  EXPECT_EQ(level_bytes(t.get(), 0), px);
}

// Cuts the file at each length from 0 to one byte short of whole and loads it in two ways:
// creation in one call, and allocation followed by a separate data load. The second way also shows
// the state a streamed texture is left in after a failure.
TEST(DdsxLoad, TruncatedFilesAtEveryLengthGiveAnErrorAndKeepTheStub)
{
  std::vector<uint8_t> px = image(8, 8, 6);
  std::vector<uint8_t> chain = ddsx_levels_from_bgra(px.data(), 8, 8, 4, DDSX_FMT_A8R8G8B8);
  int packers[] = {0, 1, 2, 4};
  VxLogCapture log;
  for (int packer : packers)
  {
    std::vector<uint8_t> file = make_file(rgba_opts(8, 8, 4, packer), chain);
    DdsxHeader h = header_of(file);
    for (size_t len = 0; len < file.size(); len++)
    {
      std::vector<uint8_t> cut(file.begin(), file.begin() + long(len));
      {
        InPlaceMemLoadCB crd(cut.data(), int(cut.size()));
        EXPECT_EQ(d3d::create_ddsx_tex(crd, 0, 0, 0, "cut", nullptr), nullptr) << "packer " << packer << " length " << len;
      }
      // The separate load starts behind the header, so shorter cuts have no data to give it.
      // Without this check the unsigned subtraction below would wrap around.
      if (len < sizeof(DdsxHeader))
        continue;
      // The header comes from the whole file, so allocation succeeds at any cut and just the level
      // data is short. Stub 0 is shown until a load succeeds.
      TexPtr t(d3d::alloc_ddsx_tex(h, 0, 0, 0, "cut", nullptr, 0));
      ASSERT_TRUE(t);
      InPlaceMemLoadCB crd(cut.data() + sizeof(h), int(len - sizeof(h)));
      EXPECT_FALSE(d3d::load_ddsx_tex_data(t.get(), h, crd, 0)) << "packer " << packer << " length " << len;
      EXPECT_EQ(gl_name(t.get()), stub_name(0)) << "packer " << packer << " length " << len;
      // Quality -1 means that no data is loaded; a partial read must not raise it.
      EXPECT_EQ(t->getCurrentQuality(), -1) << "packer " << packer << " length " << len;
    }
    // The whole file loads.
    TexPtr t(load(file));
    EXPECT_TRUE(t) << "packer " << packer << ": " << d3d::get_last_error();
  }
}

// Follows one texture through stub, data and stub again, and checks at each step which GL texture
// it shows, what quality it reports and which GL textures still exist. The stub is shared, so it
// has to survive each drop.
TEST(DdsxLoad, StubsSwapInAndOutWithTheTargetQuality)
{
  std::vector<uint8_t> px = image(8, 8, 7);
  std::vector<uint8_t> file = make_file(rgba_opts(8, 8, 1), px);
  DdsxHeader h = header_of(file);
  struct Row
  {
    // An index into the stub list. Both -1 and an index past the end, 1000 here, give a texture
    // without a stub.
    int stub;
    int shows; // the stub list entry shown, -1 none
  } rows[] = {{0, 0}, {-1, -1}, {1000, -1}};
  for (const Row &r : rows)
  {
    TexPtr t(d3d::alloc_ddsx_tex(h, 0, 0, 0, "streamed", nullptr, r.stub));
    ASSERT_TRUE(t);
    // Without a stub there is nothing to swap, so these rows end after checking that stub 0 is not
    // shown.
    if (r.shows < 0)
    {
      EXPECT_NE(gl_name(t.get()), stub_name(0)) << "stub " << r.stub;
      continue;
    }
    EXPECT_EQ(gl_name(t.get()), stub_name(r.shows));
    EXPECT_EQ(t->getCurrentQuality(), -1);
    // The stub's grey until the data comes.
    std::vector<uint8_t> grey = level_bytes(t.get(), 0);
    // Four bytes in all: level 0 of what is shown is a single pixel, although the header describes
    // 8x8.
    EXPECT_EQ(grey, std::vector<uint8_t>({0x80, 0x80, 0x80, 0x00}));
    // The second round shows that a dropped texture can be loaded again and gets storage of its
    // own once more.
    for (int round = 0; round < 2; round++)
    {
      // A new reader for each round, since loading uses it up.
      InPlaceMemLoadCB crd(file.data() + sizeof(h), int(file.size() - sizeof(h)));
      ASSERT_TRUE(d3d::load_ddsx_tex_data(t.get(), h, crd, 0)) << d3d::get_last_error();
      EXPECT_NE(gl_name(t.get()), stub_name(0));
      EXPECT_EQ(t->getCurrentQuality(), 1);
      EXPECT_EQ(level_bytes(t.get(), 0), px) << "round " << round;
      // Back to the stub: the texture's own GL texture goes, the stub's stays.
      GLuint own = gl_name(t.get());
      // The call returns the GL name now shown, so the result is compared with the stub's name.
      EXPECT_EQ(t->setTargetQuality(-1), int(stub_name(0)));
      EXPECT_EQ(gl_name(t.get()), stub_name(0));
      EXPECT_FALSE(glIsTexture(own));
      EXPECT_TRUE(glIsTexture(stub_name(0)));
      EXPECT_EQ(t->getCurrentQuality(), -1);
      // While the stub is shown, no memory is counted for this texture.
      EXPECT_EQ(t->getQualitySizeKB(-2), 0);
      // Dropping again deletes nothing.
      t->setTargetQuality(-1);
      EXPECT_TRUE(glIsTexture(stub_name(0)));
      // Raises the target again so that the load of the next round is wanted.
      t->setTargetQuality(1);
    }
  }
}

// The target quality and the current quality are separate: a request changes the first, and a
// completed load changes the second. A load that breaks off must leave the name, size, quality and
// pixels of the earlier one.
TEST(DdsxLoad, AFailedQualitySwitchLeavesTheTextureAsItWas)
{
  std::vector<uint8_t> px = image(8, 8, 8);
  std::vector<uint8_t> file = make_file(rgba_opts(8, 8, 1), px);
  DdsxHeader h = header_of(file);
  TexPtr t(d3d::alloc_ddsx_tex(h, 0, 0, 0, "switch", nullptr, 0));
  ASSERT_TRUE(t);
  InPlaceMemLoadCB crd(file.data() + sizeof(h), int(file.size() - sizeof(h)));
  ASSERT_TRUE(d3d::load_ddsx_tex_data(t.get(), h, crd, 0));
  GLuint before = gl_name(t.get());
  int kb = t->getQualitySizeKB(-2);
  // Quality 0 asked for, then a load that fails half-way.
  t->setTargetQuality(0);
  // 100 of the 256 bytes of the 8x8 level, so reading starts well and then runs out.
  InPlaceMemLoadCB half(file.data() + sizeof(h), 100);
  EXPECT_FALSE(d3d::load_ddsx_tex_data(t.get(), h, half, 0));
  EXPECT_EQ(t->getCurrentQuality(), 1);
  EXPECT_EQ(t->getQualitySizeKB(-2), kb);
  EXPECT_EQ(gl_name(t.get()), before);
  EXPECT_EQ(level_bytes(t.get(), 0), px);
}

// Whether a texture can have a base is settled when it is allocated: one made without a base
// ignores a later set_base_tex, and one made with a base can have it replaced.
TEST(DdsxLoad, BaseTexturePairing)
{
  std::vector<uint8_t> px = image(8, 8, 9);
  std::vector<uint8_t> file = make_file(rgba_opts(8, 8, 1), px);
  DdsxHeader h = header_of(file);
  // Declared first and therefore destroyed last, after the texture that was paired with it.
  TexPtr base(load(file));
  TexPtr plain(d3d::alloc_ddsx_tex(h, 0, 0, 0, "plain", nullptr, -1));
  TexPtr paired(d3d::alloc_ddsx_tex(h, 0, 0, 0, "paired", base.get(), -1));
  EXPECT_EQ(d3d::get_base_tex(plain.get()), nullptr);
  d3d::set_base_tex(plain.get(), base.get());
  EXPECT_EQ(d3d::get_base_tex(plain.get()), nullptr); // no paired-base slot
  EXPECT_EQ(d3d::get_base_tex(paired.get()), base.get());
  // Clearing the base of a paired texture does not read back as null but as a marker that means a
  // base is still awaited.
  d3d::set_base_tex(paired.get(), nullptr);
  BaseTexture *pending = d3d::get_base_tex(paired.get());
  EXPECT_TRUE(d3d::is_base_tex_pending(pending));
  // The marker is a small number in a pointer's place and must not be dereferenced;
  // is_base_tex_pending tells it from a real texture.
  EXPECT_EQ(uintptr_t(pending), 43u);
  EXPECT_EQ(d3d::get_base_tex(nullptr), nullptr);
  EXPECT_EQ(d3d::get_tex_sys_copy(nullptr).data, nullptr);
}

// Pure arithmetic on headers and limits. The fit moves the start to smaller levels while the size
// is over the limit, and the level count shrinks with it: a 12-level file started at level 1 keeps
// 11.
TEST(DdsxLevels, FittingToTheDriverLimits)
{
  DdsxTexLimits lim;
  lim.maxWidth = lim.maxHeight = 1024;
  lim.maxCubeSize = 256;
  lim.maxVolSize = 64;
  struct Row
  {
    const char *what;
    // For volumes depth is the third side and shrinks with the level, 256 >> 2 = 64 in the volume
    // row; for arrays it is the slice count and stays 7.
    int w, h, levels, depth;
    uint32_t flags;
    // The start asked for, then the results. In the 64x64 row start 5 would be 2x2, so it goes
    // back to level 4, which is 4x4 and leaves 7 - 4 = 3 levels.
    int start, wantStart, wantW, wantH, wantD, wantLevels;
  } rows[] = {
    {"2048 square, 12 levels, limit 1024", 2048, 2048, 12, 0, 0, 0, 1, 1024, 1024, 1, 11},
    {"2x2 moves up to 4x4", 64, 64, 7, 0, 0, 5, 4, 4, 4, 1, 3},
    {"already fits", 512, 256, 10, 0, 0, 2, 2, 128, 64, 1, 8},
    {"too large at every level ends at the last", 65535, 65535, 2, 0, 0, 0, 1, 32767, 32767, 1, 1},
    {"cube over its limit", 1024, 1024, 11, 0, DDSX_CUBE, 0, 2, 256, 256, 1, 9},
    {"volume over its limit", 256, 256, 9, 256, DDSX_VOLUME, 0, 2, 64, 64, 64, 7},
    {"array keeps its slices", 2048, 1024, 12, 7, DDSX_ARRAY, 0, 1, 1024, 512, 7, 11},
  };
  for (const Row &r : rows)
  {
    DdsxMakeOptions o = rgba_opts(r.w, r.h, r.levels);
    o.flags = r.flags;
    o.depth = r.depth;
    DdsxHeader h = ddsx_make_header(o);
    DdsxLevelFit fit;
    EXPECT_EQ(fit_ddsx_levels_to_caps(fit, h, r.start, lim), r.wantStart) << r.what;
    EXPECT_EQ(fit.w, r.wantW) << r.what;
    EXPECT_EQ(fit.h, r.wantH) << r.what;
    EXPECT_EQ(fit.d, r.wantD) << r.what;
    EXPECT_EQ(fit.levels, r.wantLevels) << r.what;
  }
}

// The split gives two starts: index 0 for a small version within a memory budget, and index 1 for
// the version that the chosen quality really wants.
TEST(DdsxLevels, QualitySplitSkipsLevelsAndKeepsTheLowBudget)
{
  DdsxTexLimits lim;
  struct Row
  {
    const char *what;
    int w, levels, lq, mq, quality;
    // In the low quality row level 2 (512x512) is 1 MB by itself and goes over the budget together
    // with its smaller levels, so the small version starts at level 3.
    int start0, start1;
  } rows[] = {
    // 2048x2048 ARGB: 16 MB at level 0, 4 MB from level 1; the low quality budget is 1 MB
    // (8 MB for qualities 0 and 1).
    {"high quality", 2048, 12, 1, 1, 0, 1, 0},
    {"medium skips its levels", 2048, 12, 2, 1, 1, 2, 1},
    {"low quality: 1 MB budget (256x256 and below fit)", 2048, 12, 1, 1, 2, 3, 1},
    {"small texture keeps everything", 64, 7, 0, 0, 2, 0, 0},
  };
  for (const Row &r : rows)
  {
    DdsxMakeOptions o = rgba_opts(r.w, r.w, r.levels);
    o.lqMip = r.lq, o.mqMip = r.mq;
    DdsxHeader h = ddsx_make_header(o);
    // Filled in by the split with the number of levels left after the quality's skip.
    int levels = 0;
    DdsxQualitySplit s = split_ddsx_quality(h, r.quality, levels, lim);
    EXPECT_EQ(s.start[0], r.start0) << r.what;
    EXPECT_EQ(s.start[1], r.start1) << r.what;
    EXPECT_EQ(s.fit[1].w, r.w >> r.start1) << r.what;
    // The skip is capped so that at least one level remains. With 12 levels and a skip of 1 this
    // gives 12 - min(1, 11) = 11.
    EXPECT_EQ(levels, r.levels - std::min(h.skipLevels(r.quality), r.levels - 1)) << r.what;
  }
}

// A decoder that meets broken data has to return a failure to its caller; an exit or an abort
// would take the whole test program down.
TEST(DdsxLevels, ThePackedLevelReaderNeverEndsTheProcess)
{
  std::vector<uint8_t> px = image(16, 16, 11);
  // Packer 0 is left out, as stored data has no decoder that could notice the damage.
  for (int packer : {1, 2, 4})
  {
    std::vector<uint8_t> file = make_file(rgba_opts(16, 16, 1, packer), px);
    DdsxHeader h = header_of(file);
    // Corrupt the packed bytes in the middle: the read fails, short, with a logged error.
    for (size_t i = sizeof(h) + 2; i < file.size(); i += 3)
      file[i] ^= 0x5A;
    VxLogCapture log;
    InPlaceMemLoadCB crd(file.data() + sizeof(h), int(file.size() - sizeof(h)));
    DdsxLevelDataReader rd(crd, h);
    std::vector<uint8_t> out(px.size());
    EXPECT_FALSE(rd.readFully(out.data(), int(out.size()))) << "packer " << packer;
  }
}
