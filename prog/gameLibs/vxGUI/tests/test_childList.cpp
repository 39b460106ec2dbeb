// The child-list setters a behaviour changes an object's children with: the order they leave,
// the parent links they keep or give, a mark of the parent's size and place only when the list
// changed, and what the scene's next update makes of that mark (the layout of the new list, the
// restyle of rules that match through siblings).
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
const char *const TREE = R"(
box{ id:t="p"; flow:t="vertical";
  text{ id:t="a"; text:t="A"; }
  text{ id:t="b"; text:t="B"; }
  text{ id:t="c"; text:t="C"; }
}
box{ id:t="q";
  text{ id:t="x"; text:t="X"; }
  text{ id:t="y"; text:t="Y"; }
}
)";

// The ids of o's children in order, and after each a '^' where its parent link is not o.
std::string listed(const BhvScene &s, const Object *o)
{
  std::string r;
  for (const Object *c : o->children)
    r += (r.empty() ? "" : " ") + s.own(c, "id") + (c->parent == o ? "" : "^");
  return r;
}
} // namespace

TEST(GuiChildList, SettersKeepOrderAndParentLinksAndMarkOnlyARealChange)
{
  constexpr uint8_t LAID = CHANGE_LAYOUT | CHANGE_PAINT;
  using Change = std::function<const char *(Object *, Object *)>;
  struct Case
  {
    const char *what;
    // The change on p (children a, b, c) and q (children x, y); what it answers.
    Change change;
    const char *answer;
    // The lists afterwards ('^' after a child whose parent link is not the list's owner), the
    // marks of p, and p's own children it no longer lists whose link still names p.
    const char *p_after, *q_after;
    uint8_t p_marks;
    const char *unlisted_on_p = "";
  } cases[] = {
    {"append another's child: its parent moves along",
      [](Object *p, Object *q) {
        p->appendChild(q->takeChildAt(0));
        return "";
      },
      "", "a b c x", "y", LAID},
    {"insert first",
      [](Object *p, Object *q) {
        p->insertChildAt(0, q->takeChild(q->children[1]));
        return "";
      },
      "", "y a b c", "x", LAID},
    {"insert in the middle",
      [](Object *p, Object *q) {
        p->insertChildAt(2, q->takeChildAt(1));
        return "";
      },
      "", "a b y c", "x", LAID},
    {"an index past the end appends",
      [](Object *p, Object *q) {
        p->insertChildAt(99, q->takeChildAt(0));
        return "";
      },
      "", "a b c x", "y", LAID},
    {"a null child is no change",
      [](Object *p, Object *) {
        p->appendChild(nullptr);
        return "";
      },
      "", "a b c", "x y", 0},
    {"take by index: the link stays for the caller",
      [](Object *p, Object *) {
        Object *b = p->takeChildAt(1);
        return b && b->parent == p ? "b" : "?";
      },
      "b", "a c", "x y", LAID, "b"},
    {"an index past either end takes nothing",
      [](Object *p, Object *) { return p->takeChildAt(3) || p->takeChildAt(-1) ? "some" : "none"; }, "none", "a b c", "x y",
      0},
    {"take the child itself", [](Object *p, Object *) { return p->takeChild(p->children[2]) ? "taken" : "none"; }, "taken",
      "a b", "x y", LAID, "c"},
    {"take a child it does not have", [](Object *p, Object *q) { return p->takeChild(q->children[0]) ? "taken" : "none"; },
      "none", "a b c", "x y", 0},
    {"clear: every link stays", [](Object *p, Object *) { return p->clearChildren() ? "yes" : "no"; }, "yes", "", "x y",
      LAID, "a b c"},
    {"clear an empty list", [](Object *p, Object *) { return p->clearChildren() && !p->clearChildren() ? "once" : "?"; },
      "once", "", "x y", LAID, "a b c"},
    {"borrow another's children: q still lists them, their parent is p",
      [](Object *p, Object *q) { return p->setChildren(q->children) ? "yes" : "no"; }, "yes", "x y", "x^ y^", LAID, "a b c"},
    {"its own list again is no change", [](Object *p, Object *) { return p->setChildren(p->children) ? "yes" : "no"; }, "no",
      "a b c", "x y", 0},
    {"its own list reordered",
      [](Object *p, Object *) {
        Tab<Object *> back;
        for (int64_t i = p->children.size() - 1; i >= 0; i--)
          back.push_back(p->children[i]);
        return p->setChildren(back) ? "yes" : "no";
      },
      "yes", "c b a", "x y", LAID},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(TREE));
    Object *p = s.find("p"), *q = s.find("q");
    ASSERT_EQ(listed(s, p), "a b c");
    ASSERT_EQ(p->changeMarks(), 0);
    ASSERT_EQ(q->changeMarks(), 0);
    const Tab<Object *> p_had(p->children), q_had(q->children);
    EXPECT_STREQ(c.change(p, q), c.answer);
    EXPECT_EQ(listed(s, p), c.p_after);
    EXPECT_EQ(listed(s, q), c.q_after);
    EXPECT_EQ(p->changeMarks() & LAID, c.p_marks);
    EXPECT_EQ(q->changeMarks() & LAID, q->children.size() == q_had.size() ? 0 : LAID) << "a list a child left";
    std::string unlisted;
    for (Object *o : p_had)
      if (o->parent == p && p->children.indexOf(o) < 0)
        unlisted += (unlisted.empty() ? "" : " ") + s.own(o, "id");
    EXPECT_EQ(unlisted, c.unlisted_on_p);
    // The tree's first shape again: the scene destroys what its tree lists, once each.
    Tab<Object *> p_back(p_had), q_back(q_had);
    p->setChildren(p_back);
    q->setChildren(q_back);
    EXPECT_EQ(listed(s, p), "a b c");
    EXPECT_EQ(listed(s, q), "x y");
  }
}

