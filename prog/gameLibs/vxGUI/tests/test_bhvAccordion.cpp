// The accordions ("slidinglist" and "SlidingBar"): the section that opens at the first layout,
// the timed switch of two sections on the scene's clock, refused toggles (a running animation,
// the open caption, a section without details, the ends for the keys), "collapse", the
// commands, sections inserted and removed (also during an animation) and the detach.
#include "internal/bhvUtil.h"
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{

// Three sections at y 10 (captions 20 px high): details of 100 and 60 px and a section without
// details. `list_extra` goes into the list, `s1_extra` into the second section.
std::string list_text(const char *list_extra = "", const char *s1_extra = "selected:t=\"yes\";")
{
  return std::string(R"(
list{ id:t="list"; behaviour:t="slidinglist"; position:t="absolute"; pos:t="10,10"; width:t="200"; )") +
         list_extra + R"(
  sec{ id:t="s0"; value:t="first";
    caption{ id:t="c0"; class:t="caption"; width:t="200"; height:t="20"; input-transparent:t="no";
      label{ id:t="l0"; size:t="20,10"; } }
    details{ id:t="d0"; class:t="details"; width:t="200"; height:t="100"; value:t="d-first"; }
  }
  sec{ id:t="s1"; )" +
         s1_extra + R"(
    caption{ id:t="c1"; class:t="caption"; width:t="200"; height:t="20"; input-transparent:t="no"; value:t="second"; }
    details{ id:t="d1"; class:t="details"; width:t="200"; height:t="60"; }
  }
  sec{ id:t="s2";
    caption{ id:t="c2"; class:t="caption"; width:t="200"; height:t="20"; input-transparent:t="no"; }
  }
}
)";
}

struct Accordion
{
  BhvScene &s;
  Object *obj;
  IBehaviour *bhv() const
  {
    return find_behaviour_by_id(obj->behaviours.empty() ? BHV_SLIDINGLIST : obj->behaviours[0]->id);
  }
  // The behaviour's own record of the object: its animation runs.
  bool animating() const { return bhv::in_motion(obj, bhv()); }
  bool timerBit() const { return bhv()->eventMask & BM_TIMER; }
  int selected() const { return obj->dynProps.getInt(PROP_SELECTED, -1); }
  // Ticks of `ms` until the animation ends (at most 100); the count.
  int runOut(int ms)
  {
    int n = 0;
    while (animating() && n < 100)
    {
      s.frame(ms / 1000.0f);
      n++;
    }
    return n;
  }
  int height(const char *id) const
  {
    Object *o = s.find(id);
    return o && o->re ? o->re->h : -1;
  }
  bool hidden(const char *id) const { return s.find(id)->dynProps.stateFlags & OS_HIDE; }
  // A click on the caption's middle.
  void clickCaption(const char *id)
  {
    Object *c = s.find(id);
    ASSERT_TRUE(c && c->re);
    s.click(c->re->x + c->re->w / 2, c->re->y + c->re->h / 2);
  }
};
} // namespace

TEST(GuiBhvSlidingList, TheFirstLayoutOpensTheLastMarkedSection)
{
  BhvScene s;
  ASSERT_TRUE(s.load(list_text("", "selected:t=\"yes\";").c_str()));
  Object *list = s.find("list");
  Accordion a{s, list};
  EXPECT_TRUE(s.errors.has("attached SlidingList", REPORT_NOTE));
  EXPECT_EQ(a.selected(), 1);
  EXPECT_TRUE(a.animating()) << "the marked section opens, animated";
  EXPECT_TRUE(a.timerBit());
  EXPECT_TRUE(a.hidden("d0"));
  EXPECT_EQ(s.fin(s.find("s0"), "flow"), "vertical");
  EXPECT_EQ(s.fin(s.find("s0"), "overflow"), "hidden");
  EXPECT_EQ(s.own(s.find("l0"), "input-transparent"), "yes") << "the caption's content lets the clicks through";
  EXPECT_FALSE(a.bhv()->eventMask & BM_LAYOUT_AFTER) << "no layout is pending any more";
  a.runOut(100);
  EXPECT_FALSE(a.animating());
  EXPECT_FALSE(a.timerBit());
  EXPECT_EQ(a.height("d1"), 60);
  EXPECT_FALSE(a.hidden("d1"));
  EXPECT_TRUE(a.hidden("d0"));
  EXPECT_EQ(s.find("s0")->re->w, 200) << "every section takes the widest width";

  // Two marked sections: the later one opens.
  BhvScene s2;
  std::string two = list_text("", "selected:t=\"yes\";");
  two.replace(two.find("value:t=\"first\";"), 16, "value:t=\"first\"; selected:t=\"yes\";");
  ASSERT_TRUE(s2.load(two.c_str()));
  EXPECT_EQ(s2.find("list")->dynProps.getInt(PROP_SELECTED, -1), 1);
}

