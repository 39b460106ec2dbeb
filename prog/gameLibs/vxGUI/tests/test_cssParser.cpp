// The style sheet reader: sheet texts against the callbacks they make and the messages they
// give, selectors, comments, constants, includes from real files, and the scene's rule builder.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <osApiWrappers/vx_basePath.h>

#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vxgui;
using Calls = std::vector<std::string>;

namespace
{
// Records every callback and every message ("<level> <text>").
class Recorder : public CssParser, public CssErrorHandler
{
public:
  // The recorder hands itself over as its own error handler, so one object holds both the
  // callbacks and the messages of a run.
  Recorder() : CssParser(this) {}
  void report(int level, const char *text) override { msgs.push_back(std::to_string(level) + " " + text); }
  void onRuleBegin(const char *b, const char *e) override { calls.push_back("rule " + std::string(b, e)); }
  // A null name or value is printed as "<null>", so an expected string can tell a missing part
  // from an empty one.
  void onCondition(const char *n, const char *v) override
  {
    calls.push_back(std::string("cond ") + (n ? n : "<null>") + "=" + (v ? v : "<null>"));
  }
  void onSelectorBegin() override { calls.push_back("alt"); }
  // The flag becomes a trailing " f". In the cases below a quoted value or a single word carries
  // it, while an unquoted value of several pieces, such as "a b" or "1: 2", comes without it.
  void onParam(const char *n, const char *v, bool f) override
  {
    calls.push_back(std::string("param ") + (n ? n : "<null>") + "=" + (v ? v : "<null>") + (f ? " f" : ""));
  }
  void onConstant(const char *n, const char *v) override { calls.push_back(std::string("const ") + n + "=" + v); }
  // True stands for the blank between two compounds (an ancestor), false for ">" (the direct
  // parent).
  void onAncestor(bool d) override { calls.push_back(d ? "ancestor" : "parent"); }
  void onSibling() override { calls.push_back("sibling"); }
  void onFileDone(const char *p) override { calls.push_back(std::string("done ") + p); }
  Calls calls, msgs;
};

class FileRecorder : public ObjScene::IFileNotify
{
public:
  void onFileLoaded(const char *path) override { files.push_back(path); }
  Calls files;
};

// Keeps the declarations and drops the rule, selector and condition callbacks, so the comment
// cases can list just what survived the comment removal.
Calls params_of(const Calls &calls)
{
  Calls out;
  for (const std::string &c : calls)
    if (c.rfind("param ", 0) == 0)
      out.push_back(c);
  return out;
}

// A scene that takes sheets through the scene's own builder and records its reports.
struct SheetScene
{
  SheetScene()
  {
    register_prop_names();
    scene.errorHandler = &errors;
  }
  // Each call makes a new informer and parser, but the rules and constants gather in the one
  // scene. finishCss is not called here, so the tests see the rule table as the builder left it.
  void read(const char *text, const char *file = "t.css")
  {
    CssErrorInformer informer(&scene);
    ParserCss parser(&informer, &scene, &files);
    parse_css_text(&parser, text, nullptr, file);
  }
  // The declaration of the rule at index, "" when absent.
  std::string decl(int rule, const char *name)
  {
    // An index past the table gives "<no rule>" and not "", so a test that expects an absent
    // declaration cannot pass because the whole rule is gone.
    if (rule >= scene.css.size())
      return "<no rule>";
    const char *v = scene.css[rule]->props.getStr(get_name_id(name));
    return v ? v : "";
  }
  // The recorders outlive the scene, which reports as it goes.
  vxgui_test::ErrorRecorder errors;
  FileRecorder files;
  // Members are destroyed in reverse order of declaration, so the scene has to stay below the two
  // recorders it may still report to.
  ObjScene scene{nullptr, 1 << 16};
};
} // namespace

