// The stat sender against a statsd listener on 127.0.0.1: its set-up thread, the prefix it
// chooses, one plain datagram per entry, and shutdown.
#include <native/statSender.h>

#include <vyxlTestSupport.h>
#include <vyxlUdpListener.h>

#include <statsd/statsd.h>

using namespace vyxltest;

namespace
{
struct StatSenderTest : ::testing::Test
{
  UdpListener listener;
  StatSender sender;
  void SetUp() override { start_log_capture(); }
  void TearDown() override
  {
    sender.shutdown();
    set_log_filter_hook(nullptr);
  }
  bool startAndWait(const char *app_id = "KalvornLauncher")
  {
    sender.configure(app_id, "127.0.0.1", listener.port());
    if (!sender.init())
      return false;
    for (int i = 0; i < 500 && !sender.isInitialized(); i++)
      usleep(10000);
    return sender.isInitialized();
  }
};

TEST_F(StatSenderTest, EachEntryIsOnePlainDatagram)
{
  ASSERT_TRUE(startAndWait());
  EXPECT_TRUE(logged_exactly("Creating thread \"Stat sender init\"..."));
  sender.sendStat({{"game.production.on_progress.download.occurences", 1, StatEntry::COUNTER}, {"bad", 5, 7},
    {"game.production.on_progress.download.speed.p2p.avg", 512, StatEntry::GAUGE_INCREMENT},
    {"on_shutdown.session.time", 3600, StatEntry::TIMING}, {"g", -2, StatEntry::GAUGE}});
  std::vector<std::string> got = listener.receiveAll();
  EXPECT_EQ(got, (std::vector<std::string>{"production.launcher.osx.game.production.on_progress.download.occurences:1|c",
                   "production.launcher.osx.game.production.on_progress.download.speed.p2p.avg:+512|g",
                   "production.launcher.osx.on_shutdown.session.time:3600|ms", "production.launcher.osx.g:-2|g"}));
  EXPECT_EQ(count_logged("Sending stat. Bucket: "), 5);
  EXPECT_TRUE(logged_exactly("Sending stat. Bucket: bad; Value: 5"));
  EXPECT_EQ(count_logged("Unknown stat type"), 1);
}

TEST_F(StatSenderTest, NothingIsSentBeforeTheSetUpOrAfterShutdown)
{
  sender.sendStat({{"early", 1, StatEntry::COUNTER}});
  EXPECT_EQ(count_logged("Sending stat"), 0);
  ASSERT_TRUE(startAndWait());
  EXPECT_TRUE(sender.init()); // again: nothing happens
  EXPECT_EQ(count_logged("Creating thread \"Stat sender init\""), 1);
  sender.shutdown();
  EXPECT_FALSE(sender.isInitialized());
  EXPECT_FALSE(statsd::has_socket());
  sender.sendStat({{"late", 1, StatEntry::COUNTER}});
  EXPECT_TRUE(listener.receiveAll().empty());
  EXPECT_EQ(count_logged("Sending stat"), 0);
}

TEST_F(StatSenderTest, TheCircuitWordFollowsTheApplicationId)
{
  struct Case
  {
    const char *appId;
    const char *word;
  } cases[] = {{"KalvornLauncherDev", "dev"}, {"dev-build", "dev"}, {"X_DEV_1", "dev"}, {"KalvornLauncher", "production"},
    {"", "production"}, {"dEv", "production"}, {"-", "production"}};
  for (const Case &c : cases)
    EXPECT_STREQ(StatSender::circuitWord(c.appId), c.word) << c.appId;
  ASSERT_TRUE(startAndWait("KalvornLauncherDev"));
  sender.sendStat({{"on_crash.occurences", 1, StatEntry::COUNTER}});
  std::string d;
  ASSERT_TRUE(listener.receive(d));
  EXPECT_EQ(d, "dev.launcher.osx.on_crash.occurences:1|c");
}

TEST_F(StatSenderTest, AFailedSetUpStillCountsAsDoneAndSendsNothing)
{
  sender.configure("KalvornLauncher", "", listener.port());
  ASSERT_TRUE(sender.init());
  for (int i = 0; i < 500 && !sender.isInitialized(); i++)
    usleep(10000);
  EXPECT_TRUE(sender.isInitialized());
  EXPECT_EQ(count_logged("connect: bad statsd address"), 1);
  sender.sendStat({{"x", 1, StatEntry::COUNTER}});
  EXPECT_TRUE(listener.receiveAll().empty());
}
} // namespace
