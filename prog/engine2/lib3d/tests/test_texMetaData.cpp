// Texture metadata: suffixes decoded and encoded, the error offsets, the base texture name,
// the DataBlock form and what is applied to a texture.
#include <3d/vx_texMetaData.h>
#include <ioSys/vx_dataBlock.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fakeTexture.h"

#include <gtest/gtest.h>

#include <string>

using textest::FakeTexture;

namespace
{
// Flattens the metadata to one string, so a whole value is compared by a single EXPECT_EQ and a
// mismatch prints each field beside its expected twin. Flags and border colour are in hex, the
// rest in decimal; the tables below spell out this exact format, so changing it means changing
// them.
std::string fields(const TextureMetaData &m)
{
  // snprintf cuts the text at 255 characters: an overlong base name would lose its tail in the
  // comparison, not overrun the buffer.
  char buf[256];
  snprintf(buf, sizeof(buf), "A%d%d%d Q%d-%d-%d N%d/%d fl%x B%08x L%d F%d M%d U%d m%d S<%s>", m.addrU, m.addrV, m.addrW,
    m.hqMip, m.mqMip, m.lqMip, m.aniFunc, m.anisotropy, m.flags, m.borderColor.u, m.lodBias, m.texFilterMode,
    m.mipFilterMode, m.stubTexIdx, m.qualityMarks, m.baseTex.str());
  return buf;
}
} // namespace

TEST(TexMetaData, EncodesTheIssueExampleAndDecodesItBack)
{
  // Only the values that differ from the defaults reach the suffix: the quality levels are 1-1-2
  // against a default of 0-1-2, so "Q1" is enough, and one "c" stands for clamp on three axes. The
  // items come out in the encoder's order, not in the order of assignment here.
  TextureMetaData m;
  m.texFilterMode = TextureMetaData::FILT_POINT;
  m.mipFilterMode = TextureMetaData::FILT_LINEAR;
  m.lodBias = -500;
  m.addrU = m.addrV = m.addrW = TextureMetaData::ADDR_CLAMP;
  m.hqMip = 1;
  m.aniFunc = TextureMetaData::AFUNC_ABS;
  m.anisotropy = 8;
  String out;
  ASSERT_STREQ(m.encode("ui/a.ddsx", &out), "ui/a.ddsx?FpMlL-500AcQ1Na8");

  TextureMetaData back;
  String base;
  // The encoded text stays in its own String while the base name goes to another, so decoding does
  // not write over its input.
  ASSERT_STREQ(back.decode(out.str(), &base), "ui/a.ddsx");
  EXPECT_EQ(fields(back), fields(m));
}