// Both lists are compared whole, so an extra, absent or reordered callback fails the case. A last
// declaration without ";" is dropped: "a { color: red }" gives the rule and its condition, then a
// level 2 message and no param. Alternatives arrive from the last to the first: "a, b > c" gives
// c, its parent b, and after a new "alt" the a.
TEST(GuiCssParser, SheetTextsMakeTheirCallbacksAndMessages)
{
  struct Case
  {
    const char *text;
    // The digit that starts a message is its level: 1 reaches the scene as a warning and 2 as an
    // error, as the builder test further down shows. An empty list demands that the text is read
    // without a message.
    Calls calls, msgs;
  } cases[] = {
    {"a { color: red }", {"rule a", "alt", "cond tag=a"}, {"2 parse error in block 'a' in file 't.css'"}},
    {"a { color: red; }", {"rule a", "alt", "cond tag=a", "param color=red f"}, {}},
    {"a { ; }", {"rule a", "alt", "cond tag=a"}, {"1 block 'a' in file 't.css' with empty parametrs"}},
    {"a { x: 1;; }", {"rule a", "alt", "cond tag=a", "param x=1 f"}, {"1 block 'a' in file 't.css' with empty parametrs"}},
    {"a { }", {"rule a", "alt", "cond tag=a"}, {}},
    {"} b { x: 1; }", {"rule } b", "alt", "cond tag=b", "param x=1 f"},
      {"2 syntax mistake: no opened quote in file: 't.css'"}},
    {"@media screen { a { x: 1; } }\nb { y: 2; }", {"rule b", "alt", "cond tag=b", "param y=2 f"},
      {"2 unsupported string 'media screen { a { x: 1; } }'"}},
    {"a, b > c { }", {"rule a, b > c", "alt", "cond tag=c", "parent", "cond tag=b", "alt", "cond tag=a"}, {}},
    {" ,  x {", {"rule x", "alt", "cond tag=x"}, {"2 block 'x' in file 't.css' has no closing '}'"}},
    {"a { t: \"a b\"; u: a b; v: \"x\\\"y\"; }",
      {"rule a", "alt", "cond tag=a", "param t=a b f", "param u=a b", "param v=x\\\"y f"},
      {"1 possible in block 'a' in file 't.css' are missed ';'. Data(formatted): 'v'='x\\\"y'"}},
    {"a { x: 1: 2; }", {"rule a", "alt", "cond tag=a", "param x=1: 2"},
      {"1 possible in block 'a' in file 't.css' are missed ';'. Data(not formatted): 'x'='1: 2'"}},
    {"a { x; }", {"rule a", "alt", "cond tag=a", "param <null>=<null>"}, {}},
    {"@const red: #f00;\n@const x: @undefined;\n@const none;", {"const red=#f00", "const x=@undefined"}, {}},
    {"leftover text without a block", {}, {}},
  };
  for (const Case &c : cases)
  {
    // Names the sheet text in a failure, since all cases share the same two checks.
    SCOPED_TRACE(c.text);
    Recorder r;
    parse_css_text(&r, c.text, nullptr, "t.css");
    EXPECT_EQ(r.calls, c.calls);
    EXPECT_EQ(r.msgs, c.msgs);
  }
}

