// The child-list setters a behaviour changes an object's children with: the order they leave,
// the parent links they keep or give, a mark of the parent's size and place only when the list
// changed, and what the scene's next update makes of that mark (the layout of the new list, the
// restyle of rules that match through siblings).
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
