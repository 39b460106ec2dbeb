// The edit elements, measured by the recording renderer's stated metrics (10 pixels a
// character, boxes 12 high, lines 16): password masks, the one-line scroll, the cursor line,
// the character at a point; the multi-line breaks, wrapping, cursor places, the line moves and
// the cursor rectangle told to the behaviours.
#include <vxGUI/vxGuiElemMultiEdit.h>

#include <guiTestBehaviour.h>
#include <guiTestElemScene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;

namespace
{
std::string text_of(const RendElemText *e) { return e && e->text ? e->text : ""; }

std::vector<std::string> lines_of(const RendElemMultiEdit *e)
{
  std::vector<std::string> out;
  for (const RendElemMultiEdit::Line &l : e->lines)
    out.push_back(l.text ? l.text : "");
  return out;
}

int char_at(IRenderElem *e, int x, int y = 0)
{
  int io[2] = {x, y};
  return e->elemCommand(ELEM_CMD_CHAR_AT_POINT, nullptr, io) ? io[0] : -1;
}

void set_cursor(ElemScene &s, Object *o, int index)
{
  o->re->elemCommand(ELEM_CMD_SET_CURSOR, &index, nullptr);
  s.layout();
}
} // namespace

TEST(GuiElemEdit, PasswordMasks)
{
  struct Case
  {
    const char *smb, *type, *text, *want;
  } cases[] = {
    {"#", "password", "a\xC3\xA9", "#\x09#"},
    {nullptr, "password", "a\xC3\xA9", "*\x09*"},
    {nullptr, "PASSWORD", "abc", "***"},
    {"\xE2\x82\xAC", "password", "a\xC3\xA9", "*\x09*"}, // a symbol of three bytes would not fit
    {"", "password", "ab", "**"},
    {"#", "text", "ab", "ab"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.want);
    ElemScene s;
    Object *o = s.add({{"re-type", "edit"}, {"type", c.type}, {"text", c.text}});
    if (c.smb)
      vxgui_test::set_own(o, {{"password-smb", c.smb}});
    s.layout();
    RendElemEdit *e = s.elem<RendElemEdit>(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text_of(e), c.want);
    EXPECT_EQ(strlen(e->text), strlen(c.text)) << "the byte offsets stay";
  }
}

TEST(GuiElemEdit, OneLineScrollKeepsTheCursorInside)
{
  ElemScene s;
  std::string long_text(30, 'x');
  Object *o = s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"text", long_text.c_str()}});
  Object *centred = s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"padding-x", "10"}, {"text", "abcdefg"}});
  Object *left =
    s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"padding-x", "10"}, {"text", "abcdefg"}, {"text-align", "left"}});
  Object *longer =
    s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"padding-x", "10"}, {"text", "abcdefghij"}, {"text-align", "left"}});
  s.layout();
  RendElemEdit *e = s.elem<RendElemEdit>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->scrollStart, 0);
  set_cursor(s, o, 30);
  // 300 pixels of text in 100: the first prefix wider than 300 - 100 + 1 is scrolled away.
  EXPECT_EQ(e->scrollStart, 21);
  EXPECT_EQ(e->cursorX, 90);
  EXPECT_LT(e->cursorX, e->w);
  s.renderer.clear();
  e->drawContent(100);
  std::vector<DrawCall> d = s.renderer.of(DrawCall::STRING);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].text, std::string(9, 'x'));
  set_cursor(s, o, 0);
  EXPECT_EQ(e->scrollStart, 0);
  EXPECT_EQ(e->cursorX, 1);

  // A centred field never scrolls; aligned left, a text that fits inside the paddings does not
  // either, and a longer one scrolls so that the cursor stays left of the right padding.
  RendElemEdit *c = s.elem<RendElemEdit>(centred);
  set_cursor(s, centred, 7);
  EXPECT_EQ(c->textOfs[0], 15);
  EXPECT_EQ(c->cursorX, 85);
  EXPECT_EQ(c->scrollStart, 0);
  RendElemEdit *l = s.elem<RendElemEdit>(left);
  set_cursor(s, left, 7);
  EXPECT_EQ(l->scrollStart, 0);
  EXPECT_EQ(l->cursorX, 80);
  RendElemEdit *g = s.elem<RendElemEdit>(longer);
  set_cursor(s, longer, 10);
  EXPECT_EQ(g->scrollStart, 3) << "110 pixels from the left edge: 22 or more must go, three characters";
  EXPECT_EQ(g->cursorX, 80);
  EXPECT_LE(g->cursorX, g->w - g->padding[2] - 2);
  // What is drawn is clipped to the paddings: the string starts at the scroll start.
  s.renderer.clear();
  g->drawContent(100);
  std::vector<DrawCall> drawn = s.renderer.of(DrawCall::STRING);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "defghij");
  std::vector<DrawCall> clip = s.renderer.of(DrawCall::VIEWPORT);
  ASSERT_EQ(clip.size(), 1u);
  EXPECT_EQ(std::vector<float>({clip[0].x0, clip[0].x1}), std::vector<float>({float(g->x + 10), float(g->x + 90)}));
}

