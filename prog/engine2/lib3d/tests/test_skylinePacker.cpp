// Skyline packer: the worked examples, tie rules, level trimming and joining, rotation, the
// waste map, the batch insert, and invariants over random sequences.
#include <3d/vx_skylinePacker.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
bool overlap(const PackRect &a, const PackRect &b)
{
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
bool same_levels(const std::vector<SkylineLevel> &a, std::vector<SkylineLevel> b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width)
      return false;
  return true;
}
void check_levels(const SkylinePacker &p)
{
  ASSERT_FALSE(p.levels.empty());
  int x = 0;
  for (size_t i = 0; i < p.levels.size(); i++)
  {
    ASSERT_EQ(p.levels[i].x, x);
    ASSERT_GT(p.levels[i].width, 0);
    if (i)
    {
      ASSERT_NE(p.levels[i].y, p.levels[i - 1].y);
    }
    x += p.levels[i].width;
  }
  ASSERT_EQ(x, p.binWidth);
}
} // namespace

TEST(SkylinePacker, FirstInsertByEitherRule)
{
  for (int rule : {SKYLINE_BOTTOM_LEFT, SKYLINE_MIN_WASTE})
  {
    SkylinePacker p(100, 50, false);
    EXPECT_EQ(p.insert(30, 10, rule, false), (PackRect{0, 0, 30, 10}));
    EXPECT_TRUE(same_levels(p.levels, {{0, 10, 30}, {30, 0, 70}}));
    EXPECT_FLOAT_EQ(p.occupancy(), 300.0f / 5000.0f);
  }
  // Any other rule places nothing.
  SkylinePacker p(100, 50, false);
  EXPECT_EQ(p.insert(30, 10, 7, false), PackRect{});
}

TEST(SkylinePacker, FailuresLeaveTheLevels)
{
  SkylinePacker p(100, 50, false);
  p.insert(60, 40, SKYLINE_BOTTOM_LEFT, false);
  auto before = p.levels;
  EXPECT_EQ(p.insert(101, 1, SKYLINE_BOTTOM_LEFT, false), PackRect{});
  // 50 wide must sit at x = 0 (over the 40-high level) or x = 40 (over it too): no room below 50.
  EXPECT_EQ(p.insert(50, 20, SKYLINE_MIN_WASTE, false), PackRect{});
  EXPECT_TRUE(same_levels(p.levels, before));
  EXPECT_EQ(p.usedArea, 2400u);
}

TEST(SkylinePacker, RotationInANarrowBin)
{
  SkylinePacker p(40, 10, false);
  EXPECT_EQ(p.insert(10, 40, SKYLINE_BOTTOM_LEFT, false), PackRect{});
  EXPECT_EQ(p.insert(10, 40, SKYLINE_BOTTOM_LEFT, true), (PackRect{0, 0, 40, 10}));
}

TEST(SkylinePacker, TieRules)
{
  // Levels: (0, 10, 20), (20, 0, 10), (30, 10, 40), (70, 0, 30): tops for a 10x5 are 15, 5,
  // 15, 5: bottom-left takes the narrower of the two at 5 (x = 20, width 10).
  SkylinePacker p(100, 100, false);
  p.levels = {{0, 10, 20}, {20, 0, 10}, {30, 10, 40}, {70, 0, 30}};
  EXPECT_EQ(p.insertBottomLeft(10, 5, false), (PackRect{20, 0, 10, 5}));
  // Minimum waste: a 10x5 wastes nothing on either level of height 0 or 10; equal waste takes the
  // lower top, full ties the leftmost.
  SkylinePacker q(100, 100, false);
  q.levels = {{0, 10, 20}, {20, 0, 10}, {30, 10, 40}, {70, 0, 30}};
  EXPECT_EQ(q.insertMinWaste(10, 5, false), (PackRect{20, 0, 10, 5}));
  SkylinePacker r(100, 100, false);
  r.levels = {{0, 5, 30}, {30, 9, 20}, {50, 5, 50}};
  EXPECT_EQ(r.insertMinWaste(10, 5, false), (PackRect{0, 5, 10, 5}));
  // Bottom-left with equal tops on levels of equal width: the leftmost.
  SkylinePacker b(100, 100, false);
  b.levels = {{0, 5, 30}, {30, 9, 40}, {70, 5, 30}};
  EXPECT_EQ(b.insertBottomLeft(10, 5, false), (PackRect{0, 5, 10, 5}));
}

