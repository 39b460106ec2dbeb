// test labels: tsan
// The HTTP manager: requests on worker threads, cancelling, waiting, stopping them all, the
// create-only and blocking forms, and a worker that cannot start.
#include <KyHttpTestEnv.h>
#include <KyLogCapture.h>

#include <foundation/KySystem.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

using KyHttp::Bytes;
using KyHttp::HttpReqAsync;
using KyHttp::Manager;
using KyHttp::StringMap;
using testhttp::Reply;
using testhttp::Request;
using testhttp::Server;

namespace
{
// Gives each test a fresh TLS server with three replies and reaches the one Manager of the
// process. As the Manager outlives the test, its requests must have ended before the server and
// the log go.
class HttpManager : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(KyHttpTestEnv::get().ready()) << KyHttpTestEnv::get().error();
    ASSERT_TRUE(server.start({KyHttpTestEnv::get().localhost.combined, "", 64})) << server.error();
    Reply hello;
    hello.body = "hello";
    server.setReply("/hello", hello);
    Reply missing;
    missing.status = 404;
    missing.body = "nope";
    server.setReply("/missing", missing);
    Reply held;
    // 1 MiB in total, held after the first 64 KiB: a request for it has begun its body but cannot
    // finish until the server is released or the request is stopped.
    held.generatedSize = 1 << 20;
    held.holdAfter = 64 << 10;
    server.setReply("/held", held);
  }
  void TearDown() override
  {
    // The held replies are let go first and the workers stopped next. Both happen before the
    // members are destroyed, so no worker is left that could still use the log or the server.
    server.release();
    Manager::instance().stopAll();
  }
  Manager &http() { return Manager::instance(); }

  KyLogCapture log;
  Server server;
};

// Records the thread its callbacks ran on.
class ThreadCb : public RecordingCb
{
public:
  // Runs on the worker. The test reads the id only after waitFinished, when the worker no longer
  // writes it.
  bool onStart(const std::string &url) override
  {
    thread = std::this_thread::get_id();
    return RecordingCb::onStart(url);
  }
  std::thread::id thread;
};

// Starts a follow-up request from its onFinished, as retrying callers do.
class FollowUpCb : public RecordingCb
{
public:
  void onFinished(const std::string &url) override
  {
    // The follow-up is started before the base class reports the end, so whoever waited for the
    // first request can rely on the second one being under way.
    if (next)
      Manager::instance().get(nextUrl, next);
    RecordingCb::onFinished(url);
  }
  std::string nextUrl;
  RecordingCb *next = nullptr;
};

// Retries through a second address from its onError, as the session's failback does.
class RetryOnErrorCb : public RecordingCb
{
public:
  void onError(const std::string &url, int32_t code) override
  {
    // The error is recorded first, so this callback's own events are in order even if the new
    // request fails at once on the same thread.
    RecordingCb::onError(url, code);
    if (next)
      Manager::instance().get(nextUrl, next);
  }
  std::string nextUrl;
  RecordingCb *next = nullptr;
};

// Stops every request from its onData, as a host that shuts down on a reply might.
class StopAllCb : public RecordingCb
{
public:
  void onData(const std::string &url, const std::vector<uint8_t> &b) override
  {
    RecordingCb::onData(url, b);
    // Called on the worker of the very request it stops. Waiting for that worker would never end,
    // so stopAll has to leave it out.
    Manager::instance().stopAll();
  }
};

// Waits for its own request from its onData.
class WaitSelfCb : public RecordingCb
{
public:
  void onData(const std::string &url, const std::vector<uint8_t> &b) override
  {
    RecordingCb::onData(url, b);
    waited = Manager::instance().wait(self, -1) ? 1 : 0;
  }
  // Must be set before the request starts, since onData reads it on the worker.
  HttpReqAsync *self = nullptr;
  // -1 until the callback has run, then 0 or 1 for the answer of wait. Atomic, as the worker
  // writes it and the test reads it.
  std::atomic<int> waited{-1};
};

// Takes the place of the function that starts threads and refuses, as a system without resources
// for another thread would.
bool failStart(KyBetterThread *) { return false; }

// A socket on a free port of 127.0.0.1 that never answers (a stream one listens, never
// accepting); -1 on failure.
int silentLoopbackSocket(int type, uint16_t &port)
{
  // The caller owns the returned socket and closes it. The port in the address is left 0, so the
  // kernel picks a free one.
  const int s = socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  // The order matters: each step runs only if the one before it succeeded, a datagram socket skips
  // listen, and getsockname comes last to read back the port that bind was given.
  if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || (type == SOCK_STREAM && listen(s, 4) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0)
  {
    // socket itself may have been the step that failed, and then there is nothing to close.
    if (s >= 0)
      close(s);
    return -1;
  }
  // The address holds the port in network byte order, the caller wants it in the host's.
  port = ntohs(a.sin_port);
  return s;
}

