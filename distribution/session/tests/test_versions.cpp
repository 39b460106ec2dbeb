// The game update road: versions, the local package description, and package descriptions
// fetched through the package master in two stages with the MD5 check, retries and failback.

#include "SessionTestEnv.h"

#include <foundation/KySystem.h>

using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace
{
size_t countLines(KyLogCapture &log, const std::string &prefix)
{
  size_t n = 0;
  for (const std::string &l : log.lines())
    n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}
} // namespace

class VersionTest : public SessionTest
{
protected:
  KyTempDir dir;
};

TEST_F(VersionTest, GetVersionAsksWithProjectAndTag)
{
  services().addPackage("game", "", "1.2.3");
  services().addPackage("game", "production-rc", "1.3.0");
  IKyvane2String *v = nullptr;
  ASSERT_EQ(items()->getVersion("game", "production-rc", &v), 0u);
  EXPECT_EQ(takeText(v), "1.3.0");
  const testhttp::Request r = only("/kyitem/get_version.php");
  EXPECT_EQ(r.line(), "GET /kyitem/get_version.php?proj=game&tag=production%2drc HTTP/1.1");

  for (const char *tag : {static_cast<const char *>(nullptr), ""})
  {
    services().clearRequests();
    ASSERT_EQ(items()->getVersion("game", tag, &v), 0u);
    EXPECT_EQ(takeText(v), "1.2.3");
    EXPECT_EQ(only("/kyitem/get_version.php").query(), "proj=game") << "no tag is sent";
  }

  const struct
  {
    const char *reply;
    uint32_t code;
    const char *text;
  } cases[] = {{"2.0\n", 0, "2.0\n"}, {"", 0, ""}, {"ERROR: busy", 0xffff, nullptr}, {"WRONGproj", 2, nullptr},
    {"NOITEM", 5, nullptr}, {"FORBIDDEN", 8, nullptr}, {"DONE", 0, ""}};
  for (const auto &c : cases)
  {
    services().answer("/kyitem/get_version.php", textReply(c.reply), 1);
    v = nullptr;
    EXPECT_EQ(items()->getVersion("game", nullptr, &v), c.code) << c.reply;
    if (c.text)
      EXPECT_EQ(takeText(v), c.text);
    else
      EXPECT_EQ(v, nullptr);
  }
  EXPECT_EQ(items()->getVersion("nothing", nullptr, &v), Kyvane2::codeNoItem);
  for (const char *bad : {"", "a/b", ".game", "../x"})
    EXPECT_EQ(items()->getVersion(bad, nullptr, &v), Kyvane2::codeBadArgument) << bad;
  EXPECT_EQ(items()->getVersion("game", nullptr, nullptr), Kyvane2::codeBadArgument);
}

TEST_F(VersionTest, CheckVersionComparesWithTheLocalDescription)
{
  services().addPackage("game", "", "100");
  bool differs = true;
  EXPECT_EQ(items()->checkVersion(dir.path().c_str(), "game", &differs), Kyvane2::codeNotFound);
  EXPECT_EQ(services().requests().size(), 0u) << "no local description: no request";

  dir.write("game.kyp", demo::makeKyp("game", "100"));
  ASSERT_EQ(items()->checkVersion(dir.path().c_str(), "game", &differs), 0u);
  EXPECT_FALSE(differs);
  EXPECT_EQ(only("/kyitem/get_version.php").query(), "proj=game&tag=") << "an empty tag is sent";

  services().addPackage("game", "", "0100");
  ASSERT_EQ(items()->checkVersion(dir.path().c_str(), "game", &differs), 0u);
  EXPECT_TRUE(differs) << "texts, not numbers";

  services().addPackage("game", "beta", "100");
  ASSERT_EQ(items()->checkVersion(dir.path().c_str(), "game", "beta", &differs), 0u);
  EXPECT_FALSE(differs);
  EXPECT_EQ(items()->checkVersion(dir.path().c_str(), "game", "", &differs), Kyvane2::codeBadArgument);
  EXPECT_EQ(items()->checkVersion(dir.path().c_str(), "game/../game", &differs), Kyvane2::codeBadArgument);

  dir.write("broken.kyp", "not bencode");
  services().addPackage("broken", "", "1");
  ASSERT_EQ(items()->checkVersion(dir.path().c_str(), "broken", &differs), 0u);
  EXPECT_TRUE(differs) << "an unreadable local description differs from any version";
  services().answer("/kyitem/get_version.php", textReply("NOITEM"), 1);
  differs = true;
  EXPECT_EQ(items()->checkVersion(dir.path().c_str(), "game", &differs), Kyvane2::codeNoItem);
  EXPECT_TRUE(differs) << "not written on failure";
}

