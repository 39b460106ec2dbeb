// Mouse dispatch: who hears a press under transparent and opaque objects, presses that leave
// and come back with and without the capture, the focus on click, right and double clicks,
// the wheel moving the hover with the content, and other objects while one holds the capture.
#include "internal/guiCursors.h"
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestClock.h>
#include <guiTestInput.h>
#include <guiTestPictures.h>

#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::elem_of;
using vxgui_test::TestBehaviour;

namespace
{
// The user events with the release flag a right click carries, read during the call.
struct ClickRecorder : vxgui_test::UserEventRecorder
{
  std::vector<int> rclickFlags;
  void onUserEvent(int event, Object *obj, void *param, int extra) override
  {
    UserEventRecorder::onUserEvent(event, obj, param, extra);
    if (event == EV_R_CLICK)
      rclickFlags.push_back(param ? *static_cast<bool *>(param) : -1);
  }
  int count(int id, Object *obj = nullptr) const
  {
    int n = 0;
    for (const Event &e : events)
      n += e.id == id && (!obj || e.obj == obj);
    return n;
  }
};

class GuiMouse : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    for (TestBehaviour *b : {&button, &notices, &list})
      ASSERT_TRUE(b->install());
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->userEventNotify = &events;
    scene->inputCallback = &input;
    scene->resetRoot();
  }
  void TearDown() override { scene.reset(); }

  Object *box(Object *parent, int x, int y, int w, int h, std::initializer_list<const char *> bhv,
    std::initializer_list<vxgui_test::PropText> props = {})
  {
    return add_input_box(*scene, parent ? parent : scene->root, "box", x, y, w, h, bhv, props);
  }
  // Mouse events through the queue and one act; the button mask follows them.
  void move(int x, int y)
  {
    px = x, py = y;
    scene->onMouseEvent(0, 0, x, y, int(mask));
    scene->act(0.016f);
  }
  void press(int b = 0)
  {
    mask |= 1u << b;
    scene->onMouseEvent(1, b, px, py, int(mask));
    scene->act(0.016f);
  }
  void release(int b = 0)
  {
    mask &= ~(1u << b);
    scene->onMouseEvent(2, b, px, py, int(mask));
    scene->act(0.016f);
  }
  void wheel(int amount)
  {
    scene->onMouseEvent(3, amount, px, py, int(mask));
    scene->act(0.016f);
  }
  // (released, flags beyond the button mask) of each onMouseLeft on obj.
  std::vector<std::pair<int, uint32_t>> lefts(TestBehaviour &b, Object *obj)
  {
    std::vector<std::pair<int, uint32_t>> v;
    for (const auto &c : b.callsOf("onMouseLeft"))
      if (c.obj == obj)
        v.push_back({c.c, c.flags & 0xF0000000u});
    return v;
  }

  vxgui_test::ManualClock clock{5000};
  vxgui_test::ErrorRecorder errors;
  ClickRecorder events;
  vxgui_test::InputRecorder input;
  TestBehaviour button{"mouse-button", BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_MOUSE_MOVE | BM_MOUSE_HOVER};
  TestBehaviour notices{"mouse-notices", BM_MOUSE_LEFT | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE};
  TestBehaviour list{"mouse-list", BM_MOUSE_WHEEL};
  std::unique_ptr<ObjScene> scene;
  int px = 0, py = 0;
  uint32_t mask = 0;
};
using Calls = std::vector<std::pair<int, uint32_t>>;
} // namespace

