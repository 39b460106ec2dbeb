// test labels: tsan
// The package master request on its own: what its caller's callback sees, its refusals, the
// POST form and the mirror variant.

#include <KyHttpTestEnv.h>
#include "SessionTestEnv.h"

#include "internal/KypmasterGetFile.h"

#include <foundation/KyHttpManager.h>

class KypmasterTest : public SessionTest
{
protected:
  void SetUp() override
  {
    SessionTest::SetUp(); // trusts the fake's CA
    kyp = services().addPackage("game", "", "4", 3);
  }
  std::string kyp;
};

TEST_F(KypmasterTest, TheCallerSeesHeadersDataAndFinishOfTheFileOnly)
{
  testhttp::Reply file = textReply(kyp);
  file.headers.push_back({"X-Mirror", "zero"});
  file.trickleBytes = 40;
  file.trickleMs = 5;
  services().answer("/files/m0/game-4.kyp", file, 1);
  RecordingCb cb;
  KypmasterGetFile *k = new KypmasterGetFile(5);
  ASSERT_TRUE(k->startGet(services().url("/kyitem/get_kyp.php"), {{"proj", "game"}, {"tag", ""}}, &cb));
  ASSERT_TRUE(cb.waitFinished(10000));
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "start", "headers", "data", "finished"}));
  EXPECT_EQ(cb.body, kyp);
  EXPECT_EQ(cb.headers["X-Mirror"], "zero");
  EXPECT_FALSE(cb.progressList().empty()) << "the download's progress";
  EXPECT_EQ(services().requestsTo("/kyitem/get_kyp.php")[0].query(), "proj=game&tag=");
}

TEST_F(KypmasterTest, RefusedStartsSendNothing)
{
  KyLogCapture log;
  RecordingCb cb;
  KypmasterGetFile idle(5);
  EXPECT_FALSE(idle.startGet(services().url("/kyitem/get_kyp.php"), {}, nullptr));
  EXPECT_TRUE(log.has("There is no reason to download a file without callback"));
  KypmasterGetFile none(0);
  EXPECT_FALSE(none.startGet(services().url("/kyitem/get_kyp.php"), {}, &cb));

  services().answer("/kyitem/get_kyp.php", textReply("NOITEM"), 1);
  KypmasterGetFile *k = new KypmasterGetFile(5);
  ASSERT_TRUE(k->startPost(services().url("/kyitem/get_kyp.php"), {{"proj", "game"}}, &cb));
  ASSERT_TRUE(cb.waitFinished(10000));
  EXPECT_EQ(cb.code, KypmasterGetFile::codeNoItem);
  const testhttp::Request r = only("/kyitem/get_kyp.php");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "proj=game");
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"}));
}

TEST_F(KypmasterTest, AStartedRequestRefusesASecondStart)
{
  testhttp::Reply slow = textReply("NOITEM");
  slow.delayMs = 300;
  services().answer("/kyitem/get_kyp.php", slow, 1);
  KyLogCapture log;
  RecordingCb cb, other;
  KypmasterGetFile *k = new KypmasterGetFile(5);
  ASSERT_TRUE(k->startGet(services().url("/kyitem/get_kyp.php"), {}, &cb));
  EXPECT_FALSE(k->startGet(services().url("/kyitem/get_kyp.php"), {}, &other));
  EXPECT_TRUE(log.has("Already performing a request"));
  ASSERT_TRUE(cb.waitFinished(10000));
  EXPECT_TRUE(other.eventList().empty());
}

TEST_F(KypmasterTest, TheMirrorVariantMovesOnWithoutAskingAgain)
{
  services().setMirrorState("game", "", 0, demo::Mirror::corrupt);
  services().setMirrorState("game", "", 1, demo::Mirror::broken);
  const std::string reply = demo::md5Hex(kyp) + "\n" + services().url("/files/m0/game-4.kyp") + "\n" +
                            services().url("/files/m1/game-4.kyp") + "\n" + services().url("/files/m2/game-4.kyp");
  services().answer("/kyitem/get_kyp.php", textReply(reply));
  for (int round = 0; round < 4; round++) // the first mirror is picked at random
  {
    services().clearRequests();
    RecordingCb cb;
    KypmasterGetFile *k = new KypmasterGetFileEx(5);
    ASSERT_TRUE(k->startGet(services().url("/kyitem/get_kyp.php"), {}, &cb));
    ASSERT_TRUE(cb.waitFinished(10000));
    EXPECT_EQ(cb.body, kyp) << round;
    EXPECT_EQ(services().requestsTo("/kyitem/get_kyp.php").size(), 1u) << round;
    EXPECT_LE(services().requests().size(), 4u) << round;
  }

  // with every mirror bad the mirrors run out
  services().setMirrorState("game", "", 2, demo::Mirror::corrupt);
  services().clearRequests();
  RecordingCb cb;
  KypmasterGetFile *k = new KypmasterGetFileEx(5);
  ASSERT_TRUE(k->startGet(services().url("/kyitem/get_kyp.php"), {}, &cb));
  ASSERT_TRUE(cb.waitFinished(10000));
  EXPECT_EQ(cb.code, KypmasterGetFile::codeAttemptsUsed);
  EXPECT_EQ(services().requestsTo("/kyitem/get_kyp.php").size(), 1u);

  services().answer("/kyitem/get_kyp.php", textReply("short\nhttps://x/\n"));
  RecordingCb bad;
  KypmasterGetFile *b = new KypmasterGetFileEx(5);
  ASSERT_TRUE(b->startGet(services().url("/kyitem/get_kyp.php"), {}, &bad));
  ASSERT_TRUE(bad.waitFinished(10000));
  EXPECT_EQ(bad.code, KypmasterGetFile::codeBadReply);
}
