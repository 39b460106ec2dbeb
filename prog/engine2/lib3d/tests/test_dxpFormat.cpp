// DxP2 packs: what the writer lays out reads back entry by entry with the data at its offset;
// damaged headers and directories give their error, never a read outside the bytes (the
// sanitizers watch every truncation).
#include <3d/vx_dxpFormat.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string.h>

namespace
{
// Fills in a plausible header for the pack to carry. size goes only into memSz and need not agree
// with the length of the data stored for the entry.
DdsxHeader ddsx(uint32_t format, int w, int h, int levels, uint32_t size)
{
  DdsxHeader x;
  memset(&x, 0, sizeof(x));
  x.label = DDSX_MAGIC;
  x.d3dFormat = format;
  x.w = uint16_t(w);
  x.h = uint16_t(h);
  x.levels = uint8_t(levels);
  x.qualityWord = 3 << 8;
  x.memSz = size;
  return x;
}

// Four-character codes; in little-endian memory they read "DXT1" and "DXT5".
constexpr uint32_t DXT1 = 0x31545844, DXT5 = 0x35545844;

// A byte pattern that depends on seed, so data stored under the wrong entry is noticed. Seed 1
// starts 1, 8, 15; values wrap at 256.
std::vector<uint8_t> bytes_of(size_t n, uint8_t seed)
{
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++)
    v[i] = uint8_t(seed + i * 7);
  return v;
}

// Three textures given out of order, one of odd length so padding shows.
std::vector<uint8_t> sample_pack()
{
  // The sizes are left at 0 because build_pack takes them from the data: the records read back 37,
  // 40 and 13, not the memSz given in the headers.
  std::vector<dxp::Entry> e = {{"wall*", ddsx(DXT1, 64, 64, 7, 2736), 0}, {"floor*", ddsx(DXT5, 32, 32, 6, 1368), 0},
    {"wall$hq*", ddsx(DXT1, 128, 128, 1, 8192), 0}};
  std::vector<std::vector<uint8_t>> d = {bytes_of(37, 1), bytes_of(40, 2), bytes_of(13, 3)};
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(dxp::build_pack(e, d, 0x1234, out, err)) << err;
  return out;
}

// Reads a pack in three steps: the 16-byte file header, the directory behind it, and last the data
// ranges against the file size. The first error ends it, so the damage tests can tell which step
// noticed.
dxp::Error parse_whole(const std::vector<uint8_t> &p, dxp::PackView &v)
{
  dxp::FileHeader h;
  dxp::Error e = dxp::read_header(p.data(), p.size(), h);
  if (e != dxp::OK)
    return e;
  // parse() is given a pointer and a length, so the directory must be known to lie inside the file
  // first. The sum is made in 64 bits, since a dirSize close to 2^32 could wrap in 32 and pass.
  if (p.size() < 16 + uint64_t(h.dirSize))
    return dxp::SHORT_DIRECTORY;
  e = v.parse(p.data() + 16, h.dirSize);
  if (e != dxp::OK)
    return e;
  int bad = -1;
  return v.checkDataRanges(p.size(), bad);
}

// Overwrites four bytes at a byte offset, aligned or not. The vector does not grow, so at + 4 must
// not exceed its size.
void put32(std::vector<uint8_t> &p, size_t at, uint32_t v) { memcpy(p.data() + at, &v, 4); }
uint32_t get32(const std::vector<uint8_t> &p, size_t at)
{
  uint32_t v;
  memcpy(&v, p.data() + at, 4);
  return v;
}