TEST(SkylinePacker, PlacementTrimsAndJoinsLevels)
{
  SkylinePacker p(100, 100, false);
  p.levels = {{0, 20, 30}, {30, 10, 20}, {50, 20, 50}};
  // 60 wide rests at 20 from x = 0 or x = 30; the narrower level wins. It covers the second
  // level completely (removed) and ends inside the third (shortened from the left).
  PackRect r = p.insertBottomLeft(60, 5, false);
  EXPECT_EQ(r, (PackRect{30, 20, 60, 5}));
  EXPECT_TRUE(same_levels(p.levels, {{0, 20, 30}, {30, 25, 60}, {90, 20, 10}}));
  // A placement that brings a level to its neighbour's height is joined with it.
  EXPECT_EQ(p.insertBottomLeft(30, 5, false), (PackRect{0, 20, 30, 5}));
  EXPECT_TRUE(same_levels(p.levels, {{0, 25, 90}, {90, 20, 10}}));
}

TEST(SkylinePacker, WasteMapFillsTheGapUnderAPlacement)
{
  SkylinePacker p(100, 100, true);
  EXPECT_TRUE(p.wasteMap.freeRects.empty());
  EXPECT_EQ(p.insert(50, 40, SKYLINE_BOTTOM_LEFT, false), (PackRect{0, 0, 50, 40}));
  // A wide rectangle over both levels leaves a 50x40 gap on the right.
  EXPECT_EQ(p.insert(100, 10, SKYLINE_BOTTOM_LEFT, false), (PackRect{0, 40, 100, 10}));
  ASSERT_EQ(p.wasteMap.freeRects.size(), 1u);
  EXPECT_EQ(p.wasteMap.freeRects[0], (PackRect{50, 0, 50, 40}));
  EXPECT_EQ(p.wasteMap.maxFreeWidth, 65535);
  // The next one goes into the gap, the skyline is not touched.
  auto before = p.levels;
  EXPECT_EQ(p.insert(30, 30, SKYLINE_MIN_WASTE, false), (PackRect{50, 0, 30, 30}));
  EXPECT_TRUE(same_levels(p.levels, before));
  EXPECT_EQ(p.usedArea, uint64_t(2000 + 1000 + 900));
}

TEST(SkylinePacker, InsertBatch)
{
  SkylinePacker p(64, 64, false);
  std::vector<PackItem> items = {{32, 32, 7}, {64, 16, 8}, {32, 48, 9}, {70, 1, 10}};
  std::vector<PackedItem> out = {{1, 1, 1, 1, 1}};
  p.insertBatch(items, out, SKYLINE_BOTTOM_LEFT, false);
  // Cleared first; the 70-wide item stays.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, 10);
  ASSERT_EQ(out.size(), 3u);
  // Lowest top first: the 64x16 (top 16), then 32x32 over it, then 32x48 does not fit (16+48),
  // so the order is 8, 7 and 9 only if it fits: check placements by id instead.
  std::vector<PackRect> rects;
  for (const PackedItem &o : out)
  {
    rects.push_back({o.x, o.y, o.width, o.height});
    EXPECT_TRUE(o.id == 7 || o.id == 8 || o.id == 9);
  }
  EXPECT_EQ(out[0].id, 8);
  for (size_t i = 0; i < rects.size(); i++)
    for (size_t j = i + 1; j < rects.size(); j++)
      EXPECT_FALSE(overlap(rects[i], rects[j]));
  EXPECT_EQ(p.usedArea, uint64_t(32 * 32 + 64 * 16 + 32 * 48));
}

TEST(SkylinePacker, RandomSequencesKeepTheInvariants)
{
  std::mt19937 rng(77);
  for (int round = 0; round < 24; round++)
  {
    const int W = 200, H = 150;
    bool waste = round % 2, rot = round % 3 == 0;
    int rule = round % 4 < 2 ? SKYLINE_BOTTOM_LEFT : SKYLINE_MIN_WASTE;
    SkylinePacker p(W, H, waste);
    std::vector<PackRect> placed;
    uint64_t used = 0;
    for (int step = 0; step < 250; step++)
    {
      int w = 1 + int(rng() % 30), h = 1 + int(rng() % 30);
      PackRect r = p.insert(w, h, rule, rot);
      if (r.height == 0)
        continue;
      ASSERT_TRUE((r.width == w && r.height == h) || (rot && r.width == h && r.height == w));
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= W && r.y + r.height <= H);
      for (const PackRect &o : placed)
        ASSERT_FALSE(overlap(r, o)) << "round " << round << " step " << step;
      // Nothing placed lies above the skyline where the rectangle stands.
      for (const SkylineLevel &l : p.levels)
        if (l.x < r.x + r.width && r.x < l.x + l.width)
        {
          ASSERT_GE(l.y, r.y + r.height);
        }
      placed.push_back(r);
      used += uint64_t(w) * uint64_t(h);
      check_levels(p);
      ASSERT_EQ(p.usedArea, used);
    }
    EXPECT_GT(p.occupancy(), 0.5f) << "round " << round;
  }
}
