// Vertex declarations: records built from channel codes, missing attribute 0, doubly mapped
// and unmappable channels, sharing and reuse, skips and streams, the covering rule and the
// attribute names bound before a vertex program is linked.
#include <3d/vx_drvShaders.h>
#include <3d/vx_glRecorder.h>

#include "driverTestUtil.h"
#include "internal/glCore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using drv3d_gl::VdeclRecord;
using drvtest::LogLines;

namespace
{
// Packs the expected 16-bit attribute descriptor: stream in bits 0-1, component count less one in
// bits 2-3, the normalised flag in bit 4, type code in bits 5-7, and the byte offset in 4-byte
// units from bit 8. For example desc(0, 4, true, 6, 12) is 12 + 16 + 192 + 768 = 0x3DC. Streams
// above 3 or codes above 7 would spill into the neighbouring field, and an offset that is not a
// multiple of 4 is rounded down.
uint16_t desc(int stream, int comps, bool norm, int code, int offset)
{
  return uint16_t(stream | (comps - 1) << 2 | (norm ? 0x10 : 0) | code << 5 | (offset / 4) << 8);
}

// Holds one reference to a declaration for the length of a scope, so a test that leaves early
// through an ASSERT still gives it back.
struct Held
{
  int id;
  explicit Held(const std::vector<uint64_t> &w) : id(d3d::create_vdecl(w.data())) {}
  ~Held() { d3d::delete_vdecl(id); }
  // Dereferences without a check, so the id must name a live record: get_vdecl returns null for a
  // freed one.
  const VdeclRecord &rec() const { return *drv3d_gl::get_vdecl(id); }
};
} // namespace

// Each row feeds one word list to create_vdecl and compares the record it builds with values
// worked out by hand, including the line it is expected to log.
TEST(Vdecl, RecordsFromChannelCodes)
{
  struct Attr
  {
    // loc indexes desc and locMap in the record; glLoc is the location the attribute ends up at.
    // They differ only where TC0 stands alone: loc 8, glLoc 0.
    int loc, glLoc;
    uint16_t desc;
  };
  struct Case
  {
    const char *what;
    std::vector<uint64_t> words;
    // One bit per final location, not per channel: the lone TC0 gives 0x1 rather than bit 8, and
    // position with colour gives bits 0 and 3, 0x9.
    uint32_t mask;
    // Channels that are dropped do not count: BW and BI both want location 1, the first keeps it,
    // and three channels give an attrCount of 2.
    int streamCount, attrCount;
    std::vector<Attr> attrs;
    const char *log; // expected line, or null for none at level 1 or 2
  } cases[] = {
    {"position and colour", {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR), VSD_END}, 0x9,
      1, 2, {{0, 0, desc(0, 3, false, 4, 0)}, {3, 3, desc(0, 4, true, 6, 12)}}, nullptr},
    {"only TC0: moved to location 0", {VSD_STREAM(0), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END}, 0x1, 1, 1,
      {{8, 0, desc(0, 2, false, 4, 0)}}, "vdecl has NO 0 attribute!!"},
    {"BW and BI share location 1",
      {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_BLENDW, VSDT_FLOAT4), VSD_REG(VSDR_BLENDIND, VSDT_UBYTE4),
        VSD_END},
      0x3, 1, 2, {{0, 0, desc(0, 3, false, 4, 0)}, {1, 1, desc(0, 4, false, 4, 12)}},
      "src chan 2 mapped to already mapped attribute 1 (VDecl::max_attribs=16)"},
    {"a skip of 3 moves the next channel 12 bytes",
      {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_SKIP(3), VSD_REG(VSDR_NORM, VSDT_SHORT4N), VSD_END}, 0x5, 1, 2,
      {{0, 0, desc(0, 3, false, 4, 0)}, {2, 2, desc(0, 4, true, 2, 24)}}, nullptr},
    {"two streams, offsets restart",
      {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_STREAM(1), VSD_REG(VSDR_TEXC1, VSDT_HALF2),
        VSD_REG(VSDR_TEXC2, VSDT_USHORT4N), VSD_END},
      0x1 | 1u << 9 | 1u << 10, 2, 3,
      {{0, 0, desc(0, 3, false, 4, 0)}, {9, 9, desc(1, 2, false, 5, 0)}, {10, 10, desc(1, 4, true, 3, 4)}}, nullptr},
    {"a 32-bit integer channel is laid out, not fed",
      {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT2), VSD_REG(VSDR_TEXC0, 18), VSD_REG(VSDR_TEXC1, VSDT_SHORT2), VSD_END},
      0x1 | 1u << 8 | 1u << 9, 1, 3,
      {{0, 0, desc(0, 2, false, 4, 0)}, {8, 8, desc(0, 2, false, 7, 8)}, {9, 9, desc(0, 2, false, 2, 16)}}, nullptr},
    {"channels of stream 4 are left out",
      {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_STREAM(4), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END}, 0x1, 1, 1,
      {{0, 0, desc(0, 3, false, 4, 0)}}, "vdecl stream 4 is beyond the 4 streams a declaration holds"},
  };
  for (const Case &c : cases)
  {
    // Must exist before the declaration is created, since the expected lines are logged during
    // creation.
    LogLines log;
    Held h(c.words);
    // Stops here on a bad id, because rec() below would dereference it.
    ASSERT_GT(h.id, 0) << c.what;
    const VdeclRecord &r = h.rec();
    EXPECT_EQ(r.mask, c.mask) << c.what;
    EXPECT_EQ(r.streamCount, c.streamCount) << c.what;
    EXPECT_EQ(r.attrCount, c.attrCount) << c.what;
    // Only the listed attributes are compared; an extra one would show up in mask or attrCount
    // above.
    for (const Attr &a : c.attrs)
    {
      EXPECT_EQ(r.desc[a.loc], a.desc) << c.what << " location " << a.loc;
      EXPECT_EQ(r.locMap[a.loc], a.glLoc) << c.what << " location " << a.loc;
    }
    if (c.log)
    {
      EXPECT_TRUE(log.has(c.log)) << c.what;
    }
    else
    {
      EXPECT_TRUE(log.all().empty()) << c.what << ": " << (log.all().empty() ? "" : log.all()[0]);
    }
  }
}