TEST(DxpFormatTest, WrittenPackReadsBack)
{
  std::vector<uint8_t> p = sample_pack();
  dxp::PackView v;
  ASSERT_EQ(parse_whole(p, v), dxp::OK);
  ASSERT_EQ(v.count(), 3);
  EXPECT_STREQ(v.name(0), "floor*");
  EXPECT_STREQ(v.name(1), "wall$hq*");
  EXPECT_STREQ(v.name(2), "wall*");
  // The third argument of build_pack is stored at byte 8, between the version at 4 and the
  // directory size at 12.
  EXPECT_EQ(get32(p, 8), 0x1234u);
  EXPECT_EQ(v.dirSize() % 16, 0u);
  // Listed in the order of the sorted names, not as given: '$' sorts before '*', so "wall$hq*"
  // comes ahead of "wall*".
  const uint8_t seeds[] = {2, 3, 1};
  const size_t sizes[] = {40, 13, 37};
  for (int i = 0; i < 3; i++)
  {
    SCOPED_TRACE(v.name(i));
    dxp::TexRecord r = v.record(i);
    // On disk a record refers to no managed id and no texture yet.
    EXPECT_EQ(r.managedId, -1);
    EXPECT_EQ(r.texture, 0u);
    EXPECT_EQ(size_t(r.dataSize), sizes[i]);
    EXPECT_EQ(r.dataOffset % 8, 0);
    EXPECT_GE(size_t(r.dataOffset), 16 + v.dirSize());
    std::vector<uint8_t> want = bytes_of(sizes[i], seeds[i]);
    EXPECT_EQ(0, memcmp(p.data() + r.dataOffset, want.data(), want.size()));
    EXPECT_EQ(v.header(i).label, DDSX_MAGIC);
    // zero padding up to the next texture; the last one ends the file
    size_t end = size_t(r.dataOffset) + sizes[i];
    size_t next = i < 2 ? size_t(v.record(i + 1).dataOffset) : p.size();
    // Offsets are rounded up to 8: the 40 bytes of "floor*" need no padding, the 13 of "wall$hq*"
    // are followed by 3 zeros, and the last 37 get none.
    EXPECT_EQ(next, i < 2 ? (end + 7) / 8 * 8 : end);
    for (size_t k = end; k < next; k++)
      EXPECT_EQ(p[k], 0);
  }
  EXPECT_EQ(v.header(0).d3dFormat, DXT5);
  EXPECT_EQ(v.header(2).w, 64);
}

TEST(DxpFormatTest, Lookups)
{
  std::vector<uint8_t> p = sample_pack();
  dxp::PackView v;
  ASSERT_EQ(parse_whole(p, v), dxp::OK);
  // find() needs the full name with its '*', while findPrefix() gives the first match in sorted
  // order. So "wall" finds nothing exactly but gives 1 as a prefix, for "wall$hq*". An empty
  // prefix matches the first entry, and an empty name matches none.
  struct
  {
    const char *name;
    bool prefix;
    int want;
  } cases[] = {{"wall*", false, 2}, {"floor*", false, 0}, {"wall", false, -1}, {"zzz*", false, -1}, {"", false, -1},
    {"wall", true, 1}, {"wall*", true, 2}, {"floor", true, 0}, {"f", true, 0}, {"walls", true, -1}, {"a", true, -1},
    {"", true, 0}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.prefix ? v.findPrefix(c.name, strlen(c.name)) : v.find(c.name), c.want);
  }
  EXPECT_EQ(v.find(nullptr), -1);
  EXPECT_EQ(v.name(3), nullptr);
  EXPECT_EQ(v.name(-1), nullptr);
}

TEST(DxpFormatTest, NameConventions)
{
  EXPECT_TRUE(dxp::is_hq_part_name("wall$hq*"));
  EXPECT_FALSE(dxp::is_hq_part_name("wall*"));
  EXPECT_TRUE(dxp::is_tq_name("a$tq*"));
  EXPECT_FALSE(dxp::is_tq_name(nullptr));
  // The "$hq" is cut out and the '*' kept, while text after the '*' is dropped. A name without the
  // mark gives an empty string, which callers can take as "no base".
  EXPECT_EQ(dxp::hq_base_name("wall$hq*"), "wall*");
  EXPECT_EQ(dxp::hq_base_name("a/b$hq*?x"), "a/b*");
  EXPECT_EQ(dxp::hq_base_name("wall*"), "");
}

