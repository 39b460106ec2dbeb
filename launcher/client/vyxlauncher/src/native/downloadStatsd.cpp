/*
 * Passes counters and gauge increments that arrive through the statsd::Client interface on to the
 * statsd functions, each with its single tag, while connect_download_statsd has the adapter
 * registered.
 */
#include "internal/downloadStatsd.h"

#include <packages/KydStatsd.h>
#include <statsd/statsd.h>

namespace
{
class LauncherStatsd final : public statsd::Client
{
public:
  void counter(const char *metric, uint64_t value, const char *tagKey, const char *tagValue) override
  {
    statsd::counter(metric, int64_t(value), statsd::Tag{tagKey, tagValue});
  }
  void gauge_increment(const char *metric, uint64_t value, const char *tagKey, const char *tagValue) override
  {
    statsd::gauge_increment(metric, int64_t(value), statsd::Tag{tagKey, tagValue});
  }
};

// Static, because setClient is given its address.
LauncherStatsd launcher_statsd;
} // namespace

void connect_download_statsd(bool on) { statsd::setClient(on ? &launcher_statsd : nullptr); }