TEST_F(VersionTest, TheLocalFileTestComesBeforeTheBusyKind)
{
  dir.write("game.kyp", demo::makeKyp("game", "1"));
  services().addPackage("game", "", "1");
  testhttp::Reply slow = textReply("1");
  slow.delayMs = 400;
  services().answer("/kyitem/get_version.php", slow, 1);
  Recorder rec;
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(items()->checkVersionAsync(dir.path().c_str(), "game", &call), 0u);
  bool differs;
  EXPECT_EQ(items()->checkVersion(dir.path().c_str(), "other", &differs), Kyvane2::codeNotFound);
  EXPECT_EQ(items()->checkVersion(dir.path().c_str(), "game", &differs), Kyvane2::codeBusy);
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.all()[0].callbackId, Kyvane2::cbCheckVersion);
  EXPECT_EQ(rec.all()[0].code, 0u);
  EXPECT_FALSE(rec.all()[0].hadResult) << "equal versions: no flag";
}

TEST_F(VersionTest, LocalVersionNeedsNoRequest)
{
  dir.write("game.kyp", demo::makeKyp("game", "7.1"));
  dir.write("number.kyp", "d3:kypd7:versioni42eee");
  dir.write("none.kyp", "d3:kypd7:project4:noneee");
  IKyvane2Binary *v = nullptr;
  ASSERT_EQ(items()->getKypVersion(dir.path().c_str(), "game", &v), 0u);
  EXPECT_EQ(takeBytes(v), "7.1");
  ASSERT_EQ(items()->getKypVersion(dir.path().c_str(), "number", &v), 0u);
  EXPECT_EQ(takeBytes(v), "42");
  EXPECT_EQ(items()->getKypVersion(dir.path().c_str(), "none", &v), Kyvane2::codeNotFound);
  EXPECT_EQ(items()->getKypVersion(dir.path().c_str(), "missing", &v), Kyvane2::codeNotFound);
  EXPECT_EQ(items()->getKypVersion(dir.path().c_str(), "game.v2", &v), 0u) << "the dotted name's extension goes";
  takeBytes(v);

  Recorder rec;
  rec.reader = [](int32_t, void *r) { return takeBytes(static_cast<IKyvane2Binary *>(r)); };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(items()->getKypVersionAsync(dir.path().c_str(), "game", &call), 0u);
  ASSERT_EQ(rec.all().size(), 1u) << "reported during the call";
  EXPECT_EQ(rec.all()[0].callbackId, Kyvane2::cbGetKypVersion);
  EXPECT_EQ(rec.all()[0].result, "7.1");
  EXPECT_EQ(rec.all()[0].handle, call.handle);
  EXPECT_EQ(services().requests().size(), 0u);
}

TEST_F(VersionTest, GetKypFetchesInTwoStagesAndChecksTheMd5)
{
  const std::string kyp = services().addPackage("game", "", "5");
  IKyvane2Binary *k = nullptr;
  ASSERT_EQ(items()->getKyp("game", &k), 0u);
  EXPECT_EQ(takeBytes(k), kyp);
  const std::vector<testhttp::Request> r = services().requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].line(), "GET /kyitem/get_kyp.php?consist=1&proj=game&tag= HTTP/1.1");
  EXPECT_EQ(r[1].line(), "GET /files/m0/game-5.kyp HTTP/1.1");

  services().addPackage("game", "production-rc", "6");
  services().clearRequests();
  ASSERT_EQ(items()->getKyp("game", "production-rc", &k), 0u);
  EXPECT_EQ(takeBytes(k), demo::makeKyp("game", "6"));
  EXPECT_EQ(formPairs(services().requests()[0].query()),
    (Pairs{{"consist", "1"}, {"proj", "game"}, {"tag", "production-rc"}}));
  EXPECT_EQ(items()->getKyp("game", "", &k), Kyvane2::codeBadArgument);
  EXPECT_EQ(items()->getKyp("game", nullptr), Kyvane2::codeBadArgument);
}

