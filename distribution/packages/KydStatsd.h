#pragma once
// The launcher's statsd client as the download layer reaches it. The client itself (prefix,
// standing tags, line formats, datagram batching) belongs to the launcher, which installs it
// here at start-up; until then, and after it is removed, nothing is sent.

#include <cstdint>

namespace statsd
{
class Client
{
public:
  // One extra tag as a key and a value; an empty key or value leaves the tag out.
  virtual void counter(const char *metric, uint64_t value, const char *tagKey, const char *tagValue) = 0;
  virtual void gauge_increment(const char *metric, uint64_t value, const char *tagKey, const char *tagValue) = 0;

protected:
  ~Client() = default;
};

// Null removes the client. The client must outlive every call made while it is installed.
void setClient(Client *client);

void counter(const char *metric, uint64_t value, const char *tagKey, const char *tagValue);
void gauge_increment(const char *metric, uint64_t value, const char *tagKey, const char *tagValue);
} // namespace statsd
