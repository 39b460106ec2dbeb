// The menu: the items taken out of the tree while attached and put back by the detach, the
// keys on 100 ms frames (the column sliding onto the mark bar, entering a level that unfolds
// while the previous one folds, going back), the pointer's selection and where the items are
// drawn.
#include "internal/bhvMenu.h"

#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
const char *const MENU = R"(
menu{ id:t="menu"; behaviour:t="menu"; position:t="absolute"; pos:t="100,100"; size:t="300,200";
  input-transparent:t="no"; %s
  item{ id:t="a"; text:t="Alpha"; width:t="60"; height:t="20"; }
  item{ id:t="b"; text:t="Beta"; width:t="70"; height:t="20"; color:t="#ff0000";
    item{ id:t="b1"; text:t="One"; width:t="40"; height:t="20";
      item{ id:t="b1x"; text:t="X"; width:t="30"; height:t="20"; }
      item{ id:t="b1y"; text:t="Y"; width:t="30"; height:t="20"; }
    }
    item{ id:t="b2"; text:t="Two"; width:t="40"; height:t="20"; }
  }
  item{ id:t="c"; text:t="Gamma"; width:t="50"; height:t="20"; }
}
)";

std::string menu_text(const char *extra = "")
{
  char buf[2048];
  snprintf(buf, sizeof(buf), MENU, extra);
  return buf;
}

struct Menu
{
  BhvScene &s;
  Object *obj;
  MenuState &m() const { return *menu_state(obj); }
  // A key pressed and released, each taken in by a frame of 100 ms (whose timer step follows
  // the key).
  void key(const char *name)
  {
    int code = s.keyCode(name);
    s.scene->onKbdEvent(4, code, 0, 0);
    s.frame(0.1f);
    s.scene->onKbdEvent(5, code, 0, 0);
    s.frame(0);
  }
  Object *item(int i) const { return m().current->children[i].obj; }
};
} // namespace

TEST(GuiBhvMenu, TheItemsLeaveTheTreeAndTheColumnSlidesOntoTheMarkBar)
{
  BhvScene s;
  ASSERT_TRUE(s.load(menu_text().c_str()));
  Object *menu = s.find("menu");
  ASSERT_NE(menu_state(menu), nullptr);
  Menu mn{s, menu};
  EXPECT_EQ(menu->children.size(), 0) << "the items are the menu's own while attached";
  EXPECT_EQ(s.find("a"), nullptr);
  ASSERT_EQ(mn.m().root.childCount, 3);
  Object *a = mn.item(0), *b = mn.item(1), *b1 = mn.m().root.children[1].children[0].obj;
  EXPECT_EQ(s.own(a, "hierLevel"), "0");
  EXPECT_EQ(s.own(b1, "hierLevel"), "1");
  EXPECT_EQ(s.fin(b, "re-type"), "text");
  EXPECT_EQ(b1->parent, b) << "the parent links stay";
  ASSERT_NE(mn.m().markBar, nullptr);
  EXPECT_EQ(s.own(mn.m().markBar, "tag"), "markBar");

  s.scene->selectObject(menu, false, false);
  s.frame(0);
  // The items are drawn in a column from the mark bar down.
  ASSERT_TRUE(a->re && b->re);
  EXPECT_EQ(a->re->x, 100);
  EXPECT_EQ(a->re->y, 140);
  EXPECT_EQ(b->re->y, 160);
  EXPECT_EQ(mn.m().markBar->re->x, 100);
  EXPECT_EQ(mn.m().markBar->re->y, 140);

  // Down once: the column slides 50 px/s toward 20.
  std::vector<float> bars;
  mn.key("Down");
  EXPECT_EQ(mn.m().selected, 1);
  bars.push_back(mn.m().barF);
  for (int i = 0; i < 4; i++)
  {
    s.frame(0.1f);
    bars.push_back(mn.m().barF);
  }
  EXPECT_EQ(bars, (std::vector<float>{5, 10, 15, 20, 20}));
  EXPECT_EQ(mn.m().bar, 20);
  EXPECT_EQ(b->re->y, 140) << "the selected item rests on the bar";
  EXPECT_EQ(mn.m().markBar->re->w, 70) << "the bar takes the selected item's width";

  mn.key("Down");
  mn.key("Down");
  EXPECT_EQ(mn.m().selected, 2) << "Down on the last changes nothing";
  mn.key("Home");
  EXPECT_EQ(mn.m().selected, 0);
  mn.key("Up");
  EXPECT_EQ(mn.m().selected, 0);
  mn.key("End");
  EXPECT_EQ(mn.m().selected, 2);
  mn.key("Esc");
  EXPECT_EQ(mn.m().current, &mn.m().root) << "back at the top does nothing";
  EXPECT_EQ(mn.m().hiding, nullptr);

  // A click on an item of the current level selects it.
  s.frame(0);
  s.click(a->re->x + 5, a->re->y + 5);
  EXPECT_EQ(mn.m().selected, 0);
}

