// test labels: tsan
// The door to libcurl: the library is opened when HTTP is first needed, once per process, and
// only a library with every entry the door calls is used.
#include "internal/KyCurlBoundary.h"

#include <foundation/KyHttpManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
bool curl_mapped() { return dlopen(KyCurl::LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

// Whether libcurl's file is mapped yet, read from the kernel's list: no dynamic loader lock (a
// dlopen under way holds it) and no allocation.
bool curl_in_maps()
{
  static char text[1 << 22];
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  size_t n = 0;
  ssize_t got;
  while (n < sizeof(text) - 1 && (got = read(fd, text + n, sizeof(text) - 1 - n)) > 0)
    n += size_t(got);
  close(fd);
  text[n] = 0;
  return strstr(text, "libcurl") != nullptr;
}

// Exit codes of one try below.
enum ForkTry
{
  forkedMidLoad = 0,
  forkedAfterLoad = 10, // the load ended before the fork was asked for: nothing shown
  childStuck = 20,      // killed by its alarm, or by a signal
  childFoundItHalfWay = 21,
  childCannotUseIt = 22,
  neverMapped = 23,
};

// In a process that has not opened libcurl: a thread opens and sets it up, and the moment its
// file is mapped the process forks. The child must find the library wholly opened (the fork
// waited) and use it at once, however the parent's threads stood.
int fork_during_first_load()
{
  int gate[2];
  if (pipe(gate) != 0)
    return childCannotUseIt;
  std::atomic<bool> loaderDone{false};
  std::thread loader([&] {
    (void)KyCurl::globalInit();
    loaderDone = true;
    // parked without allocating until the fork is over
    char c;
    (void)!read(gate[0], &c, 1);
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool mapped = false;
  while (!(mapped = curl_in_maps()) && std::chrono::steady_clock::now() < giveUp)
  {}
  const bool midLoad = !loaderDone;
  const pid_t child = mapped ? fork() : -1;
  if (child == 0)
  {
    alarm(20);
    if (!KyCurl::loadSettled())
      _exit(childFoundItHalfWay);
    const bool uses =
      KyCurl::load() && KyCurl::originOf("HTTPS://Example.COM/x") == "https://example.com:443" && KyCurl::Easy().valid();
    _exit(uses ? 0 : childCannotUseIt);
  }
  (void)!write(gate[1], "x", 1);
  loader.join();
  if (!mapped || child < 0)
    return neverMapped;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
    return childStuck;
  if (WEXITSTATUS(status) != 0)
    return WEXITSTATUS(status);
  return midLoad ? forkedMidLoad : forkedAfterLoad;
}

TEST(CurlBoundary, OnlyALibraryWithEveryEntryServes)
{
  struct Case
  {
    const char *soname;
    bool serves;
    const char *errorHas; // part of the error text when it does not serve
  };
  const Case cases[] = {
    {KyCurl::LIBRARY_NAME, true, ""},
    {"libkyvane-no-such-library.so.9", false, "libkyvane-no-such-library.so.9"},
    // a real library, but not libcurl: the first entry it lacks is named
    {"libz.so.1", false, "curl_global_init is missing"},
  };
  for (const Case &c : cases)
  {
    std::string error = "stale";
    EXPECT_EQ(KyCurl::canOpen(c.soname, error), c.serves) << c.soname;
    if (c.serves)
      EXPECT_TRUE(error.empty()) << c.soname << ": " << error;
    else
      EXPECT_NE(error.find(c.errorHas), std::string::npos) << c.soname << ": " << error;
  }
}

TEST(CurlBoundary, ConcurrentFirstUsesOpenItOnce)
{
  std::vector<std::thread> threads;
  std::vector<char> ok(8, 0);
  for (size_t i = 0; i < ok.size(); i++)
    threads.emplace_back([&ok, i] { ok[i] = KyHttp::Manager::loadTransportLibrary(); });
  for (std::thread &t : threads)
    t.join();
  for (size_t i = 0; i < ok.size(); i++)
    EXPECT_TRUE(ok[i]) << "thread " << i;
  EXPECT_TRUE(KyCurl::loadError().empty()) << KyCurl::loadError();
  EXPECT_TRUE(curl_mapped());
  // and the calls go through: a URL read by libcurl's own parser
  EXPECT_EQ(KyCurl::originOf("HTTPS://Example.COM/x"), "https://example.com:443");
}

using CurlBoundaryDeathTest = ::testing::Test;

// In a process of its own (the test program started afresh): nothing maps libcurl before the
// HTTP manager is made or an explicit load asks for it; the manager's maker opens and sets it up.
TEST_F(CurlBoundaryDeathTest, TheLibraryIsOpenedWithTheManagerNotWithTheProgram)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      const bool atStart = curl_mapped();
      KyHttp::Manager &m = KyHttp::Manager::instance();
      const bool withManager = curl_mapped();
      m.setCaFile("localhost", "/nonexistent/ca.pem");
      m.setUserAgentSuffix("test");
      _exit(atStart ? 3 : !withManager ? 4 : !m.isCurlReady() ? 5 : 0);
    },
    ::testing::ExitedWithCode(0), "");
}

// A fork while the first request opens libcurl on another thread (a message box's child, a
// started program) waits for the opening and the set-up to end. Each try is a fresh process
// forked from one that never opened the library; the tries that forked while the load was under
// way must be there, or the test showed nothing.
TEST_F(CurlBoundaryDeathTest, AForkDuringTheFirstLoadWaitsForIt)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      int midLoad = 0;
      for (int i = 0; i < 8; i++)
      {
        const pid_t p = fork();
        if (p == 0)
          _exit(fork_during_first_load());
        int status = 0;
        if (p < 0 || waitpid(p, &status, 0) != p || !WIFEXITED(status))
          _exit(childStuck);
        const int code = WEXITSTATUS(status);
        if (code == forkedMidLoad)
          midLoad++;
        else if (code != forkedAfterLoad)
          _exit(code);
      }
      _exit(midLoad > 0 ? 0 : forkedAfterLoad);
    },
    ::testing::ExitedWithCode(0), "");
}
} // namespace