TEST_F(VersionTest, AMismatchAsksAgainWithTheFailedAddressIgnored)
{
  KyLogCapture log;
  const std::string kyp = services().addPackage("game", "", "5", 2);
  services().setMirrorState("game", "", 0, demo::Mirror::corrupt);
  IKyvane2Binary *k = nullptr;
  ASSERT_EQ(items()->getKyp("game", &k), 0u);
  EXPECT_EQ(takeBytes(k), kyp);
  const std::vector<testhttp::Request> masters = services().requestsTo("/kyitem/get_kyp.php");
  ASSERT_EQ(masters.size(), 2u);
  EXPECT_EQ(formPairs(masters[1].query()),
    (Pairs{{"consist", "1"}, {"ignore[0]", services().url("/files/m0/game-5.kyp")}, {"proj", "game"}, {"tag", ""}}));
  EXPECT_EQ(services().requestsTo("/files/m1/game-5.kyp").size(), 1u);
  EXPECT_EQ(countLines(log, services().url("/files/m0/game-5.kyp") + " hash "), 1u);
}

TEST_F(VersionTest, FiveAttemptsWithGrowingIgnoreListsThenNothing)
{
  KyLogCapture log;
  services().addPackage("game", "", "5", 3);
  for (size_t m = 0; m < 3; m++)
    services().setMirrorState("game", "", m, demo::Mirror::corrupt);
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult);
  EXPECT_EQ(k, nullptr) << "a description whose MD5 does not match is never handed out";
  const std::vector<testhttp::Request> masters = services().requestsTo("/kyitem/get_kyp.php");
  ASSERT_EQ(masters.size(), 5u);
  const size_t ignored[] = {0, 1, 2, 3, 3};
  for (size_t i = 0; i < 5; i++)
  {
    const Pairs q = formPairs(masters[i].query());
    std::vector<std::string> listed;
    for (const auto &p : q)
      if (p.first.compare(0, 7, "ignore[") == 0)
        listed.push_back(p.first + "=" + p.second);
    ASSERT_EQ(listed.size(), ignored[i]) << "request " << i;
    for (size_t j = 0; j < listed.size(); j++)
      EXPECT_EQ(listed[j],
        "ignore[" + std::to_string(j) + "]=" + services().url("/files/m" + std::to_string(j) + "/game-5.kyp"));
  }
  size_t downloads = 0;
  for (const testhttp::Request &r : services().requests())
    downloads += r.path().compare(0, 7, "/files/") == 0;
  EXPECT_EQ(downloads, 5u);
  size_t hashLines = 0;
  for (const std::string &l : log.lines())
    hashLines += l.find(" not match hash ") != std::string::npos;
  EXPECT_EQ(hashLines, 5u) << "one line per download";
}

TEST_F(VersionTest, PackageMasterRepliesThatEndTheFetch)
{
  services().addPackage("game", "", "5");
  const struct
  {
    const char *name;
    std::string reply;
    size_t requests;
    uint32_t code;
  } cases[] = {
    {"no item", "NOITEM", 1, Kyvane2::codeNoItem},
    {"no item with more", "NOITEM here\nx", 1, Kyvane2::codeNoItem},
    {"short hash", std::string(31, 'a') + "\n" + services().url("/files/m0/game-5.kyp") + "\n", 1, 0xffff},
    {"ftp address", std::string(32, 'a') + "\nftp://files/x\n", 1, 0xffff},
    {"one line", demo::md5Hex("x"), 1, 0xffff},
    {"upper-case hash", "", 5, 0xffff},
  };
  for (const auto &c : cases)
  {
    services().clearRequests();
    std::string reply = c.reply;
    if (reply.empty())
    {
      std::string upper = demo::md5Hex(demo::makeKyp("game", "5"));
      for (char &ch : upper)
        ch = char(toupper(ch));
      reply = upper + "\n" + services().url("/files/m0/game-5.kyp") + "\n";
    }
    services().answer("/kyitem/get_kyp.php", textReply(reply));
    IKyvane2Binary *k = nullptr;
    EXPECT_EQ(items()->getKyp("game", &k), c.code) << c.name;
    EXPECT_EQ(services().requestsTo("/kyitem/get_kyp.php").size(), c.requests) << c.name;
  }
}

