#pragma once
// The text area element: formatted text kept as lines of styled runs (each with its own font,
// colour and link), which the "textarea" behaviour's markup formatter builds and hands over by
// element commands; the element aligns and draws them and, with "pare-text", ends a text that
// does not fit its height with "..." on the last visible line. It parses no text itself.
#include <vxGUI/vxGuiElemBase.h>

#include <generic/vx_tab.h>

#include <stdint.h>

namespace vxgui
{
// One piece of text in one style.
struct TextAreaRun
{
  char *text = nullptr; // string allocator copy; null for empty text
  char *link = nullptr; // string allocator copy of the link target; null outside links
  FontDrawSetting font; // font id -1: not drawn, takes no space
  uint32_t color = 0xFF000000u;
  int32_t wordIndex = 0; // runs of one word share it; -1 for an indent
  int32_t sourceOfs = 0; // where the previous run ended in the source text
  int16_t width = 0;     // bounding box times the scale
  int16_t height = 0;
  int16_t lineHeight = 0; // the font's line height times the scale
  bool defaultColor = true;
  bool paragraphBreak = false;
  bool blank = false;
  bool notPlaced = false; // the formatter's own mark
};

// One output line.
struct TextAreaLine
{
  Tab<TextAreaRun *> runs;
  int32_t xOffset = 0;
  int16_t height = 0;
  int16_t maxLineHeight = 0;
  int32_t sourceLength = 0;
};

typedef Tab<TextAreaLine *> TextAreaLines;

// A new run whose text is a copy of n bytes of text (none when n is 0), kept in the run's own
// block on the string allocator: one allocation a run.
TextAreaRun *new_text_area_run(const char *text, size_t n);
// Replaces the run's text by a copy of text (null: none).
void set_text_area_run_text(TextAreaRun *run, const char *text);
// Frees the run's texts and the run (made by new_text_area_run).
void free_text_area_run(TextAreaRun *run);
// Frees every run of the line and the run array (the caller deletes the record).
void free_text_area_line_runs(TextAreaLine *line);
// Frees the line's runs and the record.
void delete_text_area_line(TextAreaLine *line);
// Deletes every line and empties the array.
void clear_text_area_lines(TextAreaLines &lines);

// The element commands of the text area (in/out as each says).
enum TextAreaElemCommand : int
{
  TEXTAREA_SET_LINES = 8,        // in: TextAreaLines (taken over, left empty)
  TEXTAREA_APPEND_LINES = 9,     // in: TextAreaLines (the lines taken over, left empty)
  TEXTAREA_SET_LINE_HT = 10,     // in: uint8_t
  TEXTAREA_GET_LINE_HT = 11,     // in: uint8_t, written
  TEXTAREA_GET_LINES = 12,       // out: TextAreaLines *, written
  TEXTAREA_KEEP_LAST_LINES = 13, // in: int count, written with the dropped height; out: int chars
};

class RendElemTextArea : public RendElemBase
{
public:
  RendElemTextArea();
  ~RendElemTextArea() override;

  void readProps(Object *obj) override;
  bool updatePos(const int origin[2], Object *obj, int margin_x, int margin_y) override;
  void drawContent(int opacity) override;
  bool elemCommand(int id, void *in, void *out) override;
  bool drawsOnlyText() const override { return true; }

  // Places every line by the object's "text-align" inside the inner width plus the extra
  // width the object's behaviours answer to the horizontal range query (both taken at the last
  // placement).
  void alignLines();

  char *text = nullptr; // owned
  E3DCOLOR textColor = E3DCOLOR(0xFF000000u);
  int32_t curX = 0, curY = 0;
  E3DCOLOR shadeColor = E3DCOLOR(0xFF000000u);
  int32_t fxType = 0;
  uint8_t shadeX = 1, shadeY = 1;
  uint8_t lineHtValue = 0;
  uint8_t fxStrength = 0;
  TextAreaLines lines;
  int32_t hAlign = TEXT_ALIGN_LEFT;
  int32_t alignExtra = 0;
};
} // namespace vxgui
