// The text area element: lines handed over, appended and dropped by its element commands, and
// what it draws: runs without a font skipped, the last visible line shortened with "..." when
// "pare-text" is on (never while it scrolls vertically), and nothing without lines.
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiScene.h>

#include "internal/guiTextMarkup.h"

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <memory/vx_memBase.h>

#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::DrawCall;

namespace
{
// A line of runs as the formatter makes them with the test renderer's metrics (10 px a
// character, 12 px boxes, 16 px lines); a run text starting with "!" has no font.
TextAreaLine *line_of(std::initializer_list<const char *> texts, int source_length = 3)
{
  TextAreaLine *l = new TextAreaLine;
  for (const char *t : texts)
  {
    bool no_font = t[0] == '!';
    const char *text = no_font ? t + 1 : t;
    TextAreaRun *r = new_text_area_run(text, strlen(text));
    r->font.fontId = no_font ? -1 : 0;
    r->width = int16_t(10 * strlen(r->text));
    r->height = 12;
    r->lineHeight = 16;
    l->runs.push_back(r);
  }
  l->height = 28;
  l->maxLineHeight = 16;
  l->sourceLength = source_length;
  return l;
}

struct Drawn
{
  std::string text;
  float x, y;
};
std::vector<Drawn> strings(BhvScene &s)
{
  std::vector<Drawn> out;
  for (const DrawCall &c : s.renderer.of(DrawCall::STRING))
    out.push_back({c.text, c.x0, c.y0});
  return out;
}
std::vector<std::string> texts(BhvScene &s)
{
  std::vector<std::string> out;
  for (const Drawn &d : strings(s))
    out.push_back(d.text);
  return out;
}

RendElemTextArea *area(BhvScene &s, std::initializer_list<vxgui_test::PropText> extra = {})
{
  Object *o = s.add({{"re-type", "TextArea"}, {"size", "200,60"}, {"position", "absolute"}, {"pos", "0,0"}});
  vxgui_test::set_own(o, extra);
  o->markForApply();
  s.layout();
  return dynamic_cast<RendElemTextArea *>(o->re);
}

void hand_over(RendElemTextArea *e, std::initializer_list<TextAreaLine *> lines, int cmd = TEXTAREA_SET_LINES)
{
  TextAreaLines given;
  for (TextAreaLine *l : lines)
    given.push_back(l);
  ASSERT_TRUE(e->elemCommand(cmd, &given, nullptr));
  EXPECT_TRUE(given.empty()) << "the element takes the lines over";
}
} // namespace

TEST(GuiRelemTextArea, RunsWithoutAFontTakeNoSpace)
{
  BhvScene s;
  RendElemTextArea *e = area(s);
  ASSERT_TRUE(e);
  hand_over(e, {line_of({"a", "!zz", "b"}), line_of({"c"})});
  s.renderer.clear();
  s.layout();
  auto d = strings(s);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].text, "a");
  EXPECT_EQ(d[1].text, "b");
  EXPECT_FLOAT_EQ(d[1].x, 10);
  EXPECT_FLOAT_EQ(d[0].y, 13) << "the baseline row: height - line height + 1";
  EXPECT_FLOAT_EQ(d[2].y, 13 + 30) << "lines lie their height + 2 apart";
}

