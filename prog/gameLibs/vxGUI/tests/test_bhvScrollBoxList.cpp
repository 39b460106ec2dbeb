// The scroll box under a list box: selecting an item far below the visible part makes the
// list box ask (command 17) to bring it into view, and the scroll box scrolls it in. Needs the
// list box behaviour.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

TEST(GuiBhvScrollBoxList, AListBoxBringsItsSelectionIntoView)
{
  BhvScene s;
  ASSERT_NE(find_behaviour_by_id(BHV_SELECT)->eventMask, 0u) << "the list box behaviour is registered";
  std::string text = "list{ id:t=\"list\"; behaviour:t=\"select\"; behaviour:t=\"ScrollBox\"; position:t=\"absolute\";"
                     " pos:t=\"0,0\"; size:t=\"200,100\"; overflow-y:t=\"auto\"; flow:t=\"vertical\";";
  for (int i = 0; i < 30; i++)
    text += " option{ id:t=\"o" + std::to_string(i) + "\"; size:t=\"180,20\"; }";
  text += " }";
  ASSERT_TRUE(s.load(text.c_str()));
  ASSERT_TRUE(s.loadCss("ScrollBar { behaviour: scrollbar; }"));
  for (int i = 0; i < 4; i++)
    s.frame();
  Object *list = s.find("list");
  ASSERT_TRUE(list && list->re);
  list->setValue(20);
  for (int i = 0; i < 4; i++)
    s.frame();
  Object *item = s.find("o20");
  ASSERT_TRUE(item && item->re);
  EXPECT_GT(list->getScrollY(), 0);
  EXPECT_GE(item->re->y, list->re->y);
  EXPECT_LE(item->re->y + item->re->h, list->re->y + list->re->h);
}
