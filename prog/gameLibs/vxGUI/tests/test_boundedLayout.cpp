// The update of what changed only: after a change, every object's rectangle and final
// properties equal the ones a second scene, read from the same text with the final values and
// restyled and laid out whole, gives; the changes a subtree can hold are laid out without the
// whole tree, and a restyle visits only the objects marked for one.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Every object's rectangle in tree order, hidden subtrees left out (no pass lays them out).
std::string rects(const Object *o)
{
  if (o->isHidden())
    return "";
  std::string s;
  if (o->re)
  {
    const char *id = o->finalProps().getStr(PROP_ID);
    s += std::string(id ? id : "-") + "=" + std::to_string(o->re->x) + "," + std::to_string(o->re->y) + " " +
         std::to_string(o->re->w) + "x" + std::to_string(o->re->h) + "\n";
  }
  for (const Object *c : o->children)
    s += rects(c);
  return s;
}

std::string with(const char *text, const char *value)
{
  std::string s = text;
  for (size_t at; (at = s.find("@")) != std::string::npos;)
    s.replace(at, 1, value);
  return s;
}

// Trees: "@" stands for the text that changes.
const char *const FIXED_BOX = R"(
box{ id:t="frame"; position:t="absolute"; pos:t="20,20"; size:t="300,60"; flow:t="horizontal";
  text{ id:t="a"; text:t="@"; }
  text{ id:t="b"; text:t="after"; }
}
text{ id:t="below"; position:t="absolute"; pos:t="20,100"; text:t="fixed"; }
)";

const char *const AUTO_CHAIN = R"(
box{ id:t="outer"; position:t="absolute"; pos:t="10,10"; flow:t="vertical"; padding:t="3";
  box{ id:t="line"; flow:t="horizontal"; margin:t="2";
    text{ id:t="name"; text:t="game.pak"; }
    text{ id:t="a"; text:t="@"; padding:t="1"; }
    text{ id:t="tail"; text:t="."; }
  }
  box{ id:t="next"; flow:t="horizontal";
    text{ id:t="status"; text:t="Waiting"; }
  }
}
)";

const char *const ROWS = R"(
box{ id:t="panel"; position:t="absolute"; pos:t="0,0"; width:t="600"; flow:t="vertical";
  box{ id:t="r0"; flow:t="horizontal"; height:t="18"; text{ text:t="r0 c0"; } text{ text:t="r0 c1"; } }
  box{ id:t="r1"; flow:t="horizontal"; height:t="18"; text{ text:t="r1 c0"; } text{ id:t="a"; text:t="@"; } text{ text:t="r1 c2"; } }
  box{ id:t="r2"; flow:t="horizontal"; height:t="18"; text{ text:t="r2 c0"; } }
}
)";

const char *const SPRINGS = R"(
box{ id:t="bar"; position:t="absolute"; pos:t="0,40"; size:t="400,30"; flow:t="horizontal";
  text{ id:t="a"; text:t="@"; }
  box{ id:t="gap"; width:t="fw"; height:t="10"; }
  text{ id:t="right"; text:t="end"; }
  box{ id:t="half"; width:t="50%fw"; height:t="ph"; }
}
)";

const char *const TABLE = R"(
table{ id:t="t"; position:t="absolute"; pos:t="5,5"; cellspacing:t="4";
  tr{ id:t="r0"; td{ id:t="a"; text:t="@"; } td{ id:t="b"; text:t="size"; } }
  tr{ id:t="r1"; td{ id:t="c"; text:t="x"; } td{ id:t="d"; text:t="12 MB"; } }
}
text{ id:t="beside"; position:t="absolute"; pos:t="300,5"; text:t="beside"; }
)";

// The launcher's main view in small: the view sized from the root, a panel of fixed size beside
// a spring, its children sized from the panel's size. Each size reads its parent's: without the
// parent's size known final, a change would climb to the root and lay out the whole tree.
const char *const PARENT_SIZED = R"(
box{ id:t="view"; size:t="pw, ph"; flow:t="vertical";
  box{ id:t="rest"; size:t="pw, fh"; }
  box{ id:t="panel"; size:t="pw, 80"; flow:t="vertical"; padding:t="4";
    text{ id:t="a"; size:t="pw - 20, 20"; text:t="@"; }
    text{ id:t="tail"; size:t="pw, 20"; text:t="tail"; }
  }
}
)";

