// Skyline bin packing with the bottom-left and minimum-waste rules and a guillotine waste map.
#include <3d/vx_skylinePacker.h>
#include <limits.h>
#include <stddef.h>

// Sets up an empty bin and drops all earlier placements. The skyline is a list of levels ordered
// by x that meet without gaps and together span the bin's width; the other methods rely on that
// order, and addLevel restores it after each placement.
void SkylinePacker::init(int width, int height, bool use_waste_map)
{
  binWidth = width, binHeight = height;
  useWasteMap = use_waste_map;
  usedArea = 0;
  levels.clear();
  // An empty bin is one level at height 0 across the full width.
  levels.push_back(SkylineLevel{0, 0, width});
  if (use_waste_map)
  {
    // The bounds keep the bin size; the free list starts empty.
    wasteMap.init(width, height);
    wasteMap.freeRects.clear();
  }
}

// Tests a w by h rectangle with its left edge at the start of level i. It rests on the highest
// level beneath it, so y is the maximum over the levels spanned. In a bin 10 wide with levels (x
// 0, y 0, width 4) and (x 4, y 3, width 6), a 6 by 2 rectangle at level 0 gets y = 3. Use y only
// when the result is true.
bool SkylinePacker::rectFits(int i, int w, int h, int &y) const
{
  if (levels[size_t(i)].x + w > binWidth)
    return false;
  y = levels[size_t(i)].y;
  int remaining = w;
  for (size_t k = size_t(i); k < levels.size(); k++)
  {
    y = levels[k].y > y ? levels[k].y : y;
    if (y + h > binHeight)
      return false;
    if (levels[k].width >= remaining)
      return true;
    remaining -= levels[k].width;
  }
  return false;
}

// Sums the gaps between the rectangle's underside at y and the levels it covers. In the example of
// rectFits this is 3 * 4 under the first level and 0 under the second, so 12.
int SkylinePacker::wastedArea(int i, int w, int y) const
{
  int left = levels[size_t(i)].x, right = left + w, waste = 0;
  for (size_t k = size_t(i); k < levels.size() && levels[k].x < right && levels[k].x + levels[k].width > left; k++)
  {
    int end = right < levels[k].x + levels[k].width ? right : levels[k].x + levels[k].width;
    waste += (y - levels[k].y) * (end - levels[k].x);
  }
  return waste;
}

// Scores are the top edge, then the width of the starting level, lower being better. Strict
// comparisons keep the leftmost candidate on a full tie, and the unrotated one at the same level.
// An index of -1 means nothing fits.
PackRect SkylinePacker::findBottomLeft(int w, int h, bool rot, int &index, int &bestTop, int &bestWidth) const
{
  bestTop = bestWidth = INT_MAX;
  index = -1;
  PackRect best;
  for (size_t i = 0; i < levels.size(); i++)
  {
    // A level whose own height already puts the top above the best one cannot win.
    int y, base = levels[i].y;
    if (base + h <= bestTop && rectFits(int(i), w, h, y))
    {
      int top = y + h;
      if (top < bestTop || (top == bestTop && levels[i].width < bestWidth))
        best = PackRect{levels[i].x, y, w, h}, bestTop = top, bestWidth = levels[i].width, index = int(i);
    }
    if (rot && base + w <= bestTop && rectFits(int(i), h, w, y))
    {
      int top = y + w;
      if (top < bestTop || (top == bestTop && levels[i].width < bestWidth))
        best = PackRect{levels[i].x, y, h, w}, bestTop = top, bestWidth = levels[i].width, index = int(i);
    }
  }
  return best;
}

PackRect SkylinePacker::findMinWaste(int w, int h, bool rot, int &index, int &bestWaste, int &bestTop) const
{
  bestWaste = bestTop = INT_MAX;
  index = -1;
  PackRect best;
  for (size_t i = 0; i < levels.size(); i++)
  {
    int y;
    if (rectFits(int(i), w, h, y))
    {
      int waste = wastedArea(int(i), w, y);
      if (waste < bestWaste || (waste == bestWaste && y + h < bestTop))
        best = PackRect{levels[i].x, y, w, h}, bestWaste = waste, bestTop = y + h, index = int(i);
    }
    if (rot && rectFits(int(i), h, w, y))
    {
      int waste = wastedArea(int(i), h, y);
      if (waste < bestWaste || (waste == bestWaste && y + w < bestTop))
        best = PackRect{levels[i].x, y, h, w}, bestWaste = waste, bestTop = y + w, index = int(i);
    }
  }
  return best;
}

