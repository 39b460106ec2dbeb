/*
 * Exercises the KyFile helpers against the real file system: whole-file reads, atomic saves and
 * copies, stat queries, folder creation and removal, naming, process folders and masked searches.
 * Each test builds its tree in its own KyTempDir and compares what is left on disk with what the
 * call returned. Where a call should also report a failure, a KyLogCapture declared before it
 * collects the message, whose text and errno are checked literally. Some tests change process-wide
 * state such as the environment, the current folder or a resource limit, and put it back so that
 * later tests see the old values.
 */
#include <foundation/KyFileUtils.h>

#include <KyLogCapture.h>
#include <KyTempDir.h>

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Turns found paths into names relative to the root, in the set's own order. The extra 1 drops the
// slash, so root must come without a trailing one: "/t/d/x" under "/t" gives "d/x".
std::vector<std::string> names(const KyFile::PathSet &set, const std::string &root)
{
  std::vector<std::string> out;
  for (const KyPath &p : set)
    out.push_back(p.str().substr(root.size() + 1));
  return out;
}

// Only the given names, so a save leaves no temporary file behind.
std::vector<std::string> listing(const std::string &folder)
{
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  // directory_iterator gives entries in no fixed order, so they are sorted to compare with a
  // literal list. Bytes decide: "ABCDEF" comes before "abc".
  std::sort(out.begin(), out.end());
  return out;
}

// Sets or, with a null value, unsets an environment variable for the length of a scope and
// restores it at the end. Only the name's pointer is kept, so the name must outlive the object; a
// literal does.
class EnvVar
{
public:
  EnvVar(const char *name, const char *value) : name(name)
  {
    const char *old = getenv(name);
    // Kept apart from the old text because a variable set to "" and one not set at all must be
    // restored differently.
    had = old != nullptr;
    // The text is copied before the change below, since the pointer from getenv may not survive a
    // setenv or unsetenv of the same name.
    if (old)
      oldValue = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar()
  {
    if (had)
      setenv(name, oldValue.c_str(), 1);
    else
      unsetenv(name);
  }

private:
  const char *name;
  std::string oldValue;
  bool had = false;
};
} // namespace

TEST(KyFileRead, WholeFilesAndErrors)
{
  KyTempDir tmp;
  KyLogCapture log;
  // Starts out filled, so that reading the empty file has to clear it and not merely add nothing.
  KyFile::Bytes data{1, 2, 3};
  EXPECT_TRUE(KyFile::readFile(tmp.write("empty", ""), data));
  EXPECT_TRUE(data.empty());

  // The explicit length keeps the bytes after the embedded zero; built from the literal alone the
  // string would end after "a".
  const std::string body("a\0b\xff", 4);
  std::string text;
  EXPECT_TRUE(KyFile::readFile(tmp.write("bin", body), text));
  EXPECT_EQ(text, body);

  const std::string missing = tmp / "missing";
  EXPECT_FALSE(KyFile::readFile(missing, data));
  // Error 2 is ENOENT. A missing file is already noticed when its size is asked for, so the
  // message speaks of stats and not of opening.
  EXPECT_TRUE(log.has("Couldn't get file " + missing + " stats, error 2"));

  // The superuser may read a file whatever its mode bits say, so the refusal can only be seen as
  // an ordinary user.
  if (geteuid() != 0)
  {
    const std::string locked = tmp.write("locked", "x");
    chmod(locked.c_str(), 0);
    EXPECT_FALSE(KyFile::readFile(locked, data));
    // Error 13 is EACCES. Stat needs no permission on the file itself, so this failure comes one
    // step later than the missing file's, at the open.
    EXPECT_TRUE(log.has("Couldn't open file " + locked + " for reading, error 13"));
  }
}

