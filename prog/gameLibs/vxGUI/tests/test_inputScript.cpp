// Input scripts: the commands, what a scene raises while they run, and bad lines.
#include <vxGUI/vxGuiInputScript.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestInput.h>

#include <humanInput/vx_keyboard.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::add_input_box;
using vxgui_test::TestBehaviour;

namespace
{
struct Lines : IInputScriptOutput
{
  std::vector<std::string> lines;
  // Stores a std::string copy, so a line stays valid after the script has reused or freed the
  // buffer it passed in.
  void line(const char *text) override { lines.push_back(text); }
};

class GuiInputScript : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    register_event_names();
    // Key names are process-wide, so a table left by an earlier test is dropped before the driver
    // is created and init_keyboard_input builds a new one. The scripts need it to resolve words
    // such as LShift and Enter.
    release_key_names();
    HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
    init_keyboard_input();
    ASSERT_TRUE(keys.install());
    // A taken key goes no further, so the keys sent to the button add no "unhandled" lines to the
    // script's output.
    keys.answerAlways("onKey", BR_TAKEN);
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->resetRoot();
    // The button covers x 10 to 90 and y 10 to 40, so the scripts' point 20 20 lies on it and 300
    // 300 lies outside.
    ok = add_input_box(*scene, scene->root, "button", 10, 10, 80, 30, {"script-keys"},
      {{"id", "ok"}, {"input-transparent", "no"}, {"mouse-focusable", "yes"}});
  }
  void TearDown() override
  {
    scene.reset();
    release_key_names();
    HumanInput::destroy_all_class_drivers();
  }
  // Returns what the script printed whether or not it succeeded. With expect_ok false the caller
  // gets the error text, and the script itself is shown when the result differs.
  std::vector<std::string> run(const char *text, bool expect_ok = true)
  {
    Lines out;
    EXPECT_EQ(run_input_script(*scene, text, out), expect_ok) << text;
    return out.lines;
  }

  TestBehaviour keys{"script-keys", BM_KEY_DOWN | BM_KEY_UP};
  std::unique_ptr<ObjScene> scene;
  Object *ok = nullptr;
};
using Lines_ = std::vector<std::string>;
} // namespace

TEST_F(GuiInputScript, CommandsAndWhatTheSceneRaises)
{
  // The move raises the hover, the first click the focus event, and the second click a double
  // click without another focus event, since the button is already selected.
  EXPECT_EQ(run("# over the button\n"
                "move 20 20\n"
                "frame\n"
                "click\n"
                "frame 100\n"
                "click\n"
                "frame\n"),
    (Lines_{"event hover button#ok", "event set_focus button#ok", "event dbl_click button#ok"}))
    << "a click selects it; a second one 100 ms later is a double click";
  EXPECT_EQ(scene->selObj, ok);

  keys.clearCalls();
  // "key" sends a press and a release, while "keydown" and "keyup" send one half each. Three "key"
  // lines and one such pair therefore make eight onKey calls. A key may be given by name or by
  // number, as 31 is here.
  EXPECT_EQ(run("key A 'a'\nkeydown LShift\nkey 31 65\nkeyup LShift\nkey Enter\n"), Lines_{})
    << "the keys went to the selected button; the script ends with a frame";
  std::vector<std::pair<int, int>> got;
  for (const auto &c : keys.callsOf("onKey"))
    got.push_back({c.a, c.b});
  // Pairs of event type and key code in order of arrival: A is 30, LShift 42 and Enter 28. Key 31
  // goes down and up while 42 is still held.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{BM_KEY_DOWN, 30}, {BM_KEY_UP, 30}, {BM_KEY_DOWN, 42}, {BM_KEY_DOWN, 31},
                   {BM_KEY_UP, 31}, {BM_KEY_UP, 42}, {BM_KEY_DOWN, 28}, {BM_KEY_UP, 28}}));

  // The numbers after "unhandled mouse" are the event type, its data, x, y and the mask of held
  // buttons. Pressing button 1 gives mask 2, which is 1 << 1, and releasing it gives 0. The
  // pointer is off the button, so nothing there takes these events.
  EXPECT_EQ(run("move 300 300\nframes 2 10\nwheel -100\npress 1\nrelease 1\n"),
    (Lines_{"event unhover button#ok", "unhandled mouse 3 -100 300 300 0", "unhandled mouse 1 1 300 300 2",
      "unhandled mouse 2 1 300 300 0"}));
}

TEST_F(GuiInputScript, BadLinesStopTheScript)
{
  struct Case
  {
    const char *text;
    const char *error;
  } cases[] = {
    {"move 1\n", "error: line 1: move X Y"},
    {"# fine\npress 9\n", "error: line 2: a button 0 to 7"},
    {"key Nope\n", "error: line 1: a key name or number 0 to 255"},
    {"key M:LMB\n", "error: line 1: a key name or number 0 to 255"},
    {"key A 'ab'\n", "error: line 1: a character 'x' or a number"},
    {"keyup A 'a'\n", "error: line 1: a key name or number 0 to 255"},
    {"frames x\n", "error: line 1: frames N [MS]"},
    {"jump 1 2\n", "error: line 1: unknown command"},
    {"wheel 40000\n", "error: line 1: wheel AMOUNT"},
  };
  for (const Case &c : cases)
  {
    std::vector<std::string> out = run(c.text, false);
    // Has to be an ASSERT: calling back() on an empty vector is undefined.
    ASSERT_FALSE(out.empty()) << c.text;
    EXPECT_EQ(out.back(), c.error) << c.text;
  }
  // A trailing comment, an empty line and a line of spaces are accepted. There is no "frame" here,
  // so the hover comes from the frame that ends the script.
  EXPECT_EQ(run("move 20 20 # a comment after the words\n\n  \n"), Lines_{"event hover button#ok"});
  EXPECT_EQ(run(""), Lines_{});
}
