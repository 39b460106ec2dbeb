// The string table's regather: growth, compaction, and every text the scene holds read back
// after it (under AddressSanitizer a text left in a freed pool is a failure).
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestKit.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr uint32_t VXUI = make_log_tag('V', 'X', 'U', 'I');

// One text of one holder, with what it must read.
struct Held
{
  std::string where;
  const StProps *props;
  int id;
  std::string text;
};

void expect_held(const std::vector<Held> &held, const char *when)
{
  SCOPED_TRACE(when);
  for (const Held &h : held)
  {
    const char *s = h.props->getStr(h.id);
    ASSERT_TRUE(s) << h.where;
    EXPECT_EQ(std::string(s), h.text) << h.where;
    EXPECT_TRUE(h.props->strTable->contains(s)) << h.where << ": the text lies in the current pool";
  }
}

std::string tag_text(const ObjScene &scene, const ObjScene::TagRecord &t) { return scene.strTable->strAtOfs(t.tagOfs); }
} // namespace

TEST(GuiRegather, GrowsToFitAndCompactsBackToTheKeywords)
{
  register_prop_names();
  VxLogCapture log;
  ObjScene scene(nullptr, 400);
  ASSERT_EQ(scene.strTable->capacity(), 400u);
  scene.resetRoot();
  Object *o = add_child(scene, scene.root, "box");
  std::string big(499, 'x');
  ASSERT_TRUE(o->setProp(PROP_TEXT, big.c_str()));
  EXPECT_EQ(scene.strTableSize, 8192);
  EXPECT_EQ(scene.strTable->capacity(), 8192u);
  EXPECT_EQ(std::string(o->ownProps().getStr(PROP_TEXT)), big);
  EXPECT_TRUE(log.has("strTable mem shortage: poolSize=400, usedSize="));
  EXPECT_TRUE(log.has("reqSz=500"));
  EXPECT_TRUE(log.has("not enough mem (500), switch to 8192"));
  EXPECT_EQ(log.count(".regatherStrTable, used="), 2) << "a compaction first, then the growth";
  EXPECT_EQ(log.count(".regatherStrTable done: used="), 2);
  for (const CapturedLine &l : log.lines())
  {
    if (l.text.find("regatherStrTable") != std::string::npos || l.text.find("strTable mem") != std::string::npos)
    {
      EXPECT_EQ(l.value, VXUI) << l.text;
    }
  }

  // Nothing holds the long text any more (the tag texts stay): a compaction frees its bytes.
  o->setProp(PROP_TEXT, nullptr);
  scene.root->clearProps();
  o->clearProps();
  scene.regatherStrTable(0);
  EXPECT_EQ(scene.strTable->usedSize(), uint32_t(KW_END));
  EXPECT_EQ(scene.strTable->capacity(), 8192u);
  EXPECT_EQ(scene.strTable->ofsOf(scene.strTable->addString("new after compaction")), KW_END);
  EXPECT_EQ(scene.maxStrTableUsed, uint32_t(KW_END) + 4 + 500) << "the keywords, \"box\" and the long text";
}

TEST(GuiRegather, EveryHolderTheSceneOwnsReadsBackAfterTwoRegathers)
{
  register_prop_names();
  ObjScene scene(nullptr, 4096);
  scene.resetRoot();
  std::vector<Held> held;
  auto hold = [&](const char *where, Object *o, const char *name, const char *text) {
    set_own(o, {{name, text}});
    held.push_back({std::string(where) + " own", &o->ownProps(), get_name_id(name), text});
  };

  // The tree, with final and style values and a saved property level.
  Object *a = add_child(scene, scene.root, "panel");
  hold("tree", a, "text", "tree text one");
  Object *b = add_child(scene, a, "button");
  hold("tree child", b, "name", "the button's name");
  set_own(b, {{"style", "color: styled colour"}});
  scene.applyRootProps(true);
  held.push_back({"final", &b->finalProps(), PROP_NAME, "the button's name"});
  held.push_back({"style", &b->styleProps(), PROP_COLOR, "styled colour"});
  b->pushProps();
  StProps *saved = b->dynProps.getPtr<StProps>(PROP_LAST_DYN_PROPS_PTR);
  ASSERT_TRUE(saved);
  held.push_back({"saved level", saved, PROP_NAME, "the button's name"});
  set_own(b, {{"name", "after the push"}});
  held[1].text = "after the push";

  // The registry, and one object waiting for its destruction.
  Object *floating = scene.createObject(a);
  scene.registerObject(floating);
  hold("registered", floating, "text", "registered text");
  Object *dying = scene.createObject(a);
  scene.registerObject(dying);
  hold("awaiting destruction", dying, "text", "dying text");
  scene.unregisterObject(dying);

  // A tree being built by a loader, and an object made and not inserted yet.
  Object *detached = scene.createObject(nullptr);
  scene.detachedObjs.push_back(detached);
  hold("detached", detached, "text", "detached text");
  Object *loose = scene.createObject(nullptr);
  hold("made, not inserted", loose, "text", "loose text");

  // Rules with a chain, their tag index and the calculator's keys.
  CssRule *r1 =
    add_rule(scene, {{{"tag", "button"}}, {{"tag", "label"}, {"class", "rule class"}}}, {{"width", "rule width"}});
  CssCond *anc = r1->addLinked(r1->selectors[0], CSS_COMB_DESCENDANT);
  anc->props.setStr(PROP_TAG, "ancestor tag");
  add_rule(scene, {{{"tag", "zebra"}}}, {{"height", "zebra height"}});
  scene.buildCssByTag();
  held.push_back({"rule", &r1->props, PROP_WIDTH, "rule width"});
  held.push_back({"selector", &r1->selectors[1]->props, PROP_CLASS, "rule class"});
  held.push_back({"chain", &anc->props, PROP_TAG, "ancestor tag"});
  std::vector<std::string> tag_names;
  for (const ObjScene::TagRecord &t : scene.tags)
    tag_names.push_back(tag_text(scene, t));
  ASSERT_EQ(tag_names.size(), 3u);
  set_own(a, {{"width", "pw-20"}});
  scene.calc->getCoord(a->ownProps().getStr(PROP_WIDTH));
  scene.calc->getCoord(scene.strTable->addString("a key nobody holds"));

  // The tooltip's own object.
  scene.tooltip = scene.createTooltipObject();
  held.push_back({"tooltip", &scene.tooltip->object->ownProps(), PROP_TAG, "tooltip"});
  held.push_back({"tooltip", &scene.tooltip->object->ownProps(), PROP_BACKGROUND_COLOR, "#FFFFFFFF"});

  expect_held(held, "before");
  scene.regatherStrTable(0);
  expect_held(held, "after a compaction");
  scene.regatherStrTable(20000);
  expect_held(held, "after a growth");
  EXPECT_GE(scene.strTable->capacity(), 20000u);

  std::vector<std::string> names_after;
  for (int64_t i = 0; i < scene.tags.size(); i++)
  {
    names_after.push_back(tag_text(scene, scene.tags[i]));
    if (i)
    {
      EXPECT_LT(scene.tags[i - 1].tagOfs, scene.tags[i].tagOfs) << "sorted by the new offsets";
    }
  }
  std::sort(tag_names.begin(), tag_names.end());
  std::sort(names_after.begin(), names_after.end());
  EXPECT_EQ(names_after, tag_names);

  // The calculator kept the key that is still held, at its new address, and dropped the other.
  ASSERT_EQ(scene.calc->cache.size(), 1);
  EXPECT_EQ(std::string(scene.calc->cache[0].key), "pw-20");
  EXPECT_TRUE(scene.strTable->contains(scene.calc->cache[0].key));

  // The saved level comes back whole.
  b->popProps();
  EXPECT_STREQ(b->ownProps().getStr(PROP_NAME), "the button's name");

  scene.flushDeletedObjects();
  scene.detachedObjs.clear();
  ObjScene::destroyObject(detached);
  ObjScene::destroyObject(loose);
}