TEST_F(VersionTest, DownloadErrorsAreRetriedThroughThePackageMaster)
{
  KyLogCapture log;
  const std::string kyp = services().addPackage("game", "", "5", 2);
  services().setMirrorState("game", "", 0, demo::Mirror::broken);
  IKyvane2Binary *k = nullptr;
  ASSERT_EQ(items()->getKyp("game", &k), 0u);
  EXPECT_EQ(takeBytes(k), kyp);
  EXPECT_TRUE(log.has("An error 22 occured (HTTP response code said error), retrying"));

  // a download that times out is retried too
  log.clear();
  services().setMirrorState("game", "", 0, demo::Mirror::good);
  testhttp::Reply slow = textReply(kyp);
  slow.delayMs = 3000;
  services().answer("/files/m0/game-5.kyp", slow, 1);
  ASSERT_EQ(session->setIntOption(Kyvane2::intTotalTimeout, 1), 0u);
  ASSERT_EQ(items()->getKyp("game", &k), 0u);
  session->setIntOption(Kyvane2::intTotalTimeout, 0);
  EXPECT_EQ(takeBytes(k), kyp);
  EXPECT_EQ(countLines(log, "An error 28 occured"), 1u);
}

TEST_F(VersionTest, PackageMasterTimeLimitOption)
{
  services().addPackage("game", "", "5");
  testhttp::Reply slow = textReply("NOITEM");
  slow.delayMs = 3000;
  services().answer("/kyitem/get_kyp.php", slow, 1);
  ASSERT_EQ(session->setIntOption(Kyvane2::intKypmasterTimeout, 1), 0u);
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeTimeout);
  session->setIntOption(Kyvane2::intKypmasterTimeout, 0);
}

TEST_F(VersionTest, FailbackOfThePackageMaster)
{
  KyLogCapture log;
  const std::string kyp = services().addPackage("game", "", "5");
  ClosedPort down;
  ASSERT_EQ(session->setStringOption(Kyvane2::strKypmasterHost, down.host().c_str()), 0u);
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult) << "refused, no failback";
  IKyvane2String *v = nullptr;
  EXPECT_EQ(items()->getVersion("game", nullptr, &v), Kyvane2::codeNoResult);

  ASSERT_EQ(session->setStringOption(Kyvane2::strKypmasterFailbackAddress, services().host("127.0.0.1").c_str()), 0u);
  ASSERT_EQ(items()->getKyp("game", &k), 0u);
  EXPECT_EQ(takeBytes(k), kyp);
  const testhttp::Request master = only("/kyitem/get_kyp.php");
  EXPECT_EQ(master.header("Host"), services().host("127.0.0.1")) << "one port: the failback's";
  EXPECT_EQ(countLines(log, "Couldn't work with https://" + down.host() + "/kyitem/get_kyp.php"), 1u)
    << testing::PrintToString(log.lines());

  ASSERT_EQ(items()->getVersion("game", "", &v), 0u) << "the version requests retry on the same address";
  EXPECT_EQ(takeText(v), "5");
  EXPECT_EQ(only("/kyitem/get_version.php").line(), "GET /kyitem/get_version.php?proj=game HTTP/1.1");
  EXPECT_EQ(countLines(log, "Couldn't work with /kyitem/get_version.php, doing failback call"), 1u);

  services().clearRequests();
  ASSERT_EQ(session->setIntOption(Kyvane2::intKypmasterFailbackEnabled, 0), 0u);
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult);
  EXPECT_EQ(items()->getVersion("game", nullptr, &v), Kyvane2::codeNoResult);
  EXPECT_EQ(services().requests().size(), 0u);
}

TEST_F(VersionTest, AnUnusableReplyTriesTheFailbackHostOnce)
{
  KyLogCapture log;
  services().addPackage("game", "", "5");
  services().answer("/kyitem/get_kyp.php", textReply(std::string(31, 'a') + "\nhttps://x/y\n"));
  ASSERT_EQ(session->setStringOption(Kyvane2::strKypmasterFailbackAddress, services().host("127.0.0.1").c_str()), 0u);
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult);
  const std::vector<testhttp::Request> r = services().requestsTo("/kyitem/get_kyp.php");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].header("Host"), services().host());
  EXPECT_EQ(r[1].header("Host"), services().host("127.0.0.1"));
  EXPECT_EQ(r[0].query(), "consist=1&proj=game&tag=");
  EXPECT_EQ(r[1].query(), "consist=1&ignore[0]=https%3a%2f%2fx%2fy&proj=game&tag=")
    << "the address of the unusable reply counts as failed";
  EXPECT_EQ(countLines(log, "Couldn't work with"), 1u);
}

