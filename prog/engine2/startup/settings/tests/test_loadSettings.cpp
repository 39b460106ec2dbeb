// The settings loader: patch names, permission lists, forced overrides, "config" options from
// the command line, the texture streaming merge, the platform patch and the accessors. Files
// are real BLK text files in a fresh folder per test.
#include <vxTempDir.h>
#include <startup/vx_settings.h>

#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <util/vx_commandLine.h>

#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
// Any fatal error shows its text in the test output.
bool print_fatal(const char *message, const char *, const char *, int)
{
  // The death tests at the end of this file match this text, prefix included, on standard error.
  fprintf(stderr, "FATAL:%s\n", message);
  return false;
}
// The comma expression installs the hook during static initialization, before the tests run; the
// constant itself carries no information.
const bool fatal_hook_set = (fatal_handler = print_fatal, true);

// A text that does not parse fails the calling test and is printed, but the block is still
// returned and the test goes on.
DataBlock make(const char *text)
{
  DataBlock b(default_allocator);
  EXPECT_TRUE(b.loadFromText(text, int(strlen(text)))) << text;
  return b;
}

// Lists "name=value" in stored order, duplicates included, so one comparison checks values, order
// and count. Nested blocks are left out and need their own call.
std::vector<std::string> param_dump(const DataBlock &b)
{
  std::vector<std::string> out;
  for (int i = 0; i < b.paramCount(); i++)
  {
    std::string v;
    switch (b.getParamType(i))
    {
      case DataBlock::TYPE_INT: v = std::to_string(b.getIntAt(i)); break;
      case DataBlock::TYPE_STRING: v = b.getStrAt(i); break;
      case DataBlock::TYPE_BOOL: v = b.getBoolAt(i) ? "yes" : "no"; break;
      case DataBlock::TYPE_REAL: v = std::to_string(b.getRealAt(i)); break;
      default: v = "type" + std::to_string(b.getParamType(i));
    }
    out.push_back(std::string(b.getParamName(i)) + "=" + v);
  }
  return out;
}

// The static storage keeps the pointers given to store_command_line valid until the next call. The
// closing null is not counted, as with the argv of main.
void set_command_line(std::vector<std::string> args)
{
  static std::vector<std::string> keep;
  static std::vector<char *> argv;
  keep = std::move(args);
  argv.clear();
  for (auto &s : keep)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  store_command_line(int(keep.size()), argv.data());
}

// The settings blocks, their accessors and the command line are global, so they are put back both
// before and after each test; a test that replaces an accessor cannot affect the next one.
class SettingsFiles : public ::testing::Test
{
protected:
  VxTempDir tmp;
  // Must stay declared after tmp: members are initialized in declaration order, and this one reads
  // tmp.
  std::string dir = tmp.path();
  void SetUp() override
  {
    ASSERT_FALSE(dir.empty());
    init_settings_blk_accessors();
    reset_settings_blks();
    set_command_line({"prog"});
  }
  void TearDown() override
  {
    reset_settings_blks();
    init_settings_blk_accessors();
    set_command_line({"prog"});
  }
  std::string write(const std::string &name, const std::string &text)
  {
    std::string p = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before a loader opens it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};
} // namespace

// The expected names hold where the platform name is "macosx". The rows cover the extension in
// both letter cases, other extensions, a dot in a folder name and an empty path.
TEST(SettingsPatchName, Table)
{
  struct Row
  {
    const char *path, *patch;
  } rows[] = {
    {"settings.blk", "settings.macosx.patch"},
    {"settings.BLK", "settings.macosx.patch"},
    {"cfg/main.txt", "cfg/main.txtmacosx.patch"},
    {"dir.blk/settings", "dir.blk/settingsmacosx.patch"},
    {"a.blk.bin", "a.blk.binmacosx.patch"},
    {"", "macosx.patch"},
  };
  char buf[516];
  for (const Row &r : rows)
  {
    ASSERT_TRUE(make_settings_patch_name(buf, sizeof(buf), r.path)) << r.path;
    EXPECT_STREQ(buf, r.patch);
  }
  // 510 characters plus 6 for "macosx" and 6 for ".patch" make 522, over the limit of 515.
  std::string longPath(510, 'a');
  EXPECT_FALSE(make_settings_patch_name(buf, sizeof(buf), longPath.c_str())); // never cut
  EXPECT_FALSE(make_settings_patch_name(buf, 10, "settings.blk"));
}

