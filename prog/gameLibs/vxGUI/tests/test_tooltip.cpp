// The tooltip: placement beside the pointer, the allowed rectangle, the delay, the chain of
// objects that offer a text, custom "$id" objects, and hiding when the visual goes away.
//
// The hovered object is handed to ObjScene::showTooltip and the pointer to ToolTip::update
// directly, as the mouse dispatch and the scene's pointer step do; objects are placed by setting
// their element rectangles.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;

namespace
{
// The tooltip object's element type, made as a test element.
class TextareaFactory : public IRenderElemFactory
{
public:
  // The factory is handed over by pointer, so it is a function-local static: it lives until the
  // program ends, and each SetUp passes the same instance.
  static void install()
  {
    static TextareaFactory factory;
    add_create_gui_factory(&factory);
  }
  void registerTypes() override { type = add_rend_elem_type_name("textarea"); }
  // Returns null for a type id that is not its own. The new element already holds one reference
  // when the caller gets it.
  IRenderElem *createElem(int type_id) override
  {
    if (type_id != type)
      return nullptr;
    auto *e = new vxgui_test::TestElem;
    e->typeId = type_id;
    e->addRef();
    return e;
  }
  // Stays -1 until registerTypes has run.
  int type = -1;
};

// The ASSERT leaves this helper, not the calling test, so on an object without an element the
// failure is recorded and the test goes on. The tests call it after the layout, as an element
// exists once "re-type" has been applied.
void place_elem(Object *o, int x, int y, int w, int h)
{
  ASSERT_NE(o->re, nullptr);
  o->re->x = x;
  o->re->y = y;
  o->re->w = w;
  o->re->h = h;
}

// Replaces null with a visible text, so a missing property shows up clearly in a failed string
// comparison.
const char *final_str(const Object *o, int id)
{
  const char *s = o->finalProps().getStr(id);
  return s ? s : "(none)";
}
} // namespace

// Checks ToolTip::place by itself, with its input fields filled by hand. At the right edge, 190 +
// 10 + 30 = 230 is past 200, so x becomes 200 - 30 = 170. When the bottom overflows too, x goes
// left of the pointer: 190 - 10 - 30 = 150, and y is 100 - 10 = 90. With a width of 190 there is
// no room on the left, so x is 200 - 190 = 10 and the box goes above: 90 - 20 - 10 = 60.
TEST(TooltipPlacement, Table)
{
  register_prop_names();
  ObjScene scene(nullptr, 4096);
  struct Case
  {
    const char *what;
    // Side of the owner to use; 0 asks for none. The combined values try both sides: for
    // "horisontal", the right side ends at 20 + 120 + 30 = 170, past 160, and the left one starts
    // at 20 - 30 = -10, before 5, so x falls back to minX.
    int placement;
    // The owner's rectangle matters when placement is not 0: "right" gives x = 100 + 40 = 140 and
    // "left" gives 100 - 30 = 70, while y still comes from the pointer, 30 + 20 = 50.
    IPoint2i pointer, offset, ownerPos, ownerSize;
    int w, h;
    IPoint2i min, max;
    IPoint2i want;
  } cases[] = {
    {"fits: pointer plus offset", 0, {50, 40}, {10, 20}, {}, {}, 30, 10, {0, 0}, {200, 100}, {60, 60}},
    {"right edge: moved in", 0, {190, 40}, {10, 20}, {}, {}, 30, 10, {0, 0}, {200, 100}, {170, 60}},
    {"bottom edge: moved up", 0, {50, 90}, {10, 20}, {}, {}, 30, 10, {0, 0}, {200, 100}, {60, 90}},
    {"right and bottom: left of the pointer, up from the bottom", 0, {190, 90}, {10, 20}, {}, {}, 30, 10, {0, 0}, {200, 100},
      {150, 90}},
    {"right and bottom, no room on the left: above the pointer", 0, {20, 90}, {10, 20}, {}, {}, 190, 10, {0, 0}, {200, 100},
      {10, 60}},
    {"right and bottom, no room above: never past the minimum corner", 0, {30, 50}, {10, 20}, {}, {}, 90, 50, {5, 5},
      {100, 60}, {10, 5}},
    {"right and bottom, wider than the room left of the pointer: minX", 0, {50, 50}, {10, 20}, {}, {}, 95, 50, {10, 0},
      {100, 60}, {10, 10}},
    {"right and bottom, pointer in the left half: still not past minX", 0, {40, 50}, {10, 20}, {}, {}, 95, 50, {10, 0},
      {100, 60}, {10, 10}},
    {"\"right\" beside the owner", 8, {110, 30}, {10, 20}, {100, 20}, {40, 20}, 30, 10, {0, 0}, {300, 200}, {140, 50}},
    {"\"left\" beside the owner", 4, {110, 30}, {10, 20}, {100, 20}, {40, 20}, 30, 10, {0, 0}, {300, 200}, {70, 50}},
    {"\"bottom\" under the owner", 2, {110, 30}, {10, 20}, {100, 20}, {40, 20}, 30, 10, {0, 0}, {300, 200}, {120, 40}},
    {"\"horisontal\" without room on either side: minX", 12, {130, 30}, {10, 20}, {20, 20}, {120, 20}, 30, 10, {5, 5},
      {160, 200}, {5, 50}},
    {"\"vertical\" without room above or below: minY", 3, {130, 30}, {10, 20}, {20, 20}, {120, 80}, 30, 20, {5, 5},
      {300, 110}, {140, 5}},
    {"a placement inside the owner's right edge changes nothing", 15, {50, 40}, {10, 20}, {0, 0}, {300, 200}, 30, 10, {0, 0},
      {300, 200}, {60, 60}},
  };
  for (const Case &c : cases)
  {
    // A new ToolTip for each row, so no field leaks from the row before.
    ToolTip t(&scene);
    t.placement = c.placement;
    t.offset = c.offset;
    t.ownerPos = c.ownerPos;
    t.ownerSize = c.ownerSize;
    t.allowedMin = c.min;
    t.allowedMax = c.max;
    IPoint2i got = t.place(c.w, c.h, c.pointer);
    EXPECT_EQ(got.x, c.want.x) << c.what;
    EXPECT_EQ(got.y, c.want.y) << c.what;
  }
}