TEST(TexMetaData, SuffixesDecodeToTheirFields)
{
  // One string with its expected decoding and its canonical form. The last address letter repeats
  // over the remaining axes: "Am" gives 111, "Amc" gives 122. A coarser quality level is raised to
  // at least the finer one before it: "Q0-3-1" becomes 0-3-3 and "Q2" becomes 2-2-2, which is
  // written back as "Q2-2" since the final 2 is the default.
  struct Case
  {
    // A null base marks a string that decode must refuse; the two pointers after it are then null
    // as well and must not be read.
    const char *str, *base, *fields, *reencoded;
  } cases[] = {
    {"a.dds", "a.dds", "A000 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds"},
    {"a.dds?", "a.dds", "A000 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds"},
    {"a.dds?Q2", "a.dds", "A000 Q2-2-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds?Q2-2"},
    {"a.dds?Q0-3-1", "a.dds", "A000 Q0-3-3 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds?Q0-3-3"},
    {"a.dds?Am", "a.dds", "A111 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds?Am"},
    {"a.dds?Amc", "a.dds", "A122 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds?Amc"},
    {"a.dds?Awcm", "a.dds", "A021 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds?Awcm"},
    // the border colour is written only while an axis is border
    {"a.dds?B11223344", "a.dds", "A000 Q0-1-2 N1/1 fl6 B11223344 L0 F0 M0 U0 m0 S<>", "a.dds?"},
    {"a.dds?AbB11223344", "a.dds", "A333 Q0-1-2 N1/1 fl6 B11223344 L0 F0 M0 U0 m0 S<>", "a.dds?B11223344Ab"},
    // item letters in either case; a later item overrides an earlier one
    {"x/y.ddsx?fnmpl+20u7t0z0p1dx1", "x/y.ddsx", "A000 Q0-1-2 N1/1 fl19 B00000000 L20 F3 M4 U7 m0 S<>",
      "x/y.ddsx?FnMpL20U07T0Z0P1DX1"},
    {"a.dds?Fp Fb", nullptr, nullptr, nullptr}, // a blank is no item
    {"a.dds?FsFb", "a.dds", "A000 Q0-1-2 N1/1 fl6 B00000000 L0 F2 M0 U0 m0 S<>", "a.dds?Fb"},
    {"a.dds?Ni4", "a.dds", "A000 Q0-1-2 N0/4 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds?Ni4"},
    {"a.dds?Nm1", "a.dds", "A000 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a.dds"},
    // marks only: the base name and a bare "?"
    {"a.dds?>", "a.dds", "A000 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m2 S<>", "a.dds?"},
    {"a.dds?<>", "a.dds", "A000 Q0-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m3 S<>", "a.dds?"},
    {"a.dds?Q1Sbase/b.dds", "a.dds", "A000 Q1-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<base/b.dds>", "a.dds?Q1Sbase/b.dds"},
    // the last "?" starts the suffix
    {"a?b.dds?Q1", "a?b.dds", "A000 Q1-1-2 N1/1 fl6 B00000000 L0 F0 M0 U0 m0 S<>", "a?b.dds?Q1"},
  };
  for (const Case &c : cases)
  {
    // A fresh capture for each case, so the check for an empty log at the end speaks of this
    // string alone.
    VxLogCapture log;
    TextureMetaData m;
    String base;
    const char *b = m.decode(c.str, &base);
    if (!c.base)
    {
      EXPECT_EQ(b, nullptr) << c.str;
      EXPECT_TRUE(log.has("invalid file string")) << c.str;
      // Leaves before the null expectations are used.
      continue;
    }
    ASSERT_STREQ(b, c.base) << c.str;
    EXPECT_EQ(fields(m), c.fields) << c.str;
    String enc;
    const char *e = m.encode(c.base, &enc);
    ASSERT_NE(e, nullptr) << c.str;
    if (std::string(c.reencoded) == c.base)
    {
      // Compares addresses, not text: with nothing to write, encode hands back the pointer it was
      // given instead of a copy in the buffer. A result of "a.dds?" does not come this way, as it
      // differs from the base name.
      EXPECT_EQ(e, c.base) << "default metadata encodes as the base name itself: " << c.str;
    }
    EXPECT_STREQ(e, c.reencoded) << c.str;
    // Values that were adjusted while decoding, such as the raised levels of "Q0-3-1", are not
    // reported either.
    EXPECT_TRUE(log.lines().empty()) << c.str;
  }
}

TEST(TexMetaData, ErrorsNameTheOffendingCharacter)
{
  struct Case
  {
    const char *str;
    // Counted from 0 over the whole string, base name included: in "a.dds?Fl" the "?" is at 5, "F"
    // at 6 and the refused "l" at 7. Where the string ends too early, as in "a.dds?B1234", the
    // offset is its length, 11.
    int offset;
  } cases[] = {
    {"a.dds?Fl", 7},          // linear is no texture filter
    {"a.dds?Ms", 7},          // smooth is no mip filter
    {"a.dds?Mb", 7},          // nor best
    {"a.dds?H1", 6},          // no item H
    {"a.dds?B1234", 11},      // four hex digits
    {"a.dds?B1234567g", 14},  //
    {"a.dds?Nd0", 9},         // reads, then fails validation: the string's length
    {"a.dds?Na33", 10},       // anisotropy above 32
    {"a.dds?AX", 7},          // value letters are lower case only
    {"a.dds?FP", 7},          //
    {"a.dds?P2", 7},          //
    {"a.dds?L", 7},           // no digits
    {"a.dds?L-", 8},          //
    {"a.dds?Q1-", 9},         //
    {"a.dds?Nq3", 7},         // no rule q
    {"a.dds?U", 7},           //
    {"dir/t.dds?FpMlZ3", 15}, //
  };
  for (const Case &c : cases)
  {
    VxLogCapture log;
    TextureMetaData m;
    EXPECT_FALSE(m.decodeData(c.str, true)) << c.str;
    std::string want = "invalid file string <" + std::string(c.str) + "> at " + std::to_string(c.offset);
    EXPECT_TRUE(log.hasExactly(want)) << c.str << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
    // Decoding stops at the first error, so one bad string gives one message.
    EXPECT_EQ(log.lines().size(), 1u) << c.str;
    EXPECT_EQ(log.lines()[0].value, uint32_t(LOGLEVEL_ERR));
  }
}

