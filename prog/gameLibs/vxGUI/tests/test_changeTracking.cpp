// What the scene knows of its changes: the setters write every list that must agree and mark
// only a real change, with its kind; a property the rules test restyles the objects they match
// through it; the scene answers when it next needs a draw (now, at a time, or never), and a
// frame with nothing marked walks nothing.
#include "internal/bhvComboBox.h"

#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// The viewer's frame: act, the update of what changed, a draw only when one is due.
struct Frames
{
  BhvScene &s;
  int drawn = 0;
  bool frame(float dt = 0.016f)
  {
    s.scene->act(dt);
    s.scene->recalcChanged();
    if (s.scene->nextUpdateDelay() != 0)
      return false;
    s.scene->render();
    drawn++;
    return true;
  }
  // Pointer motion as the window delivers it, then one frame.
  bool move(int x, int y)
  {
    s.pointerX = x;
    s.pointerY = y;
    s.scene->onMouseEvent(0, 0, x, y, 0);
    return frame();
  }
};

const char *const PANEL = R"(
panel{ id:t="panel"; position:t="absolute"; pos:t="10,10"; width:t="400"; flow:t="vertical";
  text{ id:t="title"; text:t="Downloads"; }
  box{ id:t="row"; flow:t="horizontal";
    text{ id:t="name"; text:t="game.pak"; }
    text{ id:t="speed"; text:t="12 KB/s"; }
    text{ id:t="tail"; text:t="."; }
  }
  text{ id:t="status"; text:t="Waiting"; }
  button{ id:t="ok"; size:t="80,20"; text:t="OK"; }
}
)";
} // namespace

TEST(GuiChangeTracking, SettersMarkARealChangeOnlyAndWithWhatItTouches)
{
  BhvScene s;
  ASSERT_TRUE(s.load(PANEL));
  ASSERT_TRUE(s.loadCss("text.big { color: #FF000000; }"));
  Object *o = s.find("status");
  ASSERT_NE(o, nullptr);
  struct Case
  {
    const char *what;
    std::function<bool()> change;
    uint8_t marks;
  } cases[] = {
    {"a text: size and look", [&] { return o->setProp(PROP_TEXT, "Downloading"); }, CHANGE_LAYOUT | CHANGE_PAINT},
    {"a colour: the look only", [&] { return o->setProp(PROP_COLOR, "#FF102030"); }, CHANGE_PAINT},
    {"a tooltip: nothing drawn", [&] { return o->setProp(PROP_TOOLTIP, "the download's state"); }, 0},
    {"a keyword", [&] { return o->setPropKeyword(PROP_TEXT_ALIGN, KW_CENTER); }, CHANGE_LAYOUT | CHANGE_PAINT},
    {"a number", [&] { return o->setPropInt(PROP_WIDTH, 120); }, CHANGE_LAYOUT | CHANGE_PAINT},
    {"a point", [&] { return o->setPropPoint(PROP_PADDING, 2, 3); }, CHANGE_LAYOUT | CHANGE_PAINT},
    {"an inline style's property", [&] { return o->setStyleProp(PROP_BACKGROUND_COLOR, "#FF000000"); }, CHANGE_PAINT},
    {"a class the rules test: a restyle", [&] { return o->setProp(PROP_CLASS, "big"); },
      CHANGE_STYLE | CHANGE_LAYOUT | CHANGE_PAINT},
    {"the caret bit: the look", [&] { return o->setStateBits(OS_CARET_SHOWN, 0); }, CHANGE_PAINT},
    {"hidden: size and look", [&] { return o->setStateBits(OS_HIDE, 0); }, CHANGE_LAYOUT | CHANGE_PAINT},
    {"a bookkeeping bit: nothing", [&] { return o->setStateBits(OS_NO_TIMER, 0); }, 0},
    {"the hover bit: a restyle", [&] { return o->setCssStateBits(CS_HOVER, 0); }, CHANGE_STYLE},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    s.layout();
    ASSERT_EQ(o->changeMarks(), 0) << "an update leaves no marks";
    EXPECT_TRUE(c.change());
    EXPECT_EQ(o->changeMarks(), c.marks);
    s.layout();
    // The same value again is no change and marks nothing.
    EXPECT_FALSE(c.change());
    EXPECT_EQ(o->changeMarks(), 0);
  }
  // Both lists agree after each setter.
  EXPECT_EQ(o->ownProps().getStr(PROP_TEXT), o->finalProps().getStr(PROP_TEXT));
  EXPECT_STREQ(o->finalProps().getStr(PROP_TEXT), "Downloading");
  EXPECT_TRUE(o->setProp(PROP_TOOLTIP, nullptr));
  EXPECT_EQ(o->ownProps().getStr(PROP_TOOLTIP), nullptr);
  EXPECT_EQ(o->finalProps().getStr(PROP_TOOLTIP), nullptr);
}

