// The scroll box with real scroll bars (the style sheet gives their tag the scroll bar
// behaviour, as a skin does): which bars show for which overflow and content, their ranges and
// sizes, the second pass when the vertical bar takes room, auto-scroll at the end, bringing a
// rectangle into view, a pan shorter than the drag threshold, a box without a container, and a
// long list in a box drawn and hit only where it shows.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdlib.h>
#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
struct Box
{
  BhvScene s;
  Object *box = nullptr, *content = nullptr;
  IBehaviour *bhv = nullptr;

  Box(const char *box_props, const char *content_size)
  {
    std::string text = std::string("box{ id:t=\"box\"; behaviour:t=\"ScrollBox\"; position:t=\"absolute\"; pos:t=\"10,10\"; "
                                   "size:t=\"200,100\"; ") +
                       box_props + " item{ id:t=\"c\"; size:t=\"" + content_size + "\"; } }";
    EXPECT_TRUE(s.load(text.c_str()));
    EXPECT_TRUE(s.loadCss("ScrollBar { behaviour: scrollbar; }"));
    for (int i = 0; i < 4; i++)
      s.frame();
    box = s.find("box");
    content = s.find("c");
    bhv = find_behaviour_by_id(BHV_SCROLL_BOX);
    EXPECT_TRUE(box && content && bhv);
  }
  Object *bar(const char *which) { return held_object(box, get_name_id(which)); }
  Object *hbar() { return bar("scroll_box_elemnt_horizontal"); }
  Object *vbar() { return bar("scroll_box_elemnt_vertical"); }
  int reserve(const char *name) { return box->dynProps.getInt(get_name_id(name), 0); }
  int right() { return reserve("scroll_box_elemnt_right_vp"); }
  int bottom() { return reserve("scroll_box_elemnt_bottom_vp"); }
  bool shown(Object *b) { return b && !(b->stateFlags() & (OS_HIDE | OS_NONE)); }
};
} // namespace

TEST(GuiBhvScrollBox, BarsFollowOverflowAndContent)
{
  {
    SCOPED_TRACE("auto with content that fits");
    Box b("overflow:t=\"auto\";", "150,50");
    ASSERT_TRUE(b.hbar() && b.vbar());
    EXPECT_FALSE(b.shown(b.hbar()));
    EXPECT_FALSE(b.shown(b.vbar()));
    EXPECT_EQ(b.right(), 0);
    EXPECT_EQ(b.bottom(), 0);
    EXPECT_EQ(b.box->getScrollX(), 0);
    EXPECT_EQ(b.box->getScrollY(), 0);
  }
  {
    SCOPED_TRACE("overflow-y scroll with content that fits");
    Box b("overflow-y:t=\"scroll\";", "150,50");
    EXPECT_TRUE(b.shown(b.vbar()));
    EXPECT_TRUE(b.vbar()->isDisabled());
    EXPECT_EQ(b.s.own(b.vbar(), "max"), "0");
  }
  {
    SCOPED_TRACE("content 50 pixels wider");
    Box b("overflow-x:t=\"auto\";", "250,50");
    EXPECT_TRUE(b.shown(b.hbar()));
    EXPECT_EQ(b.s.own(b.hbar(), "max"), "50");
    EXPECT_EQ(b.s.own(b.vbar(), "height"), "ph-w-p.padding.y");
    EXPECT_EQ(b.bottom(), 17) << "the bar's 15 and 2";
    EXPECT_EQ(b.box->getScrollRangeX(), 50);
  }
  {
    SCOPED_TRACE("the vertical bar's room makes the horizontal one needed: the second pass");
    Box b("overflow:t=\"auto\";", "190,150");
    EXPECT_TRUE(b.shown(b.vbar()));
    EXPECT_EQ(b.right(), 17);
    EXPECT_TRUE(b.shown(b.hbar()));
    EXPECT_EQ(b.s.own(b.hbar(), "max"), "7") << "17 + 190 - 200";
  }
}

