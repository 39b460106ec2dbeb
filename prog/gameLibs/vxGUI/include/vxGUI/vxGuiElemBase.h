#pragma once
// The base element: a background colour and picture (drawn in a picture mode with insets),
// the border and focus frames, the content clip around the children (the padding box or the
// object's visible zone) and the viewport it was last drawn in, which limits hit tests. The
// element of "root", "tabStrip" and every object without "re-type"; the other element classes
// derive from it.
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiRenderElem.h>

#include <stdint.h>

namespace vxgui
{
class RendElemBase : public IRenderElem
{
public:
  RendElemBase();
  ~RendElemBase() override;

  bool isRectVisible(int x0, int y0, int x1, int y1) override;
  bool isSelfVisible() override;
  void *saveState() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;
  void freeState(void *state) override;
  void drawBackground(int opacity) override;
  void updatePictureScale() override;
  void beginContentClip() override;
  void endContentClip() override;
  IPoint2i getClipMin() override { return {clipRect[0], clipRect[1]}; }
  IPoint2i getClipMax() override { return {clipRect[2], clipRect[3]}; }
  bool updatePos(const int origin[2], Object *obj, int margin_x, int margin_y) override;
  bool calcSize(Object *obj) override;
  void attach(Object *obj) override;
  void sizeChanged(Object *obj) override;
  bool isPointInside(int px, int py) override;
  bool isPointNear(int px, int py, int tolerance) override;
  void readProps(Object *obj) override;
  // The border frame and the focus frame around p0-p1 (not scaled by the opacity).
  virtual void drawBorders(const float p0[2], const float p1[2]);

  // The background mode (bits 24-27 of flags).
  int backgroundMode() const { return int((flags >> 24) & 0xF); }

  E3DCOLOR backgroundColor; // 0: no background
  E3DCOLOR borderColor = E3DCOLOR(0xFF000000u);
  E3DCOLOR focusColor = E3DCOLOR(255, 0, 0, 100);
  PictureRef background;
  int16_t backgroundPos[4] = {0, 0, 0, 0};  // left, top, right, bottom
  float backgroundPosUv[4] = {0, 0, 0, 0};  // backgroundPos over the picture size
  int32_t visibleZoneLt[2] = {0, 0};        // -1: none
  int32_t visibleZoneSize[2] = {-1, -1};    // -1: none
  int16_t clipRect[4] = {0, 0, 9999, 9999}; // x0, y0, x1, y1
  int32_t borderOffset = 0;
  uint8_t focusPadding = 1;
  uint8_t colorFactor = 255;
  uint8_t backgroundBlend : 4;
  uint8_t backgroundAlign : 4;

protected:
  // Whether the content clip pushes a viewport (clip content or a visible zone).
  bool clipsContent() const;
  // The current viewport into clipRect.
  void storeViewport();
};

// The saved state of a RendElemBase (saveState, blendStates).
struct RendElemBaseState
{
  E3DCOLOR backgroundColor;
};

// The byte rule of blends: from + trunc((to - from) x t); colours channel by channel.
int blend_int(int from, int to, float t);
E3DCOLOR blend_color(E3DCOLOR from, E3DCOLOR to, float t);
// State records live on the default allocator (freeState of any element frees any record).
void *alloc_state_record(size_t size);
void free_state_record(void *state);
} // namespace vxgui
