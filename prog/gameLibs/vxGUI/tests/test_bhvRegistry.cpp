// The behaviour registry: the standard classes' ids in their fixed order, names refused by
// case, names nobody registered, attaches retried and reported, the timer bit taken away from
// a class, and a behaviour that removes children itself.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::TestBehaviour;

// Starts from an empty registry, registers the standard set and checks each class both ways, from
// name to id and from id to instance and name. The ids follow the order of registration, so moving
// or adding a class shifts those after it, and the constants have to move with them.
TEST(GuiBhvRegistry, StandardClassesTakeTheirIdsInOrder)
{
  // The registry is shared by the whole program. Without emptying it, names registered by an
  // earlier test could already hold the ids expected here.
  unregister_all_behaviours();
  register_std_behaviours();
  struct Case
  {
    const char *name;
    int id;
  } cases[] = {
    {"accesskey", BHV_ACCESSKEY},
    {"barstrip", BHV_BARSTRIP},
    {"button", BHV_BUTTON},
    {"check", BHV_CHECK},
    {"dropdown-select", BHV_DROPDOWN_SELECT},
    {"edit", BHV_EDIT},
    {"edit+slider", BHV_EDIT_SLIDER},
    {"edit+spin", BHV_EDIT_SPIN},
    {"select", BHV_SELECT},
    {"moveobj", BHV_MOVEOBJ},
    {"sizeobj", BHV_SIZEOBJ},
    {"window-size", BHV_WINDOW_SIZE},
    {"progress", BHV_PROGRESS},
    {"radiobutton", BHV_RADIOBUTTON},
    {"scrollbar", BHV_SCROLLBAR},
    {"listbox+slide", BHV_LISTBOX_SLIDE},
    {"slider", BHV_SLIDER},
    {"slidinglist", BHV_SLIDINGLIST},
    {"spin", BHV_SPIN},
    {"tabs", BHV_TABS},
    {"tabstrip", BHV_TABSTRIP},
    {"textarea", BHV_TEXTAREA},
    {"draggable", BHV_DRAGGABLE},
    {"drag", BHV_DRAG},
    {"dragDrop", BHV_DRAG_DROP},
    {"ScrollBox", BHV_SCROLL_BOX},
    {"SlidingBar", BHV_SLIDING_BAR},
    {"flow", BHV_FLOW},
    {"dropdown", BHV_DROPDOWN},
    {"contex-menu", BHV_CONTEX_MENU},
    {"popup", BHV_POPUP},
    {"grid", BHV_GRID},
    {"navigator", BHV_NAVIGATOR},
    {"spinnerListBox", BHV_SPINNER_LIST_BOX},
    {"dropright-select", BHV_DROPRIGHT_SELECT},
    {"OverflowScroller", BHV_OVERFLOW_SCROLLER},
    {"increment", BHV_INCREMENT},
    {"menu", BHV_MENU},
    {"touchArea", BHV_TOUCH_AREA},
    {"screenStick", BHV_SCREEN_STICK},
    {"basicSize", BHV_BASIC_SIZE},
    {"basicPos", BHV_BASIC_POS},
    {"basicRotation", BHV_BASIC_ROTATION},
    {"basicTransparency", BHV_BASIC_TRANSPARENCY},
    {"syncTransparency", BHV_SYNC_TRANSPARENCY},
    {"massTransparency", BHV_MASS_TRANSPARENCY},
    {"basicFontSize", BHV_BASIC_FONT_SIZE},
    {"basicFontSizeTextArea", BHV_BASIC_FONT_SIZE_TEXT_AREA},
    {"multiLayerImage", BHV_MULTI_LAYER_IMAGE},
    {"shakePos", BHV_SHAKE_POS},
    {"shakeRotation", BHV_SHAKE_ROTATION},
  };
  // Ties the table to the number of standard classes, so that a class added without a row here
  // fails at once.
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), size_t(STD_BHV_COUNT));
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookup_behaviour_id(c.name), c.id);
    IBehaviour *b = find_behaviour_by_id(c.id);
    // Stops before the instance is used. An id can belong to a name that has no behaviour, in
    // which case the lookup gives null.
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id, c.id);
    EXPECT_STREQ(get_behaviour_name(b), c.name);
  }
  // The bar strip asks for commands and shortcuts (layout and timer only while it needs them).
  EXPECT_EQ(find_behaviour_by_id(BHV_BARSTRIP)->eventMask, 0x20100000u);
  // The button takes the capture events only while it holds the capture.
  EXPECT_EQ(find_behaviour_by_id(BHV_BUTTON)->eventMask | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE, 0x280070B3u);
  EXPECT_EQ(find_behaviour_by_id(BHV_BASIC_SIZE)->eventMask, uint32_t(BM_TIMER));

  // Registering the set again changes nothing: every name is taken by its own instance.
  register_std_behaviours();
  EXPECT_EQ(lookup_behaviour_id("shakeRotation"), BHV_SHAKE_ROTATION);
  // Unlike the lookup, this call adds an unknown name and gives it the next free id. That is
  // STD_BHV_COUNT because no other name has been added since the registry was emptied; another new
  // name asked for earlier would shift it.
  EXPECT_EQ(find_behaviour_id("no such behaviour"), STD_BHV_COUNT);
  EXPECT_EQ(find_behaviour_by_id(STD_BHV_COUNT), nullptr) << "a name nobody registered has no behaviour";
  EXPECT_EQ(find_behaviour_by_id(-1), nullptr);
  EXPECT_EQ(get_behaviour_name_by_id(STD_BHV_COUNT), std::string("no such behaviour"));
  // The plain lookup answers -1 for an unknown name, so it can be used to test for a name without
  // taking up an id.
  EXPECT_EQ(lookup_behaviour_id("never named"), -1) << "a lookup adds nothing";
  EXPECT_EQ(find_behaviour_id(nullptr), -1);
}

