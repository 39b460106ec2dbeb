#pragma once
// The text area's markup formatter: the markup reader cuts a source text into styled runs
// ("<b>", "</b>", "<color=#..>", "<color=@name>", "</color>", "<link=..>", "</link>", "<br>",
// line feeds), and the formatter measures them, breaks them into lines (word wrapping, indents,
// ellipses), hands the lines to the object's text area element and sizes the object.
#include <vxGUI/vxGuiElemTextArea.h>

namespace vxgui
{
struct Object;
struct ObjScene;

// The styles a formatting measures with.
struct TextMarkupFonts
{
  FontDrawSetting normal;
  FontDrawSetting bold;
};

// Makes the runs of one formatting from shared blocks (one allocation for many runs); each run is
// still freed alone by free_text_area_run, and a block goes with its last run.
class TextAreaRunArena
{
public:
  TextAreaRunArena() = default;
  TextAreaRunArena(const TextAreaRunArena &) = delete;
  TextAreaRunArena &operator=(const TextAreaRunArena &) = delete;
  ~TextAreaRunArena();
  // A run whose text is a copy of n bytes of text (none when n is 0).
  TextAreaRun *make(const char *text, size_t n);

private:
  struct TextAreaRunBlock *block = nullptr;
  size_t used = 0;
};

// Cuts text into runs appended to out (unmeasured: width, height and line height 0; fonts from
// fonts). wrap: blanks and non-blanks make separate words. Markup faults are reported to the
// scene (may be null) naming reporter as the text area. Reads no byte past the terminator.
void read_text_markup(const char *text, bool wrap, const TextMarkupFonts &fonts, ObjScene *scene, const void *reporter,
  Tab<TextAreaRun *> &out);

// Results of format_text_area.
enum TextAreaFormatResult : int
{
  TEXTAREA_NO_TEXT = 0,
  TEXTAREA_FORMATTED = 6,
  TEXTAREA_POSTPONED = 0x22,
};

// Formats text for obj's text area element (given_width > 0: the wrap width to use); append
// adds the lines to the element's instead of replacing them.
int format_text_area(Object *obj, const char *text, int given_width, bool append);

// The ids of the formatter's property names (registered with the behaviour).
struct TextAreaPropIds
{
  int32_t maxLines = -1, wrapIndent = -1, paragraphIndent = -1, wordWrap = -1, fontBold = -1;
};
void set_text_area_prop_ids(const TextAreaPropIds &ids);
} // namespace vxgui