TEST(GuiBhvScrollBox, AutoScrollBringIntoViewAndPan)
{
  struct Case
  {
    int offset;
    int after;
  } cases[] = {{50, 100}, {20, 20}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.offset);
    Box b("overflow-y:t=\"auto\"; auto-scroll:t=\"yes\";", "150,150");
    EXPECT_EQ(b.s.own(b.vbar(), "max"), "50");
    b.box->setScrollY(c.offset);
    b.s.frame();
    EXPECT_EQ(b.box->getScrollY(), c.offset);
    b.content->setProp(PROP_SIZE, "150,200");
    b.content->markForApply();
    for (int i = 0; i < 3; i++)
      b.s.frame();
    EXPECT_EQ(b.s.own(b.vbar(), "max"), "100");
    EXPECT_EQ(b.box->getScrollY(), c.after) << "at the end it sticks; elsewhere it stays";
  }

  Box b("overflow-y:t=\"auto\";", "150,400");
  int top = b.content->re->y;
  struct
  {
    int32_t x, y, w, h;
    uint8_t alignStart, relative;
  } rect = {b.box->re->x, b.box->re->y + 100, 10, 10, 1, 0};
  EXPECT_TRUE(b.box->sendBhvCommand(CMD_SHOW_RECT, VT_INT, &rect));
  EXPECT_EQ(b.box->getScrollY(), 99);
  EXPECT_EQ(b.content->re->y, top - 99) << "the children moved at once";
  b.s.frame();
  EXPECT_EQ(b.content->re->y, top - 99) << "and stay there after the layout";

  // A pan shorter than the drag threshold does not scroll; a longer one does.
  int x = b.box->re->x + 20, y = b.box->re->y + 50;
  EXPECT_EQ(b.bhv->onMouseButton(b.box, x, y, 0x100000, false, 0), 10);
  b.s.scene->captureUpdate();
  EXPECT_EQ(b.bhv->onMouseMove(b.box, x, y - (touch_drag_threshold - 1), 0), 0);
  EXPECT_EQ(b.box->getScrollY(), 99);
  EXPECT_EQ(b.bhv->onMouseMove(b.box, x, y - (touch_drag_threshold + 10), 0), 10);
  EXPECT_EQ(b.box->getScrollY(), 99 + touch_drag_threshold + 10);
  EXPECT_EQ(b.bhv->onMouseButton(b.box, x, y, 0x100000, true, 0), 0);

  // The wheel anywhere over the box scrolls the vertical bar.
  int before = b.box->getScrollY();
  EXPECT_TRUE(b.bhv->onMouseWheel(b.box, x, y, false, 0) != 0);
  EXPECT_GT(b.box->getScrollY(), before);
}

TEST(GuiBhvScrollBox, WithoutAContainerTheRootLimits)
{
  BhvScene s(300, 200);
  ASSERT_TRUE(s.loadCss("ScrollBar { behaviour: scrollbar; }"));
  Object *box = s.scene->createObject(nullptr);
  s.scene->registerObject(box);
  box->setPropText(PROP_BEHAVIOUR, "ScrollBox");
  box->setProp(PROP_OVERFLOW, "auto");
  box->applyProps(true, false);
  box->recalcSize(false);
  ASSERT_TRUE(box->re);
  ASSERT_FALSE(box->behaviours.empty());
  box->re->x = 50;
  box->re->y = 0;
  box->re->w = 5000;
  box->re->h = 5000;
  box->re->flags &= ~uint32_t(RE_WIDTH_FIXED | RE_HEIGHT_FIXED);
  find_behaviour_by_id(BHV_SCROLL_BOX)->onLayout(box, LAYOUT_BEFORE_CHILDREN);
  EXPECT_EQ(box->re->w, 250) << "the root's width less the box's x";
  EXPECT_EQ(box->re->h, 200);
  find_behaviour_by_id(BHV_SCROLL_BOX)->onLayout(box, LAYOUT_AFTER_CHILDREN);
  s.scene->unregisterObject(box);
  s.frame();
}

