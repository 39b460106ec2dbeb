#pragma once
// What the session tests share: the fake services on loopback (made once per test program), a
// session pointed at them, a recorder of asynchronous reports, and readers of what the fake
// recorded (form fields in wire order, multipart parts).

#include <KyLogCapture.h>
#include <KyTempDir.h>

#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>

#include <DemoServices.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

class SessionEnv
{
public:
  static SessionEnv &get()
  {
    static SessionEnv env;
    return env;
  }
  demo::Services services;
  bool ok = false;

private:
  SessionEnv()
  {
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    // the library's lines stay out of the system log; tests that read them capture them
    KyLog::setPrimaryCallback([](const char *) {});
    ok = services.start(dir.path());
    EXPECT_TRUE(ok) << services.error();
  }
  KyTempDir dir;
};

// A port on 127.0.0.1 that refuses connections for as long as the object lives.
class ClosedPort
{
public:
  ClosedPort()
  {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~ClosedPort()
  {
    if (fd >= 0)
      close(fd);
  }
  std::string host() const { return "localhost:" + std::to_string(port); }
  int fd = -1;
  uint16_t port = 0;
};

// One report of an asynchronous call; the result is read by the recorder's reader during the
// report (the receiver owns result objects) and kept as text.
struct Report
{
  int32_t callbackId;
  void *handle;
  uint32_t code;
  std::string result;
  bool hadResult;
  std::thread::id thread;
};

class Recorder : public IKyvane2SessionCB
{
public:
  virtual ~Recorder() = default;
  // Turns a result into text and releases it when it is an object.
  std::function<std::string(int32_t callbackId, void *result)> reader;

  void onActionDone(int32_t id, void *handle, uint32_t code, void *result) override
  {
    std::string text = result && reader ? reader(id, result) : std::string();
    std::lock_guard<std::mutex> g(lock);
    reports.push_back(Report{id, handle, code, text, result != nullptr, std::this_thread::get_id()});
    cond.notify_all();
  }
  bool waitFor(size_t count, int ms = 10000)
  {
    std::unique_lock<std::mutex> g(lock);
    return cond.wait_for(g, std::chrono::milliseconds(ms), [&] { return reports.size() >= count; });
  }
  std::vector<Report> all()
  {
    std::lock_guard<std::mutex> g(lock);
    return reports;
  }
  Kyvane2AsyncCall call()
  {
    Kyvane2AsyncCall c;
    c.callback = this;
    return c;
  }

private:
  std::mutex lock;
  std::condition_variable cond;
  std::vector<Report> reports;
};

// A reply of the fake with this body, after a delay when given.
inline testhttp::Reply textReply(const std::string &body, int delayMs = 0)
{
  testhttp::Reply r;
  r.body = body;
  r.delayMs = delayMs;
  return r;
}

// Text of common results, released after reading.
inline std::string takeText(IKyvane2String *s)
{
  if (!s)
    return "<null>";
  std::string t(s->getText(), s->getLength());
  s->release();
  return t;
}
inline std::string takeBytes(IKyvane2Binary *b)
{
  if (!b)
    return "<null>";
  std::string t(reinterpret_cast<const char *>(b->getData()), size_t(b->getSize()));
  b->release();
  return t;
}

// Calls f until its kind is no longer busy: an asynchronous action still counts as running
// while its report is under way and a moment after.
template <class F>
uint32_t whenFree(F f)
{
  for (int i = 0; i < 200; i++)
  {
    const uint32_t code = f();
    if (code != Kyvane2::codeBusy)
      return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Kyvane2::codeBusy;
}

// A fresh session aimed at the fake services, released at the end of the test.
class SessionTest : public testing::Test
{
protected:
  // the fake starts before any member of a test fixture (a log capture) is made
  SessionTest() { env(); }
  void SetUp() override
  {
    ASSERT_TRUE(env().ok);
    services().clearAnswers();
    services().clearRequests();
    session = kyvane2CreateSession(nullptr);
    aim(session);
  }
  void TearDown() override
  {
    if (session)
      session->release();
  }
  static SessionEnv &env() { return SessionEnv::get(); }
  static demo::Services &services() { return env().services; }
  IKyvane2ItemProc *items() { return session->getItemProc(); }
  IKyvane2UserProc *user() { return session->getUserProc(); }

  // Every service host on the fake, trusted through its CA.
  static void aim(IKyvane2Session *s)
  {
    for (const char *host : {"localhost", "127.0.0.1"})
    {
      const char *pair[] = {host, services().caFile().c_str()};
      ASSERT_EQ(s->setListOption(Kyvane2::listCaFile, pair, 2), 0u);
    }
    const std::string h = services().host();
    for (uint32_t kind :
      {Kyvane2::strLoginHost, Kyvane2::strApiHost, Kyvane2::strKypmasterHost, Kyvane2::strSsoHost, Kyvane2::strStoreHost})
      ASSERT_EQ(s->setStringOption(kind, h.c_str()), 0u);
  }
  // An account of the fake, signed in through the password login.
  void signIn(const std::string &login = "alice", const std::string &password = "pw-alice")
  {
    services().addAccount(login, password);
    ASSERT_EQ(session->login(login.c_str(), password.c_str(), true), 0u);
    services().clearRequests();
  }
  // The one request the fake got for a path.
  testhttp::Request only(const std::string &path)
  {
    const std::vector<testhttp::Request> r = services().requestsTo(path);
    EXPECT_EQ(r.size(), 1u) << path;
    return r.empty() ? testhttp::Request() : r.front();
  }

  IKyvane2Session *session = nullptr;
};

// The name=value pairs of a url-encoded body or query, in wire order, decoded.
inline std::vector<std::pair<std::string, std::string>> formPairs(const std::string &text)
{
  std::vector<std::pair<std::string, std::string>> out;
  if (text.empty())
    return out;
  size_t start = 0;
  while (start <= text.size())
  {
    size_t end = text.find('&', start);
    if (end == std::string::npos)
      end = text.size();
    const demo::Fields f = demo::decodeForm(text.substr(start, end - start));
    if (!f.empty())
      out.push_back(*f.begin());
    start = end + 1;
  }
  return out;
}

inline std::vector<std::string> keysOf(const std::vector<std::pair<std::string, std::string>> &pairs)
{
  std::vector<std::string> keys;
  for (const auto &p : pairs)
    keys.push_back(p.first);
  return keys;
}
