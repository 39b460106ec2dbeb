// Whole-file replacement: nothing changes until commit, an abandoned replacement leaves no
// file, temporaries of long names are still told apart, and only unlocked temporaries of the
// same target are swept.
#include "test_filesUtil.h"

#include <osApiWrappers/vx_fileReplace.h>

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>

using namespace filestest;

namespace
{
// Names that start with a dot are skipped, which drops "." and ".." along with hidden files. A
// folder that cannot be opened gives an empty set, and the set spares the checks from depending on
// the order readdir returns.
std::set<std::string> names_in(const std::string &folder)
{
  std::set<std::string> names;
  if (DIR *d = opendir(folder.c_str()))
  {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(FileReplacement, TheTargetChangesOnlyAtCommit)
{
  TempDir t;
  const std::string target = t.path("a.txt");
  write_file(target, "old");
  {
    FileReplacement r(target.c_str());
    ASSERT_TRUE(r.isOpen());
    EXPECT_STREQ(r.getTargetPath(), target.c_str());
    ASSERT_TRUE(r.write("new contents", 12));
    EXPECT_EQ(read_file(target), "old");
    // The two names are a.txt and the temporary, so the temporary lives in the target's own folder
    // and its name does not start with a dot, or names_in would leave it out.
    EXPECT_EQ(names_in(t.root).size(), 2u);
  } // abandoned: the temporary goes, the old file stays
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(names_in(t.root), std::set<std::string>{"a.txt"});

  FileReplacement r(target.c_str());
  ASSERT_TRUE(r.write("new", 3));
  ASSERT_TRUE(r.commit());
  // A replacement commits once. The second call reports failure and leaves the new contents alone.
  EXPECT_FALSE(r.commit());
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(names_in(t.root), std::set<std::string>{"a.txt"});

  // The folder does not exist, so no temporary can be created. The object still has to accept
  // write and commit and answer false to both.
  FileReplacement missing(t.path("no/such/b.txt").c_str());
  EXPECT_FALSE(missing.isOpen());
  EXPECT_FALSE(missing.write("x", 1));
  EXPECT_FALSE(missing.commit());
  FileReplacement none(nullptr);
  EXPECT_FALSE(none.isOpen());
}

TEST(FileReplacement, ReplaceWholeWritesAndCommitsInOneCall)
{
  TempDir t;
  const std::string target = t.path("w.bin");
  write_file(target, "old");
  ASSERT_TRUE(FileReplacement::replaceWhole(target.c_str(), "whole", 5));
  EXPECT_EQ(read_file(target), "whole");
  // Null data with size 0 is a valid request for an empty file, not an error.
  ASSERT_TRUE(FileReplacement::replaceWhole(target.c_str(), nullptr, 0));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(t.root), std::set<std::string>{"w.bin"});
  EXPECT_FALSE(FileReplacement::replaceWhole(t.path("no/such/w.bin").c_str(), "x", 1));
}

TEST(FileReplacement, ACommitThatCannotRenameKeepsTheTarget)
{
  TempDir t;
  const std::string target = t.path("dir");
  make_dir(target);
  write_file(target + "/inside", "x");
  FileReplacement r(target.c_str());
  ASSERT_TRUE(r.isOpen());
  ASSERT_TRUE(r.write("file", 4));
  EXPECT_FALSE(r.commit()); // a file cannot replace a folder that holds something
  // r is still alive here, so the failed commit itself removed the temporary; the destructor has
  // not run yet.
  EXPECT_EQ(names_in(t.root), std::set<std::string>{"dir"});
  EXPECT_EQ(read_file(target + "/inside"), "x");
}

TEST(FileReplacement, LongNamesGetAHashedTemporaryThatIsStillSwept)
{
  TempDir t;
  // A normal temporary adds twelve characters, as in ".abc123.~tmp". With 250 that makes 262, over
  // the 255 a file name may have, so this name needs the shorter form.
  const std::string name(250, 'n');
  const std::string target = t.path(name);
  FileReplacement first(target.c_str());
  ASSERT_TRUE(first.isOpen());
  const std::string tempName = std::string(first.getTempPath()).substr(t.root.size());
  EXPECT_LE(tempName.size(), 255u);
  // rfind with position 0 can match only at the start, so this tests that the name begins with
  // "~".
  EXPECT_EQ(tempName.rfind("~", 0), 0u) << tempName;
  // a killed save leaves its temporary unlocked: copy the name of this one, unlocked
  const std::string stale = t.path(tempName.substr(0, tempName.size() - 11) + "stale0.~tmp");
  // The cut of 11 characters is the six-character unique part plus ".~tmp". The stale name
  // therefore keeps the same prefix as the open temporary and differs only in "stale0".
  write_file(stale, "stale");
  EXPECT_EQ(FileReplacement::removeStaleTemps(target.c_str()), 1); // the open one stays
  ASSERT_TRUE(first.write("x", 1));
  ASSERT_TRUE(first.commit());
  EXPECT_EQ(names_in(t.root), std::set<std::string>{name});
}

TEST(FileReplacement, OnlyUnlockedTemporariesOfTheSameTargetAreSwept)
{
  TempDir t;
  const std::string target = t.path("cfg.txt");
  for (const char *n : {"cfg.txt.abc123.~tmp", "cfg.txt.ABC123.~tmp", "cfg.txt.abc12.~tmp", "cfg.txt.abc123.tmp",
         "xcfg.txt.abc123.~tmp", "cfg.txt.locked.~tmp"})
    write_file(t.path(n), "t");
  // "folder" is six lower-case letters, so the name fits the pattern and only its being a folder
  // keeps it. Of the files, just abc123 goes: the others have upper case, five characters, no "~",
  // another prefix or a lock.
  make_dir(t.path("cfg.txt.folder.~tmp"));
  // flock belongs to the open file description, so a lock taken through this descriptor also
  // blocks a sweep that opens the file again in the same process.
  int fd = open(t.path("cfg.txt.locked.~tmp").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(FileReplacement::removeStaleTemps(target.c_str()), 1);
  EXPECT_EQ(names_in(t.root), (std::set<std::string>{"cfg.txt.ABC123.~tmp", "cfg.txt.abc12.~tmp", "cfg.txt.abc123.tmp",
                                "xcfg.txt.abc123.~tmp", "cfg.txt.locked.~tmp", "cfg.txt.folder.~tmp"}));
  // Closing the only descriptor drops the lock, so the next sweep takes the file it had to leave
  // before.
  close(fd);
  EXPECT_EQ(FileReplacement::removeStaleTemps(target.c_str()), 1);
  EXPECT_EQ(FileReplacement::removeStaleTemps(nullptr), 0);
}
} // namespace
