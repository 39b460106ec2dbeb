// Guillotine bin packing with running bounds for quick rejects and rectangles given back.
#include <3d/vx_guillotinePacker.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>

namespace
{
// Candidates win only with a score strictly below this, so an unknown rule places nothing but
// exact fits.
constexpr int NO_SCORE = INT_MAX;
constexpr uint16_t BOUND_UNKNOWN = 65535;

// Lower is better under each rule, so the worst-fit rules negate. A 6x5 item in a 10x8 rectangle
// leaves 4 and 3: area fit scores 50, short side 3, long side 4, and the worst variants -50, -3
// and -4. Callers pass an orientation that already fits.
int score_of(const PackRect &f, int w, int h, int rule)
{
  int lw = abs(f.width - w), lh = abs(f.height - h);
  switch (rule)
  {
    case FREE_RECT_BEST_AREA_FIT: return f.width * f.height - w * h;
    case FREE_RECT_BEST_SHORT_SIDE_FIT: return lw < lh ? lw : lh;
    case FREE_RECT_BEST_LONG_SIDE_FIT: return lw > lh ? lw : lh;
    case FREE_RECT_WORST_AREA_FIT: return w * h - f.width * f.height;
    case FREE_RECT_WORST_SHORT_SIDE_FIT: return -(lw < lh ? lw : lh);
    case FREE_RECT_WORST_LONG_SIDE_FIT: return -(lw > lh ? lw : lh);
    default: return NO_SCORE;
  }
}

inline uint16_t bound16(int v) { return uint16_t(v); }
} // namespace

// Starts with one free rectangle for the whole area. The two bounds must never fall below the
// largest free width and height, or insert would turn away items that fit.
void GuillotinePacker::init(int width, int height)
{
  usedArea = 0;
  maxFreeWidth = bound16(width), maxFreeHeight = bound16(height);
  freeRects.clear();
  freeRects.push_back(PackRect{0, 0, width, height});
}

// Picks the free rectangle but changes no rectangle; index tells the caller which one to split.
// Equal scores keep the earlier one, and rotation is scored only where the upright item does not
// fit.
PackRect GuillotinePacker::findPlacement(int w, int h, int rule, bool rot, int &index)
{
  index = -1;
  if (freeRects.empty())
  {
    maxFreeWidth = maxFreeHeight = 0;
    return PackRect{};
  }
  PackRect best;
  int bestScore = NO_SCORE, runW = 0, runH = 0;
  for (size_t i = 0; i < freeRects.size(); i++)
  {
    const PackRect &f = freeRects[i];
    runW = f.width > runW ? f.width : runW;
    runH = f.height > runH ? f.height : runH;
    if (f.width == w && f.height == h)
    {
      // An exact fit ends the scan; the bounds stay valid upper bounds.
      index = int(i);
      return PackRect{f.x, f.y, w, h};
    }
    if (rot && f.width == h && f.height == w)
    {
      index = int(i);
      return PackRect{f.x, f.y, h, w};
    }
    if (w <= f.width && h <= f.height)
    {
      int s = score_of(f, w, h, rule);
      if (s < bestScore)
        bestScore = s, best = PackRect{f.x, f.y, w, h}, index = int(i);
    }
    else if (rot && h <= f.width && w <= f.height)
    {
      int s = score_of(f, h, w, rule);
      if (s < bestScore)
        bestScore = s, best = PackRect{f.x, f.y, h, w}, index = int(i);
    }
  }
  // Written only after a full scan; an exact fit returns earlier with runW and runH covering just
  // part of the list.
  maxFreeWidth = bound16(runW), maxFreeHeight = bound16(runH);
  return best;
}

