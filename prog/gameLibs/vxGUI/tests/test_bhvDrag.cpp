// Drag and drop through the pointer: the start distance, a press released before it, the ghost
// and the hidden (or cloned) source, drops on a target and elsewhere, the target's mark on the
// ghost, and sources and containers deleted while the drag runs.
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
// Builds a 400 by 300 container with a source at (10, 10) and a target that covers x 200 to 300
// and y 100 to 200; the pointer positions in the tests rely on these numbers. source_extra is
// pasted among the source's own properties, so it must be complete property text, such as the
// "drag-clone" one.
std::string scene_text(const char *source_extra = "")
{
  return std::string(R"(
area{ id:t="area"; behaviour:t="drag"; position:t="absolute"; pos:t="0,0"; size:t="400,300";
  input-transparent:t="no";
  item{ id:t="src"; behaviour:t="draggable"; position:t="absolute"; pos:t="10,10"; size:t="40,20";
    input-transparent:t="no"; )") +
         source_extra + R"( }
  bin{ id:t="bin"; behaviour:t="dragDrop"; position:t="absolute"; pos:t="200,100"; size:t="100,100";
    input-transparent:t="no"; }
}
)";
}

// Holds a loaded scene with plain pointers to its three objects. They are not cleared when a test
// deletes an object, so a test must not read through them after that.
struct DragScene
{
  BhvScene s;
  Object *area = nullptr, *src = nullptr, *bin = nullptr;

  explicit DragScene(const char *source_extra = "")
  {
    // EXPECT and not ASSERT, as a constructor cannot return from a failed ASSERT. The temporary
    // string lives until load returns.
    EXPECT_TRUE(s.load(scene_text(source_extra).c_str()));
    area = s.find("area");
    src = s.find("src");
    bin = s.find("bin");
  }
  // The ghost: the copy of the source appended to the source's parent.
  Object *ghost() const
  {
    // Counts on the source and the target both being children still, with the ghost as the third
    // and last; a hidden source counts too. Once the source is deleted this returns null even
    // while the ghost exists, so such a test has to fetch the ghost first.
    return area->children.size() == 3 && area->children.back() != src && area->children.back() != bin ? area->children.back()
                                                                                                      : nullptr;
  }
  // A press on the source and a move far enough to start the drag.
  void startDrag()
  {
    // The press is inside the source, and the move of 10 each way is about 14 pixels, well over
    // the start distance.
    s.move(20, 20);
    s.press();
    s.move(30, 30);
  }
};
} // namespace

TEST(GuiBhvDrag, TheStartDistance)
{
  // The distance is measured in a straight line and has to be more than 5: (3, 4) and (0, 5) are
  // exactly 5 and do not start, (4, 4) is about 5.7 and (0, 6) is 6, and both do. The negative
  // pair shows that the direction does not matter.
  struct Case
  {
    int dx, dy;
    bool starts;
  } cases[] = {{3, 4, false}, {4, 4, true}, {-4, -4, true}, {0, 5, false}, {0, 6, true}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    DragScene d;
    d.s.move(20, 20);
    d.s.press();
    EXPECT_EQ(d.s.scene->dragObj, d.src) << "the pressed source is the drag element";
    d.s.move(20 + c.dx, 20 + c.dy);
    EXPECT_EQ(d.s.takeEvents(), c.starts ? "drag_start@src" : "");
    EXPECT_EQ(d.ghost() != nullptr, c.starts);
    // Ends the drag before the scene goes. The registered behaviour is shared by the scenes, so a
    // drag left running could reach into the next case.
    d.s.release();
  }
}

TEST(GuiBhvDrag, AReleaseBeforeTheStartLeavesNothing)
{
  DragScene d;
  d.s.move(20, 20);
  d.s.press();
  d.s.move(22, 21);
  d.s.release();
  EXPECT_EQ(d.s.takeEvents(), "");
  EXPECT_EQ(d.s.scene->dragObj, nullptr);
  EXPECT_EQ(d.ghost(), nullptr);
  EXPECT_EQ(d.s.own(d.src, "display"), "");
  // A later move does not start anything.
  d.s.move(60, 60);
  // This is 40 pixels each way from the old press, so it would start a drag if the release had not
  // forgotten that press.
  EXPECT_EQ(d.s.takeEvents(), "");
}

