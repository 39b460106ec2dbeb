// Reply words, transport errors, plain-text replies, local package versions and the address
// helpers, on their own.

#include <KyLogCapture.h>
#include <KyTempDir.h>

#include "internal/KyAccountActions.h"
#include "internal/KySession.h"

#include <session/Kyvane2Codes.h>

#include <DemoWire.h>

#include <gtest/gtest.h>

using Bytes = KySession::Bytes;

namespace
{
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
} // namespace

TEST(StatusWords, EveryWordOfTheTableAndNearMisses)
{
  const struct
  {
    const char *word;
    uint32_t code;
  } cases[] = {{"OK", 0}, {"ERROR", 0xffff}, {"LOGINERROR", 3}, {"EXPIRED", 9}, {"NOMONEY", 10}, {"NOITEM", 5},
    {"FROZEN", 11}, {"NOTOWNER", 13}, {"ERASED", 14}, {"PSNUNKNOWN", 15}, {"PSN_RESTRICTED", 16}, {"NOEULA", 17},
    {"2STEP", 18}, {"BADPAYMENT", 19}, {"2STEPERROR", 22}, {"ALREADY", 6}, {"PAYLIMIT", 28}, {"NOTFOUND", 7},
    {"BADDOMAIN", 29}, {"WRONGEMAIL", 30}, {"LOGININUSE", 6}, {"DOIINCOMPLETE", 31},
    // compared whole, case-sensitively, untrimmed
    {"ok", 0xffff}, {" OK", 0xffff}, {"OK ", 0xffff}, {"", 0xffff}, {"O", 0xffff}, {"DOIINCOMPLETEX", 0xffff},
    {"2STEPERRORS", 0xffff}, {"WRONG", 0xffff}};
  for (const auto &c : cases)
    EXPECT_EQ(KySession::statusWordToCode(c.word), c.code) << "'" << c.word << "'";
}

TEST(TransportErrors, SevenCodesHaveTheirOwnTheRestAreNoResult)
{
  const std::pair<int32_t, uint32_t> cases[] = {{60, 25}, {28, 23}, {35, 27}, {51, 27}, {77, 26}, {6, 24}, {78, 5},
    {7, 0xffff}, {22, 0xffff}, {42, 0xffff}, {2, 0xffff}, {0, 0xffff}, {94, 0xffff}, {95, 0xffff}};
  for (const auto &c : cases)
    EXPECT_EQ(KySession::transportErrorToCode(c.first), c.second) << c.first;
}

TEST(PlainReplies, WordsAtTheStartElseTheWholeText)
{
  const struct
  {
    const char *reply;
    uint32_t code;
    const char *text; // for code 0
  } cases[] = {{"1.2.3", 0, "1.2.3"}, {"1.2.3\n", 0, "1.2.3\n"}, {"", 0, ""}, {"DONE", 0, ""},
    {"ERROR: no such project", 0xffff, nullptr}, {"WRONGproject", 2, nullptr}, {"LOGINERROR", 3, nullptr},
    {"EMPTY", 5, nullptr}, {"ALREADY", 6, nullptr}, {"FORBIDDEN", 8, nullptr}, {"FROZEN", 11, nullptr},
    {"NOITEM", 5, nullptr}, {" ERROR", 0, " ERROR"}, {"error", 0, "error"}};
  for (const auto &c : cases)
  {
    std::string text = "untouched";
    EXPECT_EQ(KySession::plainReplyText(bytes(c.reply), text), c.code) << c.reply;
    if (c.code == 0 && std::string(c.reply) != "DONE")
      EXPECT_EQ(text, c.text) << c.reply;
    else
      EXPECT_EQ(text, "untouched") << c.reply;
  }
  EXPECT_EQ(KySession::plainReplyCode(Bytes()), KySession::noWord);
  EXPECT_EQ(KySession::plainReplyCode(bytes("d4:infoe")), KySession::noWord);
}

TEST(LocalKypVersion, ReadFromTheKypDictionary)
{
  KyTempDir dir;
  const struct
  {
    const char *file;
    const char *content;
    const char *version;
  } cases[] = {{"text.kyp", "d4:infod4:name1:xe3:kypd7:version5:1.0.2ee", "1.0.2"},
    {"number.kyp", "d3:kypd7:versioni100eee", "100"}, {"noversion.kyp", "d3:kypd7:project1:aee", ""},
    {"nokyp.kyp", "d4:infod4:name1:xee", ""}, {"broken.kyp", "d3:kypd7:version5:1", ""}, {"empty.kyp", "", ""},
    {"list.kyp", "l3:kype", ""}};
  for (const auto &c : cases)
    EXPECT_EQ(KySession::readLocalKypVersion(dir.write(c.file, c.content)), c.version) << c.file;
  EXPECT_EQ(KySession::readLocalKypVersion(dir / "missing.kyp"), "");
}

TEST(LocalKypVersion, ComparedByteForByte)
{
  KyTempDir dir;
  const std::string local = dir.write("p.kyp", demo::makeKyp("p", "100"));
  const std::string noKyp = dir.write("q.kyp", "d4:infod4:name1:xee");
  const struct
  {
    std::string path;
    const char *reply;
    uint32_t code;
    bool differs;
  } cases[] = {{local, "100", 0, false}, {local, "0100", 0, true}, {local, "100\n", 0, true}, {local, "101", 0, true},
    {local, "ERROR", 0xffff, false}, {noKyp, "1", 0, true}, {noKyp, "", 0, false}, {dir / "none.kyp", "7", 0, true}};
  for (const auto &c : cases)
  {
    bool differs = !c.differs;
    EXPECT_EQ(KySession::compareVersionReply(bytes(c.reply), c.path, differs), c.code) << c.reply;
    EXPECT_EQ(differs, c.differs) << c.reply << " against " << c.path;
  }
}

