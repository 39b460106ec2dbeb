#include <packages/KydStatsd.h>

#include <atomic>

namespace
{
std::atomic<statsd::Client *> installed{nullptr};
} // namespace

namespace statsd
{
void setClient(Client *client) { installed = client; }

void counter(const char *metric, uint64_t value, const char *tagKey, const char *tagValue)
{
  if (Client *c = installed.load())
    c->counter(metric, value, tagKey, tagValue);
}

void gauge_increment(const char *metric, uint64_t value, const char *tagKey, const char *tagValue)
{
  if (Client *c = installed.load())
    c->gauge_increment(metric, value, tagKey, tagValue);
}
} // namespace statsd