class Tooltips : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Names and element factories are registered before resetRoot and before any test object is
    // created, because those look up properties and element types.
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    TextareaFactory::install();
    scene.errorHandler = &errors;
    scene.userEventNotify = &events;
    // The root's size, as the screen would give it (the layout keeps it).
    scene.rootW = 320;
    scene.rootH = 240;
    scene.resetRoot();
  }
  // The scene is declared before the recorders, so it is destroyed after them. Without this its
  // destructor could still call a recorder that is gone.
  void TearDown() override
  {
    scene.errorHandler = nullptr;
    scene.userEventNotify = nullptr;
  }

  // The tooltip as the scene makes it once its style sheet is in place; `own` goes onto the
  // tooltip object first (as a rule for "tooltip" would).
  ToolTip *makeTooltip(std::initializer_list<vxgui_test::PropText> own = {})
  {
    // Overwrites scene.tooltip without deleting the old one. A test that calls this a second time
    // has to delete the previous tooltip itself.
    scene.tooltip = scene.createTooltipObject();
    Object *t = scene.tooltip->object;
    set_own(t, own);
    t->applyProps(true, false);
    t->setStateBits(OS_NO_TIMER, 0);
    t->recalcSize(false);
    t->recalcPos(IPoint2i{0, 0}, -1, -1, false);
    // Comes after applyProps because the delay is read from the applied "timeout" of the tooltip
    // object.
    scene.tooltip->initTiming();
    return scene.tooltip;
  }
  // Creates the object but does not apply its properties. The caller has to run applyAndLayOut or
  // applyProps before the element and the final properties can be used.
  Object *box(Object *parent, std::initializer_list<vxgui_test::PropText> props = {})
  {
    Object *o = add_child(scene, parent, "box", props);
    set_own(o, {{"re-type", "box"}});
    return o;
  }
  // Applies the change at once, so the final properties already hold the new text when refresh
  // reads them.
  void retitle(Object *o, const char *text)
  {
    set_own(o, {{"tooltip", text}});
    o->markForApply();
    o->applyProps(true, false);
  }
  // Properties first, then the layout, which works from the applied values.
  void applyAndLayOut()
  {
    scene.applyRootProps(true);
    scene.recalcRoot();
  }
  // Counts events that match both the id and the object; each match adds 1.
  int eventCount(int id, Object *obj) const
  {
    int n = 0;
    for (const auto &e : events.events)
      n += e.id == id && e.obj == obj;
    return n;
  }

  ObjScene scene{nullptr, 1 << 16};
  vxgui_test::ErrorRecorder errors;
  vxgui_test::UserEventRecorder events;
};