TEST(Vdecl, ChannelsBeyondTheMaximumAttributesAreLeftOut)
{
  // The limit is a global shared with the other tests, so it is put back at the end. The checks in
  // between are EXPECTs, which do not return early and skip that.
  int saved = drv3d_gl::vdecl_max_attribs;
  drv3d_gl::vdecl_max_attribs = 8;
  LogLines log;
  // TC0 belongs at location 8, the first one outside a limit of 8, so only the position bit is
  // left in the mask.
  Held h({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END});
  EXPECT_TRUE(log.has("src chan 7 can't be remapped to -1 (VDecl::max_attribs=8)"));
  EXPECT_EQ(h.rec().mask, 1u);
  drv3d_gl::vdecl_max_attribs = saved;
}

TEST(Vdecl, EqualDeclarationsAreSharedAndFreedRecordsReused)
{
  std::vector<uint64_t> w = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT4), VSD_REG(VSDR_TEXC3, VSDT_FLOAT2), VSD_END};
  // Differs from w only in the channel code, TC4 for TC3, which is enough to keep the two from
  // being shared.
  std::vector<uint64_t> other = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT4), VSD_REG(VSDR_TEXC4, VSDT_FLOAT2), VSD_END};
  int a = d3d::create_vdecl(w.data());
  int b = d3d::create_vdecl(w.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(drv3d_gl::get_vdecl(a)->refs, 2);
  // Read while the record is live; after the second delete get_vdecl gives null.
  int gen = drv3d_gl::get_vdecl(a)->generation;
  d3d::delete_vdecl(a);
  // The first delete only takes the count from 2 to 1, so the record must survive it.
  ASSERT_NE(drv3d_gl::get_vdecl(a), nullptr);
  d3d::delete_vdecl(a);
  EXPECT_EQ(drv3d_gl::get_vdecl(a), nullptr);
  d3d::delete_vdecl(a);  // a free record: ignored
  d3d::delete_vdecl(-1); // ignored
  // The freed record is the first free one: a new declaration takes it, one generation on.
  int c = d3d::create_vdecl(other.data());
  EXPECT_EQ(c, a);
  EXPECT_EQ(drv3d_gl::get_vdecl(c)->generation, gen + 1);
  d3d::delete_vdecl(c);
  // The id is already freed here, yet it is still stored as the current one.
  d3d::set_vdecl(c);
  EXPECT_EQ(drv3d_gl::get_current_vdecl(), c);
  int d = d3d::create_vdecl(w.data());
  d3d::delete_vdecl(d);
  // Both outcomes are accepted: the current id is reset only if the new declaration landed in the
  // same record.
  EXPECT_EQ(drv3d_gl::get_current_vdecl(), d == c ? -1 : c); // deleting the current one resets it
}

