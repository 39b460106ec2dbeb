// Style sheets in a scene: rules matched through final properties, the finalisation with its
// constants and tag index, sheet files in the data block form, the rule table written back and
// converted to text, and objects found by selector text.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>

#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiBehaviour.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::add_child;

namespace
{
// A scene with a root, the test element factory and an error recorder. A test adds objects under
// the root, loads a sheet, calls applyRootProps and then reads the final properties.
struct CssKit
{
  CssKit()
  {
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    scene->errorHandler = &errors;
    scene->resetRoot();
  }
  // The scene is destroyed while errors is still alive, since the scene holds a pointer to it.
  ~CssKit() { scene.reset(); }
  // Loading adds to the rules already there, and finishCss then substitutes the constants and
  // builds the tag index over all of them. Sheets that are loaded directly need their own
  // finishCss call before the properties are applied.
  void load(const std::string &text)
  {
    scene->loadCssText(text.c_str(), nullptr);
    scene->finishCss();
  }
  // Gives the value after own properties, rules and inline style are merged, or "" when the
  // property is not set.
  std::string final(const Object *o, const char *name) const
  {
    const char *v = o->finalProps().getStr(get_name_id(name));
    return v ? v : "";
  }
  // The rules the index offers for a tag, in index order. A null tag and a tag unknown to the
  // string table both ask with -1, which gives the rules that fit any tag.
  std::vector<CssRule *> range(const char *tag) const
  {
    CssRule *const *rules = nullptr;
    int count = 0;
    const char *t = tag ? scene->strTable->find(tag) : nullptr;
    scene->candidateRules(t ? scene->strTable->ofsOf(t) : -1, rules, count);
    // Copies the pointers out of the index, so the result can be compared as a vector with the
    // expected rules.
    return std::vector<CssRule *>(rules, rules + count);
  }
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
};
} // namespace

