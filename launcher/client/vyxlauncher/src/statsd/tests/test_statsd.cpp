// The statsd client against a UDP listener on 127.0.0.1: the bytes of every line format, the
// buffer limits, batching, the tagged format and the failure messages.
#include <statsd/statsd.h>

#include <vyxlUdpListener.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

namespace
{
struct Message
{
  bool error;
  std::string text;
};

class RecordingLogger : public statsd::ILogger
{
public:
  std::vector<Message> messages;

  void logError(const char *format, va_list args) override { add(true, format, args); }
  void logInfo(const char *format, va_list args) override { add(false, format, args); }

  // Counts messages of one severity that contain part anywhere in their text. A message that holds
  // it twice still counts once, so the expected numbers are numbers of log calls.
  int count(bool error, const std::string &part) const
  {
    int n = 0;
    for (const Message &m : messages)
      if (m.error == error && m.text.find(part) != std::string::npos)
        n++;
    return n;
  }

private:
  // Formats at once, because a va_list is only valid during the call that passed it. Text beyond
  // 4095 characters would be cut; the longest metric logged here is 1000 characters.
  void add(bool error, const char *format, va_list args)
  {
    char buf[4096];
    vsnprintf(buf, sizeof(buf), format, args);
    messages.push_back({error, buf});
  }
};

// The null entry ends the list. Each part gets a dot after it, so these two become the 24
// characters of "production.launcher.osx.", the number the length tests calculate with.
const char *const launcherParts[] = {"production", "launcher.osx", nullptr};

// The client's state belongs to the process, not to a test, so whatever a test changes must be
// undone in TearDown or it leaks into the next one.
struct StatsdTest : ::testing::Test
{
  UdpListener listener;
  RecordingLogger logger;