TEST_F(Tooltips, CreationGivesTheTooltipObjectItsLookAndAScreenWideLimit)
{
  ToolTip *t = makeTooltip();
  Object *o = t->object;
  EXPECT_STREQ(final_str(o, PROP_TAG), "tooltip");
  EXPECT_STREQ(final_str(o, PROP_RE_TYPE), "textarea");
  EXPECT_TRUE(o->finalProps().isStrOfs(PROP_BORDER, KW_YES));
  EXPECT_STREQ(final_str(o, PROP_BACKGROUND_COLOR), "#FFFFFFFF");
  EXPECT_STREQ(final_str(o, PROP_MAX_WIDTH), "sw");
  EXPECT_STREQ(o->ownProps().getStr(PROP_MAX_WIDTH), "sw");
  // In state, bit 1 means hidden, bit 2 prepared and bit 4 waiting for the delay. The mask 5
  // leaves the prepared bit out of the check.
  EXPECT_EQ(t->state & 5, 1) << "hidden, not waiting";
  EXPECT_EQ(t->text, nullptr);
  EXPECT_EQ(t->allowedMin, (IPoint2i{0, 0}));
  EXPECT_EQ(t->allowedMax, (IPoint2i{320, 240}));

  // A width limit of its own stays.
  ToolTip *other = makeTooltip({{"max-width", "200"}});
  EXPECT_STREQ(final_str(other->object, PROP_MAX_WIDTH), "200");
  // scene.tooltip now points to the second tooltip, so the test frees the first one itself.
  delete t;
}

TEST_F(Tooltips, ScreenOffsetShrinksTheAllowedRectangle)
{
  applyAndLayOut();
  // Moves the root by hand after the layout. With a 320 by 240 root the rectangle becomes 7..327
  // by 3..243. The offset "10,20" is taken off on each side: 17..317 by 23..223. "10.5, 20.4" acts
  // as 11 and 20: 18..316 by 23..223.
  scene.root->re->x = 7;
  scene.root->re->y = 3;
  struct Case
  {
    const char *offset;
    IPoint2i min, max;
  } cases[] = {
    {nullptr, {7, 3}, {327, 243}},
    {"", {7, 3}, {327, 243}},
    {"10,20", {17, 23}, {317, 223}},
    {"10.5, 20.4", {18, 23}, {316, 223}},
  };
  ToolTip *t = makeTooltip();
  for (const Case &c : cases)
  {
    Object *o = box(scene.root);
    if (c.offset)
      set_own(o, {{"tooltip-screen-offset", c.offset}});
    o->applyProps(true, false);
    t->setScreenRect(o);
    EXPECT_EQ(t->rootPos, (IPoint2i{7, 3}));
    EXPECT_EQ(t->allowedMin, c.min) << (c.offset ? c.offset : "none");
    EXPECT_EQ(t->allowedMax, c.max) << (c.offset ? c.offset : "none");
  }

  // The visual's own offset sets the rectangle when a text is taken.
  ToolTip *with_offset = makeTooltip({{"tooltip-screen-offset", "10,20"}});
  // This box has no screen offset of its own, so the shrunken rectangle below can come just from
  // the tooltip object.
  Object *o = box(scene.root, {{"tooltip", "hello"}});
  o->applyProps(true, false);
  ASSERT_TRUE(scene.showTooltip(o));
  EXPECT_EQ(with_offset->allowedMin, (IPoint2i{17, 23}));
  EXPECT_EQ(with_offset->allowedMax, (IPoint2i{317, 223}));
  delete t;
}

