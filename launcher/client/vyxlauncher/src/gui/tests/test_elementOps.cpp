// The element operations of the launcher's GUI over real scenes built from BLK text.
// test labels: tsan
#include "guiKit.h"

#include <functional>

using namespace vyxl_gui_test;

namespace
{
const char *const TREE = R"(
A { id:t="a"; A1 { id:t="a1"; A11 { id:t="twin"; name:t="deep"; } } }
B { id:t="b"; B1 { id:t="twin"; name:t="second"; } }
C { id:t=""; name:t="explicitEmpty"; }
)";

struct FindCase
{
  const char *tree;
  const char *id;
  const char *expectName; // "name" of the element found; null: nothing found
};
} // namespace

using ElementOps = LauncherGuiTest;

TEST_F(ElementOps, FindElementSearchesEveryChildBeforeAnySubtree)
{
  const FindCase cases[] = {
    // A11 and B1 share an id: A's subtree is finished before B's children are tested.
    {TREE, "twin", "deep"},
    // Ids match without case.
    {TREE, "TWIN", "deep"},
    // A direct child of the root comes before a deeper element with the same id.
    {"A { X { id:t=\"dup\"; name:t=\"deepX\"; } } B { id:t=\"dup\"; name:t=\"direct\"; }", "dup", "direct"},
    // "" finds only an element whose id is explicitly empty.
    {TREE, "", "explicitEmpty"},
    {"A { id:t=\"a\"; }", "", nullptr},
    {TREE, "missing", nullptr},
  };
  for (const FindCase &c : cases)
  {
    load(c.tree);
    vxgui::Object *o = find_gui_element(c.id);
    if (!c.expectName)
      EXPECT_EQ(o, nullptr) << c.id;
    else
      EXPECT_EQ(prop(o, "name"), c.expectName) << c.id;
  }
  // The root itself never matches.
  load("id:t=\"root\"; A { id:t=\"a\"; }");
  EXPECT_EQ(find_gui_element("root"), nullptr);
}

TEST_F(ElementOps, FindElementFollowsTheTreeAfterEarlierLookups)
{
  // Lookups are remembered; what changes in the tree afterwards is found as a walk finds it.
  load("box { id:t=\"box\"; a { id:t=\"a\"; } b { id:t=\"b\"; } }");
  vxgui::Object *box = find_gui_element("box"), *a = find_gui_element("a"), *b = find_gui_element("B");
  ASSERT_TRUE(box && a && b);
  EXPECT_EQ(find_gui_element("A"), a) << "found again, without case";
  EXPECT_EQ(find_gui_element("late"), nullptr);

  struct Step
  {
    const char *what;
    std::function<void()> change;
    const char *id;
    const char *expectName; // "name" of the element found; null: nothing found
  } steps[] = {
    {"added after a lookup that missed", [&] { set_element_content("box", "late { id:t=\"late\"; name:t=\"added\"; }", 0); },
      "late", "added"},
    {"removed after it was found", [&] { scene()->deleteChild(box, a, false); }, "a", nullptr},
    {"removed at once", [&] { scene()->deleteChild(box, b, true); }, "b", nullptr},
    {"renamed: the old id", [&] { find_gui_element("late")->setProp(vxgui::PROP_ID, "renamed"); }, "late", nullptr},
    {"renamed: the new id", [] {}, "RENAMED", "added"},
    {"an element of that id again", [&] { set_element_content("box", "a { id:t=\"a\"; name:t=\"anew\"; }", 0); }, "a",
      "anew"},
  };
  for (const Step &st : steps)
  {
    st.change();
    vxgui::Object *o = find_gui_element(st.id);
    if (!st.expectName)
      EXPECT_EQ(o, nullptr) << st.what;
    else
      EXPECT_EQ(prop(o, "name"), st.expectName) << st.what;
  }

  // Another scene: nothing of the first one's lookups is taken.
  load("other { id:t=\"box\"; name:t=\"second scene\"; }");
  EXPECT_EQ(prop(find_gui_element("box"), "name"), "second scene");
}

TEST_F(ElementOps, OperationsWithoutSceneDoNothing)
{
  EXPECT_EQ(find_gui_element("x"), nullptr);
  set_focus_to_element("x");
  set_element_content("x", "A{}", 0);
  setElementProperty("x", "text", "y");
  fill_news_list("x");
  EXPECT_EQ(logged("cannot find news container"), 0);
}

