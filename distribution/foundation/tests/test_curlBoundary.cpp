// test labels: tsan
// The door to libcurl: the library is opened when HTTP is first needed, once per process, and
// only a library with every entry the door calls is used.
#include "internal/KyCurlBoundary.h"

#include <foundation/KyHttpManager.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
bool curl_mapped() { return dlopen(KyCurl::LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD) != nullptr; }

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

// In a process of its own (the test program started afresh): nothing maps libcurl before a
// request or an explicit load asks for it; making the HTTP manager and setting it up does not.
TEST_F(CurlBoundaryDeathTest, TheLibraryIsOpenedOnFirstUseNotWithTheProgram)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      const bool atStart = curl_mapped();
      KyHttp::Manager &m = KyHttp::Manager::instance();
      m.setCaFile("localhost", "/nonexistent/ca.pem");
      m.setUserAgentSuffix("test");
      const bool afterSettings = curl_mapped();
      const bool ready = m.isCurlReady();
      const bool afterUse = curl_mapped();
      _exit(atStart ? 3 : afterSettings ? 4 : !ready ? 5 : !afterUse ? 6 : 0);
    },
    ::testing::ExitedWithCode(0), "");
}
} // namespace
