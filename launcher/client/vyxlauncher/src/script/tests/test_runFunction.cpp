// The machine's start and end, and script::run_function with its reports.
#include <scriptKit.h>

#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUI/vxGuiScene.h>

#include <foundation/KyLog.h>
#include <foundation/KyWatchdog.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

using namespace scripttest;

namespace
{
struct RunFunction : ScriptTest
{};

const char *const SCRIPT = R"(
::calls <- 0
function cycle() { ::calls++ }
function answer() { return ::calls > 0 }
function onApplicationStart(cfg) {
  if (cfg == null) return false
  cfg.setStr("language", "Deutsch")
  cfg.addBlock("launcher").setBool("seen", true)
  return cfg.getStr("game", "") == "Kalvorn"
}
function throwing(cfg) { throw "start failed here" }
function handler(obj) { ::lastObject <- obj }
::notAFunction <- 5
)";
} // namespace

TEST_F(RunFunction, TheMachineOpensRunsTheTopLevelAndCloses)
{
  ASSERT_TRUE(open(SCRIPT));
  EXPECT_TRUE(is_script_machine_open());
  EXPECT_EQ(count_logged("Initializing script machine"), 1);
  EXPECT_EQ(count_logged("Done initializing script machine"), 1);
  EXPECT_EQ(eval("::notAFunction"), "5");
  EXPECT_EQ(app_exit_code.load(), LAUNCHER_EXIT_OK);
  close();
  EXPECT_FALSE(is_script_machine_open());
  EXPECT_EQ(count_logged("Shutting down script machine"), 1);
  EXPECT_EQ(count_logged("Done shutting down script machine"), 1);
}

TEST_F(RunFunction, AMissingOrBrokenScriptFailsTheStart)
{
  // no script.brn among the launcher's files
  dir.write("files/other.txt", "x");
  files = std::make_unique<FileManager>((dir.path() + "/files").c_str());
  set_launcher_file_manager(files.get());
  EXPECT_FALSE(init_script_machine(services));
  EXPECT_EQ(count_logged("Init Script: script source file not found"), 1);
  EXPECT_EQ(app_exit_code.load(), LAUNCHER_EXIT_FAILED);
  EXPECT_FALSE(is_script_machine_open());
  // The user is shown which file, before the start-up ends.
  EXPECT_EQ(count_logged("caption=\"Launcher content error\" text=\"The launcher cannot use its file script.brn:\n"
                         "the file is missing"),
    1);

  app_exit_code = LAUNCHER_EXIT_OK;
  EXPECT_FALSE(open("function fine() { return 1 }\n\nfunction broken( { return 1 }\n", false));
  EXPECT_EQ(count_logged("Could not compile script source"), 1);
  EXPECT_EQ(app_exit_code.load(), LAUNCHER_EXIT_FAILED);
  // The compiler's report names the file, and so does the box, with the line of the mistake.
  EXPECT_EQ(count_logged("script.brn line = (3)"), 1);
  EXPECT_EQ(count_logged("text=\"The launcher cannot use its file script.brn, line 3, column "), 1);
  EXPECT_FALSE(is_script_machine_open());
  EXPECT_FALSE(script::run_function("cycle"));
}

namespace
{
std::atomic<bool> keep_spinning{true};
// A native function the test's script calls, in the script's root table.
void add_root_native(const char *name, BSFUNCTION f)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  bs_pushroottable(v);
  bs_pushstring(v, name, -1);
  bs_newclosure(v, f, 0);
  bs_newslot(v, -3, BSFalse);
  bs_poptop(v);
}

BSInteger bs_keep_going(HBRINSELVM v)
{
  bs_pushbool(v, keep_spinning.load() ? BSTrue : BSFalse);
  return 1;
}
} // namespace