// A cached declaration covers a requested one when it has each requested attribute with the same
// descriptor. Extra attributes do no harm, so the rule is not symmetric: full covers part, but
// part does not cover full.
TEST(Vdecl, CoveringRule)
{
  Held full({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_NORM, VSDT_FLOAT3), VSD_STREAM(1),
    VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END});
  Held part({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END});
  // The skip puts the normal at byte 16 instead of 12, so the location matches but the descriptor
  // does not.
  Held moved({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_SKIP(1), VSD_REG(VSDR_NORM, VSDT_FLOAT3), VSD_END});
  // Same location, type and offset as in full; only the stream differs.
  Held other_stream({VSD_STREAM(1), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_END});
  struct Case
  {
    const Held *cached, *requested;
    bool covers;
  } cases[] = {
    {&full, &part, true},
    {&full, &full, true},
    {&part, &full, false},
    {&full, &moved, false},
    {&full, &other_stream, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(drv3d_gl::vdecl_covers(c.cached->rec(), c.requested->rec()), c.covers)
      << c.cached->id << " " << c.requested->id;
}

// Names must follow the declaration's location map: with TC0 moved to 0, both attr_TC0 and attr_A8
// are bound to 0. With no declaration (-1) the names get their usual locations, TC0 at 8.
TEST(Vdecl, AttributeNamesBoundBeforeLinking)
{
  Held tc0({VSD_STREAM(0), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END});
  Held poscol({VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR), VSD_END});
  vxgl::GlRecorder rec;
  struct Case
  {
    int vdecl;
    // Both lists are searched as substrings of the recorded calls; a closing parenthesis pins the
    // end of a name.
    std::vector<std::string> bound, absent;
  } cases[] = {
    {tc0.id, {"glBindAttribLocation(7, 0, attr_TC0)", "glBindAttribLocation(7, 0, attr_A8)"}, {"attr_POS", "attr_A0)"}},
    {poscol.id,
      {"glBindAttribLocation(7, 0, attr_POS)", "glBindAttribLocation(7, 3, attr_COL0)",
        "glBindAttribLocation(7, 0, attr_A0)"},
      {"attr_TC0", "attr_COL1"}},
    {-1,
      {"glBindAttribLocation(7, 0, attr_POS)", "glBindAttribLocation(7, 8, attr_TC0)", "glBindAttribLocation(7, 1, attr_BW)",
        "glBindAttribLocation(7, 1, attr_BI)", "glBindAttribLocation(7, 15, attr_A15)"},
      {}},
  };
  std::vector<std::string> lines;
  // The name is the caller's buffer: read it during the call.
  rec.answer("glBindAttribLocation", [&](vxgl::GlCall &call) -> uint64_t {
    lines.push_back("glBindAttribLocation(" + std::to_string(call.i(0)) + ", " + std::to_string(call.i(1)) + ", " +
                    call.ptr<const char>(2) + ")");
    return 0;
  });
  for (const Case &c : cases)
  {
    // Lines left from the previous case would make its names look bound in this one and break the
    // absent checks.
    lines.clear();
    drv3d_gl::map_program_attr(7, c.vdecl);
    auto has = [&](const std::string &part) {
      for (const std::string &l : lines)
        if (l.find(part) != std::string::npos)
          return true;
      return false;
    };
    for (const std::string &b : c.bound)
      EXPECT_TRUE(has(b)) << c.vdecl << ": " << b;
    for (const std::string &a : c.absent)
      EXPECT_FALSE(has(a)) << c.vdecl << ": " << a;
  }
}
