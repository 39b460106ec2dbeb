// The object's convenience operations: values and texts through the behaviours' command channel
// with their property fallbacks, children, scrolling and scroll-into-view, enabling, visibility,
// text holders and the table rows and cells. One table: each case gets a fresh scene.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::BhvCall;
using vxgui_test::set_own;
using vxgui_test::TestBehaviour;

namespace
{
// Runs each case against a new scene, while the three behaviours are borrowed from the test and
// used by all cases in turn. A case builds objects, attaches behaviours to them and lets a hook or
// a fixed answer play the behaviour's part. It then compares the recorded calls with the
// properties and flags left behind. An answer of 1 means that the behaviour took the command, and
// 0 sends the operation to its property fallback.
struct Env
{
  ObjScene scene{nullptr, 1 << 16};
  vxgui_test::ErrorRecorder errors;
  // Both listen to commands; `quiet` has no command bit.
  TestBehaviour &cmd;
  // These are references because the test owns the behaviours and keeps them installed across the
  // cases.
  TestBehaviour &other;
  TestBehaviour &quiet;

  Env(TestBehaviour &c, TestBehaviour &o, TestBehaviour &q) : cmd(c), other(o), quiet(q)
  {
    // The behaviours still hold whatever the previous case left in them, so calls, hook and answer
    // are all reset.
    for (TestBehaviour *b : {&cmd, &other, &quiet})
    {
      b->clearCalls();
      // A hook may have captured locals of the previous case by reference, and those are gone by
      // now.
      b->hook = nullptr;
      // With 0 a command counts as not taken, so a case sees the fallback unless it asks for
      // another answer.
      b->answerAlways("command", 0);
    }
    scene.errorHandler = &errors;
    scene.resetRoot();
  }
  // The recorder is declared after the scene and so is destroyed before it. Unhooking it here
  // keeps the scene from reporting to a dead object while it ends.
  ~Env() { scene.errorHandler = nullptr; }