TEST(FailbackAddresses, HttpsOnTheAddressWithTheActionsPath)
{
  const struct
  {
    const char *path;
    const char *address;
    const char *url;
  } cases[] = {{"/login.php", "192.0.2.7", "https://192.0.2.7/login.php"}, {"", "192.0.2.7", "https://192.0.2.7"},
    {"/login.php", "127.0.0.1:8443", "https://127.0.0.1:8443/login.php"},
    {"/tag.php", "failback.example", "https://failback.example/tag.php"},
    {"/tag.php", "http://192.0.2.7", "https://192.0.2.7/tag.php"}, {"tag.php", "192.0.2.7", "https://192.0.2.7/tag.php"}};
  for (const auto &c : cases)
    EXPECT_EQ(KySession::makeFailbackUrl(c.path, c.address), c.url);
}

TEST(FailbackAddresses, AHostSwapKeepsOnePort)
{
  const struct
  {
    const char *url;
    const char *address;
    const char *out;
  } cases[] = {{"https://pm.example:8443/kyitem/get_kyp.php", "127.0.0.1:9000", "https://127.0.0.1:9000/kyitem/get_kyp.php"},
    {"https://pm.example:8443/kyitem/get_kyp.php", "192.0.2.1", "https://192.0.2.1:8443/kyitem/get_kyp.php"},
    {"https://pm.example/kyitem/get_kyp.php", "127.0.0.1:9000", "https://127.0.0.1:9000/kyitem/get_kyp.php"},
    {"https://pm.example/a", "192.0.2.1", "https://192.0.2.1/a"}, {"https://pm.example:1", "h:2", "https://h:2"}};
  for (const auto &c : cases)
    EXPECT_EQ(KySession::replaceHostAndPort(c.url, c.address), c.out);
}

TEST(LocalKyp, PathOfTheProjectsDescription)
{
  KyTempDir dir;
  dir.write("game.kyp", "x");
  const struct
  {
    std::string folder;
    const char *project;
    std::string path;
    bool exists;
  } cases[] = {{dir.path(), "game", dir / "game.kyp", true}, {dir.path() + "/", "game", dir / "game.kyp", true},
    {dir.path(), "game.v2", dir / "game.kyp", true}, {dir.path(), "other", dir / "other.kyp", false},
    {"a\\b", "p", "a/b/p.kyp", false}};
  for (const auto &c : cases)
  {
    bool exists = !c.exists;
    EXPECT_EQ(KySession::findLocalKyp(c.folder, c.project, exists), c.path);
    EXPECT_EQ(exists, c.exists) << c.path;
  }
}

TEST(LocalKyp, OnlyPlainProjectNamesBecomePaths)
{
  const std::pair<const char *, bool> cases[] = {{"game", true}, {"game.v2", true}, {"Game_1-x", true}, {"", false},
    {".hidden", false}, {"..", false}, {"a/b", false}, {"../game", false}, {"/abs", false}, {"a\\b", false},
    {nullptr, false}};
  for (const auto &c : cases)
    EXPECT_EQ(KySession::isPlainName(c.first), c.second) << (c.first ? c.first : "null");
}

TEST(TokenLogin, PathEncodesTokenAndReturnAddressWhole)
{
  EXPECT_EQ(KyTokenLogin::path("a b", "https://x/y?z=1"),
    "/kyvane/token_login.php?stoken=a+b&ret=https%3a%2f%2fx%2fy%3fz%3d1");
  EXPECT_EQ(KyTokenLogin::path("t&ret=evil", "r"), "/kyvane/token_login.php?stoken=t%26ret%3devil&ret=r");
}

TEST(TokenLogin, TheTokenGoesOnlyToTheConfiguredStore)
{
  KyLogCapture log;
  const std::string store = "https://store.kalvorn.example";
  const struct
  {
    const char *host;
    const char *ret;
  } cases[] = {{"", "https://x/y"}, {"h", "https://x/y"}, {"", "y/z"}, {"", "http://x:8080/y"},
    {"evil.example", "https://evil.example/"}, {"store.kalvorn.example", "https://x/"}};
  for (const auto &c : cases)
  {
    const std::string url = KyTokenLogin::storeAddress(store, c.host, "tok", c.ret);
    EXPECT_EQ(url, store + KyTokenLogin::path("tok", c.ret)) << c.host << " " << c.ret;
  }
  EXPECT_TRUE(log.has("Logged URL stays on the configured store host, not evil.example"));
}

TEST(Codes, EveryCodeHasAName)
{
  for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 22u, 23u,
         24u, 25u, 26u, 27u, 28u, 29u, 30u, 31u, 0xffffu})
    EXPECT_STRNE(Kyvane2::codeName(code), "UNKNOWN") << code;
  EXPECT_STREQ(Kyvane2::codeName(20), "UNKNOWN");
  EXPECT_STREQ(Kyvane2::codeName(0xfffe), "UNKNOWN");
}
