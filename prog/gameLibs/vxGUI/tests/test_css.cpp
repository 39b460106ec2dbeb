// Style rules in the scene: the selector matcher, the tag index, constants, inline styles.
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <memory/vx_memBase.h>

#include <functional>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::add_rule;
using vxgui_test::set_own;

namespace
{
class GuiCss : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    scene.resetRoot();
    a = add_child(scene, scene.root, "a", {{"class", "big"}});
    b = add_child(scene, a, "b");
    // c is the counterpart to a: its class holds "big" as one word of two, and its "disabled" has
    // an arbitrary value for the "*" test.
    c = add_child(scene, a, "c", {{"class", "big red"}, {"disabled", "whatever"}});
    deep = add_child(scene, b, "b");
    scene.applyRootProps(true);
  }
  // A rule whose one alternative is the chain of tags given from the subject leftwards, each
  // further compound linked with its combinator.
  CssCond *chain(std::initializer_list<std::pair<const char *, uint32_t>> tags)
  {
    // The pairs read right to left against CSS text: {{"b", 0}, {"a", CSS_COMB_DESCENDANT}} stands
    // for "a b". The list must not be empty, since only the first pair adds a selector.
    CssRule *r = new CssRule(scene.strTable);
    // The fixture owns the rule, so the returned condition stays valid until the test ends.
    rules.emplace_back(r);
    CssCond *cur = nullptr;
    for (const auto &t : tags)
    {
      // The first pair's combinator is ignored, as the subject has nothing to its right to link
      // to.
      cur = cur ? r->addLinked(cur, t.second) : r->addSelector();
      cur->props.setStr(PROP_TAG, t.first);
    }
    // By now cur is the leftmost compound; matching has to start from the subject, which
    // addSelector made.
    return r->selectors[0];
  }
  bool matches(const CssCond *cond, const Object *o) { return css_cond_matches(cond, o, scene.anyValue()); }

  ObjScene scene{nullptr, 1 << 16};
  // Declared after scene, so the rules are destroyed first, while the string table they were built
  // with still exists.
  std::vector<std::unique_ptr<CssRule>> rules;
  Object *a = nullptr, *b = nullptr, *c = nullptr, *deep = nullptr;
};
} // namespace

TEST_F(GuiCss, SelectorChainsAndCombinators)
{
  // b has a as its parent and deep has it one level further up; c lies under a as well but fails
  // on its own tag.
  CssCond *descendant = chain({{"b", 0}, {"a", CSS_COMB_DESCENDANT}});
  EXPECT_TRUE(matches(descendant, b));
  EXPECT_TRUE(matches(descendant, deep)) << "any ancestor";
  EXPECT_FALSE(matches(descendant, c));
  // A combinator of 0 looks at the direct parent: a for b, but b for deep.
  CssCond *child = chain({{"b", 0}, {"a", 0}});
  EXPECT_TRUE(matches(child, b));
  EXPECT_FALSE(matches(child, deep)) << "the parent only";
  // b and c share the parent a. The parent of deep is b, which has no child tagged c.
  CssCond *sibling = chain({{"b", 0}, {"c", CSS_COMB_SIBLING}});
  EXPECT_TRUE(matches(sibling, b)) << "some child of the parent is a c";
  EXPECT_FALSE(matches(sibling, deep));
  // c is the only child of a with that tag, so this matches only if the subject counts among its
  // siblings.
  CssCond *self_sibling = chain({{"c", 0}, {"c", CSS_COMB_SIBLING}});
  EXPECT_TRUE(matches(self_sibling, c)) << "the object itself counts";
  CssCond *any = chain({{"*", 0}});
  EXPECT_TRUE(matches(any, deep));
  // Created without a parent, so it isn't part of the tree and has to be destroyed by hand below.
  Object *untagged = scene.createObject(nullptr);
  EXPECT_FALSE(matches(any, untagged)) << "no tag at all";
  ObjScene::destroyObject(untagged);
}