TEST(GuiChildList, TheNextUpdateLaysOutTheNewListAndRestylesWhatMatchesThroughSiblings)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="p"; position:t="absolute"; pos:t="10,10"; flow:t="vertical";
  button{ id:t="b"; size:t="50,20"; }
}
box{ id:t="q"; position:t="absolute"; pos:t="300,10";
  label{ id:t="l"; size:t="50,30"; }
}
)"));
  ASSERT_TRUE(s.loadCss("label + button { mark: 1; }"));
  Object *p = s.find("p"), *q = s.find("q"), *b = s.find("b"), *l = s.find("l");
  ASSERT_TRUE(p->re && b->re && l->re);
  const int h = p->re->h;
  EXPECT_EQ(s.fin(b, "mark"), "") << "no label beside it yet";

  // The label comes first: the button moves down by its height, the box grows, and the rule
  // that reads the button's sibling now matches.
  p->insertChildAt(0, q->takeChild(l));
  EXPECT_EQ(s.scene->nextUpdateDelay(), 0) << "the mark asks for an update";
  s.layout();
  EXPECT_EQ(l->parent, p);
  EXPECT_EQ(p->re->h, h + 30);
  EXPECT_EQ(b->re->y, l->re->y + 30);
  EXPECT_EQ(s.fin(b, "mark"), "1");

  // And back: the box shrinks to the button, the rule lets go.
  q->appendChild(p->takeChild(l));
  s.layout();
  EXPECT_EQ(l->parent, q);
  EXPECT_EQ(p->re->h, h);
  EXPECT_EQ(b->re->y, p->re->y);
  EXPECT_EQ(s.fin(b, "mark"), "");
  EXPECT_EQ(s.scene->nextUpdateDelay(), -1) << "nothing left to update";
}

namespace
{
// A list whose children rules see through their siblings: labels, buttons (one with a box
// inside) and items, one item with a class; a second list to take children from.
const char *const SIBLING_TREE = R"(
box{ id:t="p"; flow:t="vertical";
  label{ id:t="l1"; }
  button{ id:t="b1"; }
  item{ id:t="i1"; class:t="w"; }
  button{ id:t="b2"; box{ id:t="b2in"; } }
  item{ id:t="i2"; }
  button{ id:t="b3"; }
}
box{ id:t="q";
  label{ id:t="l2"; }
  item{ id:t="i3"; class:t="w"; }
  button{ id:t="b4"; }
}
)";

