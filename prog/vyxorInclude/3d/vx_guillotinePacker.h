#pragma once
// Guillotine bin packing: free rectangles, a rule to choose one and a rule to split what is
// left; placed rectangles can be given back. The packer keeps no list of what it placed.
#include <3d/vx_packRect.h>
#include <stdint.h>
#include <vector>

// Score of a w x h rectangle in a free rectangle; lower is better.
enum FreeRectRule
{
  FREE_RECT_BEST_AREA_FIT = 0,
  FREE_RECT_BEST_SHORT_SIDE_FIT = 1,
  FREE_RECT_BEST_LONG_SIDE_FIT = 2,
  FREE_RECT_WORST_AREA_FIT = 3,
  FREE_RECT_WORST_SHORT_SIDE_FIT = 4,
  FREE_RECT_WORST_LONG_SIDE_FIT = 5,
};

// When the leftover of a placement is split horizontally.
enum SplitRule
{
  SPLIT_SHORTER_LEFTOVER_AXIS = 0,
  SPLIT_LONGER_LEFTOVER_AXIS = 1,
  SPLIT_MINIMIZE_AREA = 2,
  SPLIT_MAXIMIZE_AREA = 3,
  SPLIT_SHORTER_AXIS = 4,
  SPLIT_LONGER_AXIS = 5,
};

class GuillotinePacker
{
public:
  GuillotinePacker() = default;
  GuillotinePacker(int width, int height) { init(width, height); }

  // One free rectangle covering the bin; sides up to 65535.
  void init(int width, int height);
  // The placed rectangle, or all zero when it does not fit.
  PackRect insert(int width, int height, bool merge, int free_rule, int split_rule, bool allow_rotation);
  // Places what fits, best first; placed items leave `items` (the others keep their order) and
  // are appended to `out`.
  void insertBatch(std::vector<PackItem> &items, std::vector<PackedItem> &out, bool merge, int free_rule, int split_rule,
    bool allow_rotation);
  // Gives a placed rectangle back.
  void freeRect(const PackRect &r, bool merge);
  int32_t getFreeArea() const;

  // Sum of the areas placed and not freed.
  int32_t usedArea = 0;
  // Quick-reject bounds: at least the largest free width and height; 65535 when not known.
  uint16_t maxFreeWidth = 0, maxFreeHeight = 0;
  // Disjoint, inside the bin; ties go to the earlier one, so removal keeps the order.
  std::vector<PackRect> freeRects;

private:
  PackRect findPlacement(int width, int height, int free_rule, bool allow_rotation, int &index);
  void splitByRule(const PackRect &free_rect, const PackRect &placed, int split_rule);
  void splitAlongAxis(const PackRect &free_rect, const PackRect &placed, bool horizontal);
  void mergeFreeRects();
};