// p sits at the top left corner of f. For 6x5 in 10x8, a horizontal cut leaves 10x3 below and 4x5
// to the right; a vertical one leaves 6x3 and 4x8. Strips with no width or height are dropped.
void GuillotinePacker::splitAlongAxis(const PackRect &f, const PackRect &p, bool horizontal)
{
  PackRect bottom{f.x, f.y + p.height, horizontal ? f.width : p.width, f.height - p.height};
  PackRect right{f.x + p.width, f.y, f.width - p.width, horizontal ? p.height : f.height};
  if (bottom.width > 0 && bottom.height > 0)
    freeRects.push_back(bottom);
  if (right.width > 0 && right.height > 0)
    freeRects.push_back(right);
}

void GuillotinePacker::splitByRule(const PackRect &f, const PackRect &p, int rule)
{
  int lw = f.width - p.width, lh = f.height - p.height;
  bool horizontal;
  switch (rule)
  {
    case SPLIT_SHORTER_LEFTOVER_AXIS: horizontal = lw <= lh; break;
    case SPLIT_LONGER_LEFTOVER_AXIS: horizontal = lw > lh; break;
    // Compares the strip below p with the one beside it. For 6x5 in 10x8 that is 18 against 20, so
    // the cut is vertical and leaves areas 18 and 32; the opposite rule leaves 30 and 20.
    case SPLIT_MINIMIZE_AREA: horizontal = p.width * lh > lw * p.height; break;
    case SPLIT_MAXIMIZE_AREA: horizontal = p.width * lh <= lw * p.height; break;
    case SPLIT_SHORTER_AXIS: horizontal = f.width <= f.height; break;
    case SPLIT_LONGER_AXIS: horizontal = f.width > f.height; break;
    default: horizontal = true; break;
  }
  splitAlongAxis(f, p, horizontal);
}

// Joins pairs that share a whole edge, so the result is still a rectangle covering exactly the
// same area.
void GuillotinePacker::mergeFreeRects()
{
  for (size_t i = 0; i < freeRects.size(); i++)
    for (size_t j = i + 1; j < freeRects.size();)
    {
      PackRect &a = freeRects[i];
      const PackRect &b = freeRects[j];
      bool joined = false;
      if (a.width == b.width && a.x == b.x)
      {
        if (a.y == b.y + b.height)
          a.y -= b.height, a.height += b.height, joined = true;
        else if (a.y + a.height == b.y)
          a.height += b.height, joined = true;
      }
      else if (a.height == b.height && a.y == b.y)
      {
        if (a.x == b.x + b.width)
          a.x -= b.width, a.width += b.width, joined = true;
        else if (a.x + a.width == b.x)
          a.width += b.width, joined = true;
      }
      if (joined)
        freeRects.erase(freeRects.begin() + ptrdiff_t(j)); // test the same j against the grown a
      else
        j++;
    }
  // A joined rectangle can exceed the old bounds, so they are measured afresh.
  int w = 0, h = 0;
  for (const PackRect &r : freeRects)
    w = r.width > w ? r.width : w, h = r.height > h ? r.height : h;
  maxFreeWidth = bound16(w), maxFreeHeight = bound16(h);
}

PackRect GuillotinePacker::insert(int w, int h, bool merge, int free_rule, int split_rule, bool rot)
{
  if (!rot)
  {
    if (maxFreeWidth < w || maxFreeHeight < h)
      return PackRect{};
  }
  else
  {
    // A rotated item may put either side along either axis, so both sides are held against the
    // larger bound. This only rejects early; findPlacement decides.
    int m = maxFreeWidth > maxFreeHeight ? maxFreeWidth : maxFreeHeight;
    if (m < w || m < h)
      return PackRect{};
  }
  int index;
  PackRect placed = findPlacement(w, h, free_rule, rot, index);
  // Height 0 means nothing was placed, and index may then be -1, so it must not be used below.
  if (placed.height == 0)
    return placed;
  // A copy, because the split appends to freeRects and may reallocate it. Appending leaves index
  // valid for the erase that follows.
  PackRect f = freeRects[size_t(index)];
  splitByRule(f, placed, split_rule);
  freeRects.erase(freeRects.begin() + index);
  if (merge)
    mergeFreeRects();
  usedArea += placed.width * placed.height;
  return placed;
}