// A thread that runs until its stop event or its gate opens.
class GateThread : public KyBetterThread
{
public:
  // The counters and the gate are held by reference, so they must outlive each thread and the list
  // that deletes them. The test declares them before the list for that reason.
  GateThread(const char *name, std::atomic<int> &deleted, std::atomic<int> &runs, KyEvent &gate) :
    KyBetterThread(name), deleted(deleted), runs(runs), gate(gate)
  {}
  ~GateThread() override
  {
    // The thread is stopped and waited for here and not left to the base class: run() uses members
    // of this class, which are gone by the time the base destructor begins.
    requestStop();
    KyBetterThread::wait(-1);
    deleted++;
  }
  void run() override
  {
    ran = true;
    runs++;
    KyEvent *events[] = {&stopEvent, &gate};
    // The stop event keeps its state, so a thread that was told to stop before it began passes
    // through here at once.
    KyEvent::waitAny(events, 2, 30);
  }
  std::atomic<bool> ran{false};

private:
  std::atomic<int> &deleted;
  std::atomic<int> &runs;
  KyEvent &gate;
};
} // namespace

TEST(KyWorkerList, LimitedListQueuesAndStartsInFreedSlots)
{
  KyLogCapture log;
  std::atomic<int> deleted{0}, runs{0};
  KyEvent gate;
  KyWorkerList list(2);
  // The list owns the threads from addAndStart on and deletes them. A pointer may therefore be
  // used only while its thread is still listed.
  GateThread *a = new GateThread("a", deleted, runs, gate), *b = new GateThread("b", deleted, runs, gate),
             *c = new GateThread("c", deleted, runs, gate), *d = new GateThread("d", deleted, runs, gate);
  EXPECT_TRUE(list.addAndStart(a));
  EXPECT_TRUE(list.addAndStart(b));
  EXPECT_TRUE(list.addAndStart(c)); // queued
  EXPECT_TRUE(list.contains(c));
  EXPECT_FALSE(c->ran);
  EXPECT_EQ(list.size(), 3u);
  // Asking for the stop and waiting for the end do not free the slot; the finished thread stays
  // listed until reap deletes it.
  a->requestStop();
  ASSERT_TRUE(a->wait(5000));
  list.reap(); // a goes, c takes its slot
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(list.contains(a));
  // A wait of 0 that fails means the thread has not ended, which shows that c left the queue.
  EXPECT_FALSE(c->wait(0));         // running now
  EXPECT_TRUE(list.addAndStart(d)); // queued again: both slots busy
  // a stop asked for while queued holds once the thread starts
  GateThread *e = new GateThread("e", deleted, runs, gate);
  EXPECT_TRUE(list.addAndStart(e));
  e->requestStop();
  c->requestStop();
  ASSERT_TRUE(c->wait(5000));
  list.reap(); // c goes, d takes its slot
  d->requestStop();
  ASSERT_TRUE(d->wait(5000));
  list.reap(); // d goes, e starts with its stop still asked for
  // run() was entered and left at once by the stop event. A queued thread told to stop is still
  // started and not dropped.
  EXPECT_TRUE(e->wait(5000));
  EXPECT_TRUE(e->ran);
  GateThread *g = new GateThread("g", deleted, runs, gate), *f = new GateThread("f", deleted, runs, gate);
  // addAndStart reaps as well: e has ended, so no separate reap is needed before g can run.
  EXPECT_TRUE(list.addAndStart(g)); // e goes, g runs in its slot
  EXPECT_TRUE(list.addAndStart(f)); // queued: b and g hold the slots
  EXPECT_FALSE(f->ran);
  // a pinned thread outlives reaping and stopAll waits until it is unpinned
  list.pin(b);
  b->requestStop();
  // b has ended, but the pin keeps it listed through the reap, and it still holds its slot, so f
  // stays in the queue.
  ASSERT_TRUE(b->wait(5000));
  list.reap();
  EXPECT_TRUE(list.contains(b));
  list.unpin(b);
  list.stopAll(); // f never ran: deleted unstarted
  // a, c, d and e went while reaping; stopAll deletes b, g and the unstarted f, which makes seven.
  // Six of them ran.
  EXPECT_EQ(deleted, 7);
  EXPECT_EQ(runs, 6); // f never ran
  EXPECT_EQ(list.size(), 0u);
  EXPECT_FALSE(list.addAndStart(nullptr));
}

TEST_F(HttpManager, AsyncRequestRunsOnItsOwnThread)
{
  ThreadCb cb;
  HttpReqAsync *req = http().getForm(server.url("/hello"), StringMap{{"q", "1 2"}}, &cb);
  ASSERT_NE(req, nullptr);
  ASSERT_TRUE(cb.waitFinished(10000));
  // onFinished is called on the worker, so the thread may live a little longer than the callback;
  // this waits for the thread itself.
  EXPECT_TRUE(http().wait(req, 5000));
  EXPECT_NE(cb.thread, std::this_thread::get_id());
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
  EXPECT_EQ(cb.body, "hello");
  // For a GET the fields move into the query, encoded like a form body: the space in "1 2" becomes
  // a plus.
  EXPECT_EQ(server.requests().at(0).line(), "GET /hello?q=1+2 HTTP/1.1");
}

