// Name map stream layouts: exact bytes of small tables in both byte orders, round trips,
// id remapping between bucket counts, and truncated or lying input refused.
#include <util/vx_nameMap.h>
#include <util/vx_seqHashNameMap.h>
#include <ioSys/vx_memIo.h>
#include "fatalToStderr.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> Bytes;

struct Saved
{
  DynamicMemGeneralSaveCB cb{default_allocator};
  // Copies the bytes out, so the result outlives the save callback and its buffer.
  Bytes bytes() const { return Bytes(cb.data, cb.data + cb.size); }
};

// With native false the multi-byte numbers are written in the opposite byte order. The map is
// taken by non-const reference because saving a SeqHashNameMap also sets up its lookups.
template <typename M>
Bytes save_of(M &m, bool native = true)
{
  Saved s;
  m.save(s.cb, native);
  return s.bytes();
}

Bytes save_legacy(const HashNameMap &m, bool native = true)
{
  Saved s;
  m.saveLegacy(s.cb, native);
  return s.bytes();
}

// Lets an expected stream be spelled out field by field, one braced group for each part of the
// layout.
Bytes cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Takes the characters without a terminator, since the layouts store lengths instead.
Bytes txt(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct Hashed : HashNameMap
{
  explicit Hashed(int buckets) : HashNameMap(default_allocator, string_allocator, buckets) {}
};

enum Layout
{
  COMPACT,
  LEGACY
};

// Reports through consumed how far the stream was read, also when the load fails. remap is filled
// only where the stored bucket count differs from that of the map.
bool load_hashed(HashNameMap &m, Layout l, const Bytes &b, NameIdRemap &remap, bool native = true, int *consumed = nullptr)
{
  MemGeneralLoadCB cb(b.data(), int(b.size()));
  bool ok = l == COMPACT ? m.load(cb, native, remap) : m.loadLegacy(cb, native, remap);
  if (consumed)
    *consumed = cb.tell();
  return ok;
}

bool load_name_map(NameMap &m, const Bytes &b, bool native = true, int *consumed = nullptr)
{
  MemGeneralLoadCB cb(b.data(), int(b.size()));
  bool ok = m.load(cb, native);
  if (consumed)
    *consumed = cb.tell();
  return ok;
}

// A NameMap with the slots a, null, bc.
void fill_with_hole(NameMap &m)
{
  m.addNameId("a");
  m.addNameId("x");
  m.addNameId("bc");
  // Slot 1 stays in the table as a null name, so "bc" keeps the id 2.
  m.delNameId(1);
}

// Two buckets: djb2("a") and djb2("c") are even, djb2("b") odd, so bucket 0 holds a, c and
// bucket 1 holds b; the ids are a 0, b 1, c 2.
void fill_abc(HashNameMap &m)
{
  // An id is position * bucket count + bucket: c is second in bucket 0 of 2, so 1 * 2 + 0 = 2.
  m.addNameId("a");
  m.addNameId("b");
  m.addNameId("c");
}

std::vector<std::string> sample_names(int n)
{
  std::vector<std::string> out;
  // 100003 is a prime, so the numbers do not repeat for the small n used here. For i = 13 it is
  // 102947 % 100003 = 2944 with 13 % 5 = 3 underscores, "param_2944___".
  for (int i = 0; i < n; i++)
    out.push_back("param_" + std::to_string(i * 7919 % 100003) + std::string(i % 5, '_'));
  return out;
}
} // namespace

TEST(NameMapLayout, ExactBytesInBothOrders)
{
  NameMap m;
  fill_with_hole(m);
  // A 32-bit count, a 16-bit length for each slot, the texts run together, then zeros up to a
  // multiple of 4: 4 + 6 + 3 = 13, padded to 16. The null slot is written with length 0, which is
  // why it can't be told from an empty name afterwards.
  const Bytes native = cat({{3, 0, 0, 0}, {1, 0, 0, 0, 2, 0}, txt("abc"), {0, 0, 0}});
  const Bytes reversed = cat({{0, 0, 0, 3}, {0, 1, 0, 0, 0, 2}, txt("abc"), {0, 0, 0}});
  EXPECT_EQ(save_of(m), native);
  EXPECT_EQ(save_of(m, false), reversed);

  for (bool order : {true, false})
  {
    NameMap back;
    // Must be gone after the load, which replaces the content and does not add to it.
    back.addNameId("stale");
    int consumed = 0;
    ASSERT_TRUE(load_name_map(back, order ? native : reversed, order, &consumed));
    EXPECT_EQ(consumed, 16); // padding consumed
    ASSERT_EQ(back.nameCount(), 3);
    EXPECT_EQ(back.liveCount(), 3); // the null slot comes back as a live empty name
    EXPECT_STREQ(back.getName(0), "a");
    EXPECT_STREQ(back.getName(1), "");
    EXPECT_STREQ(back.getName(2), "bc");
  }

  NameMap empty;
  EXPECT_EQ(save_of(empty), (Bytes{0, 0, 0, 0}));
  NameMap back;
  EXPECT_TRUE(load_name_map(back, Bytes{0, 0, 0, 0}));
  EXPECT_EQ(back.nameCount(), 0);
}