// Each round tries the remaining items against the free rectangles, places the single best pair
// and starts over. Placed items move from items to out with their id; those that never fit remain
// in items.
void GuillotinePacker::insertBatch(std::vector<PackItem> &items, std::vector<PackedItem> &out, bool merge, int free_rule,
  int split_rule, bool rot)
{
  while (!items.empty() && !freeRects.empty())
  {
    int bestScore = NO_SCORE, bestFree = -1, bestItem = -1;
    bool rotated = false, exact = false;
    for (size_t fi = 0; fi < freeRects.size() && !exact; fi++)
    {
      const PackRect &f = freeRects[fi];
      for (size_t ii = 0; ii < items.size(); ii++)
      {
        int w = items[ii].width, h = items[ii].height;
        if (f.width == w && f.height == h)
        {
          bestFree = int(fi), bestItem = int(ii), rotated = false, exact = true;
          break;
        }
        if (rot && f.width == h && f.height == w)
        {
          bestFree = int(fi), bestItem = int(ii), rotated = true, exact = true;
          break;
        }
        if (w <= f.width && h <= f.height)
        {
          int s = score_of(f, w, h, free_rule);
          if (s < bestScore)
            bestScore = s, bestFree = int(fi), bestItem = int(ii), rotated = false;
        }
        else if (rot && h <= f.width && w <= f.height)
        {
          int s = score_of(f, h, w, free_rule);
          if (s < bestScore)
            bestScore = s, bestFree = int(fi), bestItem = int(ii), rotated = true;
        }
      }
    }
    if (!exact && bestScore == NO_SCORE)
      break;
    PackRect f = freeRects[size_t(bestFree)];
    PackItem item = items[size_t(bestItem)];
    PackRect placed{f.x, f.y, rotated ? item.height : item.width, rotated ? item.width : item.height};
    splitByRule(f, placed, split_rule);
    freeRects.erase(freeRects.begin() + bestFree);
    items.erase(items.begin() + bestItem);
    // Without merging the bounds keep their old values, which still hold as upper limits because
    // split pieces are never larger than their source.
    if (merge)
      mergeFreeRects();
    usedArea += placed.width * placed.height;
    out.push_back(PackedItem{placed.x, placed.y, placed.width, placed.height, item.id});
  }
}

// r should be a rectangle handed out earlier and not yet given back, since its area is taken off
// usedArea and its space is offered again. An empty one, such as a failed insert returns, is
// ignored.
void GuillotinePacker::freeRect(const PackRect &r, bool merge)
{
  if (r.width * r.height <= 0)
    return;
  // The returned space may be larger than the bounds say. This value keeps the quick rejects from
  // using stale limits until a full scan or a merge measures again.
  maxFreeWidth = maxFreeHeight = BOUND_UNKNOWN;
  usedArea -= r.width * r.height;
  if (merge)
    for (PackRect &f : freeRects)
    {
      // Returning 10x5 at (0, 0) beside a free 10x3 at (0, 5) grows the latter to 10x8 at (0, 0).
      // Only one neighbour is joined here; further joins wait for an insert that merges.
      if (f.width == r.width && f.x == r.x)
      {
        if (r.y + r.height == f.y)
        {
          f.y = r.y, f.height += r.height;
          return;
        }
        if (r.y == f.y + f.height)
        {
          f.height += r.height;
          return;
        }
      }
      else if (f.height == r.height && f.y == r.y)
      {
        if (r.x + r.width == f.x)
        {
          f.x = r.x, f.width += r.width;
          return;
        }
        if (r.x == f.x + f.width)
        {
          f.width += r.width;
          return;
        }
      }
    }
  freeRects.push_back(r);
}

// Free rectangles do not overlap, so their areas simply add up; the sum walks the list on every
// call.
int32_t GuillotinePacker::getFreeArea() const
{
  int32_t sum = 0;
  for (const PackRect &r : freeRects)
    sum += r.width * r.height;
  return sum;
}
