// Scene files: the object tree with its layout blocks, the style sources of a load in their
// order (files beside the prefix, both sheet forms, the include lists and texts), own values,
// rules and inline styles, content loaded into an object, and the HTML form's message.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::TestBehaviour;

namespace
{
// A parse failure is recorded with the text that caused it, but the block is still returned, so
// the calling test goes on with whatever was read.
DataBlock blk_of(const std::string &text)
{
  DataBlock b;
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()))) << text;
  return b;
}

// Keeps the paths in the order they were reported, so a test can check both which files were read
// and in what order.
struct Notify : ObjScene::IFileNotify
{
  void onFileLoaded(const char *p) override { files.push_back(p); }
  std::vector<std::string> files;
};

struct SceneKit
{
  // The scene member is already built when this body runs, but nothing is loaded yet, so the
  // names, the element factory and the error recorder are in place before the first load.
  SceneKit()
  {
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    scene->errorHandler = &errors;
  }
  // The scene keeps a pointer to the error recorder, so it is destroyed here while the recorder
  // still lives, whatever the order of the members.
  ~SceneKit() { scene.reset(); }
  // The apply pass runs whatever loadScene returned, so final() can be read straight after this
  // call. The result tells only of the load itself.
  bool load(const std::string &text, const char *prefix = nullptr)
  {
    DataBlock b = blk_of(text);
    bool ok = scene->loadScene(b, &notify, prefix);
    scene->applyRootProps(true);
    return ok;
  }
  Object *find(const char *id) { return scene->findObject(id); }
  // A missing object and a missing property both give "", so a test that expects "" must first
  // make sure that the object exists.
  std::string final(const char *id, const char *name)
  {
    Object *o = find(id);
    const char *v = o ? o->finalProps().getStr(get_name_id(name)) : nullptr;
    return v ? v : "";
  }
  vxgui_test::ErrorRecorder errors;
  Notify notify;
  std::unique_ptr<ObjScene> scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
};

// A temporary folder that is the current one, listed as the base path of relative names.
struct WorkDir
{
  // The old folder is saved before the change, as the destructor needs it to get back. Tests can
  // then name their files relative to the temporary folder.
  WorkDir()
  {
    EXPECT_TRUE(getcwd(saved, sizeof(saved)));
    EXPECT_EQ(chdir(tmp.path().c_str()), 0);
    add_base_path("");
  }
  // This body runs before tmp is destroyed, so the process has already left the folder and the
  // base path is no longer listed when the folder object goes.
  ~WorkDir()
  {
    remove_base_path("");
    EXPECT_EQ(chdir(saved), 0);
  }
  std::string write(const std::string &name, const std::string &text) { return tmp.write(name, text); }
  void remove(const std::string &name) { EXPECT_EQ(unlink((tmp / name).c_str()), 0) << name; }
  VxTempDir tmp;
  char saved[4096] = {};
};

// The four style settings belong to the process and not to a scene. Clearing them in a destructor
// keeps them from leaking into the next test, even when a failed ASSERT leaves this one early.
// Earlier values are not restored.
struct StyleSettingsReset
{
  ~StyleSettingsReset()
  {
    set_pre_include_css(nullptr);
    set_pre_include_css_str(nullptr);
    set_post_include_css(nullptr);
    set_post_include_css_str(nullptr);
  }
};
} // namespace