// The class of an object is compared as one string: b2 has "big red", so neither ".big" nor ".red"
// takes it. The selector "button.big.red" keeps just "big" and therefore marks b1.
TEST(GuiCssScene, RulesMatchThroughFinalProperties)
{
  struct Case
  {
    const char *sheet;
    // Rules are applied in sheet order, each seeing what the earlier ones gave. That is why
    // "[disabled]" marks b3 when it stands after the rule that sets disabled, and marks nothing
    // when it stands before it.
    std::vector<const char *> marked; // ids of the objects whose final "mark" is "1"
    // An optional change made after the first apply, for states that a sheet cannot set.
    std::function<void(CssKit &)> prepare = nullptr;
  } cases[] = {
    {"button.big { mark: 1; }", {"b1"}},
    {"button.big.red { mark: 1; }", {"b1"}},
    {".red { mark: 1; }", {}},
    {"root button { mark: 1; }", {"b1", "b2", "b3", "b4"}},
    {"panel button { mark: 1; }", {"b1", "b2", "b3"}},
    {"panel > button { mark: 1; }", {"b1", "b2", "b3"}},
    {"root > button { mark: 1; }", {"b4"}},
    // A sibling is matched by the final properties it has at that moment: the label's come
    // after the buttons before it.
    {"label + button { mark: 1; }", {"b3"}},
    {"button + label { mark: 1; }", {"l1"}},
    {"button.off { disabled: yes; }\n[disabled] { mark: 1; }", {"b3"}},
    {"[disabled] { mark: 1; }\nbutton.off { disabled: yes; }", {}},
    {"[class=off] { mark: 1; }", {"b3"}},
    {"#l1 { mark: 1; }", {"l1"}},
    {"* { mark: 1; }", {"panel", "b1", "b2", "l1", "b3", "b4"}},
    {"button:hover { mark: 1; }", {"b2"}, [](CssKit &k) { k.scene->findObject("b2")->setCssStateBits(CS_HOVER, 0); }},
    {"panel:hover button { mark: 1; }", {}},
    {"nothing, label { mark: 1; }", {"l1"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.sheet);
    CssKit k;
    // Every case gets the same tree: the panel holds b1, b2, l1 and b3 in this order, which the
    // sibling cases depend on, and b4 lies directly under the root.
    Object *panel = add_child(*k.scene, k.scene->root, "panel", {{"id", "panel"}});
    add_child(*k.scene, panel, "button", {{"id", "b1"}, {"class", "big"}});
    add_child(*k.scene, panel, "button", {{"id", "b2"}, {"class", "big red"}});
    add_child(*k.scene, panel, "label", {{"id", "l1"}});
    add_child(*k.scene, panel, "button", {{"id", "b3"}, {"class", "off"}});
    add_child(*k.scene, k.scene->root, "button", {{"id", "b4"}});
    k.load(c.sheet);
    k.scene->applyRootProps(true);
    if (c.prepare)
    {
      c.prepare(k);
      // The properties were already computed without the hover state, so they are invalidated and
      // applied a second time.
      k.scene->root->invalidateProps();
      k.scene->applyRootProps(true);
    }
    // All six objects are checked, so a rule that marks too many fails as well as one that marks
    // too few.
    for (const char *id : {"panel", "b1", "b2", "l1", "b3", "b4"})
    {
      bool want = false;
      for (const char *m : c.marked)
        want = want || std::string(m) == id;
      EXPECT_EQ(k.final(k.scene->findObject(id), "mark"), want ? "1" : "") << id;
    }
  }
}

// The styled object goes through all three layers: its own red, blue from the rule, then green
// from the inline style. No rule fits the tag "other", so that object keeps its own red.
TEST(GuiCssScene, OwnValuesRulesAndInlineStylesInTheirOrder)
{
  CssKit k;
  Object *styled = add_child(*k.scene, k.scene->root, "text", {{"color", "red"}, {"style", "color: green;"}});
  Object *plain = add_child(*k.scene, k.scene->root, "text", {{"color", "red"}});
  Object *bare = add_child(*k.scene, k.scene->root, "other", {{"color", "red"}});
  k.load("text { color: blue; }\ntext { size: 1; }\ntext { size: 2; }");
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final(styled, "color"), "green") << "the inline style overrides every rule";
  EXPECT_EQ(k.final(plain, "color"), "blue") << "a rule overrides the own value";
  EXPECT_EQ(k.final(plain, "size"), "2") << "a later rule overrides an earlier one";
  EXPECT_EQ(k.final(bare, "color"), "red");
}

TEST(GuiCssScene, FinishingSubstitutesRuleConstantsOnceAndObjectsFully)
{
  VxTempDir tmp;
  // Data block constants are stored as written, so a constant may still name another.
  // (An "@" in a selector would start a statement in text: the second rule is a data block's.)
  std::string blk = tmp.write("consts.blk", "constant {\n  b:t=\"@a\"\n  a:t=\"1\"\n}\n"
                                            "css {\n  condition { state:t=\"@a\" }\n  hit:t=\"yes\"\n}\n");
  CssKit k;
  // The file comes first, so its rule has index 0 and its constants are known when load finishes
  // the sheet.
  k.scene->loadCssFile(blk.c_str(), nullptr);
  k.load("x { v: @b; w: @a; u: @missing; }");
  ASSERT_EQ(k.scene->css.size(), 2);
  CssRule *r = k.scene->css[1];
  // One step takes "@b" to its stored text "@a" and stops there, while "@a" gives "1" at once. A
  // name without a constant stays as written.
  EXPECT_STREQ(r->props.getStr(get_name_id("v")), "@a") << "a rule value is substituted once";
  EXPECT_STREQ(r->props.getStr(get_name_id("w")), "1");
  EXPECT_STREQ(r->props.getStr(get_name_id("u")), "@missing");
  EXPECT_STREQ(k.scene->css[0]->selectors[0]->props.getStr(get_name_id("state")), "1") << "required values too";

  // The tag is y, so the rule for x does not touch this object and v shows only what
  // resolveConstRefs made of it.
  Object *o = add_child(*k.scene, k.scene->root, "y", {{"v", "@b"}, {"state", "@a"}});
  k.scene->resolveConstRefs(k.scene->root);
  EXPECT_STREQ(o->ownProps().getStr(get_name_id("v")), "1") << "an object's value resolves through both";
  k.scene->applyRootProps(true);
  // Needs both substitutions: the rule asks for state "1" after finishCss, and the object's "@a"
  // became "1" in the walk from the root.
  EXPECT_EQ(k.final(o, "hit"), "yes");
}

