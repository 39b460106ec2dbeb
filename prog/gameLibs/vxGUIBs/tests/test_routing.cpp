// Routing object events to script handlers: "on_" at once and before "_on_", "_on_" at the next
// act, the handler texts ("::name", "::table.name", names looked up whole in the handlers
// value), the parameters a handler declares, missing functions, the event filters and texts,
// sounds, objects that behaviours keep outside the tree, and scenes without handlers.
#include "guiBsKit.h"

#include <guiTestBehaviour.h>

#include <vxGUI/vxGuiIds.h>

using namespace guibs_test;
using vxgui::Object;

namespace
{
// Stands in for the game's sound output and keeps the played names in order. Each name is copied
// into a string, so the list does not depend on the caller's buffer.
struct SoundRecorder : ScriptedGuiScene::ISoundPlayer
{
  void play(const char *name) override { played.push_back(name); }
  std::vector<std::string> played;
};

// Each handler in ::h leaves its own mark in ::calls, so one comparison of that array shows which
// handlers ran, in what order, with which arguments and with which `this`.
struct Routing : GuiBsTest
{
  // Loads the markup into ::scene with ::h as handlers; calls are appended to ::calls.
  ScriptedGuiScene *load(const std::string &markup)
  {
    // The markup is pasted into a verbatim script string, so it must not contain a double quote;
    // the tests quote their attributes with single ones. "dotted.name" is one key of ::h, not a
    // path.
    std::string src = "::calls <- []\n"
                      "::h <- {\n"
                      "  a = function() { ::calls.append(\"a\") }\n"
                      "  b = function() { ::calls.append(\"b\") }\n"
                      "  args = function(o, i, t) { ::calls.append((o == null ? \"null\" : o.getFinalProp(\"id\")) + \"|\" "
                      "+ i + \"|\" + t) }\n"
                      "  four = function(o, i, t, x) { ::calls.append(\"four\") }\n"
                      "  who = function() { ::calls.append(this == ::h ? \"h\" : \"other\") }\n"
                      "}\n"
                      "::h[\"dotted.name\"] <- function() { ::calls.append(\"dotted\") }\n"
                      "::onRoot <- function() { ::calls.append(this == ::getroottable() ? \"root\" : \"other\") }\n"
                      "::t <- { f = function() { ::calls.append(this == ::t ? \"t\" : \"other\") } }\n"
                      "::scene <- ScriptedGuiScene()\n"
                      "local text = @\"" +
                      markup +
                      "\"\n"
                      "::scene.loadSceneFromText(text, text.len(), ::h)\n";
    // The result is not checked here: loading markup with missing functions raises a script error,
    // yet the scene exists and the test for that case needs it back. Callers check the pointer
    // instead.
    run(src);
    return sceneOf("scene");
  }
  std::string calls() { return shown("return ::calls"); }
};
} // namespace

// An object with both properties uses only the immediate one. One with just the deferred form
// queues its call, and the next act runs it once.
TEST_F(Routing, OnFirstAndAtOnceDeferredAtTheNextAct)
{
  ScriptedGuiScene *s = load("box{ id:t='both'; on_click:t='a'; _on_click:t='b' }"
                             "box{ id:t='late'; _on_click:t='args' }");
  ASSERT_NE(s, nullptr) << out();
  raise(find(s, "both"), vxgui::EV_CLICK);
  EXPECT_EQ(calls(), "[\"a\"]") << "on_ wins and runs at once";
  raise(find(s, "late"), vxgui::EV_CLICK);
  EXPECT_EQ(calls(), "[\"a\"]") << "_on_ waits for the act";
  // The count is 1, not 2: the click on "both" queued nothing for its _on_click.
  EXPECT_EQ(s->delayedCount(), 1);
  s->act(0.01f);
  // The event's object and data are not kept for the deferred call, so "args" gets a null object,
  // 0 and an empty text.
  EXPECT_EQ(calls(), "[\"a\",\"null|0|\"]") << "no object, 0 and \"\" for its parameters";
  s->act(0.01f);
  EXPECT_EQ(calls(), "[\"a\",\"null|0|\"]");
}