// Timeouts are in milliseconds, the delay in seconds. The owner's value wins when it is above
// zero, so "50" beats "400"; an owner's "0" counts as not set and falls back to the tooltip
// object's value, or to 150 ms if that has none.
TEST_F(Tooltips, DelayFromTheTooltipObjectAndTheOwner)
{
  struct Case
  {
    const char *timeout;      // the tooltip object's
    const char *ownerTimeout; // the owner's "tooltip-timeout"
    float delay;
  } cases[] = {
    {nullptr, nullptr, 0.150f},
    {nullptr, "0", 0.150f},
    {nullptr, "300", 0.300f},
    {"400", nullptr, 0.400f},
    {"400", "0", 0.400f},
    {"400", "50", 0.050f},
  };
  for (const Case &c : cases)
  {
    std::string what = std::string(c.timeout ? c.timeout : "-") + " / " + (c.ownerTimeout ? c.ownerTimeout : "-");
    // The old tooltip is deleted after makeTooltip has put the new one into the scene, so
    // scene.tooltip does not dangle in between.
    ToolTip *prev = scene.tooltip;
    ToolTip *t = c.timeout ? makeTooltip({{"timeout", c.timeout}}) : makeTooltip();
    delete prev;
    Object *o = box(scene.root, {{"tooltip", "hello"}});
    if (c.ownerTimeout)
      set_own(o, {{"tooltip-timeout", c.ownerTimeout}});
    applyAndLayOut();
    ASSERT_TRUE(scene.showTooltip(o)) << what;
    EXPECT_FLOAT_EQ(t->delay, c.delay) << what;
    EXPECT_EQ(t->state & 5, 5) << what << ": hidden and waiting";

    // Stops 10 ms short of the delay, then steps 10 ms past it. For 0.4 s that is 0.39, still
    // waiting, and 0.41, shown.
    t->act(c.delay - 0.01f);
    EXPECT_EQ(t->state & 5, 5) << what << ": still waiting";
    t->act(0.02f);
    // The prepared bit is clear as well: act ends the wait, and the next update does the
    // preparing.
    EXPECT_EQ(t->state & 7, 0) << what << ": shown";
    EXPECT_STREQ(final_str(t->object, PROP_TEXT), "hello") << what;
    EXPECT_TRUE(t->object->dynProps.stateFlags & OS_NO_TIMER);
  }
}

TEST_F(Tooltips, ChildrenOfTheOwnerShareItsTextAndTimer)
{
  ToolTip *t = makeTooltip();
  // With no "tooltip" property, the object's "title" serves as the text.
  Object *owner = box(scene.root, {{"title", "from the owner"}, {"tooltip-float", "right"}});
  Object *a = box(owner);
  Object *b = box(owner);
  Object *plain = box(scene.root);
  applyAndLayOut();
  place_elem(owner, 10, 20, 100, 30);

  ASSERT_TRUE(scene.showTooltip(a));
  // Two serials are kept: one for the hovered object and one for the object up its chain that
  // supplied the text. Placement and owner rectangle come from the second, here the box at 10, 20.
  EXPECT_EQ(t->ownerSerial, a->serial);
  EXPECT_EQ(t->textSerial, owner->serial);
  EXPECT_STREQ(t->text, "from the owner");
  EXPECT_EQ(t->placement, 8);
  EXPECT_EQ(t->ownerPos, (IPoint2i{10, 20}));
  EXPECT_EQ(t->ownerSize, (IPoint2i{100, 30}));
  const char *text = t->text;
  t->act(0.1f);

  ASSERT_TRUE(scene.showTooltip(b));
  EXPECT_EQ(t->ownerSerial, b->serial) << "the owner serial follows the pointer";
  EXPECT_EQ(t->textSerial, owner->serial);
  // Compares pointers, not characters: moving to a sibling under the same text owner must not
  // fetch the text again.
  EXPECT_EQ(t->text, text) << "the same text, not taken again";
  EXPECT_FLOAT_EQ(t->elapsed, 0.1f) << "the timer goes on";
  // 0.1 + 0.06 = 0.16 s passes the 0.15 s delay, which works only because the move from a to b did
  // not restart the timer.
  t->act(0.06f);
  EXPECT_EQ(t->state & 5, 0) << "shown after 150 ms in all";

  // The same hovered object again: nothing to do.
  ASSERT_TRUE(scene.showTooltip(b));
  EXPECT_EQ(t->state & 5, 0);

  // An object without a tooltip up its chain takes none and leaves the tooltip alone.
  EXPECT_FALSE(scene.showTooltip(plain));
  EXPECT_EQ(t->textSerial, owner->serial);
}