TEST(GuiBhvSlidingList, TheDurationOfAnOpening)
{
  // The opening of the 60 px details of s1 at the first layout, ticked every `tick` ms.
  struct Case
  {
    const char *what;
    const char *listProps;
    int tick;
    int ticks;       // until the animation ends
    int firstHeight; // after the first tick
  } cases[] = {
    {"no effect-time: about 500 ms", "", 100, 6, 11}, // 60 * 4096 / 501 = 490 per ms
    {"no effect-time, 50 ms ticks", "", 50, 11, 5},
    {"effect-time 0: one step", "effect-time:t=\"0\";", 16, 1, 60},
    {"effect-time 200", "effect-time:t=\"200\";", 100, 3, 29}, // D = 201
    {"a timer-time text rescales the steps", "timer-time:t=\"8.192\";", 100, 11, 5},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(list_text(c.listProps).c_str()));
    Accordion a{s, s.find("list")};
    ASSERT_TRUE(a.animating());
    // Details hidden since the attach have no element at the first layout yet: their speed is
    // taken at the first step, from the height they show once shown.
    EXPECT_FALSE(a.obj->dynProps.has(PROP_TIMER_DELTA));
    s.frame(c.tick / 1000.0f);
    EXPECT_EQ(a.height("d1"), c.firstHeight);
    int n = 1 + a.runOut(c.tick);
    EXPECT_EQ(n, c.ticks);
    EXPECT_EQ(a.height("d1"), 60);
    EXPECT_FALSE(a.timerBit());
  }
}

TEST(GuiBhvSlidingList, AClickSwitchesTheOpenSection)
{
  BhvScene s;
  ASSERT_TRUE(s.load(list_text().c_str()));
  Accordion a{s, s.find("list")};
  a.runOut(100);
  s.takeEvents();

  a.clickCaption("c0");
  EXPECT_EQ(s.takeEvents(), "") << "the press and the click are the list's";
  ASSERT_TRUE(a.animating());
  EXPECT_EQ(a.selected(), 0);
  // The click's own frame (16 ms) was the first step.
  s.frame(0.1f);
  EXPECT_EQ(a.height("d0"), 23) << "100 px opening: 817 per ms at the 4096 scale, 116 ms";
  EXPECT_EQ(a.height("d1"), 47) << "60 px closing: 490 per ms";

  // A click during the animation is refused (nothing queued) and goes on to the application.
  a.clickCaption("c1");
  EXPECT_EQ(s.takeEvents(), "click@c1");
  EXPECT_EQ(a.selected(), 0);

  EXPECT_EQ(1 + a.runOut(100), 5) << "516 ms: past 501";
  EXPECT_FALSE(a.timerBit());
  EXPECT_EQ(a.height("d0"), 100);
  EXPECT_TRUE(a.hidden("d1"));
  EXPECT_EQ(s.own(s.find("d1"), "display"), "hide");
  EXPECT_EQ(s.own(s.find("d1"), "height"), "60") << "the closed details keep their saved height";
  EXPECT_EQ(s.own(s.find("s0"), "selected"), "yes");
  EXPECT_EQ(s.own(s.find("c0"), "selected"), "yes");
  EXPECT_EQ(s.own(s.find("s1"), "selected"), "");
  EXPECT_EQ(s.own(s.find("c1"), "selected"), "");

  // Without "collapse" the open caption does nothing; a section without details cannot open.
  a.clickCaption("c0");
  EXPECT_FALSE(a.animating());
  a.clickCaption("c2");
  EXPECT_FALSE(a.animating());
  EXPECT_EQ(a.selected(), 0);
}