TEST_F(ElementOps, SetElementContentModes)
{
  struct Case
  {
    int mode;
    const char *expect;
  } cases[] = {{0, "x y a b"}, {1, "a b x y"}, {2, "x y"}, {7, "a b x y"}};
  for (const Case &c : cases)
  {
    load("box { id:t=\"box\"; text:t=\"own\"; A { id:t=\"a\"; } B { id:t=\"b\"; } }");
    set_element_content("box", "width:t=\"99\"; text:t=\"theirs\"; X { id:t=\"x\"; } Y { id:t=\"y\"; }", c.mode);
    vxgui::Object *box = find_gui_element("box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(childIds(box), c.expect) << "mode " << c.mode;
    // The text's root properties are not the element's.
    EXPECT_EQ(prop(box, "text", true), "own") << "mode " << c.mode;
    EXPECT_EQ(prop(box, "width", true), "<none>") << "mode " << c.mode;
    EXPECT_EQ(logged("Setting element box content: "), 1);
    log->clear();
  }
}

TEST_F(ElementOps, ContentThatIsNoBlkIsReportedAsFatalAndChangesNothing)
{
  load("box { id:t=\"box\"; A { id:t=\"a\"; } }");
  set_element_content("box", "X { id:t=\"x\"; ", 0);
  EXPECT_EQ(childIds(find_gui_element("box")), "a");
  EXPECT_EQ(logged("[GUI/F] can't load blk from text!"), 1);
}

TEST_F(ElementOps, FillNewsListNamesItemsOneToNMinusOne)
{
  // One child: nothing is named.
  load("news { id:t=\"news\"; item { id:t=\"news_item_1\"; a { link:t=\"u\"; } } }");
  fill_news_list("news");
  EXPECT_EQ(find_gui_element("news_link_1"), nullptr);

  // Three children: items 1 and 2 (found from the root, anywhere), each child with a link of
  // any value; item 3 is not treated.
  load(R"(
    news { id:t="news"; c0 {} c1 {} c2 {} }
    elsewhere {
      i1 { id:t="news_item_1"; a { link:t=""; } b { link:t="x"; } c { text:t="plain"; } }
      i2 { id:t="news_item_2"; a { link:t="y"; } }
      i3 { id:t="news_item_3"; a { link:t="z"; } }
    })");
  fill_news_list("news");
  vxgui::Object *i1 = find_gui_element("news_item_1");
  ASSERT_NE(i1, nullptr);
  EXPECT_EQ(prop(i1->children[0], "id"), "news_link_1");
  EXPECT_EQ(prop(i1->children[0], "id", true), "news_link_1");
  EXPECT_EQ(prop(i1->children[1], "id"), "news_link_1");
  EXPECT_EQ(prop(i1->children[2], "id"), "<none>");
  EXPECT_TRUE(i1->children[0]->stateFlags() & vxgui::OS_APPLY_NEEDED);
  EXPECT_TRUE(scene()->flags & vxgui::SF_CHANGED);
  EXPECT_EQ(prop(find_gui_element("news_item_2")->children[0], "id"), "news_link_2");
  EXPECT_EQ(prop(find_gui_element("news_item_3")->children[0], "id"), "<none>");

  fill_news_list("nowhere");
  EXPECT_EQ(logged("Warning: cannot find news container by id \"nowhere\""), 1);
}

TEST_F(ElementOps, SetElementPropertyTable)
{
  struct Case
  {
    const char *id, *name, *value;
    const char *expectLog;  // null: nothing logged
    const char *expectText; // the element's text afterwards
  } cases[] = {
    {"el", "text", "new", nullptr, "new"},
    {"el", "text", "", nullptr, ""}, // an empty value is a value
    {"", "text", "x", "Gui: Warning: setElementProperty() empty params", "old"},
    {"el", "", "x", "Gui: Warning: setElementProperty() empty params", "old"},
    {"el", "text", nullptr, "Gui: Warning: setElementProperty() empty params", "old"},
    {"el", "noSuchPropertyName", "x", "Gui: Warning: element 'el' has no property named 'noSuchPropertyName'", "old"},
    {"missing", "text", "x", nullptr, "old"},
  };
  for (const Case &c : cases)
  {
    load("el { id:t=\"el\"; text:t=\"old\"; }");
    scene()->flags &= ~vxgui::SF_CHANGED;
    vxgui::Object *el = find_gui_element("el");
    el->setStateBits(0, vxgui::OS_APPLY_NEEDED);
    log->clear();
    setElementProperty(c.id, c.name, c.value);
    EXPECT_EQ(prop(el, "text", true), c.expectText) << c.name;
    EXPECT_EQ(prop(el, "text"), c.expectText) << c.name;
    if (c.expectLog)
      EXPECT_EQ(logged(c.expectLog), 1) << c.expectLog;
    else
      EXPECT_EQ(logged("Gui: Warning"), 0);
    const bool changed = std::string(c.expectText) != "old";
    EXPECT_EQ(bool(el->stateFlags() & vxgui::OS_APPLY_NEEDED), changed);
    // The scene's changed mark is not touched.
    EXPECT_FALSE(scene()->flags & vxgui::SF_CHANGED);
  }
}

TEST_F(ElementOps, SetFocusToSelectsTheElement)
{
  load("a { id:t=\"a\"; } b { id:t=\"b\"; }");
  set_focus_to_element("B");
  EXPECT_EQ(scene()->selObj, find_gui_element("b"));
  set_focus_to_element("none");
  EXPECT_EQ(scene()->selObj, find_gui_element("b"));
}