TEST(KyFileSave, ReplacesAtomically)
{
  KyTempDir tmp;
  const std::string target = tmp.write("status.bin", "old contents");
  // Set by chmod, so the umask has no say in it. The check further down wants the same mode on the
  // file that replaces this one.
  chmod(target.c_str(), 0640);
  // a reader holding the old file keeps seeing it whole: the new file is renamed over it
  const int oldFd = open(target.c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);

  ASSERT_TRUE(KyFile::saveText(target, "new"));
  EXPECT_EQ(KyTempDir::read(target), "new");
  char buf[64] = {};
  // "old contents" is 12 bytes long. The descriptor still refers to the replaced inode, so the old
  // length and text are read although the name now leads to "new".
  EXPECT_EQ(pread(oldFd, buf, sizeof(buf), 0), 12);
  EXPECT_STREQ(buf, "old contents");
  close(oldFd);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The temporary was renamed and not copied, so the target is the only entry left.
  EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"status.bin"});

  const KyFile::Bytes bytes{0, 1, 2, 255};
  ASSERT_TRUE(KyFile::saveBuffer(tmp / "fresh", bytes));
  KyFile::Bytes back;
  ASSERT_TRUE(KyFile::readFile(tmp / "fresh", back));
  EXPECT_EQ(back, bytes);
  // An empty buffer is a valid save: the four bytes written before are replaced by a file of size
  // 0, which is not the same as a failure or a missing file.
  ASSERT_TRUE(KyFile::saveBuffer(tmp / "fresh", KyFile::Bytes()));
  EXPECT_EQ(KyFile::getSize(tmp / "fresh"), 0);
}

TEST(KyFileSave, FailureKeepsTheOldFile)
{
  KyTempDir tmp;
  KyLogCapture log;
  const std::string target = tmp.write("registry", "precious");

  // a file size limit stands in for a full disk: the write fails part way
  signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG; the signal's default action
  // would end the whole test process.
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit goes down. The hard limit stays as it was, so an unprivileged process may
  // raise the soft one again afterwards. The text is 27 bytes, so the save cannot fit it into 4.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = KyFile::saveText(target, "much longer than four bytes");
  // The limit holds for every file the process writes, so it is lifted before the checks, whose
  // own output might go to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);

  EXPECT_FALSE(saved);
  // The old text is whole and the listing below has no temporary: a failed save cleans up after
  // itself and never touches the target.
  EXPECT_EQ(KyTempDir::read(target), "precious");
  EXPECT_EQ(listing(tmp.path()), std::vector<std::string>{"registry"});

  const std::string nowhere = tmp / "no/such/folder/file";
  EXPECT_FALSE(KyFile::saveText(nowhere, "x"));
  EXPECT_TRUE(log.has("Couldn't save file " + nowhere + ", errno 2"));
}

TEST(KyFileSave, TemporariesOfKilledSavesGoWithTheNextSave)
{
  KyTempDir tmp;
  const std::string target = tmp.write("status.bin", "old");
  // killed saves left these; their names follow the save's own pattern
  tmp.write("status.bin.abcdef.tmp", "half written");
  // Both stale names have six lower-case letters between the target's name and ".tmp", and both
  // are gone after a single save.
  tmp.write("status.bin.qwerty.tmp", "another one");
  // not temporaries of this target, or not stale
  tmp.write("status.bin.abc.tmp", "x");
  // Three letters above and capitals here do not fit the pattern, and the next name belongs to
  // another target, so these three files must survive every save in this test.
  tmp.write("status.bin.ABCDEF.tmp", "x");
  tmp.write("other.bin.abcdef.tmp", "x");
  // This name does fit the pattern. Only the lock taken below tells it from the leftovers of a
  // killed save.
  const std::string live = tmp.write("status.bin.livexx.tmp", "a save still writing");
  const int fd = open(live.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A flock belongs to the open file, not to the process, so a save in this same process that
  // opens the file anew still finds it locked.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_TRUE(KyFile::saveText(target, "new"));
  EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"other.bin.abcdef.tmp", "status.bin", "status.bin.ABCDEF.tmp",
                                   "status.bin.abc.tmp", "status.bin.livexx.tmp"}));
  // Closing the descriptor drops the lock and makes the file stale. The save of "newer" below then
  // sweeps it, which is why the next listing no longer has it.
  close(fd);
  // copies replace their target the same way
  ASSERT_TRUE(KyFile::copyFile(target, tmp / "copy.bin", false));
  tmp.write("copy.bin.zzzzzz.tmp", "stale");
  // The target exists by now, so this copy both replaces it and sweeps the stale "zzzzzz"
  // temporary of its name.
  ASSERT_TRUE(KyFile::copyFile(target, tmp / "copy.bin", false));
  ASSERT_TRUE(KyFile::saveText(target, "newer"));
  EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"copy.bin", "other.bin.abcdef.tmp", "status.bin",
                                   "status.bin.ABCDEF.tmp", "status.bin.abc.tmp"}));
  // The copy was made before "newer" was saved, so it still holds the text of that time.
  EXPECT_EQ(KyTempDir::read(tmp / "copy.bin"), "new");

  // a name too long for the suffix still gets an exclusive temporary, swept the same way
  const std::string longName = tmp / std::string(250, 'l');
  // The name has 250 characters; a suffix like ".abcdef.tmp" adds 11 and makes 261, above the 255
  // that common Linux file systems allow for one name.
  ASSERT_TRUE(KyFile::saveText(longName, "long"));
  EXPECT_EQ(KyTempDir::read(longName), "long");
  // The five names listed above and the long one; a temporary left under any name would make it
  // seven.
  EXPECT_EQ(listing(tmp.path()).size(), 6u);
}

