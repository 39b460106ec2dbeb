// The scripted scene's script face: loading from text, files and blocks, argument kinds (a wrong
// or missing argument and a `this` of another class are the argument error), detached loading
// polled to done, structural edits with their handlers, destroyElement, the next-frame
// recalculation, cursors and tooltips, the lookup by id and the built-in instance functions,
// the configuration record, the GUI globals and the constants.
#include "guiBsKit.h"

#include <guiTestCallbacks.h>

#include <vxTempDir.h>

#include <3d/vx_frameCounter.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiSceneFiles.h>

#include <chrono>
#include <thread>

using namespace guibs_test;
using vxgui::Object;
using namespace std::chrono_literals;

namespace
{
// Fixture whose scene can be reached from both sides: scripts use the global ::scene, the C++
// checks use the pointer scene, and both name one object. A test can therefore act through the
// script and check the C++ state, or the other way round.
struct SceneBinding : GuiBsTest
{
  void SetUp() override
  {
    // The job system starts before the base fixture and is ended after the base teardown, so a
    // detached load started by a test has its workers for as long as the base fixture is up.
    cpujobs::init();
    GuiBsTest::SetUp();
    // The click handler in ::h appends the id of the clicked object to ::log, so a test can read
    // which handlers ran and in what order. ::load passes the text's own length and, unless
    // handlers are given, null, which binds none.
    ASSERT_TRUE(
      run("::log <- []\n"
          "::h <- { click = function(o) { ::log.append(o.getFinalProp(\"id\")) } }\n"
          "::scene <- ScriptedGuiScene()\n"
          "::load <- function(markup, handlers = null) { ::scene.loadSceneFromText(markup, markup.len(), handlers) }\n"))
      << out();
    scene = sceneOf("scene");
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override
  {
    GuiBsTest::TearDown();
    // The include texts and the scene configuration belong to the process, not to the scene.
    // ConfigurationRecordAndGlobals changes them, and without this reset the next test in the same
    // process would start with its values.
    vxgui::set_pre_include_css_str(nullptr);
    vxgui::set_post_include_css_str(nullptr);
    vxgui::set_pre_include_css(nullptr);
    vxgui::set_post_include_css(nullptr);
    vxgui_scene_config() = VxguiSceneConfig();
    cpujobs::term(true);
  }
  // Counts the direct children of the object with this id, or of the root for a null id. The
  // answer -1 means there is no such object or no gui scene, which keeps it apart from 0, an
  // object without children.
  int children(const char *id)
  {
    Object *o = id ? find(scene, id) : (scene->getGuiScene() ? scene->getGuiScene()->root : nullptr);
    return o ? int(o->children.size()) : -1;
  }
  // True when the script stopped with an error and the report contains the given text. The output
  // is cleared first, so a message left by an earlier run cannot satisfy the check.
  bool fails(const std::string &src, const char *error)
  {
    out().clear();
    bool ok = run(src);
    return !ok && errorSaid(error);
  }
  ScriptedGuiScene *scene = nullptr;
};
} // namespace

TEST_F(SceneBinding, LoadingFromTextWithItsLength)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='a' } box{ id:t='b' }\")")) << out();
  EXPECT_EQ(children(nullptr), 2);
  // A negative length loads an empty scene, with handler lists.
  ASSERT_TRUE(run("::scene.loadSceneFromText(\"box{ id:t='a' }\", -5, null)")) << out();
  // The negative length did not leave the old scene in place: its two boxes are gone.
  EXPECT_EQ(children(nullptr), 0);
  EXPECT_TRUE(scene->hasHandlerLists());
  // A float length is cut to an integer: 15.9 reads the first block only.
  ASSERT_TRUE(run("::scene.loadSceneFromText(\"box{ id:t='a' }box{ id:t='b' }\", 15.9, null)")) << out();
  // The first block is exactly 15 characters long, so 15.9 cut to 15 ends right after its closing
  // brace. Rounding to 16 would take in the first letter of the second block.
  EXPECT_EQ(children(nullptr), 1);
  EXPECT_NE(find(scene, "a"), nullptr);
  // A string length is the argument error and loads nothing.
  EXPECT_TRUE(fails("::scene.loadSceneFromText(\"box{}\", \"5\", null)\n::marker <- 1", "Incorrect function argument"));
  // The second script line sets marker and runs only if the first did not raise. A null marker
  // shows that the bad argument stopped the script instead of just being reported.
  EXPECT_TRUE(global("marker").isNull());
  EXPECT_EQ(children(nullptr), 1);
  // Text that does not parse reports and keeps the scene.
  EXPECT_TRUE(fails("::load(\"box{ \")", "Error loading scene"));
  EXPECT_EQ(children(nullptr), 1);
}