TEST(GuiBhvSlidingList, CollapseClosesAndReopens)
{
  BhvScene s;
  ASSERT_TRUE(s.load(list_text("type:t=\"Collapse\";").c_str()));
  Accordion a{s, s.find("list")};
  a.runOut(100);
  a.clickCaption("c1");
  ASSERT_TRUE(a.animating());
  s.frame(0.1f);
  EXPECT_EQ(a.height("d1"), 47) << "116 ms of closing";
  a.runOut(100);
  EXPECT_TRUE(a.hidden("d1"));
  EXPECT_EQ(a.selected(), 1) << "the index stays on the closed section";
  a.clickCaption("c1");
  ASSERT_TRUE(a.animating());
  a.runOut(100);
  EXPECT_FALSE(a.hidden("d1"));
  EXPECT_EQ(a.height("d1"), 60);
}

TEST(GuiBhvSlidingList, AClosingThatHasNotMovedYetWaits)
{
  // Details of 3 px close at 24 (x 4096) per ms: a 16 ms step moves them by nothing. Such a step
  // leaves the closing unfinished, so a close always ends hidden after its slide instead of
  // ending at once with the details still shown.
  std::string text = list_text("type:t=\"collapse\";");
  text.replace(text.find("height:t=\"60\""), 14, "height:t=\"3\"");
  BhvScene s;
  ASSERT_TRUE(s.load(text.c_str()));
  Accordion a{s, s.find("list")};
  a.runOut(100);
  ASSERT_EQ(a.height("d1"), 3);
  a.clickCaption("c1");
  ASSERT_TRUE(a.animating()) << "the click's 16 ms step did not move the closing";
  EXPECT_FALSE(a.hidden("d1"));
  EXPECT_EQ(a.height("d1"), 3);
  EXPECT_EQ(1 + a.runOut(16), 32) << "3 px gone after 512 ms";
  EXPECT_TRUE(a.hidden("d1"));
  EXPECT_EQ(s.own(s.find("d1"), "display"), "hide");
  EXPECT_EQ(s.own(s.find("d1"), "height"), "3") << "hidden at the saved height";
  EXPECT_FALSE(a.timerBit());
}

TEST(GuiBhvSlidingList, KeysStopAtTheEnds)
{
  BhvScene s;
  ASSERT_TRUE(s.load(list_text("", "").c_str()));
  Object *list = s.find("list");
  Accordion a{s, list};
  EXPECT_EQ(a.selected(), -1);
  EXPECT_FALSE(a.animating()) << "nothing marked: nothing opens";
  s.scene->selectObject(list, false, false);

  s.tap("Down");
  EXPECT_EQ(a.selected(), 0) << "Down with none open opens the first";
  a.runOut(100);
  s.tap("Up");
  EXPECT_FALSE(a.animating()) << "Up on the first is refused (no wrap)";
  EXPECT_EQ(a.selected(), 0);
  s.tap("Down");
  a.runOut(100);
  EXPECT_EQ(a.selected(), 1);
  s.tap("Down");
  EXPECT_FALSE(a.animating()) << "the last section has no details: refused, not skipped";
  EXPECT_EQ(a.selected(), 1);

  // Other keys from the list's properties.
  BhvScene s2;
  ASSERT_TRUE(s2.load(list_text("shortcutDown:t=\"N\"; shortcutUp:t=\"P\";", "").c_str()));
  Accordion b{s2, s2.find("list")};
  s2.scene->selectObject(b.obj, false, false);
  s2.tap("Down");
  EXPECT_EQ(b.selected(), -1);
  s2.tap("P");
  EXPECT_EQ(b.selected(), -1) << "Up with none open aims at the last section, which has no details";
  EXPECT_FALSE(b.animating());
  s2.tap("N");
  EXPECT_EQ(b.selected(), 0);
  EXPECT_TRUE(b.animating());
}