TEST(SettingsOverrides, PermissionListPerLevel)
{
  // The list names quality as a string while the override is an integer: only the name counts, not
  // the type or value. The allow-all flag sits inside graphics and does not reach the top level,
  // so shadows stays blocked.
  DataBlock target = make(
    "quality:i=1\nshadows:i=1\n__allowedConfigOverrides{ quality:t=\"any\"\n graphics{ __allow_all_params:b=yes\n}\n}\n");
  DataBlock ov = make("quality:i=3\nshadows:i=4\ngraphics{ a:i=1\n b:t=\"x\"\n}\nvideo{ mode:t=\"full\"\n}\n");
  apply_config_overrides(target, ov, false, false);
  EXPECT_EQ(target.getInt("quality", 0), 3);
  EXPECT_EQ(target.getInt("shadows", 0), 1); // not listed: dropped silently
  ASSERT_NE(target.getBlockByName("graphics"), nullptr);
  EXPECT_EQ(param_dump(*target.getBlockByName("graphics")), (std::vector<std::string>{"a=1", "b=x"}));
  EXPECT_EQ(target.getBlockByName("video"), nullptr); // block not in the permission list

  // "__allow_all_params" at the top lets every parameter of that level through.
  DataBlock t2 = make("quality:i=1\nshadows:i=1\n__allowedConfigOverrides{ quality:i=0\n __allow_all_params:b=yes\n}\n");
  apply_config_overrides(t2, make("quality:i=3\nshadows:i=4\n"), false, false);
  EXPECT_EQ(t2.getInt("quality", 0), 3);
  EXPECT_EQ(t2.getInt("shadows", 0), 4);

  // No permission list and no force: nothing.
  DataBlock t3 = make("quality:i=1\n");
  apply_config_overrides(t3, make("quality:i=3\n"), false, false);
  EXPECT_EQ(t3.getInt("quality", 0), 1);
}

TEST(SettingsOverrides, ForceReplacesEveryParameterOfTheNames)
{
  // The target carries the force flag itself, so the false passed as the caller's default below
  // has no effect.
  DataBlock target = make("__allow_force_apply_all:b=yes\np:i=1\nq:i=2\np:i=3\nsub{ x:i=1\n}\n");
  DataBlock ov = make("p:i=10\np:i=11\nsub{ x:i=5\n y:i=6\n}\nnew{ z:i=1\n}\n");
  apply_config_overrides(target, ov, false, true);
  // q keeps its place, while both p values are removed and the new ones are added at the end.
  EXPECT_EQ(param_dump(target), (std::vector<std::string>{"__allow_force_apply_all=yes", "q=2", "p=10", "p=11"}));
  EXPECT_EQ(param_dump(*target.getBlockByName("sub")), (std::vector<std::string>{"x=5", "y=6"}));
  EXPECT_EQ(param_dump(*target.getBlockByName("new")), std::vector<std::string>{"z=1"});
  // keep_copy keeps what was applied.
  const DataBlock *orig = target.getBlockByName("originalConfigBlk");
  ASSERT_NE(orig, nullptr);
  EXPECT_EQ(param_dump(*orig), (std::vector<std::string>{"p=10", "p=11"}));
  EXPECT_NE(orig->getBlockByName("new"), nullptr);
  // The default of "__allow_force_apply_all" comes from the caller.
  DataBlock t2 = make("p:i=1\n");
  apply_config_overrides(t2, make("p:i=2\n"), true, false);
  EXPECT_EQ(t2.getInt("p", 0), 2);
}

TEST(SettingsOverrides, CopyKeepsEveryType)
{
  DataBlock src = make("s:t=\"v\"\ni:i=-3\nr:r=1.5\np2:p2=1,2\np3:p3=1,2,3\np4:p4=1,2,3,4\nip2:ip2=1,2\nip3:ip3=1,2,3\n"
                       "b:b=yes\nc:c=1,2,3,4\nm:m=[[1,0,0][0,1,0][0,0,1][7,8,9]]\nl:i64=123456789012\n");
  // One parameter for each type that copy_blk_param handles; a new type needs a line in the text
  // and a new count here.
  ASSERT_EQ(src.paramCount(), 12);
  DataBlock dst(default_allocator);
  for (int i = 0; i < src.paramCount(); i++)
    copy_blk_param(dst, src, i, false);
  // If the replacing pass added parameters instead of setting them, the count below would be 24.
  for (int i = 0; i < src.paramCount(); i++)
    copy_blk_param(dst, src, i, true); // set: the first of each name, no new ones
  ASSERT_EQ(dst.paramCount(), 12);
  for (int i = 0; i < 12; i++)
  {
    EXPECT_STREQ(dst.getParamName(i), src.getParamName(i));
    EXPECT_EQ(dst.getParamType(i), src.getParamType(i)) << src.getParamName(i);
  }
  EXPECT_STREQ(dst.getStr("s", ""), "v");
  EXPECT_EQ(dst.getInt64("l", 0), 123456789012LL);
  // Column 3 is the last group of the matrix text, 7,8,9, so its z is 9.
  EXPECT_EQ(dst.getTm("m", TMatrix()).getcol(3).z, 9.f);
  copy_blk_param(dst, src, 99, false); // out of range: nothing
  EXPECT_EQ(dst.paramCount(), 12);
}

