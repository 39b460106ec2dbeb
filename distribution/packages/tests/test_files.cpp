// Side files and file utilities: names, the update list, ".obsolete", file times, masks,
// digests, truncation, the file handle and the pattern-free listings.

#include <KydTestKit.h>

#include <packages/KydFiles.h>
#include <packages/KydStrings.h>

#include <foundation/KyFileUtils.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kydtest;

namespace
{
// Calls the functions of KydFiles and its helper types and checks what they return, what they
// leave on disk and what they log. Tests that write files do so in a KyTempDir of their own, so
// none relies on another having run. Where log lines are compared, a KyLogCapture is set up before
// the calls in question. KydStrings lists are made with new or handed out by loadUpdateList(), and
// the test has to release both kinds.
TEST(KydSideFiles, Names)
{
  struct Case
  {
    // The resume and update names append to the whole path, while the old name first drops a final
    // .kyp in any letter case: a/B.KYP gives a/B.KYP.resume but a/B_old.kyp.
    const char *kyp, *resume, *update, *old;
  } cases[] = {
    {"a/b.kyp", "a/b.kyp.resume", "a/b.kyp.update", "a/b_old.kyp"},
    {"a/b", "a/b.resume", "a/b.update", "a/b_old.kyp"},
    // only the final ".kyp" goes: the previous description never names the current one
    {"a/b.c.kyp", "a/b.c.kyp.resume", "a/b.c.kyp.update", "a/b.c_old.kyp"},
    {"/x/game.beta.kyp", "/x/game.beta.kyp.resume", "/x/game.beta.kyp.update", "/x/game.beta_old.kyp"},
    {"a/B.KYP", "a/B.KYP.resume", "a/B.KYP.update", "a/B_old.kyp"},
    {"a/b.c", "a/b.c.resume", "a/b.c.update", "a/b.c_old.kyp"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.kyp);
    EXPECT_EQ(KydFiles::getResumeFileName(c.kyp).str(), c.resume);
    EXPECT_EQ(KydFiles::getUpdateFileName(c.kyp).str(), c.update);
    EXPECT_EQ(KydFiles::getOldFileName(c.kyp).str(), c.old);
    EXPECT_NE(KydFiles::getOldFileName(c.kyp).str(), c.kyp);
  }
  EXPECT_EQ(KydFiles::getVersionFileName("/p/req", "Big.Pack").str(), "/p/req/Big.Pack.ver");
  EXPECT_EQ(KydFiles::getVersionFileName("/p/req", "hd").str(), "/p/req/hd.ver");
  // a pack name never leads the version file out of its folder
  for (const char *unsafe : {"../x", "a/../../x", "/abs", "~x", "~/x", "", "..\\x"})
  {
    SCOPED_TRACE(unsafe);
    EXPECT_FALSE(KydFiles::isSafePackName(unsafe));
    // An unsafe name gives an empty path, so a caller has to test for that before using the
    // result.
    EXPECT_TRUE(KydFiles::getVersionFileName("/G/content", unsafe).empty());
  }
  EXPECT_TRUE(KydFiles::isSafePackName("x~"));
  EXPECT_TRUE(KydFiles::isSafePackName("hd.v2"));
}

TEST(KydSideFiles, NamesFoundOnDiskAreTakenAsTheyAre)
{
  struct Case
  {
    // The stem loses just the last extension, a.b.rq2 giving a.b, and a leading dot does not start
    // one, so .hidden is its own stem.
    const char *path, *name, *stem;
  } cases[] = {
    {"p/~x.txt", "~x.txt", "~x"},
    {"/q/~", "~", "~"},
    {"~a.rq2", "~a.rq2", "~a"},
    {"/r/.hidden", ".hidden", ".hidden"},
    {"/r/a.b.rq2", "a.b.rq2", "a.b"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KydFiles::fileNamePart(c.path), c.name);
    EXPECT_EQ(KydFiles::fileStem(c.path), c.stem);
  }
  // a file named "~x.txt" goes to .obsolete under its own name, not under the home folder
  KyTempDir tmp;
  const std::string project = tmp / "p";
  tmp.write("p/~x.txt", "T");
  KyPath moved;
  ASSERT_TRUE(KydFiles::moveToObsolete(project + "/~x.txt", project, &moved));
  // rfind(text, 0) looks at position 0 alone, so this is a starts-with test; what follows the last
  // dot varies and is not compared.
  EXPECT_EQ(moved.str().rfind(project + "/.obsolete/~x.txt.", 0), 0u) << moved.str();
  EXPECT_EQ(KyTempDir::read(moved), "T");
}

TEST(KydSideFiles, UpdateList)
{
  KyTempDir tmp;
  const std::string kyp = tmp / "game.kyp";
  const std::string file = kyp + ".update";
  // Null means that no list could be read, which differs from a list without names.
  EXPECT_EQ(KydFiles::loadUpdateList(kyp), nullptr);
  EXPECT_TRUE(KydFiles::removeUpdateList(kyp)); // nothing to remove

  KydStrings *names = new KydStrings;
  names->add("ab");
  names->add("c");
  ASSERT_TRUE(KydFiles::saveUpdateList(kyp, *names));
  // The file is one bencoded list: l opens it, 2:ab and 1:c are strings with their length in
  // front, e closes it.
  EXPECT_EQ(KyTempDir::read(file), "l2:ab1:ce");
  KydStrings *back = KydFiles::loadUpdateList(kyp);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(join(back), "ab,c");
  EXPECT_EQ(back->get(2), nullptr);
  back->release();
  names->release();

  // names with separators, spaces and bytes of every kind survive the round trip
  KydStrings *odd = new KydStrings;
  odd->add("dir/with space/x.bin");
  // This name looks like bencode itself and ends in a byte that is not valid UTF-8. It survives
  // because it is stored by its length of five bytes and not ended by a separator.
  odd->add(std::string("l1:e\xff", 5));
  ASSERT_TRUE(KydFiles::saveUpdateList(kyp, *odd));
  back = KydFiles::loadUpdateList(kyp);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->getCount(), 2u);
  EXPECT_EQ(back->all(), odd->all());
  back->release();
  odd->release();