TEST(GuiBhvDrag, ADropOnATarget)
{
  DragScene d;
  d.startDrag();
  ASSERT_NE(d.s.userEvents.last("drag_start"), nullptr);
  // Copied, because takeEvents drains the log before the fields are compared.
  const auto start = *d.s.userEvents.last("drag_start");
  // The names come joined by spaces, so a text without one holds a single event at most.
  EXPECT_EQ(d.s.takeEvents().find(' '), std::string::npos) << "one event";
  Object *ghost = d.ghost();
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(start.name, "drag_start");
  EXPECT_EQ(start.obj, "src");
  EXPECT_EQ(start.param, ghost);
  EXPECT_EQ(start.extra, 1);
  d.s.takeEvents();

  EXPECT_EQ(d.s.own(d.src, "display"), "none") << "the source is hidden while dragged";
  EXPECT_EQ(d.s.scene->dragObj, ghost);
  EXPECT_EQ(d.s.own(ghost, "position"), "absolute");
  EXPECT_EQ(d.s.fin(ghost, "order-popup"), "yes");
  EXPECT_TRUE(ghost->dynProps.cssState & CS_DRAG);
  // The pointer is already 10 pixels from the press each way, but the move that starts the drag
  // leaves the ghost at the source's place.
  EXPECT_EQ(d.s.fin(ghost, "pos"), "10,10") << "where the source stands in its parent";

  // The ghost follows the pointer from the press point.
  d.s.move(50, 40);
  // The pointer is now (30, 20) from the press at (20, 20); added to the source's (10, 10) this
  // gives 40,30.
  EXPECT_EQ(d.s.fin(ghost, "pos"), "40,30");
  ASSERT_TRUE(ghost->re);
  EXPECT_EQ(ghost->re->x, 40);
  EXPECT_EQ(d.s.own(ghost, "dragSupport"), "");

  // Over the target the ghost is marked; leaving takes the mark away once; back sets it again.
  d.s.move(250, 150);
  EXPECT_EQ(d.s.own(ghost, "dragSupport"), "yes");
  d.s.move(150, 50);
  EXPECT_EQ(d.s.own(ghost, "dragSupport"), "");
  IBehaviour *drag = find_behaviour_by_id(BHV_DRAG);
  // The bit is cleared by hand and the behaviour called directly, with no frame between, so a set
  // bit afterwards could only come from this move.
  ghost->setStateBits(0, OS_APPLY_NEEDED);
  drag->onMouseMove(d.area, 151, 51, 0);
  EXPECT_FALSE(ghost->dynProps.stateFlags & OS_APPLY_NEEDED) << "an unmarked ghost is not changed again";
  d.s.frame();
  d.s.move(260, 160);
  EXPECT_EQ(d.s.own(ghost, "dragSupport"), "yes");

  d.s.release();
  ASSERT_NE(d.s.userEvents.last("drag_drop"), nullptr);
  const auto drop = *d.s.userEvents.last("drag_drop");
  EXPECT_EQ(d.s.takeEvents().find(' '), std::string::npos) << "one event";
  EXPECT_EQ(drop.name, "drag_drop");
  EXPECT_EQ(drop.obj, "src");
  // The parameter changes with the event: the ghost at the start, the target on a drop, null on a
  // cancel.
  EXPECT_EQ(drop.param, d.bin);
  EXPECT_EQ(drop.extra, 1);
  d.s.takeEvents();
  EXPECT_EQ(d.ghost(), nullptr) << "the ghost is deleted";
  EXPECT_EQ(d.s.own(d.src, "display"), "") << "the source shows again";
  EXPECT_EQ(d.s.scene->dragObj, nullptr);
  EXPECT_EQ(drag->eventMask, 0u) << "the drag's bits are gone";
}

TEST(GuiBhvDrag, ADropElsewhereCancels)
{
  DragScene d;
  d.startDrag();
  d.s.takeEvents();
  // Still inside the container but below and left of the target, so having no target is what
  // cancels.
  d.s.move(100, 250);
  d.s.release();
  ASSERT_NE(d.s.userEvents.last("drag_drop_cancel"), nullptr);
  const auto cancel = *d.s.userEvents.last("drag_drop_cancel");
  EXPECT_EQ(d.s.takeEvents().find(' '), std::string::npos) << "one event";
  EXPECT_EQ(cancel.name, "drag_drop_cancel");
  EXPECT_EQ(cancel.obj, "src");
  EXPECT_EQ(cancel.param, nullptr);
  EXPECT_EQ(cancel.extra, 1);
  EXPECT_EQ(d.ghost(), nullptr);
  EXPECT_EQ(d.s.own(d.src, "display"), "");
}

TEST(GuiBhvDrag, ACloneDragKeepsTheSourceShown)
{
  DragScene d("drag-clone:t=\"yes\";");
  d.startDrag();
  ASSERT_NE(d.ghost(), nullptr);
  EXPECT_EQ(d.s.own(d.src, "display"), "");
  EXPECT_TRUE(d.src->re && !d.src->isHidden());
  // The pointer is over the source and not over a target, so this ends in a cancel. No events were
  // taken before, and the text below shows both in order.
  d.s.release();
  EXPECT_EQ(d.s.takeEvents(), "drag_start@src drag_drop_cancel@src");
}