TEST(KyFileStat, TestsSizesAndTimes)
{
  KyTempDir tmp;
  KyLogCapture log;
  const std::string file = tmp.write("f", "12345");
  EXPECT_TRUE(KyFile::exists(file));
  EXPECT_TRUE(KyFile::isWritable(file));
  EXPECT_FALSE(KyFile::isFolder(file));
  EXPECT_TRUE(KyFile::isFolder(tmp.path()));
  EXPECT_TRUE(KyFile::isFolder(KyPath(tmp.path())));
  EXPECT_FALSE(KyFile::exists(tmp / "none"));
  EXPECT_FALSE(KyFile::isFolder(tmp / "none"));
  EXPECT_EQ(KyFile::getSize(file), 5);
  // A missing file gives -1, so that it can be told from an empty one, which gives 0.
  EXPECT_EQ(KyFile::getSize(tmp / "none"), -1);
  EXPECT_TRUE(log.has("Couldn't get stat for file " + (tmp / "none")));

  ASSERT_TRUE(KyFile::setModifyTime(file, 1000000000));
  EXPECT_EQ(KyFile::getModifyTime(file), 1000000000);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Setting the modification time also sets the access time to 0; the old access time is not kept.
  EXPECT_EQ(st.st_atime, 0);
  // 0 stands for failure here, so a caller cannot tell a missing file from one dated to the start
  // of the epoch.
  EXPECT_EQ(KyFile::getModifyTime(tmp / "none"), 0);
  EXPECT_FALSE(KyFile::setModifyTime(tmp / "none", 5));
}

TEST(KyFileStat, FreeSpaceIsWhatTheUserMayUse)
{
  KyTempDir tmp;
  EXPECT_EQ(KyFile::getFreeSpace(tmp / "does/not/exist"), 0u);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(tmp.path().c_str(), &vfs), 0);
  const uint64_t space = KyFile::getFreeSpace(tmp.path());
  // never more than the free blocks including those reserved for the superuser
  EXPECT_LE(space, uint64_t(vfs.f_bfree) * vfs.f_frsize);
  // Blocks reserved for the superuser count in f_bfree but not in f_bavail. On a disk with only
  // those left, 0 is the right answer for a user, so a positive value is asked for only when there
  // are blocks to give.
  if (vfs.f_bavail > 0)
  {
    EXPECT_GT(space, 0u);
  }
}

