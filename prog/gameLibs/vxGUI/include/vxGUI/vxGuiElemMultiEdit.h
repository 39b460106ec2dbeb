#pragma once
// The multi-line edit element ("multiEdit"): the text broken into lines at newlines and, when
// the field has a wrap width, at word boundaries; each line aligned by "text-align"; the cursor
// on its line. Element commands move the cursor (ELEM_CMD_SET_CURSOR), find the character at a
// point and the positions a line up and down.
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiElemEdit.h>

namespace vxgui
{
class RendElemMultiEdit : public RendElemEdit
{
public:
  struct Line
  {
    char *text;        // the line without its newline (own copy), null for none
    int32_t byteCount; // its bytes in the element's text, the newline included
    int16_t width, height;
    int16_t xOfs;
  };

  RendElemMultiEdit() = default;
  ~RendElemMultiEdit() override;

  bool calcSize(Object *obj) override;
  bool updatePos(const int origin[2], Object *obj, int margin_x, int margin_y) override;
  void drawContent(int opacity) override;
  bool elemCommand(int id, void *in, void *out) override;
  void *saveState() override;

  int16_t cursorHeight = 0;
  int16_t lineHeight = 0;
  FontDrawSetting layoutFont; // the font of the last layout
  int32_t widestLine = 0, totalHeight = 0;
  uint8_t reportCursor = 0;
  Tab<Line> lines;

private:
  void freeLines();
  void layoutLines(Object *obj);
  void addLine(const char *begin, int byte_count, int align, int wrap_width);
  // The byte index at a point (element-relative after the paddings), -1 when none.
  int charAtPoint(int px, int py) const;
};
} // namespace vxgui