TEST(NameMapLayout, RoundTripOfManyNames)
{
  NameMap m;
  for (const std::string &s : sample_names(500))
    m.addNameId(s.c_str());
  m.addNameId(std::string(32766, 'L').c_str()); // the longest name the layout holds
  for (bool order : {true, false})
  {
    Bytes b = save_of(m, order);
    // The padding keeps the size a multiple of 4 whatever the names add up to.
    EXPECT_EQ(b.size() % 4, 0u);
    NameMap back;
    ASSERT_TRUE(load_name_map(back, b, order));
    ASSERT_EQ(back.nameCount(), m.nameCount());
    for (int i = 0; i < m.nameCount(); i++)
      ASSERT_STREQ(back.getName(i), m.getName(i));
  }
}

TEST(NameMapLayout, LyingOrTruncatedInputLeavesAnEmptyMap)
{
  NameMap m;
  fill_with_hole(m);
  const Bytes good = save_of(m);
  // The counts and lengths are stored low byte first: 0x70, 0x11, 1, 0 is 0x11170 = 70000, and
  // 0xFF, 0x7F is 32767, one above the limit. In the fourth case two lengths of 16 need 32 bytes
  // of text where 5 follow. In the last one 65535 names would need 131070 bytes of lengths and the
  // stream ends after the count.
  struct Case
  {
    const char *what;
    Bytes bytes;
  } cases[] = {
    {"count of 70000", cat({{0x70, 0x11, 1, 0}, Bytes(16, 0)})},
    {"count of 65536", {0, 0, 1, 0, 0, 0}},
    {"length above 32766", cat({{1, 0, 0, 0}, {0xFF, 0x7F}, Bytes(64, 'x')})},
    {"lengths beyond the data", cat({{2, 0, 0, 0}, {0x10, 0x00, 0x10, 0x00}, txt("short")})},
    {"huge count, no lengths", {0xFF, 0xFF, 0, 0}},
  };
  for (const Case &c : cases)
  {
    NameMap back;
    // A failed load must not leave the earlier content behind either.
    back.addNameId("stale");
    EXPECT_FALSE(load_name_map(back, c.bytes)) << c.what;
    EXPECT_EQ(back.nameCount(), 0) << c.what;
    EXPECT_EQ(back.liveCount(), 0) << c.what;
  }
  // Each shorter prefix of the 16 bytes has to fail. From 13 bytes on the names are complete and
  // only padding is missing, and that is still an error.
  for (size_t cut = 0; cut < good.size(); cut++)
  {
    NameMap back;
    EXPECT_FALSE(load_name_map(back, Bytes(good.begin(), good.begin() + cut))) << cut;
    EXPECT_EQ(back.nameCount(), 0) << cut;
  }
}

TEST(NameMapLayout, NamesTooLongForTheLayoutAreFatal)
{
  // The child process starts the test binary afresh instead of going on from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      fatal_handler = fatal_to_stderr;
      NameMap m;
      m.addNameId(std::string(32767, 'x').c_str());
      save_of(m);
    },
    testing::ExitedWithCode(1), "NameMap::save: a name of 32767 bytes does not fit the layout");
}