// A script that does not return: while it runs, any thread (the watchdog's, when its time-out
// passes) can say which function of the script it is in and on which line.
TEST_F(RunFunction, AScriptThatDoesNotReturnIsPlacedByFunctionAndLine)
{
  ASSERT_TRUE(open("function tick() {\n  return spin(3)\n}\nfunction spin(n) {\n  local i = 0\n  while (keep_going())\n"
                   "    i += n\n  return i\n}\n",
    false));
  EXPECT_EQ(script::running_script_place(), "") << "no call runs";
  add_root_native("keep_going", bs_keep_going);

  keep_spinning = true;
  std::string seen;
  std::thread watcher([&] {
    // As the watchdog would: from its own thread, while the main thread is stuck in the loop.
    for (int i = 0; i < 3000 && seen.find("line 7") == std::string::npos && seen.find("line 6") == std::string::npos; i++)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      seen = script::running_script_place();
    }
    keep_spinning = false;
  });
  EXPECT_TRUE(script::run_function("tick"));
  watcher.join();
  EXPECT_EQ(seen.rfind("the script's function 'spin' (called from 'tick') at script.brn line ", 0), 0u) << seen;
  EXPECT_EQ(script::running_script_place(), "") << "the call returned";
}

namespace
{
KyWatchdog *hang_dog = nullptr;
// The watchdog starts counting from inside the script, so when it gives up the script is running.
BSInteger bs_start_watchdog(HBRINSELVM)
{
  if (!hang_dog->start())
    _exit(3);
  return 0;
}
void log_to_stderr(const char *text) { fputs(text, stderr); }

// In the child: the launcher's watchdog (its tick shortened) over a script whose tick never
// returns. The watchdog ends the process; on its way it says what of the script hung.
[[noreturn]] void script_that_hangs(ScriptTest &t)
{
  KyLog::setPrimaryCallback(log_to_stderr);
  KyWatchdog watchdog(20, 20);
  hang_dog = &watchdog;
  t.services.watchdog = &watchdog;
  if (!t.open("function tick() {\n  ::start_watchdog()\n  local i = 0\n  while (true)\n    i++\n}\n", false))
    _exit(4);
  add_root_native("start_watchdog", bs_start_watchdog);
  script::run_function("tick");
  _exit(5);
}
} // namespace

// The watchdog's end of a script that never returns names the script's function and line, so
// the log of a frozen launcher points at its script.
TEST_F(RunFunction, TheWatchdogsEndOfAHungScriptNamesItsFunctionAndLine)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(script_that_hangs(*this), ::testing::KilledBySignal(SIGABRT),
    "Script error: the script's function 'tick' at script.brn line [45] did not return before the watchdog's time-out");
}

TEST_F(RunFunction, ATopLevelErrorIsReportedAndTheStartGoesOn)
{
  ASSERT_TRUE(open("function early() { return 1 }\nthrow \"top level fails\"\nfunction late() { return 2 }\n"));
  EXPECT_GE(count_logged("top level fails"), 1);
  EXPECT_EQ(eval("::early()"), "1");
  EXPECT_EQ(app_exit_code.load(), LAUNCHER_EXIT_OK);
}

TEST_F(RunFunction, NamesThatCallNothing)
{
  // closed machine: a warning only
  EXPECT_FALSE(script::run_function("cycle"));
  EXPECT_EQ(count_logged("Warning: tried to call script function 'cycle', but VM is not initialized"), 1);

  ASSERT_TRUE(open(SCRIPT));
  const size_t before = logged().size();
  EXPECT_FALSE(script::run_function(""));
  EXPECT_FALSE(script::run_function(static_cast<const char *>(nullptr)));
  bool r = true;
  EXPECT_FALSE(script::run_function("", r));
  EXPECT_EQ(logged().size(), before) << "an empty name logs nothing";

  EXPECT_FALSE(script::run_function("undefinedFunction"));
  EXPECT_EQ(count_logged("Brinsel function \"undefinedFunction\" not found"), 1);

  // a value that is not a function fails as a script error, reported with the call stack
  EXPECT_FALSE(script::run_function("notAFunction"));
  EXPECT_EQ(count_logged("Brinsel error BrinselFunction<> call failed"), 1);
  EXPECT_TRUE(r) << "result is written only on success";
  EXPECT_EQ(bs_gettop(BrinselVM::GetVMPtr()), 0) << "the stack is restored";
}