TEST(GuiSceneFiles, LayoutBlocksGiveLinesColumnsAndSpaces)
{
  // Each row gives a scene text, the object to look at and what it should have received. Following
  // line breaks add 5 whatever their own size: 5 + 5 = 10, and 3 + 5 = 8 although the second asks
  // for 9. For columns the last size wins (4, then 7, gives 7), while spaces add up (5 + 3 = 8). A
  // size of 2.6 rounds to 3, and one that can't be read counts as 0.
  struct Case
  {
    const char *scene;
    const char *id;
    // -1 means that no break came before the object. In the last row only the first object after
    // the break takes it, so the second keeps -1.
    int line, col;
    const char *interval; // "" none
  } cases[] = {
    {"_newline{ size:t=\"10\"; }\nbutton{ id:t=\"b\"; }", "b", 10, -1, ""},
    {"_newline{}\n_newline{}\nbutton{ id:t=\"b\"; }", "b", 10, -1, ""},
    {"_newline{ size:t=\"3\"; }\n_newline{ size:t=\"9\"; }\nbutton{ id:t=\"b\"; }", "b", 8, -1, ""},
    {"_newline{ size:t=\"2.6\"; }\nbutton{ id:t=\"b\"; }", "b", 3, -1, ""},
    {"_newline{ size:t=\"pw*pw\"; }\nbutton{ id:t=\"b\"; }", "b", 0, -1, ""},
    {"_newcolumn{ size:t=\"4\"; }\n_newcolumn{ size:t=\"7\"; }\ncell{ id:t=\"c\"; }", "c", -1, 7, ""},
    {"_nbsp{}\n_nbsp{ size:t=\"3\"; }\nlabel{ id:t=\"l\"; }\nnext{ id:t=\"n\"; }", "l", -1, -1, "8"},
    {"_nbsp{}\n_nbsp{ size:t=\"3\"; }\nlabel{ id:t=\"l\"; }\nnext{ id:t=\"n\"; }", "n", -1, -1, ""},
    {"_newline{}\nfirst{ id:t=\"f\"; }\nsecond{ id:t=\"s\"; }", "s", -1, -1, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.scene);
    SceneKit k;
    ASSERT_TRUE(k.load(c.scene));
    Object *o = k.find(c.id);
    // Without this check a missing object would pass the rows that expect an empty interval, since
    // final() returns "" for it too.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->lineN, c.line);
    EXPECT_EQ(o->colN, c.col);
    EXPECT_EQ(k.final(c.id, "interval"), c.interval);
  }

  SceneKit k;
  // The two breaks at the end have no object after them, which leaves their sizes pending on the
  // root: 5 by default for the line and 2 for the column.
  ASSERT_TRUE(k.load("table{ id:t=\"t\"; n:i=3; }\nbutton{ id:t=\"b\"; }\n_newline{}\n_newcolumn{ size:t=\"2\"; }"));
  EXPECT_TRUE(k.find("t")->stateFlags() & OS_TABLE);
  EXPECT_FALSE(k.find("b")->stateFlags() & OS_TABLE);
  EXPECT_EQ(k.final("t", "n"), "") << "a typed parameter gives no value";
  EXPECT_TRUE(k.errors.has("not supported parametr type ('n')", REPORT_ERROR));
  EXPECT_EQ(k.scene->root->pendingLineN, 5) << "a line break after the last child waits for the next one";
  EXPECT_EQ(k.scene->root->pendingColN, 2);
  // A new object is announced as a child of the root by hand. It takes both pending values, and
  // the root's line goes back to -1 so that a further child would not get the same break again.
  Object *later = k.scene->createObject(nullptr);
  k.scene->onChildAdded(k.scene->root, later, -1);
  EXPECT_EQ(later->lineN, 5);
  EXPECT_EQ(later->colN, 2);
  EXPECT_EQ(k.scene->root->pendingLineN, -1);
  EXPECT_TRUE(k.errors.has("scene load done\n\n", REPORT_NOTE));
}