TEST(HashedLayouts, ExactBytesOfASmallTable)
{
  Hashed m(2);
  fill_abc(m);
  // The expected bytes below rest on this spread over the buckets, so it is checked first.
  ASSERT_EQ(m.getNameId("a"), 0);
  ASSERT_EQ(m.getNameId("b"), 1);
  ASSERT_EQ(m.getNameId("c"), 2);

  // compact: header 2 buckets with width code 1, total 3, names by bucket, padding to 12
  EXPECT_EQ(save_of(m), cat({{0x02, 0x40, 3}, {1, 'a', 1, 'c', 1, 'b'}, {0, 0, 0}}));
  // The header is one 16-bit number, 0x4002: the top two bits give the width of the total, the low
  // bits the bucket count. It is the only part that changes here, because the total and the
  // lengths are single bytes. 3 + 6 = 9 bytes are padded to 12.
  EXPECT_EQ(save_of(m, false), cat({{0x40, 0x02, 3}, {1, 'a', 1, 'c', 1, 'b'}, {0, 0, 0}}));
  // legacy: total, bucket count, per bucket its count and lengths, the names, padding
  EXPECT_EQ(save_legacy(m), cat({{3, 0, 0, 0}, {2, 0}, {2, 0, 1, 0, 1, 0}, {1, 0, 1, 0}, txt("acb"), {0}}));
  // Buckets follow each other, so the text reads "acb" and not "abc". The size is 4 + 2 + 6 + 4 +
  // 3 = 19, padded to 20.
  EXPECT_EQ(save_legacy(m, false), cat({{0, 0, 0, 3}, {0, 2}, {0, 2, 0, 1, 0, 1}, {0, 1, 0, 1}, txt("acb"), {0}}));

  for (Layout l : {COMPACT, LEGACY})
    for (bool order : {true, false})
    {
      Hashed back(2);
      back.addNameId("stale");
      NameIdRemap remap;
      int consumed = 0;
      Bytes b = l == COMPACT ? save_of(m, order) : save_legacy(m, order);
      ASSERT_TRUE(load_hashed(back, l, b, remap, order, &consumed)) << l << order;
      EXPECT_EQ(consumed, int(b.size()));
      // Stored and own bucket counts agree, so the ids stay as they were and no remap is needed.
      EXPECT_TRUE(remap.empty());
      EXPECT_EQ(back.nameCountTotal(), 3);
      EXPECT_EQ(back.getNameId("stale"), -1);
      for (int id = 0; id < 3; id++)
        EXPECT_STREQ(back.getName(id), m.getName(id));
    }
}

TEST(HashedLayouts, EmptyCompactTableIsFourBytes)
{
  Hashed m(8);
  const Bytes b = save_of(m);
  // Width code 0 means that no total is stored: the 2-byte header is followed by padding alone.
  EXPECT_EQ(b, (Bytes{8, 0, 0, 0}));
  Hashed back(8);
  back.addNameId("stale");
  NameIdRemap remap;
  // A leftover row from an earlier load, which this load has to clear.
  remap.push_back(Tab<int>());
  int consumed = 0;
  ASSERT_TRUE(load_hashed(back, COMPACT, b, remap, true, &consumed));
  EXPECT_EQ(consumed, 4);
  EXPECT_EQ(back.nameCountTotal(), 0);
  EXPECT_TRUE(remap.empty());
  // into a map of another bucket count as well
  Hashed other(16);
  ASSERT_TRUE(load_hashed(other, COMPACT, b, remap));
  EXPECT_TRUE(remap.empty());
}