// The same children under a parent whose width comes from its content.
const char *const CONTENT_SIZED = R"(
box{ id:t="view"; position:t="absolute"; pos:t="0,0"; flow:t="vertical";
  text{ id:t="wide"; text:t="a text as wide as the box"; }
  text{ id:t="a"; size:t="pw - 20, 20"; text:t="@"; }
  text{ id:t="tail"; size:t="pw, 20"; text:t="tail"; }
}
)";

// "@" is the hidden text's "display" here.
const char *const SIBLINGS = R"(
box{ id:t="list"; position:t="absolute"; pos:t="30,30"; flow:t="vertical";
  text{ id:t="first"; text:t="first"; }
  text{ id:t="a"; text:t="between"; display:t="@"; }
  text{ id:t="last"; text:t="last"; }
}
)";

// Text measured by the test renderer (ten pixels a character, sixteen a line).
const char *const FONTS = "text { re-type: text; font: default; }\ntd { re-type: text; font: default; }\n";

bool load(BhvScene &s, const std::string &tree) { return s.loadCss(FONTS) && s.load(tree.c_str()); }
} // namespace

TEST(GuiBoundedLayout, AChangeLaidOutAloneEqualsTheWholeTreeWithTheFinalValues)
{
  struct Case
  {
    const char *what;
    const char *tree;
    const char *before, *after;
    // Set: the update must have stayed within a subtree.
    bool bounded;
    // Null: "a"'s text set to after.
    std::function<void(BhvScene &)> change;
  };
  auto set_text = [](const char *text) { return [text](BhvScene &s) { s.find("a")->setProp(PROP_TEXT, text); }; };
  const Case cases[] = {
    {"a fixed box: the text grows", FIXED_BOX, "ab", "a much longer text", true, nullptr},
    {"a fixed box: the text shrinks", FIXED_BOX, "a much longer text", "ab", true, nullptr},
    {"a fixed box: the same width", FIXED_BOX, "12", "34", true, nullptr},
    {"an auto-sized chain: the text grows", AUTO_CHAIN, "12 KB/s", "1,234 KB/s", false, nullptr},
    {"an auto-sized chain: the text shrinks", AUTO_CHAIN, "1,234 KB/s", "1 KB/s", false, nullptr},
    {"rows of fixed height: a cell grows", ROWS, "r1 c1", "r1 c1 and more", true, nullptr},
    {"rows of fixed height: a cell shrinks", ROWS, "r1 c1 and more", "r1", true, nullptr},
    {"a flow with springs: the text grows", SPRINGS, "go", "a long label", true, nullptr},
    {"a flow with springs: the text shrinks", SPRINGS, "a long label", "go", true, nullptr},
    {"under a parent of final size: a text sized from the parent", PARENT_SIZED, "12", "34", true, nullptr},
    {"under a parent of final size: a property that may move it", PARENT_SIZED, "12", "12", true,
      [](BhvScene &s) { s.find("a")->setProp(PROP_VALUE, "7"); }},
    {"under a parent sized by its content: a text sized from the parent", CONTENT_SIZED, "12", "34", false, nullptr},
    {"a table cell grows", TABLE, "n", "a much wider name", false, nullptr},
    {"a table cell shrinks", TABLE, "a much wider name", "n", false, nullptr},
    // A new "display" is taken up by the restyle, which asks for the whole tree.
    {"a hidden sibling shown", SIBLINGS, "hide", "show", false,
      [](BhvScene &s) {
        s.find("a")->setProp(PROP_DISPLAY, "show");
        s.find("a")->markForApply();
      }},
    {"a sibling hidden", SIBLINGS, "show", "hide", false,
      [](BhvScene &s) {
        s.find("a")->setProp(PROP_DISPLAY, "hide");
        s.find("a")->markForApply();
      }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene changed, fresh;
    ASSERT_TRUE(load(changed, with(c.tree, c.before)));
    ASSERT_TRUE(load(fresh, with(c.tree, c.after)));
    ObjScene &s = *changed.scene;
    const uint32_t bounded = s.boundedLayouts, updates = s.fullUpdates;
    const std::string was = rects(s.root);
    (c.change ? c.change : set_text(c.after))(changed);
    s.recalcChanged();
    EXPECT_EQ(s.fullUpdates, updates + 1);
    if (c.bounded)
    {
      EXPECT_EQ(s.boundedLayouts, bounded + 1) << "laid out the whole tree";
    }
    EXPECT_EQ(rects(s.root), rects(fresh.scene->root));
    if (strlen(c.before) != strlen(c.after))
    {
      EXPECT_NE(rects(s.root), was) << "the change moved nothing: the case shows nothing";
    }
    // A second change back and forth lands on the same rectangles again.
    (c.change ? c.change : set_text(c.after))(changed);
    s.recalcChanged();
    EXPECT_EQ(rects(s.root), rects(fresh.scene->root));
  }
}

TEST(GuiBoundedLayout, WhatCannotBeBoundedLaysOutTheWholeTree)
{
  // A child sized from its parent's size, in a parent sized by its content: the parent's
  // own pass is what gives it that size.
  const char *const tree = R"(
box{ id:t="outer"; position:t="absolute"; pos:t="0,0"; flow:t="horizontal";
  text{ id:t="a"; text:t="@"; }
  box{ id:t="fill"; width:t="pw"; height:t="ph"; }
}
)";
  BhvScene changed, fresh;
  ASSERT_TRUE(load(changed, with(tree, "ab")));
  ASSERT_TRUE(load(fresh, with(tree, "a longer one")));
  ObjScene &s = *changed.scene;
  changed.find("fill")->setProp(PROP_HEIGHT, "ph");
  changed.find("a")->setProp(PROP_TEXT, "a longer one");
  s.recalcChanged();
  EXPECT_EQ(rects(s.root), rects(fresh.scene->root));

  // The scene's own changed flag (a new child, a new root size) lays out everything.
  const uint32_t bounded = s.boundedLayouts;
  changed.find("a")->setProp(PROP_TEXT, "ab");
  s.flags |= SF_CHANGED;
  s.recalcChanged();
  EXPECT_EQ(s.boundedLayouts, bounded);
  BhvScene back;
  ASSERT_TRUE(load(back, with(tree, "ab")));
  EXPECT_EQ(rects(s.root), rects(back.scene->root));
}

