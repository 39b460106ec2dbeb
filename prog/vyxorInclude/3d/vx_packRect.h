#pragma once
// Rectangles of the packers. An all-zero PackRect means no room: callers test the height.
#include <stdint.h>

struct PackRect
{
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PackRect &o) const = default;
};

// Input of a batch insert: the id is the caller's and is carried through unchanged.
struct PackItem
{
  int32_t width = 0, height = 0, id = 0;
};

struct PackedItem
{
  int32_t x = 0, y = 0, width = 0, height = 0, id = 0;
};