// A rule's subject is matched against the final list as the earlier rules left it: a class an
// earlier rule gives brings in the rules of that class; an object without one takes none.
TEST(GuiCssScene, ARuleMatchesWhatAnEarlierRuleGave)
{
  CssKit k;
  Object *given = add_child(*k.scene, k.scene->root, "x");
  Object *own = add_child(*k.scene, k.scene->root, "y", {{"class", "late"}});
  Object *none = add_child(*k.scene, k.scene->root, "y");
  // The object x has no class of its own; the first rule gives it "late", and with that the second
  // rule fits. The third rule asks for a y above the object, and as all three lie directly under
  // the root it fits none of them.
  k.load("x { class: late; }\n.late { color: red; }\ny .late { size: 3; }\n");
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final(given, "color"), "red");
  EXPECT_EQ(k.final(own, "color"), "red");
  EXPECT_EQ(k.final(none, "color"), "");
  EXPECT_EQ(k.final(given, "size"), "");
  // The class set later on the own list restyles into the rule.
  none->setProp(PROP_CLASS, "late");
  none->markForApply();
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final(none, "color"), "red");
}

// A scene load resolves the constants of every object it builds (own values, inline styles,
// nested objects, the root's own) with the sheet read before it, the same as a walk after it.
TEST(GuiCssScene, ASceneLoadResolvesTheConstantsOfEveryObject)
{
  CssKit k;
  // The constants have to be in the scene before loadScene, which resolves references while it
  // builds the objects. The alias is already "300" here, because "@wide" was followed at its
  // definition.
  k.load("@const wide: 300;\n@const tall: 40;\n@const alias: @wide;\n");
  const char *text = "size:t=\"@tall\"\n"
                     "outer { size:t=\"@wide\"; style:t=\"height: @tall;\"\n"
                     "  inner { size:t=\"@alias\"; text:t=\"@missing\"; }\n"
                     "  inner { size:t=\"@tall\"; }\n"
                     "}\n";
  DataBlock blk;
  ASSERT_TRUE(blk.loadFromText(text, int(strlen(text))));
  ASSERT_TRUE(k.scene->loadScene(blk, nullptr, nullptr));
  Object *root = k.scene->root;
  ASSERT_EQ(root->children.size(), 1);
  Object *outer = root->children[0];
  ASSERT_EQ(outer->children.size(), 2);
  // The parameter outside any block belongs to the root itself, so the root's own list is resolved
  // like that of the nested objects.
  EXPECT_STREQ(root->ownProps().getStr(PROP_SIZE), "40");
  EXPECT_STREQ(outer->ownProps().getStr(PROP_SIZE), "300");
  // The inline style text is split into its own property list, and the reference inside it is
  // resolved there too.
  EXPECT_STREQ(outer->styleProps().getStr(get_name_id("height")), "40");
  EXPECT_STREQ(outer->children[0]->ownProps().getStr(PROP_SIZE), "300");
  EXPECT_STREQ(outer->children[0]->ownProps().getStr(PROP_TEXT), "@missing");
  EXPECT_STREQ(outer->children[1]->ownProps().getStr(PROP_SIZE), "40");
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final(outer, "height"), "40");
}