TEST_F(GuiCss, RequiredValuesAndStateModifiers)
{
  CssRule r(scene.strTable);
  CssCond *big = r.addSelector();
  big->props.setStr(PROP_CLASS, "big");
  EXPECT_TRUE(matches(big, a));
  EXPECT_FALSE(matches(big, c)) << "a class is compared whole";
  // "*" still needs the property to be present: c has "disabled" set, a doesn't.
  CssCond *flag = r.addSelector();
  flag->props.setStr(add_name_id("disabled"), "*");
  EXPECT_TRUE(matches(flag, c)) << "\"*\" accepts any value";
  EXPECT_FALSE(matches(flag, a));

  // Each case pairs a modifier with a single change that turns it on. "focus" follows the
  // OS_SELECTED state bit while "current" follows the PROP_SELECTED property; "collapsed" needs
  // just CS_EXPANDABLE, and "PUSHED" shows that upper case is accepted.
  struct ModCase
  {
    const char *name;
    std::function<void(Object *)> set;
  } mods[] = {
    {"hover", [](Object *o) { o->setCssStateBits(CS_HOVER, 0); }},
    {"PUSHED", [](Object *o) { o->setCssStateBits(CS_PUSHED, 0); }},
    {"focus", [](Object *o) { o->setStateBits(OS_SELECTED, 0); }},
    {"disabled", [](Object *o) { o->setStateBits(OS_DISABLED_BY_ANCESTOR, 0); }},
    {"current", [](Object *o) { o->setProp(PROP_SELECTED, "x"); }},
    {"collapsed", [](Object *o) { o->setCssStateBits(CS_EXPANDABLE, 0); }},
    {"childFocus", [](Object *o) { o->setCssStateBits(CS_FOCUS_CHAIN, 0); }},
  };
  for (const ModCase &m : mods)
  {
    SCOPED_TRACE(m.name);
    CssCond cond(scene.strTable);
    ASSERT_TRUE(parse_state_modifier(&cond, m.name));
    // A fresh object per case keeps the state of one modifier out of the next. The check before
    // set() catches a condition that matches everything.
    Object *o = add_child(scene, scene.root, "x");
    o->applyProps(true, false);
    EXPECT_FALSE(matches(&cond, o));
    m.set(o);
    EXPECT_TRUE(matches(&cond, o));
  }
  // "^" negates: a has no PROP_SELECTED, so it is not current.
  CssCond not_current(scene.strTable);
  ASSERT_TRUE(parse_state_modifier(&not_current, "^current"));
  EXPECT_TRUE(matches(&not_current, a));
  CssCond unknown(scene.strTable);
  EXPECT_FALSE(parse_state_modifier(&unknown, "sideways"));
}

TEST_F(GuiCss, TagIndexSharesRangesAndKeepsCommonRulesInFront)
{
  // The capture has to be in place before the index is built, because the build logs the counts
  // checked below.
  VxLogCapture log;
  CssRule *r1 = add_rule(scene, {{{"tag", "button"}}}, {});
  CssRule *r2 = add_rule(scene, {{{"tag", "*"}}}, {});
  CssRule *r3 = add_rule(scene, {{{"tag", "text"}}, {{"tag", "button"}}}, {});
  CssRule *r4 = add_rule(scene, {{{"tag", "edit"}}, {{"tag", "memo"}}}, {});
  scene.buildCssByTag();
  // Only r2, with the tag "*", is common. It gets no tag record, which leaves button, text, edit
  // and memo.
  EXPECT_EQ(scene.cssCommonCount, 1);
  ASSERT_EQ(scene.tags.size(), 4);
  for (int64_t i = 1; i < scene.tags.size(); i++)
  {
    // Strictly rising offsets also mean that no tag has two records.
    EXPECT_LT(scene.tags[i - 1].tagOfs, scene.tags[i].tagOfs);
  }
  auto range = [&](const char *tag) {
    // This local hides the fixture's member of the same name.
    CssRule *const *rules = nullptr;
    int count = 0;
    scene.candidateRules(scene.strTable->ofsOf(scene.strTable->find(tag)), rules, count);
    return std::vector<CssRule *>(rules, rules + count);
  };
  // The common rule is merged in at its place in rule order, between r1 and r3, not put ahead of
  // them.
  EXPECT_EQ(range("button"), (std::vector<CssRule *>{r1, r2, r3}));
  EXPECT_EQ(range("text"), (std::vector<CssRule *>{r2, r3}));
  EXPECT_EQ(range("edit"), (std::vector<CssRule *>{r2, r4}));
  CssRule *const *none = nullptr;
  int count = 0;
  scene.candidateRules(-1, none, count);
  EXPECT_EQ(std::vector<CssRule *>(none, none + count), (std::vector<CssRule *>{r2})) << "an unknown tag: the common rules";
  int first_edit = -1, first_memo = -1;
  for (const ObjScene::TagRecord &t : scene.tags)
  {
    std::string tag = scene.strTable->strAtOfs(t.tagOfs);
    if (tag == "edit")
      first_edit = t.first;
    if (tag == "memo")
      first_memo = t.first;
  }
  EXPECT_EQ(first_edit, first_memo) << "identical lists are stored once";
  // One common entry, three for button, two for text and two shared by edit and memo make 8;
  // without sharing it would be 10.
  EXPECT_EQ(scene.cssByTag.size(), 1 + 3 + 2 + 2);
  EXPECT_TRUE(log.has("cssByTag: 8, css: 4, tags: 4"));

  // The list holds plain pointers, so clearing it alone would not free the rules. Until the
  // rebuild, cssByTag still holds the deleted pointers, so no candidates may be looked up in
  // between.
  for (CssRule *r : scene.css)
    delete r;
  scene.css.clear();
  scene.buildCssByTag();
  EXPECT_TRUE(scene.tags.empty());
  EXPECT_EQ(scene.cssByTag.capacity(), 0) << "freed when empty";
  EXPECT_TRUE(log.has("cssByTag: 0, css: 0, tags: 0"));
}