TEST(GuiBhvScrollBox, AnItemWhollyOutsideTheClipIssuesNoRendererCall)
{
  // A scroll box 100 px high over a list of 30 items of 20 px, each a filled box with a text:
  // what lies wholly outside the box's clip draws nothing and takes no point; scrolled, the
  // others show.
  BhvScene s;
  std::string text = "box{ id:t=\"box\"; behaviour:t=\"ScrollBox\"; re-type:t=\"9rect\"; position:t=\"absolute\";"
                     " pos:t=\"0,0\"; size:t=\"200,100\"; overflow-y:t=\"auto\"; flow:t=\"vertical\";"
                     " list{ id:t=\"list\"; re-type:t=\"9rect\"; size:t=\"200,600\"; flow:t=\"vertical\";";
  for (int i = 0; i < 30; i++)
    text += " item{ id:t=\"i" + std::to_string(i) + "\"; re-type:t=\"9rect\"; background-color:t=\"#FF102030\";" +
            " size:t=\"180,20\"; flow:t=\"vertical\"; label{ re-type:t=\"text\"; text:t=\"item " + std::to_string(i) +
            "\"; } }";
  text += " } }";
  ASSERT_TRUE(s.load(text.c_str()));
  ASSERT_TRUE(s.loadCss("ScrollBar { behaviour: scrollbar; }"));
  for (int i = 0; i < 3; i++)
    s.frame();
  Object *box = s.find("box"), *list = s.find("list");
  ASSERT_TRUE(box && box->re && list && list->re);
  ASSERT_EQ(s.find("i29")->re->y - s.find("i0")->re->y, 29 * 20) << "the items lie one below the other";

  // The items whose text or box was drawn.
  auto drawn_items = [&] {
    std::set<int> texts, boxes;
    for (const vxgui_test::DrawCall &c : s.renderer.draws())
    {
      if (c.kind == vxgui_test::DrawCall::STRING && c.text.rfind("item ", 0) == 0)
        texts.insert(atoi(c.text.c_str() + 5));
      for (int i = 0; i < 30; i++)
        if (c.kind != vxgui_test::DrawCall::STRING && c.width() == 180 &&
            c.y0 == float(s.find(("i" + std::to_string(i)).c_str())->re->y))
          boxes.insert(i);
    }
    return std::make_pair(texts, boxes);
  };
  s.renderer.clear();
  s.frame();
  auto shown = drawn_items();
  EXPECT_TRUE(shown.first.count(0) && shown.first.count(4)) << "the texts inside are drawn";
  EXPECT_TRUE(shown.second.count(0) && shown.second.count(4)) << "the boxes inside are drawn";
  for (int i = 6; i < 30; i++)
  {
    EXPECT_EQ(shown.first.count(i), 0u) << "the text of item " << i;
    EXPECT_EQ(shown.second.count(i), 0u) << "the box of item " << i;
  }
  EXPECT_EQ(s.scene->root->childAt(50, 10), s.find("i0")->children[0]) << "an item inside takes the point";
  EXPECT_EQ(list->childAt(50, 250), nullptr) << "an item below the clip takes no point";
  // The input walk still sees every item, as before any was left undrawn.
  EXPECT_NE(std::find(s.scene->drawnObjs.begin(), s.scene->drawnObjs.end(), s.find("i29")), s.scene->drawnObjs.end());

  // Scrolled to the end: the last items draw, the first do not.
  box->setScrollY(30 * 20 - 100);
  for (int i = 0; i < 2; i++)
    s.frame();
  ASSERT_LT(s.find("i29")->re->y, 100) << "scrolled";
  s.renderer.clear();
  s.frame();
  shown = drawn_items();
  EXPECT_TRUE(shown.first.count(29) && shown.first.count(25)) << "the last items are drawn";
  for (int i = 0; i < 23; i++)
    EXPECT_EQ(shown.first.count(i), 0u) << "the text of item " << i;
}