// A range holds the rules that name the tag plus the common ones, which fit any tag, in sheet
// order. In the first sheet button has 3 entries, text has 2 and the common list has 1, which
// makes the 6 of the log line. In the second, edit and memo share one list of 2, so with the
// common entry it is 3.
TEST(GuiCssScene, TagIndexRangesSharingAndTheirLogLine)
{
  struct Case
  {
    const char *sheet;
    std::vector<std::pair<const char *, std::vector<int>>> ranges; // tag (null: none) -> rule indices
    int common;
    std::string log;
  } cases[] = {
    {"button { a: 1; }\n* { b: 2; }\ntext, button { c: 3; }",
      {{"button", {0, 1, 2}}, {"text", {1, 2}}, {"unnamed", {1}}, {nullptr, {1}}}, 1, "cssByTag: 6, css: 3, tags: 2"},
    {"edit, memo { x: 1; }\n.any { y: 2; }", {{"edit", {0, 1}}, {"memo", {0, 1}}}, 1, "cssByTag: 3, css: 2, tags: 2"},
    {"", {{"button", {}}}, 0, "cssByTag: 0, css: 0, tags: 0"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.sheet);
    // The capture starts before the sheet is finished, as the line with the counts is written
    // then.
    VxLogCapture log;
    CssKit k;
    k.load(c.sheet);
    EXPECT_EQ(k.scene->cssCommonCount, c.common);
    for (const auto &r : c.ranges)
    {
      std::vector<CssRule *> want;
      for (int i : r.second)
        want.push_back(k.scene->css[i]);
      // The tag "unnamed" appears in no sheet, so it gets the common rules just as an object
      // without a tag does.
      EXPECT_EQ(k.range(r.first), want) << (r.first ? r.first : "no tag");
    }
    EXPECT_TRUE(log.has(c.log)) << c.log;
  }
  CssKit k;
  k.load("edit, memo { x: 1; }\n.any { y: 2; }");
  ASSERT_EQ(k.scene->tags.size(), 2);
  // Both records point at the same start, so the shared rules are stored once in the index.
  EXPECT_EQ(k.scene->tags[0].first, k.scene->tags[1].first) << "identical lists share one range";
  EXPECT_EQ(k.scene->tags[0].count, k.scene->tags[1].count);
}

TEST(GuiCssScene, TagIndexKeepsEightyThousandEntriesWhole)
{
  // 400 common rules and 200 tags with one rule each: every tag's range holds 401 rules, so
  // the index holds 400 + 200 * 401 = 80,600 entries, past what 16-bit fields could address.
  std::string sheet;
  for (int i = 0; i < 400; i++)
    sheet += ".c" + std::to_string(i) + " { n: c" + std::to_string(i) + "; }\n";
  for (int i = 0; i < 200; i++)
    sheet += "t" + std::to_string(i) + " { own: t" + std::to_string(i) + "; }\n";
  VxLogCapture log;
  CssKit k;
  k.load(sheet);
  EXPECT_TRUE(log.has("cssByTag: 80600, css: 600, tags: 200"));
  ASSERT_EQ(k.scene->cssByTag.size(), 80600);
  // If the common list is stored first, range number i starts at 400 + 401 * i: number 163 starts
  // at 65,763, and 37 ranges lie past the limit. With the common list last there are 36. The check
  // below asks for more than 30, so it does not depend on that layout.
  int past = 0;
  for (int i = 0; i < 200; i++)
  {
    std::string tag = "t" + std::to_string(i);
    std::vector<CssRule *> r = k.range(tag.c_str());
    ASSERT_EQ(r.size(), 401u) << tag;
    // The tag's own rule stands last because it follows all common rules in the sheet. An offset
    // cut to 16 bits would point at some other tag's rules.
    EXPECT_EQ(r.back(), k.scene->css[400 + i]) << tag;
    EXPECT_EQ(r.front(), k.scene->css[0]);
    const char *t = k.scene->strTable->find(tag.c_str());
    for (const ObjScene::TagRecord &rec : k.scene->tags)
      if (rec.tagOfs == k.scene->strTable->ofsOf(t) && rec.first > 65535)
        past++;
  }
  EXPECT_GT(past, 30) << "ranges that start past 65,535";
  // Uses the last tag and the last common class, so both ends of the rule table have to be reached
  // through a real match.
  Object *last = add_child(*k.scene, k.scene->root, "t199", {{"class", "c399"}});
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final(last, "own"), "t199");
  EXPECT_EQ(k.final(last, "n"), "c399");
}