TEST(GuiChangeTracking, ASetterGivenTextOfThePoolWhileThePoolMustGrowKeepsOneLiveCopy)
{
  BhvScene s;
  ASSERT_TRUE(s.load(PANEL));
  Object *a = s.find("name"), *b = s.find("speed");
  StrTable &t = *s.scene->strTable;
  // Texts of the pool itself, then texts that fill it so that each new one regathers it.
  for (int round = 0; round < 40; round++)
  {
    std::string big(size_t(t.capacity() - t.usedSize() + 100), char('a' + round % 26));
    big += std::to_string(round);
    ASSERT_TRUE(a->setProp(PROP_TEXT, big.c_str()));
    // b takes a's interned text: a pointer into the pool the next store may regather.
    const char *pooled = a->finalProps().getStr(PROP_TEXT);
    ASSERT_TRUE(t.contains(pooled));
    b->setProp(PROP_TEXT, pooled);
    EXPECT_EQ(b->ownProps().getStr(PROP_TEXT), b->finalProps().getStr(PROP_TEXT));
    EXPECT_TRUE(t.contains(b->finalProps().getStr(PROP_TEXT)));
    EXPECT_EQ(std::string(b->finalProps().getStr(PROP_TEXT)), big);
    // Each list reads the current pool after the regather a later intern makes.
    std::string other = "x" + std::to_string(round) + std::string(size_t(t.capacity() - t.usedSize() + 10), 'y');
    s.find("tail")->setProp(PROP_TEXT, other.c_str());
    EXPECT_EQ(std::string(a->ownProps().getStr(PROP_TEXT)), big);
    EXPECT_EQ(std::string(b->finalProps().getStr(PROP_TEXT)), big);
  }
}

TEST(GuiChangeTracking, TheSceneSaysWhenItNextNeedsADrawAndAFrameWithNothingMarkedDoesNothing)
{
  BhvScene s;
  ASSERT_TRUE(s.load(PANEL));
  Frames f{s};
  f.frame();
  EXPECT_EQ(s.scene->nextUpdateDelay(), -1) << "drawn and nothing changed: never";
  const uint32_t updates = s.scene->fullUpdates, draws = s.scene->drawPasses;
  for (int i = 0; i < 5; i++)
    EXPECT_FALSE(f.frame());
  EXPECT_EQ(s.scene->fullUpdates, updates) << "an update ran for nothing";
  EXPECT_EQ(s.scene->drawPasses, draws);

  // A new text: now, then never once drawn; a script setting the text it has again: nothing.
  for (int round = 0; round < 3; round++)
  {
    SCOPED_TRACE(round);
    s.find("status")->setText("Downloading");
    EXPECT_EQ(s.scene->nextUpdateDelay(), round ? -1 : 0);
    EXPECT_EQ(f.frame(), round == 0);
    EXPECT_EQ(s.scene->nextUpdateDelay(), -1);
  }

  // A timed change: due at its time, not before.
  s.scene->requestUpdateIn(300);
  const int d = s.scene->nextUpdateDelay();
  EXPECT_GT(d, 0);
  EXPECT_LE(d, 300);
  s.clock.advance(299);
  EXPECT_FALSE(f.frame());
  s.clock.advance(1);
  EXPECT_EQ(s.scene->nextUpdateDelay(), 0);
  EXPECT_TRUE(f.frame());
  EXPECT_EQ(s.scene->nextUpdateDelay(), -1);
}

TEST(GuiChangeTracking, TheCaretBlinksAsATimedChange)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
edit{ id:t="login"; behaviour:t="edit"; re-type:t="edit"; position:t="absolute"; pos:t="10,10"; size:t="200,20"; }
)"));
  Frames f{s};
  s.scene->selectObject(s.find("login"), true, false);
  f.frame();
  Object *e = s.find("login");
  // Each half period the caret's bit turns and a draw is due; between turns nothing is.
  for (int turn = 0; turn < 4; turn++)
  {
    SCOPED_TRACE(turn);
    const bool shown = e->stateFlags() & OS_CARET_SHOWN;
    int d = s.scene->nextUpdateDelay();
    ASSERT_GT(d, 0) << "the blink is a time, not now";
    ASSERT_LE(d, 501);
    int waited = 0;
    while (!(bool(e->stateFlags() & OS_CARET_SHOWN) != shown) && waited < 2000)
    {
      s.clock.advance(50);
      waited += 50;
      f.frame(0.05f);
    }
    EXPECT_NE(bool(e->stateFlags() & OS_CARET_SHOWN), shown) << "no blink";
    EXPECT_GE(waited, 450);
    EXPECT_EQ(s.scene->nextUpdateDelay() > 0, true) << "the blink was drawn, the next one is a time";
  }
  // Without the focus no blink is asked for.
  s.scene->selectObject(nullptr, true, false);
  for (int i = 0; i < 3; i++)
  {
    s.clock.advance(600);
    f.frame(0.6f);
  }
  EXPECT_EQ(s.scene->nextUpdateDelay(), -1);
}