TEST(GuiElemEdit, CursorLineAndCharacterAtAPoint)
{
  ElemScene s;
  Object *o =
    s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"text", "abc"}, {"text-align", "left"}, {"color", "#FF102030"}});
  Object *coloured = s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"cursor-color", "#FFFF0000"}});
  Object *empty = s.add({{"re-type", "edit"}, {"size", "100, 20"}, {"text-align", "left"}});
  o->setStateBits(OS_CARET_SHOWN, 0);
  s.layout();
  RendElemEdit *e = s.elem<RendElemEdit>(o);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->cursorShown, 1);
  EXPECT_EQ(e->cursorColor, E3DCOLOR(0x10, 0x20, 0x30)) << "the text colour by default";
  EXPECT_EQ(s.elem<RendElemEdit>(coloured)->cursorColor, E3DCOLOR(255, 0, 0));
  EXPECT_EQ(s.elem<RendElemEdit>(coloured)->cursorShown, 0);
  set_cursor(s, o, 2);
  s.renderer.clear();
  e->drawContent(50);
  std::vector<DrawCall> lines = s.renderer.of(DrawCall::LINE);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::vector<float>({lines[0].x0, lines[0].y0, lines[0].x1, lines[0].y1}),
    std::vector<float>({float(e->x) + 20.5f, float(e->y + 2), float(e->x) + 20.5f, float(e->y + 18)}))
    << "the cursor's pixel is the column just after the second glyph's advance";
  EXPECT_EQ(lines[0].thickness, 1.f);
  EXPECT_EQ(lines[0].color, E3DCOLOR(8, 16, 24, 127));

  // Points along the text: on a character's end after it, inside before it, past the end the
  // text's length.
  struct Case
  {
    int dx, index;
  } cases[] = {{-3, 0}, {5, 0}, {10, 1}, {19, 1}, {20, 2}, {30, 3}, {45, 3}};
  for (const Case &c : cases)
    EXPECT_EQ(char_at(e, e->x + c.dx), c.index) << c.dx;
  IRenderElem *none = empty->re;
  EXPECT_EQ(char_at(none, none->x - 5), -1) << "no text and no width before the point";
  EXPECT_EQ(char_at(none, none->x + 5), 0);
}

TEST(GuiElemMultiEdit, BreaksAndWraps)
{
  struct Case
  {
    const char *what, *text, *width;
    std::vector<std::string> lines;
  } cases[] = {
    {"newlines only without a wrap width", "abc\n\ndef", "10", {"abc", "", "def"}},
    {"before an opening bracket", "abcd(ef", "50", {"abcd", "(ef"}},
    {"a closing bracket stays", "ab(cd)ef", "60", {"ab(cd)", "ef"}},
    {"after blanks", "hello world again", "100", {"hello ", "world ", "again"}},
    {"a long word is not cut", "abcdefghijkl", "50", {"abcdefghijkl"}},
    {"a newline at the end starts a line", "ab\n", "100", {"ab", ""}},
    {"no text, no lines", "", "100", {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ElemScene s;
    Object *o =
      s.add({{"re-type", "multiEdit"}, {"height", "100"}, {"width", c.width}, {"text", c.text}, {"text-align", "left"}});
    if (!strcmp(c.width, "10"))
      vxgui_test::set_own(o, {{"padding-x", "10"}});
    s.layout();
    RendElemMultiEdit *e = s.elem<RendElemMultiEdit>(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(lines_of(e), c.lines);
    if (c.lines.size() == 3 && c.lines[1].empty())
    {
      // The empty line is measured as "A"; each line's bytes keep their newline.
      EXPECT_EQ(e->lines[1].width, 10);
      EXPECT_EQ(e->lines[1].height, 12);
      EXPECT_EQ(e->lines[0].byteCount, 4);
      EXPECT_EQ(e->lines[1].byteCount, 1);
      EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SIZE_Y, 0), 3 * 14 + 16 + 2);
      EXPECT_EQ(o->dynProps.getInt(PROP_TEXT_SIZE_X, 0), 30 + 20);
    }
  }
}

TEST(GuiElemMultiEdit, ABehavioursScrollBarNarrowsTheWrap)
{
  ElemScene s;
  vxgui_test::TestBehaviour bar("elemTestScrollBar", BM_COMMAND);
  ASSERT_TRUE(bar.install());
  bar.hook = [](vxgui_test::BhvCall &c) {
    if (c.op == "command" && c.a == CMD_SCROLL_BAR)
      *static_cast<int *>(c.data) = 20;
  };
  bar.answerAlways("command", 1);
  Object *o = s.add({{"re-type", "multiEdit"}, {"size", "70, 100"}, {"text", "aaa bbb"}, {"text-align", "left"},
    {"behaviour", "elemTestScrollBar"}});
  o->dynProps.setInt(PROP_OVERFLOW_Y, OVERFLOW_AUTO);
  s.layout();
  RendElemMultiEdit *e = s.elem<RendElemMultiEdit>(o);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->flags & RE_SCROLL_Y);
  EXPECT_EQ(lines_of(e), (std::vector<std::string>{"aaa ", "bbb"})) << "70 less 20 is too narrow for 7 characters";
}