// Scripts and skins are data: the layer's own reporter, unless a host installs another, raises
// a misuse in the script and the process goes on.
TEST(SceneBindingDefaults, TheDefaultReporterRaisesAndGoesOn)
{
  EXPECT_EQ(gui_bs_error_reporter, &gui_bs_script_error_reporter);
}

TEST_F(SceneBinding, LoadingFromFilesAndBlocks)
{
  VxTempDir tmp;
  // The value of on_click is the name of a slot in the handler table given to the load, here the
  // click function of ::h.
  std::string file = tmp.write("scene.blk", "box{ id:t='f'; on_click:t='click' }\n");
  ASSERT_TRUE(run("::scene.loadScene(\"" + file + "\", ::h)")) << out();
  ASSERT_NE(find(scene, "f"), nullptr);
  raise(find(scene, "f"), vxgui::EV_CLICK);
  EXPECT_EQ(shown("return ::log"), "[\"f\"]");
  EXPECT_TRUE(fails("::scene.loadScene(\"" + tmp.path() + "/missing.blk\", null)", "Failed to load GUI markup from"));
  // A markup file that does not read says where.
  std::string broken = tmp.write("broken.blk", "box{\n  id:t='f\n}\n");
  EXPECT_TRUE(fails("::scene.loadScene(\"" + broken + "\", null)", (broken + ":2:").c_str())) << out();
  ASSERT_TRUE(run("local b = DataBlock()\nb.addNewBlock(\"box\").setStr(\"id\", \"db\")\n"
                  "::scene.loadSceneFromDataBlock(b, null)"))
    << out();
  EXPECT_NE(find(scene, "db"), nullptr);
  // The first argument is a plain table, which is not taken for a DataBlock.
  EXPECT_TRUE(fails("::scene.loadSceneFromDataBlock({}, null)", "Incorrect function argument"));
}

TEST_F(SceneBinding, ArgumentKindsThisAndMissingArguments)
{
  // The cases below run in order on this one scene, so what a succeeding case changes stays for
  // the later ones. The box is the target of the edit cases and is still needed after the loop. In
  // the cases with call, the first argument becomes the function's this.
  ASSERT_TRUE(run("::load(\"box{ id:t='a' }\")")) << out();
  struct Case
  {
    const char *src;
    const char *error; // null: succeeds
  } cases[] = {
    {"::scene.showCursor(0)", nullptr},
    {"::scene.showCursor(\"no\")", "Incorrect function argument"},
    {"::scene.loadScene()", "Incorrect function argument"},
    {"::scene.simulateMouseClick(1, 2)", "Incorrect function argument"},
    {"::scene.simulateMouseClick(1, 2, 99)", nullptr},
    {"::scene.closeScene.call({})", "Incorrect function argument"},
    {"::scene.closeScene.call(::scene.getRoot())", "Incorrect function argument"},
    {"::scene.getRoot.call(DataBlock())", "Incorrect function argument"},
    {"::scene.replaceContent.call({}, \"a\", \"f\", null)", "Incorrect function argument"},
    {"::scene.replaceContent(\"a\")", "Incorrect function argument"},
    {"::scene.replaceContentFromText(\"a\", 5, 5, null)", "Incorrect function argument"},
    {"::scene.appendWithBlk(\"a\", 7)", "Incorrect function argument"},
    {"::scene.appendWithBlk(\"a\", null)", nullptr},
    {"::scene.updateTooltip(null)", nullptr},
    {"::scene.updateTooltip(5)", "Incorrect function argument"},
    {"::scene.calcString(\"10+5\", null)", nullptr},
    {"::scene.isAsyncJobDone(\"x\")", "Incorrect function argument"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.src);
    out().clear();
    bool ok = run(c.src);
    if (c.error)
    {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(errorSaid(c.error)) << out();
    }
    else
      EXPECT_TRUE(ok) << out();
  }
  // Also shows that the refused showCursor("no"), which ran after showCursor(0), did not turn the
  // cursor back on.
  EXPECT_FALSE(scene->getGuiScene()->isCursorShown()) << "showCursor(0) hid it";
  // An object whose object is gone is not an object argument.
  ASSERT_TRUE(run("::gone <- ::scene.a\n::scene.destroyElement(::gone)")) << out();
  EXPECT_TRUE(fails("::scene.updateTooltip(::gone)", "Incorrect function argument"));
  // Drops the script's last handle to the destroyed object before teardown.
  ASSERT_TRUE(run("::gone = null"));
}