TEST_F(GuiMouse, APressReachesWhatTransparentObjectsCoverOnly)
{
  Object *under = box(nullptr, 10, 10, 100, 100, {"mouse-notices"}, {{"input-transparent", "no"}});
  Object *panel = box(nullptr, 0, 0, 200, 200, {});
  EXPECT_TRUE(panel->stateFlags() & OS_INPUT_TRANSPARENT) << "objects are input-transparent by default";
  EXPECT_FALSE(under->stateFlags() & OS_INPUT_TRANSPARENT);
  const int transparent_type = add_rend_elem_type_name("transparent");
  struct Case
  {
    const char *what;
    const char *panelTransparent; // the panel's "input-transparent"
    bool transparentElem;         // the panel's element is of the type "transparent"
    Calls press, rel;
  } cases[] = {
    {"a transparent panel", nullptr, false, {{0, 0}}, {{1, 0}}},
    {"a transparent element", "no", true, {{0, 0}}, {{1, 0}}},
    {"an opaque panel: a notice that the pointer is over it", "no", false, {{0, MF_CAPTURE_INSIDE}},
      {{1, MF_CAPTURE_INSIDE}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    panel->setPropText(get_name_id("input-transparent"), c.panelTransparent);
    panel->markForApply();
    panel->applyProps(true, false);
    if (!panel->re)
    {
      // The element of the other type was dropped by the apply: a box again.
      ASSERT_TRUE(panel->createRendElem());
      elem_of(panel)->pin(0, 0, 200, 200);
    }
    if (c.transparentElem)
      panel->re->typeId = transparent_type;
    clock.advance(1000);
    scene->render();
    move(50, 50);
    notices.clearCalls();
    press();
    EXPECT_EQ(lefts(notices, under), c.press);
    notices.clearCalls();
    release();
    EXPECT_EQ(lefts(notices, under), c.rel);
  }
}

TEST_F(GuiMouse, APressThatLeavesAndComesBack)
{
  Object *a = box(nullptr, 10, 10, 50, 50, {"mouse-notices"});
  scene->render();
  struct Case
  {
    const char *what;
    bool capture;
    int releaseX;
    Calls atRelease;
  } cases[] = {
    // not its own: the notice, then the release bubbles from it like any event over it
    {"without the capture a release over it is a notice", false, 30, {{1, MF_CAPTURE_INSIDE}, {1, 0}}},
    {"the captured object's press is its own again", true, 30, {{1, 0}}},
    {"a release outside is an outside notice", false, 100, {{1, MF_CAPTURE_OUTSIDE}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    clock.advance(1000);
    notices.hook = [&](vxgui_test::BhvCall &call) {
      if (call.op == "onMouseLeft" && c.capture)
        scene->captureRequest = call.c ? nullptr : a; // pressed: capture; released: let go
    };
    move(30, 30);
    notices.clearCalls();
    press();
    EXPECT_EQ(lefts(notices, a), (Calls{{0, 0}}));
    EXPECT_TRUE(a->dynProps.cssState & CS_PUSHED);
    EXPECT_EQ(scene->capturedObj, c.capture ? a : nullptr);
    move(100, 100);
    EXPECT_FALSE(a->dynProps.cssState & (CS_PUSHED | CS_HOVER)) << "leaving clears the marks";
    if (c.releaseX != 100)
      move(c.releaseX, 30);
    EXPECT_EQ(bool(a->dynProps.cssState & CS_PUSHED), c.capture && c.releaseX != 100) << "back over it";
    notices.clearCalls();
    release();
    EXPECT_EQ(lefts(notices, a), c.atRelease);
    EXPECT_FALSE(a->dynProps.cssState & CS_PUSHED);
    scene->captureRequest = scene->capturedObj = nullptr;
    notices.hook = nullptr;
  }
}

TEST_F(GuiMouse, APressSelectsAMouseFocusableObject)
{
  struct Case
  {
    const char *what;
    const char *focusable;
    bool byDefault;
    bool selected;
  } cases[] = {
    {"\"yes\"", "yes", false, true},
    {"\"no\" even when the default says yes", "no", true, false},
    {"nothing said, default clear", nullptr, false, false},
    {"nothing said, default set", nullptr, true, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    scene->resetRoot();
    scene->mouseFocusableDefault = c.byDefault;
    Object *o = c.focusable ? box(nullptr, 0, 0, 50, 50, {"mouse-button"},
                                {{"input-transparent", "no"}, {"mouse-focusable", c.focusable}})
                            : box(nullptr, 0, 0, 50, 50, {"mouse-button"}, {{"input-transparent", "no"}});
    scene->render();
    events.events.clear();
    move(10, 10);
    press();
    release();
    EXPECT_EQ(scene->selObj, c.selected ? o : nullptr);
    EXPECT_EQ(events.count(EV_SET_FOCUS, o), c.selected ? 1 : 0);
  }
  // A transparent object is not selected by a click.
  scene->resetRoot();
  scene->mouseFocusableDefault = 1;
  box(nullptr, 0, 0, 50, 50, {"mouse-button"});
  scene->render();
  press();
  release();
  EXPECT_EQ(scene->selObj, nullptr);
}

TEST_F(GuiMouse, RightAndDoubleClicksGoToTheApplication)
{
  Object *o = box(nullptr, 0, 0, 50, 50, {"mouse-button"}, {{"input-transparent", "no"}});
  Object *inner = box(o, 5, 5, 10, 10, {});
  scene->selectObject(inner, false, false);
  scene->render();
  move(30, 30); // over o, not over the selected inner object
  events.events.clear();
  press(1);
  EXPECT_EQ(events.rclickFlags, std::vector<int>{0}) << "r_click on the press, not released";
  release(1);
  EXPECT_EQ(events.rclickFlags, (std::vector<int>{0, 1})) << "and on the release";
  EXPECT_EQ(events.count(EV_R_CLICK, o), 2) << "the opaque object that holds the point, up from the selection";

  struct Case
  {
    const char *what;
    int gapMs;
    int dblClicks;
  } cases[] = {{"100 ms apart", 100, 1}, {"400 ms apart", 400, 0}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    clock.advance(1000);
    events.events.clear();
    button.clearCalls();
    press();
    release();
    clock.advance(c.gapMs);
    press();
    release();
    EXPECT_EQ(events.count(EV_DBL_CLICK, o), c.dblClicks);
    int flagged = 0;
    for (const auto &call : button.callsOf("onMouseLeft"))
      flagged += (call.flags & MF_DOUBLE_CLICK) != 0;
    EXPECT_EQ(flagged, c.dblClicks ? 2 : 0) << "the second press and release carry the double-click bit";
  }
}

TEST_F(GuiMouse, TheWheelMovesTheHoverWithTheContent)
{
  Object *l = box(nullptr, 0, 0, 100, 40, {"mouse-list"}, {{"input-transparent", "no"}});
  Object *first = box(l, 0, 0, 100, 20, {"mouse-button"});
  Object *second = box(l, 0, 20, 100, 20, {"mouse-button"});
  list.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op != "onMouseWheel")
      return;
    for (Object *item : {first, second})
      item->re->y -= 20; // scrolled by one item
  };
  list.answerAlways("onMouseWheel", BR_TAKEN);
  scene->render();
  move(50, 10);
  EXPECT_TRUE(scene->isHovered(first));
  EXPECT_FALSE(scene->isHovered(second));
  wheel(-100);
  ASSERT_EQ(list.count("onMouseWheel"), 1);
  EXPECT_EQ(list.callsOf("onMouseWheel")[0].c, 0) << "a negative amount: not up";
  EXPECT_FALSE(scene->isHovered(first));
  EXPECT_TRUE(scene->isHovered(second)) << "the item now under the still pointer";
  EXPECT_EQ(scene->hoverObj, second);
  EXPECT_TRUE(input.events.empty());

  // Outside every wheel taker the selection gets it; with nobody the callback does.
  list.hook = nullptr;
  list.clearCalls();
  move(300, 300);
  scene->selectObject(l, false, false);
  wheel(100);
  ASSERT_EQ(list.count("onMouseWheel"), 1);
  EXPECT_EQ(list.callsOf("onMouseWheel")[0].c, 1);
  scene->selectObject(nullptr, false, false);
  wheel(100);
  ASSERT_FALSE(input.events.empty());
  EXPECT_EQ(input.events.back().type, 3);
  EXPECT_EQ(input.events.back().button, 100);
}

TEST_F(GuiMouse, WhileCapturedOthersKeepTheirMarks)
{
  Object *a = box(nullptr, 0, 0, 50, 50, {"mouse-notices", "mouse-button"}, {{"input-transparent", "no"}});
  Object *b = box(nullptr, 100, 0, 50, 50, {"mouse-notices"}, {{"input-transparent", "no"}});
  scene->tooltip = scene->createTooltipObject();
  scene->render();
  move(120, 20);
  ASSERT_TRUE(scene->isHovered(b));
  move(20, 20);
  ASSERT_TRUE(scene->isHovered(a));
  ASSERT_FALSE(scene->isHovered(b));
  button.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op == "onMouseLeft" && !call.c)
      scene->captureRequest = a;
  };
  press();
  ASSERT_EQ(scene->capturedObj, a);
  const uint32_t b_marks = b->dynProps.cssState;
  notices.clearCalls();
  button.clearCalls();
  move(120, 20);
  EXPECT_EQ(b->dynProps.cssState, b_marks) << "not hovered while another holds the capture";
  EXPECT_GE(button.count("onMouseMove", a), 1) << "the captured object hears the move outside";
  scene->tooltip->state &= ~1; // as if a tooltip were shown
  press(1);
  EXPECT_TRUE(scene->tooltip->state & 1) << "no tooltip stays shown";
  release(1);
  release();
  EXPECT_EQ(b->dynProps.cssState, b_marks);
  EXPECT_EQ(lefts(notices, b), (Calls{{1, MF_CAPTURE_INSIDE}})) << "only the notice of the release";
  EXPECT_EQ(lefts(notices, a), (Calls{{1, MF_CAPTURE_OUTSIDE}}))
    << "the captured object hears the release outside it as an outside notice";
}

TEST_F(GuiMouse, HitTestAndPointInTree)
{
  Object *parent = box(nullptr, 0, 0, 100, 100, {});
  Object *low = box(parent, 0, 0, 50, 50, {"mouse-button"}, {{"input-transparent", "no"}});
  Object *high = box(parent, 0, 0, 50, 50, {"mouse-button"}, {{"input-transparent", "no"}});
  uint8_t df = 0;
  int res = scene->hitTest(10, 10, BM_MOUSE_LEFT, 1, 1, false, parent, df);
  EXPECT_NE(res, 0);
  EXPECT_EQ(button.count("onMouseLeft", high), 1) << "the later child is on top";
  EXPECT_EQ(button.count("onMouseLeft", low), 0);
  EXPECT_TRUE(df & 0x02) << "lower objects are not hit";
  EXPECT_TRUE(scene->isPointInTree(10, 10));
  EXPECT_FALSE(scene->isPointInTree(200, 10));
  high->setStateBits(OS_NONE, 0);
  low->setStateBits(OS_INPUT_TRANSPARENT, 0);
  EXPECT_FALSE(scene->isPointInTree(10, 10)) << "hidden and transparent objects hold no point";
}

TEST_F(GuiMouse, TheTooltipAndTheCursorFollowTheHover)
{
  vxgui_test::TestPictureLoader pics;
  pics.sizes["cur/normal.png"] = {24, 24};
  pics.sizes["cur/hand.png"] = {20, 28};
  DataBlock cursors;
  cursors.addBlock("normal")->setStr("path", "cur/normal.png");
  cursors.addBlock("hand")->setStr("path", "cur/hand.png");
  ASSERT_EQ(scene->initCursors(&cursors), 2);
  const int normal = scene->cursors->names.getNameId("normal"), hand = scene->cursors->names.getNameId("hand");
  scene->tooltip = scene->createTooltipObject();
  Object *link = box(nullptr, 0, 0, 50, 50, {}, {{"input-transparent", "no"}, {"cursor", "hand"}, {"tooltip", "Open it"}});
  scene->render();

  move(10, 10);
  EXPECT_EQ(scene->cursors->current, hand) << "the hovered opaque object's cursor";
  EXPECT_EQ(scene->tooltip->ownerSerial, link->serial) << "the tooltip took the hovered object";
  ASSERT_NE(scene->tooltip->text, nullptr);
  EXPECT_STREQ(scene->tooltip->text, "Open it");
  move(12, 10);
  EXPECT_EQ(scene->tooltip->ownerSerial, link->serial) << "kept while the pointer stays over it";
  press();
  EXPECT_EQ(scene->tooltip->ownerSerial, 0) << "a button event hides it";
  release();
  move(100, 100);
  EXPECT_EQ(scene->cursors->current, normal) << "leaving returns the default cursor";
  EXPECT_EQ(scene->tooltip->ownerSerial, 0);
}

// Behaviours that destroy objects or start another dispatch while a press walks the drawn
// objects: objects destroyed before the walk reaches them are skipped, the others still hear
// the press, and a dispatch started inside another leaves the outer walk as it was.
TEST_F(GuiMouse, APressWalkSurvivesDestroyedObjectsAndNestedDispatches)
{
  struct Case
  {
    const char *what;
    char byFirst; // what the first object walked does when it hears the press: 'd' destroys
                  // others[1], 'n' dispatches a move, 's' destroys itself
  } cases[] = {
    {"nothing destroyed", '-'},
    {"one destroyed before the walk comes to it", 'd'},
    {"an object destroys itself", 's'},
    {"a move dispatched inside the press", 'n'},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    scene->resetRoot();
    // The object under the pointer is drawn first: the walk comes to it last, after the others
    // have heard that the pointer is not over them.
    Object *under = box(nullptr, 0, 0, 100, 100, {"mouse-button"}, {{"input-transparent", "no"}});
    Object *others[4];
    ObjHandle handles[4];
    for (int i = 0; i < 4; i++)
    {
      others[i] = box(nullptr, 200 + 20 * i, 0, 10, 10, {"mouse-button"}, {{"input-transparent", "no"}});
      handles[i] = others[i]->handle();
    }
    clock.advance(1000);
    scene->render();
    move(50, 50);
    button.clearCalls();
    int nested = 0;
    button.hook = [&](vxgui_test::BhvCall &call) {
      if (call.op != "onMouseHover" || call.obj != others[3] || nested++)
        return;
      if (c.byFirst == 'd')
        scene->deleteChild(scene->root, others[1], true);
      else if (c.byFirst == 's')
        scene->deleteChild(scene->root, others[3], true);
      else if (c.byFirst == 'n')
        scene->processMouse(50, 50, BM_MOUSE_MOVE, -1, 1, false);
    };
    press();
    button.hook = nullptr;
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(button.count("onMouseLeft", under), 1) << "the object under the pointer owns the press";
    for (int i = 0; i < 3; i++)
    {
      const bool gone = c.byFirst == 'd' && i == 1;
      EXPECT_EQ(bool(resolve(handles[i])), !gone) << i;
      if (!gone)
      {
        EXPECT_EQ(button.count("onMouseHover", others[i]), 1) << "the pointer is not over object " << i;
      }
    }
    EXPECT_EQ(bool(resolve(handles[3])), c.byFirst != 's');
    EXPECT_TRUE(under->dynProps.cssState & CS_PUSHED);
    release();
    EXPECT_FALSE(under->dynProps.cssState & CS_PUSHED);
  }
}

// What every object of a stack hears of a press and its release, the objects drawn below the
// topmost opaque hit included: a notice for those that ask for one (over or outside them), an
// own release, silent, for one still pressed, nothing for the others; above the hit, the objects
// the pointer is not over hear that it is not. Hidden, disabled and transparent objects and the
// pointer's place change which objects own the press.
TEST_F(GuiMouse, EveryObjectOfAStackHearsWhatAPressIsToIt)
{
  const int transparent_type = add_rend_elem_type_name("transparent");
  struct Case
  {
    const char *what;
    char change;             // 'h' the top box hidden, 'd' disabled, 't' input-transparent, 'e' a transparent
                             // element, 'o' the pointer outside it, 'p' the plain box below still pressed
    const char *press, *rel; // in walk order: object:released:notice
  } cases[] = {
    {"the top box owns it", '-', "above:hover top:0: low:0:in far:0:out", "above:hover top:1: low:1:in far:1:out"},
    {"a hidden top box: the lower box owns it", 'h', "above:hover low:0: low:0: far:0:out",
      "above:hover low:1: low:1: far:1:out"},
    {"a disabled top box is passed over", 'd', "above:hover low:0: low:0: far:0:out", "above:hover low:1: low:1: far:1:out"},
    {"an input-transparent top box: both own it", 't', "above:hover top:0: low:0: low:0: far:0:out",
      "above:hover top:1: low:1: low:1: far:1:out"},
    {"a transparent element: both own it", 'e', "above:hover top:0: low:0: low:0: far:0:out",
      "above:hover top:1: low:1: low:1: far:1:out"},
    {"the pointer beside the top box", 'o', "above:hover top:0:out low:0: low:0: far:0:out",
      "above:hover top:1:out low:1: low:1: far:1:out"},
    {"a pressed box below the hit: its release is its own", 'p', "above:hover top:0: low:0:in far:0:out",
      "above:hover top:1: low:1:in far:1:out"},
  };
  auto sorted = [](const std::string &text) {
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();)
    {
      size_t end = text.find(' ', at);
      end = end == std::string::npos ? text.size() : end;
      words.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    std::sort(words.begin(), words.end());
    std::string s;
    for (const std::string &w : words)
      s += (s.empty() ? "" : " ") + w;
    return s;
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    scene->resetRoot();
    // Drawn in this order: far, plain and low below, then the top box, then a box the pointer
    // is not over. The plain box asks for no notice.
    Object *far = box(nullptr, 300, 0, 50, 50, {"mouse-notices"}, {{"input-transparent", "no"}});
    Object *plain = box(nullptr, 0, 0, 200, 200, {"mouse-button"}, {{"input-transparent", "no"}});
    Object *low = box(nullptr, 0, 0, 200, 200, {"mouse-notices", "mouse-button"}, {{"input-transparent", "no"}});
    Object *top = box(nullptr, 0, 0, 100, 100, {"mouse-notices"}, {{"input-transparent", "no"}});
    Object *above = box(nullptr, 150, 150, 40, 40, {"mouse-button"}, {{"input-transparent", "no"}});
    if (c.change == 'h')
      top->setStateBits(OS_NONE, 0);
    else if (c.change == 'd')
      top->setStateBits(OS_DISABLED, 0);
    else if (c.change == 't')
      top->setStateBits(OS_INPUT_TRANSPARENT, 0);
    else if (c.change == 'e')
      top->re->typeId = transparent_type;
    clock.advance(1000);
    scene->render();
    move(c.change == 'o' ? 150 : 50, 50);
    if (c.change == 'p')
      plain->setCssStateBits(CS_PUSHED, 0);
    auto heard = [&] {
      const std::pair<Object *, const char *> names[] = {{far, "far"}, {plain, "plain"}, {low, "low"}, {top, "top"},
        {above, "above"}};
      auto name = [&](const Object *o) {
        for (const auto &n : names)
          if (n.first == o)
            return std::string(n.second);
        return std::string("?");
      };
      std::string s;
      for (TestBehaviour *b : {&notices, &button})
        for (const auto &call : b->callsOf("onMouseLeft"))
        {
          const uint32_t f = call.flags & (MF_CAPTURE_INSIDE | MF_CAPTURE_OUTSIDE);
          s += " " + name(call.obj) + ":" + std::to_string(call.c) + ":" +
               (f == MF_CAPTURE_INSIDE     ? "in"
                 : f == MF_CAPTURE_OUTSIDE ? "out"
                                           : "");
        }
      for (const auto &call : button.callsOf("onMouseHover"))
        if (!call.a)
          s += " " + name(call.obj) + ":hover";
      notices.clearCalls();
      button.clearCalls();
      return s;
    };
    heard();
    press();
    EXPECT_EQ(sorted(heard()), sorted(c.press));
    release();
    EXPECT_EQ(sorted(heard()), sorted(c.rel));
    for (Object *o : {plain, low, top})
      EXPECT_FALSE(o->dynProps.cssState & CS_PUSHED) << "every press released";
  }
}
