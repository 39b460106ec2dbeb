// Guillotine packer: the worked sequence, the rules' choices, bounds, merging, freeing, the
// batch insert, and an invariant check over random sequences (placed and free rectangles tile
// the bin exactly, without overlap).
#include <3d/vx_guillotinePacker.h>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
bool overlap(const PackRect &a, const PackRect &b)
{
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
int64_t area(const PackRect &r) { return int64_t(r.width) * r.height; }
} // namespace

TEST(GuillotinePacker, WorkedSequence)
{
  GuillotinePacker p;
  p.init(256, 256);
  struct Step
  {
    int w, h;
    PackRect want;
  } steps[] = {
    {2, 2, {0, 0, 2, 2}},
    {100, 50, {2, 0, 100, 50}},
    {60, 40, {102, 0, 60, 40}},
    {200, 100, {2, 50, 200, 100}},
    {120, 120, {0, 0, 0, 0}},
    {56, 50, {162, 0, 56, 50}},
  };
  for (const Step &s : steps)
  {
    PackRect r = p.insert(s.w, s.h, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
    EXPECT_EQ(r, s.want) << s.w << "x" << s.h << " got " << r.x << "," << r.y << "," << r.width << "," << r.height;
  }
  EXPECT_EQ(p.getFreeArea(), 35332);
  EXPECT_EQ(p.usedArea, 256 * 256 - 35332);
}

TEST(GuillotinePacker, WholeBinExactFitAndBounds)
{
  for (bool merge : {true, false})
  {
    GuillotinePacker p(64, 32);
    PackRect r = p.insert(64, 32, merge, FREE_RECT_BEST_AREA_FIT, SPLIT_MINIMIZE_AREA, false);
    EXPECT_EQ(r, (PackRect{0, 0, 64, 32}));
    EXPECT_TRUE(p.freeRects.empty());
    if (merge)
    {
      EXPECT_EQ(p.maxFreeWidth, 0);
      EXPECT_EQ(p.maxFreeHeight, 0);
    }
    else
    {
      // The exact fit leaves the bounds; the next insert scans the empty list and drops them.
      EXPECT_EQ(p.maxFreeWidth, 64);
      EXPECT_EQ(p.insert(1, 1, merge, 1, 2, false), PackRect{});
      EXPECT_EQ(p.maxFreeWidth, 0);
      EXPECT_EQ(p.maxFreeHeight, 0);
    }
  }
}

TEST(GuillotinePacker, QuickRejectAndRotation)
{
  GuillotinePacker p(100, 20);
  // Too tall upright: rejected by the bounds, nothing scanned or changed.
  EXPECT_EQ(p.insert(10, 30, true, 1, 2, false), PackRect{});
  EXPECT_EQ(p.freeRects.size(), 1u);
  // With rotation only a side above the larger bound is refused; 10x30 fits as 30x10.
  PackRect r = p.insert(10, 30, true, 1, 2, true);
  EXPECT_EQ(r, (PackRect{0, 0, 30, 10}));
  EXPECT_EQ(p.insert(10, 101, true, 1, 2, true), PackRect{});
  // An exact rotated fit is taken at once.
  GuillotinePacker q(20, 50);
  EXPECT_EQ(q.insert(50, 20, true, 1, 2, true), (PackRect{0, 0, 20, 50}));
}

TEST(GuillotinePacker, RulesChooseTheExpectedFreeRectangle)
{
  // Three free rectangles, in this order: 40x40, 30x60, 50x20. Placing 20x20:
  struct Case
  {
    int rule;
    int wantIndex;
  } cases[] = {
    {FREE_RECT_BEST_AREA_FIT, 2},        // areas 1600, 1800, 1000
    {FREE_RECT_BEST_SHORT_SIDE_FIT, 2},  // short leftovers 20, 10, 0
    {FREE_RECT_BEST_LONG_SIDE_FIT, 0},   // long leftovers 20, 40, 30
    {FREE_RECT_WORST_AREA_FIT, 1},       //
    {FREE_RECT_WORST_SHORT_SIDE_FIT, 0}, // the first of the two with 20
    {FREE_RECT_WORST_LONG_SIDE_FIT, 1},  //
    {99, -1},                            // no score: only exact fits
  };
  const PackRect frees[3] = {{0, 0, 40, 40}, {100, 0, 30, 60}, {200, 0, 50, 20}};
  for (const Case &c : cases)
  {
    GuillotinePacker p(300, 100);
    p.freeRects.assign(frees, frees + 3);
    PackRect r = p.insert(20, 20, false, c.rule, SPLIT_MINIMIZE_AREA, false);
    if (c.wantIndex < 0)
      EXPECT_EQ(r.height, 0) << "rule " << c.rule;
    else
      EXPECT_EQ(r, (PackRect{frees[c.wantIndex].x, 0, 20, 20})) << "rule " << c.rule;
  }
}

TEST(GuillotinePacker, SplitRules)
{
  // 20x10 placed into a 50x40 free rectangle: leftovers lw = 30, lh = 30.
  struct Case
  {
    int rule;
    bool horizontal;
  } cases[] = {
    {SPLIT_SHORTER_LEFTOVER_AXIS, true},
    {SPLIT_LONGER_LEFTOVER_AXIS, false},
    {SPLIT_MINIMIZE_AREA, true},
    {SPLIT_MAXIMIZE_AREA, false},
    {SPLIT_SHORTER_AXIS, false},
    {SPLIT_LONGER_AXIS, true},
    {42, true},
  };
  for (const Case &c : cases)
  {
    GuillotinePacker p(50, 40);
    p.insert(20, 10, false, FREE_RECT_BEST_AREA_FIT, c.rule, false);
    ASSERT_EQ(p.freeRects.size(), 2u) << c.rule;
    // Bottom leftover first, then right.
    PackRect bottom = c.horizontal ? PackRect{0, 10, 50, 30} : PackRect{0, 10, 20, 30};
    PackRect right = c.horizontal ? PackRect{20, 0, 30, 10} : PackRect{20, 0, 30, 40};
    EXPECT_EQ(p.freeRects[0], bottom) << "rule " << c.rule;
    EXPECT_EQ(p.freeRects[1], right) << "rule " << c.rule;
  }
}

TEST(GuillotinePacker, FreeRectJoinsANeighbour)
{
  struct Case
  {
    PackRect freed;
    PackRect joined; // the free rectangle (10, 10, 20, 20) after the join
  } cases[] = {
    {{10, 0, 20, 10}, {10, 0, 20, 30}},  // above, same width
    {{10, 30, 20, 5}, {10, 10, 20, 25}}, // below
    {{0, 10, 10, 20}, {0, 10, 30, 20}},  // left, same height
    {{30, 10, 4, 20}, {10, 10, 24, 20}}, // right
  };
  for (const Case &c : cases)
  {
    GuillotinePacker p(100, 100);
    p.freeRects = {{10, 10, 20, 20}};
    p.usedArea = 1000;
    p.freeRect(c.freed, true);
    ASSERT_EQ(p.freeRects.size(), 1u);
    EXPECT_EQ(p.freeRects[0], c.joined);
    EXPECT_EQ(p.maxFreeWidth, 65535);
    EXPECT_EQ(p.usedArea, 1000 - c.freed.width * c.freed.height);
  }
  // No neighbour, merge off, or zero area.
  GuillotinePacker p(100, 100);
  p.freeRects = {{10, 10, 20, 20}};
  p.freeRect({10, 0, 20, 10}, false);
  EXPECT_EQ(p.freeRects.size(), 2u);
  p.freeRect({50, 50, 0, 10}, true);
  EXPECT_EQ(p.freeRects.size(), 2u);
}

TEST(GuillotinePacker, FreeRectOpensTheBoundsAgain)
{
  GuillotinePacker p(64, 64);
  PackRect a = p.insert(64, 32, true, 1, 2, false);
  PackRect b = p.insert(64, 32, true, 1, 2, false);
  ASSERT_EQ(b.height, 32);
  EXPECT_EQ(p.insert(64, 64, true, 1, 2, false), PackRect{});
  p.freeRect(a, true);
  p.freeRect(b, true);
  // The two halves joined into the whole bin again, and the bounds let the request through.
  EXPECT_EQ(p.insert(64, 64, true, 1, 2, false), (PackRect{0, 0, 64, 64}));
}

TEST(GuillotinePacker, InsertBatch)
{
  GuillotinePacker p(100, 100);
  std::vector<PackItem> items = {{50, 50, 1}, {100, 50, 2}, {60, 60, 3}, {50, 50, 4}};
  std::vector<PackedItem> out = {{9, 9, 9, 9, 9}};
  p.insertBatch(items, out, true, FREE_RECT_BEST_AREA_FIT, SPLIT_MINIMIZE_AREA, false);
  // Appended to what was there; the 60x60 is left over.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].id, 9);
  EXPECT_EQ(out[1].id, 2); // best area fit in the whole bin: the largest item
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, 3);
  int64_t placed = 0;
  for (size_t i = 1; i < out.size(); i++)
    placed += int64_t(out[i].width) * out[i].height;
  EXPECT_EQ(placed, p.usedArea);
  EXPECT_EQ(p.getFreeArea(), 0);
  // Nothing fits: nothing appended, the list unchanged.
  GuillotinePacker q(10, 10);
  std::vector<PackItem> big = {{11, 1, 1}, {1, 11, 2}};
  std::vector<PackedItem> none;
  q.insertBatch(big, none, true, 0, 2, false);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(big.size(), 2u);
}