// One scene text is loaded three times while the files are taken away one by one, so each load has
// to fall back to the next place: beside the prefix, then the name as given, then nothing.
TEST(GuiSceneFiles, SheetFilesBesideThePrefixThenAsGivenInEitherForm)
{
  WorkDir dir;
  // Both files set the same property to different values, so the final value tells which of them
  // was read.
  dir.write("ui/a.css", "a { from: ui; }\n");
  dir.write("a.css", "a { from: base; }\n");
  const char *scene = "css:t=\"a.css\"\na{ id:t=\"x\"; }\n";
  {
    SceneKit k;
    k.load(scene, "ui/");
    EXPECT_EQ(k.final("x", "from"), "ui");
    // The notifier gets the joined name, "ui/" + "a.css", and no second entry: once the file
    // beside the prefix is found, the one in the base folder is not read.
    EXPECT_EQ(k.notify.files, std::vector<std::string>{"ui/a.css"});
  }
  dir.remove("ui/a.css");
  {
    SceneKit k;
    k.load(scene, "ui/");
    EXPECT_EQ(k.final("x", "from"), "base");
  }
  dir.remove("a.css");
  {
    SceneKit k;
    k.load(scene, "ui/");
    EXPECT_EQ(k.final("x", "from"), "");
    EXPECT_TRUE(k.notify.files.empty());
    EXPECT_FALSE(k.errors.has("a.css")) << "a missing sheet of the scene is skipped silently";
  }

  // The form is chosen by the name: ".css" in any case is text, anything else a data block.
  dir.write("skin.blk", "constant {\n  tone:t=\"dark\"\n}\ncss {\n  condition { tag:t=\"a\"; }\n  look:t=\"blk\"\n}\n");
  dir.write("SKIN.CSS", "b { look: text; }\n");
  SceneKit k;
  // No prefix is given here, so both names are used as they stand. The "@tone" value is looked up
  // in the constants that skin.blk brings.
  k.load("css:t=\"skin.blk\"\ncss:t=\"SKIN.CSS\"\na{ id:t=\"x\"; shade:t=\"@tone\"; }\nb{ id:t=\"y\"; }\n");
  EXPECT_EQ(k.final("x", "look"), "blk");
  EXPECT_EQ(k.final("y", "look"), "text");
  EXPECT_EQ(k.final("x", "shade"), "dark") << "data block constants reach the objects";
  EXPECT_EQ(k.notify.files, (std::vector<std::string>{"skin.blk", "SKIN.CSS"}));
}

// Shows the three levels of precedence on one property: the rule's blue beats the object's own
// red, and the inline green beats the rule.
TEST(GuiSceneFiles, OwnValuesRulesAndInlineStylesFromAScene)
{
  SceneKit k;
  k.load("cssText:t=\"text { color: blue; }\"\n"
         "text{ id:t=\"styled\"; color:t=\"red\"; style:t=\"color: green;\"; }\n"
         "text{ id:t=\"plain\"; color:t=\"red\"; }\n");
  EXPECT_EQ(k.final("styled", "color"), "green");
  EXPECT_EQ(k.final("plain", "color"), "blue");
  EXPECT_EQ(k.find("styled")->ownProps().getStr(PROP_STYLE), nullptr) << "the style moved to the inline list";
  EXPECT_TRUE(k.scene->tooltip) << "a scene with a root gets its tooltip with the rules";
  EXPECT_TRUE(k.scene->transitionMgr);
}

// Every source sets the same property for the same tag, with a value that names the source. The
// rule list then shows the reading order, and the object's final value shows that the last one
// read wins.
TEST(GuiSceneFiles, StyleSourcesAreReadInTheirOrder)
{
  WorkDir dir;
  StyleSettingsReset reset;
  dir.write("pre.css", "t { v: pre-list; }\n");
  dir.write("own.css", "t { v: own-file; }\n");
  dir.write("post.css", "t { v: post-list; }\n");
  set_pre_include_css("pre.css");
  set_pre_include_css_str("t { v: pre-text; }");
  set_post_include_css("post.css");
  set_post_include_css_str("t { v: post-text; }");
  EXPECT_STREQ(get_pre_include_css_str(), "t { v: pre-text; }");
  SceneKit k;
  // A sheet read before the load (the launcher's css.css) stays in front.
  k.scene->loadCssText("t { v: earlier; }", nullptr);
  k.load("css:t=\"own.css\"\ncssText:t=\"t { v: scene-text; }\"\nt{ id:t=\"x\"; }\n");
  // Each source holds a single rule, so seven entries are expected. The scene's own text comes
  // before its sheet file, although the scene block names the file first.
  std::vector<std::string> order;
  for (CssRule *r : k.scene->css)
    order.push_back(r->props.getStr(get_name_id("v")));
  EXPECT_EQ(order,
    (std::vector<std::string>{"earlier", "pre-list", "pre-text", "scene-text", "own-file", "post-list", "post-text"}));
  EXPECT_EQ(k.final("x", "v"), "post-text");
  set_pre_include_css("");
  EXPECT_EQ(get_pre_include_css(), nullptr) << "an empty text clears the setting";
}