// Every object of the tree with its final properties, in the tree's order. The inline style's
// text is left out: a new object's first restyle keeps it in the final list and a later one
// does not, whatever the rules match.
void styles_of(const BhvScene &s, const Object *o, std::string &out)
{
  out += s.own(o, "id") + "{";
  for (const StProps::Prop &p : o->finalProps().props)
    if (p.id != PROP_STYLE)
      out += std::to_string(p.id) + "=" + (p.str ? p.str : "") + ";";
  out += "}";
  for (const Object *c : o->children)
    styles_of(s, c, out);
}

std::string styles(const BhvScene &s)
{
  std::string out;
  styles_of(s, s.scene->root, out);
  return out;
}

// The tree restyled whole, as a new sheet restyles it.
std::string full_restyle(BhvScene &s)
{
  s.scene->root->invalidateProps();
  s.layout();
  return styles(s);
}

// The ids of p's children marked for a restyle, and of the objects below them.
std::string marked(const BhvScene &s, const Object *o)
{
  std::string r;
  for (const Object *c : o->children)
  {
    if (c->stateFlags() & OS_APPLY_NEEDED)
      r += (r.empty() ? "" : " ") + s.own(c, "id");
    const std::string below = marked(s, c);
    if (!below.empty())
      r += (r.empty() ? "" : " ") + below;
  }
  return r;
}

// The two lists and every object of the tree by id, found once: a child out of the tree is
// not found by the scene any more.
struct Lists
{
  explicit Lists(BhvScene &scene) : s(scene), p(s.find("p")), q(s.find("q"))
  {
    for (Object *o : {p, q})
      for (Object *c : o->children)
      {
        byId[s.own(c, "id")] = c;
        for (Object *d : c->children)
          byId[s.own(d, "id")] = d;
      }
  }
  // The objects a step made leave whatever list holds them and are destroyed.
  ~Lists()
  {
    for (Object *o : made)
    {
      if (o->parent)
        o->parent->takeChild(o);
      ObjScene::destroyObject(o);
    }
  }
  Object *operator[](const char *id) const { return byId.at(id); }
  BhvScene &s;
  Object *p, *q;
  std::map<std::string, Object *> byId;
  std::vector<Object *> made;
};

// Steps on p (first list) and q (second list); each is one setter call.
using Step = std::function<void(Lists &)>;
const Step take_first = [](Lists &l) { l.p->takeChildAt(0); };
const Step take_last = [](Lists &l) { l.p->takeChildAt(int(l.p->children.size()) - 1); };
Step take(const char *id)
{
  return [id](Lists &l) { l.p->takeChild(l[id]); };
}
Step move_from_q(const char *id, int at)
{
  return [id, at](Lists &l) { l.p->insertChildAt(at, l.q->takeChild(l[id])); };
}
Step back_to_q(const char *id)
{
  return [id](Lists &l) { l.q->appendChild(l.p->takeChild(l[id])); };
}
// A child of the list (or one taken from it before, its link kept) put back elsewhere in it.
Step reinsert(const char *id, int at)
{
  return [id, at](Lists &l) {
    l.p->takeChild(l[id]);
    l.p->insertChildAt(at, l[id]);
  };
}
// A new object, not yet styled, put into the list; with an inline style when given.
Step fresh(const char *tag, int at, const char *style = nullptr)
{
  return [tag, at, style](Lists &l) {
    Object *o = l.s.scene->createObject(nullptr);
    vxgui_test::set_own(o, {{"tag", tag}, {"id", "new"}});
    if (style)
      vxgui_test::set_own(o, {{"style", style}});
    l.made.push_back(o);
    l.byId["new"] = o;
    l.p->insertChildAt(at, o);
  };
}
const Step clear = [](Lists &l) { l.p->clearChildren(); };
Step set_ids(std::vector<const char *> ids)
{
  return [ids](Lists &l) {
    Tab<Object *> list;
    for (const char *id : ids)
      list.push_back(l[id]);
    l.p->setChildren(list);
  };
}
} // namespace