// Must run before the skyline changes, since it reads the old levels to find the gaps that the new
// rectangle buries.
void SkylinePacker::addWasteArea(int i, int w, int y)
{
  int left = levels[size_t(i)].x, right = left + w;
  bool added = false;
  for (size_t k = size_t(i); k < levels.size(); k++)
  {
    const SkylineLevel &l = levels[k];
    if (l.x >= right || l.x + l.width <= left)
      break;
    int end = right < l.x + l.width ? right : l.x + l.width;
    // A gap of no height holds nothing; it would only lengthen the free list.
    if (y - l.y > 0 && end - l.x > 0)
    {
      wasteMap.freeRects.push_back(PackRect{l.x, l.y, end - l.x, y - l.y});
      added = true;
    }
  }
  if (added)
    wasteMap.maxFreeWidth = wasteMap.maxFreeHeight = 65535;
}

void SkylinePacker::mergeLevels()
{
  // i stays put after a merge, so a run of three or more equal heights collapses into one level.
  for (size_t i = 0; i + 1 < levels.size();)
    if (levels[i].y == levels[i + 1].y)
    {
      levels[i].width += levels[i + 1].width;
      levels.erase(levels.begin() + ptrdiff_t(i + 1));
    }
    else
      i++;
}

void SkylinePacker::addLevel(int i, const PackRect &r)
{
  if (useWasteMap)
    addWasteArea(i, r.width, r.y);
  levels.insert(levels.begin() + i, SkylineLevel{r.x, r.y + r.height, r.width});
  int right = r.x + r.width;
  // Levels now under the new one are trimmed from the left or erased. Placing 6 by 2 at y = 3 in
  // the rectFits example erases the first old level and cuts the second to x 6, width 4.
  for (size_t k = size_t(i) + 1; k < levels.size() && levels[k].x < right;)
  {
    int shrink = right - levels[k].x;
    levels[k].x += shrink;
    levels[k].width -= shrink;
    if (levels[k].width > 0)
      break;
    levels.erase(levels.begin() + ptrdiff_t(k));
  }
  mergeLevels();
}

PackRect SkylinePacker::insert(int w, int h, int rule, bool rot)
{
  // Buried gaps are tried first, whatever the rule; a hit there leaves the skyline unchanged.
  if (useWasteMap)
  {
    PackRect r = wasteMap.insert(w, h, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, rot);
    if (r.height > 0)
    {
      usedArea += uint64_t(w) * uint64_t(h);
      return r;
    }
  }
  if (rule == SKYLINE_MIN_WASTE)
    return insertMinWaste(w, h, rot);
  if (rule == SKYLINE_BOTTOM_LEFT)
    return insertBottomLeft(w, h, rot);
  return PackRect{};
}

PackRect SkylinePacker::insertBottomLeft(int w, int h, bool rot)
{
  int index, s1, s2;
  PackRect r = findBottomLeft(w, h, rot, index, s1, s2);
  if (index < 0)
    return PackRect{};
  addLevel(index, r);
  usedArea += uint64_t(w) * uint64_t(h);
  return r;
}

PackRect SkylinePacker::insertMinWaste(int w, int h, bool rot)
{
  int index, s1, s2;
  PackRect r = findMinWaste(w, h, rot, index, s1, s2);
  if (index < 0)
    return PackRect{};
  addLevel(index, r);
  usedArea += uint64_t(w) * uint64_t(h);
  return r;
}

// Greedy: each round scores all remaining items against the current skyline and places the best
// one, because every placement changes the scores. Results come in placement order, matched to the
// input by id; items that do not fit stay in the input list.
void SkylinePacker::insertBatch(std::vector<PackItem> &items, std::vector<PackedItem> &out, int rule, bool rot)
{
  out.clear();
  if (rule != SKYLINE_BOTTOM_LEFT && rule != SKYLINE_MIN_WASTE)
    return;
  while (!items.empty())
  {
    int best1 = INT_MAX, best2 = INT_MAX, bestItem = -1, bestIndex = -1;
    PackRect bestRect;
    for (size_t ii = 0; ii < items.size(); ii++)
    {
      int index, s1, s2;
      PackRect r = rule == SKYLINE_MIN_WASTE ? findMinWaste(items[ii].width, items[ii].height, rot, index, s1, s2)
                                             : findBottomLeft(items[ii].width, items[ii].height, rot, index, s1, s2);
      if (index < 0)
        continue;
      if (s1 < best1 || (s1 == best1 && s2 < best2))
        best1 = s1, best2 = s2, bestItem = int(ii), bestIndex = index, bestRect = r;
    }
    if (bestItem < 0)
      break;
    addLevel(bestIndex, bestRect);
    usedArea += uint64_t(bestRect.width) * uint64_t(bestRect.height);
    out.push_back(PackedItem{bestRect.x, bestRect.y, bestRect.width, bestRect.height, items[size_t(bestItem)].id});
    items.erase(items.begin() + bestItem);
  }
}

float SkylinePacker::occupancy() const { return float(usedArea) / float(int32_t(uint32_t(binWidth) * uint32_t(binHeight))); }