TEST_F(Tooltips, AnEmptyTooltipOnTheNearestObjectHidesTheAncestors)
{
  ToolTip *t = makeTooltip();
  Object *owner = box(scene.root, {{"tooltip", "ancestor text"}});
  Object *quiet = box(owner, {{"tooltip", ""}});
  Object *inner = box(quiet);
  Object *sibling = box(owner);
  applyAndLayOut();

  // Shows the ancestor's text first, so the next step has to hide a visible tooltip and not just
  // avoid opening one.
  ASSERT_TRUE(scene.showTooltip(sibling));
  t->act(1.0f);
  ASSERT_EQ(t->state & 1, 0);

  // quiet is nearer to inner than owner is, so the search ends there and never reaches the
  // ancestor's text. The call still returns true, because a tooltip property was found.
  EXPECT_TRUE(scene.showTooltip(inner));
  EXPECT_EQ(t->text, nullptr);
  EXPECT_EQ(t->state & 5, 1) << "hidden, not waiting";
  t->act(1.0f);
  EXPECT_EQ(t->state & 1, 1) << "nothing comes back after the delay";
}

// The text after "$" is an id looked up below the owner. The panel is first taken out of normal
// drawing and hidden, opened with an event after the delay, and then shown and placed by the next
// update.
TEST_F(Tooltips, ACustomObjectShowsAndClosesTheTooltip)
{
  ToolTip *t = makeTooltip();
  Object *owner = box(scene.root, {{"tooltip", "$tip-panel"}});
  Object *panel = box(owner, {{"id", "tip-panel"}});
  applyAndLayOut();

  ASSERT_TRUE(scene.showTooltip(owner));
  EXPECT_EQ(t->customObject, panel);
  EXPECT_STREQ(t->text, "$tip-panel");
  uint32_t marks = OS_SEPARATE_DRAW | OS_NOT_DRAWN_LISTED;
  // Compared with the whole mask, so both flags must be set; a plain truth test would pass with
  // one.
  EXPECT_EQ(panel->dynProps.stateFlags & marks, marks);
  EXPECT_TRUE(panel->ownProps().isStrOfs(PROP_POSITION, KW_ROOT));
  EXPECT_TRUE(panel->ownProps().isStrOfs(PROP_DISPLAY, KW_HIDE));

  // 0.2 s is past the default 0.15 s. The open event is sent here, before the panel has been
  // prepared.
  t->act(0.2f);
  EXPECT_EQ(eventCount(EV_TOOLTIP_OPEN, panel), 1);
  EXPECT_EQ(t->state & 7, 0);

  // The next pointer step prepares it (shown, laid out) and puts it at the pointer.
  t->update(IPoint2i{40, 50});
  EXPECT_EQ(t->state & 2, 2) << "prepared";
  // The panel's own "display" is removed rather than set to another value, so whatever its other
  // properties say applies again.
  EXPECT_EQ(panel->ownProps().getStr(PROP_DISPLAY), nullptr);
  EXPECT_FALSE(panel->dynProps.stateFlags & OS_HIDE);
  int x = -1, y = -1;
  ASSERT_TRUE(panel->ownProps().getPoint(PROP_POS, x, y));
  EXPECT_EQ(x, 40 + t->offset.x);
  EXPECT_EQ(y, 50 + t->offset.y);
  auto *e = static_cast<vxgui_test::TestElem *>(panel->re);
  EXPECT_EQ(e->count("drawBackground"), 1) << "drawn apart from the tree";

  // Undoes what opening did: one close event, the pointer dropped, and the panel hidden again and
  // marked so that the change gets applied.
  t->hide();
  EXPECT_EQ(eventCount(EV_TOOLTIP_CLOSE, panel), 1);
  EXPECT_EQ(t->customObject, nullptr);
  EXPECT_TRUE(panel->ownProps().isStrOfs(PROP_DISPLAY, KW_HIDE));
  EXPECT_TRUE(panel->finalProps().isStrOfs(PROP_ORDER_POPUP, KW_EMPTY));
  EXPECT_TRUE(panel->dynProps.stateFlags & OS_APPLY_NEEDED);
  EXPECT_FALSE(errors.has("[ToolTip]"));
}