TEST(TexMetaData, InvalidValuesDoNotEncode)
{
  TextureMetaData m;
  m.texFilterMode = TextureMetaData::FILT_LINEAR;
  EXPECT_EQ(m.encode("a.dds", nullptr), nullptr);
  // Back to valid values, so that the next refusal can come only from the divisor of 0.
  m.defaults();
  m.aniFunc = TextureMetaData::AFUNC_DIV;
  m.anisotropy = 0;
  EXPECT_EQ(m.encode("a.dds", nullptr), nullptr);
  m.anisotropy = 2;
  // The buffer may be null: the encoded text is still returned.
  EXPECT_STREQ(m.encode("a.dds", nullptr), "a.dds?Nd2");
}

TEST(TexMetaData, BaseTextureNameIsFoundInsideTheString)
{
  // This lookup steps over the items before "S" by their form, without judging the values.
  // "FlMsL+3Sb" therefore yields "b", although decodeData refuses "Fl". An item it cannot step
  // over, such as "H1", ends the search with a null result and a message, even if an "S" follows.
  struct Case
  {
    const char *str, *base; // base null: none
    bool logs;
  } cases[] = {
    {"t.dds?<Sbase/b.dds", "base/b.dds", false},
    {"t.dds?FlMsL+3Sb", "b", false}, // only the forms are checked: any filter letter, a sign
    {"t.dds?Q1", nullptr, false},
    {"t.dds?", nullptr, false},
    {"t.dds", nullptr, false},
    {"t.dds?H1Sb", nullptr, true},
  };
  for (const Case &c : cases)
  {
    VxLogCapture log;
    const char *b = TextureMetaData::decodeBaseTexName(c.str);
    if (c.base)
      EXPECT_STREQ(b, c.base) << c.str;
    else
      EXPECT_EQ(b, nullptr) << c.str;
    EXPECT_EQ(log.has("invalid file string"), c.logs) << c.str;
  }
  EXPECT_EQ(TextureMetaData::decodeBaseTexName(nullptr), nullptr);
  // Decoding without keeping the base drops it.
  TextureMetaData m;
  ASSERT_TRUE(m.decodeData("t.dds?Sb", false));
  EXPECT_TRUE(m.baseTex.empty());
}

TEST(TexMetaData, DataBlockFormRoundTripsAndFallsBack)
{
  const char *decoded[] = {"a?FpMlL-500AcQ1Na8", "a?Amc", "a?AbB11223344Q0-3-3", "a?AwmcNi4U05T0Z0P1X1Sbase.dds", "a?FbMn",
    "a?"};
  for (const char *s : decoded)
  {
    TextureMetaData m;
    ASSERT_TRUE(m.decodeData(s, true)) << s;
    // The marks take no part in this comparison.
    m.qualityMarks = 0;
    DataBlock blk;
    m.write(blk);
    TextureMetaData back;
    // The block has no such sub-block, so every value has to be found through the fallback to the
    // block itself.
    back.read(blk, "nothere");
    EXPECT_EQ(fields(back), fields(m)) << s;
  }

  // A sub-block's values, then the parent's, then the defaults; names ignore case.
  DataBlock blk;
  const char *text = "addr:t=\"Clamp\"\nlqMip:i=5\ntex{addrV:t=\"mirror\"\nhqMip:i=3\nmqMip:i=1\n"
                     "aniFunc:t=\"ABS\"\nanisotropy:i=4\ntexFilterMode:t=\"point\"\nmipFilterMode:t=\"smooth\"\n"
                     "lodBias:r=-0.25\nnonPow2:b=yes\noptimize:b=no\nbaseTex:t=\"b.dds\"\n}\n";
  ASSERT_TRUE(blk.loadFromText(text, int(strlen(text)), "test"));
  VxLogCapture log;
  TextureMetaData m;
  m.read(blk, "tex");
  // Traced: clamp (2) comes from the parent for U and W, mirror (1) from the sub-block for V.
  // hqMip 3 lifts mqMip from 1 to 3, and lqMip 5 is the parent's. The bias of -0.25 is held in
  // thousandths as -250. "smooth" is refused as a mip filter, which leaves the default M0.
  EXPECT_EQ(fields(m), "A212 Q3-3-5 N3/4 fl5 B00000000 L-250 F4 M0 U0 m0 S<b.dds>");
  EXPECT_TRUE(log.has("invalid filtering mode <smooth> for mip"));

  log.clear();
  DataBlock bad;
  // Two unknown names and an anisotropy above the limit of 32: the names are reported one by one,
  // then the value as a whole fails validation.
  const char *t2 = "addr:t=\"sideways\"\naniFunc:t=\"pow\"\nanisotropy:i=40\n";
  ASSERT_TRUE(bad.loadFromText(t2, int(strlen(t2)), "bad"));
  m.read(bad, nullptr);
  EXPECT_TRUE(log.has("invalid addressing mode <sideways>"));
  EXPECT_TRUE(log.has("invalid anisotropic function <pow>"));
  EXPECT_TRUE(log.has("invalid TextureMetaData read from datablock"));
  DataBlock out;
  out.setInt("keep", 1);
  // The failed read left m invalid, which is what write must detect before it touches the block;
  // "keep" would show a block that was cleared first.
  m.write(out);
  EXPECT_TRUE(log.has("cannot write invalid TextureMetaData to datablock"));
  EXPECT_EQ(out.getInt("keep", 0), 1) << "an invalid value leaves the block alone";
}