TEST(GuiSceneFiles, IncludeListsLogWhatTheyReadAndAMissingFileIsFatal)
{
  WorkDir dir;
  StyleSettingsReset reset;
  dir.write("a.css", "a { x: 1; }\n");
  dir.write("b.css", "b { x: 2; }\n");
  {
    // The capture starts before the load so that it sees the line, and ends with this block,
    // before the fatal cases set up a capture of their own.
    VxLogCapture log;
    // The doubled separator leaves an empty entry in the list, which has to be skipped and not
    // taken for a missing file. The two rules counted below come from the two real names.
    set_pre_include_css("a.css;;b.css");
    SceneKit k;
    k.load("a{ id:t=\"x\"; }\n");
    EXPECT_EQ(k.scene->css.size(), 2);
    EXPECT_TRUE(log.has("loaded pre-include-css: a.css;;b.css"));
  }
  // In a child process: the log lines and the fatal message go to standard error there.
  auto load_fatally = [] {
    // Static, so the handler below can use it without capturing anything, and left allocated
    // because the child process ends during the load.
    static VxLogCapture *captured = new VxLogCapture;
    fatal_handler = [](const char *message, const char *, const char *, int) {
      for (const auto &l : captured->lines())
        fprintf(stderr, "%s\n", l.text.c_str());
      fprintf(stderr, "%s\n", message);
      return false;
    };
    SceneKit k;
    k.load("a{}\n");
  };
  set_pre_include_css("a.css;missing.css");
  // The pattern spans several lines: first the log line that names the one missing file, then the
  // fatal message with the whole list. The names are printed in that order by the handler.
  EXPECT_EXIT(load_fatally(), ::testing::ExitedWithCode(1),
    "failed to load pre-include-css: missing.css(.|\n)*failed to load some of pre-include-css: a.css;missing.css");
  // The broken first list must be cleared, or the next child would stop on it and never reach the
  // list read after the scene.
  set_pre_include_css(nullptr);
  set_post_include_css("gone.css");
  EXPECT_EXIT(load_fatally(), ::testing::ExitedWithCode(1), "failed to load some of post-include-css: gone.css");
}