TEST(ConfigOption, AppliedRefusedAndMalformed)
{
  DataBlock blk(default_allocator);
  VxLogCapture cap;
  EXPECT_TRUE(apply_config_option(blk, "graphics/quality:i=3", "config"));
  EXPECT_TRUE(cap.has("applied 'graphics/quality:i=3' to 'config'"));
  ASSERT_NE(blk.getBlockByName("graphics"), nullptr);
  EXPECT_EQ(blk.getBlockByName("graphics")->getInt("quality", 0), 3);
  EXPECT_TRUE(apply_config_option(blk, "graphics/quality:i=4", "config")); // replaces
  EXPECT_EQ(param_dump(*blk.getBlockByName("graphics")), std::vector<std::string>{"quality=4"});
  EXPECT_TRUE(apply_config_option(blk, "top:t=a=b", "config")); // '=' inside the value
  EXPECT_STREQ(blk.getStr("top", ""), "a=b");

  // Refused texts change nothing at all: no parameter, no block on the way.
  std::string tooLong = "video/name:t=" + std::string(250, 'x');
  const char *bad[] = {"video/quality:i=abc", "video/quality:b=maybe", "video//q:i=1", "/q:i=1", "video/q:i=1\nother:i=2",
    "video/q:i=1\nblk{}", "video/q", tooLong.c_str(), "video/other:i=1 include \"x\""};
  for (const char *t : bad)
  {
    // Emptied for each text, so the count below covers this refusal alone.
    cap.clear();
    EXPECT_FALSE(apply_config_option(blk, t, "config")) << t;
    EXPECT_TRUE(cap.has("can't apply '" + std::string(t) + "' to 'config'")) << t;
    auto w = cap.texts(LOGLEVEL_WARN);
    // Exactly one warning: the text is parsed in a quiet block, so the parser adds none of its
    // own.
    EXPECT_EQ(w.size(), 1u) << t;
  }
  EXPECT_EQ(blk.getBlockByName("video"), nullptr);
  // The one block is graphics, from the accepted options above.
  EXPECT_EQ(blk.blockCount(), 1);
}

TEST_F(SettingsFiles, CommandLineConfigOptions)
{
  // Mixes the accepted spellings: one dash, two dashes with the value as the next argument, and a
  // slash. It adds a text without '=', a bad value and an unrelated option.
  set_command_line(
    {"prog", "-config:graphics/quality:i=5", "--config", "shadows:i=2", "/config:noequals", "-config:bad:i=x", "-other:1"});
  DataBlock ov(default_allocator);
  VxLogCapture cap;
  apply_command_line_config(ov);
  EXPECT_EQ(ov.getBlockByName("graphics")->getInt("quality", 0), 5);
  EXPECT_EQ(ov.getInt("shadows", 0), 2);
  // Only shadows is at the top level: quality went into its block, and the other texts added
  // nothing.
  EXPECT_EQ(ov.paramCount(), 1);
  EXPECT_TRUE(cap.has("can't apply 'bad:i=x' to 'config'"));
  EXPECT_FALSE(cap.has("noequals"));
}

TEST_F(SettingsFiles, LoadMergesPatchesAndAppliesPermittedOverrides)
{
  write("tex.blk", "texStreaming{ budget:i=512\n}\nother{}\n");
  // The file holds two old texStreaming blocks, which the merge must replace with the single one
  // from tex.blk. The permission list lets through quality and anything directly in graphics, but
  // neither shadows nor video.
  std::string path =
    write("settings.blk", "quality:i=1\nshadows:i=1\ntexStreamingFile:t=\"" + dir +
                            "/tex.blk\"\ntexStreaming{ old:i=1\n}\ntexStreaming{ old:i=2\n}\n"
                            "__allowedConfigOverrides{ quality:b=yes\n graphics{ __allow_all_params:b=yes\n}\n}\n");
  // The "@override:" prefix makes the patch change shadows from 1 to 7 instead of adding a second
  // parameter. The 9 in the extra file is then dropped, as shadows is not in the list.
  write("settings.macosx.patch", "\"@override:shadows\":i=7\nfromPatch:b=yes\n");
  std::string extra = write("extra.blk", "graphics{ aa:i=4\n}\nshadows:i=9\n");
  set_command_line({"prog", "-config:quality:i=3", "-config:video/mode:t=full"});

  VxLogCapture cap;
  dgs_load_settings_blk(true, path.c_str(), extra.c_str(), false, true);
  DataBlock &s = *get_settings_blk();
  EXPECT_EQ(s.getInt("quality", 0), 3); // permitted, from the command line
  EXPECT_EQ(s.getInt("shadows", 0), 7); // from the patch; the override of it is not permitted
  EXPECT_TRUE(s.getBool("fromPatch", false));
  EXPECT_EQ(s.getBlockByName("graphics")->getInt("aa", 0), 4); // from the extra file
  EXPECT_EQ(s.getBlockByName("video"), nullptr);
  EXPECT_FALSE(s.paramExists("texStreamingFile"));
  int tsCount = 0;
  for (int i = 0; i < s.blockCount(); i++)
    tsCount += strcmp(s.getBlock(i)->getBlockName(), "texStreaming") == 0;
  EXPECT_EQ(tsCount, 1);
  EXPECT_EQ(param_dump(*s.getBlockByName("texStreaming")), std::vector<std::string>{"budget=512"});
  EXPECT_STREQ(s.getStr("__settings_blk_path", ""), path.c_str());
  EXPECT_NE(s.getBlockByName("originalConfigBlk"), nullptr);
  EXPECT_FALSE(s.isQuiet());
  EXPECT_FALSE(s.getBlockByName("graphics")->isQuiet());
  EXPECT_TRUE(cap.has("dgs_load_settings_blk: patching with " + dir + "/settings.macosx.patch: 1"));

  // A second load without a path uses "__settings_blk_path".
  write("settings.blk", "quality:i=8\n");
  // The path comes from the settings left by the first load, so this reads the rewritten file.
  dgs_load_settings_blk(false);
  EXPECT_EQ(get_settings_blk()->getInt("quality", 0), 8);
}