TEST(GuiCssScene, DataBlockSheetsReportBadContentAndGoOn)
{
  VxTempDir tmp;
  // Four "css" blocks, each with a different fault but the first. A declaration that is not text
  // costs the whole rule, such a value in a condition costs that selector alone, and an unknown
  // nested block is reported while the rule around it stays.
  std::string path = tmp.write("skin.blk", R"(css {
  condition { tag:t="button"; }
  condition { tag:t="label"; class:t="x"; }
  color:t="blue"
  color:t="ignored"
}
css {
  condition { tag:t="bad"; }
  size:i=3
}
css {
  condition { tag:t="y"; n:i=1; }
  condition { tag:t="z"; }
  color:t="c"
}
css {
  extra { }
  condition { tag:t="w"; }
  color:t="d"
}
other { }
constant {
  first:t="1"
  num:i=2
  first:t="shadowed"
}
)");
  struct Notify : ObjScene::IFileNotify
  {
    void onFileLoaded(const char *p) override { files.push_back(p); }
    std::vector<std::string> files;
  } notify;
  CssKit k;
  k.scene->loadCssFile(path.c_str(), &notify);
  EXPECT_EQ(notify.files, std::vector<std::string>{path});
  ASSERT_EQ(k.scene->css.size(), 3) << "the rule with a typed declaration is refused";
  EXPECT_EQ(k.scene->css[0]->selectors.size(), 2);
  EXPECT_STREQ(k.scene->css[0]->props.getStr(PROP_COLOR), "blue") << "of equal names the first wins";
  EXPECT_EQ(k.scene->css[1]->selectors.size(), 1) << "the typed condition is skipped";
  EXPECT_STREQ(k.scene->css[1]->selectors[0]->props.getStr(PROP_TAG), "z");
  EXPECT_STREQ(k.scene->css[2]->props.getStr(PROP_COLOR), "d");
  // One message for each of the five places with unfit content: a declaration, a condition, a
  // block inside a rule, a block at the top and a constant.
  for (const char *msg : {"not supported parametr type ('size')", "not supported parametr type in 'condition'",
         "not supported block name in CSS", "not supported block name in CSS file", "not supported parametr type ('num')"})
    EXPECT_TRUE(k.errors.has(msg, REPORT_ERROR)) << msg;
  // This differs from "@const" in sheet text, where the later definition replaces the earlier.
  EXPECT_STREQ(k.scene->getConstantValue("first"), "1") << "of equal names the first parameter is found";

  Object *b = add_child(*k.scene, k.scene->root, "button");
  // loadCssFile was called directly, so the sheet is finished here before the rules are matched.
  k.scene->finishCss();
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final(b, "color"), "blue");
}