// Whatever a setter changes, the next update leaves every object styled as a whole-tree restyle
// of the same tree styles it: for rules that see a sibling by tag, by class, by a state, from
// below the sibling, through two siblings, and by a value another rule gives.
TEST(GuiChildList, AfterEachChangeTheStylesAreThoseOfAWholeRestyle)
{
  const char *const sheets[] = {
    "label + button { mark: 1; }",
    ".w + item { tone: 2; } item { size: 10,10; }",
    "label + button box { deep: 3; }",
    "label + item + button { two: 4; }",
    "item:hover + button { lit: 5; }",
    "item { kind: k; } [kind:k] + label { seen: 6; }",
    "label + button { mark: 1; } button + item { tone: 2; } .w + label { far: 7; }",
  };
  struct Case
  {
    const char *what;
    std::vector<Step> steps;
  } cases[] = {
    {"take the only label, then a button that sees nothing", {take("l1"), take("b1")}},
    {"take from the front until empty", {take_first, take_first, take_first, take_first, take_first, take_first}},
    {"take from the back until empty", {take_last, take_last, take_last, take_last, take_last, take_last}},
    {"a second label joins at the end, the first leaves, then the second",
      {move_from_q("l2", -1), take("l1"), back_to_q("l2")}},
    {"an item with the class joins and the item with it leaves", {move_from_q("i3", 0), take("i1"), take("i3")}},
    {"a button joins, then the box inside moves with its button", {move_from_q("b4", 2), take("b2"), reinsert("b2", 0)}},
    {"a taken label comes back elsewhere", {take("l1"), reinsert("l1", 3)}},
    {"a child out of the list while the list changed comes back", {take("b2"), take("l1"), reinsert("b2", 0)}},
    {"the items leave and a new one joins before the label", {take("i1"), take("i2"), fresh("item", 0)}},
    {"a new label joins after the buttons", {fresh("label", -1), take("l1")}},
    {"the item with the class leaves and a new label gets it from its inline style",
      {take("i1"), fresh("label", 0, "class: w; kind: k")}},
    {"cleared and set back", {clear, set_ids({"l1", "b1", "i1", "b2", "i2", "b3"})}},
    {"reordered", {set_ids({"b3", "i2", "b2", "i1", "b1", "l1"})}},
    {"children of another list moved in, then a part of its own set",
      {move_from_q("l2", 0), move_from_q("i3", 0), set_ids({"l2", "b1", "i3"}), set_ids({"b1", "i2"}),
        set_ids({"i1", "l1", "b2"})}},
  };
  for (const char *sheet : sheets)
    for (const Case &c : cases)
    {
      SCOPED_TRACE(std::string(sheet) + " / " + c.what);
      BhvScene s;
      ASSERT_TRUE(s.load(SIBLING_TREE));
      ASSERT_TRUE(s.loadCss(sheet));
      Lists l(s);
      Object *p = l.p, *q = l.q;
      const Tab<Object *> p_had(p->children), q_had(q->children);
      // The item with the class is hovered: the state rule has a holder to lose.
      l["i1"]->setCssStateBits(0x80000000u, 0);
      const std::string start = full_restyle(s);
      ASSERT_EQ(full_restyle(s), start) << "a whole restyle settles the tree";
      for (size_t i = 0; i < c.steps.size(); i++)
      {
        SCOPED_TRACE("step " + std::to_string(i));
        c.steps[i](l);
        s.layout();
        const std::string incremental = styles(s);
        EXPECT_EQ(incremental, full_restyle(s));
      }
      // The tree's first shape again, so that the scene destroys each object once.
      Tab<Object *> p_back(p_had), q_back(q_had);
      p->setChildren(p_back);
      q->setChildren(q_back);
    }
}