TEST_F(Routing, HandlerTextsNameTheirFunctionAndThis)
{
  // One box for each way to name a function: a root function, a key with a dot in it, a member of
  // a root table, and a plain name. The last box sends four events to one handler.
  ScriptedGuiScene *s = load("box{ id:t='r'; on_click:t='::onRoot' }"
                             "box{ id:t='d'; on_click:t='dotted.name' }"
                             "box{ id:t='t'; on_click:t='::t.f' }"
                             "box{ id:t='w'; on_click:t='who' }"
                             "box{ id:t='p'; on_click:t='args'; on_r_click:t='args'; on_link_click:t='args'; "
                             "on_link_rclick:t='args' }");
  ASSERT_NE(s, nullptr) << out();
  for (const char *id : {"r", "d", "t", "w"})
    raise(find(s, id), vxgui::EV_CLICK);
  // `this` is the table the function was found in: the root table for ::onRoot, ::t for ::t.f and
  // the handlers table for "who".
  EXPECT_EQ(calls(), "[\"root\",\"dotted\",\"t\",\"h\"]");

  // Only the link events pass their text; the right button calls on its release only.
  ASSERT_TRUE(run("::calls.clear()"));
  Object *p = find(s, "p");
  char link[] = "http://link";
  // The data of a right button event points to a bool, and only true, the release, leads to a
  // call.
  bool pressed = false, released = true;
  raise(p, vxgui::EV_LINK_CLICK, link);
  raise(p, vxgui::EV_LINK_RCLICK, link);
  raise(p, vxgui::EV_LINK_CLICK, nullptr);
  raise(p, vxgui::EV_CLICK, link);
  raise(p, vxgui::EV_R_CLICK, &pressed);
  raise(p, vxgui::EV_R_CLICK, &released);
  // Six events give five entries. The two link events carry the text, a null text becomes an empty
  // one, the plain click ignores its data, and the right press adds nothing.
  EXPECT_EQ(calls(), "[\"p|1|http://link\",\"p|1|http://link\",\"p|1|\",\"p|1|\",\"p|1|\"]");
}

TEST_F(Routing, ReportsMissingFunctionsAndTooManyParameters)
{
  // The report is raised in the script that loaded the scene, after every other handler bound.
  ScriptedGuiScene *s = load("box{ id:t='m'; on_click:t='nope' }"
                             "box{ id:t='ok'; on_click:t='a' }"
                             "box{ id:t='f'; on_click:t='four' }"
                             "box{ id:t='n'; on_click:t='::nothingHere.x' }");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(reported("Missing function 'nope'"));
  EXPECT_TRUE(reported("Missing function '::nothingHere.x'"));
  EXPECT_TRUE(errorSaid("Missing function 'nope'")) << out();
  // Only "ok" and "f" are bound. The function with four parameters passes here because its
  // parameter count is checked when it is called.
  EXPECT_EQ(s->handlerCount(vxgui::EV_CLICK), 2);
  raise(find(s, "m"), vxgui::EV_CLICK);
  raise(find(s, "ok"), vxgui::EV_CLICK);
  EXPECT_EQ(calls(), "[\"a\"]");
  // Nothing is appended: the call is refused with a report, not made with fewer arguments.
  raise(find(s, "f"), vxgui::EV_CLICK);
  EXPECT_EQ(calls(), "[\"a\"]");
  EXPECT_TRUE(reported("Callback function must have not more than 3 parameters. callHandlerFunc(four, )"));
}

TEST_F(Routing, FiltersAndSounds)
{
  ScriptedGuiScene *s = load("box{ id:t='d'; on_dbl_click:t='a'; snd_dbl_click:t='ding'; snd_click:t='clack'; "
                             "on_click:t='b' }");
  ASSERT_NE(s, nullptr) << out();
  SoundRecorder sounds;
  // The scene holds a bare pointer to this local recorder, so it is set back to null before the
  // test ends.
  s->soundPlayer = &sounds;
  Object *d = find(s, "d");
  d->enable(false);
  raise(d, vxgui::EV_DBL_CLICK);
  EXPECT_EQ(calls(), "[]") << "no handler for a disabled object";
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"ding"})) << "its input sound plays";
  d->enable(true);
  raise(d, vxgui::EV_DBL_CLICK);
  // Sounds only for input: the internal initializer plays nothing.
  d->dispatchEvent(vxgui::EV_CLICK, ScriptedGuiScene::INITIALIZER_INTERNAL_EVENT, nullptr, nullptr, nullptr, 2);
  // "b" comes from the click sent with the internal initializer, so its handler ran. The sound
  // list below still has two entries, without "clack".
  EXPECT_EQ(calls(), "[\"a\",\"b\"]");
  EXPECT_EQ(sounds.played, (std::vector<std::string>{"ding", "ding"}));
  ASSERT_TRUE(run("::scene.playSound(\"beep\"); ::scene.playSound(\"\")"));
  EXPECT_EQ(sounds.played.back(), "beep");
  // Two "ding" and one "beep": the empty name never reached the player.
  EXPECT_EQ(sounds.played.size(), 3u);
  s->soundPlayer = nullptr;
}