TEST(GuiCssScene, RuleTablesWrittenBackAndConvertedReadTheSame)
{
  VxTempDir tmp;
  const char *sheet = "button.big, label { color: red; size: 2; }\n* { font: small; }\n";
  CssKit a;
  a.load(sheet);
  std::string saved = tmp / "saved.blk";
  ASSERT_TRUE(ObjScene::saveCssBlk(a.scene->css, saved.c_str()));
  {
    // The file is a data block: one "css" block per rule, a "condition" per selector.
    DataBlock blk;
    ASSERT_TRUE(blk.load(saved.c_str())) << VxTempDir::read(saved);
    ASSERT_EQ(blk.blockCount(), 2);
    const DataBlock *rule = blk.getBlock(0);
    // Collects tag and class of every condition block in file order. The label comes first because
    // the reader stores the alternatives from the last to the first, and the writer keeps the
    // stored order.
    std::string conds;
    for (int i = 0; i < rule->blockCount(); i++)
      conds += std::string(rule->getBlock(i)->getStr("tag", "")) + "." + rule->getBlock(i)->getStr("class", "") + " ";
    EXPECT_EQ(conds, "label. button.big ") << VxTempDir::read(saved);
  }

  CssKit b;
  b.scene->loadCssFile(saved.c_str(), nullptr);
  std::string text = tmp / "converted.css";
  ASSERT_TRUE(convert_css_blk_to_text(saved.c_str(), text.c_str()));
  CssKit c;
  c.scene->loadCssFile(text.c_str(), nullptr);
  // Both copies are judged by what they do to objects, not by their text: one was read from the
  // data block, the other from the sheet text converted from it.
  for (CssKit *k : {&b, &c})
  {
    SCOPED_TRACE(k == &b ? "data block" : "converted text");
    Object *big = add_child(*k->scene, k->scene->root, "button", {{"class", "big"}});
    Object *lab = add_child(*k->scene, k->scene->root, "label");
    // A button without the class must get the font from "*" and nothing from the first rule, which
    // shows that the class condition survived the trip.
    Object *small = add_child(*k->scene, k->scene->root, "button");
    k->scene->finishCss();
    k->scene->applyRootProps(true);
    EXPECT_EQ(k->final(big, "color"), "red");
    EXPECT_EQ(k->final(lab, "size"), "2");
    EXPECT_EQ(k->final(small, "color"), "");
    EXPECT_EQ(k->final(small, "font"), "small");
  }
  EXPECT_NE(VxTempDir::read(text).find("button.big"), std::string::npos) << VxTempDir::read(text);
}

// A rule as text, independent of the order its parts were stored in: each selector's compounds
// (conditions, modifiers, how it links to the next), the declarations and the behaviours.
std::string describe(const CssRule *r)
{
  // The selectors are not sorted, so their stored order has to survive the round trip as well.
  std::vector<std::string> sels;
  for (const CssCond *c0 : r->selectors)
  {
    std::string one;
    // Walks from the subject leftwards and prints each compound as its combinator, its state mask
    // and its conditions, so a lost link or modifier changes the text.
    for (const CssCond *c = c0; c; c = c->next)
    {
      std::vector<std::string> props;
      for (const StProps::Prop &p : c->props.props)
        props.push_back(std::string(get_name_by_id(p.id)) + "=" + p.str);
      // The order of conditions within a compound has no meaning for a match, so it is evened out
      // before comparing.
      std::sort(props.begin(), props.end());
      one += "[" + std::to_string(c->combinator) + "|" + std::to_string(c->stateMask);
      for (const std::string &p : props)
        one += " " + p;
      one += "]";
    }
    sels.push_back(one);
  }
  std::vector<std::string> decls;
  for (const StProps::Prop &p : r->props.props)
    decls.push_back(std::string(get_name_by_id(p.id)) + "=" + p.str);
  std::sort(decls.begin(), decls.end());
  std::string out;
  for (const std::string &sel : sels)
    out += sel + ", ";
  out += "{";
  for (const std::string &d : decls)
    out += " " + d + ";";
  // Behaviours are kept as ids apart from the declarations, so they are added separately. They
  // stay in stored order, and a swap of two would show as a difference.
  for (int32_t b : r->props.bhvIds)
    out += std::string(" behaviour=") + get_behaviour_name_by_id(b) + ";";
  return out + " }";
}