TEST(GuiBhvDrag, TheSourceDeletedDuringTheDrag)
{
  DragScene d;
  d.startDrag();
  d.s.takeEvents();
  // Fetched before the source goes, since ghost() finds nothing with only two children left.
  Object *ghost = d.ghost();
  ASSERT_NE(ghost, nullptr);
  ASSERT_TRUE(d.s.scene->deleteChild(d.area, d.src, false));
  d.s.frame();
  EXPECT_EQ(d.s.scene->dragObj, ghost) << "the drag goes on with its ghost";
  // Over the target on purpose: without a source even a release here is a cancel, and its extra is
  // 2 instead of 1.
  d.s.move(250, 150);
  d.s.release();
  ASSERT_NE(d.s.userEvents.last("drag_drop_cancel"), nullptr);
  const auto cancel = *d.s.userEvents.last("drag_drop_cancel");
  EXPECT_EQ(d.s.takeEvents().find(' '), std::string::npos) << "one event";
  EXPECT_EQ(cancel.name, "drag_drop_cancel");
  EXPECT_EQ(cancel.obj, "") << "no source any more";
  EXPECT_EQ(cancel.extra, 2);
  EXPECT_EQ(d.area->children.size(), 1) << "the ghost went too";
  EXPECT_EQ(d.s.scene->dragObj, nullptr);
  EXPECT_EQ(find_behaviour_by_id(BHV_DRAG)->eventMask, 0u);
}

TEST(GuiBhvDrag, TheContainerDeletedDuringTheDragEndsIt)
{
  DragScene d;
  d.startDrag();
  d.s.takeEvents();
  IBehaviour *drag = find_behaviour_by_id(BHV_DRAG);
  // Makes sure the bits are set while the drag runs; otherwise the check for zero at the end would
  // prove nothing.
  ASSERT_NE(drag->eventMask, 0u);
  // Takes the source, the target and the ghost along, so none of the fixture's object pointers may
  // be used from here on.
  ASSERT_TRUE(d.s.scene->deleteChild(d.s.scene->root, d.area, false));
  d.s.frame();
  // A container attached meanwhile gets the class's bits; the first pointer event it hears
  // ends the orphaned drag.
  Object *other = d.s.add(
    {{"behaviour", "drag"}, {"position", "absolute"}, {"pos", "500,0"}, {"size", "200,200"}, {"input-transparent", "no"}});
  d.s.layout();
  d.s.move(550, 50);
  d.s.release();
  EXPECT_EQ(drag->eventMask, 0u) << "no container keeps the drag's bits";
  EXPECT_EQ(d.s.scene->dragObj, nullptr);
  EXPECT_EQ(d.s.scene->dragData, 0);
  const auto *cancel = d.s.userEvents.last("drag_drop_cancel");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->extra, 2) << "the source went with its container";
  EXPECT_EQ(other->children.size(), 0);
}

TEST(GuiBhvDrag, TheGhostDeletedDuringTheDragStillEndsIt)
{
  DragScene d;
  d.startDrag();
  d.s.takeEvents();
  Object *ghost = d.ghost();
  ASSERT_NE(ghost, nullptr);
  ASSERT_TRUE(d.s.scene->deleteChild(d.area, ghost, false));
  d.s.frame();
  d.s.move(60, 60);
  // A move with the ghost gone reports an error but does not end the drag; the release does that.
  EXPECT_TRUE(d.s.errors.has("can't get drag element", REPORT_ERROR));
  // Without a ghost to take down the drag still ends: the source shows again and hears of it.
  d.s.release();
  EXPECT_EQ(d.s.takeEvents(), "drag_drop_cancel@src");
  EXPECT_EQ(d.s.own(d.src, "display"), "");
  EXPECT_EQ(d.s.scene->dragData, 0) << "no drag source is left in the scene";
  EXPECT_EQ(find_behaviour_by_id(BHV_DRAG)->eventMask, 0u);
  // And the next drag starts afresh.
  d.startDrag();
  EXPECT_EQ(d.s.takeEvents(), "drag_start@src");
  EXPECT_NE(d.ghost(), nullptr);
}

TEST(GuiBhvDrag, ASecondButtonCancels)
{
  DragScene d;
  d.startDrag();
  d.s.takeEvents();
  // The left button is still down, and the cancel comes with the second button's press, not its
  // release. Both are released afterwards.
  d.s.press(1);
  EXPECT_EQ(d.s.takeEvents(), "drag_drop_cancel@src");
  EXPECT_EQ(d.ghost(), nullptr);
  d.s.release(1);
  d.s.release();
}
