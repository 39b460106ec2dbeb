/*
 * Prepares HTTPS tests in two halves. The first get() builds the environment: it turns proxies
 * off, creates two authorities, issues the certificates and registers the first authority with the
 * HTTP manager, leaving the outcome in ready() and error(). A RecordingCb then follows one
 * request: the callbacks fill its fields under one mutex while the test blocks in waitFinished()
 * and reads copies through the list getters.
 */
#pragma once
// What the HTTP tests share: a test CA with server certificates made once per test program,
// local servers on 127.0.0.1, and callbacks that record what a request reported.

#include <KyTempDir.h>

#include <foundation/KyHttpManager.h>
#include <TestCa.h>
#include <TestHttpServer.h>

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

class KyHttpTestEnv
{
public:
  static KyHttpTestEnv &get()
  {
    // Built on the first call only, so a failed set-up is not retried: later callers get the same
    // object with ready() false.
    static KyHttpTestEnv env;
    return env;
  }

  bool ready() const { return ok; }
  const std::string &error() const { return problem; }

  testhttp::TestCa ca, otherCa;
  testhttp::CertFiles localhost, wrongHost, expired, ipOnly, untrusted, client, clientLocked;
  static constexpr const char *clientKeyPassword = "s3cret-phrase";

private:
  KyHttpTestEnv()
  {
    // both our library and the curl command must talk to 127.0.0.1 directly
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    // The last argument replaces a value already set, and child processes inherit the result.
    setenv("NO_PROXY", "*", 1);
    ok = ca.create(dir / "ca") && otherCa.create(dir / "other", "Some Other CA");
    if (!ok)
    {
      problem = ca.error() + otherCa.error();
      return;
    }
    localhost = ca.issue("localhost", {{"localhost"}, {}, false, ""});
    wrongHost = ca.issue("wronghost", {{"wrong.example"}, {}, false, ""});
    expired = ca.issue("expired", {{"localhost"}, {}, true, ""});
    ipOnly = ca.issue("iponly", {{}, {"127.0.0.1"}, false, ""});
    // Carries the same host name as the localhost certificate but comes from the authority that is
    // not registered below, so the issuer is what sets it apart.
    untrusted = otherCa.issue("untrusted", {{"localhost"}, {}, false, ""});
    client = ca.issue("client", {{}, {}, false, ""});
    clientLocked = ca.issue("clientlocked", {{}, {}, false, clientKeyPassword});
    for (const testhttp::CertFiles *f : {&localhost, &wrongHost, &expired, &ipOnly, &untrusted, &client, &clientLocked})
      if (f->combined.empty())
      {
        // One missing certificate makes the whole environment not ready; no later pass sets this
        // back to true.
        ok = false;
        problem = ca.error() + otherCa.error();
      }
    KyHttp::Manager &m = KyHttp::Manager::instance();
    m.setCaFile("localhost", ca.caFile());
    m.setCaFile("127.0.0.1", ca.caFile());
  }

  KyTempDir dir;
  bool ok = false;
  std::string problem;
};

// Records every callback of one request; onFinished wakes waiters.
class RecordingCb : public IHttpCallback
{
public:
  virtual ~RecordingCb() = default;
  bool onStart(const std::string &url) override
  {
    std::lock_guard<std::mutex> g(lock);
    events.push_back("start");
    startUrl = url;
    return acceptStart;
  }
  void onData(const std::string &, const std::vector<uint8_t> &b) override
  {
    std::lock_guard<std::mutex> g(lock);
    events.push_back("data");
    // Replaces rather than appends: after "ab" and then "cd" the body is "cd", while events holds
    // "data" twice.
    body.assign(b.begin(), b.end());
  }
  void onError(const std::string &, int32_t c) override
  {
    std::lock_guard<std::mutex> g(lock);
    events.push_back("error");
    code = c;
  }
  void onFinished(const std::string &) override
  {
    // notified under the lock: a waiter that wakes may destroy this object at once
    std::lock_guard<std::mutex> g(lock);
    events.push_back("finished");
    finished = true;
    cond.notify_all();
  }
  void onProgress(const std::string &, int32_t percent) override
  {
    std::lock_guard<std::mutex> g(lock);
    // Kept out of events, so an expected event list does not depend on how many progress reports
    // arrive.
    progress.push_back(percent);
    progressCalls++;
  }
  bool onHeaders(const std::string &, const std::map<std::string, std::string> &h) override
  {
    std::lock_guard<std::mutex> g(lock);
    events.push_back("headers");
    headers = h;
    return acceptHeaders;
  }

  bool waitFinished(int ms)
  {
    std::unique_lock<std::mutex> g(lock);
    // The predicate is tested before sleeping, so a finish that came before the call returns true
    // at once; false means the time ran out. Nothing resets finished, so each request needs a new
    // object.
    return cond.wait_for(g, std::chrono::milliseconds(ms), [&] { return finished; });
  }
  std::vector<std::string> eventList()
  {
    std::lock_guard<std::mutex> g(lock);
    return events;
  }
  std::vector<int32_t> progressList()
  {
    std::lock_guard<std::mutex> g(lock);
    return progress;
  }

  bool acceptStart = true;
  bool acceptHeaders = true;
  std::mutex lock;
  std::condition_variable cond;
  std::vector<std::string> events;
  std::string startUrl;
  std::string body;
  int32_t code = 0;
  bool finished = false;
  std::vector<int32_t> progress;
  std::atomic<int> progressCalls{0};
  std::map<std::string, std::string> headers;
};

// Copies by length, so zero bytes survive: {97, 0, 98} gives three characters.
inline std::string toText(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }
inline std::vector<uint8_t> toBytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }
