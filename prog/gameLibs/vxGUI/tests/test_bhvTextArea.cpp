// The text area: its markup against the runs and lines it gives and the faults it reports, word
// wrapping, ellipses and indents, links reported by clicks, the value commands with
// "max-lines", and the size the text gives the object. The recording renderer measures every
// character 10 px wide, boxes 12 px high and lines 16 px, so a line is 28 px and lines lie 30
// px apart.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::PropText;

namespace
{
// A text area of the given own properties ("font-bold" is the font "big", id 2, so bold runs
// show), laid out until formatted.
Object *text_area(BhvScene &s, std::initializer_list<PropText> props)
{
  Object *o = s.add(props);
  const PropText defaults[] = {{"re-type", "TextArea"}, {"font", "default"}, {"font-bold", "big"}};
  for (const PropText &d : defaults)
    if (!o->ownProps().has(get_name_id(d.name)))
      vxgui_test::set_own(o, {d});
  vxgui_test::set_own(o, {{"behaviour", "textarea"}});
  o->markForApply();
  s.layout();
  s.layout();
  return o;
}

RendElemTextArea *elem(Object *o) { return dynamic_cast<RendElemTextArea *>(o->re); }

// Lines joined by " / ", runs by "|": the text, "*" for bold, "#AARRGGBB" for a colour of its
// own, "@target" for a link.
std::string dump(const RendElemTextArea *e)
{
  std::string out;
  if (!e)
    return "(no element)";
  for (int64_t i = 0; i < e->lines.size(); i++)
  {
    if (i)
      out += " / ";
    for (int64_t j = 0; j < e->lines[i]->runs.size(); j++)
    {
      const TextAreaRun *r = e->lines[i]->runs[j];
      if (j)
        out += "|";
      out += r->text ? r->text : "(null)";
      if (r->font.fontId == 2)
        out += "*";
      if (!r->defaultColor)
      {
        char buf[16];
        snprintf(buf, sizeof(buf), "#%08X", r->color);
        out += buf;
      }
      if (r->link)
        out += std::string("@") + r->link;
    }
  }
  return out;
}

std::string errors_of(const BhvScene &s, const char *part)
{
  std::string out;
  for (const auto &e : s.errors.entries)
    if (e.kind == REPORT_ERROR && e.text.find(part) != std::string::npos)
      out += (out.empty() ? "" : "; ") + e.text;
  return out;
}
} // namespace

