// The sliding list box and the option drop box with the real list box ("select") as the inner
// list: its first layout positions the row, a click on an item, Home and End, and the drop
// box's accept taking the list's item.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// A macro and not a function, because ASSERT_NE returns from the function it stands in; inside a
// helper it would leave the test running. An event mask of 0 counts as not registered.
#define NEED_LIST_BOX() ASSERT_NE(find_behaviour_by_id(BHV_SELECT)->eventMask, 0u) << "the list box is registered"

// Four items of 50, so the stops are 125, 75, 25 and -25. "quick-first-run" places the first item
// without a slide to wait for.
const char *const STRIP = R"(
strip{ id:t="strip"; behaviour:t="listbox+slide"; position:t="absolute"; pos:t="100,100"; size:t="300,40";
  quick-first-run:t="yes";
  item{ id:t="a"; text:t="A"; size:t="50,40"; } item{ id:t="b"; text:t="B"; size:t="50,40"; }
  item{ id:t="c"; text:t="C"; size:t="50,40"; } item{ id:t="d"; text:t="D"; size:t="50,40"; }
}
)";

Object *inner_list(Object *strip) { return held_object(strip, get_name_id("slide_list_box_elemnt_list")); }
} // namespace

TEST(GuiBhvSlideListBoxWithList, TheFirstLayoutJumpsAndAClickSlidesAfterTheDelay)
{
  BhvScene s;
  NEED_LIST_BOX();
  ASSERT_TRUE(s.load(STRIP));
  s.frame();
  s.frame();
  Object *strip = s.find("strip");
  EXPECT_EQ(s.fin(strip, "quick-first-run"), "") << "the list's first report jumped";
  EXPECT_EQ(s.find("a")->re->x + 25, 250) << "the selection centred";
  EXPECT_EQ(s.takeEvents(), "");

  // With the row at 125, c starts at 100 + 125 + 100 = 325, so the click falls at 335, inside c
  // and halfway down the strip.
  s.click(s.find("c")->re->x + 10, 120);
  EXPECT_NE(s.takeEvents().find("change_value@strip"), std::string::npos);
  int x = s.find("c")->re->x;
  s.frame(0.1f);
  EXPECT_EQ(s.find("c")->re->x, x) << "waiting out the click's delay";
  // Together with the frame above this makes 900 ms, more than the 200 of waiting and 500 of
  // sliding.
  for (int i = 0; i < 8; i++)
    s.frame(0.1f);
  EXPECT_EQ(s.find("c")->re->x + 25, 250);
}

// End comes first because the list starts on its first item, where Home would have nothing to
// change.
TEST(GuiBhvSlideListBoxWithList, HomeAndEndSelectTheEnds)
{
  BhvScene s;
  NEED_LIST_BOX();
  ASSERT_TRUE(s.load(STRIP));
  Object *strip = s.find("strip");
  s.scene->selectObject(strip, false, false);
  s.frame();
  s.tap("End");
  EXPECT_EQ(inner_list(strip)->dynProps.getInt(PROP_ITEM_SEL, -1), 3);
  s.tap("Home");
  EXPECT_EQ(inner_list(strip)->dynProps.getInt(PROP_ITEM_SEL, -1), 0);
}

TEST(GuiBhvSlideListBoxWithList, TheDropBoxAcceptsTheListsItem)
{
  BhvScene s;
  NEED_LIST_BOX();
  ASSERT_TRUE(s.load("box{ id:t=\"box\"; behaviour:t=\"dropright-select\"; position:t=\"absolute\"; pos:t=\"10,10\";"
                     " size:t=\"100,20\"; option{ text:t=\"One\"; size:t=\"60,20\"; }"
                     " option{ text:t=\"Two\"; size:t=\"60,20\"; } option{ text:t=\"Three\"; size:t=\"60,20\"; } }"));
  Object *box = s.find("box");
  // A single byte, to match the VT_BOOL given with the pointer; the value 1 opens the drop box.
  uint8_t on = 1;
  box->sendBhvCommand(CMD_SET_VALUE, VT_BOOL, &on);
  s.frame();
  s.frame();
  Object *h = held_object(box, get_name_id(":option_drop_box_elemnt_billet"));
  ASSERT_TRUE(h);
  Object *list = h->children[0]->children[3];
  int two = 2;
  // This changes the selection of the inner list. The box's own index is checked after the click
  // on the accept button, which takes it over; 2 is the third option, as the count starts at 0.
  list->sendBhvCommandAll(CMD_SET_VALUE, VT_INT, &two);
  Object *accept = h->children[0]->children[1];
  find_behaviour_by_id(BHV_DROPRIGHT_SELECT)->onEvent(box, EV_CLICK, accept, nullptr, 1);
  EXPECT_EQ(box->dynProps.getInt(PROP_ITEM_SEL, -1), 2);
}
