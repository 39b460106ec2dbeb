// Two scenes with two contexts in one process: each scene's elements draw with and measure
// through its own renderer, each runs on its own clock, keeps the keys, buttons and pointer its
// input leaves behind, and reads its own style includes; the process default sees none of it.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiContext.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <guiBhvScene.h>
#include <guiTestCallbacks.h>
#include <guiTestRenderer.h>

#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string.h>
#include <string>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ErrorRecorder;
using vxgui_test::RecordingRenderer;
using vxgui_test::UserEventLog;

namespace
{
std::atomic<int> clock_a{0}, clock_b{0};
int read_clock_a() { return clock_a.load(); }
int read_clock_b() { return clock_b.load(); }

const char *const SCENE = R"(
text{ id:t="label"; re-type:t="text"; text:t="Hello"; position:t="absolute"; pos:t="10,10"; }
button{ id:t="ok"; behaviour:t="button"; position:t="absolute"; pos:t="100,100"; size:t="100,40";
  input-transparent:t="no"; }
)";

// A host's world for one scene: its context with a recording renderer and a clock of its own,
// and the scene made with that context, driven as the viewer drives one.
struct World
{
  World(gui_msec_clock_t clock, float text_width, const char *pre_css)
  {
    ctx.msecClock = clock;
    ctx.preIncludeCssText = pre_css;
    {
      // The recording renderer puts itself in the current context's place.
      GuiContextScope in(ctx);
      renderer = std::make_unique<RecordingRenderer>();
    }
    renderer->textSizes["Hello"] = {text_width, 12};
    DataBlock settings;
    settings.setInt("rootW", 800);
    settings.setInt("rootH", 600);
    scene = new ObjScene(&settings, 1 << 16, &ctx);
    scene->errorHandler = &errors;
    scene->userEventNotify = &events;
    DataBlock blk;
    EXPECT_TRUE(blk.loadFromText(SCENE, int(strlen(SCENE))));
    EXPECT_TRUE(scene->loadScene(blk, nullptr, nullptr));
    frame();
  }
  ~World()
  {
    delete scene;
    GuiContextScope in(ctx);
    renderer.reset();
  }
  void frame()
  {
    scene->act(0.016f);
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    scene->render();
    scene->onMouseMoved(pointerX, pointerY);
  }
  void mouse(int type, int x, int y, uint32_t buttons)
  {
    pointerX = x;
    pointerY = y;
    scene->onMouseEvent(type, 0, x, y, int(buttons));
    frame();
  }
  Object *find(const char *id) { return scene->findObject(id); }
  // What holds in this world's context (the free functions read the current one).
  template <typename F>
  auto in(F f)
  {
    GuiContextScope scope(ctx);
    return f();
  }

  GuiContext ctx;
  std::unique_ptr<RecordingRenderer> renderer;
  ErrorRecorder errors;
  UserEventLog events;
  ObjScene *scene = nullptr;
  int pointerX = 0, pointerY = 0;
};

class GuiContexts : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    register_event_names();
    register_std_gui_factory();
    unregister_all_behaviours();
    register_std_behaviours();
    clock_a = 1000;
    clock_b = 50000;
    a = std::make_unique<World>(&read_clock_a, 50, "text { tooltip: from-a; }");
    b = std::make_unique<World>(&read_clock_b, 80, "text { tooltip: from-b; }");
  }
  void TearDown() override
  {
    b.reset();
    a.reset();
  }

  // The process default's renderer, in place for the whole test: no scene may reach it.
  RecordingRenderer defaultRenderer;
  std::unique_ptr<World> a, b;
};

std::string drawn_text(const RecordingRenderer &r)
{
  std::string all;
  for (const DrawCall &c : r.of(DrawCall::STRING))
    all += c.text + ";";
  return all;
}
} // namespace