TEST_F(HttpManager, AWorkerLogsItsEndBeforeItsWaiterHears)
{
  // Whoever waits for onFinished may end the process, and the log with it, at once: the
  // thread's last line is written before onFinished, never after.
  struct SeesTheLine : RecordingCb
  {
    KyLogCapture *log = nullptr;
    std::string line;
    bool logged = false;
    void onFinished(const std::string &url) override
    {
      // Looked up before the base class wakes the waiting test. Done the other way round, the test
      // could read the flag before it was set.
      logged = log->has(line);
      RecordingCb::onFinished(url);
    }
  };
  for (int i = 0; i < 5; i++)
  {
    SeesTheLine cb;
    // A different query in each round, so the line of an earlier round cannot pass for this one's.
    const std::string url = server.url("/hello?n=" + std::to_string(i));
    cb.log = &log;
    cb.line = "Thread \"" + url + "\" done";
    ASSERT_NE(http().get(url, &cb), nullptr);
    ASSERT_TRUE(cb.waitFinished(10000));
    EXPECT_TRUE(cb.logged) << i;
  }
}

TEST_F(HttpManager, FactoriesUseTheDefaultsForZeroLimits)
{
  EXPECT_EQ(http().connectTimeout, 15);
  EXPECT_EQ(http().totalTimeout, KyHttp::defaultTotalTimeout);
  EXPECT_EQ(KyHttp::defaultTotalTimeout, 60);
  EXPECT_EQ(http().maxReplyBody, 64u << 20);
  RecordingCb a, b, c;
  HttpReqAsync *timed = http().createPostForm(server.url("/hello"), {}, &a);
  EXPECT_EQ(timed->connectTimeout, 15);
  EXPECT_EQ(timed->totalTimeout, 60);
  EXPECT_EQ(timed->lowSpeedTime, 10);
  delete timed; // never started: the caller owns it

  http().connectTimeout = 9;
  // Zero means the manager's own limit. It is read while the request is made, so the value put
  // back on the next line does not reach this request, which keeps 9.
  HttpReqAsync *zero = http().postFormTimed(server.url("/hello"), {}, 0, 0, &a);
  http().connectTimeout = 15;
  // Checked before the next request starts, because a start deletes requests that have finished
  // and this one may be done by then.
  EXPECT_EQ(zero->connectTimeout, 9);
  EXPECT_EQ(zero->totalTimeout, 60);
  EXPECT_EQ(zero->method, KyHttp::POST);
  // Limits other than zero are taken as given, 3 and 4; the zero low-speed time gets the default
  // of 10.
  HttpReqAsync *slow = http().getFormLowSpeed(server.url("/hello"), {}, 3, 4, 0, &b);
  EXPECT_EQ(slow->lowSpeedTime, 10);
  EXPECT_EQ(slow->connectTimeout, 3);
  EXPECT_EQ(slow->totalTimeout, 4);
  HttpReqAsync *given = http().getFormLowSpeed(server.url("/hello"), {}, 0, 0, 2, &c);
  EXPECT_EQ(given->lowSpeedTime, 2);
  // The callbacks live on this stack, so their requests must have finished with them before the
  // test returns.
  for (RecordingCb *cb : {&a, &b, &c})
    EXPECT_TRUE(cb->waitFinished(10000));
}

TEST_F(HttpManager, CancelInTheMiddleOfABody)
{
  RecordingCb cb;
  HttpReqAsync *req = http().get(server.url("/held"), &cb);
  // Until the server holds, the cancel might come before the body has begun and would test
  // something else.
  ASSERT_TRUE(server.waitForHold(10000));
  EXPECT_FALSE(http().wait(req, 50)); // still in the middle
  EXPECT_TRUE(http().cancel(req));
  EXPECT_TRUE(http().cancel(req)); // still listed
  ASSERT_TRUE(cb.waitFinished(10000));
  EXPECT_TRUE(http().wait(req, 5000));
  // 42 comes from the progress function and 23 from the function that takes the data. Which of the
  // two notices the cancel first depends on timing, so either is right.
  EXPECT_TRUE(cb.code == 42 || cb.code == 23) << cb.code;
  // The reply's first 64 KiB were sent, yet neither headers nor data are reported: a cancelled
  // transfer hands no partial reply to its callback.
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"}));
  EXPECT_TRUE(log.has("Download of " + server.url("/held") + " terminated"));
  server.release();

  // the next start deletes the finished request: only the new one is listed, and the old
  // callback hears nothing more (a deleted request's address is never probed: it may be reused)
  RecordingCb next;
  http().get(server.url("/hello"), &next);
  EXPECT_EQ(http().listedCount(), 1u);
  EXPECT_TRUE(next.waitFinished(10000));
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "error", "finished"}));
}

TEST_F(HttpManager, ManyRequestsAtOnce)
{
  constexpr int count = 100;
  std::vector<std::unique_ptr<RecordingCb>> cbs;
  std::vector<HttpReqAsync *> reqs;
  for (int i = 0; i < count; i++)
  {
    // Held by pointer, so that a callback keeps its address while the vector grows and workers
    // already use the earlier ones.
    cbs.push_back(std::make_unique<RecordingCb>());
    reqs.push_back(http().getForm(server.url("/hello"), StringMap{{"n", std::to_string(i)}}, cbs.back().get()));
  }
  for (int i = 0; i < count; i++)
  {
    ASSERT_TRUE(cbs[size_t(i)]->waitFinished(60000)) << i;
    EXPECT_EQ(cbs[size_t(i)]->body, "hello") << i;
  }
  // A set drops repeated lines, so a size of 100 means that every number from 0 to 99 arrived and
  // none took another's query.
  std::set<std::string> lines;
  for (const Request &r : server.requests())
    lines.insert(r.line());
  EXPECT_EQ(lines.size(), size_t(count));
  EXPECT_EQ(lines.count("GET /hello?n=42 HTTP/1.1"), 1u);
}