TEST_F(RunFunction, CallsWithAndWithoutResults)
{
  ASSERT_TRUE(open(SCRIPT));
  bool r = true;
  EXPECT_TRUE(script::run_function("answer", r));
  EXPECT_FALSE(r);
  EXPECT_TRUE(script::run_function("cycle"));
  EXPECT_TRUE(script::run_function("answer", r));
  EXPECT_TRUE(r);
  EXPECT_EQ(eval("::calls"), "1");
  EXPECT_EQ(bs_gettop(BrinselVM::GetVMPtr()), 0);
}

TEST_F(RunFunction, TheConfigurationBlockIsChangedInPlace)
{
  ASSERT_TRUE(open(SCRIPT));
  DataBlock config;
  config.setStr("language", "English");
  config.setStr("game", "Kalvorn");
  bool started = false;
  EXPECT_TRUE(script::run_function("onApplicationStart", started, &config));
  EXPECT_TRUE(started);
  EXPECT_STREQ(config.getStr("language", ""), "Deutsch");
  ASSERT_NE(config.getBlockByName("launcher"), nullptr);
  EXPECT_TRUE(config.getBlockByName("launcher")->getBool("seen", false));

  // a null block reaches the script as null, with a warning
  started = true;
  EXPECT_TRUE(script::run_function("onApplicationStart", started, static_cast<const DataBlock *>(nullptr)));
  EXPECT_FALSE(started);
  EXPECT_EQ(count_logged("Warning: script::run_function() object parameter is null"), 1);
}

TEST_F(RunFunction, AStartFunctionThatThrowsGivesFalseAndTwoReports)
{
  ASSERT_TRUE(open(SCRIPT));
  DataBlock config;
  bool started = true;
  EXPECT_FALSE(script::run_function("throwing", started, &config));
  EXPECT_TRUE(started) << "left as it was";
  // first the VM's error handler with the message, then ours with the call stack
  const std::vector<std::string> lines = logged();
  int handler = -1, ours = -1;
  for (int i = 0; i < int(lines.size()); i++)
  {
    if (handler < 0 && lines[i].find("start failed here") != std::string::npos)
      handler = i;
    if (ours < 0 && lines[i].find("Brinsel error BrinselFunction<> call failed") != std::string::npos)
      ours = i;
  }
  ASSERT_GE(handler, 0);
  ASSERT_GE(ours, 0);
  EXPECT_LT(handler, ours);
  EXPECT_GE(count_logged("CALLSTACK"), 1);
  // the machine goes on
  EXPECT_TRUE(script::run_function("cycle"));
}

TEST_F(RunFunction, GuiObjectHandlers)
{
  ASSERT_TRUE(open(SCRIPT));
  EXPECT_TRUE(script::run_function("handler", static_cast<VxGuiObject *>(nullptr)));
  EXPECT_EQ(count_logged("Warning: script::run_function() object parameter is null"), 1);
  EXPECT_EQ(eval("::lastObject"), "null");

  // the GUI set-up registers the class before any handler runs
  register_gui_object_bindings();
  vxgui::ObjScene scene(nullptr, 1 << 16);
  vxgui::Object *obj = scene.createObject(nullptr);
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(script::run_function("handler", obj));
  EXPECT_EQ(eval("typeof ::lastObject"), "\"instance\"");
  EXPECT_EQ(eval("::lastObject instanceof ::VxGuiObject"), "true");
  EXPECT_TRUE(run("::lastObject <- null"));

  // a native of the GUI set-up that answers an object, bound through the seam
  static vxgui::Object *found = nullptr;
  found = obj;
  script::bind_native(
    "find_test_element", +[](const char *id) -> vxgui::Object * { return strcmp(id, "there") == 0 ? found : nullptr; });
  EXPECT_EQ(eval("::find_test_element(\"missing\")"), "null");
  EXPECT_EQ(eval("::find_test_element(\"there\") instanceof ::VxGuiObject"), "true");
  EXPECT_EQ(eval("::find_test_element(1)"), "error: Incorrect function argument");
}