TEST_F(GuiCss, ConstantsResolveInOnePassAndTheLastDefinitionWins)
{
  scene.addCssConstant("a", "1");
  scene.addCssConstant("a", "2");
  EXPECT_STREQ(scene.getConstantValue("a"), "2");
  EXPECT_EQ(scene.getConstantValue("A"), nullptr) << "names are exact";
  scene.addCssConstant("b", "@a");
  // "@b" goes through "@a" to "2"; a reference with no definition and a plain text both stay as
  // written.
  Object *o = add_child(scene, scene.root, "x", {{"text", "@b"}, {"name", "@undefined"}, {"value", "plain"}});
  Object *kid = add_child(scene, o, "x", {{"text", "@a"}});
  scene.resolveConstRefs(o);
  EXPECT_STREQ(o->ownProps().getStr(PROP_TEXT), "2") << "b names a, which resolves in the same walk";
  EXPECT_STREQ(o->ownProps().getStr(PROP_NAME), "@undefined");
  EXPECT_STREQ(o->ownProps().getStr(PROP_VALUE), "plain");
  EXPECT_STREQ(kid->ownProps().getStr(PROP_TEXT), "2");
}

// A walk resolves the same references over many objects; an intern it makes may regather the
// pool (every text moves), and the references after it still resolve to what they name.
TEST(GuiCssConstants, RepeatedReferencesResolveAcrossARegatherInTheWalk)
{
  register_prop_names();
  // Collected over all rooms, since a single room may leave enough space for the whole walk.
  bool regathered = false;
  const std::string w(40, 'w'), h(40, 'h');
  // Steps of 3 from 0 to 93 vary the free space, so that the pool can run out at different points
  // of the walk.
  for (int room = 0; room < 96; room += 3)
  {
    SCOPED_TRACE(room);
    ObjScene scene(nullptr, 4096);
    scene.resetRoot();
    scene.addCssConstant("w", w.c_str());
    scene.addCssConstant("h", h.c_str());
    scene.addCssConstant("v", "@w");
    std::vector<Object *> objs;
    for (int i = 0; i < 40; i++)
      objs.push_back(add_child(scene, scene.root, "x",
        {{"text", i % 3 == 0   ? "@w"
                  : i % 3 == 1 ? "@h"
                               : "@v"},
          {"name", "@h"}, {"value", "@nothing"}}));
    // The pool filled to `room` bytes short of its end: a value interned in the walk may not fit.
    StrTable &t = *scene.strTable;
    // With room 30, filling goes on while more than 46 bytes are free. A 40-character value and
    // its terminator take at least 41.
    for (int n = 0; t.usedSize() + 16 + uint32_t(room) < t.capacity(); n++)
      ASSERT_NE(t.addString(("filler-" + std::to_string(n)).c_str()), nullptr);
    // A regather makes a new pool before the old one goes: another block.
    const char *pool = t.poolBegin;
    scene.resolveConstRefs(scene.root);
    // The old address is only compared, never read, as its block may be gone.
    regathered |= t.poolBegin != pool;
    for (int i = 0; i < 40; i++)
    {
      SCOPED_TRACE(i);
      // Every third text is "@h"; the others are "@w" or "@v", and "@v" leads to w as well.
      EXPECT_EQ(std::string(objs[size_t(i)]->ownProps().getStr(PROP_TEXT)), i % 3 == 1 ? h : w);
      EXPECT_EQ(std::string(objs[size_t(i)]->ownProps().getStr(PROP_NAME)), h);
      EXPECT_STREQ(objs[size_t(i)]->ownProps().getStr(PROP_VALUE), "@nothing");
      // Equal characters aren't enough: the pointer has to lie in the current pool, not in one
      // left behind by a regather.
      EXPECT_TRUE(t.contains(objs[size_t(i)]->ownProps().getStr(PROP_TEXT)));
    }
  }
  EXPECT_TRUE(regathered) << "some room left no place for a value the walk interns";
}