TEST(GuillotinePacker, RandomSequencesTileTheBin)
{
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; round++)
  {
    const int W = 256, H = 192;
    GuillotinePacker p(W, H);
    std::vector<PackRect> placed;
    bool rot = round % 2;
    for (int step = 0; step < 300; step++)
    {
      if (!placed.empty() && rng() % 4 == 0)
      {
        size_t k = rng() % placed.size();
        p.freeRect(placed[k], true);
        placed.erase(placed.begin() + ptrdiff_t(k));
      }
      else
      {
        int w = 1 + int(rng() % 40), h = 1 + int(rng() % 40);
        PackRect r = p.insert(w, h, true, int(rng() % 6), int(rng() % 6), rot);
        if (r.height > 0)
        {
          ASSERT_TRUE((r.width == w && r.height == h) || (rot && r.width == h && r.height == w));
          placed.push_back(r);
        }
      }
      // Placed and free rectangles lie inside, do not overlap, and cover the bin.
      int64_t sum = 0;
      std::vector<PackRect> all = placed;
      all.insert(all.end(), p.freeRects.begin(), p.freeRects.end());
      for (size_t i = 0; i < all.size(); i++)
      {
        const PackRect &a = all[i];
        ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= W && a.y + a.height <= H);
        sum += area(a);
        for (size_t j = i + 1; j < all.size(); j++)
          ASSERT_FALSE(overlap(a, all[j])) << "round " << round << " step " << step;
      }
      ASSERT_EQ(sum, int64_t(W) * H);
      int64_t used = 0;
      for (const PackRect &r : placed)
        used += area(r);
      ASSERT_EQ(used, p.usedArea);
      for (const PackRect &f : p.freeRects)
        ASSERT_TRUE(p.maxFreeWidth >= f.width && p.maxFreeHeight >= f.height);
    }
  }
}