TEST(GuiBhvMenu, EnteringAndLeavingALevel)
{
  BhvScene s;
  ASSERT_TRUE(s.load(menu_text().c_str()));
  Object *menu = s.find("menu");
  Menu mn{s, menu};
  s.scene->selectObject(menu, false, false);
  mn.key("Down");
  for (int i = 0; i < 5; i++)
    s.frame(0.1f);
  mn.key("Right");
  ASSERT_EQ(mn.m().current, &mn.m().root.children[1]);
  ASSERT_EQ(mn.m().levels.size(), 1);
  EXPECT_EQ(mn.m().previous, &mn.m().root);
  EXPECT_EQ(mn.m().levels[0].selected, 1);
  EXPECT_EQ(mn.m().selected, 0);
  EXPECT_EQ(mn.m().offset, 70 + 20) << "right of the selected item";

  // Unfolding 9830 a tick, full at the seventh; the previous level folds in about 0.25 s.
  std::vector<int> expand{mn.m().expand}, folded{mn.m().levels[0].expand};
  for (int i = 0; i < 6; i++)
  {
    s.frame(0.1f);
    expand.push_back(mn.m().expand);
    folded.push_back(mn.m().levels[0].expand);
  }
  EXPECT_EQ(expand, (std::vector<int>{9830, 19660, 29490, 39320, 49150, 58980, 65536}));
  EXPECT_EQ(folded, (std::vector<int>{39322, 13108, 0, 0, 0, 0, 0}));
  EXPECT_EQ(mn.m().offset, 90) << "the parent stands at the left edge: nothing shifts";

  // The folded parent shows only its selected item, on the bar; the new level stands to its right.
  s.frame(0);
  Object *b = mn.m().root.children[1].obj, *b1 = mn.item(0), *b2 = mn.item(1);
  EXPECT_EQ(b->re->x, 100);
  EXPECT_EQ(b->re->y, 140);
  EXPECT_EQ(b1->re->x, 190);
  EXPECT_EQ(b1->re->y, 140);
  EXPECT_EQ(b2->re->y, 160);

  // An item without children does nothing; "Left" folds the level away while the parent unfolds.
  mn.key("Down");
  mn.key("Right");
  EXPECT_EQ(mn.m().levels.size(), 1);
  mn.key("Left");
  EXPECT_EQ(mn.m().current, &mn.m().root);
  EXPECT_EQ(mn.m().previous, nullptr);
  EXPECT_EQ(mn.m().selected, 1);
  EXPECT_EQ(mn.m().hiding, &mn.m().root.children[1]);
  EXPECT_EQ(mn.m().hideOffset, 90);
  EXPECT_EQ(mn.m().hide, 65536 - 26214) << "the key's frame was the first step";
  EXPECT_EQ(mn.m().expand, 9830) << "the parent unfolds again from where its fold had come";
  s.frame(0.1f);
  EXPECT_EQ(mn.m().hide, 65536 - 2 * 26214);
  s.frame(0.1f);
  EXPECT_EQ(mn.m().hiding, nullptr) << "folded away after about 0.25 s";
  EXPECT_EQ(mn.m().hide, 0);
}