TEST(GuiChangeTracking, PointerMotionAloneShowsAndTakesAwayTheHoverAndMotionThatChangesNothingDrawsNothing)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
root{ id:t="back"; position:t="absolute"; pos:t="0,0"; size:t="400,300"; input-transparent:t="no";
  button{ id:t="lit"; behaviour:t="button"; position:t="absolute"; pos:t="10,10"; size:t="100,30"; }
  plain{ id:t="plain"; position:t="absolute"; pos:t="200,10"; size:t="100,30"; input-transparent:t="no"; }
}
)"));
  ASSERT_TRUE(s.loadCss("button { background-color: #FF202020; } button:hover { background-color: #FFE0E0E0; }"));
  Frames f{s};
  f.move(350, 200);
  f.frame();
  Object *b = s.find("lit");
  EXPECT_EQ(s.fin(b, "background-color"), "#FF202020");
  EXPECT_TRUE(f.move(50, 20)) << "over the button: drawn";
  EXPECT_EQ(s.fin(b, "background-color"), "#FFE0E0E0");
  EXPECT_FALSE(f.move(52, 21)) << "within the button: nothing new";
  EXPECT_TRUE(f.move(350, 200)) << "away: drawn";
  EXPECT_EQ(s.fin(b, "background-color"), "#FF202020");
  const int drawn = f.drawn;
  EXPECT_FALSE(f.move(250, 20)) << "over an element with no hover look";
  EXPECT_FALSE(f.move(350, 200));
  EXPECT_EQ(f.drawn, drawn);
}

namespace
{
// One object of each behaviour kind that takes a value, as a script sets them every cycle.
const char *const VALUES = R"(
root{ id:t="back"; position:t="absolute"; pos:t="0,0"; size:t="700,500"; flow:t="vertical";
  bar{ id:t="bar"; behaviour:t="progress"; re-type:t="progress"; size:t="200,12"; min:t="0"; max:t="100"; value:t="0"; }
  list{ id:t="list"; behaviour:t="select"; size:t="120,60"; flow:t="vertical";
    item{ text:t="a"; size:t="120,20"; } item{ text:t="b"; size:t="120,20"; } item{ text:t="c"; size:t="120,20"; }
  }
  combo{ id:t="combo"; behaviour:t="dropdown-select"; size:t="120,20";
    option{ value:t="English"; text:t="English"; height:t="20"; }
    option{ value:t="German"; text:t="Deutsch"; height:t="20"; }
    option{ value:t="Russian"; text:t="Russkij"; height:t="20"; }
  }
  check{ id:t="check"; behaviour:t="check"; re-type:t="check"; size:t="20,20"; }
  radio{ id:t="radio"; behaviour:t="radiobutton"; re-type:t="radioButton"; size:t="20,20"; }
  area{ id:t="area"; behaviour:t="textarea"; re-type:t="TextArea"; size:t="300,40"; text:t=""; }
  edit{ id:t="edit"; behaviour:t="edit"; re-type:t="edit"; size:t="120,20"; }
  slider{ id:t="slider"; behaviour:t="slider"; size:t="100,10"; min:t="0"; max:t="100"; }
  spin{ id:t="spin"; behaviour:t="spin"; size:t="20,30"; value:t="0"; }
  scroll{ id:t="scroll"; behaviour:t="scrollbar"; flow:t="vertical"; size:t="20,140"; min:t="0"; max:t="100"; }
  text{ id:t="plain"; text:t=""; }
}
)";
} // namespace