TEST_F(Tooltips, AnUnknownCustomObjectIsReportedAndShowsNothing)
{
  ToolTip *t = makeTooltip();
  Object *owner = box(scene.root, {{"tooltip", "$missing"}});
  // The id exists in the scene, but the search is limited to objects below the owner, so the
  // lookup fails, reports one error and leaves the tooltip not waiting.
  box(scene.root, {{"id", "missing"}}); // not below the owner
  applyAndLayOut();
  EXPECT_FALSE(scene.showTooltip(owner));
  EXPECT_EQ(errors.count("[ToolTip]: can't find tooltip object 'missing'", REPORT_ERROR), 1);
  EXPECT_EQ(t->text, nullptr);
  EXPECT_EQ(t->state & 4, 0);
}

// Each row puts the tooltip's own object into a state in which it cannot be seen. The next update
// must notice that by itself, hide the tooltip, drop the text and not draw.
TEST_F(Tooltips, TheBuiltInVisualIsPlacedAndDrawnAndHidesWithItsObject)
{
  struct Case
  {
    const char *what;
    uint32_t flags;
    int modal;
  } cases[] = {
    {"display hide", OS_HIDE, 0},
    {"display none", OS_NONE, 0},
    {"disabled", OS_DISABLED, 0},
    {"blocked by a modal window", 0, 1},
  };
  for (const Case &c : cases)
  {
    // Each pass starts with a new tooltip and has to free the old one first, since makeTooltip
    // would just overwrite the pointer.
    delete scene.tooltip;
    ToolTip *t = makeTooltip();
    Object *o = box(scene.root, {{"tooltip", "hello"}});
    applyAndLayOut();
    // Gives the visual a known size. With the pointer at x = 300 a width of 40 would pass the
    // right edge at 320, so x becomes 320 - 40 = 280.
    place_elem(t->object, 0, 0, 40, 12);
    ASSERT_TRUE(scene.showTooltip(o));
    t->act(1.0f);
    t->update(IPoint2i{300, 100});
    // The cast holds because TextareaFactory creates a TestElem for the tooltip object's type.
    auto *e = static_cast<vxgui_test::TestElem *>(t->object->re);
    EXPECT_EQ(e->x, 280) << c.what << ": kept inside the right edge";
    EXPECT_EQ(e->y, 100) << c.what;
    EXPECT_EQ(e->count("drawBackground"), 1) << c.what;
    EXPECT_EQ(e->lastOpacity, 100) << c.what;

    // Set directly on the object, not through the scene, so no scene call can hide the tooltip
    // before update looks at it.
    t->object->setStateBits(c.flags, 0);
    t->object->modalCounter = int16_t(c.modal);
    t->update(IPoint2i{300, 100});
    EXPECT_EQ(t->state & 1, 1) << c.what;
    EXPECT_EQ(t->text, nullptr) << c.what;
    EXPECT_EQ(e->count("drawBackground"), 1) << c.what << ": not drawn again";
    t->object->setStateBits(0, c.flags);
    t->object->modalCounter = 0;
  }
}