TEST_F(HttpManager, StopAllEndsRunningTransfers)
{
  const auto t0 = std::chrono::steady_clock::now();
  http().stopAll(); // nothing runs: returns at once
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));

  RecordingCb a, b, follow;
  FollowUpCb first;
  first.nextUrl = server.url("/held");
  first.next = &follow;
  http().get(server.url("/held"), &a);
  http().get(server.url("/held"), &b);
  http().get(server.url("/hello"), &first);
  ASSERT_TRUE(first.waitFinished(10000));
  // Four requests: a, b, the first and its follow-up. Without this wait the stop might come before
  // the follow-up has reached the server.
  ASSERT_TRUE(server.waitForRequests(4, 10000));
  http().stopAll();
  // every callback has ended, the one started by a callback included
  for (RecordingCb *cb : {&a, &b, &follow})
  {
    // Read without waiting: stopAll must not return before the callbacks are through.
    EXPECT_TRUE(cb->finished);
    EXPECT_TRUE(cb->code == 42 || cb->code == 23) << cb->code;
  }
  EXPECT_EQ(first.body, "hello");
}

TEST_F(HttpManager, StopAllLogsWhileATransferIsStillRunning)
{
  // the progress function notices a stop only on its next call: meanwhile stopAll says so
  RecordingCb cb;
  http().get(server.url("/held"), &cb);
  // The body is held, so only the stop can end this transfer, and the worker is sure to be busy
  // when stopAll begins.
  ASSERT_TRUE(server.waitForHold(10000));
  http().stopAll();
  EXPECT_TRUE(cb.finished);
  bool sawRunning = false;
  // rfind with position 0 tests only the start of the line. The thread's name lies between the two
  // pieces and is not compared.
  for (const std::string &l : log.lines())
    sawRunning |= l.rfind("Thread \"", 0) == 0 && l.find("\" is still running") != std::string::npos;
  EXPECT_TRUE(sawRunning);
  EXPECT_EQ(http().listedCount(), 0u);
  EXPECT_TRUE(cb.code == 42 || cb.code == 23) << cb.code;
}

TEST_F(HttpManager, StopAllFromACallbackDoesNotWaitForItself)
{
  RecordingCb held;
  http().get(server.url("/held"), &held);
  // The other request must be in the middle of its body when the callback below calls stopAll.
  ASSERT_TRUE(server.waitForHold(10000));
  StopAllCb cb;
  HttpReqAsync *req = http().get(server.url("/hello"), &cb);
  ASSERT_TRUE(cb.waitFinished(10000));
  // The stop reaches its own request only when the data is already delivered, so it still ends as
  // a success, with no error event.
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
  // the other request was stopped and waited for; the caller's own stays listed until reaped
  EXPECT_TRUE(held.finished);
  EXPECT_TRUE(held.code == 42 || held.code == 23) << held.code;
  // stopAll could not wait for this worker as it was running on it; the test's thread can.
  EXPECT_TRUE(http().wait(req, 5000));
  EXPECT_EQ(http().listedCount(), 1u);
  RecordingCb next;
  http().get(server.url("/hello"), &next);
  EXPECT_EQ(http().listedCount(), 1u); // the finished one went, the new one came
  EXPECT_TRUE(next.waitFinished(10000));
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
}

TEST_F(HttpManager, ARequestCannotWaitForItself)
{
  WaitSelfCb cb;
  // Created without starting, so that self is set before the worker exists. With get() the
  // callback could run before the pointer was assigned.
  cb.self = http().createGet(server.url("/hello"), &cb);
  ASSERT_TRUE(http().start(cb.self));
  ASSERT_TRUE(cb.waitFinished(10000));
  // The callback asked without a time limit. A 0 means that wait refused at once; had it waited,
  // the callback would never have finished.
  EXPECT_EQ(cb.waited, 0);
  EXPECT_TRUE(http().wait(cb.self, 5000)); // from another thread it is waited for as usual
}