// Each row starts from a holder with a=1, b=2 and the children x and y. Merging b=3, c=4 and a
// child k gives a=1, b=3, c=4 and x, y, k. With keepIndex the new children go in front: p, q, x,
// y. Replacing drops a and the old children, but the holder keeps its tag.
TEST(GuiSceneFiles, ContentLoadedIntoAnObject)
{
  struct Case
  {
    const char *name;
    const char *text;
    bool replaceChildren, replaceProps, keepIndex;
    std::vector<std::string> children;                      // ids in order
    std::vector<std::pair<const char *, const char *>> own; // value null: absent
  } cases[] = {
    {"merge", "b=3\nc=4\nkid{ id=k; }", false, false, false, {"x", "y", "k"}, {{"a", "1"}, {"b", "3"}, {"c", "4"}}},
    {"keep index", "p{ id=p; }\nq{ id=q; }", false, false, true, {"p", "q", "x", "y"}, {{"a", "1"}, {"b", "2"}}},
    {"replace", "c=4\nkid{ id=k; }", true, true, false, {"k"}, {{"a", nullptr}, {"c", "4"}, {"tag", "holder"}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    SceneKit k;
    // Installed before the load, because the scene text refers to the behaviour by name. It sits
    // on the child x and not on the holder, so its events show whether the old children were told.
    TestBehaviour watcher("watcher", 0);
    ASSERT_TRUE(watcher.install());
    k.load("holder{ id:t=\"h\"; a:t=\"1\"; b:t=\"2\"; x{ id:t=\"x\"; behaviour:t=\"watcher\"; } y{ id:t=\"y\"; } }\n");
    Object *h = k.find("h");
    // The last argument says that the text is a data block; with false it is treated as HTML.
    // Unlike the scene text above, the content here may use untyped parameters such as b=3.
    k.scene->loadSceneFromText(h, c.text, nullptr, c.replaceChildren, c.replaceProps, c.keepIndex, true);
    std::vector<std::string> ids;
    for (Object *ch : h->children)
      ids.push_back(ch->ownProps().getStr(PROP_ID));
    EXPECT_EQ(ids, c.children);
    for (const auto &p : c.own)
    {
      const char *v = h->ownProps().getStr(get_name_id(p.first));
      if (p.second)
      {
        ASSERT_TRUE(v) << p.first;
        EXPECT_STREQ(v, p.second);
      }
      else
      {
        EXPECT_EQ(v, nullptr) << p.first;
      }
    }
    EXPECT_TRUE(k.scene->detachedObjs.empty()) << "the loader's temporary object is gone";
    // With the children replaced their behaviours hear of the reload before they go.
    EXPECT_EQ(watcher.count("onEvent") > 0, c.replaceChildren);
    EXPECT_TRUE(h->stateFlags() & OS_APPLY_NEEDED);
  }

  // Events 25 and 26 to the object's own behaviours, and a trailing line break handed on.
  SceneKit k;
  TestBehaviour watcher("watcher", 0);
  ASSERT_TRUE(watcher.install());
  k.load("holder{ id:t=\"h\"; behaviour:t=\"watcher\"; }\n");
  Object *h = k.find("h");
  // The line break comes last in the content, with no child after it, so its size of 4 has to end
  // up pending on the holder itself.
  k.scene->loadSceneFromText(h, "b=3\n_newline{ size=4; }", nullptr, false, false, false, true);
  std::vector<int> events;
  for (const vxgui_test::BhvCall &call : watcher.callsOf("onEvent"))
    events.push_back(call.a);
  EXPECT_EQ(events, (std::vector<int>{EV_NAV, EV_RELOADED}));
  EXPECT_EQ(h->pendingLineN, 4);
}

TEST(GuiSceneFiles, TextThatIsNoDataBlockIsReportedAndChangesNothing)
{
  SceneKit k;
  k.load("holder{ id:t=\"h\"; a:t=\"1\"; }\n");
  Object *h = k.find("h");
  // Both replace flags are set in the two failing loads, so clearing the holder before the text
  // has been parsed would show as a lost value of "a".
  k.scene->loadSceneFromText(h, "<p>news</p>", nullptr, true, true, false, false);
  EXPECT_TRUE(k.errors.has("can't load scene. use vxgui::set_supporting_html() before!\n\n", REPORT_FATAL));
  k.scene->loadSceneFromText(h, "broken { ", nullptr, true, true, false, true);
  EXPECT_TRUE(k.errors.has("can't load blk from text!", REPORT_FATAL));
  EXPECT_STREQ(h->ownProps().getStr(get_name_id("a")), "1");

  // The converter ignores the text and adds one block of its own, so a child with that tag proves
  // that the converter's output was loaded.
  set_supporting_html([](const char *, DataBlock &out) { return out.addNewBlock("converted") != nullptr; }, nullptr);
  k.scene->loadSceneFromText(h, "<p>news</p>", nullptr, false, false, false, false);
  // The converter is a setting of the process, so it is removed before the ASSERT below can leave
  // the test.
  set_supporting_html(nullptr, nullptr);
  ASSERT_EQ(h->children.size(), 1);
  EXPECT_STREQ(h->children[0]->ownProps().getStr(PROP_TAG), "converted");
}

TEST(GuiSceneFiles, SceneFileLoadsWithItsFolderAsPrefix)
{
  WorkDir dir;
  // The sheet is named without its folder and exists only under skin/, so the style is found only
  // if the scene file's own folder serves as the prefix.
  dir.write("skin/scene.blk", "css:t=\"look.css\"\nbutton{ id:t=\"b\"; }\n");
  dir.write("skin/look.css", "button { look: beside; }\n");
  SceneKit k;
  ASSERT_TRUE(k.scene->loadSceneFile("skin/scene.blk", &k.notify));
  k.scene->applyRootProps(true);
  EXPECT_EQ(k.final("b", "look"), "beside");
  EXPECT_EQ(k.notify.files, (std::vector<std::string>{"skin/scene.blk", "skin/look.css"}));
  EXPECT_FALSE(k.scene->loadSceneFile("skin/none.blk", nullptr));
  // No such file was written, yet the report is about the missing converter: the HTML form is
  // chosen by the name's ending.
  EXPECT_FALSE(k.scene->loadSceneFile("page.html", nullptr));
  EXPECT_TRUE(k.errors.has("can't load scene. use vxgui::set_supporting_html() before!", REPORT_FATAL));
}