TEST(KyFileFolders, CreateAndRemoveEmpty)
{
  KyTempDir tmp;
  KyLogCapture log;
  const std::string deep = tmp / "a/b/c";
  EXPECT_TRUE(KyFile::createFolder(deep));
  EXPECT_TRUE(KyFile::isFolder(deep));
  // Creating a folder that is already there succeeds, so callers need not test first. makeFolder,
  // further down, fails in the same case.
  EXPECT_TRUE(KyFile::createFolder(deep));
  EXPECT_FALSE(KyFile::createFolder(""));
  tmp.write("file", "x");
  EXPECT_FALSE(KyFile::createFolder(tmp / "file/sub"));
  // The message names "file", the part of the path that stands in the way, and not the full path
  // asked for.
  EXPECT_TRUE(log.has("Couldn't create folder " + (tmp / "file")));

  EXPECT_TRUE(KyFile::makeFolder(tmp / "m"));
  EXPECT_FALSE(KyFile::makeFolder(tmp / "m"));
  EXPECT_TRUE(KyFile::removeEmptyFolder(tmp / "m"));
  // "a" still holds "b/c", so it is refused and nothing inside is removed.
  EXPECT_FALSE(KyFile::removeEmptyFolder(tmp / "a"));

  EXPECT_TRUE(KyFile::deleteFile(tmp / "file"));
  EXPECT_FALSE(KyFile::deleteFile(tmp / "file"));
  EXPECT_TRUE(log.has("Couldn't delete file " + (tmp / "file") + ", error 2"));
}

TEST(KyFileRemoveTree, NeverFollowsLinksOutOfTheTree)
{
  KyTempDir tmp;
  KyLogCapture log;
  const std::string outside = tmp.write("outside/keep.txt", "keep");
  const std::string outsideFile = tmp.write("outsideFile", "also");
  const std::string root = tmp / "tree";
  tmp.write("tree/a.txt", "a");
  tmp.write("tree/sub/b.bin", "b");
  tmp.write("tree/sub/deeper/c", "c");
  // An empty folder, a link to a folder, a link to a file and a link to nothing: the entries a
  // recursive delete most easily gets wrong. The targets of the first two links lie outside the
  // tree and are read back afterwards.
  fs::create_directories(root + "/empty");
  fs::create_directory_symlink(tmp / "outside", root + "/sub/linkToFolder");
  fs::create_symlink(outsideFile, root + "/linkToFile");
  fs::create_symlink(tmp / "nothing", root + "/dangling");

  // With true the folder itself stays and only its contents go; the second call, with false, takes
  // the folder as well.
  EXPECT_TRUE(KyFile::removeFolderTree(root, true));
  EXPECT_TRUE(KyFile::isFolder(root));
  EXPECT_TRUE(listing(root).empty());
  EXPECT_EQ(KyTempDir::read(outside), "keep");
  EXPECT_EQ(KyTempDir::read(outsideFile), "also");
  // The link to a folder is logged as a file, since it is unlinked and not entered. Following it
  // would have deleted outside/keep.txt.
  EXPECT_TRUE(log.has("File " + root + "/sub/linkToFolder removed"));
  EXPECT_TRUE(log.has("Folder " + root + "/sub/deeper removed"));
  EXPECT_TRUE(log.has("File " + root + "/sub/deeper/c removed"));

  tmp.write("tree/x/y", "y");
  EXPECT_TRUE(KyFile::removeFolderTree(root, false));
  EXPECT_FALSE(KyFile::exists(root));
  EXPECT_EQ(KyTempDir::read(outside), "keep");
}

TEST(KyFileRemoveTree, LinkAsRootAndHiddenEntries)
{
  KyTempDir tmp;
  KyLogCapture log;
  const std::string outside = tmp.write("outside/keep.txt", "keep");
  fs::create_directory_symlink(tmp / "outside", tmp / "link");
  // A link given as the root is refused outright: neither the link nor the folder behind it
  // changes.
  EXPECT_FALSE(KyFile::removeFolderTree(tmp / "link", false));
  EXPECT_EQ(KyTempDir::read(outside), "keep");
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));

  const std::string root = tmp / "hidden";
  tmp.write("hidden/.x", "x");
  tmp.write("hidden/visible", "v");
  // Names with a leading dot are passed over. "visible" is deleted, ".x" stays, and the folder,
  // not being empty, cannot be removed. The result is false although part of the work is done.
  EXPECT_FALSE(KyFile::removeFolderTree(root, false));
  EXPECT_TRUE(KyFile::exists(root + "/.x"));
  EXPECT_FALSE(KyFile::exists(root + "/visible"));
  EXPECT_TRUE(log.has("Couldn't remove folder " + root));
  EXPECT_FALSE(KyFile::removeFolderTree(tmp / "missing", false));
}

