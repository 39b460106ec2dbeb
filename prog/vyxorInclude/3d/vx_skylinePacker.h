#pragma once
// Skyline bin packing: the upper outline of everything placed, as a row of levels, with the
// bottom-left and minimum-waste rules and an optional waste map of the areas left under placed
// rectangles, searched first.
#include <3d/vx_guillotinePacker.h>
#include <3d/vx_packRect.h>
#include <stdint.h>
#include <vector>

struct SkylineLevel
{
  int32_t x, y, width;
};

enum SkylineRule
{
  SKYLINE_BOTTOM_LEFT = 0,
  SKYLINE_MIN_WASTE = 1,
};

class SkylinePacker
{
public:
  SkylinePacker() = default;
  SkylinePacker(int width, int height, bool use_waste_map) { init(width, height, use_waste_map); }

  void init(int width, int height, bool use_waste_map);
  // The placed rectangle, or all zero when it does not fit.
  PackRect insert(int width, int height, int rule, bool allow_rotation);
  PackRect insertBottomLeft(int width, int height, bool allow_rotation);
  PackRect insertMinWaste(int width, int height, bool allow_rotation);
  // `out` is cleared first; items that did not fit stay in `items`. The waste map is not used.
  void insertBatch(std::vector<PackItem> &items, std::vector<PackedItem> &out, int rule, bool allow_rotation);
  // Placed area over bin area.
  float occupancy() const;

  int32_t binWidth = 0, binHeight = 0;
  // Sorted by x, contiguous from 0 to the bin width; neighbours never share a y after an insert.
  std::vector<SkylineLevel> levels;
  uint64_t usedArea = 0;
  bool useWasteMap = false;
  GuillotinePacker wasteMap;

private:
  bool rectFits(int index, int width, int height, int &y) const;
  int wastedArea(int index, int width, int y) const;
  PackRect findBottomLeft(int width, int height, bool allow_rotation, int &index, int &score1, int &score2) const;
  PackRect findMinWaste(int width, int height, bool allow_rotation, int &index, int &score1, int &score2) const;
  void addLevel(int index, const PackRect &placed);
  void addWasteArea(int index, int width, int y);
  void mergeLevels();
};
