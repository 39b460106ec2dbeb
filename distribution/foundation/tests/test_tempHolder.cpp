#include <foundation/KyTempHolder.h>
#include <KyLogCapture.h>
#include <KyTempDir.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdlib>
#include <unistd.h>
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

// A holder whose file could not be made names nothing, so its destructor deletes nothing: with
// the temporary folder unusable, or when the name it drew was taken, the file there is not ours.
TEST(KyTempHolder, FailedCreateOwnsNoFile)
{
  const char *old = getenv("TMPDIR");
  const std::string saved = old ? old : "";
  KyTempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string missing = folder / "missing";
  setenv("TMPDIR", missing.c_str(), 1);
  {
    KyLogCapture log;
    {
      KyTempHolder h;
      EXPECT_FALSE(h.create(std::vector<uint8_t>{'k'}));
      EXPECT_TRUE(h.getPath().empty());
    }
    EXPECT_TRUE(log.lines().empty()); // no attempt to delete a file that was never made
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}
