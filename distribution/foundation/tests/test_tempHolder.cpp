#include <foundation/KyTempHolder.h>
#include "KyLogCapture.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <string>

TEST(KyTempHolder, HoldsBytesPrivatelyAndDeletesThem)
{
  std::string name;
  {
    KyTempHolder h;
    EXPECT_TRUE(h.getPath().empty());
    const std::vector<uint8_t> key = {'-', '-', 'k', 'e', 'y', 0, 1, 2};
    ASSERT_TRUE(h.create(key));
    name = h.getPath().str();
    ASSERT_FALSE(name.empty());
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, key);

    KyLogCapture log;
    EXPECT_FALSE(h.create(key));
    EXPECT_TRUE(log.has("Temp holder already created"));
    EXPECT_EQ(h.getPath().str(), name); // the first file is untouched
  }
  struct stat st;
  EXPECT_NE(stat(name.c_str(), &st), 0);

  KyLogCapture quiet;
  {
    KyTempHolder never;
  }
  EXPECT_TRUE(quiet.lines().empty());
}