// Every sheet the tests and the launcher load, and sheets with the texts a data block must
// escape (quotes, backslashes, a colon in a name), read back from the rule table file give
// the same rules: chains, modifiers, behaviours and values included.
TEST(GuiCssScene, EverySheetReadsBackTheSameFromItsRuleTableFile)
{
  std::vector<std::pair<std::string, std::string>> sheets = {
    {"quotes", "label { text: 5\" wide; tooltip: 'it''s'; font: a\\b; }\n"},
    {"chains", "panel > row button:hover:focus, list + item .x[a=b] { color: #FF00FF00; behaviour: button; "
               "behaviour: accesskey; }\n#id:disabled { display: hide; }\n"},
    {"own names", "x { :last_width: 3; on_click: onX; snd_click: a; }\n"},
  };
  for (const char *dir : {"launcher/client/vyxlauncher/content", "launcher/client/vyxlauncher/src/gui/tests/fixtures",
         "launcher/client/vyxlauncher/src/shell/tests/fixtures", "tools/sceneTool/scenes",
         "prog/gameLibs/vxGUI/fuzz/seeds/styleSheet"})
    for (const auto &e : std::filesystem::recursive_directory_iterator(std::string(VX_SOURCE_ROOT) + "/" + dir))
      if (e.path().extension() == ".css")
        sheets.emplace_back(e.path().string(), VxTempDir::read(e.path().string()));
  // Three sheets are given above, so at least six must come from the folders. Without this check
  // the test would pass with next to nothing to compare.
  ASSERT_GT(sheets.size(), 8u);
  VxTempDir tmp;
  for (const auto &[name, text] : sheets)
  {
    SCOPED_TRACE(name);
    CssKit a;
    a.load(text);
    // A sheet without rules would make the comparison below pass without comparing anything.
    ASSERT_GT(a.scene->css.size(), 0) << "the sheet has rules";
    const std::string saved = tmp / "rules.blk";
    // The sheet is already finished at this point, so the file gets the rule values after the
    // substitution of constants.
    ASSERT_TRUE(ObjScene::saveCssBlk(a.scene->css, saved.c_str()));
    // Described now: a new kit registers the names again, and later names may change their ids.
    std::vector<std::string> before;
    for (const CssRule *r : a.scene->css)
      before.push_back(describe(r));
    CssKit b;
    b.scene->loadCssFile(saved.c_str(), nullptr);
    b.scene->finishCss();
    // Gathers all messages of the second kit, so a failure shows what the reader said next to the
    // file it read.
    std::string said;
    for (const auto &e : b.errors.entries)
      said += std::to_string(e.kind) + " " + e.text + "\n";
    EXPECT_FALSE(b.errors.any(REPORT_ERROR)) << said << VxTempDir::read(saved);
    // Asserted, because the loop below pairs the rules of both tables by index.
    ASSERT_EQ(size_t(b.scene->css.size()), before.size()) << VxTempDir::read(saved);
    for (size_t i = 0; i < before.size(); i++)
      EXPECT_EQ(describe(b.scene->css[int64_t(i)]), before[i]) << "rule " << i;
  }
}

TEST(GuiCssScene, ObjectsFoundBySelectorText)
{
  CssKit k;
  Object *panel = add_child(*k.scene, k.scene->root, "panel", {{"class", "main"}});
  Object *row = add_child(*k.scene, panel, "row");
  Object *cell = add_child(*k.scene, row, "cell", {{"class", "x"}});
  Object *other = add_child(*k.scene, k.scene->root, "cell");
  // No sheet is loaded, but the properties are applied once so that the final lists exist before
  // the queries.
  k.scene->applyRootProps(true);
  EXPECT_EQ(cell->findAncestorBySelector("panel.main"), panel);
  // The search goes upwards from the parent and stops at the first object that fits either
  // alternative, so row is found before the root.
  EXPECT_EQ(cell->findAncestorBySelector("row, root"), row) << "the nearest of either";
  EXPECT_EQ(cell->findAncestorBySelector("cell"), nullptr) << "the object itself is no ancestor";
  EXPECT_EQ(other->findAncestorBySelector("panel"), nullptr);

  Tab<Object *> found;
  k.scene->selectObjectsByCss("cell, panel", found);
  // The order follows the tree and not the selector text: cell lies inside panel and comes before
  // it, and the second cell follows as a later child of the root.
  EXPECT_EQ(std::vector<Object *>(found.begin(), found.end()), (std::vector<Object *>{cell, panel, other}))
    << "children before parents";
  found.clear();
  // The last argument limits the search to the panel's part of the tree.
  k.scene->selectObjectsByCss("panel cell.x", found, panel);
  EXPECT_EQ(std::vector<Object *>(found.begin(), found.end()), std::vector<Object *>{cell});
}
