#pragma once
// The text element: one line of the object's "text" over the base element's background, in a
// font, colour and text effect, placed inside the padding box by "text-align" and centred on
// the line, optionally cut with an ellipsis to the element's width ("pare-text"). An automatic
// width or height is sized to the text. The element of "text" and the base of the nine-slice,
// foreground and edit elements.
#include <vxGUI/vxGuiElemBase.h>

namespace vxgui
{
class RendElemText : public RendElemBase
{
public:
  RendElemText();
  ~RendElemText() override;

  void readProps(Object *obj) override;
  bool calcSize(Object *obj) override;
  bool updatePos(const int origin[2], Object *obj, int margin_x, int margin_y) override;
  void drawContent(int opacity) override;
  void *saveState() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;
  // ELEM_CMD_INK_BOX: the text's own extent, where the element draws nothing else.
  bool elemCommand(int id, void *in, void *out) override;
  bool drawsOnlyText() const override { return true; }

  // Replaces the text drawn (a copy; null or "" for none); true when it changed.
  bool setText(const char *text);
  int textLength() const;

  enum
  {
    FX_TYPE,
    FX_SHADE_X,
    FX_SHADE_Y,
    FX_STRENGTH,
  };

  char *text = nullptr; // the text drawn (own copy), none when empty
  int32_t textOfs[2] = {0, 0};
  E3DCOLOR textColor;
  E3DCOLOR shadeColor;
  uint8_t textFx[4] = {0, 1, 1, 0}; // effect type, shade x, shade y, strength
  FontDrawSetting font;
  int32_t fontTexture = -1;
  int32_t fontTexScaleU = 0, fontTexScaleV = 0, fontTexOfsV = 0;

protected:
  // The box of s in the element's font (measure_text): the last text measured is remembered,
  // so a relayout that keeps text and font measures nothing.
  IPoint2i textBox(const char *s);

private:
  char *measuredText = nullptr; // own copy
  FontDrawSetting measuredFont;
  int32_t measuredSpacing = 0;
  IPoint2i measuredBox = {0, 0};
};

// The saved state of a RendElemText.
struct RendElemTextState
{
  E3DCOLOR textColor, shadeColor;
  FontDrawSetting font;
  uint8_t shadeX, shadeY, strength;
  E3DCOLOR backgroundColor;
};
} // namespace vxgui
