// Script files and script output: the VM's print on the log channel "BSRL" once the script
// VM is open (standard output before), runs of files and buffers, the loaded-script list and
// the include folder, and the fatal report of a failing file.
#include <vxTempDir.h>
#include "bind_fixture.h"

#include <osApiWrappers/vx_basePath.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A scratch folder on the base paths, removed with its files at the end.
struct ScratchScripts
{
  VxTempDir tmp;
  std::string dir = tmp.path();
  ScratchScripts()
  {
    mkdir((dir + "/sub").c_str(), 0700);
    reset_base_paths();
    add_base_path((dir + "/").c_str());
  }
  ~ScratchScripts() { reset_base_paths(); }
  void write(const std::string &name, const std::string &text)
  {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
};

std::vector<std::string> loaded_names()
{
  Tab<const char *> names;
  get_loaded_script_names(names);
  return std::vector<std::string>(names.begin(), names.end());
}

struct ScriptFiles : ::testing::Test
{
  void SetUp() override
  {
    bindtest::start_log_capture();
    fatal_handler = bindtest::fatal_to_stderr;
    init_script_vm(0);
    register_vyxor_api_bindings();
  }
  void TearDown() override
  {
    shutdown_script_vm(0);
    bindtest::stop_log_capture();
  }
  ScratchScripts scratch;
};
} // namespace

TEST_F(ScriptFiles, PrintGoesToTheLogChannel)
{
  EXPECT_EQ(run_script_buffer("print(\"from the script\")", nullptr, nullptr), nullptr);
  std::vector<std::string> lines = bindtest::logged(bindtest::BSRL);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "from the script");
  // Before the script VM of this unit opens, the binding layer's default print writes to
  // standard output.
  shutdown_script_vm(0);
  testing::internal::CaptureStdout();
  BrinselVM::Init(0);
  BrinselObject closure, result;
  ASSERT_TRUE(BrinselVM::CompileBuffer("print(\"to stdout\")", closure, "p.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
  BrinselVM::Shutdown(0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n");
  init_script_vm(0);
}

TEST_F(ScriptFiles, FilesRunAndAreRecordedOnce)
{
  scratch.write("menu.brn", "::runs <- (\"runs\" in getroottable() ? ::runs : 0) + 1");
  scratch.write("bom.brn", "\xEF\xBB\xBF::bom <- 1");
  scratch.write("empty.brn", "");
  scratch.write("sub/inc.brn", "::inc <- (\"inc\" in getroottable() ? ::inc : 0) + 1");
  BrinselObject *root = BrinselVM::GetRootTable();

  EXPECT_TRUE(run_script_file("menu"));
  EXPECT_TRUE(run_script_file("menu"));
  EXPECT_EQ(root->getInt("runs", 0), 2) << "runScript always runs";
  EXPECT_EQ(loaded_names(), std::vector<std::string>{"menu.brn"});
  include_script_once("menu.brn");
  include_script_once("./menu.brn");
  include_script_once("MENU.BRN");
  EXPECT_EQ(root->getInt("runs", 0), 2);
  include_script_once("menu");
  EXPECT_EQ(root->getInt("runs", 0), 3) << "menu is not menu.brn";

  EXPECT_TRUE(run_script_file("bom.brn"));
  EXPECT_EQ(root->getInt("bom", 0), 1);
  EXPECT_TRUE(run_script_file("empty.brn"));
  EXPECT_EQ(loaded_names().size(), 2u) << "an empty file is not recorded";

  bindtest::log_capture()->clear();
  EXPECT_FALSE(run_script_file("missing"));
  std::vector<std::string> errors = bindtest::logged(LOGLEVEL_ERR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "failed to open script file missing");

  set_script_include_folder("sub");
  include_script_once("inc.brn");
  include_script_once("inc.brn");
  set_script_include_folder("sub/");
  include_script_once("./inc.brn");
  EXPECT_EQ(root->getInt("inc", 0), 1);
  EXPECT_EQ(loaded_names().back(), "sub/inc.brn");

  // A second VM after shutdown starts with an empty list.
  shutdown_script_vm(0);
  init_script_vm(0);
  EXPECT_TRUE(loaded_names().empty());
  set_script_include_folder("");
}

TEST_F(ScriptFiles, Buffers)
{
  BrinselObject result;
  EXPECT_EQ(run_script_buffer("return 6 * 7", &result, nullptr), nullptr);
  EXPECT_EQ(result.toInt(), 42);
  BrinselObject self = BrinselVM::CreateTable();
  self.setInt("k", 3);
  EXPECT_EQ(run_script_buffer("return this.k", &result, &self), nullptr);
  EXPECT_EQ(result.toInt(), 3);
  const char *err = run_script_buffer("throw \"bad buffer\"", &result, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err, "bad buffer");
  EXPECT_EQ(result.toInt(), 3) << "the result is untouched";
  err = run_script_buffer("local = ", nullptr, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(std::string(err).find("expected"), std::string::npos) << err;
  EXPECT_EQ(bs_gettop(get_script_vm()), 0) << "failures leave the stack as it was";
}

TEST_F(ScriptFiles, FailingFilesEndTheProcess)
{
  scratch.write("broken.brn", "local a = ");
  scratch.write("throws.brn", "throw \"thrown\"");
  EXPECT_EXIT(run_script_file("broken"), testing::ExitedWithCode(1), "Error in script 'broken.brn': ");
  EXPECT_EXIT(run_script_file("throws.brn"), testing::ExitedWithCode(1), "Error in script 'throws.brn': thrown");
  EXPECT_EXIT(run_script_buffer("vyxor.fatal(\"stop here\")", nullptr, nullptr), testing::ExitedWithCode(1),
    "BS fatal error:\nstop here\n");
}