  // an empty list leaves no stale file behind
  KydStrings *empty = new KydStrings;
  // Saving an empty list removes the file of the previous save; the second call finds none and
  // still succeeds.
  EXPECT_TRUE(KydFiles::saveUpdateList(kyp, *empty));
  EXPECT_FALSE(exists(file));
  EXPECT_TRUE(KydFiles::saveUpdateList(kyp, *empty));
  empty->release();

  // Of the three contents below, le is a valid empty list and i5e a valid number, and both load as
  // an empty list. l3:ab promises three bytes and has two, so it does not parse and gives null.
  tmp.write("game.kyp.update", "le");
  back = KydFiles::loadUpdateList(kyp);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getCount(), 0u);
  back->release();
  tmp.write("game.kyp.update", "i5e");
  back = KydFiles::loadUpdateList(kyp);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getCount(), 0u);
  back->release();
  tmp.write("game.kyp.update", "l3:ab");
  EXPECT_EQ(KydFiles::loadUpdateList(kyp), nullptr);

  EXPECT_TRUE(KydFiles::removeUpdateList(kyp));
  EXPECT_FALSE(exists(file));
}

TEST(KydSideFiles, RemoveUpdateListFailureIsLogged)
{
  KyTempDir tmp;
  const std::string kyp = tmp / "game.kyp";
  // a folder in the list's place cannot be unlinked, not even by root
  tmp.write("game.kyp.update/x", "");
  KyLogCapture log;
  EXPECT_FALSE(KydFiles::removeUpdateList(kyp));
  EXPECT_TRUE(log.has("Couldn't remove file " + kyp + ".update"));
}

TEST(KydSideFiles, ObsoleteFolder)
{
  KyTempDir tmp;
  const std::string project = tmp / "game";
  tmp.write("game/data/a.bin", "AAA");
  tmp.write("game/.hidden", "H");
  KyPath moved;
  KyLogCapture log;
  ASSERT_TRUE(KydFiles::moveToObsolete(project + "/data/a.bin", project, &moved));
  EXPECT_FALSE(exists(project + "/data/a.bin"));
  // The data folder is not kept in the new path: the file lands directly in .obsolete, so the
  // number after the name has to tell equal names apart.
  EXPECT_EQ(moved.getFolder().str(), project + "/.obsolete");
  EXPECT_EQ(moved.getFileName().str().rfind("a.bin.", 0), 0u);
  EXPECT_EQ(KyTempDir::read(moved), "AAA");
  EXPECT_TRUE(log.has(project + "/data/a.bin renamed to " + moved.str()));
  // a second file of the same name gets another number
  tmp.write("game/data/a.bin", "BBB");
  KyPath second;
  ASSERT_TRUE(KydFiles::moveToObsolete(project + "/data/a.bin", project, &second));
  EXPECT_NE(second, moved);
  // a hidden name stays hidden, and the clean-up never sees it
  KyPath hidden;
  ASSERT_TRUE(KydFiles::moveToObsolete(project + "/.hidden", project, &hidden));
  EXPECT_EQ(hidden.getFileName().str()[0], '.');
  tmp.write("game/.obsolete/deeper/x.txt", "x");

  log.clear();
  EXPECT_TRUE(KydFiles::clearObsoleteFolder(project, nullptr));
  EXPECT_FALSE(exists(moved));
  EXPECT_FALSE(exists(second));
  EXPECT_FALSE(exists(project + "/.obsolete/deeper/x.txt"));
  EXPECT_TRUE(exists(project + "/.obsolete/deeper")); // folders stay
  EXPECT_TRUE(exists(hidden));
  EXPECT_TRUE(log.has("Obsolete " + moved.str() + " removed"));

  // an empty or missing folder is a success
  EXPECT_TRUE(KydFiles::clearObsoleteFolder(tmp / "none", nullptr));
}