  void TearDown() override
  {
    statsd::init_socket(nullptr); // forgets this test's logger
    // Comes after init_socket, which may leave a socket open;
    // NothingIsSentBeforeInitOrAfterShutdown expects to start with none.
    statsd::shutdown();
    // Shutdown keeps the tag values and the tagged format, so they need a call of their own.
    statsd::clear_tags();
    // A prefix that is too long switches sending off, and that would silence every later test.
    statsd::set_enabled(true);
  }
  bool initPlain(const char *const *parts = launcherParts)
  {
    return statsd::init(&logger, parts, "127.0.0.1", listener.port());
  }
  std::string next()
  {
    std::string d;
    return listener.receive(d, 2000) ? d : std::string("<nothing>");
  }
  // Silence can only be shown for the time waited. The call also takes whatever did arrive, so a
  // failed check does not pass its datagrams on to a later next().
  bool nothing() { return listener.receiveAll(150).empty(); }
};

TEST_F(StatsdTest, PlainLinesOfEveryKind)
{
  ASSERT_TRUE(initPlain());
  EXPECT_STREQ(statsd::get_prefix(), "production.launcher.osx.");
  EXPECT_FALSE(statsd::is_tagged_format());
  EXPECT_EQ(logger.count(false, "set_prefix: setting statsd prefix: 'production.launcher.osx.'"), 1);
  EXPECT_EQ(logger.count(false, "connect: statsd server: 127.0.0.1:"), 1);

  // The exact pointer type picks the single-tag overload of each function. Decrement sends the
  // magnitude after its own minus, so -5 and 5 give the same line, and INT64_MIN must give
  // 9223372036854775808, one more than an int64_t can hold. A plain gauge keeps the sign of its
  // value.
  struct Case
  {
    void (*send)(const char *, int64_t, const statsd::Tag &);
    const char *metric;
    int64_t value;
    const char *line;
  } cases[] = {
    {statsd::counter, "x", 1, "production.launcher.osx.x:1|c"},
    {statsd::gauge_increment, "x", 5, "production.launcher.osx.x:+5|g"},
    {statsd::timing, "t", 1500, "production.launcher.osx.t:1500|ms"},
    {statsd::gauge, "g", -7, "production.launcher.osx.g:-7|g"},
    {statsd::gauge_decrement, "m", -5, "production.launcher.osx.m:-5|g"},
    {statsd::gauge_decrement, "m", 5, "production.launcher.osx.m:-5|g"},
    {statsd::gauge_decrement, "m", INT64_MIN, "production.launcher.osx.m:-9223372036854775808|g"},
    {statsd::counter, "big", 5000000000LL, "production.launcher.osx.big:5000000000|c"},
  };
  for (const Case &c : cases)
  {
    c.send(c.metric, c.value, statsd::Tag{"ignored", "in plain format"});
    EXPECT_EQ(next(), c.line);
  }
  // The array form ignores its tags in the plain format; one datagram per metric.
  statsd::Tag tags[] = {{"a", "1"}, {"b", "2"}};
  statsd::counter("arr", 3, tags, 2);
  EXPECT_EQ(next(), "production.launcher.osx.arr:3|c");
  // The raw call takes type and sign as they are given, even texts that belong to no Kind.
  statsd::statsd_send("raw", "h", "~", 9);
  EXPECT_EQ(next(), "production.launcher.osx.raw:~9|h");
  EXPECT_TRUE(nothing());
}

TEST_F(StatsdTest, PrefixOf255FitsAnd256SwitchesSendingOff)
{
  // Two parts and their dots: 200 + 1 + 53 + 1 = 255 characters.
  std::string a(200, 'a'), b(53, 'b');
  const char *fits[] = {a.c_str(), b.c_str(), nullptr};
  ASSERT_TRUE(initPlain(fits));
  EXPECT_EQ(std::string(statsd::get_prefix()), a + "." + b + ".");
  statsd::counter("x", 1);
  EXPECT_EQ(next(), a + "." + b + ".x:1|c");

  // One character more than above: 200 + 1 + 54 + 1 = 256, which leaves no room for the terminator
  // in the 256-byte prefix buffer.
  std::string c(54, 'c');
  const char *tooLong[] = {a.c_str(), c.c_str(), nullptr};
  statsd::set_prefix(tooLong);
  // The message holds the 255 characters that fit, which is everything but the final dot.
  EXPECT_EQ(logger.count(true, "set_prefix: too long prefix '" + (a + "." + c).substr(0, 255) + "'"), 1);
  EXPECT_FALSE(statsd::is_enabled());
  EXPECT_EQ(std::string(statsd::get_prefix()), a + "." + b + "."); // the stored prefix stays
  statsd::counter("x", 1);
  // A batch has to obey the same switch as single lines.
  statsd::batch(std::vector<statsd::BatchEntry>{{statsd::KIND_COUNTER, "x", 1}}.data(), 1);
  EXPECT_TRUE(nothing());
  // Switching on again is enough to resume with the prefix stored before, without another init.
  statsd::set_enabled(true);
  statsd::counter("y", 2);
  EXPECT_EQ(next(), a + "." + b + ".y:2|c");
}

TEST_F(StatsdTest, SamePrefixIsNotSetAgain)
{
  ASSERT_TRUE(initPlain());
  statsd::set_prefix(launcherParts);
  // Still one message after two calls with equal parts: the second changed nothing and logged
  // nothing.
  EXPECT_EQ(logger.count(false, "setting statsd prefix"), 1);
  const char *other[] = {"dev", "launcher.osx", nullptr};
  statsd::set_prefix(other);
  EXPECT_STREQ(statsd::get_prefix(), "dev.launcher.osx.");
}

TEST_F(StatsdTest, WithoutPrefixPlainSendsNothingButTaggedSendsWork)
{
  ASSERT_TRUE(statsd::init(&logger, nullptr, "127.0.0.1", listener.port()));
  EXPECT_STREQ(statsd::get_prefix(), "");
  statsd::counter("x", 1);
  EXPECT_TRUE(nothing());

  // The env value alone switches the format. Tagged lines do not carry the dotted prefix, so its
  // absence no longer stops them.
  ASSERT_TRUE(statsd::init(&logger, nullptr, "127.0.0.1", listener.port(), "prod"));
  EXPECT_TRUE(statsd::is_tagged_format());
  statsd::counter("x", 1);
  // The env, circuit, application and project tags are written even when empty; platform and host
  // appear only when they have a value.
  EXPECT_EQ(next(), "x,env=prod,circuit=,application=,project=:1|c");
}

TEST_F(StatsdTest, TaggedLines)
{
  ASSERT_TRUE(
    statsd::init(&logger, launcherParts, "127.0.0.1", listener.port(), "prod", nullptr, "app", nullptr, "proj", nullptr));
  statsd::counter("m", 1, statsd::Tag{"k", "v"});
  EXPECT_EQ(next(), "m,env=prod,circuit=,application=app,project=proj,k=v:1|c");
  // Tags with an empty or missing key or value are left out.
  statsd::Tag tags[] = {{"a", "1"}, {"b", ""}, {"", "x"}, {nullptr, "y"}, {"c", nullptr}, {"d", "4"}};
  // Of the six tags only a and d have both a key and a value.
  statsd::gauge_increment("m", 5, tags, 6);
  EXPECT_EQ(next(), "m,env=prod,circuit=,application=app,project=proj,a=1,d=4:+5|g");
  statsd::gauge_decrement("m", -5, statsd::TagList{tags, 1});
  EXPECT_EQ(next(), "m,env=prod,circuit=,application=app,project=proj,a=1:-5|g");
  // An empty list is valid in the tagged format and adds nothing after the standing tags.
  statsd::timing("m", 20, statsd::TagList{});
  EXPECT_EQ(next(), "m,env=prod,circuit=,application=app,project=proj:20|ms");

  // Platform and host when set; a new env replaces all six values, empty ones becoming none.
  ASSERT_TRUE(statsd::init(&logger, launcherParts, "127.0.0.1", listener.port(), "e", "c", "", "osx", "p", "h1"));
  statsd::gauge("m", 3);
  EXPECT_EQ(next(), "m,env=e,circuit=c,application=,project=p,platform=osx,host=h1:3|g");
  // Without env the tag values and the format stay as they were.
  ASSERT_TRUE(statsd::init(&logger, launcherParts, "127.0.0.1", listener.port()));
  statsd::counter("m", 2);
  EXPECT_EQ(next(), "m,env=e,circuit=c,application=,project=p,platform=osx,host=h1:2|c");
}

TEST_F(StatsdTest, TagListWithoutTaggedFormatIsRefused)
{
  ASSERT_TRUE(initPlain());
  statsd::Tag t{"k", "v"};
  // Unlike the array form, which drops its tags and sends a plain line, the list form sends
  // nothing here.
  statsd::counter("m", 1, statsd::TagList{&t, 1});
  EXPECT_EQ(logger.count(true, "[STATSD] Tags array support only with new metric format, metric=m"), 1);
  EXPECT_TRUE(nothing());
}

TEST_F(StatsdTest, LinesThatDoNotFitAreSkipped)
{
  ASSERT_TRUE(initPlain());
  // "production.launcher.osx." is 24 characters; with ":1|c" a metric of 967 makes 995.
  std::string longest(967, 'm');
  statsd::counter(longest.c_str(), 1);
  EXPECT_EQ(next(), "production.launcher.osx." + longest + ":1|c");
  // 24 + 968 + 4 = 996 characters would fill the buffer and leave no byte for the terminator.
  std::string tooLong(968, 'm');
  statsd::counter(tooLong.c_str(), 1);
  EXPECT_EQ(logger.count(true, "statsd_send: failed to format string data for statsd (tag: 'production.launcher.osx.', "
                               "metric: '" +
                                 tooLong + "', val_pref: '', value: 1, type: 'c'"),
    1);
  EXPECT_TRUE(nothing());

  ASSERT_TRUE(statsd::init(&logger, launcherParts, "127.0.0.1", listener.port(), "prod"));
  std::string big(400, 'v');
  // The standing part takes 41 characters and each tag 404, so two tags reach 849 and the third
  // would need 1253. The message shows the line as far as it was built, up to k2.
  statsd::Tag tags[] = {{"k1", big.c_str()}, {"k2", big.c_str()}, {"k3", big.c_str()}};
  statsd::counter("m", 1, tags, 3);
  EXPECT_EQ(logger.count(true, "send_internal: Metric too long for batch, skipping: m,env=prod,circuit=,application=,"
                               "project=,k1=" +
                                 big + ",k2=" + big),
    1);
  EXPECT_TRUE(nothing());
}

TEST_F(StatsdTest, BatchPacksLinesIntoDatagrams)
{
  ASSERT_TRUE(initPlain());
  std::string tooLong(1000, 'z');
  // The entry that cannot fit stands in the middle, to show that it is skipped alone and its
  // neighbours still share one datagram.
  std::vector<statsd::BatchEntry> three = {{statsd::KIND_COUNTER, "a", 1}, {statsd::KIND_COUNTER, tooLong.c_str(), 2},
    {statsd::KIND_GAUGE_DECREMENT, "c", 3}};
  statsd::batch(three.data(), three.size());
  EXPECT_EQ(next(), "production.launcher.osx.a:1|c\nproduction.launcher.osx.c:-3|g\n");
  EXPECT_EQ(logger.count(true, "batch: Metric too long for batch, skipping: production.launcher.osx." + tooLong + ":2|c"),
    1);
  EXPECT_TRUE(nothing());

  // Many lines: each datagram holds whole lines and at most 995 bytes; together they hold all.
  std::vector<std::string> names;
  // All names are made before any pointer to them is taken: a BatchEntry holds only the pointer,
  // and a growing vector moves its strings, which can invalidate c_str().
  for (int i = 0; i < 60; i++)
    names.push_back("metric_number_" + std::to_string(i));
  std::vector<statsd::BatchEntry> many;
  std::string expected;
  for (int i = 0; i < 60; i++)
  {
    many.push_back({i % 5, names[i].c_str(), i});
    expected += "production.launcher.osx." + names[i] + ":" + statsd::kind_sign(i % 5) + std::to_string(i) + "|" +
                statsd::kind_type_text(i % 5) + "\n";
  }
  statsd::batch(many.data(), many.size());
  std::vector<std::string> got = listener.receiveAll();
  // The 60 lines add up to 2776 bytes, which two datagrams of 995 cannot hold.
  ASSERT_GE(got.size(), 3u);
  std::string joined;
  for (const std::string &d : got)
  {
    EXPECT_LE(d.size(), 995u);
    EXPECT_EQ(d.back(), '\n');
    joined += d;
  }
  EXPECT_EQ(joined, expected);
  // The message marks each change to a new datagram, so there is one fewer than there are
  // datagrams.
  EXPECT_EQ(logger.count(false, "batch: no room left in packet, will start next packet with {tag: "
                                "'production.launcher.osx.', metric: '"),
    int(got.size()) - 1);

  std::vector<statsd::BatchEntry> allTooLong = {{statsd::KIND_COUNTER, tooLong.c_str(), 1},
    {statsd::KIND_TIMING, tooLong.c_str(), 2}};
  // The first batch logged a skipped metric too; without this the count of 2 below would be wrong.
  logger.messages.clear();
  statsd::batch(allTooLong.data(), allTooLong.size());
  EXPECT_EQ(logger.count(true, "Metric too long for batch, skipping"), 2);
  EXPECT_EQ(logger.count(true, "batch: Could not create batch. Aborting"), 1);
  EXPECT_TRUE(nothing());
}

TEST_F(StatsdTest, BadAddressAndHostNames)
{
  EXPECT_FALSE(statsd::init(&logger, launcherParts, "", listener.port()));
  // The empty host leaves nothing between the address label and the colon before the port.
  EXPECT_EQ(logger.count(true, "connect: bad statsd address: :"), 1);
  EXPECT_FALSE(statsd::has_socket());
  EXPECT_STREQ(statsd::get_prefix(), "");
  // 70000 is above 65535, the highest UDP port.
  EXPECT_FALSE(statsd::init(&logger, launcherParts, "127.0.0.1", 70000));
  EXPECT_EQ(logger.count(true, "connect: bad statsd address: 127.0.0.1:70000"), 1);
  statsd::counter("x", 1);
  EXPECT_TRUE(nothing());

  // A host name is looked up (limited to IPv4).
  ASSERT_TRUE(statsd::init(&logger, launcherParts, "localhost", listener.port()));
  statsd::counter("x", 1);
  EXPECT_EQ(next(), "production.launcher.osx.x:1|c");
}

TEST_F(StatsdTest, NothingIsSentBeforeInitOrAfterShutdown)
{
  EXPECT_FALSE(statsd::has_socket());
  statsd::counter("x", 1);
  statsd::send_internal("x", {}, statsd::KIND_COUNTER, 1);
  EXPECT_FALSE(statsd::connect("127.0.0.1", listener.port()));
  EXPECT_EQ(logger.count(true, "uninitialized socket"), 0); // no logger yet
  ASSERT_TRUE(initPlain());
  statsd::shutdown();
  EXPECT_FALSE(statsd::has_socket());
  EXPECT_STREQ(statsd::get_prefix(), "");
  statsd::counter("x", 1);
  // The logger outlives the shutdown, so this refusal is reported, while the same call before init
  // had no logger to go to.
  EXPECT_FALSE(statsd::connect("127.0.0.1", listener.port()));
  EXPECT_EQ(logger.count(true, "connect: uninitialized socket"), 1);
  EXPECT_TRUE(nothing());
}

TEST_F(StatsdTest, FormattedNamesAreCutTo127Characters)
{
  ASSERT_TRUE(initPlain());
  // The parameter type SendOperation selects the overload whose address is taken.
  statsd::send_formatted(&statsd::counter, 4, "%s.on_%s.occurences", "p.production", "done");
  EXPECT_EQ(next(), "production.launcher.osx.p.production.on_done.occurences:4|c");
  std::string wide(300, 'w');
  // The cut applies to the metric name only; the prefix and value are added in full afterwards.
  statsd::send_formatted(&statsd::gauge_increment, 1, "%s", wide.c_str());
  EXPECT_EQ(next(), "production.launcher.osx." + std::string(127, 'w') + ":+1|g");
}

TEST_F(StatsdTest, FailedSendsAreReportedExceptWouldBlock)
{
  // A port nobody listens on: the refusal of the first datagram shows on a later send.
  int closedPort;
  {
    UdpListener gone;
    closedPort = gone.port();
  }
  ASSERT_TRUE(statsd::init(&logger, launcherParts, "127.0.0.1", closedPort));
  for (int i = 0; i < 5; i++)
    statsd::counter("x", 1);
  // How many of the five sends meet the refusal depends on timing, so at least one is asked for.
  // It is logged as information, not as an error.
  EXPECT_GE(logger.count(false, "statsd_send: failed to send batch to statsd: Connection refused"), 1);
}
} // namespace