TEST_F(SceneBinding, WithoutAGuiSceneTheForwardsAnswerTheirDefaults)
{
  // Nothing has been loaded in this test, so there is no gui scene behind ::scene. The calls must
  // answer without raising, and the two detached calls answer -1 where a started job would give a
  // positive id.
  EXPECT_EQ(shown("return [::scene.isAsyncJobDone(0), ::scene.loadSceneDetached(null, DataBlock(), true), "
                  "::scene.applyPendingChangesForDetached(null, false), ::scene.getRoot(), ::scene.getSelectedObject(), "
                  "::scene.hasModalObject(), ::scene.calcString(\"5\", null), ::scene.getConstantValue(\"c\"), "
                  "::scene.addCssFromFile(\"x.css\"), ::scene.noSuchId]"),
    "[false,-1,-1,null,null,false,0,null,false,null]")
    << out();
  // This call succeeds for the script as well; the missing gui scene shows only as one log
  // message.
  ASSERT_TRUE(run("::scene.initCursor(\"c.blk\", \"normal\")")) << out();
  EXPECT_EQ(logCount("initCursor(c.blk, normal) called with no loaded gui scene"), 1);
}

TEST_F(SceneBinding, DetachedLoadingPolledToDone)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='panel' }\")")) << out();
  // The job replaces the panel's properties too: it is kept by pointer here.
  Object *panel = find(scene, "panel");
  ASSERT_NE(panel, nullptr);
  // The panel is marked detached and the input blocked before the job starts, and both are undone
  // only after the job is done. The loop makes 50 rows, r0 to r49, the count checked at the end.
  ASSERT_TRUE(run("::panel <- ::scene.panel\n"
                  "::scene.markObjectDetached(::panel)\n"
                  "::scene.blockSceneInput(\"wait\")\n"
                  "local b = DataBlock()\nfor (local i = 0; i < 50; i++) b.addNewBlock(\"row\").setStr(\"id\", \"r\" + i)\n"
                  "::job <- ::scene.loadSceneDetached(::panel, b, true)"))
    << out();
  // A positive id means a job was started; -1 is the refusal, as for the foreign object below.
  EXPECT_EQ(shown("return ::job > 0"), "true");
  EXPECT_EQ(scene->getGuiScene()->inputLock, 1) << "the input is blocked meanwhile";
  // Polled as a script would, once a frame; bounded.
  bool done = false;
  // At most 2000 polls with 5 ms of sleep after each that is not done, so a job that never ends
  // fails the test after some 10 seconds instead of hanging it.
  for (int i = 0; i < 2000 && !done; i++)
  {
    done = shown("return ::scene.isAsyncJobDone(::job)") == "true";
    if (!done)
      std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(done);
  ASSERT_TRUE(run("::scene.unblockSceneInput()\n::scene.markObjectAttached(::panel)\n::panel = null")) << out();
  // Counted through the pointer taken before the load, since the panel can no longer be relied on
  // to have its id.
  EXPECT_EQ(panel->children.size(), 50);
  EXPECT_EQ(scene->getGuiScene()->inputLock, 0);
  // Objects of another scene are not loaded into.
  vxgui::ObjScene &other = host();
  other.resetRoot();
  setGlobal("foreign", other.root);
  EXPECT_EQ(shown("return ::scene.loadSceneDetached(::foreign, DataBlock(), false)"), "-1");
  // Releases the script's handle to the other scene's root before teardown.
  ASSERT_TRUE(run("::foreign = null"));
}