TEST_F(HttpManager, StopAllEndsATransferStuckInItsHandshake)
{
  // a listener that never accepts: the kernel completes the connection, TLS never answers
  uint16_t port = 0;
  const int s = silentLoopbackSocket(SOCK_STREAM, port);
  ASSERT_GE(s, 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  RecordingCb cb;
  // Both limits are 30 seconds, well above the 10 allowed for the stop below, so a timeout cannot
  // be what ends the transfer.
  http().getFormTimed(url, {}, 30, 30, &cb);
  // a request without a callback can be stopped just as well
  http().getFormTimed(url, {}, 30, 30, nullptr);
  // Still unfinished after this time, which shows that the connection was not refused and the
  // transfer really hangs.
  EXPECT_FALSE(cb.waitFinished(300));
  const auto t0 = std::chrono::steady_clock::now();
  http().stopAll();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_TRUE(cb.finished);
  // Only 42 is possible here: no body arrives, so the function that takes the data is never
  // called.
  EXPECT_EQ(cb.code, 42);
  EXPECT_TRUE(log.has("Download of " + url + " terminated"));
  close(s);
}

TEST_F(HttpManager, StopAllEndsALookupThatGetsNoAnswer)
{
  // a DNS server that never answers: c-ares alone would go on asking for over a minute
  uint16_t port = 0;
  const int u = silentLoopbackSocket(SOCK_DGRAM, port);
  ASSERT_GE(u, 0);
  http().setDnsServers({"127.0.0.1:" + std::to_string(port)});
  // a loopback name (RFC 6761) that is not in the hosts file, so c-ares asks the server
  const std::string url = server.url("/hello", "dns-test.localhost");
  RecordingCb cb;
  http().get(url, &cb);
  // A query that can be read on the socket proves that the lookup has begun. It is never answered,
  // so the stop meets a request that is waiting for DNS.
  pollfd p{u, POLLIN, 0};
  const bool asked = poll(&p, 1, 10000) == 1;
  const auto t0 = std::chrono::steady_clock::now();
  http().stopAll();
  const auto took = std::chrono::steady_clock::now() - t0;
  // The manager is shared by the tests that follow, so its servers are reset before any check can
  // end this test early.
  http().setDnsServers({});
  close(u);
  EXPECT_TRUE(asked);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_TRUE(cb.finished);
  EXPECT_EQ(cb.code, 42);
  // The name was never resolved, so no request can have reached the server.
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpManager, CreateOnlyRequestsTakeCertificatesUntilStarted)
{
  const KyHttpTestEnv &env = KyHttpTestEnv::get();
  Server mutual;
  ASSERT_TRUE(mutual.start({env.localhost.combined, env.ca.caFile(), 8}));
  mutual.setReply("/me", Reply{});
  RecordingCb cb;
  HttpReqAsync *req = http().createGet(mutual.url("/me"), &cb);
  // A created request is not listed yet, so there is nothing to cancel or to wait for. Until it
  // starts, its settings may be changed freely.
  EXPECT_FALSE(http().cancel(req));
  EXPECT_FALSE(http().wait(req, 0));
  EXPECT_TRUE(http().setClientCert(req, toBytes(KyTempDir::read(env.clientLocked.cert))));
  EXPECT_TRUE(http().setClientKey(req, toBytes(KyTempDir::read(env.clientLocked.key))));
  EXPECT_TRUE(http().setKeyPassword(req, KyHttpTestEnv::clientKeyPassword));
  // From here on the worker reads the certificate, key and password, so the three setters below
  // refuse to change them and a second start is turned down.
  EXPECT_TRUE(http().start(req));
  EXPECT_FALSE(http().start(req));
  EXPECT_TRUE(log.has("Attempt to start already running HTTP request"));
  EXPECT_FALSE(http().setClientCert(req, {}));
  EXPECT_FALSE(http().setClientKey(req, {}));
  EXPECT_FALSE(http().setKeyPassword(req, ""));
  // Null is answered with false and not dereferenced.
  EXPECT_FALSE(http().setClientCert(nullptr, {}));
  EXPECT_FALSE(http().start(nullptr));
  ASSERT_TRUE(cb.waitFinished(10000));
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
  ASSERT_EQ(mutual.requestCount(), 1u);
  // The server saw a client certificate, so the three pieces were accepted and the locked key was
  // opened with its password.
  EXPECT_TRUE(mutual.requests()[0].clientCert);
}

TEST_F(HttpManager, AWorkerThatCannotStartTellsItsCallback)
{
  http().setThreadStarter(&failStart);
  RecordingCb cb;
  http().get(server.url("/hello"), &cb);
  RecordingCb cb2;
  HttpReqAsync *created = http().createGet(server.url("/hello"), &cb2);
  const bool started = http().start(created);
  // Put back before the checks, as the starter is kept in the shared manager and later tests need
  // real threads.
  http().setThreadStarter(nullptr);
  // reported before the factory returned, on this thread: nobody is left waiting
  EXPECT_TRUE(cb.finished);
  // There is no "start" event: that one comes from the worker, which never ran. "finished" still
  // follows the error, so code that waits for the end works unchanged.
  EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"error", "finished"}));
  // 2 is libcurl's code for a failed initialisation, used here for the thread as well.
  EXPECT_EQ(cb.code, 2);
  EXPECT_FALSE(started);
  EXPECT_EQ(cb2.code, 2);
  EXPECT_EQ(http().listedCount(), 1u);  // the second start deleted the first
  // A wait of 0 succeeds because no thread is running. The pointer is still valid, since the
  // failed request stays listed until another start.
  EXPECT_TRUE(http().wait(created, 0)); // listed, not running, until the next start
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpManager, AFailedStartOutlivesARetryFromItsCallback)
{
  // the retry's start reaps finished requests: the one still reporting must not be among them
  http().setThreadStarter(&failStart);
  RecordingCb retry;
  RetryOnErrorCb first;
  first.nextUrl = server.url("/hello");
  first.next = &retry;
  // The start fails, onError asks for a retry, and the retry fails too, all inside this one call
  // and on this thread. The retry reaps while the first request is still reporting.
  http().get(server.url("/hello"), &first);
  RecordingCb cb;
  RetryOnErrorCb viaStart;
  viaStart.nextUrl = server.url("/hello");
  viaStart.next = &cb;
  HttpReqAsync *created = http().createGet(server.url("/hello"), &viaStart);
  EXPECT_FALSE(http().start(created));
  http().setThreadStarter(nullptr);
  // The casts bring the derived callbacks to one pointer type, without which the braces would not
  // form a list to loop over.
  for (RecordingCb *c : {static_cast<RecordingCb *>(&first), &retry, static_cast<RecordingCb *>(&viaStart), &cb})
  {
    EXPECT_EQ(c->eventList(), (std::vector<std::string>{"error", "finished"}));
    EXPECT_EQ(c->code, 2);
  }
  // each failed request stayed listed until its callback returned; the start of `created`
  // deleted the first two, and the next start deletes the last two
  EXPECT_EQ(http().listedCount(), 2u);
  RecordingCb last;
  http().get(server.url("/hello"), &last);
  EXPECT_EQ(http().listedCount(), 1u);
  EXPECT_TRUE(last.waitFinished(10000));
  EXPECT_EQ(last.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
  // Four starts failed and sent nothing; the only request the server saw is the last.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpManager, BlockingCalls)
{
  Bytes out = toBytes("old");
  // Neither 0 nor a code the calls below should give, so a call that forgets to write it is
  // noticed.
  uint32_t code = 99;
  EXPECT_TRUE(http().getSync(server.url("/hello"), out, code));
  EXPECT_EQ(toText(out), "hello");
  EXPECT_EQ(code, 0u);

  out = toBytes("old");
  EXPECT_FALSE(http().getSync(server.url("/missing"), out, code));
  // The 404 came with the body "nope", but a failed call leaves the caller's buffer alone. 22 is
  // libcurl's code for an HTTP error status.
  EXPECT_EQ(toText(out), "old");
  EXPECT_EQ(code, 22u);

  EXPECT_FALSE(http().postFormTimedSync(server.url("/missing"), {{"a", "1"}}, 0, 0, out, code));
  EXPECT_EQ(code, 22u);
  EXPECT_FALSE(http().getFormTimedSync("https://127.0.0.1:1/", {}, 2, 2, out, code));
  // 7 is libcurl's code for a connection that could not be made; it comes from the refused port
  // and not from the limit of 2 seconds.
  EXPECT_EQ(code, 7u);

  Reply zeros;
  zeros.body = std::string("a\0b\0", 4);
  server.setReply("/zeros", zeros);
  std::string text;
  EXPECT_TRUE(
    http().postMultipartWithHeadersSync(server.url("/zeros"), {{"p", {"", toBytes("v")}}}, {{"X-Test", "1"}}, text));
  // The zeros in the middle and at the end survive, so the text form takes its length from the
  // reply and not from a terminator.
  EXPECT_EQ(text, std::string("a\0b\0", 4));
  EXPECT_TRUE(http().postBinarySync(server.url("/hello"), toBytes("raw"), text));
  EXPECT_EQ(text, "hello");
  const std::vector<Request> seen = server.requests();
  ASSERT_GE(seen.size(), 2u);
  // Blocking calls reach the server one after the other, so the last entry is the binary post and
  // the one before it the multipart post.
  EXPECT_EQ(seen[seen.size() - 2].header("X-Test"), "1");
  EXPECT_EQ(seen.back().body, "raw");
}

TEST_F(HttpManager, DestroyedManagerComesBackWithDefaults)
{
  http().verbose = true;
  http().totalTimeout = 5;
  http().maxReplyBody = 5;
  // The values set above belong to the instance. The next call to instance() builds a new one,
  // which must show the defaults and not what was left behind.
  Manager::destroyInstance();
  EXPECT_FALSE(http().verbose);
  EXPECT_EQ(http().totalTimeout, KyHttp::defaultTotalTimeout);
  EXPECT_EQ(http().maxReplyBody, KyHttp::defaultMaxReplyBody);
  EXPECT_TRUE(http().isCurlReady());
  EXPECT_TRUE(http().getCaFile("localhost").empty());
  // The new manager knows no CA file for any host, so both are set again, or it could not verify
  // the test server. They stay in place for the tests after this one.
  http().setCaFile("localhost", KyHttpTestEnv::get().ca.caFile());
  http().setCaFile("127.0.0.1", KyHttpTestEnv::get().ca.caFile());
  // the trace shows libcurl's own text, never header lines
  http().verbose = true;
  std::string text;
  EXPECT_TRUE(http().getSync(server.url("/hello"), text));
  http().verbose = false;
  bool traced = false, headerLeaked = false;
  for (const std::string &l : log.lines())
  {
    traced |= l.find("Connected to localhost") != std::string::npos;
    // Request headers may carry identifying values, so a header name anywhere in the log counts as
    // a leak.
    headerLeaked |= l.find("X-Client-Id") != std::string::npos;
  }
  EXPECT_TRUE(traced);
  EXPECT_FALSE(headerLeaked);
}

TEST_F(HttpManager, EveryEntryPointSendsWhatItNames)
{
  // Each factory and blocking call, with what the server must see: the request line, the body
  // type and bytes, and the caller's header where one is given.
  const StringMap fields{{"a", "1"}, {"b", "x y"}};
  const KyHttp::PartMap parts{{"p", {"", toBytes("part-data")}}};
  const Bytes raw = toBytes("raw-bytes");
  const StringMap headers{{"X-Test", "7"}};
  const std::string url = server.url("/hello");
  // Says which content type and bytes are expected. NONE is for GET requests, whose fields go into
  // the request line.
  enum Body
  {
    NONE,
    FORM,
    MULTIPART,
    BINARY
  };
  using Async = std::function<HttpReqAsync *(Manager &, IHttpCallback *)>;
  using Sync = std::function<bool(Manager &, std::string &)>;
  // One entry point with what it should send. Either async or sync is filled; the other is an
  // empty function, and the loop tests async to tell them apart.
  struct Row
  {
    const char *name;
    Async async;  // an asynchronous or create-only factory
    bool created; // create-only: started by the test
    Sync sync;    // or a blocking call
    // Without the protocol version, which the comparison adds.
    const char *line;
    Body body;
    bool header;
  } rows[] = {
    {"post", [&](Manager &m, IHttpCallback *c) { return m.post(url, c); }, false, {}, "POST /hello", FORM, false},
    {"postForm", [&](Manager &m, IHttpCallback *c) { return m.postForm(url, fields, c); }, false, {}, "POST /hello", FORM,
      false},
    {"postMultipart", [&](Manager &m, IHttpCallback *c) { return m.postMultipart(url, parts, c); }, false, {}, "POST /hello",
      MULTIPART, false},
    {"postBinary", [&](Manager &m, IHttpCallback *c) { return m.postBinary(url, raw, c); }, false, {}, "POST /hello", BINARY,
      false},
    {"postFormWithHeaders", [&](Manager &m, IHttpCallback *c) { return m.postFormWithHeaders(url, fields, headers, c); },
      false, {}, "POST /hello", FORM, true},
    {"postMultipartWithHeaders",
      [&](Manager &m, IHttpCallback *c) { return m.postMultipartWithHeaders(url, parts, headers, c); }, false, {},
      "POST /hello", MULTIPART, true},
    {"postBinaryWithHeaders", [&](Manager &m, IHttpCallback *c) { return m.postBinaryWithHeaders(url, raw, headers, c); },
      false, {}, "POST /hello", BINARY, true},
    {"postFormTimed", [&](Manager &m, IHttpCallback *c) { return m.postFormTimed(url, fields, 5, 20, c); }, false, {},
      "POST /hello", FORM, false},
    {"postMultipartTimed", [&](Manager &m, IHttpCallback *c) { return m.postMultipartTimed(url, parts, 5, 20, c); }, false,
      {}, "POST /hello", MULTIPART, false},
    {"get", [&](Manager &m, IHttpCallback *c) { return m.get(url, c); }, false, {}, "GET /hello", NONE, false},
    {"getForm", [&](Manager &m, IHttpCallback *c) { return m.getForm(url, fields, c); }, false, {}, "GET /hello?a=1&b=x+y",
      NONE, false},
    {"getFormWithHeaders", [&](Manager &m, IHttpCallback *c) { return m.getFormWithHeaders(url, fields, headers, c); },
      false, {}, "GET /hello?a=1&b=x+y", NONE, true},
    {"getFormTimed", [&](Manager &m, IHttpCallback *c) { return m.getFormTimed(url, fields, 5, 20, c); }, false, {},
      "GET /hello?a=1&b=x+y", NONE, false},
    {"getFormLowSpeed", [&](Manager &m, IHttpCallback *c) { return m.getFormLowSpeed(url, fields, 5, 20, 3, c); }, false, {},
      "GET /hello?a=1&b=x+y", NONE, false},
    {"createPost", [&](Manager &m, IHttpCallback *c) { return m.createPost(url, c); }, true, {}, "POST /hello", FORM, false},
    {"createPostForm", [&](Manager &m, IHttpCallback *c) { return m.createPostForm(url, fields, c); }, true, {},
      "POST /hello", FORM, false},
    {"createPostMultipart", [&](Manager &m, IHttpCallback *c) { return m.createPostMultipart(url, parts, c); }, true, {},
      "POST /hello", MULTIPART, false},
    {"createPostBinary", [&](Manager &m, IHttpCallback *c) { return m.createPostBinary(url, raw, c); }, true, {},
      "POST /hello", BINARY, false},
    {"createPostFormWithHeaders",
      [&](Manager &m, IHttpCallback *c) { return m.createPostFormWithHeaders(url, fields, headers, c); }, true, {},
      "POST /hello", FORM, true},
    {"createPostMultipartWithHeaders",
      [&](Manager &m, IHttpCallback *c) { return m.createPostMultipartWithHeaders(url, parts, headers, c); }, true, {},
      "POST /hello", MULTIPART, true},
    {"createPostBinaryWithHeaders",
      [&](Manager &m, IHttpCallback *c) { return m.createPostBinaryWithHeaders(url, raw, headers, c); }, true, {},
      "POST /hello", BINARY, true},
    {"createGet", [&](Manager &m, IHttpCallback *c) { return m.createGet(url, c); }, true, {}, "GET /hello", NONE, false},
    {"createGetForm", [&](Manager &m, IHttpCallback *c) { return m.createGetForm(url, fields, c); }, true, {},
      "GET /hello?a=1&b=x+y", NONE, false},
    {"createGetFormWithHeaders",
      [&](Manager &m, IHttpCallback *c) { return m.createGetFormWithHeaders(url, fields, headers, c); }, true, {},
      "GET /hello?a=1&b=x+y", NONE, true},
    {"postSync", {}, false, [&](Manager &m, std::string &o) { return m.postSync(url, o); }, "POST /hello", FORM, false},
    {"postFormSync", {}, false, [&](Manager &m, std::string &o) { return m.postFormSync(url, fields, o); }, "POST /hello",
      FORM, false},
    {"postMultipartSync", {}, false, [&](Manager &m, std::string &o) { return m.postMultipartSync(url, parts, o); },
      "POST /hello", MULTIPART, false},
    {"postBinarySync", {}, false, [&](Manager &m, std::string &o) { return m.postBinarySync(url, raw, o); }, "POST /hello",
      BINARY, false},
    {"postFormWithHeadersSync", {}, false,
      [&](Manager &m, std::string &o) { return m.postFormWithHeadersSync(url, fields, headers, o); }, "POST /hello", FORM,
      true},
    {"postMultipartWithHeadersSync", {}, false,
      [&](Manager &m, std::string &o) { return m.postMultipartWithHeadersSync(url, parts, headers, o); }, "POST /hello",
      MULTIPART, true},
    {"postBinaryWithHeadersSync", {}, false,
      [&](Manager &m, std::string &o) { return m.postBinaryWithHeadersSync(url, raw, headers, o); }, "POST /hello", BINARY,
      true},
    {"postFormTimedSync", {}, false,
      [&](Manager &m, std::string &o) {
        Bytes b;
        // The call must overwrite this with 0 to pass; the lambda folds the code into its result,
        // so a row needs only true or false.
        uint32_t code = 99;
        const bool ok = m.postFormTimedSync(url, fields, 5, 20, b, code);
        o = toText(b);
        return ok && code == 0;
      },
      "POST /hello", FORM, false},
    {"getSync", {}, false, [&](Manager &m, std::string &o) { return m.getSync(url, o); }, "GET /hello", NONE, false},
    {"getFormSync", {}, false, [&](Manager &m, std::string &o) { return m.getFormSync(url, fields, o); },
      "GET /hello?a=1&b=x+y", NONE, false},
    {"getFormTimedSync", {}, false,
      [&](Manager &m, std::string &o) {
        Bytes b;
        // Starts at 99 for the same reason as in the POST row: success is counted only if the code
        // was written too.
        uint32_t code = 99;
        const bool ok = m.getFormTimedSync(url, fields, 5, 20, b, code);
        o = toText(b);
        return ok && code == 0;
      },
      "GET /hello?a=1&b=x+y", NONE, false},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.name);
    // The count grows with each row, so one request more than before shows that this entry point
    // sent exactly one.
    const size_t before = server.requestCount();
    std::string reply;
    if (r.async)
    {
      RecordingCb cb;
      HttpReqAsync *req = r.async(http(), &cb);
      ASSERT_NE(req, nullptr);
      if (r.created)
      {
        // A create-only request sends nothing until this call; without it the wait below would run
        // out.
        ASSERT_TRUE(http().start(req));
      }
      // The callback lives in this block, so the request must be done with it before the next row.
      ASSERT_TRUE(cb.waitFinished(10000));
      EXPECT_EQ(cb.eventList(), (std::vector<std::string>{"start", "headers", "data", "finished"}));
      reply = cb.body;
    }
    else
      EXPECT_TRUE(r.sync(http(), reply));
    EXPECT_EQ(reply, "hello");
    ASSERT_EQ(server.requestCount(), before + 1);
    // Rows run one at a time, so the last request the server saw belongs to this row.
    const Request q = server.requests().back();
    EXPECT_EQ(q.line(), std::string(r.line) + " HTTP/1.1");
    const std::string type = q.header("Content-Type");
    switch (r.body)
    {
      case NONE: EXPECT_EQ(q.body, ""); break;
      case FORM:
        EXPECT_EQ(type, "application/x-www-form-urlencoded");
        // The row's name decides: those with "Form" pass the two fields, while post, createPost
        // and postSync pass none. These still send the form type, with an empty body.
        EXPECT_EQ(q.body, strstr(r.name, "Form") ? "a=1&b=x+y" : "");
        break;
      case MULTIPART:
        // The boundary is random, so only the text before it is compared, and the body is searched
        // for the part and not compared whole.
        EXPECT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
        EXPECT_NE(q.body.find("name=\"p\"\r\n\r\npart-data\r\n"), std::string::npos) << q.body;
        break;
      case BINARY:
        EXPECT_EQ(type, "application/octet-stream");
        EXPECT_EQ(q.body, "raw-bytes");
        break;
    }
    // Checked for rows without headers too: there the server must find none, so a header cannot
    // leak from one request into the next.
    EXPECT_EQ(q.header("X-Test"), r.header ? "7" : "");
  }
}