TEST(GuiBhvTextArea, MarkupAgainstRunsAndReports)
{
  struct Case
  {
    const char *what;
    const char *text;
    const char *width;
    const char *wordWrap;
    const char *runs;
    const char *report; // the part every error shares, "" for none
  } cases[] = {
    {"bold around the middle letter: one word on one line", "w<b>o</b>rd", "200", nullptr, "w|o*|rd", ""},
    {"a stray </b>", "a</b>b", "200", nullptr, "ab", "invalid tag </b> in TextArea[0x"},
    {"a < that begins no tag is text", "a<c b", "200", nullptr, "a<c| |b", ""},
    {"a colour, then the default again", "<color=#FF0000>red</color> x", "200", nullptr, "red#FFFF0000| |x", ""},
    {"eight digits keep their alpha", "<color=#80FF0000>t", "200", nullptr, "t#80FF0000", ""},
    {"a constant beginning with #", "<color=@green>g</color>", "200", nullptr, "g#FF00FF00", ""},
    {"a constant not beginning with # is transparent", "<color=@plain>t</color>", "200", nullptr, "t#00000000", ""},
    {"an unknown constant keeps the colour", "<color=@nothing>t", "200", nullptr, "t",
      "unrecognized constant in TextArea[0x"},
    {"an empty constant name", "<color=@>t", "200", nullptr, "t", "syntaxes error in constant name"},
    {"</color> without a colour", "a</color>", "200", nullptr, "a", "invalid tag </color>"},
    {"two line feeds: an empty line", "a\n\nb", "200", nullptr, "a /   / b", ""},
    {"<br>, CR LF and backslash n break; a lone CR is text", "a<BR>b\r\nc\\nd\re", "200", nullptr, "a / b / c / d\re", ""},
    {"no word wrap: the overflowing run ends with ... and the rest of its paragraph goes", "abcdef<b>gh</b>\nxy", "50", "no",
      "ab... / xy", ""},
    {"one long word first on its line", "abcdefghij", "50", nullptr, "ab...", ""},
    {"no line begins with blanks", "aaaaa bbb", "60", nullptr, "aaaaa / bbb", ""},
    {"a run cut by <link= carries the link", "go <link=x>here</link> on", "200", nullptr, "go| @x|here@x| |on", ""},
    {"an empty link", "<link=>a</link>", "200", nullptr, "a", "link value is empty in TextArea[0x"},
    {"a nested link replaces the outer (the run it cuts already has the new one)", "<link=a>x<link=b>y</link>z", "200",
      nullptr, "x@b|y@b|z", "nested links in TextArea[0x"},
    {"</link> without a link", "a</link>", "200", nullptr, "a", "invalid tag </link>"},
    {"a colour tag cut by the end is text", "a<color=#FF", "200", nullptr, "a<color=#FF", ""},
    {"a link tag cut by the end is text", "a<link=x", "200", nullptr, "a<link=x", ""},
    {"a constant tag cut by the end is text", "<color=@green", "200", nullptr, "<color=@green", ""},
    {"the byte after the digits is skipped only when it is >", "<color=#FF0000x>y", "200", nullptr, "x>y#FFFF0000", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    s.scene->addCssConstant("green", "#00FF00");
    s.scene->addCssConstant("plain", "blue");
    Object *o = c.wordWrap ? text_area(s, {{"text", c.text}, {"width", c.width}, {"word-wrap", c.wordWrap}})
                           : text_area(s, {{"text", c.text}, {"width", c.width}});
    EXPECT_EQ(dump(elem(o)), c.runs);
    std::string reports = errors_of(s, "TextArea[");
    if (!*c.report)
      EXPECT_EQ(reports, "");
    else
      EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
  }
}

TEST(GuiBhvTextArea, RunsKeepWordsSourceOffsetsAndLineHeights)
{
  BhvScene s;
  Object *o = text_area(s, {{"text", "w<b>o</b>rd x\n\nend"}, {"width", "200"}});
  RendElemTextArea *e = elem(o);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lines.size(), 3);
  const TextAreaLine *first = e->lines[0];
  ASSERT_EQ(first->runs.size(), 5);
  EXPECT_EQ(first->runs[0]->wordIndex, first->runs[2]->wordIndex) << "runs split only by style share a word";
  EXPECT_NE(first->runs[2]->wordIndex, first->runs[3]->wordIndex);
  EXPECT_EQ(first->runs[1]->sourceOfs, 4) << "after the tag that ended the run before";
  EXPECT_EQ(first->runs[2]->sourceOfs, 9);
  EXPECT_EQ(first->sourceLength, 14) << "up to the first run of the next line";
  const TextAreaLine *empty = e->lines[1];
  ASSERT_EQ(empty->runs.size(), 1);
  EXPECT_STREQ(empty->runs[0]->text, " ");
  EXPECT_EQ(empty->height, 28) << "an empty line has the height of a space";
  EXPECT_EQ(o->re->h, 3 * 30) << "each line its height + 2";
}