TEST(GuiBhvSlidingList, Commands)
{
  BhvScene s;
  ASSERT_TRUE(s.load(list_text("", "").c_str()));
  Object *list = s.find("list");
  Accordion a{s, list};
  int v = 5;
  EXPECT_FALSE(list->getValue(v));
  EXPECT_TRUE(s.errors.has("behaviour: 'slidinglist' has to be attached first", REPORT_ERROR));

  list->setValue(1);
  EXPECT_TRUE(a.animating());
  a.runOut(100);
  ASSERT_TRUE(list->getValue(v));
  EXPECT_EQ(v, 1);
  const char *text = nullptr;
  ASSERT_TRUE(list->getValueStr(text));
  EXPECT_STREQ(text, "second") << "the caption's value when the section has none";

  list->setValueStr("D-FIRST");
  EXPECT_EQ(a.selected(), 0) << "found by its details' value, case ignored";
  a.runOut(100);
  ASSERT_TRUE(list->getValueStr(text));
  EXPECT_STREQ(text, "first");
  EXPECT_FALSE(list->sendBhvCommand(CMD_SET_VALUE, VT_TEXT, (void *)"nothing"));
  EXPECT_TRUE(s.errors.has("behaviour: 'slidinglist' unsupported cmd: 0, type: 2", REPORT_WARNING));
  EXPECT_TRUE(list->sendBhvCommand(CMD_REFRESH, VT_NONE, nullptr));
}

TEST(GuiBhvSlidingList, RemovalsDuringAnAnimationEndIt)
{
  struct Case
  {
    const char *what;
    int remove; // the section index, -1 all of them
  } cases[] = {
    {"the opening section", 0},
    {"the closing section", 1},
    {"all sections", -1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(list_text().c_str()));
    Object *list = s.find("list");
    Accordion a{s, list};
    a.runOut(100);
    a.clickCaption("c0");
    s.frame(0.1f);
    ASSERT_TRUE(a.animating());
    if (c.remove >= 0)
      ASSERT_TRUE(s.scene->deleteChild(list, list->children[c.remove], false));
    else
      ASSERT_TRUE(s.scene->deleteChildren(list));
    EXPECT_FALSE(a.animating());
    EXPECT_FALSE(a.timerBit()) << "no animation is counted any more";
    EXPECT_FALSE(list->dynProps.has(PROP_TIMER_FULL_TIME));
    if (c.remove == 0)
    {
      EXPECT_TRUE(a.hidden("d1")) << "what was closing ends closed";
      EXPECT_EQ(a.height("d1"), 60);
      EXPECT_EQ(a.selected(), -1);
    }
    if (c.remove == 1)
    {
      EXPECT_FALSE(a.hidden("d0"));
      EXPECT_EQ(a.height("d0"), 100) << "what was opening ends open";
      EXPECT_EQ(a.selected(), 0);
    }
    if (c.remove == -1)
    {
      EXPECT_EQ(list->children.size(), 0);
      EXPECT_EQ(a.selected(), -1);
    }
    for (int i = 0; i < 8; i++)
      s.frame(0.1f);
    // The layout after a removal toggles the open section as after an insertion (it closes);
    // whatever it does ends.
    EXPECT_FALSE(a.animating());
    EXPECT_FALSE(a.timerBit());
  }
}