TEST_F(Tooltips, ForgettingTheOwnerOrTheTextObjectHides)
{
  ToolTip *t = makeTooltip();
  Object *owner = box(scene.root, {{"tooltip", "hello"}});
  Object *child = box(owner);
  Object *other = box(scene.root);
  applyAndLayOut();
  // child is the hovered object and owner the one that supplied the text. Forgetting either one
  // hides the tooltip and clears both serials, so the next showTooltip(child) starts afresh.
  for (Object *gone : {child, owner})
  {
    ASSERT_TRUE(scene.showTooltip(child));
    t->forget(other);
    EXPECT_EQ(t->state & 4, 4) << "another object changes nothing";
    t->forget(gone);
    EXPECT_EQ(t->state & 5, 1);
    EXPECT_EQ(t->ownerSerial, 0);
    EXPECT_EQ(t->textSerial, 0);
  }
  // Disabling an object goes through the scene's forget.
  ASSERT_TRUE(scene.showTooltip(child));
  // Disables the text owner while child is hovered; the tooltip must go even though child itself
  // was not the argument.
  scene.setObjectDisabled(owner, false, false);
  EXPECT_EQ(t->state & 5, 1);
}

TEST_F(Tooltips, RefreshShowsTheNewTextAtOnceAndAnEmptyOneNotAtAll)
{
  ToolTip *t = makeTooltip();
  Object *o = box(scene.root, {{"tooltip", "first"}});
  applyAndLayOut();
  ASSERT_TRUE(scene.showTooltip(o));
  EXPECT_EQ(t->state & 4, 4);

  retitle(o, "second");
  // refresh skips the delay: act is never called in this test, yet the tooltip ends up shown.
  t->refresh(o);
  EXPECT_EQ(t->state & 7, 0) << "shown without waiting";
  EXPECT_STREQ(t->text, "second");
  EXPECT_STREQ(final_str(t->object, PROP_TEXT), "second");

  // An object the tooltip is not about changes nothing.
  Object *other = box(scene.root, {{"tooltip", "other"}});
  // Applied by itself, so the text of other is in effect and refresh has a reason to ignore it
  // other than a missing text.
  other->applyProps(true, false);
  t->refresh(other);
  EXPECT_STREQ(t->text, "second");

  // The text became empty: the tooltip stays hidden instead of showing an empty box.
  retitle(o, "");
  t->refresh(o);
  EXPECT_EQ(t->state & 1, 1);
  EXPECT_EQ(t->text, nullptr);
}

TEST_F(Tooltips, SetDelayFromAndSetCustomObject)
{
  ToolTip *t = makeTooltip();
  Object *slow = box(scene.root, {{"tooltip-timeout", "900"}});
  Object *plain = box(scene.root);
  Object *panel = box(scene.root, {{"id", "panel"}});
  applyAndLayOut();
  t->setDelayFrom(slow);
  EXPECT_FLOAT_EQ(t->delay, 0.9f);
  // An object without a timeout brings back the default 150 ms; the 0.9 s of the previous object
  // must not linger.
  t->setDelayFrom(plain);
  EXPECT_FLOAT_EQ(t->delay, 0.15f);

  t->setCustomObject(panel);
  EXPECT_EQ(t->customObject, panel);
  // Passing null takes the previous object down: it gets a close event and is hidden, even though
  // no delay ran and no text was shown here.
  t->setCustomObject(nullptr);
  EXPECT_EQ(t->customObject, nullptr);
  EXPECT_EQ(eventCount(EV_TOOLTIP_CLOSE, panel), 1) << "the previous one is taken down";
  EXPECT_TRUE(panel->ownProps().isStrOfs(PROP_DISPLAY, KW_HIDE));
}

TEST_F(Tooltips, ThePointerStepOfTheSceneUpdatesTheTooltip)
{
  ToolTip *t = makeTooltip();
  Object *o = box(scene.root, {{"tooltip", "hello"}});
  applyAndLayOut();
  place_elem(t->object, 0, 0, 40, 12);
  ASSERT_TRUE(scene.showTooltip(o));
  // Ends the delay first, so the tooltip is visible when the pointer moves.
  t->act(1.0f);
  // Here the scene's own mouse handling has to call ToolTip::update. The 40 by 12 box at this
  // point is far from the edges of the 320 by 240 root, so the position is simply pointer plus
  // offset.
  scene.onMouseMoved(20, 30);
  EXPECT_EQ(t->object->re->x, 20 + t->offset.x);
  EXPECT_EQ(t->object->re->y, 30 + t->offset.y);
  EXPECT_EQ(get_mouse_cursor_pos(), (IPoint2i{20, 30}));
}