TEST(KyFileMoveCopy, MoveFile)
{
  KyTempDir tmp;
  const std::string src = tmp.write("src", "new");
  const std::string dst = tmp.write("dst", "old");
  EXPECT_TRUE(KyFile::moveFile(src, dst, false));
  EXPECT_EQ(KyTempDir::read(dst), "new");
  EXPECT_FALSE(KyFile::exists(src));

  const std::string src2 = tmp.write("src2", "s");
  // The last argument decides whether missing target folders are created. Without it the move
  // fails and the source stays; with it the same move succeeds.
  EXPECT_FALSE(KyFile::moveFile(src2, tmp / "no/dir/t", false));
  EXPECT_TRUE(KyFile::exists(src2));
  EXPECT_TRUE(KyFile::moveFile(src2, tmp / "no/dir/t", true));
  EXPECT_EQ(KyTempDir::read(tmp / "no/dir/t"), "s");

  // a failed rename leaves the old target in place
  EXPECT_FALSE(KyFile::moveFile(tmp / "absent", dst, false));
  EXPECT_EQ(KyTempDir::read(dst), "new");
}

TEST(KyFileMoveCopy, CopyFile)
{
  KyTempDir tmp;
  std::string big(200000, '\0');
  // 251 is prime and does not divide 7919, so the bytes repeat only every 251 places. A block
  // lost, doubled or swapped at a power-of-two boundary would therefore show in the comparison.
  for (size_t i = 0; i < big.size(); i++)
    big[i] = char(i * 7919 % 251);
  const std::string src = tmp.write("big", big);
  EXPECT_TRUE(KyFile::copyFile(src, tmp / "copy", false));
  EXPECT_EQ(KyTempDir::read(tmp / "copy"), big);
  // One byte over 200000: a copy that wrote into the old file without cutting it would leave a
  // long tail.
  EXPECT_TRUE(KyFile::copyFile(tmp.write("small", "s"), tmp / "copy", false));
  EXPECT_EQ(KyTempDir::read(tmp / "copy"), "s");

  EXPECT_FALSE(KyFile::copyFile(tmp / "absent", tmp / "c2", false));
  EXPECT_FALSE(KyFile::copyFile(src, tmp / "x/y/c", false));
  EXPECT_TRUE(KyFile::copyFile(src, tmp / "x/y/c", true));
  EXPECT_EQ(KyFile::getSize(tmp / "x/y/c"), 200000);
  // a target without a folder part is refused
  EXPECT_FALSE(KyFile::copyFile(src, "plainname", false));
  // reading a folder fails and leaves nothing behind
  EXPECT_FALSE(KyFile::copyFile(tmp / "x", tmp / "fromFolder", false));
  EXPECT_FALSE(KyFile::exists(tmp / "fromFolder"));
  EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"big", "copy", "small", "x"}));
}