  Object *obj(Object *parent = nullptr, std::initializer_list<vxgui_test::PropText> props = {})
  {
    return add_child(scene, parent ? parent : scene.root, "box", props);
  }
  // Named by the object's "behaviour", as a scene file would, and attached by its apply.
  static void attach(Object *o, TestBehaviour &b)
  {
    o->setPropText(PROP_BEHAVIOUR, b.name.c_str());
    o->markForApply();
    o->applyProps(true, false);
    // A failed ASSERT leaves only this helper; the calling case goes on, with the failure
    // recorded.
    ASSERT_GE(o->behaviours.indexOf(&b), 0);
  }
  // Applied, with the scene's changed flag and the object's mark cleared.
  void settle(Object *o)
  {
    // The apply comes before the clearing, so that what is seen later was raised by the tested
    // call alone.
    scene.applyRootProps(true);
    o->setStateBits(0, OS_APPLY_NEEDED);
    scene.flags &= ~SF_CHANGED;
  }
  bool changed() const { return scene.flags & SF_CHANGED; }
};

// Gives a printable text for a missing property, which also keeps std::string from being built
// from null.
const char *str(const StProps &p, int id)
{
  const char *s = p.getStr(id);
  return s ? s : "(none)";
}

// Picks the recorded calls of one command. In a record, a is the command, b the value type, c the
// integer value and data the pointer that was passed.
std::vector<BhvCall> commands(const TestBehaviour &b, int cmd)
{
  std::vector<BhvCall> out;
  for (const BhvCall &c : b.callsOf("command"))
    if (c.a == cmd)
      out.push_back(c);
  return out;
}

bool marked(const Object *o) { return o->dynProps.stateFlags & OS_APPLY_NEEDED; }

struct Case
{
  const char *what;
  std::function<void(Env &)> run;
};

// Each entry runs on its own and relies on nothing from the entries before it. The text in what is
// printed with a failure.
const Case cases[] = {
  {"setValue(5) stores the text once; a second call changes nothing",
    [](Env &e) {
      Object *o = e.obj();
      e.settle(o);
      o->setValue(5);
      EXPECT_STREQ(str(o->ownProps(), PROP_VALUE), "5");
      // The value goes into the own and the final properties together, so it can be read at once
      // without waiting for an apply.
      EXPECT_STREQ(str(o->finalProps(), PROP_VALUE), "5");
      EXPECT_TRUE(e.changed());
      EXPECT_TRUE(marked(o));
      e.settle(o);
      // The same value again is recognised as no change, so neither the scene nor the object is
      // marked.
      o->setValue(5);
      EXPECT_FALSE(e.changed());
      EXPECT_FALSE(marked(o));
    }},
  {"setValue taken by a behaviour leaves the properties alone",
    [](Env &e) {
      Object *o = e.obj();
      Env::attach(o, e.cmd);
      e.settle(o);
      // From here on the behaviour takes each command, so setValue must not fall back to the
      // property.
      e.cmd.answerAlways("command", 1);
      o->setValue(7);
      auto calls = commands(e.cmd, CMD_SET_VALUE);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].b, VT_INT);
      EXPECT_EQ(calls[0].c, 7);
      EXPECT_EQ(o->ownProps().getStr(PROP_VALUE), nullptr);
      // The flags are raised although no property was written, because the behaviour may show the
      // value in its own way.
      EXPECT_TRUE(e.changed());
      EXPECT_TRUE(marked(o));
    }},
  {"setValueBool stores the interned keywords",
    [](Env &e) {
      Object *o = e.obj();
      // Its "yes" comes in as text, which lets the pointer comparison below show that equal
      // strings share one pool entry.
      Object *yes = e.obj(nullptr, {{"value", "yes"}});
      o->setValueBool(true);
      // EXPECT_EQ on two char pointers compares addresses, not characters; that is the point here.
      EXPECT_EQ(o->finalProps().getStr(PROP_VALUE), e.scene.strTable->strAtOfs(KW_YES));
      EXPECT_EQ(o->ownProps().getStr(PROP_VALUE), yes->ownProps().getStr(PROP_VALUE)) << "the one interned \"yes\"";
      o->setValueBool(false);
      EXPECT_TRUE(o->finalProps().isStrOfs(PROP_VALUE, KW_NO));
    }},
  {"setValueStr sets text and value, drops the pared text and notifies once",
    [](Env &e) {
      Object *o = e.obj();
      // This behaviour does not listen to commands, so the properties are used, but it still
      // receives notifications.
      Env::attach(o, e.quiet);
      // A shortened form of the earlier text; it would no longer fit once the text changes, so
      // setValueStr has to drop it.
      o->setProp(PROP_PARED_TEXT, "ab...");
      e.settle(o);
      o->setValueStr("abcdef");
      for (const StProps *p : {&o->ownProps(), &o->finalProps()})
      {
        EXPECT_STREQ(str(*p, PROP_TEXT), "abcdef");
        EXPECT_STREQ(str(*p, PROP_VALUE), "abcdef");
      }
      EXPECT_EQ(o->ownProps().getStr(PROP_PARED_TEXT), nullptr);
      // Text and value both change, yet only one notification is sent.
      EXPECT_EQ(e.quiet.count("onNotify", o), 1);
      EXPECT_TRUE(e.changed());
      e.settle(o);
      o->setValueStr("abcdef");
      EXPECT_EQ(e.quiet.count("onNotify", o), 1) << "nothing changed";
      EXPECT_FALSE(e.changed());
    }},
  {"setText goes to the behaviours as command 22 with the text",
    [](Env &e) {
      Object *o = e.obj();
      Env::attach(o, e.cmd);
      e.cmd.answerAlways("command", 1);
      // Kept in a variable so that the very pointer can be compared below: the behaviour gets the
      // caller's text, not a copy.
      const char *text = "hello";
      o->setText(text);
      auto calls = commands(e.cmd, CMD_SET_TEXT);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].b, VT_TEXT);
      EXPECT_EQ(calls[0].data, (void *)text);
      EXPECT_EQ(o->ownProps().getStr(PROP_TEXT), nullptr);
    }},
  {"appendText joins with a line feed, or starts the text",
    [](Env &e) {
      Object *a = e.obj(nullptr, {{"text", "a"}});
      Object *none = e.obj();
      // The apply brings "a" into the final properties, so both places hold a text to append to.
      e.scene.applyRootProps(true);
      a->appendText("b");
      EXPECT_STREQ(str(a->ownProps(), PROP_TEXT), "a\nb");
      EXPECT_STREQ(str(a->finalProps(), PROP_TEXT), "a\nb");
      none->appendText("b");
      EXPECT_STREQ(str(none->ownProps(), PROP_TEXT), "b");
      EXPECT_STREQ(str(none->finalProps(), PROP_TEXT), "b");
      a->appendText(nullptr);
      EXPECT_STREQ(str(a->finalProps(), PROP_TEXT), "a\nb") << "nothing to append";
      e.settle(none);
      Object *empty = e.obj();
      e.settle(empty);
      // Appending null stores no text, but the object is marked for an apply all the same.
      empty->appendText(nullptr);
      EXPECT_EQ(empty->ownProps().getStr(PROP_TEXT), nullptr);
      EXPECT_TRUE(marked(empty));
    }},
  {"appendText and setValueStr stay whole when their text makes the pool grow",
    [](Env &) {
      // A separate scene with a small pool. With their terminators the first text takes 701 bytes
      // and the joined one 1402, together 2103, which is more than 2048.
      ObjScene small(nullptr, 2048);
      small.resetRoot();
      Object *o = add_child(small, small.root, "box");
      std::string first(700, 'a'), second(700, 'b');
      o->setValueStr(first.c_str());
      uint32_t before = small.strTable->capacity();
      // The old text lies in the very pool that has to grow for the joined one. A pointer into the
      // pool held across the growth would be stale, so the whole content is compared afterwards.
      o->appendText(second.c_str());
      ASSERT_GT(small.strTable->capacity(), before) << "the pool was regathered";
      std::string want = first + "\n" + second;
      EXPECT_EQ(std::string(str(o->ownProps(), PROP_TEXT)), want);
      EXPECT_EQ(std::string(str(o->finalProps(), PROP_TEXT)), want);
      // setValueStr filled text and value alike, but appendText changes only the text.
      EXPECT_EQ(std::string(str(o->finalProps(), PROP_VALUE)), first);
      // Longer by itself than the pool was at the start. One text now goes into four places, own
      // and final, text and value, and all must be whole.
      std::string third(3000, 'c');
      o->setValueStr(third.c_str());
      for (int id : {PROP_TEXT, PROP_VALUE})
      {
        EXPECT_EQ(std::string(str(o->ownProps(), id)), third);
        EXPECT_EQ(std::string(str(o->finalProps(), id)), third);
      }
    }},
  {"getters answer only through a behaviour",
    [](Env &e) {
      Object *o = e.obj();
      int v = -1;
      bool b = false;
      const char *s = nullptr;
      // With no behaviour attached the getter returns false and leaves the caller's variable
      // alone. It does not read the "value" property.
      EXPECT_FALSE(o->getValue(v));
      EXPECT_EQ(v, -1);
      EXPECT_FALSE(o->getValueBool(b));
      EXPECT_FALSE(o->getValueStr(s));
      Env::attach(o, e.cmd);
      // Plays a behaviour that answers through data, whose real type depends on the value type in
      // b.
      e.cmd.hook = [](BhvCall &c) {
        if (c.a != CMD_GET_VALUE)
          return;
        if (c.b == VT_INT)
          *(int *)c.data = 42;
        else if (c.b == VT_BOOL)
          *(uint8_t *)c.data = 1;
        else if (c.b == VT_TEXT)
          *(const char **)c.data = "answer";
      };
      // The hook only fills in the value; this answer is what makes the getter accept it.
      e.cmd.answerAlways("command", 1);
      EXPECT_TRUE(o->getValue(v));
      EXPECT_EQ(v, 42);
      EXPECT_TRUE(o->getValueBool(b));
      EXPECT_TRUE(b);
      EXPECT_TRUE(o->getValueStr(s));
      EXPECT_STREQ(s, "answer");
    }},
  {"getChild: negative and past the end are null; a behaviour may present others",
    [](Env &e) {
      Object *o = e.obj();
      Object *c0 = e.obj(o);
      e.obj(o);
      EXPECT_EQ(o->getChild(-1), nullptr);
      EXPECT_EQ(o->getChild(2), nullptr);
      EXPECT_EQ(o->getChild(0), c0);
      EXPECT_EQ(o->getChildCount(), 2);
      // getChild falls back to the object's real children, but this call has no fallback and gives
      // null without a behaviour.
      EXPECT_EQ(e.scene.getObjectByIndex(o, 0), nullptr) << "only a behaviour answers";

      Object *presented = e.obj();
      Env::attach(o, e.cmd);
      e.cmd.hook = [presented](BhvCall &c) {
        if (c.a == CMD_GET_CHILD_COUNT)
          *(int *)c.data = 7;
        if (c.a == CMD_GET_CHILD || c.a == CMD_GET_OBJECT_BY_INDEX)
        {
          // The slot is used both ways: it comes in pointing to the int index and goes out holding
          // the object. The index has to be read before the slot is overwritten.
          void **io = (void **)c.data;
          EXPECT_EQ(*(int *)*io, 5) << "the index comes in";
          *io = presented;
        }
      };
      e.cmd.answerAlways("command", 1);
      EXPECT_EQ(o->getChildCount(), 7);
      EXPECT_EQ(o->getChild(5), presented);
      EXPECT_EQ(e.scene.getObjectByIndex(o, 5), presented);
      EXPECT_EQ(e.scene.getObjectByIndex(o, -1), nullptr);
      // Had the behaviour been asked, the hook would have failed on an index other than 5.
      EXPECT_EQ(o->getChild(-1), nullptr) << "not asked";
    }},
  {"sendBhvCommand: id -1, or no listening bit, asks nobody",
    [](Env &e) {
      Object *o = e.obj();
      Env::attach(o, e.cmd);
      Env::attach(o, e.other);
      e.cmd.answerAlways("command", 1);
      e.other.answerAlways("command", 1);
      int v = 0;
      EXPECT_FALSE(o->sendBhvCommand(CMD_GET_VALUE, VT_INT, &v, BHV_NONE));
      EXPECT_EQ(e.cmd.count("command") + e.other.count("command"), 0);
      EXPECT_TRUE(o->sendBhvCommand(CMD_GET_VALUE, VT_INT, &v, e.cmd.id));
      EXPECT_EQ(e.cmd.count("command"), 1);
      EXPECT_EQ(e.other.count("command"), 0) << "only the behaviour with that id";
      // Without an id the behaviours are asked from the last attached to the first, until one
      // takes the command.
      EXPECT_TRUE(o->sendBhvCommand(CMD_GET_VALUE, VT_INT, &v));
      EXPECT_EQ(e.other.count("command"), 1) << "the last attached first";
      EXPECT_EQ(e.cmd.count("command"), 1) << "and it took it";

      Object *deaf = e.obj();
      Env::attach(deaf, e.quiet);
      // It would say yes if asked; the missing command bit alone keeps the command from it.
      e.quiet.answerAlways("command", 1);
      EXPECT_FALSE(deaf->sendBhvCommand(CMD_GET_VALUE, VT_INT, &v));
      EXPECT_FALSE(deaf->getValue(v));
      EXPECT_EQ(e.quiet.count("command"), 0);
    }},
  {"scrolling answers and their fallbacks",
    [](Env &e) {
      // Installed before any element is made, since the fallbacks below read their sizes from the
      // object's element.
      vxgui_test::TestElemFactory::install();
      Object *o = e.obj(nullptr, {{"re-type", "box"}, {"width", "120"}, {"height", "40"}});
      e.scene.applyRootProps(true);
      e.scene.recalcRoot();
      ASSERT_NE(o->re, nullptr);
      EXPECT_EQ(o->getScrollX(), 0);
      EXPECT_EQ(o->getScrollRangeY(), 0);
      // With no behaviour to answer, the content is taken to be as large as the element: 120 by
      // 40.
      EXPECT_EQ(o->getContentWidth(), 120);
      EXPECT_EQ(o->getContentHeight(), 40);
      EXPECT_FALSE(o->setScrollY(3));
      Object *bare = e.obj();
      // This object has no element yet, so there is no size to fall back to.
      EXPECT_EQ(bare->getContentWidth(), 0);

      Env::attach(o, e.cmd);
      e.cmd.hook = [](BhvCall &c) {
        // Each answer is 100 plus the command's number, so the result tells which command was
        // sent: 109 can only come from command 9.
        if (c.a >= CMD_GET_SCROLL_X && c.a <= CMD_SCROLL_BAR)
          *(int *)c.data = 100 + c.a;
      };
      e.cmd.answerAlways("command", 1);
      EXPECT_EQ(o->getScrollY(), 109);
      EXPECT_EQ(o->getContentWidth(), 112);
      EXPECT_EQ(o->getOverflowExtent(), 0) << "an element without a scroll bit is not asked";
      // The scroll bit on the element opens the way to the behaviour; the same question gave 0
      // just above.
      o->re->flags |= RE_SCROLL_Y;
      EXPECT_EQ(o->getOverflowExtent(), 114);
      EXPECT_EQ(o->queryScrollBar(1), 115);
      EXPECT_TRUE(o->setScrollX(8));
      // Drops the earlier questions, so the two calls counted below are those of resetScroll.
      e.cmd.clearCalls();
      o->resetScroll();
      auto calls = e.cmd.callsOf("command");
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].a, CMD_SET_SCROLL_X);
      EXPECT_EQ(calls[1].a, CMD_SET_SCROLL_Y);
      EXPECT_EQ(calls[0].c, 0);
      EXPECT_EQ(calls[1].c, 0);
    }},
  {"scrollIntoView asks the nearest scrolling ancestor, then (recursive) the ones above",
    [](Env &e) {
      // The chain is outer, mid, inner, target, with flat beside mid. Only outer and inner can
      // scroll, and mid has a behaviour that does not listen to commands.
      Object *outer = e.obj();
      Object *mid = e.obj(outer);
      Object *inner = e.obj(mid);
      Object *target = e.obj(inner);
      Object *flat = e.obj(outer); // listens, but does not scroll
      Env::attach(outer, e.cmd);
      Env::attach(inner, e.cmd);
      Env::attach(mid, e.quiet);
      e.cmd.answerAlways("command", 1);
      // A container counts as scrolling if either range is above 0: outer has 30 across, inner 50
      // down, and all others 0.
      e.cmd.hook = [&](BhvCall &c) {
        if (c.a == CMD_GET_SCROLL_RANGE_X)
          *(int *)c.data = c.obj == outer ? 30 : 0;
        if (c.a == CMD_GET_SCROLL_RANGE_Y)
          *(int *)c.data = c.obj == inner ? 50 : 0;
      };
      // The first argument picks the aligned command instead of the plain one; the second decides
      // whether the search goes on upwards.
      target->scrollIntoView(true, false);
      auto shown = commands(e.cmd, CMD_SHOW_CHILD_ALIGNED);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].obj, inner) << "vertical range only: still a container";
      EXPECT_EQ(shown[0].data, (void *)target);

      e.cmd.clearCalls();
      // Two steps: inner is asked to show target, then outer to show inner. mid is skipped, as it
      // answers no command.
      target->scrollIntoView(false, true);
      shown = commands(e.cmd, CMD_SHOW_CHILD);
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[0].obj, inner);
      EXPECT_EQ(shown[1].obj, outer);
      EXPECT_EQ(shown[1].data, (void *)inner) << "the container is shown in turn";

      // Now it listens, but the hook gives it 0 for both ranges, so the search goes past it to
      // outer.
      Env::attach(flat, e.cmd);
      Object *in_flat = e.obj(flat);
      e.cmd.clearCalls();
      in_flat->scrollIntoView(true, false);
      shown = commands(e.cmd, CMD_SHOW_CHILD_ALIGNED);
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].obj, outer) << "an ancestor with no range is passed over";
    }},
  {"enable: nothing on an enabled object; disabling keeps the ancestor's bit",
    [](Env &e) {
      // Only the parent says "no", so o starts with the inherited bit alone and free_obj with
      // none.
      Object *parent = e.obj(nullptr, {{"enable", "no"}});
      Object *o = e.obj(parent);
      Object *free_obj = e.obj();
      Env::attach(free_obj, e.cmd);
      e.scene.applyRootProps(true);
      ASSERT_TRUE(o->stateFlags() & OS_DISABLED_BY_ANCESTOR);
      e.settle(free_obj);
      // It is enabled already, so nothing is written, no refresh is sent and the scene stays
      // unchanged.
      free_obj->enable(true);
      EXPECT_EQ(free_obj->ownProps().getStr(PROP_ENABLE), nullptr);
      EXPECT_EQ(commands(e.cmd, CMD_REFRESH).size(), 0u);
      EXPECT_FALSE(e.changed());

      o->enable(false);
      EXPECT_TRUE(o->ownProps().isStrOfs(PROP_ENABLE, KW_NO));
      EXPECT_EQ(o->stateFlags() & OS_ANY_DISABLED, uint32_t(OS_ANY_DISABLED)) << "both bits";
      // Clears only the object's own bit. The inherited one stays, so o remains disabled under its
      // parent.
      o->enable(true);
      EXPECT_TRUE(o->ownProps().isStrOfs(PROP_ENABLE, KW_EMPTY));
      EXPECT_EQ(o->stateFlags() & OS_ANY_DISABLED, uint32_t(OS_DISABLED_BY_ANCESTOR));

      free_obj->enable(false);
      // The bit is set by the call itself, before any apply has run.
      EXPECT_TRUE(free_obj->stateFlags() & OS_DISABLED);
      EXPECT_EQ(commands(e.cmd, CMD_REFRESH).size(), 1u) << "the behaviour hears of the change";
      // The apply works the bits out again from the properties, so it would undo the change if
      // "enable" had not been stored too.
      e.scene.applyRootProps(true);
      EXPECT_TRUE(free_obj->stateFlags() & OS_DISABLED) << "the own \"enable\" keeps it so";
    }},
  {"isVisible: \"none\" above counts only when asked, \"hide\" always",
    [](Env &e) {
      // Each pair has the display value on the parent and the question put to the child, so the
      // answer has to come from a walk up the ancestors.
      Object *none = e.obj(nullptr, {{"display", "none"}});
      Object *under_none = e.obj(none);
      Object *hide = e.obj(nullptr, {{"display", "hide"}});
      Object *under_hide = e.obj(hide);
      Object *shown = e.obj();
      e.scene.applyRootProps(true);
      EXPECT_TRUE(under_none->isVisible(false));
      EXPECT_FALSE(under_none->isVisible(true));
      EXPECT_FALSE(under_hide->isVisible(false));
      EXPECT_FALSE(under_hide->isVisible(true));
      EXPECT_TRUE(shown->isVisible(true));
    }},
  {"text holders: the object, else its first child with a text",
    [](Env &e) {
      Object *o = e.obj();
      // A first child without a text, to show that the search passes over it.
      e.obj(o);
      Object *labelled = e.obj(o, {{"text", "label"}});
      e.scene.applyRootProps(true);
      EXPECT_EQ(o->findTextHolder(), labelled);
      o->markForApply();
      // Reading through the holder hands o's pending mark on to the child whose text is returned.
      EXPECT_STREQ(o->getTextDeep(), "label");
      EXPECT_TRUE(marked(labelled)) << "marked with its holder";
      // With true the text goes to the holder that was found, with false to the object itself.
      EXPECT_TRUE(o->setTextDeep("renamed", true));
      EXPECT_STREQ(str(labelled->finalProps(), PROP_TEXT), "renamed");
      EXPECT_EQ(o->ownProps().getStr(PROP_TEXT), nullptr);
      EXPECT_TRUE(o->setTextDeep("own", false));
      EXPECT_STREQ(str(o->ownProps(), PROP_TEXT), "own");
      // The object's own text now comes before the child's.
      EXPECT_EQ(o->findTextHolder(), o);
      Object *empty = e.obj();
      EXPECT_EQ(empty->findTextHolder(), nullptr);
      EXPECT_EQ(empty->getTextDeep(), nullptr);
      // When no holder is found, even a deep write ends up on the object itself.
      EXPECT_TRUE(empty->setTextDeep("mine", true));
      EXPECT_STREQ(str(empty->finalProps(), PROP_TEXT), "mine");
    }},
  {"tables: rows of 2 and 3 cells all get 4 with addColumns(1)",
    [](Env &e) {
      Object *t = add_child(e.scene, e.scene.root, "table");
      // Rows of unequal length, so that padding to a common width can be told from adding one cell
      // to each row.
      for (int cells : {2, 3})
      {
        Object *row = add_child(e.scene, t, "tr");
        for (int i = 0; i < cells; i++)
          add_child(e.scene, row, "td");
      }
      Object *not_table = e.obj();
      e.scene.applyRootProps(true);
      // The table calls depend on this bit, which the apply derives from the tag.
      ASSERT_TRUE(t->stateFlags() & OS_TABLE);
      EXPECT_EQ(t->getRowCount(), 2);
      // The longest row decides the number of columns.
      EXPECT_EQ(t->getColumnCount(), 3);
      // The target is the longest row plus one, 3 + 1 = 4, so the short row gets two cells and the
      // long one a single cell.
      t->addColumns(1);
      for (Object *row : t->children)
      {
        ASSERT_EQ(row->children.size(), 4);
        EXPECT_TRUE(row->children.back()->finalProps().isStrOfs(PROP_TAG, KW_TD));
      }
      EXPECT_EQ(t->getCell(1, 3), t->children[1]->children[3]);
      // Cells are counted from 0, so column 4 and row 2 are the first ones past the end.
      EXPECT_EQ(t->getCell(1, 4), nullptr);
      EXPECT_EQ(t->getCell(2, 0), nullptr);
      EXPECT_EQ(t->getCell(-1, 0), nullptr);

      t->addRows(1);
      ASSERT_EQ(t->getRowCount(), 3);
      EXPECT_TRUE(t->children[2]->ownProps().isStrOfs(PROP_TAG, KW_TR));
      // Brings each shorter row up to the widest one, here the new row to 4 cells.
      t->fillRows();
      EXPECT_EQ(t->children[2]->children.size(), 4);

      add_child(e.scene, t->getCell(0, 0), "box");
      add_child(e.scene, t->getCell(2, 3), "box");
      // Empties the cells but does not remove them, so the shape of the table stays.
      t->clearCells();
      EXPECT_TRUE(t->getCell(0, 0)->children.empty());
      EXPECT_TRUE(t->getCell(2, 3)->children.empty());
      EXPECT_EQ(t->getColumnCount(), 4) << "the cells stay";

      // -1 marks an object that is no table, which differs from the 0 of a table without rows.
      EXPECT_EQ(not_table->getRowCount(), -1);
      EXPECT_EQ(not_table->getColumnCount(), -1);
      not_table->addRows(2);
      EXPECT_TRUE(not_table->children.empty());
      EXPECT_EQ(not_table->getCell(0, 0), nullptr);
    }},
};
} // namespace

TEST(ObjectValues, Table)
{
  // Comes first, as the behaviours and objects below work with the property names.
  register_prop_names();
  // The names must differ, since attaching goes by name. The masks decide who is asked: the first
  // two take commands, and quiet listens to mouse moves only.
  TestBehaviour cmd("values-cmd", BM_COMMAND | BM_CHILDREN);
  TestBehaviour other("values-other", BM_COMMAND);
  TestBehaviour quiet("values-quiet", BM_MOUSE_MOVE);
  ASSERT_TRUE(cmd.install());
  ASSERT_TRUE(other.install());
  ASSERT_TRUE(quiet.install());
  for (const Case &c : cases)
  {
    // Names the running case in each failure. An ASSERT inside a case ends only that case, so the
    // rest of the table still runs.
    SCOPED_TRACE(c.what);
    // Made anew for each case and destroyed before the next one, and so also before the behaviours
    // it refers to.
    Env env(cmd, other, quiet);
    c.run(env);
  }
}