TEST_F(SceneBinding, StructuralEditsBindTheirHandlers)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='list'; box{ id:t='old'; on_click:t='click' } } box{ id:t='modalParent' }\", ::h)"))
    << out();
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 1);
  ASSERT_TRUE(run("::scene.appendWithBlk(\"list\", \"box{ id:t='end'; on_click:t='click' }\", ::h)\n"
                  "::scene.prependWithBlk(::scene.list, \"box{ id:t='front'; on_click:t='click' }\", ::h)\n"
                  "::scene.appendWithBlk(\"list\", \"box{ id:t='quiet'; on_click:t='click' }\")"))
    << out();
  Object *list = find(scene, "list");
  // The list starts as old. Appending end, prepending front and appending quiet gives front, old,
  // end, quiet, hence front at index 0 and end at index 2.
  ASSERT_EQ(list->children.size(), 4);
  EXPECT_EQ(list->children[0], find(scene, "front"));
  EXPECT_EQ(list->children[2], find(scene, "end"));
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 3) << "no handlers given: none bound";
  ASSERT_TRUE(run("::scene.replaceContentFromText(\"list\", \"box{ id:t='fresh'; on_click:t='click' }\", 1000, ::h)"))
    << out();
  // All four earlier children are gone. The length 1000 is larger than the text, which is
  // accepted.
  EXPECT_EQ(list->children.size(), 1);
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 1) << "the old content's records went with it";
  raise(find(scene, "fresh"), vxgui::EV_CLICK);
  ASSERT_TRUE(run("local e = ::scene.createElement(::scene.list, \"box\", ::h)\n"
                  "e.id = \"made\"\n"
                  "::log.append(::show([e.getFinalProp(\"tag\"), e.getParent().isEqual(::scene.list)]))"))
    << out();
  // The second entry is a string, because show had already turned the array into text before it
  // was appended; shown again, it appears in quotes of its own.
  EXPECT_EQ(shown("return ::log"), "[\"fresh\",\"[\"box\",true]\"]");
  EXPECT_TRUE(fails("::scene.createElement(null, \"box\", null)", "Bad parent for createElement"));
  EXPECT_TRUE(fails("::scene.createElementByObject(::scene.list, \"/no/such.blk\", \"box\", null)", "Failed to load"));
  // A string is looked up as an id and the report names it, while the number in the next check is
  // neither an id nor an object and gets a different error.
  EXPECT_TRUE(fails("::scene.replaceContent(\"nobody\", \"x.blk\", null)", "Object with id = 'nobody' not found"));
  EXPECT_TRUE(fails("::scene.replaceContent(5, \"x.blk\", null)", "BrinselError: can't get gui object"));

  VxTempDir tmp;
  std::string file = tmp.write("modal.blk", "id:t='dialog'\nbox{ id:t='ok'; on_click:t='click' }\n");
  EXPECT_EQ(shown("local m = ::scene.loadModal(\"modalParent\", \"" + file +
                  "\", \"window\", ::h)\n"
                  "return [m.getFinalProp(\"order-popup\"), ::scene.hasModalObject(), m.getFinalProp(\"tag\")]"),
    "[\"yes\",true,\"window\"]")
    << out();
  // The handlers given to loadModal are bound too: this click must add the newest entry of ::log.
  raise(find(scene, "ok"), vxgui::EV_CLICK);
  EXPECT_EQ(shown("return ::log.top()"), "\"ok\"");
}

TEST_F(SceneBinding, DestroyElementAnswersNothingToScripts)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='a' } box{ id:t='b' }\")\n"
                  "::other <- ScriptedGuiScene()\n"
                  "::other.loadSceneFromText(\"box{ id:t='o' }\", 100, null)"))
    << out();
  // Only the last of the four calls destroys anything, yet the script sees null for each. The C++
  // method returns the real outcome, which is why the checks below call it directly.
  EXPECT_EQ(shown("return [::scene.destroyElement(::other.o), ::scene.destroyElement(::scene.getRoot()), "
                  "::scene.destroyElement(null), ::scene.destroyElement(::scene.a)]"),
    "[null,null,null,null]")
    << out();
  // A clone is made in its object's scene only.
  EXPECT_TRUE(fails("::scene.b.getClone(::other.o)", "Incorrect function argument"));
  ScriptedGuiScene *other = sceneOf("other");
  EXPECT_NE(find(other, "o"), nullptr) << "another scene's object stays";
  EXPECT_FALSE(scene->destroyElement(find(other, "o")));
  EXPECT_FALSE(scene->destroyElement(scene->getRoot()));
  EXPECT_TRUE(scene->destroyElement(find(scene, "b")));
  EXPECT_NE(scene->getRoot(), nullptr) << "the root stays";
  // This one was removed by the script call above, b by the C++ call.
  EXPECT_EQ(find(scene, "a"), nullptr);
  EXPECT_EQ(find(scene, "b"), nullptr);
  ASSERT_TRUE(run("::other = null"));
}