TEST(GuiBhvSlidingList, InsertedSectionsAndTheDetach)
{
  BhvScene s;
  ASSERT_TRUE(s.load(list_text().c_str()));
  Object *list = s.find("list");
  Accordion a{s, list};
  a.runOut(100);
  ASSERT_EQ(a.selected(), 1);

  // A new section added (appended by the scene: index -1 puts it first).
  Object *sec = s.scene->createObject(list);
  vxgui_test::set_own(sec, {{"id", "new"}});
  vxgui_test::add_child(*s.scene, sec, "caption",
    {{"id", "cn"}, {"class", "caption"}, {"width", "200"}, {"height", "20"}, {"input-transparent", "no"}});
  vxgui_test::add_child(*s.scene, sec, "details", {{"id", "dn"}, {"class", "details"}, {"width", "200"}, {"height", "30"}});
  s.scene->onChildAdded(list, sec, -1);
  EXPECT_EQ(list->children[0], sec);
  EXPECT_EQ(a.selected(), 2) << "the open index follows its section";
  EXPECT_EQ(s.own(s.find("dn"), "display"), "hide");
  for (Object *c : list->children)
    EXPECT_EQ(c->lineN, 0);
  s.frame(0.1f);
  // The next layout toggles the open section (forced): shown, it closes.
  a.runOut(100);
  EXPECT_TRUE(a.hidden("d1"));
  EXPECT_TRUE(a.hidden("dn"));

  // Detached during an animation: the saved properties come back and the count is given back.
  a.clickCaption("cn");
  ASSERT_TRUE(a.animating());
  list->setBehaviour(nullptr);
  list->markForApply();
  s.frame(0.1f);
  EXPECT_TRUE(list->behaviours.empty());
  EXPECT_FALSE(find_behaviour_by_id(BHV_SLIDINGLIST)->eventMask & BM_TIMER) << "the detach ended the animation's count";
  EXPECT_EQ(s.own(s.find("d0"), "display"), "") << "restored";
  EXPECT_EQ(s.own(s.find("s0"), "flow"), "");
  EXPECT_EQ(s.own(s.find("c0"), "behaviour"), "");
  EXPECT_TRUE(s.find("c0")->behaviours.empty());

  // Another list afterwards animates and ends as usual.
  BhvScene s2;
  ASSERT_TRUE(s2.load(list_text().c_str()));
  Accordion b{s2, s2.find("list")};
  EXPECT_TRUE(b.timerBit());
  b.runOut(100);
  EXPECT_FALSE(b.timerBit());
}

namespace
{
// A bar 200 px high: three captions of 20 px leave 140 px to the open content.
std::string bar_text(const char *bar_extra = "", const char *s1_extra = "selected:t=\"yes\";")
{
  return std::string(R"(
bar{ id:t="bar"; behaviour:t="SlidingBar"; position:t="absolute"; pos:t="10,10"; width:t="200"; height:t="200"; )") +
         bar_extra + R"(
  sec{ id:t="s0"; flow:t="vertical";
    caption{ id:t="c0"; class:t="caption"; width:t="200"; height:t="20"; input-transparent:t="no"; }
    page{ id:t="p0"; class:t="content"; width:t="200"; height:t="10"; }
  }
  sec{ id:t="s1"; flow:t="vertical"; )" +
         s1_extra + R"(
    caption{ id:t="c1"; class:t="caption"; width:t="200"; height:t="20"; input-transparent:t="no"; }
    page{ id:t="p1"; class:t="content"; width:t="200"; height:t="10"; }
  }
  sec{ id:t="s2"; flow:t="vertical";
    caption{ id:t="c2"; class:t="caption"; width:t="200"; height:t="20"; input-transparent:t="no"; }
    page{ id:t="p2"; class:t="content"; width:t="200"; height:t="10"; }
  }
}
)";
}
} // namespace