// Calls onUserEvent directly on a scene that has no handler lists, once before any load and once
// after closeScene. Both must return without a handler call or a sound.
TEST_F(Routing, NothingBeforeTheFirstLoadOrAfterClosing)
{
  ASSERT_TRUE(run("::calls <- []\n::scene <- ScriptedGuiScene()"));
  ScriptedGuiScene *s = sceneOf("scene");
  SoundRecorder sounds;
  s->soundPlayer = &sounds;
  vxgui::ObjScene &other = host();
  other.resetRoot();
  // The object comes from the host scene and has a click sound under the property id this scripted
  // scene looks up, so a missing guard would show up as a played "clack".
  other.root->setProp(s->soundPropIds[vxgui::EV_CLICK], "clack");
  EXPECT_FALSE(s->hasHandlerLists());
  s->onUserEvent(vxgui::EV_CLICK, other.root, nullptr, 1);
  s = load("box{ id:t='x'; on_click:t='a' }");
  // load() put a new ScriptedGuiScene into ::scene, so the player has to be set again on the new
  // one.
  s->soundPlayer = &sounds;
  EXPECT_TRUE(s->hasHandlerLists());
  ASSERT_TRUE(run("::scene.closeScene()"));
  EXPECT_FALSE(s->hasHandlerLists());
  EXPECT_EQ(s->getGuiScene(), nullptr);
  s->onUserEvent(vxgui::EV_CLICK, other.root, nullptr, 1);
  EXPECT_EQ(calls(), "[]");
  EXPECT_TRUE(sounds.played.empty());
  s->soundPlayer = nullptr;
}

TEST_F(Routing, ObjectsBehavioursKeepOutsideTheTreeAreBound)
{
  // A double of the drop box: its object answers command 23 with a copy kept outside the tree.
  vxgui_test::TestBehaviour keeper("ownedCopyKeeper", vxgui::BM_COMMAND);
  ASSERT_TRUE(keeper.install());
  vxgui::ObjScene *gs = nullptr;
  Object *copy = nullptr;
  // The hook captures by reference because copy is still null here. It is filled in after the
  // scene has loaded, and until then the hook writes nothing.
  keeper.hook = [&](vxgui_test::BhvCall &c) {
    if (c.op == "command" && c.a == vxgui::CMD_GET_OBJECT_BY_INDEX && copy)
      *static_cast<void **>(c.data) = copy;
  };
  keeper.answerAlways("command", 1);
  // A length past the text's end reads the text and no further.
  ASSERT_TRUE(run("::calls <- []\n::h <- { a = function() { ::calls.append(\"copy\") } }\n::scene <- ScriptedGuiScene()\n"
                  "::scene.loadSceneFromText(\"box{ id:t='box' }\", 1000, null)"))
    << out();
  ScriptedGuiScene *s = sceneOf("scene");
  gs = s->getGuiScene();
  ASSERT_NE(gs, nullptr);
  Object *box = find(s, "box");
  ASSERT_NE(box, nullptr);
  copy = gs->createObject(nullptr);
  // The copy has no parent, so the scene tracks it in this list instead of the tree.
  gs->detachedObjs.push_back(copy);
  copy->setProp(vxgui::add_name_id("on_click"), "a");
  box->behaviours.push_back(&keeper);
  box->updateBhvMask();
  s->bindHandlers(box, global("h"));
  // The box has no handler property of its own, so the single record belongs to the copy that the
  // behaviour handed out.
  EXPECT_EQ(s->handlerCount(vxgui::EV_CLICK), 1);
  raise(copy, vxgui::EV_CLICK);
  EXPECT_EQ(calls(), "[\"copy\"]");
  // Taken apart by hand, in order: the box lets go of the local behaviour, the scene's list drops
  // the copy, and only then is the copy destroyed, so nothing keeps a pointer to it.
  box->behaviours.clear();
  box->updateBhvMask();
  gs->detachedObjs.erase(gs->detachedObjs.indexOf(copy));
  vxgui::ObjScene::destroyObject(copy);
}