TEST(GuiElemMultiEdit, CursorPlacesAndLineMoves)
{
  ElemScene s;
  vxgui_test::TestBehaviour spy("elemTestCursorSpy", BM_COMMAND);
  ASSERT_TRUE(spy.install());
  std::vector<int> told;
  spy.hook = [&](vxgui_test::BhvCall &c) {
    if (c.op == "command" && c.a == CMD_SHOW_RECT)
      told.assign(static_cast<int *>(c.data), static_cast<int *>(c.data) + 5);
  };
  Object *o = s.add({{"re-type", "multiEdit"}, {"size", "200, 100"}, {"text", "ab\ncde\nf"}, {"text-align", "left"},
    {"behaviour", "elemTestCursorSpy"}});
  s.layout();
  RendElemMultiEdit *e = s.elem<RendElemMultiEdit>(o);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(lines_of(e), (std::vector<std::string>{"ab", "cde", "f"}));
  struct Case
  {
    int index;
    int x, y;
  } cases[] = {
    {0, 1, 2},                       // the first line's start
    {1, 10, 2},                      // after 'a'
    {2, 20, 2},                      // just before the newline: the end of its line
    {3, 1, 2 + 14},                  // just after it: the start of the next line
    {6, 30, 2 + 14},                 // before the second newline
    {7, 1, 2 + 28}, {8, 10, 2 + 28}, // the end of the text
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.index);
    told.clear();
    set_cursor(s, o, c.index);
    EXPECT_EQ(e->cursorX, c.x);
    EXPECT_EQ(e->cursorY, c.y);
    EXPECT_EQ(e->cursorHeight, 12);
    // The cursor's rectangle goes to the behaviours once, as the cursor was set.
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[0], e->x + c.x);
    EXPECT_EQ(told[1], c.index ? e->y + c.y + 16 : e->y + 2);
    EXPECT_EQ(std::vector<int>(told.begin() + 2, told.end()), (std::vector<int>{2, 12, 256}));
  }
  told.clear();
  s.layout();
  EXPECT_TRUE(told.empty()) << "only after the cursor is set";

  // The lines are drawn on their baselines; the cursor from its line's top.
  set_cursor(s, o, 4);
  o->setStateBits(OS_CARET_SHOWN, 0);
  s.layout();
  s.renderer.clear();
  e->drawContent(100);
  std::vector<DrawCall> d = s.renderer.of(DrawCall::STRING), cur = s.renderer.of(DrawCall::LINE);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1].text, "cde");
  EXPECT_EQ(d[1].y0, float(e->y + 12 + 12 + 2 + 2));
  ASSERT_EQ(cur.size(), 1u);
  EXPECT_EQ(std::vector<float>({cur[0].x0, cur[0].y0, cur[0].y1}),
    std::vector<float>({float(e->x + 10), float(e->y + 16), float(e->y + 28)}));

  // Characters at points: by line, then along it; past a line's end, after its newline; below
  // the last line, on the last line.
  struct Point
  {
    int dx, dy, index;
  } points[] = {{5, 5, 0}, {10, 5, 1}, {25, 5, 3}, {15, 20, 4}, {30, 20, 6}, {5, 40, 7}, {5, 90, 7}, {-1, 90, -1}};
  for (const Point &p : points)
    EXPECT_EQ(char_at(e, e->x + p.dx, e->y + p.dy), p.index) << p.dx << "," << p.dy;

  // Up and down move by a line at the cursor's x; up from the first line asks above the field.
  int io[2] = {0, 0};
  set_cursor(s, o, 5); // after "cd"
  ASSERT_TRUE(e->elemCommand(ELEM_CMD_LINE_UP, nullptr, io));
  EXPECT_EQ(io[0], 2);
  ASSERT_TRUE(e->elemCommand(ELEM_CMD_LINE_DOWN, nullptr, io));
  EXPECT_EQ(io[0], 8);
  set_cursor(s, o, 1);
  ASSERT_TRUE(e->elemCommand(ELEM_CMD_LINE_UP, nullptr, io));
  EXPECT_EQ(io[0], 1) << "the point above the field falls on the first line";
}