TEST_F(SceneBinding, ElementsAndClonesPastTheDepthLimitAreNull)
{
  // A chain as deep as a tree may grow, below the loaded object "top": what scripts make or
  // copy below its deepest object is refused, reported once each, freed, and answered null.
  ASSERT_TRUE(run("::load(\"box{ id:t='top' }\")")) << out();
  vxgui::ObjScene *gs = scene->getGuiScene();
  Object *deep = find(scene, "top");
  ASSERT_NE(deep, nullptr);
  // Each turn hangs one new child under the last, so the depth grows by one until the limit. The
  // assertion on the parent also ends the loop if an insert is refused: deep would otherwise move
  // to an unattached object and the limit might never be reached.
  while (deep->depth() < vxgui::MAX_TREE_DEPTH)
  {
    Object *c = gs->createObject(deep);
    gs->insertChild(deep, c, -1);
    ASSERT_EQ(c->parent, deep);
    deep = c;
  }
  deep->setProp(vxgui::PROP_ID, "deep");
  deep->resetFinalProps();
  vxgui_test::ErrorRecorder errors;
  vxgui::ObjScene::IErrorHandler *previous = gs->errorHandler;
  gs->errorHandler = &errors;
  // Taken after the chain is built, so a difference later can come only from the two refused
  // calls.
  const int live = vxgui::live_table::live_count();
  EXPECT_EQ(shown("return [::scene.createElement(::scene.deep, \"box\", ::h), ::scene.top.getClone(::scene.deep)]"),
    "[null,null]")
    << out();
  EXPECT_EQ(errors.count("object tree deeper than 1024 levels"), 2);
  EXPECT_TRUE(deep->children.empty());
  EXPECT_EQ(vxgui::live_table::live_count(), live) << "the refused objects are freed";
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 0);
  // The recorder is a local of this test and dies before TearDown runs, so the scene must not keep
  // pointing at it. The checks since the swap are EXPECT ones, because a failing ASSERT would
  // return before this line.
  gs->errorHandler = previous;
}

TEST_F(SceneBinding, RecalcOnNextFrameMarksTheLastObjectGiven)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='a' } box{ id:t='b' }\")\n"
                  "::scene.recalcOnNextFrame(::scene.a)\n"
                  "::scene.recalcOnNextFrame(::scene.b)"))
    << out();
  Object *a = find(scene, "a"), *b = find(scene, "b");
  // The bit is cleared on both objects after the requests, so finding it set later proves that act
  // set it.
  a->setStateBits(0, vxgui::OS_APPLY_NEEDED);
  b->setStateBits(0, vxgui::OS_APPLY_NEEDED);
  scene->act(0.01f);
  EXPECT_FALSE(b->stateFlags() & vxgui::OS_APPLY_NEEDED) << "not before the next frame";
  // The test moves the frame counter by hand; the act call before this one still ran in the frame
  // of the request.
  frame_counter++;
  scene->act(0.01f);
  // The scene keeps a single request: asking for b replaced the one for a.
  EXPECT_FALSE(a->stateFlags() & vxgui::OS_APPLY_NEEDED);
  EXPECT_TRUE(b->stateFlags() & vxgui::OS_APPLY_NEEDED);
  EXPECT_TRUE(scene->getGuiScene()->flags & vxgui::SF_CHANGED);
  // An object destroyed before its frame is never touched.
  ASSERT_TRUE(run("::scene.recalcOnNextFrame(::scene.a)\n::scene.destroyElement(::scene.a)")) << out();
  frame_counter++;
  scene->act(0.01f);
  // The value -1 means no request is pending: the one for the destroyed object was dropped, not
  // left for a later frame.
  EXPECT_EQ(scene->recalcFrame, -1);
}

TEST_F(SceneBinding, LookupByIdAndBuiltInInstanceFunctions)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='okButton' }\")")) << out();
  // Dividing the scene by an id looks the object up like a member access does, and an unknown id
  // or a number as key gives null instead of an error. isEqual compares the scenes behind the
  // script objects, so the scene reached through the root is equal and a new one is not.
  EXPECT_EQ(shown("return [typeof ::scene.tostring(), ::scene.okButton.isEqual(::scene / \"okButton\"), "
                  "::scene.noSuchId, ::scene[5], ::scene.getclass() == ScriptedGuiScene, ::scene.isEqual(::scene), "
                  "::scene.isEqual(::scene.getRoot().getScene()), ::scene.isEqual(ScriptedGuiScene()), "
                  "::scene.getRoot().isEqual(::scene[\"\"])]"),
    "[\"string\",true,null,null,true,true,true,false,false]")
    << out();
}