TEST(KyFileNames, TempAndUniqueNames)
{
  KyTempDir tmp;
  {
    // The inner scope ends before TMPDIR is set below, so the two objects restore their values in
    // the reverse order of their changes.
    EnvVar unset("TMPDIR", nullptr);
    EXPECT_EQ(KyFile::getTempFolder().str(), "/var/tmp");
  }
  // The trailing slash is there to be dropped: the folder comes back without it, and joining
  // "n.txt" gives one slash.
  EnvVar set("TMPDIR", (tmp.path() + "/").c_str());
  EXPECT_EQ(KyFile::getTempFolder().str(), tmp.path());
  EXPECT_EQ(KyFile::getTempPath("n.txt").str(), tmp / "n.txt");

  const KyPath name = KyFile::makeTempFileName();
  EXPECT_EQ(name.getFolder().str(), tmp.path());
  const std::string leaf = name.getFileName().str();
  ASSERT_EQ(leaf.size(), 8u);
  for (char c : leaf)
    EXPECT_TRUE(c >= 'a' && c <= 'z') << leaf;
  EXPECT_FALSE(KyFile::exists(name));
  EXPECT_NE(KyFile::makeTempFileName().str(), name.str());

  const std::string base = tmp.write("report", "x");
  const KyPath unique = KyFile::getUniqueName(base);
  // Longer than the base and a dot, so at least one digit follows. The search below starts after
  // that dot, and npos means it met nothing but digits.
  ASSERT_GT(unique.size(), base.size() + 1);
  EXPECT_EQ(unique.str().substr(0, base.size() + 1), base + ".");
  EXPECT_EQ(unique.str().find_first_not_of("0123456789", base.size() + 1), std::string::npos);
  EXPECT_FALSE(KyFile::exists(unique));
}