TEST(KydSideFiles, ObsoleteCancelAndFailures)
{
  KyTempDir tmp;
  const std::string project = tmp / "game";
  tmp.write("game/.obsolete/a.1", "a");
  tmp.write("game/.obsolete/b.2", "b");
  KyEvent cancel;
  cancel.set();
  EXPECT_FALSE(KydFiles::clearObsoleteFolder(project, &cancel));
  EXPECT_TRUE(exists(project + "/.obsolete/a.1"));
  EXPECT_TRUE(exists(project + "/.obsolete/b.2"));
  // The same event is passed again below; left set, it would make that call false for the wrong
  // reason.
  cancel.reset();

  // Root may write regardless of permission bits, so the failure cannot be provoked as root.
  if (geteuid() != 0)
  {
    // one file that cannot go makes the result false, the others still go
    tmp.write("game/.obsolete/locked/c.3", "c");
    // Removing a file needs write permission on its folder, not on the file, so the folder is what
    // gets locked.
    chmod((project + "/.obsolete/locked").c_str(), 0555);
    KyLogCapture log;
    EXPECT_FALSE(KydFiles::clearObsoleteFolder(project, &cancel));
    EXPECT_FALSE(exists(project + "/.obsolete/a.1"));
    EXPECT_FALSE(exists(project + "/.obsolete/b.2"));
    EXPECT_TRUE(log.has("Couldn't remove obsolete " + project + "/.obsolete/locked/c.3"));
    // Write permission comes back so that the temporary folder can be removed afterwards.
    chmod((project + "/.obsolete/locked").c_str(), 0755);
  }
}

TEST(KydSideFiles, ObsoleteNeverLeavesTheProject)
{
  KyTempDir tmp;
  const std::string project = tmp / "game";
  tmp.write("outside/keep.txt", "keep");
  tmp.write("game/.obsolete/sub/x.1", "x");
  // links below ".obsolete" are removed themselves, never followed
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (project + "/.obsolete/folderLink").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside/keep.txt").c_str(), (project + "/.obsolete/fileLink").c_str()), 0);
  EXPECT_TRUE(KydFiles::clearObsoleteFolder(project, nullptr));
  EXPECT_EQ(KyTempDir::read(tmp / "outside/keep.txt"), "keep");
  // The targets still exist, so false here means the links themselves are gone.
  EXPECT_FALSE(exists(project + "/.obsolete/fileLink"));
  EXPECT_FALSE(exists(project + "/.obsolete/folderLink"));

  // ".obsolete" itself as a link is refused both ways
  const std::string other = tmp / "other";
  tmp.write("other/f.txt", "f");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (other + "/.obsolete").c_str()), 0);
  KyLogCapture log;
  // If the link were followed, the clean-up would delete outside/keep.txt and the move would carry
  // f.txt out of the project.
  EXPECT_FALSE(KydFiles::clearObsoleteFolder(other, nullptr));
  EXPECT_FALSE(KydFiles::moveToObsolete(other + "/f.txt", other));
  EXPECT_TRUE(exists(other + "/f.txt"));
  EXPECT_EQ(KyTempDir::read(tmp / "outside/keep.txt"), "keep");
  EXPECT_TRUE(log.has("Obsolete folder " + other + "/.obsolete is a link, refused"));
}