TEST(GuiRelemTextArea, PareTextEndsTheLastVisibleLine)
{
  struct Case
  {
    const char *what;
    const char *overflowY;
    const char *second;
    std::vector<std::string> drawn;
  } cases[] = {
    {"two of three lines fit: the second is shortened, the third not drawn", nullptr, "abc", {"l1", "abc..."}},
    {"a run that ends with ... already is drawn as it is", nullptr, "ab...", {"l1", "ab..."}},
    {"a vertically scrolled text is never shortened", "auto", "abc", {"l1", "abc", "l3"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    RendElemTextArea *e =
      c.overflowY ? area(s, {{"pare-text", "yes"}, {"overflow-y", c.overflowY}}) : area(s, {{"pare-text", "yes"}});
    ASSERT_TRUE(e);
    hand_over(e, {line_of({"l1"}), line_of({c.second}), line_of({"l3"})});
    s.renderer.clear();
    s.layout();
    EXPECT_EQ(texts(s), c.drawn);
  }
}

TEST(GuiRelemTextArea, LineCommands)
{
  BhvScene s;
  RendElemTextArea *e = area(s);
  ASSERT_TRUE(e);
  hand_over(e, {line_of({"1"}, 2), line_of({"2"}, 3), line_of({"3"}, 4)});
  hand_over(e, {line_of({"4"}, 5), line_of({"5"}, 6)}, TEXTAREA_APPEND_LINES);
  TextAreaLines *lines = nullptr;
  ASSERT_TRUE(e->elemCommand(TEXTAREA_GET_LINES, nullptr, &lines));
  ASSERT_EQ(lines, &e->lines);
  EXPECT_EQ(lines->size(), 5);

  // Keep 2 of 5: three dropped, their heights + 2 and their characters answered.
  int keep = 2, chars = -1;
  ASSERT_TRUE(e->elemCommand(TEXTAREA_KEEP_LAST_LINES, &keep, &chars));
  EXPECT_EQ(keep, 3 * 30);
  EXPECT_EQ(chars, 2 + 3 + 4);
  ASSERT_EQ(e->lines.size(), 2);
  EXPECT_STREQ(e->lines[0]->runs[0]->text, "4");
  // Keeping as many or more changes nothing.
  keep = 5;
  ASSERT_TRUE(e->elemCommand(TEXTAREA_KEEP_LAST_LINES, &keep, &chars));
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(chars, 0);
  EXPECT_EQ(e->lines.size(), 2);

  uint8_t v = 21, got = 0;
  EXPECT_TRUE(e->elemCommand(TEXTAREA_SET_LINE_HT, &v, nullptr));
  EXPECT_TRUE(e->elemCommand(TEXTAREA_GET_LINE_HT, &got, nullptr));
  EXPECT_EQ(got, 21);
  EXPECT_FALSE(e->elemCommand(7, &v, nullptr));

  // An empty array leaves the element without lines, drawing nothing.
  hand_over(e, {});
  EXPECT_TRUE(e->lines.empty());
  s.renderer.clear();
  s.layout();
  EXPECT_TRUE(strings(s).empty());
}

TEST(GuiRelemTextArea, LinesAlignByTextAlign)
{
  BhvScene s;
  RendElemTextArea *e = area(s, {{"text-align", "right"}});
  ASSERT_TRUE(e);
  // The trailing blank does not count for a right alignment.
  hand_over(e, {line_of({"abc", " "}), line_of({"de"})});
  EXPECT_EQ(e->lines[0]->xOffset, 200 - 30);
  EXPECT_EQ(e->lines[1]->xOffset, 200 - 20);
}

TEST(GuiRelemTextArea, RunsOfOneFormattingAreFreedOneByOne)
{
  // The runs a formatting makes share blocks; each is still freed alone, in any order, before
  // or after the maker goes, and a run may take a new text (the sanitizers see the rest).
  std::vector<TextAreaRun *> runs;
  std::vector<std::string> want;
  {
    TextAreaRunArena arena;
    for (int i = 0; i < 3000; i++)
    {
      std::string t =
        i % 500 == 0 ? std::string(20000, char('a' + i % 26)) : std::string(size_t(i % 40), 'x') + "#" + std::to_string(i);
      runs.push_back(arena.make(t.data(), t.size()));
      want.push_back(t);
    }
    runs.push_back(arena.make("", 0));
    want.push_back("");
    for (size_t i = 0; i < runs.size(); i += 2)
    {
      free_text_area_run(runs[i]);
      runs[i] = nullptr;
    }
  }
  for (size_t i = 0; i < runs.size(); i++)
    if (runs[i])
    {
      EXPECT_EQ(runs[i]->text ? std::string(runs[i]->text) : std::string(), want[i]) << i;
      EXPECT_EQ(runs[i]->link, nullptr);
    }
  set_text_area_run_text(runs[1], "a text of its own");
  EXPECT_STREQ(runs[1]->text, "a text of its own");
  for (TextAreaRun *r : runs)
    free_text_area_run(r);
}

TEST(GuiRelemTextArea, OnlyTheLinesInTheViewportAreDrawn)
{
  // 40 lines 30 px apart in an element 300 px high placed 100 px above the screen: the lines
  // wholly above the screen's top or below the element's clip issue no call (a few pixels
  // past either edge still draw, for glyphs and shades that reach out).
  BhvScene s;
  RendElemTextArea *e = area(s, {{"size", "200,300"}, {"pos", "0,-100"}});
  ASSERT_TRUE(e);
  ASSERT_EQ(e->y, -100);
  std::vector<TextAreaLine *> many;
  for (int i = 1; i <= 40; i++)
    many.push_back(line_of({("l" + std::to_string(i)).c_str()}));
  TextAreaLines given;
  for (TextAreaLine *l : many)
    given.push_back(l);
  ASSERT_TRUE(e->elemCommand(TEXTAREA_SET_LINES, &given, nullptr));
  s.renderer.clear();
  s.layout();
  const std::vector<std::string> want = {"l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11"};
  EXPECT_EQ(texts(s), want);
}