TEST_F(VersionTest, CheckNewerKypSendsTheLocalVersion)
{
  const std::string kyp = services().addPackage("game", "", "9");
  dir.write("game.kyp", demo::makeKyp("game", "9"));
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->checkNewerKyp(dir.path().c_str(), "game", nullptr, &k), Kyvane2::codeNoItem)
    << "the fake has nothing newer";
  EXPECT_EQ(only("/kyitem/get_version_kyp.php").query(), "proj=game&tag=&ver=9");

  dir.write("game.kyp", demo::makeKyp("game", "8"));
  ASSERT_EQ(items()->checkNewerKyp(dir.path().c_str(), "game", "", &k), 0u);
  EXPECT_EQ(takeBytes(k), kyp);

  services().clearRequests();
  ASSERT_EQ(items()->checkNewerKyp(dir.path().c_str(), "absent", nullptr, &k), Kyvane2::codeNoItem);
  EXPECT_EQ(only("/kyitem/get_version_kyp.php").query(), "proj=absent&tag=&ver=") << "sent without a local file";
  EXPECT_EQ(items()->checkNewerKyp(dir.path().c_str(), "game", nullptr, nullptr), Kyvane2::codeBadArgument);
  EXPECT_EQ(items()->checkNewerKypAsync(dir.path().c_str(), "game", nullptr, nullptr), 0u)
    << "without a record it waits and hands out nothing";

  Recorder rec;
  rec.reader = [](int32_t, void *r) { return takeBytes(static_cast<IKyvane2Binary *>(r)); };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(whenFree([&] { return items()->checkNewerKypAsync(dir.path().c_str(), "game", "", &call); }), 0u);
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.all()[0].callbackId, Kyvane2::cbCheckNewerKyp);
  EXPECT_EQ(rec.all()[0].result, kyp);
}

TEST_F(VersionTest, AsynchronousGetKypReportsOnce)
{
  const std::string kyp = services().addPackage("game", "", "5", 2);
  services().setMirrorState("game", "", 0, demo::Mirror::corrupt);
  Recorder rec;
  rec.reader = [](int32_t, void *r) { return takeBytes(static_cast<IKyvane2Binary *>(r)); };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(items()->getKypAsync("game", &call), 0u);
  ASSERT_TRUE(rec.waitFor(1));
  KySys::sleepMs(200);
  ASSERT_EQ(rec.all().size(), 1u);
  EXPECT_EQ(rec.all()[0].callbackId, Kyvane2::cbGetKyp);
  EXPECT_EQ(rec.all()[0].result, kyp);
  EXPECT_EQ(rec.all()[0].handle, call.handle);
}

TEST_F(VersionTest, WordsInADownloadedDescriptionAreStatuses)
{
  const std::pair<const char *, uint32_t> words[] = {{"DONE", 0}, {"ERROR", 0xffff}, {"LOGINERROR", 3}, {"WRONG", 2},
    {"EMPTY", 5}, {"ALREADY", 6}, {"FORBIDDEN", 8}, {"FROZEN", 11}, {"NOITEM", 5}};
  for (const auto &w : words)
  {
    const std::string body = std::string(w.first) + " and more";
    services().edit([&](demo::Data &d) { return d.files["word"] = body; });
    services().answer("/kyitem/get_kyp.php", textReply(demo::md5Hex(body) + "\n" + services().url("/files/word")), 1);
    IKyvane2Binary *k = nullptr;
    EXPECT_EQ(items()->getKyp("game", &k), w.second) << w.first;
    EXPECT_EQ(k, nullptr) << w.first;
  }
  services().edit([&](demo::Data &d) { return d.files["word"] = std::string(); });
  services().answer("/kyitem/get_kyp.php", textReply(demo::md5Hex("") + "\n" + services().url("/files/word")), 1);
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult) << "an empty description";
}