TEST(GuiBhvSlidingBar, TheFirstLayoutOpensInOneStepAndClicksSwitch)
{
  BhvScene s;
  ASSERT_TRUE(s.load(bar_text().c_str()));
  Object *bar = s.find("bar");
  Accordion a{s, bar};
  EXPECT_TRUE(s.errors.has("attached SlidingBar", REPORT_NOTE));
  EXPECT_EQ(bar->dynProps.getInt(get_name_id(":sliding_bar_saved_height"), -1), 140);
  ASSERT_TRUE(a.animating());
  EXPECT_FALSE(bar->dynProps.has(PROP_TIMER_DELTA)) << "opened before the height was known";
  EXPECT_EQ(a.runOut(16), 1) << "so the distance is 1000 px: one step";
  EXPECT_EQ(a.height("p1"), 140);
  EXPECT_TRUE(a.hidden("p0"));
  EXPECT_EQ(s.own(s.find("s1"), "selected"), "yes") << "the first opening keeps the marks";
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(s.find(("s" + std::to_string(i)).c_str())->lineN, i) << "each section on its own line";

  // The open caption does nothing; another switches in about 500 ms.
  a.clickCaption("c1");
  EXPECT_FALSE(a.animating());
  a.clickCaption("c0");
  ASSERT_TRUE(a.animating());
  EXPECT_EQ(bar->dynProps.getInt(PROP_TIMER_DELTA, -1), 140 * 4096 / 501);
  s.frame(0.1f);
  EXPECT_EQ(a.height("p0"), 32) << "116 ms (the click's frame and this one) at 1144 per ms";
  EXPECT_EQ(a.height("p1"), 108);
  EXPECT_EQ(1 + a.runOut(100), 5);
  EXPECT_EQ(a.height("p0"), 140);
  EXPECT_TRUE(a.hidden("p1"));
  EXPECT_EQ(s.own(s.find("p1"), "height"), "140");
  EXPECT_EQ(s.own(s.find("s0"), "selected"), "yes");
  EXPECT_EQ(s.own(s.find("s1"), "selected"), "");
  EXPECT_FALSE(a.timerBit());
}

TEST(GuiBhvSlidingBar, CaptionsThatFillTheHeight)
{
  BhvScene s;
  ASSERT_TRUE(s.load(bar_text("height:t=\"60\";", "").c_str()));
  Object *bar = s.find("bar");
  Accordion a{s, bar};
  EXPECT_FALSE(a.animating()) << "nothing marked: nothing opens";
  EXPECT_EQ(bar->dynProps.getInt(get_name_id(":sliding_bar_saved_height"), -1), 0);
  // No room: "timer-delta" is not set, the distance is 1000 px and the switch ends at its
  // first step (the click's own frame).
  a.clickCaption("c2");
  EXPECT_EQ(s.takeEvents(), "") << "the click started an animation";
  EXPECT_FALSE(a.animating());
  EXPECT_FALSE(a.timerBit());
  EXPECT_FALSE(bar->dynProps.has(PROP_TIMER_DELTA));
  EXPECT_FALSE(a.hidden("p2"));
  EXPECT_EQ(s.own(s.find("s2"), "selected"), "yes");
  EXPECT_EQ(a.selected(), 2);
}

TEST(GuiBhvSlidingBar, InsertionsRenumberTheLinesAndRemovalsEndTheAnimation)
{
  BhvScene s;
  ASSERT_TRUE(s.load(bar_text().c_str()));
  Object *bar = s.find("bar");
  Accordion a{s, bar};
  a.runOut(16);
  Object *sec = s.scene->createObject(bar);
  vxgui_test::add_child(*s.scene, sec, "caption",
    {{"id", "cn"}, {"class", "caption"}, {"width", "200"}, {"height", "20"}, {"input-transparent", "no"}});
  vxgui_test::add_child(*s.scene, sec, "page", {{"id", "pn"}, {"class", "content"}, {"width", "200"}});
  s.scene->onChildAdded(bar, sec, 1);
  ASSERT_EQ(bar->children.size(), 4);
  EXPECT_EQ(bar->children[1], sec);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(bar->children[i]->lineN, i);
  EXPECT_EQ(a.selected(), 2);
  s.frame(0.016f);
  EXPECT_EQ(bar->dynProps.getInt(get_name_id(":sliding_bar_saved_height"), -1), 120);

  a.clickCaption("c0");
  ASSERT_TRUE(a.animating());
  s.frame(0.1f);
  ASSERT_TRUE(s.scene->deleteChild(bar, s.find("s0"), false));
  EXPECT_FALSE(a.animating());
  EXPECT_FALSE(a.timerBit());
  EXPECT_TRUE(a.hidden("p1")) << "the closing part ends closed";
  ASSERT_TRUE(s.scene->deleteChildren(bar));
  EXPECT_EQ(a.selected(), -1);
  s.frame(0.1f);
}