TEST(GuiBhvRegistry, NamesCompareWithoutCase)
{
  BhvScene s;
  TestBehaviour upper("Button", BM_MOUSE_LEFT);
  EXPECT_FALSE(upper.install()) << "\"button\" is registered";
  // A refused install leaves the id at -1, and the name still leads to the instance that was there
  // first.
  EXPECT_EQ(upper.id, -1);
  EXPECT_EQ(lookup_behaviour_id("BUTTON"), lookup_behaviour_id("button"));

  // An object naming a behaviour nobody registered gets none for that name.
  Object *o = s.add({{"behaviour", "noSuchThing"}, {"behaviour", "button"}});
  s.layout();
  ASSERT_EQ(o->behaviours.size(), 1);
  EXPECT_STREQ(get_behaviour_name(o->behaviours[0]), "button");
}

TEST(GuiBhvRegistry, PostponedAttachIsRetriedAndReportedWithItsCount)
{
  BhvScene s;
  TestBehaviour late("registry-late", BM_COMMAND);
  ASSERT_TRUE(late.install());
  // Three retries are queued and the attach after them succeeds. The layout makes the first
  // attempt and the three frames make the other three, which gives 4 calls in all, while the
  // warning counts the 3 that were put off.
  late.answer("attach", {BR_ATTACH_RETRY, BR_ATTACH_RETRY, BR_ATTACH_RETRY});
  Object *o = s.add({{"id", "late"}, {"behaviour", "registry-late"}});
  s.layout();
  // The object doesn't receive the class's event bits until the attach has succeeded, so a
  // behaviour that is still waiting gets no commands.
  EXPECT_FALSE(o->eventMask & BM_COMMAND) << "not attached yet";
  for (int i = 0; i < 3; i++)
    s.frame();
  EXPECT_EQ(late.count("attach", o), 4);
  EXPECT_EQ(late.count("registerShortcuts", o), 1) << "shortcuts only after the attach that succeeded";
  EXPECT_TRUE(o->eventMask & BM_COMMAND);
  EXPECT_TRUE(s.errors.has("[beh] error attaching behaviour[", REPORT_WARNING));
  EXPECT_TRUE(s.errors.has("'registry-late' for object:", REPORT_WARNING));
  EXPECT_TRUE(s.errors.has(" 3 times", REPORT_WARNING));
  // One more frame shows that the retries have ended: the count stays at 4.
  s.frame();
  EXPECT_EQ(late.count("attach", o), 4) << "attached once for good";
}

TEST(GuiBhvRegistry, TheTimerBitIsTheClasssForEveryObject)
{
  BhvScene s;
  TestBehaviour ticking("registry-ticking", BM_TIMER);
  ASSERT_TRUE(ticking.install());
  Object *a = s.add({{"behaviour", "registry-ticking"}});
  Object *b = s.add({{"behaviour", "registry-ticking"}});
  s.layout();
  s.frame();
  EXPECT_EQ(ticking.count("onTimer", a), 1);
  EXPECT_EQ(ticking.count("onTimer", b), 1);

  // The call names object a, but the bit is taken from the class, so b stops ticking as well. Two
  // frames are run so that a tick merely put off by one frame would still be noticed.
  ticking.removeEventMask(a, BM_TIMER);
  EXPECT_FALSE(a->eventMask & BM_TIMER);
  s.frame();
  s.frame();
  EXPECT_EQ(ticking.count("onTimer", a), 1) << "stopped from the next frame";
  EXPECT_EQ(ticking.count("onTimer", b), 1) << "for every object of the class";

  // Given back, the object that asks is enrolled at once.
  ticking.addEventMask(a, BM_TIMER);
  EXPECT_TRUE(a->eventMask & BM_TIMER);
  // Calls act directly, without a whole frame, to show that a is enrolled by the call itself and
  // needs no layout first. Its count goes from 1 to 2.
  s.scene->act(0.016f);
  EXPECT_EQ(ticking.count("onTimer", a), 2);
  uint32_t acc = 0x1;
  // The merge does two things: it returns the class's own mask and adds those bits to the number
  // passed in, keeping what was there. Starting from 0x1, the result is 0x1 with the timer bit
  // added.
  EXPECT_EQ(ticking.mergeEventMask(acc), uint32_t(BM_TIMER));
  EXPECT_EQ(acc, 0x1u | BM_TIMER);
}

TEST(GuiBhvRegistry, ABehaviourThatRemovesAChildItselfKeepsIt)
{
  BhvScene s;
  TestBehaviour keeper("registry-keeper", BM_CHILDREN);
  ASSERT_TRUE(keeper.install());
  // Answering 1 tells the scene that the behaviour has dealt with the removal itself, so the scene
  // leaves the children alone. This one does nothing further, which is why the child is still
  // there afterwards.
  keeper.answerAlways("onChildRemoved", 1);
  Object *p = s.add({{"behaviour", "registry-keeper"}});
  Object *c = s.add({{"id", "kept"}}, p);
  s.layout();
  keeper.clearCalls();
  // The call reports success even though the child stays, so a caller can't take true to mean that
  // the list got shorter.
  EXPECT_TRUE(s.scene->removeChildAt(p, 0));
  ASSERT_EQ(p->children.size(), 1);
  EXPECT_EQ(p->children[0], c);
  ASSERT_EQ(keeper.callsOf("onChildRemoved").size(), 1u);
  EXPECT_EQ(keeper.callsOf("onChildRemoved")[0].a, 0);
  EXPECT_EQ(keeper.count("detach", p), 0) << "the parent's behaviours stay attached";
}