namespace
{
// Every object's final properties (by name, in name order) and the state bits a restyle
// derives, in tree order; hidden subtrees too, which a restyle rebuilds all the same (their
// derived bits wait until they are shown).
std::string styles(const Object *o, bool hidden = false)
{
  hidden |= o->isHidden();
  std::vector<std::string> props;
  for (const StProps::Prop &p : o->finalProps().props)
  {
    const char *name = get_name_by_id(p.id);
    props.push_back(std::string(name ? name : std::to_string(p.id)) + "=" + (p.str ? p.str : "(null)"));
  }
  std::sort(props.begin(), props.end());
  const char *id = o->finalProps().getStr(PROP_ID);
  std::string s = std::string(id ? id : "-") + ":";
  for (const std::string &p : props)
    s += " " + p;
  const uint32_t derived = OS_HIDE | OS_NONE | OS_TAB_STOP | OS_INPUT_TRANSPARENT | OS_SELECTED_BORDER;
  s += " state=" + std::to_string(o->stateFlags() & (hidden ? uint32_t(OS_HIDE | OS_NONE) : derived)) + "\n";
  for (const Object *c : o->children)
    s += styles(c, hidden);
  return s;
}

// The panel with its slots filled: {row}, {a}, {c} and {other} are each an object's own
// extra properties (a class), empty unless given.
std::string panel(std::initializer_list<std::pair<const char *, const char *>> slots)
{
  std::string s = R"(
box{ id:t="panel"; position:t="absolute"; pos:t="10,10"; width:t="500"; flow:t="vertical";
  box{ id:t="row"; {row} flow:t="horizontal";
    text{ id:t="a"; {a} text:t="alpha"; }
    text{ id:t="b"; text:t="beta"; }
    text{ id:t="c"; {c} text:t="gamma"; }
  }
  box{ id:t="other"; {other} flow:t="horizontal";
    text{ id:t="d"; text:t="delta"; }
  }
}
)";
  for (const char *slot : {"row", "a", "c", "other"})
  {
    std::string value;
    for (const auto &kv : slots)
      if (strcmp(kv.first, slot) == 0)
        value = kv.second;
    const std::string key = std::string("{") + slot + "}";
    s.replace(s.find(key), key.size(), value);
  }
  return s;
}