TEST_F(SceneBinding, ConfigurationRecordAndGlobals)
{
  // The two calls give separate script objects, so c1 == c2 is false, but both stand for the one
  // record in C++. What is written through c1 is read through c2 and by the two checks below.
  EXPECT_EQ(shown("local c1 = ::scene.getSceneConfig(), c2 = ::scene.getSceneConfig()\n"
                  "c1.gamepadCursorSpeed = 2.5\nc1.joystickScrollAxisV = 7\n"
                  "return [c2.gamepadCursorSpeed, c2.joystickScrollAxisV, c2.gamepadCursorNonLin, c1 == c2]"),
    "[2.5,7,2.5,false]")
    << out();
  EXPECT_EQ(vxgui_scene_config().gamepadCursorSpeed, 2.5f);
  EXPECT_EQ(vxgui_scene_config().joystickScrollAxisV, 7);

  EXPECT_EQ(shown("return [display_scale(), is_display_scale_available(), typeof screen_width(), "
                  "get_vxgui_mouse_cursor_pos().len(), get_vxgui_mouse_cursor_pos_RC().len()]"),
    "[1,false,\"float\",2,2]")
    << out();
  EXPECT_EQ(shown("set_vxgui_pre_include_css_str(\"root { color: red; }\")\nlocal a = get_vxgui_pre_include_css_str()\n"
                  "set_vxgui_pre_include_css_str(\"\")\nset_vxgui_post_include_css_str(\"x {}\")\n"
                  "return [a, get_vxgui_pre_include_css_str(), get_vxgui_post_include_css_str()]"),
    "[\"root { color: red; }\",\"\",\"x {}\"]")
    << out();
  EXPECT_EQ(vxgui::get_pre_include_css_str(), nullptr) << "the empty text clears the setting";
  ASSERT_TRUE(run("set_vxgui_pre_include_css(\"pre.css\")\nset_vxgui_post_include_css(\"\")")) << out();
  EXPECT_STREQ(vxgui::get_pre_include_css(), "pre.css");
  EXPECT_TRUE(fails("set_vxgui_pre_include_css_str(5)", "Incorrect function argument"));

  EXPECT_EQ(shown("return [INITIALIZER_UNKNOWN, INITIALIZER_INPUT, INITIALIZER_INTERNAL_EVENT, INITIALIZER_INIT]"),
    "[0,1,2,3]");
  // As every read-only constant of the binding layer, a write ends the process.
  EXPECT_EXIT(run("INITIALIZER_INPUT = 5"), ::testing::ExitedWithCode(1), "Cannot write to constant: INITIALIZER_INPUT");
  // EXPECT_EXIT runs the write in a child process, so only that process ends. This one goes on and
  // still reads the old value.
  EXPECT_EQ(shown("return INITIALIZER_INPUT"), "1");
}

TEST_F(SceneBinding, UpdatesDisabledKeepChangesPending)
{
  ASSERT_TRUE(run("::load(\"box{ id:t='a' }\")\n::scene.setUpdatesEnabled(false, false)\n"
                  "::scene.a.text = \"changed\"\n::scene.applyPendingChanges(true)"))
    << out();
  // The flag outlives even the explicit applyPendingChanges(true) in the script above.
  vxgui::ObjScene *gs = scene->getGuiScene();
  EXPECT_TRUE(gs->flags & vxgui::SF_CHANGED) << "kept while updates are off";
  ASSERT_TRUE(run("::scene.setUpdatesEnabled(true, true)")) << out();
  // No separate apply call was made: turning the updates on with true as second argument handled
  // the pending change itself.
  EXPECT_FALSE(gs->flags & vxgui::SF_CHANGED);
  // An expression is calculated to an integer, 10+5 to 15 and 2.4 to 2, and text that is no
  // expression gives 0 without raising.
  EXPECT_EQ(shown("return [::scene.calcString(\"10+5\", null), ::scene.calcString(\"2.4\", null), "
                  "::scene.calcString(\"((\", null)]"),
    "[15,2,0]")
    << out();
}