TEST(KyFileProcess, CurrentModuleAndHomeFolders)
{
  KyTempDir tmp;
  // The current folder belongs to the whole process and is put back before the temporary folder is
  // deleted, so later tests do not run in a folder that is gone.
  const KyPath before = KyFile::getCurrentFolder();
  ASSERT_TRUE(KyFile::setCurrentFolder(tmp.path()));
  // The system reports the current folder with its links resolved, and the temporary folder may
  // lie behind one, so the expected path is resolved too.
  EXPECT_EQ(KyFile::getCurrentFolder().str(), fs::canonical(tmp.path()).string());
  EXPECT_TRUE(KyFile::setCurrentFolder(before));
  EXPECT_FALSE(KyFile::setCurrentFolder(tmp / "missing"));

  const KyPath module = KyFile::getModulePath();
  ASSERT_FALSE(module.empty());
  // Compares the files themselves and not their spelling, so two different paths to the same
  // program count as equal.
  EXPECT_TRUE(fs::equivalent(fs::path(module.str()), fs::read_symlink("/proc/self/exe"))) << module.str();

  // HOME when set, else the user database's entry.
  const char *oldHome = getenv("HOME");
  // Copied now, because HOME is changed and unset below and the pointer from getenv may not
  // survive that.
  const std::string saved = oldHome ? oldHome : "";
  setenv("HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(KyFile::getHomeFolder().str(), KyPath(tmp.path()).str());
  unsetenv("HOME");
  const passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(KyFile::getHomeFolder().str(), KyPath(std::string(pw->pw_dir)).str());
  if (oldHome)
    setenv("HOME", saved.c_str(), 1);
}

TEST(KyFileSearch, CaseFoldedResultsAndExcludes)
{
  KyTempDir tmp;
  const std::string root = tmp.path();
  tmp.write("a.txt", "");
  tmp.write("B.txt", "");
  tmp.write("A.TXT", "");
  KyFile::PathSet found;
  KyFile::findFiles(found, KyPath(root), "*", false);
  // a.txt and A.TXT count as one entry
  ASSERT_EQ(found.size(), 2u);
  const std::vector<std::string> got = names(found, root);
  // Either spelling may stay, depending on which the directory gives first. Only the count and the
  // position before "B.txt" are fixed.
  EXPECT_TRUE(got[0] == "a.txt" || got[0] == "A.TXT") << got[0];
  EXPECT_EQ(got[1], "B.txt");

  tmp.write("d/x.tmp", "");
  tmp.write("d/e/Y.TMP", "");
  tmp.write("d/e/keep.bin", "");
  tmp.write("d/.hidden", "");
  // The set still holds the earlier results, yet only the new ones are expected: a search replaces
  // its contents. "*.tmp" also shuts out Y.TMP, since masks ignore case, and .hidden is never
  // reported.
  KyFile::findFilesExcept(found, KyPath(root + "/d"), "*", KyFile::MaskSet{"*.tmp"}, true);
  EXPECT_EQ(names(found, root + "/d"), std::vector<std::string>{"e/keep.bin"});
  KyFile::findFiles(found, KyPath(root + "/d"), "*.tmp", true);
  // "e" does not match "*.tmp", so the search does not enter it and Y.TMP in it is not found.
  EXPECT_EQ(names(found, root + "/d"), std::vector<std::string>{"x.tmp"}); // the mask also filters folders

  KyFile::findFolders(found, KyPath(root), "*", true);
  EXPECT_EQ(names(found, root), (std::vector<std::string>{"d", "d/e"}));
  KyFile::findFoldersExcept(found, KyPath(root), "*", KyFile::MaskSet{"*/E"}, true);
  EXPECT_EQ(names(found, root), std::vector<std::string>{"d"});

  EXPECT_FALSE(KyFile::isFolderEmpty(KyPath(root)));
  fs::create_directory(root + "/onlyHidden");
  tmp.write("onlyHidden/.x", "");
  // Hidden entries do not count, so "empty" here does not mean that the folder could be removed.
  EXPECT_TRUE(KyFile::isFolderEmpty(KyPath(root + "/onlyHidden")));
  // A missing root is an empty result, and what the set held before is gone.
  KyFile::findFiles(found, KyPath(root + "/none"), "*", true);
  EXPECT_TRUE(found.empty());
}

TEST(KyFileSearch, LinkLoopEnds)
{
  KyTempDir tmp;
  KyLogCapture log;
  const std::string root = tmp / "r";
  tmp.write("r/sub/f", "");
  fs::create_directory_symlink(root, root + "/sub/loop");
  KyFile::PathSet found;
  KyFile::findFiles(found, KyPath(root), "*", true);
  // The link leads back to the root and is followed once, so the same file is found under two
  // paths. On meeting the link again, one round deeper, the search sees that its target was
  // visited and stops there.
  EXPECT_TRUE(found.count(KyPath(root + "/sub/f")));
  EXPECT_TRUE(found.count(KyPath(root + "/sub/loop/sub/f")));
  EXPECT_TRUE(log.has("Symlink " + root + "/sub/loop/sub/loop pointed to " + root + " was already visited during search"));

  // a dangling link cannot be stat'ed and is left out with a message
  fs::create_symlink(tmp / "nothing", root + "/dangling");
  KyFile::findFiles(found, KyPath(root), "dangling", false);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(log.has("Couldn't read FS stat for " + root + "/dangling"));
}

// A tree as deep as paths allow (a downloaded package can make one) is searched within a small
// stack: each level of the descent costs little more than its glob.
TEST(KyFileSearch, DeepTreeFitsASmallStack)
{
  KyTempDir tmp;
  std::string deep = tmp.path();
  for (int i = 0; i < 600; i++) // far more levels than 2 MB of stack held before
    deep += "/d";
  fs::create_directories(deep);
  // write takes a name relative to the temporary folder, so that folder's path and the slash are
  // cut off first.
  tmp.write(deep.substr(tmp.path().size() + 1) + "/leaf.txt", "x");

  // Carries the root into the thread and the counts out of it. The checks are made after the join,
  // on the test's own thread.
  struct Job
  {
    std::string root;
    size_t files = 0;
    size_t folders = 0;
  } job{tmp.path()};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 2 << 20 is 2 MiB. The thread is made with pthread calls because std::thread has no way to set
  // a stack size.
  pthread_attr_setstacksize(&attr, 2u << 20);
  pthread_t th;
  ASSERT_EQ(pthread_create(
              &th, &attr,
              [](void *arg) -> void * {
                Job &j = *static_cast<Job *>(arg);
                KyFile::PathSet found;
                KyFile::findFiles(found, j.root, "*", true);
                j.files = found.size();
                KyFile::findFolders(found, j.root, "*", true);
                j.folders = found.size();
                return nullptr;
              },
              &job),
    0);
  // The job lives on this stack and the thread writes to it, so it must have ended before the
  // counts are read.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.files, 1u);
  // One folder for each "/d" added above; the single file lies in the last of them.
  EXPECT_EQ(job.folders, 600u);
}