TEST(GuiBhvMenu, StyleValuesAndTheHorizontalShift)
{
  BhvScene s;
  ASSERT_TRUE(s.load(menu_text("item-height:t=\"30\"; selection-top-ofs:t=\"10\"; menu-slide-rate:t=\"100\";").c_str()));
  Object *menu = s.find("menu");
  Menu mn{s, menu};
  EXPECT_EQ(mn.m().itemHeight, 30);
  EXPECT_EQ(mn.m().selectionTopOfs, 10);
  s.scene->selectObject(menu, false, false);
  mn.key("Down");
  for (int i = 0; i < 10; i++)
    s.frame(0.1f);
  EXPECT_EQ(mn.m().bar, 30);
  mn.key("Right");
  mn.key("Right");
  ASSERT_EQ(mn.m().levels.size(), 2);
  // Two levels deep the parent level (offset 90) glides back to the left edge, 10 px a tick,
  // and the current level keeps its distance to it.
  int parent = mn.m().levels[1].offset, current = mn.m().offset;
  EXPECT_EQ(current - parent, 40 + 20);
  s.frame(0.1f);
  EXPECT_EQ(mn.m().levels[1].offset, parent - 10);
  EXPECT_EQ(mn.m().offset, current - 10);
}

TEST(GuiBhvMenu, TheDetachPutsEveryItemBack)
{
  BhvScene s;
  ASSERT_TRUE(s.load(menu_text().c_str()));
  Object *menu = s.find("menu");
  Menu mn{s, menu};
  s.scene->selectObject(menu, false, false);
  mn.key("Down");
  mn.key("Right");
  mn.key("Right");
  ASSERT_EQ(mn.m().levels.size(), 2) << "two levels deep";

  menu->setBehaviour(nullptr);
  menu->markForApply();
  s.frame(0.1f);
  EXPECT_EQ(menu_state(menu), nullptr);
  ASSERT_EQ(menu->children.size(), 3);
  const char *top[] = {"a", "b", "c"};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(s.own(menu->children[i], "id"), top[i]);
    EXPECT_EQ(menu->children[i]->parent, menu);
  }
  Object *b = s.find("b"), *b1 = s.find("b1");
  ASSERT_TRUE(b && b1);
  ASSERT_EQ(b->children.size(), 2);
  EXPECT_EQ(b->children[0], b1);
  EXPECT_EQ(s.own(b->children[1], "id"), "b2");
  ASSERT_EQ(b1->children.size(), 2);
  EXPECT_EQ(s.own(b1->children[1], "id"), "b1y");
  EXPECT_EQ(b1->children[1]->parent, b1);
  for (const char *id : {"a", "b", "b1", "b1x", "c"})
  {
    SCOPED_TRACE(id);
    EXPECT_EQ(s.own(s.find(id), "hierLevel"), "");
    EXPECT_EQ(s.own(s.find(id), "re-type"), "");
  }
  EXPECT_EQ(s.own(b, "color"), "#ff0000") << "the own properties as before the attach";
  EXPECT_EQ(s.own(b, "text"), "Beta");
  EXPECT_TRUE(s.scene->detachedObjs.empty()) << "the mark bar is gone";
}

TEST(GuiBhvMenu, AMenuDeletedWhileAttachedTakesItsItemsWithIt)
{
  BhvScene s;
  ASSERT_TRUE(s.load(menu_text().c_str()));
  Object *menu = s.find("menu");
  Menu mn{s, menu};
  s.scene->selectObject(menu, false, false);
  mn.key("Down");
  mn.key("Right");
  ASSERT_TRUE(s.scene->deleteChild(s.scene->root, menu, false));
  s.frame(0.1f);
  EXPECT_EQ(s.find("b1"), nullptr);
  EXPECT_TRUE(s.scene->detachedObjs.empty());
  // (The leak check of the sanitizer build sees items that were not freed.)
}