TEST(GuiBhvTextArea, IndentsAndAutoWidth)
{
  BhvScene s;
  // Paragraph indent 2 spaces, wrap indent 1, 100 px wide: "aaaa bbbb cccc".
  Object *o = text_area(s, {{"text", "aaaa bbbb cccc"}, {"width", "100"}, {"paragraph-indent", "2"}, {"wrap-indent", "1"}});
  // An indent is its own run of blanks in black; a blank that fits ends its line.
  EXPECT_EQ(dump(elem(o)), "  #FF000000|aaaa|  /  #FF000000|bbbb|  /  #FF000000|cccc");
  EXPECT_EQ(elem(o)->lines[0]->runs[0]->wordIndex, -1);
  EXPECT_EQ(elem(o)->lines[0]->runs[0]->width, 20);

  // Without a width the object takes the width of its widest line.
  Object *a = text_area(s, {{"text", "ab\nabcd"}});
  EXPECT_EQ(dump(elem(a)), "ab / abcd");
  EXPECT_EQ(a->re->w, 40);
  EXPECT_EQ(a->dynProps.getInt(PROP_WIDTH, -1), 40);
  // "min-width" raises it, "max-width" limits the element.
  Object *m = text_area(s, {{"text", "ab"}, {"min-width", "70"}});
  EXPECT_EQ(m->re->w, 70);
  Object *mx = text_area(s, {{"text", "abcdefgh"}, {"max-width", "50"}});
  EXPECT_EQ(mx->re->w, 50);
  EXPECT_EQ(dump(elem(mx)), "ab...");
}

TEST(GuiBhvTextArea, LinksReportedByClicks)
{
  BhvScene s;
  Object *o = text_area(s, {{"id", "ta"}, {"text", "go <link=x>here</link>\nnext <link=y>to</link>"}, {"width", "200"},
                             {"position", "absolute"}, {"pos", "10,10"}, {"input-transparent", "no"}});
  std::vector<std::string> targets;
  s.userEvents.hook = [&](const vxgui_test::UserEventLog::Event &ev, Object *) {
    if (ev.param && (ev.id == EV_LINK_CLICK || ev.id == EV_LINK_RCLICK))
      targets.push_back(static_cast<const char *>(ev.param));
  };
  // The blank before the link (cut by the tag) belongs to it.
  s.click(10 + 25, 20);
  EXPECT_EQ(s.takeEvents(), "link_click@ta");
  // The 2 px gap between the lines hits nothing; a run without a link neither.
  s.click(10 + 35, 10 + 29);
  s.click(10 + 5, 20);
  EXPECT_EQ(s.takeEvents(), "");
  // The second line, right button.
  s.click(10 + 55, 10 + 35, 1);
  EXPECT_EQ(s.takeEvents(), "link_rclick@ta");
  EXPECT_EQ(targets, (std::vector<std::string>{"x", "y"}));
  (void)o;
}