TEST_F(SettingsFiles, MissingFilesAndBadPatch)
{
  VxLogCapture cap;
  // Neither the settings file nor a patch exists: the call still returns, and the path is stored
  // for a later load.
  dgs_load_settings_blk(false, (dir + "/none.blk").c_str()); // left to the loader; goes on
  EXPECT_STREQ(get_settings_blk()->getStr("__settings_blk_path", ""), (dir + "/none.blk").c_str());
  EXPECT_FALSE(cap.has("patching with"));
  std::string path = write("s.blk", "a:i=1\n");
  write("s.macosx.patch", "a:i=\n{{{");
  cap.clear();
  dgs_load_settings_blk(false, path.c_str());
  // The 0 is the parse result: a broken patch is reported in the log and does not stop the load.
  EXPECT_TRUE(cap.has("patching with " + dir + "/s.macosx.patch: 0"));
}

TEST_F(SettingsFiles, TexStreamingFileFailuresAreFatal)
{
  std::string missing = write("a.blk", "texStreamingFile:t=\"" + dir + "/nope.blk\"\n");
  // The call runs in a child process, so the exit does not end the test program and this process's
  // settings stay unchanged. The expected text is a regular expression, in which the dots of the
  // path match any character.
  EXPECT_EXIT(dgs_load_settings_blk(false, missing.c_str()), ::testing::ExitedWithCode(1),
    "FATAL:failed to load texStreamingFile=" + dir + "/nope.blk");
  write("t.blk", "other{}\n");
  std::string noBlock = write("b.blk", "texStreamingFile:t=\"" + dir + "/t.blk\"\n");
  EXPECT_EXIT(dgs_load_settings_blk(false, noBlock.c_str()), ::testing::ExitedWithCode(1),
    "FATAL:failed to get texStreaming block in texStreamingFile=" + dir + "/t.blk");
}

TEST_F(SettingsFiles, AccessorsAreReplaceableAndGameParamsLoad)
{
  // Static, so that the lambda below needs no capture and converts to a plain function pointer.
  // The reset gives a clean block if the test is repeated in one run.
  static DataBlock own(default_allocator);
  own.reset();
  get_settings_blk = [] { return &own; };
  own.addStr("utf8mode", "yes");
  // Force comes from the true argument, since own has no "__allow_force_apply_all"; the flag in
  // the overrides is copied like any other parameter.
  apply_settings_overrides(make("__allow_force_apply_all:b=yes\nx:i=1\n"), true, false);
  EXPECT_EQ(own.getInt("x", 0), 1);
  init_settings_blk_accessors();
  EXPECT_NE(get_settings_blk(), &own);
  // The built-in block never received x, which shows that the override went through the replaced
  // accessor.
  EXPECT_FALSE(get_settings_blk()->paramExists("x"));

  std::string gp = write("gp.blk", "speed:r=2.5\nsub{ v:i=1\n}\n");
  load_game_params_blk(gp.c_str());
  EXPECT_FLOAT_EQ(get_game_params_blk()->getReal("speed", 0), 2.5f);
  EXPECT_FALSE(get_game_params_blk()->isQuiet());
  EXPECT_FALSE(get_game_params_blk()->getBlockByName("sub")->isQuiet());
  load_game_params_blk((dir + "/absent.blk").c_str()); // quiet: no fatal
  reset_settings_blks();
  EXPECT_EQ(get_game_params_blk()->paramCount(), 0);
}