TEST(KydSideFiles, SameFileTime)
{
  struct Case
  {
    // With coarse times the found time must be even and at most one second from the expected one:
    // 1001 may have been stored as 1000 or 1002, but a found 1001 is refused. Without them the two
    // must be equal.
    int64_t expected, found;
    bool coarse, match;
  } cases[] = {
    {1000, 1000, false, true},
    {1000, 1001, false, false},
    {1001, 1001, false, true},
    {1001, 1000, true, true},
    {1001, 1002, true, true},
    {1001, 1001, true, false},
    {1001, 1003, true, false},
    {1000, 1000, true, true},
    {1000, 1001, true, false},
    {1000, 999, true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KydFiles::sameFileTime(c.expected, c.found, c.coarse), c.match)
      << c.expected << " " << c.found << " " << c.coarse;
  EXPECT_FALSE(KydFiles::hasCoarseFileTimes("/"));
}

TEST(KydSideFiles, Masks)
{
  // Masks ignore letter case and cover the whole path, and their star also matches slashes:
  // CACHE/x/y fits the second mask, while a/cache/x does not because the mask starts at the first
  // character.
  const std::set<std::string> masks = {"*.log", "cache/*"};
  struct Case
  {
    const char *path;
    bool match;
  } cases[] = {
    {"a/b/debug.LOG", true},
    {"CACHE/x/y", true},
    {"cache", false},
    {"a/cache/x", false},
    {"readme.txt", false},
    {"x.log.txt", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KydFiles::matchesAnyMask(KyPath(c.path), masks), c.match) << c.path;
  EXPECT_FALSE(KydFiles::matchesAnyMask(KyPath("a"), std::set<std::string>()));
}

TEST(KydSideFiles, Digests)
{
  const uint8_t bytes[] = {0x00, 0xab};
  EXPECT_EQ(KydFiles::toHex(bytes, 2), "00ab");
  EXPECT_EQ(KydFiles::toHex(bytes, 0), "");
  EXPECT_EQ(KydFiles::sha1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
  const KydFiles::Sha1 d = KydFiles::sha1("abc", 3);
  EXPECT_EQ(KydFiles::toHex(d.data(), d.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");

  KydFiles::ZeroBuffer zeros;
  const std::string padded = std::string("abc") + std::string(997, '\0');
  // Hashes the 3 bytes followed by 997 zeros, as if the data had been padded to 1000, without the
  // caller building the padded copy.
  const KydFiles::Sha1 p = zeros.sha1ZeroPadded("abc", 3, 1000);
  EXPECT_EQ(p, KydFiles::sha1(padded.data(), padded.size()));
  EXPECT_EQ(zeros.sha1ZeroPadded("abc", 3, 3), d);
  // The zeros stay allocated until release(); the call after that allocates them again and gets
  // the same digest.
  EXPECT_GE(zeros.capacity(), 997u);
  zeros.release();
  EXPECT_EQ(zeros.capacity(), 0u);
  EXPECT_EQ(zeros.sha1ZeroPadded("abc", 3, 1000), p);
}

TEST(KydSideFiles, TruncateFile)
{
  KyTempDir tmp;
  const std::string path = tmp / "sub/new.bin";
  KyLogCapture log;
  // Neither the file nor its folder sub exists yet: the call creates both, and the new bytes read
  // as zeros.
  ASSERT_TRUE(KydFiles::truncateFile(path, 1000));
  EXPECT_EQ(KyTempDir::read(path), std::string(1000, '\0'));
  EXPECT_TRUE(log.has("Truncated file " + path + " to size 1000"));
  tmp.write("sub/new.bin", "0123456789");
  ASSERT_TRUE(KydFiles::truncateFile(path, 4));
  EXPECT_EQ(KyTempDir::read(path), "0123");
  log.clear();
  ASSERT_TRUE(KydFiles::truncateFile(path, 4)); // already that size: nothing opened
  EXPECT_TRUE(log.lines().empty());
  ASSERT_TRUE(KydFiles::truncateFile(path, 6));
  EXPECT_EQ(KyTempDir::read(path), std::string("0123\0\0", 6));
  EXPECT_FALSE(KydFiles::truncateFile(path, -1));
  EXPECT_TRUE(log.has("Couldn't truncate file " + path + " to size -1"));
  // a path whose folder is a file cannot be opened
  EXPECT_FALSE(KydFiles::truncateFile(path + "/x", 1));
  EXPECT_TRUE(log.has("Couldn't open file " + path + "/x for truncate"));
}

TEST(KydSideFiles, Handle)
{
  KyTempDir tmp;
  const std::string path = tmp / "a/b/h.bin";
  KydFiles::Handle h;
  EXPECT_FALSE(h.seek(0));
  EXPECT_FALSE(h.truncate(1));
  EXPECT_FALSE(h.write("x", 1));
  // The arguments are the path, whether to write, and the starting offset; reopening at 2 below
  // makes Z replace the third byte.
  ASSERT_TRUE(h.open(path, true, 0)); // creates the folders and the file
  ASSERT_TRUE(h.write(std::vector<uint8_t>{'1', '2', '3', '4'}));
  ASSERT_TRUE(h.seek(1));
  ASSERT_TRUE(h.write("x", 1));
  // 1234 became 1x34 by the write at offset 1 and becomes 1x3 by this cut to three bytes.
  ASSERT_TRUE(h.truncate(3));
  h.close();
  EXPECT_EQ(KyTempDir::read(path), "1x3");
  ASSERT_TRUE(h.open(path, true, 2)); // reopening for writing keeps the content
  ASSERT_TRUE(h.write("Z", 1));
  h.close();
  EXPECT_EQ(KyTempDir::read(path), "1xZ");
  ASSERT_TRUE(h.open(path, false, 0));
  EXPECT_FALSE(h.write("q", 1));
  KyLogCapture log;
  // The handle is still open on h.bin here; a failed open leaves it closed and does not keep the
  // earlier file.
  EXPECT_FALSE(h.open(tmp / "missing.bin", false, 0));
  EXPECT_FALSE(h.isOpen());
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("Couldn't save file " + tmp / "missing.bin" + ", errno ", 0), 0u);
}

TEST(KydSideFiles, PlatformNames)
{
  for (const char *n : {"pc", "mac", "ps4", "win64", "linux", "xbone", "android", "nswitch"})
    EXPECT_TRUE(KydFiles::isPlatformName(n)) << n;
  // The match is exact: Mac fails on its capital, and macosx although it begins with mac.
  for (const char *n : {"Mac", "", "osx", "macosx"})
    EXPECT_FALSE(KydFiles::isPlatformName(n)) << n;
}

TEST(KydSideFiles, ListingsTakeFolderNamesLiterally)
{
  KyTempDir tmp;
  // a folder whose name is a pattern: it must be listed as itself
  const std::string folder = tmp / "req [1]*";
  tmp.write("req [1]*/a.rq2", "");
  tmp.write("req [1]*/B.rq2", "");
  tmp.write("req [1]*/.hidden.rq2", "");
  tmp.write("req [1]*/c.txt", "");
  tmp.write("req [1]*/sub/d.rq2", "");
  // Read as a pattern, the folder name above would match this neighbour, and e.rq2 would turn up
  // in the listing.
  tmp.write("req 1x/e.rq2", "");
  ASSERT_EQ(symlink((tmp / "req 1x").c_str(), (folder + "/link").c_str()), 0);
  KydFiles::PathSet found;
  KydFiles::listFiles(found, folder, "*.rq2", false);
  std::vector<std::string> names;
  for (const KyPath &p : found)
    names.push_back(p.str().substr(folder.size() + 1));
  // The set orders paths without regard to case; byte order would put B before a.
  EXPECT_EQ(names, (std::vector<std::string>{"a.rq2", "B.rq2"}));
  KydFiles::listFiles(found, folder, "*", true);
  names.clear();
  for (const KyPath &p : found)
    names.push_back(p.str().substr(folder.size() + 1));
  // the link is listed as a file and never entered
  EXPECT_EQ(names, (std::vector<std::string>{"a.rq2", "B.rq2", "c.txt", "link", "sub/d.rq2"}));
  // The listing replaces the content of found: one entry is left here after the five files above,
  // and the missing folder below leaves none.
  KydFiles::listFolders(found, folder, "*", true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->str(), folder + "/sub");
  KydFiles::listFiles(found, tmp / "missing", "*", true);
  EXPECT_TRUE(found.empty());
}

TEST(KydSideFiles, StringsList)
{
  KydStrings *s = new KydStrings;
  EXPECT_EQ(s->getCount(), 0u);
  EXPECT_EQ(s->get(0), nullptr);
  s->add("x");
  EXPECT_STREQ(s->get(0), "x");
  EXPECT_EQ(s->get(1), nullptr);
  kyRelease(s);
  // The type is spelled out because it cannot be deduced from nullptr; a null pointer is accepted.
  kyRelease<KydStrings>(nullptr);
}
} // namespace