// Reading goes from right to left inside a compound too: "button.big:hover" gives the modifier,
// then the class, then the tag. The entries in one pair of brackets keep their written order:
// "box[text=ok, disabled]" gives text, then disabled, then the tag. An attribute without a value
// gets "*", and a blank selector makes no callback, not even "alt".
TEST(GuiCssParser, SelectorsFromTheSubjectLeftwards)
{
  struct Case
  {
    const char *selector;
    Calls calls;
  } cases[] = {
    {"a b", {"alt", "cond tag=b", "ancestor", "cond tag=a"}},
    {"a > b", {"alt", "cond tag=b", "parent", "cond tag=a"}},
    {"a>b", {"alt", "cond tag=b", "parent", "cond tag=a"}},
    {"a + b", {"alt", "cond tag=b", "sibling", "cond tag=a"}},
    {"a , b", {"alt", "cond tag=b", "alt", "cond tag=a"}},
    {"button.big:hover", {"alt", "cond modif=hover", "cond class=big", "cond tag=button"}},
    {"button:HOVER", {"alt", "cond modif=HOVER", "cond tag=button"}},
    {".a.b", {"alt", "cond class=b", "cond class=a"}},
    {"#main", {"alt", "cond id=main"}},
    {"[disabled]", {"alt", "cond disabled=*"}},
    {"box[text=ok, disabled]", {"alt", "cond text=ok", "cond disabled=*", "cond tag=box"}},
    {"[text=a b]", {"alt", "cond text=a b=*"}},
    {"*", {"alt", "cond tag=*"}},
    {"btn_", {"alt", "cond tag=btn"}},
    {"my-btn", {"alt", "cond tag=my-btn"}},
    {"  ", {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.selector);
    Recorder r;
    parse_css_selector(&r, c.selector, int(strlen(c.selector)));
    EXPECT_EQ(r.calls, c.calls);
  }
}

TEST(GuiCssParser, CommentsAndQuotedValues)
{
  struct Case
  {
    const char *text;
    Calls params;
  } cases[] = {
    // A quoted value keeps what looks like a comment (it would cut the declaration otherwise).
    {"a { x: \"http://h/p\"; y: 1; }", {"param x=http://h/p f", "param y=1 f"}},
    {"a { x: 'a /* b */ c'; y: 1; }", {"param x=a /* b */ c f", "param y=1 f"}},
    {"a { x: 1; // note\n y: 2; }", {"param x=1 f", "param y=2 f"}},
    {"a { x: 1; /* one\ntwo */ y: 2; }", {"param x=1 f", "param y=2 f"}},
    // A line comment that runs into a "/*" closing on a later line ends at that "*/".
    {"a { x: 1; // note /* start\n y: 2; */ z: 3; }", {"param x=1 f", "param z=3 f"}},
    // A line comment whose "/*" closes on the same line ends at its line feed.
    {"a { x: 1; // a /* b */ c\n y: 2; }", {"param x=1 f", "param y=2 f"}},
    // A quote left open on its line does not reach the next one.
    {"a { x: 'open; }\n// gone { z: 1; }\nb { y: 2; }", {"param x=open f", "param y=2 f"}},
    // Unterminated: "/*" loses its "/" only, "//" at the end its two slashes only.
    {"a { x: 1; } b { y: 2; } /* open", {"param x=1 f", "param y=2 f"}},
    {"a { x: 1; }\n// last line", {"param x=1 f"}},
    {"a { x: 1;/*/ y: 2; }", {"param x=1 f", "param */=y: 2"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    Recorder r;
    parse_css_text(&r, c.text, nullptr, "t.css");
    // Only the declarations are compared here; messages that a cut or unclosed text may cause are
    // not part of these cases.
    EXPECT_EQ(params_of(r.calls), c.params);
  }
}

// The list "a: 1; ; b: 2" ends at the empty second piece, so b is not reported although it is well
// formed.
TEST(GuiCssParser, InlineDeclarationListStopsAtTheFirstPieceWithoutAName)
{
  Recorder r;
  parse_css_string(&r, "a: 1; ; b: 2");
  EXPECT_EQ(r.calls, (Calls{"param a=1 f"}));
  // A second recorder keeps the two runs apart. The text also shows that "=" separates a name from
  // its value as ":" does.
  Recorder q;
  parse_css_string(&q, "a: \"x y\"; b = z;");
  EXPECT_EQ(q.calls, (Calls{"param a=x y f", "param b=z f"}));
}

// The informer puts "[CSS] " in front of a text and passes it to the scene's error handler. The
// first three texts are objected to by the scene's builder, which knows modifiers and needs a name
// and a value; the last is the parser's own message, which takes the same way.
TEST(GuiCssParser, SceneBuilderMessagesGoToTheSceneWithTheirPrefix)
{
  struct Case
  {
    const char *text;
    std::string msg;
  } cases[] = {
    {"[=x] { }", "[CSS] parsing error: no cond but value='x'"},
    {"a:sideways { }", "[CSS] unsupported modifier: 'sideways'"},
    {"a { x:; }", "[CSS] parsing error: param='x', value=''"},
    {"a { color: red }", "[CSS] parse error in block 'a' in file 't.css'"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    SheetScene s;
    s.read(c.text);
    // Exactly one report per text, so a follow-up message for the same mistake fails the case. The
    // entry is read by index below, hence the assertion.
    ASSERT_EQ(s.errors.entries.size(), 1u);
    EXPECT_EQ(s.errors.entries[0].text, c.msg);
    EXPECT_EQ(s.errors.entries[0].kind, REPORT_ERROR);
  }
  // The informer is called directly to check the level mapping: 7 is cut to 2 and arrives as an
  // error, 1 arrives as a warning.
  SheetScene s;
  CssErrorInformer informer(&s.scene);
  informer.report(7, "high");
  informer.report(1, "low");
  ASSERT_EQ(s.errors.entries.size(), 2u);
  EXPECT_EQ(s.errors.entries[0].kind, REPORT_ERROR) << "levels of 4 and above become 2";
  EXPECT_EQ(s.errors.entries[1].kind, REPORT_WARNING);
  EXPECT_EQ(s.errors.entries[1].text, "[CSS] low");
}

TEST(GuiCssParser, SceneBuilderMakesRulesWithChainsAndModifiers)
{
  SheetScene s;
  s.read("a, b > c { x: 1; }\nbutton.big.red:hover:focus { y: 2; behaviour: none-such; }\np + q r { z: 3; }");
  ASSERT_EQ(s.scene.css.size(), 3);
  CssRule *r0 = s.scene.css[0];
  ASSERT_EQ(r0->selectors.size(), 2);
  // Index 0 holds "b > c", the alternative written last, because selectors are stored in the order
  // the reader gives them. The chain starts at the subject c, and next leads leftwards to b.
  const CssCond *c = r0->selectors[0];
  EXPECT_STREQ(c->props.getStr(PROP_TAG), "c");
  ASSERT_TRUE(c->next);
  EXPECT_STREQ(c->next->props.getStr(PROP_TAG), "b");
  EXPECT_EQ(c->next->combinator, 0u) << "the parent only";
  EXPECT_STREQ(r0->selectors[1]->props.getStr(PROP_TAG), "a");
  EXPECT_EQ(s.decl(0, "x"), "1");

  // The reader gives "red" first and "big" second, and both set the same class property, so one
  // class is left in the compound.
  const CssCond *big = s.scene.css[1]->selectors[0];
  EXPECT_STREQ(big->props.getStr(PROP_CLASS), "big") << "the leftmost class is read last and stays";
  // Several modifiers on one compound are joined as bits of one mask, so their written order does
  // not matter to the rule.
  EXPECT_EQ(big->stateMask, uint32_t(CSSM_HOVER | CSSM_FOCUS));

  // For "p + q r" the chain is r, q, p. The combinator is stored on the left compound of each
  // link: q says it is an ancestor of r, and p says it is the sibling before q.
  const CssCond *r = s.scene.css[2]->selectors[0];
  EXPECT_STREQ(r->props.getStr(PROP_TAG), "r");
  ASSERT_TRUE(r->next && r->next->next);
  EXPECT_EQ(r->next->combinator, uint32_t(CSS_COMB_DESCENDANT));
  EXPECT_STREQ(r->next->props.getStr(PROP_TAG), "q");
  EXPECT_EQ(r->next->next->combinator, uint32_t(CSS_COMB_SIBLING));
  EXPECT_STREQ(r->next->next->props.getStr(PROP_TAG), "p");
  // Counts q and p; the subject r is held in selectors instead.
  EXPECT_EQ(s.scene.css[2]->conds.size(), 2) << "the rule owns its further compounds";
}

// A reference is followed when the constant is defined. With b defined as "@c" before c exists, b
// keeps "@c"; d, defined as "@b" after c is 3, goes from b to c and gets "3". A second definition
// of a name replaces the first. A reference that runs in a circle is reported under the name being
// defined, which keeps its text as written.
TEST(GuiCssParser, ConstantsResolveAtDefinitionAndCyclesEnd)
{
  struct Case
  {
    const char *text;
    std::vector<std::pair<const char *, const char *>> values;
    std::string report;
  } cases[] = {
    {"@const red: #f00; @const warn: @red;", {{"red", "#f00"}, {"warn", "#f00"}}, ""},
    {"@const x: @undefined;", {{"x", "@undefined"}}, ""},
    {"@const a: 1; @const a: 2; @const b: @a;", {{"a", "2"}, {"b", "2"}}, ""},
    {"@const b: @c; @const c: 3; @const d: @b;", {{"b", "@c"}, {"d", "3"}}, ""},
    {"@const a: @a; @const c: @a; r { x: @c; }", {{"a", "@a"}, {"c", "@a"}}, "[CSS] constant cycle: 'c'"},
    {"@const p: @q; @const q: @p; @const s: @p;", {{"p", "@q"}, {"q", "@p"}, {"s", "@p"}}, "[CSS] constant cycle: 's'"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    SheetScene s;
    s.read(c.text);
    for (const auto &v : c.values)
    {
      const char *got = s.scene.getConstantValue(v.first);
      ASSERT_TRUE(got) << v.first;
      EXPECT_STREQ(got, v.second) << v.first;
    }
    // An empty report demands silence, so an unknown name such as "@undefined" must stay in place
    // without a message.
    if (c.report.empty())
    {
      EXPECT_TRUE(s.errors.entries.empty());
    }
    else
    {
      EXPECT_TRUE(s.errors.has(c.report, REPORT_ERROR));
    }
  }
  // The reading goes on after a cycle.
  SheetScene s;
  s.read("@const a: @a; @const c: @a; r { x: 1; }");
  EXPECT_EQ(s.scene.css.size(), 1);
}

TEST(GuiCssParser, IncludesBesideTheIncluderThenAsGivenAndBounded)
{
  VxTempDir tmp;
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  // The current folder and the base paths belong to the whole process, so both changes have to be
  // undone before other tests run.
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  // Relative names go along the base paths: "" is the current folder.
  add_base_path("");
  struct Restore
  {
    const char *dir;
    // Runs on every way out after this point, including a failed ASSERT that returns early. It is
    // declared after tmp, so the process leaves the temporary folder before tmp is destroyed. The
    // folder name points into cwd, which lives longer.
    ~Restore()
    {
      remove_base_path("");
      EXPECT_EQ(chdir(dir), 0);
    }
  } restore{cwd};

  // Covers both kinds of quotes and an import with and without ";". The text after 'gone.css' has
  // to start a new rule and not be taken as a part of the import.
  tmp.write("dir/main.css", "@import \"more.css\";\nmain { from: main; }\n@import 'gone.css'\nlast { x: 1; }\n");
  tmp.write("dir/more.css", "more { from: beside; }\n");
  tmp.write("more.css", "more { from: base; }\n");
  {
    SheetScene s;
    s.scene.loadCssFile("dir/main.css", &s.files);
    ASSERT_EQ(s.scene.css.size(), 3);
    // The included rules stand where the import is, ahead of the includer's own, which matters
    // because later rules override earlier ones.
    EXPECT_EQ(s.decl(0, "from"), "beside");
    EXPECT_EQ(s.decl(1, "from"), "main");
    EXPECT_EQ(s.decl(2, "x"), "1") << "the rest of the sheet is read after a missing include";
    EXPECT_TRUE(s.errors.has("[CSS] try to include CSS file: 'more.css'", REPORT_NOTE));
    EXPECT_TRUE(s.errors.has("[CSS] couldn't open file: 'gone.css'", REPORT_ERROR));
    // A file is notified once its reading is done, so the included sheet comes before its
    // includer, and the missing one is absent from the list.
    EXPECT_EQ(s.files.files, (Calls{"dir/more.css", "dir/main.css"}));
  }
  // With the neighbour gone, "more.css" can be found only through the base path, in the current
  // folder.
  ASSERT_EQ(unlink((tmp / "dir/more.css").c_str()), 0);
  {
    SheetScene s;
    s.scene.loadCssFile("dir/main.css", &s.files);
    EXPECT_EQ(s.decl(0, "from"), "base") << "then the path as given";
    EXPECT_TRUE(s.errors.has("[CSS] couldn't find file: 'dir/more.css' | try to open file: 'more.css'", REPORT_WARNING));
  }

  // A sheet including itself is read once; the include is reported and skipped.
  tmp.write("self.css", "before { x: 1; }\n@import \"self.css\"\nafter { x: 2; }\n");
  {
    SheetScene s;
    s.scene.loadCssFile("self.css", nullptr);
    // The rules before and after the import are both there, once each.
    EXPECT_EQ(s.scene.css.size(), 2);
    EXPECT_TRUE(s.errors.has("[CSS] file includes itself, skipped: 'self.css'", REPORT_ERROR));
  }

  // A chain of 17 files: the 17th is not opened, every other sheet is read whole.
  for (int i = 1; i <= 17; i++)
    tmp.write("c" + std::to_string(i) + ".css",
      "@import \"c" + std::to_string(i + 1) + ".css\"\nt" + std::to_string(i) + " { x: " + std::to_string(i) + "; }\n");
  {
    SheetScene s;
    s.scene.loadCssFile("c1.css", nullptr);
    // c1 to c16 give one rule each. Every sheet imports the next before its own rule, so t16 is
    // stored first and t1 last.
    ASSERT_EQ(s.scene.css.size(), 16);
    EXPECT_STREQ(s.scene.css[0]->selectors[0]->props.getStr(PROP_TAG), "t16") << "innermost first";
    EXPECT_STREQ(s.scene.css[15]->selectors[0]->props.getStr(PROP_TAG), "t1");
    EXPECT_TRUE(s.errors.has("[CSS] includes nested deeper than 16, skipped: 'c17.css'", REPORT_ERROR));
    // No c18.css is written, so a reader that had opened c17.css would have gone on to look for
    // it.
    EXPECT_FALSE(s.errors.has("couldn't open file: 'c18.css'"));
  }
}