// A change marks for a restyle only the children a sibling rule can see change: none for a
// child no sibling compound holds or one beside a child that surely holds it; the child that
// joined and what lies below it; every child where the compound's answer may turn.
TEST(GuiChildList, AChangeRestylesOnlyTheChildrenASiblingRuleCanSeeChange)
{
  struct Case
  {
    const char *what;
    const char *sheet;
    Step step;
    const char *marked; // p's children and what lies below them, marked after the step
  } cases[] = {
    {"a button leaves: no label left or gained", "label + button { mark: 1; }", take("b1"), ""},
    {"the only label leaves", "label + button { mark: 1; }", take("l1"), "b1 i1 b2 b2in i2 b3"},
    {"a second label joins beside the first: only it", "label + button { mark: 1; }", move_from_q("l2", -1), "l2"},
    {"a button joins: it alone", "label + button { mark: 1; }", move_from_q("b4", 0), "b4"},
    {"a child with a subtree joins: it and its subtree", "label + button box { deep: 3; }", reinsert("b2", 0), "b2 b2in"},
    {"the item with the class leaves", ".w + item { tone: 2; }", take("i1"), "l1 b1 b2 b2in i2 b3"},
    {"an item without the class leaves", ".w + item { tone: 2; }", take("i2"), ""},
    {"reordered: where a child stands counts for no rule", "label + button { mark: 1; }",
      set_ids({"b3", "i2", "b2", "i1", "b1", "l1"}), ""},
    {"a state is held or not without telling the siblings: any item counts", "item:hover + button { lit: 5; }", take("i2"),
      "l1 b1 i1 b2 b2in b3"},
    {"a button is no item, hovered or not", "item:hover + button { lit: 5; }", take("b1"), ""},
    {"a value a rule gives may be held by any child", "item { kind: k; } [kind:k] + label { seen: 6; }", take("i1"),
      "l1 b1 b2 b2in i2 b3"},
    {"no sibling rule: nothing", "button box { deep: 3; }", take("l1"), ""},
    {"cleared: no child left to restyle", "label + button { mark: 1; }", clear, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(SIBLING_TREE));
    ASSERT_TRUE(s.loadCss(c.sheet));
    Lists l(s);
    Object *p = l.p, *q = l.q;
    const Tab<Object *> p_had(p->children), q_had(q->children);
    s.layout();
    ASSERT_EQ(marked(s, s.scene->root), "");
    c.step(l);
    EXPECT_EQ(marked(s, p), c.marked);
    s.layout();
    Tab<Object *> p_back(p_had), q_back(q_had);
    p->setChildren(p_back);
    q->setChildren(q_back);
  }
}

// Taking n children one by one that no sibling rule sees marks none of the rest each time, so the
// rest is restyled once at most, not once per child taken.
TEST(GuiChildList, TakingManyChildrenOneByOneMarksTheRestOnlyWhenASiblingRuleSeesThem)
{
  std::string tree = "box{ id:t=\"p\"; label{ id:t=\"l\"; }";
  for (int i = 0; i < 200; i++)
    tree += " button{ id:t=\"b" + std::to_string(i) + "\"; }";
  tree += " }";
  BhvScene s;
  ASSERT_TRUE(s.load(tree.c_str()));
  ASSERT_TRUE(s.loadCss("label + button { mark: 1; }"));
  Object *p = s.find("p");
  const Tab<Object *> had(p->children);
  ASSERT_EQ(s.fin(s.find("b7"), "mark"), "1");
  int marks = 0;
  while (p->children.size() > 1)
  {
    p->takeChildAt(int(p->children.size()) - 1);
    for (const Object *c : p->children)
      marks += (c->stateFlags() & OS_APPLY_NEEDED) ? 1 : 0;
  }
  EXPECT_EQ(marks, 0) << "the label that stays is all the rule sees";
  // The label goes too: nothing is left to mark, and the buttons come back restyled.
  p->takeChildAt(0);
  Tab<Object *> back(had);
  back.erase(0);
  p->setChildren(back);
  s.layout();
  EXPECT_EQ(s.fin(s.find("b7"), "mark"), "") << "no label beside it now";
  Tab<Object *> all(had);
  p->setChildren(all);
  s.layout();
  EXPECT_EQ(s.fin(s.find("b7"), "mark"), "1");
}