const char *const RESTYLE_SHEET = "text { re-type: text; font: default; }\n"
                                  "text.hot { color: #FFFF4040; padding: 3; }\n"
                                  ".warn text { color: #FFFF0000; padding: 4; }\n"
                                  "box:hover text { color: #FF00FF00; margin: 2; }\n"
                                  "text.sel + text { padding: 6; }\n"
                                  ".gone { display: hide; }\n";

// The reference update: every object rebuilt by the whole-tree walk, then laid out whole.
void update_in_full(ObjScene &s)
{
  s.root->invalidateProps();
  s.applyRootProps(true);
  s.flags |= SF_CHANGED;
  s.recalcChanged();
}
} // namespace

TEST(GuiBoundedLayout, ARestyleOfWhatChangedEqualsTheWholeTreeRestyledWithTheFinalValues)
{
  struct Case
  {
    const char *what;
    std::string before, after;
    // The change made on the scene read with the before values (it may update between steps).
    std::function<void(BhvScene &)> change;
    // State no scene file holds, set on both scenes before their updates.
    std::function<void(BhvScene &)> state;
  };
  auto set_class = [](const char *id, const char *cls) {
    return [id, cls](BhvScene &s) { s.find(id)->setProp(PROP_CLASS, cls); };
  };
  const Case cases[] = {
    {"a leaf's class", panel({}), panel({{"a", R"(class:t="hot";)"}}), set_class("a", "hot"), nullptr},
    {"a leaf's class taken away", panel({{"a", R"(class:t="hot";)"}}), panel({}), set_class("a", nullptr), nullptr},
    {"a parent's class its children's rules test", panel({}), panel({{"row", R"(class:t="warn";)"}}),
      set_class("row", "warn"), nullptr},
    {"a parent's hover its children's rules test", panel({}), panel({}),
      [](BhvScene &s) { s.find("row")->setCssStateBits(CS_HOVER, 0); },
      [](BhvScene &s) { s.find("row")->setCssStateBits(CS_HOVER, 0); }},
    {"a sibling's class a sibling rule tests", panel({}), panel({{"c", R"(class:t="sel";)"}}), set_class("c", "sel"),
      nullptr},
    {"a sibling's class taken away", panel({{"c", R"(class:t="sel";)"}}), panel({}), set_class("c", nullptr), nullptr},
    {"an object hidden by a class", panel({}), panel({{"row", R"(class:t="gone";)"}}), set_class("row", "gone"), nullptr},
    {"a hidden object shown", panel({{"other", R"(class:t="gone";)"}}), panel({}), set_class("other", nullptr), nullptr},
    {"children restyled while hidden, then shown", panel({{"row", R"(class:t="gone";)"}}),
      panel({{"row", R"(class:t="warn";)"}}),
      [](BhvScene &s) {
        s.find("row")->setProp(PROP_CLASS, "warn gone");
        s.scene->recalcChanged();
        s.find("row")->setProp(PROP_CLASS, "warn");
      },
      nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene changed, fresh;
    ASSERT_TRUE(changed.loadCss(RESTYLE_SHEET) && changed.load(c.before.c_str()));
    ASSERT_TRUE(fresh.loadCss(RESTYLE_SHEET) && fresh.load(c.after.c_str()));
    if (c.state)
      c.state(fresh);
    update_in_full(*fresh.scene);
    ObjScene &s = *changed.scene;
    const std::string was = styles(s.root);
    const uint32_t walks = s.wholeTreeRestyles, bounded = s.boundedRestyles;
    c.change(changed);
    s.recalcChanged();
    EXPECT_EQ(s.wholeTreeRestyles, walks) << "the restyle walked the whole tree";
    EXPECT_GT(s.boundedRestyles, bounded);
    EXPECT_NE(styles(s.root), was) << "the change restyled nothing: the case shows nothing";
    EXPECT_EQ(styles(s.root), styles(fresh.scene->root));
    EXPECT_EQ(rects(s.root), rects(fresh.scene->root));
  }
}

TEST(GuiBoundedLayout, ARestyleOfMoreObjectsThanAreCheaperAloneWalksTheTreeAlike)
{
  // A class on a parent whose hundred children its rule matches through it.
  auto list = [](const char *cls) {
    std::string s = std::string(R"(box{ id:t="list"; )") + cls + R"( position:t="absolute"; flow:t="vertical";)";
    for (int i = 0; i < 100; i++)
      s += R"( text{ text:t="item )" + std::to_string(i) + R"("; })";
    return s + " }";
  };
  // No sibling rule here: a class of one item restyles that item alone.
  const char *const sheet = "text { re-type: text; font: default; }\n"
                            "text.hot { color: #FFFF4040; padding: 3; }\n"
                            ".warn text { color: #FFFF0000; padding: 4; }\n";
  BhvScene changed, fresh;
  ASSERT_TRUE(changed.loadCss(sheet) && changed.load(list("").c_str()));
  ASSERT_TRUE(fresh.loadCss(sheet) && fresh.load(list(R"(class:t="warn";)").c_str()));
  update_in_full(*fresh.scene);
  ObjScene &s = *changed.scene;
  const uint32_t walks = s.wholeTreeRestyles;
  changed.find("list")->setProp(PROP_CLASS, "warn");
  s.recalcChanged();
  EXPECT_GT(s.wholeTreeRestyles, walks);
  EXPECT_EQ(styles(s.root), styles(fresh.scene->root));
  EXPECT_EQ(rects(s.root), rects(fresh.scene->root));
  // The walk left nothing listed: a leaf's change after it is restyled alone.
  const uint32_t bounded = s.boundedRestyles;
  changed.find("list")->children[7]->setProp(PROP_CLASS, "hot");
  fresh.find("list")->children[7]->setProp(PROP_CLASS, "hot");
  update_in_full(*fresh.scene);
  s.recalcChanged();
  EXPECT_EQ(s.boundedRestyles, bounded + 1);
  EXPECT_EQ(styles(s.root), styles(fresh.scene->root));
}

namespace
{
// A scroll box of plain rows (one a nested flow, one hidden, one placed absolute in the box)
// and the slot "@" for one more child's own properties.
std::string scroll_box(const char *extra)
{
  std::string s = R"(
box{ id:t="box"; behaviour:t="ScrollBox"; position:t="absolute"; pos:t="10,10"; size:t="200,100";
  overflow-y:t="auto"; overflow-x:t="auto"; flow:t="vertical";
  box{ id:t="nested"; flow:t="horizontal"; text{ id:t="n0"; text:t="left"; } text{ id:t="n1"; text:t="right"; } }
  text{ id:t="hidden"; text:t="not shown"; display:t="hide"; }
  box{ id:t="corner"; position:t="absolute"; pos:t="150,5"; size:t="20,20"; }
  box{ id:t="extra"; @ }
)";
  for (int i = 0; i < 12; i++)
    s += "  text{ id:t=\"row" + std::to_string(i) + "\"; text:t=\"row " + std::to_string(i) + " of the box\"; }\n";
  s += "  box{ id:t=\"wide\"; size:t=\"400,10\"; }\n}\n";
  return with(s.c_str(), extra);
}

// The rectangles of the tree and of the box's bars with their parts (held apart from the
// children, so rects does not reach them).
std::string scroll_rects(BhvScene &s)
{
  std::string r = rects(s.scene->root);
  for (const char *bar : {"scroll_box_elemnt_horizontal", "scroll_box_elemnt_vertical"})
    if (Object *b = held_object(s.find("box"), get_name_id(bar)))
      r += std::string(bar) + ":\n" + rects(b);
  return r;
}
} // namespace

TEST(GuiBoundedLayout, AScrollStepMovesTheContentWhereAWholeLayoutPutsIt)
{
  struct Case
  {
    const char *what;
    const char *extra;
    // Set: every step must stay within the box (no whole-tree layout).
    bool bounded;
  };
  const Case cases[] = {
    {"plain rows", R"(size:t="50,12";)", true},
    // A child placed from the viewport does not follow the box: the children are placed again.
    {"a child placed fixed", R"(position:t="fixed"; pos:t="0,0"; size:t="30,12";)", true},
    // A child frozen keeps where it is in a placement: it does not follow either.
    {"a frozen child", R"(size:t="50,12";)", true},
  };
  const char *const sheet = "ScrollBar { behaviour: scrollbar; }\ntext { re-type: text; font: default; }\n";
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.loadCss(sheet) && s.load(scroll_box(c.extra).c_str()));
    for (int i = 0; i < 4; i++)
      s.frame();
    Object *box = s.find("box");
    ASSERT_TRUE(box);
    if (strcmp(c.what, "a frozen child") == 0)
      s.find("extra")->setStateBits(OS_FROZEN, 0);
    ASSERT_GT(box->getScrollRangeY(), 40);
    ASSERT_GT(box->getScrollRangeX(), 40);
    const std::string top = scroll_rects(s);
    // Down, across, further, back and both at once: each step against the same scene laid out
    // whole at that offset. Set third: a step between the ends, which stays within the box (at
    // an end a bar's arrow is enabled or disabled, and that marks the whole scene).
    const int steps[][3] = {{0, 7, 0}, {13, 7, 0}, {13, 30, 1}, {20, 9, 1}, {25, 19, 1}, {0, 0, 0}};
    for (const auto &st : steps)
    {
      SCOPED_TRACE(std::to_string(st[0]) + "," + std::to_string(st[1]));
      const uint32_t bounded = s.scene->boundedLayouts;
      box->setScrollX(st[0]);
      box->setScrollY(st[1]);
      s.scene->recalcChanged();
      if (c.bounded && st[2])
      {
        EXPECT_EQ(s.scene->boundedLayouts, bounded + 1) << "laid out the whole tree";
      }
      EXPECT_EQ(box->getScrollX(), st[0]);
      EXPECT_EQ(box->getScrollY(), st[1]);
      const std::string stepped = scroll_rects(s);
      if (st[0] || st[1])
      {
        EXPECT_NE(stepped, top) << "the step moved nothing";
      }
      // Hit testing sees the new places before and after the next draw.
      Object *row = s.find("row3");
      const int x = row->re->x + 2, y = row->re->y + 2;
      if (y > box->re->y + 2 && y < box->re->y + 60)
      {
        EXPECT_EQ(s.scene->root->childAt(x, y), row);
        s.layout();
        EXPECT_EQ(s.scene->root->childAt(x, y), row);
      }
      s.scene->flags |= SF_CHANGED;
      s.scene->recalcChanged();
      EXPECT_EQ(stepped, scroll_rects(s));
    }
    // Bringing a child into view scrolls by the distance to it: moved once, not twice.
    {
      SCOPED_TRACE("a child brought into view");
      box->setScrollX(0);
      box->setScrollY(0);
      s.frame();
      const int was = box->getScrollY();
      s.find("row11")->scrollIntoView(false, false);
      EXPECT_GT(box->getScrollY(), was);
      s.scene->recalcChanged();
      const std::string shown = scroll_rects(s);
      s.scene->flags |= SF_CHANGED;
      s.scene->recalcChanged();
      EXPECT_EQ(shown, scroll_rects(s));
    }
  }
}