// A second walk after the constants changed resolves what is left to the new values; resolved
// texts stay as they are.
TEST(GuiCssConstants, AWalkAfterANewDefinitionTakesIt)
{
  register_prop_names();
  ObjScene scene(nullptr, 1 << 16);
  scene.resetRoot();
  scene.addCssConstant("c", "first");
  Object *a = add_child(scene, scene.root, "x", {{"text", "@c"}});
  scene.resolveConstRefs(scene.root);
  EXPECT_STREQ(a->ownProps().getStr(PROP_TEXT), "first");
  scene.addCssConstant("c", "second");
  Object *b = add_child(scene, scene.root, "x", {{"text", "@c"}});
  // The walk starts at the root again and passes over a too, but its text no longer holds a
  // reference.
  scene.resolveConstRefs(scene.root);
  EXPECT_STREQ(a->ownProps().getStr(PROP_TEXT), "first");
  EXPECT_STREQ(b->ownProps().getStr(PROP_TEXT), "second");
}

TEST_F(GuiCss, InlineDeclarationLists)
{
  // An empty declaration ends the list, so b is lost in the first case. "=" or a blank can
  // separate name and value, outer quotes are dropped, and an escaped quote keeps its backslash.
  struct Case
  {
    const char *style;
    std::vector<std::pair<const char *, const char *>> want; // (name, value); value null: absent
  } cases[] = {
    {"a: 1; ; b: 2", {{"a", "1"}, {"b", nullptr}}},
    {"width:30;height = 4", {{"width", "30"}, {"height", "4"}}},
    {"text: \"a b\"", {{"text", "a b"}}},
    {"text: a b", {{"text", "a b"}}},
    {"text: \"x\\\"y\"", {{"text", "x\\\"y"}}},
    {"  ,  color  red  ", {{"color", "red"}}},
    {"nothing", {{"nothing", nullptr}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.style);
    Object *o = add_child(scene, scene.root, "x", {{"style", c.style}});
    o->applyStyleProp();
    // The style text is used up: its declarations move to styleProps() and the property itself is
    // removed.
    EXPECT_EQ(o->ownProps().getStr(PROP_STYLE), nullptr);
    for (const auto &w : c.want)
    {
      const char *v = o->styleProps().getStr(get_name_id(w.first));
      if (!w.second)
      {
        EXPECT_EQ(v, nullptr) << w.first;
      }
      else
      {
        ASSERT_TRUE(v) << w.first;
        EXPECT_STREQ(v, w.second);
      }
    }
  }

  struct SplitCase
  {
    const char *text;
    const char *name, *value;
    // The expected return value: true for a quoted value or a single word, false for several bare
    // words, a missing value or no separator. Text after the closing quote leaves the quotes in
    // the value, yet still returns true.
    bool formatted;
  } splits[] = {
    {"a: \"a b\"", "a", "a b", true},
    {"a: a b", "a", "a b", false},
    {"a: red", "a", "red", true},
    {"a:", "a", nullptr, false},
    {"   ", nullptr, nullptr, false},
    {"noseparator", nullptr, nullptr, false},
    {"a: \"x\" y", "a", "\"x\" y", true},
  };
  for (const SplitCase &s : splits)
  {
    SCOPED_TRACE(s.text);
    // Both start as null, so a part that the split doesn't find can be told from one that it
    // allocates.
    char *name = nullptr, *value = nullptr;
    EXPECT_EQ(split_css_decl(s.text, int(strlen(s.text)), &name, &value), s.formatted);
    if (s.name)
    {
      ASSERT_TRUE(name);
      EXPECT_STREQ(name, s.name);
    }
    else
    {
      EXPECT_EQ(name, nullptr);
    }
    if (s.value)
    {
      ASSERT_TRUE(value);
      EXPECT_STREQ(value, s.value);
    }
    else
    {
      EXPECT_EQ(value, nullptr);
    }
    // The caller owns both strings and has to return them to string_allocator; either may be null
    // here.
    string_allocator->free(name);
    string_allocator->free(value);
  }
}