TEST(HashedLayouts, CompactLengthPrefixes)
{
  // Lengths below 128 take one byte. Up to 16383 they take two, the first marked with the top bits
  // 10, and above that three, marked 11. The high byte comes first: 300 = 0x012C gives 0x81, 0x2C,
  // and 100000 = 0x0186A0 gives 0xC1, 0x86, 0xA0. The cases sit on both sides of each step.
  struct
  {
    int len;
    Bytes prefix;
  } cases[] = {{0, {0x00}}, {1, {0x01}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {300, {0x81, 0x2C}}, {16383, {0xBF, 0xFF}},
    {16384, {0xC0, 0x40, 0x00}}, {100000, {0xC1, 0x86, 0xA0}}};
  for (auto &c : cases)
  {
    Hashed m(1);
    std::string name(c.len, 'n');
    m.addNameId(name.c_str());
    const Bytes b = save_of(m);
    ASSERT_GE(b.size(), 3 + c.prefix.size());
    // The prefix starts at 3, behind the 2-byte header and the total, which takes one byte for a
    // single name.
    EXPECT_EQ(Bytes(b.begin() + 3, b.begin() + 3 + c.prefix.size()), c.prefix) << c.len;
    // Rounded up to a multiple of 4: for a length of 300, 3 + 2 + 300 = 305 becomes 308.
    EXPECT_EQ(b.size(), (3 + c.prefix.size() + c.len + 3) / 4 * 4) << c.len;
    Hashed back(1);
    NameIdRemap remap;
    ASSERT_TRUE(load_hashed(back, COMPACT, b, remap)) << c.len;
    EXPECT_EQ(back.getName(0), name) << c.len;
  }
}

TEST(HashedLayouts, TotalWidthFollowsTheNameCount)
{
  // The total is stored in 1 byte up to 255, in 2 up to 65535 and in 4 above that. Code 3
  // therefore stands for 4 bytes, not 3.
  struct
  {
    int names;
    int code;
    int total_bytes;
  } cases[] = {{1, 1, 1}, {255, 1, 1}, {256, 2, 2}, {65535, 2, 2}, {65536, 3, 4}};
  for (auto &c : cases)
  {
    Hashed m(256);
    for (int i = 0; i < c.names; i++)
      m.addNameId(std::to_string(i).c_str());
    const Bytes b = save_of(m);
    // The second byte is the high half of the header. 256 buckets set its lowest bit, so code 1
    // makes it 0x41, and the shift leaves 1.
    EXPECT_EQ(b[1] >> 6, c.code) << c.names;
    // Starts from zero because the copy below fills just the low bytes.
    uint32_t total = 0;
    memcpy(&total, b.data() + 2, c.total_bytes);
    EXPECT_EQ(int(total), c.names);
    Hashed back(256);
    NameIdRemap remap;
    ASSERT_TRUE(load_hashed(back, COMPACT, b, remap)) << c.names;
    ASSERT_EQ(back.nameCountTotal(), c.names);
    for (int i = 0; i < c.names; i += 97)
      ASSERT_EQ(back.getNameId(std::to_string(i).c_str()), m.getNameId(std::to_string(i).c_str()));
  }
}

TEST(HashedLayouts, OtherBucketCountsAreRemapped)
{
  Hashed m(8);
  const std::vector<std::string> names = sample_names(200);
  for (const std::string &s : names)
    m.addNameId(s.c_str());
  for (Layout l : {COMPACT, LEGACY})
    for (int own : {16, 4, 1})
    {
      Hashed back(own);
      NameIdRemap remap;
      const bool order = own != 4; // both byte orders along the way
      const Bytes b = l == COMPACT ? save_of(m, order) : save_legacy(m, order);
      ASSERT_TRUE(load_hashed(back, l, b, remap, order)) << l << own;
      // One row for each stored bucket, holding the new ids in the stored order.
      ASSERT_EQ(remap.size(), 8);
      int64_t entries = 0;
      for (const Tab<int> &row : remap)
        entries += row.size();
      EXPECT_EQ(entries, 200);
      for (const std::string &s : names)
      {
        // The old id picks row old_id % 8 and the entry old_id / 8 in it; id 19 is entry 2 of row
        // 3.
        int old_id = m.getNameId(s.c_str());
        int new_id = remap_name_id(remap, old_id);
        ASSERT_EQ(new_id, back.getNameId(s.c_str())) << s;
        ASSERT_STREQ(back.getName(new_id), s.c_str());
      }
      // a position beyond its row, and ids that are no ids
      int longest = 0;
      for (const Tab<int> &row : remap)
        longest = std::max(longest, int(row.size()));
      // Row 3, entry longest: as no row has more than longest entries, this is past the end of
      // that row too.
      EXPECT_EQ(remap_name_id(remap, 3 + longest * 8), -1);
      EXPECT_EQ(remap_name_id(remap, -1), -1);
      EXPECT_EQ(remap_name_id(NameIdRemap(), 5), -1);
    }
}

TEST(HashedLayouts, LyingOrTruncatedInputIsRefused)
{
  // 12 is not a power of two. 0xC0, 0xC6, 0x2D, 0x00 is 3000000 in the 4-byte form of width code
  // 3, and the prefix 0xBF, 0xFF claims 16383 characters where 5 follow. In the legacy cases two
  // buckets of one name each exceed the total of 1, and the lengths 0x00, 0x10 are 4096 each with
  // one character behind them.
  struct Case
  {
    const char *what;
    Layout layout;
    Bytes bytes;
  } cases[] = {
    {"compact: 12 buckets", COMPACT, cat({{12, 0x40, 1}, {1, 'a', 0, 0}})},
    {"compact: 0 buckets", COMPACT, cat({{0, 0x40, 1}, {1, 'a', 0, 0}})},
    {"compact: total 3000000", COMPACT, cat({{8, 0xC0}, {0xC0, 0xC6, 0x2D, 0x00}, Bytes(64, 1)})},
    {"compact: name beyond the data", COMPACT, cat({{8, 0x40, 1}, {0xBF, 0xFF}, txt("short")})},
    {"compact: fewer names than the total", COMPACT, cat({{8, 0x40, 3}, {1, 'a', 1, 'b'}})},
    {"legacy: total 65536", LEGACY, cat({{0, 0, 1, 0}, {8, 0}, Bytes(64, 0)})},
    {"legacy: bucket counts above the total", LEGACY, cat({{1, 0, 0, 0}, {2, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}, txt("ab")})},
    {"legacy: 0 stored buckets", LEGACY, cat({{0, 0, 0, 0}, {0, 0}, {0, 0}})},
    {"legacy: 0 stored buckets with names", LEGACY, cat({{1, 0, 0, 0}, {0, 0}, {1, 0}})},
    {"legacy: length above 32766", LEGACY, cat({{1, 0, 0, 0}, {1, 0}, {1, 0, 0xFF, 0x7F}, Bytes(64, 'x')})},
    {"legacy: names beyond the data", LEGACY, cat({{2, 0, 0, 0}, {1, 0}, {2, 0, 0x00, 0x10, 0x00, 0x10}, txt("x")})},
  };
  for (const Case &c : cases)
  {
    Hashed back(8);
    NameIdRemap remap;
    EXPECT_FALSE(load_hashed(back, c.layout, c.bytes, remap)) << c.what;
  }

  Hashed m(2);
  fill_abc(m);
  for (Layout l : {COMPACT, LEGACY})
  {
    const Bytes good = l == COMPACT ? save_of(m) : save_legacy(m);
    // Both the plain load (2 buckets) and the remapping one (8) must notice each cut, the one that
    // only lacks padding included.
    for (size_t cut = 0; cut < good.size(); cut++)
      for (int own : {2, 8})
      {
        Hashed back(own);
        NameIdRemap remap;
        EXPECT_FALSE(load_hashed(back, l, Bytes(good.begin(), good.begin() + cut), remap)) << l << cut;
        for (int id = 0; id < 3 * own; id++) // whatever was read is whole
        {
          // A name that made it in before the failure must be found under its own id; unused ids
          // give null.
          if (const char *s = back.getName(id))
          {
            EXPECT_EQ(back.getNameId(s), id);
          }
        }
      }
  }
}

TEST(HashedLayouts, MapWithoutBuckets)
{
  // There is no bucket to put a name in, so a table with names can't be loaded.
  Hashed none(0);
  Hashed m(2);
  fill_abc(m);
  for (Layout l : {COMPACT, LEGACY})
  {
    NameIdRemap remap;
    EXPECT_FALSE(load_hashed(none, l, l == COMPACT ? save_of(m) : save_legacy(m), remap)) << l;
    EXPECT_EQ(none.nameCountTotal(), 0);
  }
  const Bytes empty_legacy = save_legacy(none);
  // 4 bytes of total, 2 of bucket count and 2 of padding.
  EXPECT_EQ(empty_legacy, (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
  NameIdRemap remap;
  // The same eight zero bytes are refused by a map with 8 buckets in the test above; only a map
  // that has none itself takes them.
  EXPECT_TRUE(load_hashed(none, LEGACY, empty_legacy, remap));
  SeqHashNameMap seq(default_allocator, string_allocator, 0);
  EXPECT_EQ(save_of(seq), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(seq.getNameId("a"), -1);
}

TEST(SeqHashNameMapLayout, SlotsInBucketOrder)
{
  SeqHashNameMap m(default_allocator, string_allocator, 2);
  EXPECT_EQ(m.getNameId("a"), -1); // nothing written yet
  fill_abc(m);
  // Slots are numbered as they are written, a 0, c 1, b 2. The lookups by slot below depend on
  // this save having run.
  EXPECT_EQ(save_of(m), cat({{3, 0, 0, 0}, {1, 0, 1, 0, 1, 0}, txt("acb"), {0, 0, 0}}));
  EXPECT_EQ(m.getNameId("a"), 0);
  EXPECT_EQ(m.getNameId("c"), 1);
  EXPECT_EQ(m.getNameId("b"), 2);
  EXPECT_EQ(m.getNameId("d"), -1);
  EXPECT_EQ(m.getNameId(nullptr), -1);
  // The hashed id is the one a HashNameMap would give, here 1 * 2 + 0, and differs from the slot
  // 1.
  EXPECT_EQ(m.getHashedNameId("c"), 2);

  SeqHashNameMap big(default_allocator, string_allocator, 64);
  for (const std::string &s : sample_names(300))
    big.addNameId(s.c_str());
  NameMap back;
  // The stream has the NameMap layout, so a plain map can read it and its ids are the slots. This
  // save also makes the getNameId calls on big valid.
  ASSERT_TRUE(load_name_map(back, save_of(big, false), false));
  ASSERT_EQ(back.nameCount(), 300);
  for (const std::string &s : sample_names(300))
    ASSERT_STREQ(back.getName(big.getNameId(s.c_str())), s.c_str());
}
