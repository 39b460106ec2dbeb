// The demo game as the launcher starts it: its arguments recorded one a line with the token
// values masked whole, the record in place of an older one, its line on standard output, and a
// record it cannot write reported with the old one left as it was.
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::string quoted(const std::string &s) { return "'" + s + "'"; }

vxtest::CommandRun run_game(const std::string &record, const std::vector<std::string> &args)
{
  std::string cmd = "env -u DISPLAY DEMO_GAME_SECONDS=0 DEMO_GAME_RECORD=" + quoted(record) + " " DEMO_GAME;
  for (const std::string &a : args)
    cmd += " " + quoted(a);
  return vxtest::run_command(cmd);
}
} // namespace

TEST(DemoGame, RecordsItsArgumentsWithTheTokensMasked)
{
  struct Case
  {
    std::vector<std::string> args;
    std::string recorded;
  };
  const Case cases[] = {
    {{}, ""},
    {{"-rqx_user_id", "1002", "-rqx_token", "S3CR3TT0K3N"}, "-rqx_user_id\n1002\n-rqx_token\n***********\n"},
    {{"-fullscreen", "-rqx_token", "ab", "-rqx_token", "c"}, "-fullscreen\n-rqx_token\n**\n-rqx_token\n*\n"},
    // a token flag at the end has no value to mask
    {{"-rqx_user_id", "7", "-rqx_token"}, "-rqx_user_id\n7\n-rqx_token\n"},
    {{"/viewer_id=31", "/onetime_token=W1ND0W"}, "/viewer_id=31\n/onetime_token=******\n"},
    {{"with space", "-rqx_token_x", "shown"}, "with space\n-rqx_token_x\nshown\n"},
  };
  for (const Case &c : cases)
  {
    VxTempDir dir;
    const std::string record = dir / "started.txt";
    dir.write("started.txt", "an older record\n");
    const vxtest::CommandRun r = run_game(record, c.args);
    SCOPED_TRACE(c.recorded);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(VxTempDir::read(record), c.recorded);
    const std::string count = c.args.empty() ? "no arguments" : std::to_string(c.args.size()) + " arguments:";
    EXPECT_NE(r.out.find("demo game started with " + count), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(record), std::string::npos) << r.out;
    for (const char *secret : {"S3CR3TT0K3N", "W1ND0W"})
      EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
  }
}

TEST(DemoGame, ARecordItCannotWriteFailsAndKeepsTheOldOne)
{
  VxTempDir dir;
  // the record's folder is missing
  vxtest::CommandRun r = run_game(dir / "missing/started.txt", {"a"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("cannot write " + (dir / "missing/started.txt")), std::string::npos) << r.out;
  // the record's name is a folder: the rename fails, the folder stays and no temporary is left
  dir.write("busy/kept.txt", "kept\n");
  r = run_game(dir / "busy", {"a"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(VxTempDir::read(dir / "busy/kept.txt"), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "busy.tmp"));
}