// A behaviour marks a value that changes what it shows, and not the value it already shows:
// a script that sets its bar, texts and choices every cycle draws nothing while they stay.
TEST(GuiChangeTracking, ABehaviourMarksANewValueAndNotTheOneItShows)
{
  BhvScene s;
  ASSERT_TRUE(s.load(VALUES));
  Frames f{s};
  using Set = std::function<bool(Object *)>;
  auto num = [](int v) -> Set { return [v](Object *o) { return o->setValue(v); }; };
  auto flag = [](bool v) -> Set { return [v](Object *o) { return o->setValueBool(v); }; };
  auto str = [](const char *v) -> Set { return [v](Object *o) { return o->setValueStr(v); }; };
  auto text = [](const char *v) -> Set { return [v](Object *o) { return o->setText(v); }; };
  struct Case
  {
    const char *id;
    Set first;
    std::vector<Set> same; // each leaves the scene unmarked after first
    Set next;              // a new value: marked
  } cases[] = {
    {"bar", num(40), {num(40)}, num(41)},
    {"bar", num(100), {num(100), num(150)}, num(0)}, // 150 is clamped to the 100 shown
    {"list", num(1), {num(1), str("b")}, num(2)},
    {"combo", num(1), {num(1), str("German")}, num(2)},
    {"combo", str("Russian"), {str("Russian"), num(2)}, str("English")},
    {"check", flag(true), {flag(true), num(1)}, flag(false)},
    {"radio", flag(true), {flag(true)}, flag(false)},
    {"area", str("Downloading: 40 %"), {str("Downloading: 40 %")}, str("Downloading: 41 %")},
    {"edit", str("login"), {str("login")}, str("login2")},
    {"slider", num(30), {num(30)}, num(31)},
    {"spin", num(3), {num(3)}, num(4)},
    {"scroll", num(30), {num(30)}, num(60)},
    {"plain", text("12 KB/s"), {text("12 KB/s"), str("12 KB/s")}, text("13 KB/s")},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.id);
    Object *o = s.find(c.id);
    ASSERT_NE(o, nullptr);
    c.first(o);
    f.frame();
    f.frame();
    ASSERT_EQ(s.scene->nextUpdateDelay(), -1) << "settled";
    for (int round = 0; round < 2; round++)
      for (size_t k = 0; k < c.same.size(); k++)
      {
        SCOPED_TRACE(k);
        EXPECT_FALSE(c.same[k](o)) << "the value shown again is no change";
        EXPECT_EQ(s.scene->nextUpdateDelay(), -1);
        EXPECT_FALSE(f.frame());
      }
    EXPECT_TRUE(c.next(o)) << "a new value";
    EXPECT_EQ(s.scene->nextUpdateDelay(), 0);
    EXPECT_TRUE(f.frame());
    f.frame();
    EXPECT_FALSE(c.next(o)) << "and the same one again";
    EXPECT_EQ(s.scene->nextUpdateDelay(), -1);
  }
  // What the values show after all that.
  auto *bar = dynamic_cast<RendElemProgress *>(s.find("bar")->re);
  ASSERT_NE(bar, nullptr);
  EXPECT_FLOAT_EQ(bar->fill[0], 0.f);
  EXPECT_EQ(s.fin(s.find("area"), "text"), "Downloading: 41 %");
  EXPECT_EQ(s.fin(s.find("plain"), "text"), "13 KB/s");
}

// A drop-down whose index already matches (none was loaded selected, so it answers the first
// option) gets its caption at the first set; a caption no longer showing its option, whose
// text changed, is made again at the next set of the same index.
TEST(GuiChangeTracking, ADropDownWhoseIndexMatchesStillGetsItsCaption)
{
  BhvScene s;
  ASSERT_TRUE(s.load(VALUES));
  Frames f{s};
  f.frame();
  f.frame();
  Object *combo = s.find("combo");
  ComboBoxBhv &cb = ComboBoxBhv::get();
  int index = -1;
  ASSERT_TRUE(combo->getValue(index));
  EXPECT_EQ(index, 0) << "the index a script reads before any set";
  EXPECT_EQ(cb.clone(combo), nullptr) << "no caption yet";
  EXPECT_TRUE(combo->setValue(0));
  ASSERT_NE(cb.clone(combo), nullptr);
  EXPECT_EQ(s.own(cb.clone(combo), "text"), "English");
  EXPECT_TRUE(f.frame());
  EXPECT_FALSE(combo->setValue(0));
  EXPECT_FALSE(f.frame());

  combo->children[0]->setProp(PROP_TEXT, "English (UK)");
  f.frame();
  EXPECT_TRUE(combo->setValue(0));
  ASSERT_NE(cb.clone(combo), nullptr);
  EXPECT_EQ(s.own(cb.clone(combo), "text"), "English (UK)");
}