TEST(GuiRegather, AWalkThatDoesNotFitGrowsAndConvertsTheTagsOnce)
{
  register_prop_names();
  VxLogCapture log;
  ObjScene scene(nullptr, 8192);
  scene.resetRoot();
  std::vector<Held> held;
  for (int i = 0; i < 40; i++)
  {
    std::string text = "a text of a few dozen bytes, number " + std::to_string(i);
    Object *o = add_child(scene, scene.root, "item");
    set_own(o, {{"text", text.c_str()}});
    held.push_back({"item", &o->ownProps(), PROP_TEXT, text});
  }
  add_rule(scene, {{{"tag", "item"}}}, {});
  add_rule(scene, {{{"tag", "other tag"}}}, {});
  scene.buildCssByTag();
  // A pool size below what the live texts need: the compaction's walk fails and a larger
  // regather redoes it.
  scene.strTableSize = 600;
  scene.regatherStrTable(0);
  expect_held(held, "after the nested regather");
  EXPECT_TRUE(log.has("not enough mem (8192), switch to 16384"));
  ASSERT_EQ(scene.tags.size(), 2);
  std::vector<std::string> names = {tag_text(scene, scene.tags[0]), tag_text(scene, scene.tags[1])};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"item", "other tag"}));
  for (Object *o : scene.root->children)
  {
    EXPECT_STREQ(o->ownProps().getStr(PROP_TAG), "item");
  }
}

TEST(GuiRegather, AnInlineStyleThatMovesThePoolIsReadWhole)
{
  // The style's values are interned while the style text is read, and one of them does not
  // fit: the pool moves under the text in the middle of the parse.
  register_prop_names();
  ObjScene scene(nullptr, 400);
  scene.resetRoot();
  Object *o = add_child(scene, scene.root, "box");
  std::string big(300, 'y');
  std::string style = "text: " + big + "; name: after the move";
  set_own(o, {{"style", style.c_str()}});
  o->applyStyleProp();
  EXPECT_GT(scene.strTable->capacity(), 400u) << "the pool grew during the parse";
  ASSERT_TRUE(o->styleProps().getStr(PROP_TEXT));
  EXPECT_EQ(std::string(o->styleProps().getStr(PROP_TEXT)), big);
  ASSERT_TRUE(o->styleProps().getStr(PROP_NAME));
  EXPECT_STREQ(o->styleProps().getStr(PROP_NAME), "after the move");
  EXPECT_EQ(o->ownProps().getStr(PROP_STYLE), nullptr);
}

#ifndef NDEBUG
TEST(GuiRegather, DebugBuildsFillTheOldPoolWithAMarker)
{
  static std::vector<std::pair<bool, uint32_t>> seen;
  seen.clear();
  str_pool_retire_hook = [](const char *bytes, uint32_t size) {
    bool all = true;
    for (uint32_t i = 0; i < size; i++)
      all &= uint8_t(bytes[i]) == STR_POOL_RETIRED_BYTE;
    seen.push_back({all, size});
  };
  {
    ObjScene scene(nullptr, 4096);
    scene.regatherStrTable(0);
  }
  str_pool_retire_hook = nullptr;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_EQ(seen[0].second, 4096u);
}
#endif
