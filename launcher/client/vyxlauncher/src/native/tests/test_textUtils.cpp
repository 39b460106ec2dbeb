// Cutting texts, MD5 digests as text, and the masking of secrets in argument lists.
#include <native/launcherState.h>
#include <native/secretArgs.h>
#include <native/textUtils.h>

#include <vyxlTestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

TEST(SplitText, CutsAtEverySeparator)
{
  struct Case
  {
    const char *text;
    char sep;
    Strings pieces;
  } cases[] = {
    {"a b", ' ', {"a", "b"}},
    {"a  b", ' ', {"a", "", "b"}},
    {"a ", ' ', {"a", ""}},
    {" a", ' ', {"", "a"}},
    {" ", ' ', {"", ""}},
    {"", ' ', {}},
    {nullptr, ' ', {}},
    {"1920 x 1080", ' ', {"1920", "x", "1080"}},
    {"\"quoted arg\"", ' ', {"\"quoted", "arg\""}}, // no quoting
    {"a,b,,c", ',', {"a", "b", "", "c"}},
    {"abc", ' ', {"abc"}},
  };
  for (const Case &c : cases)
  {
    Strings out;
    split_text(c.text, out, c.sep);
    EXPECT_EQ(out, c.pieces) << (c.text ? c.text : "(null)");
  }
  Strings kept{"first"};
  split_text("x y", kept, ' ');
  EXPECT_EQ(kept, (Strings{"first", "x", "y"})); // appended, not cleared
}

TEST(Md5HexText, DigestsAndTheEmptyText)
{
  EXPECT_STREQ(md5_hex_text("abc").str(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(md5_hex_text("kalvorn").str(), "f89e465d124cfa56b3c527f377ac5f8f");
  // Not the digest of an empty text (d41d8cd9...), 32 zeros.
  EXPECT_STREQ(md5_hex_text("").str(), "00000000000000000000000000000000");
  EXPECT_STREQ(md5_hex_text(nullptr).str(), "00000000000000000000000000000000");
  EXPECT_EQ(md5_hex_text("x").length(), 32);
}

TEST(SecretArguments, ValuesOfSecretOptionsAreMasked)
{
  struct Case
  {
    Strings in, out;
  } cases[] = {
    {{"/onetime_token=abc123"}, {"/onetime_token=******"}},
    {{"/viewer_id=77"}, {"/viewer_id=77"}},
    {{"-rqx_token", "secret", "-x"}, {"-rqx_token", "******", "-x"}},
    {{"-rqx_user_id", "42"}, {"-rqx_user_id", "42"}},
    {{"--password:pw", "-login=me"}, {"--password:**", "-login=**"}},
    {{"-TOKEN", "/looks/like/an/option"}, {"-TOKEN", "*********************"}},
    {{"-jwt:a.b.c", "-stoken", "s"}, {"-jwt:*****", "-stoken", "*"}},
    {{"plain", "token", "-nocheck"}, {"plain", "token", "-nocheck"}},
    {{"-rqx_token"}, {"-rqx_token"}},
    // Whole names only: a name that merely holds a secret word keeps its value.
    {{"-token_dir", "/tmp/t", "-login_page:x"}, {"-token_dir", "/tmp/t", "-login_page:x"}},
    {{"/games/token/bin", "-log_dir", "/logs"}, {"/games/token/bin", "-log_dir", "/logs"}},
    {{"-passwords=abc", "-mytoken", "v"}, {"-passwords=abc", "-mytoken", "v"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mask_secret_arguments(c.in), c.out) << c.in[0];
  EXPECT_TRUE(is_secret_option_name("short_token"));
  EXPECT_TRUE(is_secret_option_name("Onetime_Token"));
  EXPECT_FALSE(is_secret_option_name("viewer_id"));
  EXPECT_TRUE(is_secret_option_name("rqx_token"));
  EXPECT_FALSE(is_secret_option_name("nocheck"));
  EXPECT_FALSE(is_secret_option_name("token_dir"));
  EXPECT_FALSE(is_secret_option_name("home/me/token/bin/launcher"));
  EXPECT_FALSE(is_secret_option_name(""));
}

TEST(SecretArguments, TheProgramPathIsNeverAnOption)
{
  struct Case
  {
    Strings in, out;
  } cases[] = {
    // A program path that starts with "/" and holds "token" stays whole and hides nothing.
    {{"/home/token/Kalvorn/launcher", "-log_dir", "/tmp/logs"}, {"/home/token/Kalvorn/launcher", "-log_dir", "/tmp/logs"}},
    // Even a program named like a secret option.
    {{"-token", "-x"}, {"-token", "-x"}},
    {{"/token=abc", "-rqx_token", "t0k"}, {"/token=abc", "-rqx_token", "***"}},
    {{"launcher", "/onetime_token=abc"}, {"launcher", "/onetime_token=***"}},
    {{}, {}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mask_secret_command_line(c.in), c.out) << (c.in.empty() ? "(empty)" : c.in[0]);
}

TEST(SecretArguments, TheStartUpLogShowsPathsWholeAndMasksTokens)
{
  vyxltest::start_log_capture();
  const char *argv[] = {"/opt/token-games/Kalvorn.app/launcher", "-log_dir", "/var/tmp/token/logs", "-rqx_token", "S3CR3T",
    "/viewer_id=31", "/onetime_token=0NET1ME"};
  read_login_handover_arguments(int(std::size(argv)), argv);
  const Strings lines = vyxltest::logged_with("Command line argument: ");
  EXPECT_EQ(lines,
    (Strings{"Command line argument: /opt/token-games/Kalvorn.app/launcher ", "Command line argument: -log_dir ",
      "Command line argument: /var/tmp/token/logs ", "Command line argument: -rqx_token ", "Command line argument: ****** ",
      "Command line argument: /viewer_id=31 ", "Command line argument: /onetime_token=******* "}));
  EXPECT_EQ(vyxltest::count_logged("S3CR3T") + vyxltest::count_logged("0NET1ME"), 0);
  // The values kept are the real ones.
  EXPECT_EQ(get_viewer_id(), "31");
  EXPECT_EQ(get_onetime_token(), "0NET1ME");
  set_login_handover("", "");
}
} // namespace