TEST(GuiBhvTextArea, ValueCommandsAndMaxLines)
{
  BhvScene s;
  Object *o = text_area(s, {{"text", "a\nb\nc"}, {"width", "200"}, {"max-lines", "3"}});
  EXPECT_EQ(dump(elem(o)), "a / b / c");
  const char *text = nullptr;
  ASSERT_TRUE(o->getValueStr(text));
  EXPECT_STREQ(text, "a\nb\nc");

  // A fourth line drops the first and its characters from the text.
  o->appendText("d");
  EXPECT_EQ(dump(elem(o)), "b / c / d");
  EXPECT_EQ(s.own(o, "text"), "b\nc\nd");
  EXPECT_EQ(s.fin(o, "text"), "b\nc\nd");
  // The appended line's height came, the dropped line's went (the paddings counted once).
  EXPECT_EQ(o->dynProps.getInt(PROP_HEIGHT, -1), 3 * 30);
  // An empty addition does nothing.
  o->appendText("");
  EXPECT_EQ(dump(elem(o)), "b / c / d");

  // Setting the value formats anew; the other types are refused.
  o->setValueStr("x y");
  EXPECT_EQ(dump(elem(o)), "x| |y");
  EXPECT_EQ(s.own(o, "text"), "x y");
  int v = 0;
  EXPECT_FALSE(o->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  EXPECT_TRUE(s.errors.has("behaviour: 'textarea' unsupported cmd: 0, type: 1", REPORT_WARNING));
  EXPECT_FALSE(o->sendBhvCommand(CMD_GET_SCROLL_X, VT_INT, &v));

  // Adding to an empty element is setting.
  o->setValueStr("");
  EXPECT_EQ(dump(elem(o)), "");
  o->appendText("q");
  EXPECT_EQ(dump(elem(o)), "q");
  EXPECT_EQ(s.own(o, "text"), "q");
}

TEST(GuiBhvTextArea, UnknownFontsAndDetach)
{
  BhvScene s;
  Object *o = text_area(s, {{"text", "t"}, {"font", "nosuch"}, {"font-bold", "nosuch2"}, {"width", "100"}});
  EXPECT_TRUE(s.errors.has("[textArea]: incorrect font: 'nosuch'", REPORT_ERROR));
  EXPECT_TRUE(s.errors.has("[textArea]: incorrect font: 'nosuch2'", REPORT_ERROR));
  EXPECT_EQ(elem(o)->lines[0]->runs[0]->font.fontId, 0);
  EXPECT_TRUE(s.errors.has("attached TextArea", REPORT_NOTE));
  EXPECT_TRUE(s.errors.has("formatting TextArea text: \"t\"", REPORT_NOTE));

  // Detached, the object's values are those before the attach.
  o->setValueStr("changed");
  o->setBehaviour(nullptr);
  o->markForApply();
  s.layout();
  EXPECT_EQ(s.own(o, "text"), "t");
  EXPECT_FALSE(o->dynProps.has(PROP_NEED_SIZE_Y));
}

// What the text area asks of and tells a scroll box on its object: the bar width it leaves
// room for, the offsets a link hit test adds, the content height and step it publishes, the
// scroll reset of a new value, and the width-changed notification (a recording double answers
// in the scroll box's place).
TEST(GuiBhvTextArea, TheScrollBoxContract)
{
  BhvScene s;
  vxgui_test::TestBehaviour box("scroll-double", BM_COMMAND);
  ASSERT_TRUE(box.install());
  int resets = 0;
  box.hook = [&](vxgui_test::BhvCall &c) {
    if (c.op != "command" || !c.data)
      return;
    if ((c.a == CMD_SET_SCROLL_X || c.a == CMD_SET_SCROLL_Y) && *static_cast<int *>(c.data) == 0)
      resets++;
    int answer = c.a == CMD_SCROLL_BAR ? 12 : c.a == CMD_GET_SCROLL_Y ? 30 : c.a == CMD_GET_SCROLL_X ? 0 : -1;
    if (answer < 0)
      return;
    *static_cast<int *>(c.data) = answer;
    box.answer("command", {1});
  };
  Object *o = text_area(s, {{"id", "ta"}, {"behaviour", "scroll-double"}, {"text", "aaaa bbbb"}, {"width", "100"},
                             {"overflow-y", "auto"}, {"position", "absolute"}, {"pos", "0,0"}, {"input-transparent", "no"}});
  // 100 - 12 for the bar: "aaaa bbbb" (90 px) no longer fits in 88 - 4.
  EXPECT_EQ(dump(elem(o)), "aaaa|  / bbbb");
  EXPECT_EQ(o->dynProps.getInt(PROP_NEED_SIZE_Y, -1), 60);
  EXPECT_EQ(o->dynProps.getInt(PROP_STEP, -1), 30);

  resets = 0;
  o->setValueStr("x\n<link=far>y</link>");
  EXPECT_EQ(resets, 2);
  // Scrolled by one line, a click on the first row hits the second line's link.
  s.click(5, 5);
  EXPECT_EQ(s.takeEvents(), "link_click@ta");

  // The width-changed notification formats the final text again.
  o->setProp(PROP_TEXT, "q");
  o->sendNotify(1, 0);
  EXPECT_EQ(dump(elem(o)), "q");
}

TEST(GuiBhvTextArea, FormattedRunsMeasureAsTheirTextAlone)
{
  // The formatter measures each run once as it is cut: every run it places has the size the
  // string metrics give its text in its font, the lines share the source out, and the
  // lines are as the markup asks. Some letters are wider than others, and a run of blanks and
  // tabs is one run.
  struct Case
  {
    const char *what;
    const char *text;
    const char *width;
    const char *scale;
    const char *lines;
  } cases[] = {
    {"words wrapped at the width", "aaa bbb ccc ddd", "100", nullptr, "aaa| |bbb|  / ccc| |ddd"},
    {"wide letters move a word on", "aW bb cc", "100", nullptr, "aW| |bb|  / cc"},
    {"blanks and tabs together are one run", "a \t b", "200", nullptr, "a| \t |b"},
    {"bold nested in bold is one run", "x<b>a<b>b</b>c</b>y", "200", nullptr, "x|abc*|y"},
    {"styles inside one word", "<color=#FF0000FF>r</color><b>b</b>n", "200", nullptr, "r#FF0000FF|b*|n"},
    {"paragraphs and an empty line", "aa\n\n<b>bb</b> cc", "200", nullptr, "aa /   / bb*| |cc"},
    {"a scaled font", "aa bb cc", "100", "1.5", "aa| |bb|  / cc"},
    {"a word longer than the line", "abcdefghijklmno pq", "100", nullptr, "abcdefg... / pq"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    s.renderer.charWidths['W'] = 30;
    Object *o = c.scale ? text_area(s, {{"text", c.text}, {"width", c.width}, {"font-scale", c.scale}})
                        : text_area(s, {{"text", c.text}, {"width", c.width}});
    RendElemTextArea *e = elem(o);
    ASSERT_TRUE(e);
    EXPECT_EQ(dump(e), c.lines);
    int source = 0;
    for (const TextAreaLine *l : e->lines)
    {
      source += l->sourceLength;
      for (const TextAreaRun *r : l->runs)
      {
        int lh = -1;
        IPoint2i box = measure_text_line(r->text, r->font, &lh);
        EXPECT_EQ(r->width, box.x) << r->text;
        EXPECT_EQ(r->height, box.y) << r->text;
        EXPECT_EQ(r->lineHeight, lh) << r->text;
      }
    }
    // from the first run's place (after any tag that opens the text) to the end
    const int first = e->lines.empty() || e->lines[0]->runs.empty() ? 0 : e->lines[0]->runs[0]->sourceOfs;
    EXPECT_EQ(first + source, int(strlen(c.text)));
  }
}

TEST(GuiBhvTextArea, ALongTextFormatsAgainAndDropsItsOldLines)
{
  // Far more runs than one block of them holds, with a line limit: the first lines go run by
  // run while the rest stay, a line added drops one more, and a new value formats anew (the
  // sanitizers check that every run is freed once and that no two overlap).
  std::string text;
  for (int i = 0; i < 3000; i++)
    text += (i % 7 == 0 ? "<b>w" : "w") + std::to_string(i) + (i % 7 == 0 ? "</b> " : " ");
  text += "end";
  BhvScene s;
  Object *o = text_area(s, {{"text", text.c_str()}, {"width", "400"}, {"max-lines", "10"}});
  RendElemTextArea *e = elem(o);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lines.size(), 10);
  const TextAreaLine *last = e->lines[9];
  EXPECT_STREQ(last->runs[last->runs.size() - 1]->text, "end");
  EXPECT_LT(s.own(o, "text").size(), text.size()) << "the dropped lines' text went";
  const std::string second = e->lines[1]->runs[0]->text;
  o->appendText("<b>more</b>");
  ASSERT_EQ(e->lines.size(), 10);
  EXPECT_EQ(std::string(e->lines[0]->runs[0]->text), second) << "the first line went";
  EXPECT_EQ(dump(e).substr(dump(e).size() - 5), "more*");
  o->setValueStr("<b>short</b> text");
  EXPECT_EQ(dump(elem(o)), "short*| |text");
}