TEST_F(GuiContexts, EachSceneDrawsAndMeasuresThroughItsOwnRenderer)
{
  EXPECT_EQ(&gui_renderer(), &defaultRenderer) << "outside any scene the default context is current";
  EXPECT_EQ(&gui_renderer(a->ctx), a->renderer.get());
  a->renderer->clear();
  b->renderer->clear();
  a->scene->render();
  EXPECT_EQ(drawn_text(*a->renderer), "Hello;");
  EXPECT_TRUE(b->renderer->calls.empty()) << "a's draw reached b's renderer";
  b->scene->render();
  EXPECT_EQ(drawn_text(*b->renderer), "Hello;");
  EXPECT_EQ(drawn_text(*a->renderer), "Hello;") << "b's draw reached a's renderer";
  EXPECT_TRUE(defaultRenderer.calls.empty()) << "a scene drew with the default renderer";

  // The text was measured by each scene's own renderer when it was laid out.
  EXPECT_EQ(a->find("label")->re->w, 50);
  EXPECT_EQ(b->find("label")->re->w, 80);
  // Each scene's load read the style include of its own context.
  EXPECT_STREQ(a->find("label")->finalProps().getStr(PROP_TOOLTIP), "from-a");
  EXPECT_STREQ(b->find("label")->finalProps().getStr(PROP_TOOLTIP), "from-b");
  EXPECT_EQ(get_pre_include_css_str(), nullptr) << "the default context has no include";
  EXPECT_FALSE(a->errors.has("unknown property") || b->errors.has("unknown property"));
}

TEST_F(GuiContexts, EachSceneRunsOnItsOwnClock)
{
  EXPECT_EQ(a->in([] { return gui_time_msec(); }), 1000);
  EXPECT_EQ(b->in([] { return gui_time_msec(); }), 50000);
  EXPECT_EQ(gui_time_msec(b->ctx), 50000);
  a->scene->requestUpdateIn(100);
  b->scene->requestUpdateIn(100);
  clock_a += 60;
  EXPECT_EQ(a->scene->nextUpdateDelay(), 40);
  EXPECT_EQ(b->scene->nextUpdateDelay(), 100) << "a's clock moved b's timer";
  clock_b += 100;
  EXPECT_EQ(b->scene->nextUpdateDelay(), 0);
  EXPECT_EQ(a->scene->nextUpdateDelay(), 40);

  // The act time of one scene's frames feeds its own synchronised animations only.
  a->scene->act(0.5f);
  a->scene->recalcChanged();
  EXPECT_FLOAT_EQ(a->ctx.syncTime, 0.5f);
  EXPECT_FLOAT_EQ(b->ctx.syncTime, 0.016f);
}

TEST_F(GuiContexts, APressInOneSceneDoesNotReachTheOther)
{
  // The button of a is pressed and held: its context has the button down, b's and the
  // default's have not, and b's pointer stays where b last saw it.
  b->mouse(0, 20, 20, 0);
  a->mouse(0, 150, 120, 0);
  a->mouse(1, 150, 120, 1);
  EXPECT_TRUE(a->in([] { return is_mouse_button_down(0); }));
  EXPECT_FALSE(b->in([] { return is_mouse_button_down(0); })) << "a's press reached b";
  EXPECT_FALSE(is_mouse_button_down(0)) << "a's press reached the default context";
  EXPECT_EQ(a->in([] { return get_mouse_cursor_pos(); }), (IPoint2i{150, 120}));
  EXPECT_EQ(b->in([] { return get_mouse_cursor_pos(); }), (IPoint2i{20, 20}));
  b->frame();
  a->mouse(2, 150, 120, 0);
  b->frame();
  EXPECT_EQ(a->events.take(), "pushed@ok click@ok");
  EXPECT_EQ(b->events.take(), "") << "b's button saw a's click";

  // A key typed into a is held in a's context only.
  a->scene->onKbdEvent(4, 30, 0, 'a');
  a->frame();
  b->frame();
  EXPECT_TRUE(a->in([] { return is_key_down(30); }));
  EXPECT_EQ(a->in([] { return get_key_char(30); }), 'a');
  EXPECT_FALSE(b->in([] { return is_key_down(30); })) << "a's key reached b";
  EXPECT_FALSE(is_key_down(30)) << "a's key reached the default context";
  a->scene->onKbdEvent(5, 30, 0, 0);
  a->frame();
  EXPECT_FALSE(a->in([] { return is_key_down(30); }));
}