TEST(DxpFormatTest, WriterRefusals)
{
  // The last case is too large by its sum: 0x7FFFFFF0 + 0x100 is 0x800000F0, which no longer fits
  // a signed 32-bit offset.
  struct
  {
    const char *why;
    std::vector<dxp::Entry> entries;
  } cases[] = {
    {"empty name", {{"", ddsx(DXT1, 4, 4, 1, 8), 8}}},
    {"twice", {{"a*", ddsx(DXT1, 4, 4, 1, 8), 8}, {"a*", ddsx(DXT1, 4, 4, 1, 8), 8}}},
    {"too long", {{std::string(2048, 'x'), ddsx(DXT1, 4, 4, 1, 8), 8}}},
    {"over 2 GiB", {{"a*", ddsx(DXT1, 4, 4, 1, 8), 0x7FFFFFF0u}, {"b*", ddsx(DXT1, 4, 4, 1, 8), 0x100}}},
  };
  for (auto &c : cases)
  {
    SCOPED_TRACE(c.why);
    // lay_out works from the sizes in the entries alone, so the 2 GiB case needs no such memory.
    dxp::Layout l;
    std::string err;
    EXPECT_FALSE(dxp::lay_out(c.entries, 0, l, err));
    EXPECT_FALSE(err.empty());
  }
  // an empty pack is a valid pack
  std::vector<dxp::Entry> none;
  dxp::Layout l;
  std::string err;
  ASSERT_TRUE(dxp::lay_out(none, 0, l, err));
  dxp::PackView v;
  // With no data to follow, the head is the complete file and can be parsed as one.
  EXPECT_EQ(parse_whole(l.head, v), dxp::OK);
  EXPECT_EQ(v.count(), 0);
  EXPECT_EQ(l.fileSize, l.head.size());
}

// Offsets of the directory root's fields in the file (directory at 16).
constexpr size_t ROOT = 16, NAMES_OFS = ROOT + 0, NAMES_CNT = ROOT + 4, HDRS_OFS = ROOT + 16, HDRS_CNT = ROOT + 20,
                 RECS_OFS = ROOT + 32, RECS_CNT = ROOT + 36;

// Each case damages a fresh sample pack, and the expected error names the check that must catch
// it.
TEST(DxpFormatTest, DamagedPacks)
{
  using Mutate = std::function<void(std::vector<uint8_t> &)>;
  // Table and name offsets count from the start of the directory, so the cases add ROOT to reach
  // the byte in the file. Entries of the names table are 8 bytes apart, so + 8 is the second name.
  // In a record, the data offset is at 12 and the size at 16.
  struct
  {
    const char *what;
    Mutate mutate;
    dxp::Error want;
  } cases[] = {
    {"short header", [](auto &p) { p.resize(15); }, dxp::SHORT_HEADER},
    {"magic", [](auto &p) { p[0] = 'X'; }, dxp::BAD_MAGIC},
    {"version 3", [](auto &p) { put32(p, 4, 3); }, dxp::BAD_VERSION},
    {"directory past the file", [](auto &p) { put32(p, 12, uint32_t(p.size())); }, dxp::SHORT_DIRECTORY},
    {"directory smaller than its root", [](auto &p) { put32(p, 12, 40); }, dxp::SHORT_DIRECTORY},
    {"names table past the directory", [](auto &p) { put32(p, NAMES_OFS, get32(p, 12) - 8); }, dxp::NAMES_TABLE},
    {"names table inside the root", [](auto &p) { put32(p, NAMES_OFS, 8); }, dxp::NAMES_TABLE},
    {"negative name count", [](auto &p) { put32(p, NAMES_CNT, 0xFFFFFFFF); }, dxp::NAMES_TABLE},
    {"huge name count", [](auto &p) { put32(p, NAMES_CNT, 0x7FFFFFFF); }, dxp::NAMES_TABLE},
    {"name offset negative", [](auto &p) { put32(p, ROOT + get32(p, NAMES_OFS), 0xFFFFFFFF); }, dxp::BAD_NAME},
    {"name offset past the directory", [](auto &p) { put32(p, ROOT + get32(p, NAMES_OFS), get32(p, 12)); }, dxp::BAD_NAME},
    {"name unterminated",
      [](auto &p) {
        // Points the first name at the last four bytes of the directory and fills them with 'x',
        // so no terminator comes before the end.
        uint32_t dir = get32(p, 12);
        put32(p, ROOT + get32(p, NAMES_OFS), dir - 4);
        memset(p.data() + ROOT + dir - 4, 'x', 4);
      },
      dxp::BAD_NAME},
    {"names out of order",
      [](auto &p) {
        // Swaps the offsets of the first two names, which puts "wall$hq*" ahead of "floor*".
        uint32_t a = get32(p, ROOT + get32(p, NAMES_OFS)), b = get32(p, ROOT + get32(p, NAMES_OFS) + 8);
        put32(p, ROOT + get32(p, NAMES_OFS), b);
        put32(p, ROOT + get32(p, NAMES_OFS) + 8, a);
      },
      dxp::NAMES_UNSORTED},
    {"two equal names", [](auto &p) { put32(p, ROOT + get32(p, NAMES_OFS) + 8, get32(p, ROOT + get32(p, NAMES_OFS))); },
      dxp::NAMES_UNSORTED},
    {"headers table past the directory", [](auto &p) { put32(p, HDRS_OFS, get32(p, 12) - 32); }, dxp::HEADERS_TABLE},
    {"records table past the directory", [](auto &p) { put32(p, RECS_OFS, get32(p, 12) - 24); }, dxp::RECORDS_TABLE},
    {"records count differs", [](auto &p) { put32(p, RECS_CNT, 2); }, dxp::COUNTS_DIFFER},
    {"headers count differs", [](auto &p) { put32(p, HDRS_CNT, 0); }, dxp::COUNTS_DIFFER},
    {"data inside the directory", [](auto &p) { put32(p, ROOT + get32(p, RECS_OFS) + 12, 16); }, dxp::BAD_DATA_RANGE},
    {"data past the end", [](auto &p) { put32(p, ROOT + get32(p, RECS_OFS) + 16, uint32_t(p.size())); },
      dxp::BAD_DATA_RANGE},
    {"negative data size", [](auto &p) { put32(p, ROOT + get32(p, RECS_OFS) + 16, 0xFFFFFFF0); }, dxp::BAD_DATA_RANGE},
    {"negative data offset", [](auto &p) { put32(p, ROOT + get32(p, RECS_OFS) + 12, 0x80000000); }, dxp::BAD_DATA_RANGE},
    {"empty tables at any offset",
      [](auto &p) {
        // With a count of zero there is nothing to read from a table, so its offset must not be
        // judged.
        put32(p, NAMES_CNT, 0), put32(p, HDRS_CNT, 0), put32(p, RECS_CNT, 0);
        put32(p, NAMES_OFS, 0xFFFFFFFF), put32(p, HDRS_OFS, 0xFFFFFFFF);
      },
      dxp::OK},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> p = sample_pack();
    c.mutate(p);
    dxp::PackView v;
    dxp::Error e = parse_whole(p, v);
    EXPECT_EQ(e, c.want) << dxp::error_text(e);
    // BAD_DATA_RANGE is found after the directory has been parsed, so the view keeps its entries
    // then. After the other errors it must be empty.
    if (e != dxp::OK && e != dxp::BAD_DATA_RANGE)
    {
      EXPECT_EQ(v.count(), 0);
    }
  }
}

