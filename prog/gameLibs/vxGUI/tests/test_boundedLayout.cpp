// The layout of what changed only: after a change, every object's rectangle equals the one a
// second scene, read from the same text with the final values and laid out whole, gives; and
// the changes a subtree can hold are laid out without the whole tree.
#include <vxGuiNames.h>
#include <vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <string>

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
    const char *id = o->finalProps.getStr(PROP_ID);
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
      EXPECT_EQ(s.boundedLayouts, bounded + 1) << "laid out the whole tree";
    EXPECT_EQ(rects(s.root), rects(fresh.scene->root));
    if (strlen(c.before) != strlen(c.after))
      EXPECT_NE(rects(s.root), was) << "the change moved nothing: the case shows nothing";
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
