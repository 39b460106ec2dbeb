#pragma once
// The foreground picture that the nine-slice and foreground elements draw over their text:
// "foreground-color" (0: nothing drawn), "foreground-image" with "foreground-svg-size", the
// offsets of "foreground-position" (and its sides) and the same over the picture's size.
#include <vxGUI/vxGuiDrawHelpers.h>

#include <stdint.h>

namespace vxgui
{
struct Object;

struct ForegroundPicture
{
  E3DCOLOR color;
  PictureRef picture;
  float posUvLt[2] = {0, 0}; // left and top offsets over the picture size
  float posUvRb[2] = {0, 0}; // right and bottom
  int16_t pos[4] = {0, 0, 0, 0};

  ~ForegroundPicture() { release_gui_picture(&picture); }

  // Colour and picture from the properties; the repeat mode into bits 28-31 of flags; the
  // picture's blend mode (1, or what its name asks) into blend.
  void read(Object *obj, uint8_t color_factor, uint32_t &flags, int &blend);
  // The offsets from the properties, then their fractions.
  void readPosition(Object *obj);
  // The fractions from the picture's size; unchanged while the picture manager does not know
  // the picture.
  void updateScale();
  // The picture over p0-p1 (culling, opacity, mode from flags, blend, alignment) for elem.
  void draw(const IRenderElem *elem, const float p0[2], const float p1[2], const float size[2], int opacity, int mode,
    int blend, int align) const;
};

// The foreground mode of an element's flags (bits 28-31).
inline int foreground_mode(uint32_t flags) { return int(flags >> 28); }
} // namespace vxgui