TEST(TexMetaData, AppliedToATexture)
{
  // The calls are those the texture received, in order. The metadata's codes are not the driver's:
  // mirror is 1 here and arrives as 2, "Fb" decodes to 2 and arrives as 3. The third axis is set
  // for a volume texture only, and the border colour is printed in decimal: 0x11223344 is
  // 287454020.
  struct Case
  {
    const char *str;
    bool force;
    int restype;
    const char *calls;
  } cases[] = {
    {"t?", false, RES3D_TEX, "aniso=1"},
    {"t?Amc", false, RES3D_TEX, "aniso=1"}, // addressing only when forced or overridden
    {"t?Amc", true, RES3D_TEX, "addrU=2 addrV=3 aniso=1"},
    {"t?AmcX1", false, RES3D_VOLTEX, "addrU=2 addrV=3 addrW=3 aniso=1"},
    {"t?AbB11223344", false, RES3D_TEX, "aniso=1 border=287454020"},
    {"t?L-500Fp", false, RES3D_TEX, "aniso=1 lod=-500 filter=1"},
    {"t?FsMn", false, RES3D_TEX, "aniso=1 filter=2 mip=1"},
    {"t?FbMl", false, RES3D_TEX, "aniso=1 filter=3 mip=3"},
    {"t?FnMp", false, RES3D_TEX, "aniso=1 filter=5 mip=2"},
    {"t?FdMd", false, RES3D_TEX, "aniso=1"},
    {"t?Na8", false, RES3D_TEX, "aniso=8"},
  };
  for (const Case &c : cases)
  {
    TextureMetaData m;
    ASSERT_TRUE(m.decodeData(c.str, true)) << c.str;
    FakeTexture *t = new FakeTexture(c.restype);
    apply_tex_meta_data(t, m, c.force);
    std::string got;
    for (auto &s : t->calls)
      got += (got.empty() ? "" : " ") + s;
    EXPECT_EQ(got, c.calls) << c.str;
    t->destroy();
  }
}

TEST(TexMetaData, AnisotropyRulesOverTheBase)
{
  // "i" takes the smaller of base and value, "m" multiplies, "d" divides and rounds down (8 / 3
  // gives 2), and "a" ignores the base. No suffix means times 1, so the base passes through.
  struct Case
  {
    const char *str;
    int base, level;
  } cases[] = {
    {"t?Ni4", 2, 2},
    {"t?Ni4", 8, 4},
    {"t?Nm3", 2, 6},
    {"t?Nd2", 8, 4},
    {"t?Nd3", 8, 2},
    {"t?Na5", 16, 5},
    {"t?", 4, 4},
  };
  for (const Case &c : cases)
  {
    TextureMetaData m;
    ASSERT_TRUE(m.decodeData(c.str, false));
    EXPECT_EQ(m.anisotropyLevel(c.base), c.level) << c.str << " base " << c.base;
  }
  EXPECT_EQ(tex_addr_to_d3d(TextureMetaData::ADDR_WRAP), TEXADDR_WRAP);
  EXPECT_EQ(tex_addr_to_d3d(TextureMetaData::ADDR_MIRRORONCE), TEXADDR_MIRRORONCE);
}
