// The statsd door of the download layer: calls reach the launcher's client once it is
// installed, and nothing happens without one.

#include <packages/KydStatsd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class Client final : public statsd::Client
{
public:
  void counter(const char *m, uint64_t v, const char *k, const char *t) override { add("c", m, v, k, t); }
  void gauge_increment(const char *m, uint64_t v, const char *k, const char *t) override { add("g", m, v, k, t); }
  std::vector<std::string> lines;

private:
  void add(const char *kind, const char *m, uint64_t v, const char *k, const char *t)
  {
    lines.push_back(std::string(kind) + " " + m + " " + std::to_string(v) + " " + k + "=" + t);
  }
};

TEST(KydStatsd, CallsReachTheInstalledClientOnly)
{
  statsd::counter("before", 1, "a", "b"); // no client: nothing, no crash
  Client client;
  statsd::setClient(&client);
  statsd::counter("error.disk", 1, "project", "game");
  statsd::gauge_increment("peers", 3, "", "");
  statsd::setClient(nullptr);
  statsd::counter("after", 1, "a", "b");
  EXPECT_EQ(client.lines, (std::vector<std::string>{"c error.disk 1 project=game", "g peers 3 ="}));
}
} // namespace
