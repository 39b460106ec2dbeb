// The session bus probe before the window, against real unix sockets on the machine: a bus that
// takes the connection and stays silent (which held SDL's video start until the watchdog ended
// the launcher), one that answers the protocol's first line, nothing listening, a real
// dbus-daemon, and the addresses the bus library's environment may name.
// test labels: tsan
#include <shell/sessionBus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct ScratchFolder
{
  std::string path;
  ScratchFolder()
  {
    char t[] = "/tmp/vxbus.XXXXXX";
    path = mkdtemp(t) ? t : "";
  }
  ~ScratchFolder()
  {
    if (!path.empty())
      (void)!system(("rm -rf '" + path + "'").c_str());
  }
};

// A listening unix socket at path whose connections are kept open; with answer, each
// connection's first bytes are read (kept in heard) and the line is sent back.
class BusStandIn
{
public:
  BusStandIn(const std::string &path, const char *answer) : reply(answer ? answer : "")
  {
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    strncpy(sa.sun_path, path.c_str(), sizeof(sa.sun_path) - 1);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(fd, 8) != 0)
      return;
    thread = std::thread([this] { serve(); });
  }
  ~BusStandIn()
  {
    stop = true;
    if (thread.joinable())
      thread.join();
    for (int c : clients)
      close(c);
    close(fd);
  }
  std::string heardText()
  {
    while (!answered && !stop)
      usleep(1000);
    return heard;
  }

private:
  void serve()
  {
    while (!stop)
    {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0)
        continue;
      const int c = accept(fd, nullptr, nullptr);
      if (c < 0)
        continue;
      clients.push_back(c);
      if (reply.empty())
        continue; // silent: the connection stays open, nothing is said
      char buf[256];
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 60000) > 0)
      {
        const ssize_t n = read(c, buf, sizeof(buf));
        if (n > 0)
          heard.assign(buf, size_t(n));
      }
      (void)!write(c, reply.data(), reply.size());
      answered = true;
    }
  }

  int fd = -1;
  std::string reply, heard;
  std::vector<int> clients;
  std::atomic<bool> stop{false}, answered{false};
  std::thread thread;
};

std::string expected_preamble()
{
  const std::string uid = std::to_string(getuid());
  std::string hex;
  for (char c : uid)
  {
    static const char digits[] = "0123456789abcdef";
    hex += digits[(unsigned char)c >> 4];
    hex += digits[c & 15];
  }
  return std::string(1, '\0') + "AUTH EXTERNAL " + hex + "\r\n";
}
} // namespace

TEST(SessionBus, TheSocketOfTheAddress)
{
  ScratchFolder runtime;
  ASSERT_FALSE(runtime.path.empty());
  struct Case
  {
    const char *address;
    const char *runtime; // nullptr: none; "" the scratch folder (which has a "bus" socket or not)
    std::string socket;
  } cases[] = {
    {"unix:path=/run/user/1000/bus", nullptr, "/run/user/1000/bus"},
    {"unix:abstract=/tmp/dbus-AbC,guid=0123", nullptr, std::string(1, '\0') + "/tmp/dbus-AbC"},
    {"unix:guid=0123,path=/tmp/a", nullptr, "/tmp/a"},
    {"tcp:host=localhost,port=9;unix:path=/tmp/a%20b%2c", nullptr, "/tmp/a b,"}, {"autolaunch:", nullptr, ""},
    {"unix:path=/tmp/broken%2", nullptr, ""}, {"unix:tmpdir=/tmp", nullptr, ""}, {"", nullptr, ""},
    {"", "", ""}, // the runtime folder without a bus socket
  };
  for (const Case &c : cases)
  {
    const std::string dir = c.runtime ? runtime.path : std::string();
    EXPECT_EQ(session_bus_socket(c.address, c.runtime ? dir.c_str() : nullptr), c.socket) << c.address;
  }
  // A socket named "bus" in the runtime folder is the default address.
  BusStandIn bus(runtime.path + "/bus", nullptr);
  EXPECT_EQ(session_bus_socket("", runtime.path.c_str()), runtime.path + "/bus");
  EXPECT_EQ(session_bus_socket(nullptr, runtime.path.c_str()), runtime.path + "/bus");
}

TEST(SessionBus, ABusThatStaysSilentIsToldFromOneThatAnswersOrIsNotThere)
{
  ScratchFolder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string silent = dir.path + "/silent", answering = dir.path + "/answering", nothing = dir.path + "/nothing";
  BusStandIn quiet(silent, nullptr);
  BusStandIn talker(answering, "OK 0123456789abcdef0123456789abcdef\r\n");
  // The silent one is given a short bound; the others answer (or fail) at once, whatever the bound.
  EXPECT_EQ(probe_session_bus(("unix:path=" + silent).c_str(), nullptr, 200), SessionBusState::Silent);
  EXPECT_EQ(probe_session_bus(("unix:path=" + answering).c_str(), nullptr, 60000), SessionBusState::Answers);
  EXPECT_EQ(talker.heardText(), expected_preamble());
  EXPECT_EQ(probe_session_bus(("unix:path=" + nothing).c_str(), nullptr, 60000), SessionBusState::Absent);
  // The default address: the runtime folder's bus.
  BusStandIn quietDefault(dir.path + "/bus", nullptr);
  EXPECT_EQ(probe_session_bus(nullptr, dir.path.c_str(), 200), SessionBusState::Silent);
  // Addresses of other kinds are left to the bus library.
  EXPECT_EQ(probe_session_bus("tcp:host=127.0.0.1,port=9", nullptr, 200), SessionBusState::Answers);
}

TEST(SessionBus, ARealDaemonAnswers)
{
  if (access("/usr/bin/dbus-daemon", X_OK) != 0)
    GTEST_SKIP() << "no dbus-daemon";
  ScratchFolder dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string address = "unix:path=" + dir.path + "/bus";
  const pid_t pid = fork();
  if (pid == 0)
  {
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", ("--address=" + address).c_str(),
      (char *)nullptr);
    _exit(127);
  }
  // It is up once its socket is there.
  struct stat st;
  for (int i = 0; i < 6000 && stat((dir.path + "/bus").c_str(), &st) != 0; i++)
    usleep(10000);
  EXPECT_EQ(probe_session_bus(address.c_str(), nullptr, 60000), SessionBusState::Answers);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST(SessionBus, OnlyASilentBusIsReplacedInTheEnvironment)
{
  ScratchFolder dir;
  ASSERT_FALSE(dir.path.empty());
  const char *was = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string kept = was ? was : "";
  BusStandIn quiet(dir.path + "/silent", nullptr);
  BusStandIn talker(dir.path + "/answering", "OK 0123\r\n");

  const std::string answering = "unix:path=" + dir.path + "/answering";
  setenv("DBUS_SESSION_BUS_ADDRESS", answering.c_str(), 1);
  EXPECT_FALSE(avoid_a_silent_session_bus(60000));
  EXPECT_STREQ(getenv("DBUS_SESSION_BUS_ADDRESS"), answering.c_str());

  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir.path + "/silent").c_str(), 1);
  EXPECT_TRUE(avoid_a_silent_session_bus(200));
  EXPECT_STREQ(getenv("DBUS_SESSION_BUS_ADDRESS"), NO_SESSION_BUS_ADDRESS);
  // What it points at now is absent: the platform's start gives up at once.
  EXPECT_EQ(probe_session_bus(NO_SESSION_BUS_ADDRESS, nullptr, 60000), SessionBusState::Absent);

  if (was)
    setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