TEST(DxpFormatTest, EveryTruncationOfTheDirectoryIsRefused)
{
  std::vector<uint8_t> p = sample_pack();
  dxp::FileHeader h;
  ASSERT_EQ(dxp::read_header(p.data(), p.size(), h), dxp::OK);
  dxp::PackView whole;
  ASSERT_EQ(whole.parse(p.data() + 16, h.dirSize), dxp::OK);
  // the last name ends the directory's contents; what follows is alignment
  size_t used = 0;
  // Takes the furthest end of a name, with its terminator, so the result does not depend on the
  // order in which the names are stored.
  for (int i = 0; i < whole.count(); i++)
    used = std::max(used, size_t(whole.name(i) - reinterpret_cast<const char *>(whole.data())) + strlen(whole.name(i)) + 1);
  // Makes sure the loop below meets both outcomes: lengths that cut into a name, and lengths that
  // lose only alignment bytes.
  ASSERT_LT(used, h.dirSize);
  for (uint32_t n = 0; n <= h.dirSize; n++)
  {
    // a private copy of exactly n bytes, so the sanitizer sees a read past them
    std::vector<uint8_t> dir(p.begin() + 16, p.begin() + 16 + n);
    dxp::PackView v;
    // For n = 0 a null pointer is passed on purpose, since data() of an empty vector may or may
    // not be null.
    dxp::Error e = v.parse(n ? dir.data() : nullptr, n);
    if (n < used)
      EXPECT_NE(e, dxp::OK) << n;
    else
      EXPECT_EQ(e, dxp::OK) << n;
  }
}
} // namespace
