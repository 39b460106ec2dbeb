// Case-insensitive compares, file-name texts, file system operations along the base paths
// and the wildcard folder search.
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_findFile.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include "test_filesUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <string>
#include <vector>

using namespace filestest;

namespace
{
// Reduces a difference to -1, 0 or 1: for -32 it is 0 - 1. Most compares are checked by sign
// alone, so the size of the difference does not matter there.
int sign(int v) { return (v > 0) - (v < 0); }
} // namespace

TEST(CaseCompare, TablesWorkBeforeInitAndMapOnlyAscii)
{
  // No init_case_tables call here: the tables are valid from the start.
  EXPECT_EQ(to_upper_char('a'), 'A');
  EXPECT_EQ(to_lower_char('Z'), 'z');
  EXPECT_EQ(to_upper_char('1'), '1');
  EXPECT_EQ(to_upper_char(0), 0);
  // 0xE3 is 227 but comes back as -29, so the result needs a cast to unsigned char before it can
  // serve as a table index.
  EXPECT_EQ(to_upper_char(0xE3), (signed char)0xE3); // signed byte widened
  init_case_tables();
  EXPECT_EQ(upper_case_table[(unsigned char)'q'], 'Q');
  EXPECT_EQ(lower_case_table[0xC3], 0xC3);

  // The array is writable because the conversion works in place. The two bytes of the UTF-8 letter
  // must survive both directions, since only ASCII letters have another case.
  char s[] = "Mixed Case \xC3\xA9 1";
  EXPECT_STREQ(str_to_upper(s), "MIXED CASE \xC3\xA9 1");
  EXPECT_STREQ(str_to_lower(s), "mixed case \xC3\xA9 1");
  EXPECT_EQ(str_to_upper(nullptr), nullptr);
}

TEST(CaseCompare, Table)
{
  struct Case
  {
    const char *a, *b;
    int n;        // -1: str_icmp, otherwise str_nicmp with n
    int expected; // sign, or the exact value when exact is set
    bool exact;
  };
  // The exact rows fix which form is compared: "[" against "a" gives 91 - 65 = 26 through upper
  // case, where lower case would give 91 - 97 = -6. The count rows show that 3 hides the differing
  // fourth letter, that 0 makes anything equal, and that a count beyond the end stops at the
  // terminator.
  const Case cases[] = {
    {"abc", "ABC", -1, 0, false},
    {"abc", "ABD", -1, -1, false},
    {"a", "ab", -1, -1, false},
    {"ab", "a", -1, 1, false},
    {"", "", -1, 0, false},
    {"\xC3", "\xE3", -1, 0xC3 - 0xE3, true}, // no case mapping above 127
    {"a", "b", -1, 'A' - 'B', true},
    {"[", "a", -1, '[' - 'A', true}, // through the upper-case forms
    {"abcX", "ABCY", 3, 0, false},
    {"abcX", "ABCY", 4, -1, false},
    {"abc", "xyz", 0, 0, false},
    {"ab", "abc", 5, -1, false},
  };
  for (const Case &c : cases)
  {
    int r = c.n == -1 ? str_icmp(c.a, c.b) : str_nicmp(c.a, c.b, c.n);
    if (c.exact)
      EXPECT_EQ(r, c.expected) << c.a << " vs " << c.b;
    else
      EXPECT_EQ(sign(r), c.expected) << c.a << " vs " << c.b << " n=" << c.n;
  }
  EXPECT_EQ(str_nicmp("abc", "xyz", -3), 0);

  // mem_icmp runs over terminators.
  EXPECT_EQ(mem_icmp("ab\0c", "AB\0C", 4), 0);
  EXPECT_LT(mem_icmp("ab\0c", "AB\0D", 4), 0);
  EXPECT_EQ(mem_icmp("x", "y", 0), 0);
  EXPECT_EQ(mem_icmp("x", "y", -1), 0);
}

TEST(SimplifyFileName, Table)
{
  struct Case
  {
    const char *in, *out;
  };
  // Each ".." removes the name before it: in "a/b/../../c" first b and then a go, leaving "c". In
  // "a/../../b" the second ".." has nothing left to remove and stays. A short scheme such as
  // "res:" keeps its double slash, while a long one has it folded like any other, and a leading
  // backslash is not turned round.
  const Case cases[] = {
    {"res://a/b/../c", "res://a/c"}, {"verylongscheme://a/../b", "verylongscheme:/b"}, {"  ./a//b/./c/../d  ", "a/b/d"},
    {"a/./b", "a/b"}, {"a/.", "a/"}, {"c:./x", "c:x"}, {"a/b/../../c", "c"}, {"a/../../b", "../b"}, {"a/b/..", "a/"},
    {"x/..", ""}, {"x:y/../z", "x:z"}, {"./", ""}, {"a\\b", "a/b"}, {"\\a\\b", "\\a/b"}, {"\"a b\"", "a b"},
    {" \" a \" ", "a"},                                   // quotes removed, then blanks trimmed again
    {"a\"b", "a\"b"},                                     // a quote without partner stays
    {"a", "a"}, {".", "."}, {"", ""}, {"/../a", "/../a"}, // nothing before the ".."
    {"../../a", "../../a"},                               // leading ".." stay
    {"a/../..", ".."}, {"a/b/c/../../d", "a/d"}, {"a/b/../c/../d", "a/d"}, {"/abs//x/./y/", "/abs/x/y/"},
    {"a/..b/c", "a/..b/c"}, // "..b" is a name
    {"a/.b", "a/.b"}, {"././a", "a"}, {"file://x/../y", "file://y"}, {"ab:/x/./y", "ab:/x/y"}, {"\t\r\na/b\n", "a/b"},
    {"\xD0\xB0/./\xD0\xB1", "\xD0\xB0/\xD0\xB1"}, // UTF-8 passes through
  };
  for (const Case &c : cases)
  {
    char buf[600];
    // The function edits its argument in place, so each literal is first copied into a writable
    // buffer.
    strcpy(buf, c.in);
    simplify_file_name(buf);
    EXPECT_STREQ(buf, c.out) << "input: [" << c.in << "]";
  }
  simplify_file_name(nullptr);
}

TEST(FileNameParts, Table)
{
  // The dot belongs to the folder, and a separator behind the last dot means there is no
  // extension. The "a.b\\c.d/e" case below shows the same with both kinds of separator.
  EXPECT_EQ(get_file_ext("dir.x/file"), nullptr);
  const char *tgz = "a/b.tar.gz";
  // The result points into the argument at the last dot, here index 7, so it reads ".gz" and not
  // ".tar.gz".
  EXPECT_EQ(get_file_ext(tgz), tgz + 7);
  EXPECT_EQ(get_file_ext(""), nullptr);
  EXPECT_EQ(get_file_ext((const char *)nullptr), nullptr);
  const char *bs = "a.b\\c.d/e";
  EXPECT_EQ(get_file_ext(bs), nullptr);
  EXPECT_STREQ(get_file_name("a/b\\c/d.txt"), "d.txt");
  EXPECT_STREQ(get_file_name("plain"), "plain");
  // A name ending in a separator has an empty file name, whereas an empty input has none at all
  // and gives null.
  EXPECT_STREQ(get_file_name("dir/"), "");
  EXPECT_EQ(get_file_name(""), nullptr);
  EXPECT_EQ(get_file_name((const char *)nullptr), nullptr);

  struct Loc
  {
    const char *in, *out;
  };
  // The location keeps its final separator and is simplified: "./x/../y/z" becomes "y/z", of which
  // "y/" remains. A bare name gives an empty text, not null.
  const Loc locs[] = {{"name", ""}, {"c:name", "c:"}, {"a/b/c.txt", "a/b/"}, {"a\\b\\c", "a/b/"}, {"./x/../y/z", "y/"},
    {"/f", "/"}};
  for (const Loc &l : locs)
  {
    char buf[VX_MAX_PATH + 1];
    EXPECT_STREQ(get_file_location(buf, l.in), l.out) << l.in;
  }

  char dest[64];
  // dest receives the whole simplified path and the result points at the name inside it. Only the
  // last extension is dropped, so "file.tar.gz" leaves "file.tar".
  EXPECT_STREQ(get_file_name_no_ext(dest, sizeof(dest), "dir/./sub/file.tar.gz"), "file.tar");
  EXPECT_STREQ(dest, "dir/sub/file.tar");
  // Eight bytes hold "abc/def" and the terminator. The cut falls before the extension, so the name
  // that remains is "def".
  EXPECT_STREQ(get_file_name_no_ext(dest, 8, "abc/defghijk.txt"), "def"); // 7 characters kept
  EXPECT_EQ(get_file_name_no_ext(dest, sizeof(dest), ""), nullptr);
  EXPECT_EQ(get_file_name_no_ext(dest, sizeof(dest), nullptr), nullptr);

  // Both names are simplified and then compared without regard to case, so spelling differences in
  // dots, separators and letters do not count.
  EXPECT_TRUE(file_names_equal("Data/./CFG.blk", "data/cfg.BLK"));
  EXPECT_TRUE(file_names_equal("a\\b", "a/x/../b"));
  EXPECT_FALSE(file_names_equal("a/b", "a/c"));
  // Two nulls count as equal, but a null never equals a real name.
  EXPECT_TRUE(file_names_equal(nullptr, nullptr));
  EXPECT_FALSE(file_names_equal("a", nullptr));

  // The text grows in place, so the array needs a spare byte. A separator of either kind at the
  // end is enough, and an empty text stays empty, since a lone slash would turn it into the root
  // folder.
  char p[16] = "dir";
  append_slash(p);
  EXPECT_STREQ(p, "dir/");
  append_slash(p);
  EXPECT_STREQ(p, "dir/");
  char q[16] = "dir\\";
  append_slash(q);
  EXPECT_STREQ(q, "dir\\");
  char e[4] = "";
  append_slash(e);
  EXPECT_STREQ(e, "");
}

// Members are destroyed in reverse order, so images are unmounted before the temporary folder
// goes.
class PathOps : public ::testing::Test
{
protected:
  TempDir tmp;
  MountGuard mounts;
};

TEST_F(PathOps, FileExistsAlongBasePathsAndImages)
{
  make_dir(tmp.path("a"));
  make_dir(tmp.path("b"));
  write_file(tmp.path("b/only_b.txt"), "b");
  make_dir(tmp.path("b/folder"));
  // The file exists only under the second path, so finding it proves that the search goes on after
  // a miss in the first.
  BasePaths bp{tmp.path("a/"), tmp.path("b/")};

  EXPECT_TRUE(file_exists("only_b.txt"));
  EXPECT_TRUE(file_exists("./only_b.txt"));
  EXPECT_FALSE(file_exists("missing.txt"));
  EXPECT_FALSE(file_exists(""));
  EXPECT_FALSE(file_exists(nullptr));
  EXPECT_FALSE(file_exists("folder/")); // a trailing separator is never a file
  EXPECT_FALSE(file_exists("folder"));  // nor is a folder
  EXPECT_TRUE(file_exists(tmp.path("b/x/../only_b.txt").c_str()));
  EXPECT_FALSE(file_exists(tmp.path("b/folder").c_str()));

  ImageBuilder ib;
  VromfsImage *img = ib.add("gui/main.blk", "x").dump();
  add_vromfs(img);
  // No such file is on disk, so the answer comes from the mounted image, whose names match without
  // regard to case.
  EXPECT_TRUE(file_exists("GUI/Main.BLK"));
  EXPECT_TRUE(dir_exists("folder"));
  EXPECT_FALSE(dir_exists("only_b.txt"));
  EXPECT_TRUE(dir_exists(tmp.path("b/folder").c_str()));
  EXPECT_FALSE(dir_exists(""));
}

TEST_F(PathOps, MakeEraseRenameRemove)
{
  make_dir(tmp.path("base"));
  BasePaths bp{tmp.path("base/")};

  // Relative names are created under the base path, with all missing levels made in one call and
  // the "." dropped.
  EXPECT_TRUE(make_dirs("x/y/./z"));
  EXPECT_TRUE(dir_exists(tmp.path("base/x/y/z").c_str()));
  EXPECT_TRUE(make_dirs("x/y/z")); // exists already
  EXPECT_TRUE(make_dirs(tmp.path("abs/p/q/").c_str()));
  EXPECT_TRUE(dir_exists(tmp.path("abs/p/q").c_str()));

  write_file(tmp.path("base/plain"), "f");
  EXPECT_FALSE(make_dirs("plain")); // a file of that name is no folder
  EXPECT_FALSE(make_dirs(tmp.path("base/plain").c_str()));

  EXPECT_TRUE(make_dirs_for_file("m/n/file.txt"));
  EXPECT_TRUE(dir_exists("m/n"));
  // Without a folder part there is nothing to create, which counts as success; an empty or null
  // name does not.
  EXPECT_TRUE(make_dirs_for_file("nofolder.txt"));
  EXPECT_FALSE(make_dirs_for_file(""));
  EXPECT_FALSE(make_dirs_for_file(nullptr));

  write_file(tmp.path("base/m/n/file.txt"), "1");
  EXPECT_TRUE(rename_file("m/n/file.txt", "m/n/renamed.txt"));
  EXPECT_EQ(read_file(tmp.path("base/m/n/renamed.txt")), "1");
  // The first rename moved the source away, so repeating it has nothing to rename.
  EXPECT_FALSE(rename_file("m/n/file.txt", "m/n/again.txt"));
  EXPECT_TRUE(rename_file(tmp.path("base/m/n/renamed.txt").c_str(), tmp.path("moved.txt").c_str()));
  EXPECT_TRUE(file_exists(tmp.path("moved.txt").c_str()));

  EXPECT_TRUE(erase_file(tmp.path("moved.txt").c_str()));
  EXPECT_FALSE(erase_file(tmp.path("moved.txt").c_str()));
  write_file(tmp.path("base/gone.txt"), "g");
  EXPECT_TRUE(erase_file("gone.txt"));
  EXPECT_FALSE(file_exists("gone.txt"));
  EXPECT_FALSE(erase_file("m/n")); // erase_file never removes folders

  EXPECT_TRUE(remove_dir("m/n"));
  EXPECT_FALSE(dir_exists("m/n"));
  // x still holds y, and remove_dir takes only empty folders; the contents are not deleted along
  // with it.
  EXPECT_FALSE(remove_dir("x")); // not empty
  EXPECT_TRUE(remove_dir(tmp.path("abs/p/q").c_str()));
}

TEST_F(PathOps, RemoveDirNeverFollowsLinks)
{
  make_dir(tmp.path("base"));
  make_dir(tmp.path("outside"));
  // The link sits inside the base path and points outside it. Removing it must fail by relative
  // and by absolute name, and the folder it points to must still be there.
  ASSERT_EQ(symlink(tmp.path("outside").c_str(), tmp.path("base/link").c_str()), 0);
  BasePaths bp{tmp.path("base/")};
  EXPECT_FALSE(remove_dir("link"));
  EXPECT_FALSE(remove_dir(tmp.path("base/link").c_str()));
  EXPECT_TRUE(dir_exists(tmp.path("outside").c_str()));
}

TEST_F(PathOps, ResolveFilePath)
{
  make_dir(tmp.path("a"));
  make_dir(tmp.path("b"));
  write_file(tmp.path("b/f.txt"), "x");
  write_file(tmp.path("here.txt"), "h");
  InFolder in(tmp.root);
  // The order matters: f.txt is found only at the third path, here.txt through the empty one in
  // the middle, and the unchecked lookup takes a/ because it is the first that is not empty.
  BasePaths bp{tmp.path("a/"), "", tmp.path("b/")};

  const char *r = resolve_file_path("f.txt", true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), tmp.path("b/f.txt"));
  EXPECT_EQ(resolve_file_path("nothing.txt", true), nullptr);
  r = resolve_file_path("x/../here.txt", true); // the empty base path: simplified name
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "here.txt");
  r = resolve_file_path("new.txt", false); // the first non-empty base path, unchecked
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), tmp.path("a/new.txt"));
  // An absolute name is only simplified when no check is asked for, so neither z nor q has to
  // exist. The next line asks for the check and gets null.
  r = resolve_file_path(tmp.path("a/./z/../q").c_str(), false);
  EXPECT_EQ(std::string(r), tmp.path("a/q"));
  EXPECT_EQ(resolve_file_path(tmp.path("a/q").c_str(), true), nullptr);

  // The buffer belongs to the calling thread.
  const char *mine = resolve_file_path("f.txt", true);
  // The other thread resolves a different name while mine is still in use. With one buffer for all
  // threads mine would now read a/new.txt.
  std::string other;
  std::thread t([&] { other = resolve_file_path("new.txt", false); });
  t.join();
  EXPECT_EQ(std::string(mine), tmp.path("b/f.txt"));
  EXPECT_EQ(other, tmp.path("a/new.txt"));
}

// The files are chosen to tell the mask rules apart: a.blk and a.BLK differ only in case, x and
// noext have no dot, and sub.txt is a folder that looks like a file. Every file holds the four
// bytes "data".
class FindFiles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    make_dir(tmp.path("a"));
    make_dir(tmp.path("b"));
    for (const char *n : {"a/one.txt", "a/two.txt", "a/a.blk", "a/a.BLK", "a/x", "a/noext", "b/three.txt", "b/b.blk"})
      write_file(tmp.path(n), "data");
    make_dir(tmp.path("a/sub.txt"));
  }
  // Collects a whole search. Running to the end must close it without find_close, and a first call
  // that finds nothing must leave no state either, which the null check covers for both.
  std::vector<std::string> all(const char *mask, int filter, std::vector<int> *indices = nullptr)
  {
    std::vector<std::string> names;
    FindFileData d;
    for (bool ok = find_first_file(mask, filter, &d); ok; ok = find_next_file(&d))
    {
      names.push_back(d.name);
      if (indices)
        indices->push_back(d.basePathIndex);
    }
    EXPECT_EQ(d.state, nullptr);
    return names;
  }
  TempDir tmp;
};

TEST_F(FindFiles, MasksAndBasePathOrder)
{
  BasePaths bp{tmp.path("a/"), tmp.path("b/")};
  std::vector<int> idx;
  std::vector<std::string> txt = all("*.txt", 0, &idx);
  ASSERT_EQ(txt.size(), 3u);
  // Matches of a/ come first, then those of b/.
  EXPECT_EQ(std::set<std::string>(txt.begin(), txt.begin() + 2), (std::set<std::string>{"one.txt", "two.txt"}));
  // The order inside one folder is whatever the file system returns, so the first two names are
  // compared as a set; only the order between base paths is fixed.
  EXPECT_EQ(txt[2], "three.txt");
  EXPECT_EQ(idx, (std::vector<int>{0, 0, 1}));

  struct Case
  {
    const char *mask;
    std::set<std::string> expected;
  };
  // "*.*" needs a real dot and so leaves out x and noext, which "*" finds. Brackets have no
  // special meaning, so "[a].blk" looks for exactly that name and finds nothing.
  const Case cases[] = {
    {"*.blk", {"a.blk", "b.blk"}}, // case matters: not a.BLK
    {"?x", {}},                    // "?" needs one character
    {"x", {"x"}},
    {"*.*", {"one.txt", "two.txt", "a.blk", "a.BLK", "three.txt", "b.blk"}},
    {"*", {"one.txt", "two.txt", "a.blk", "a.BLK", "x", "noext", "three.txt", "b.blk"}},
    {"t*o.txt", {"two.txt"}},
    {"*e*.txt", {"one.txt", "three.txt"}},
    {"???.txt", {"one.txt", "two.txt"}},
    {"[a].blk", {}},
  };
  for (const Case &c : cases)
  {
    std::vector<std::string> got = all(c.mask, 0);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.expected) << c.mask;
    // The set would hide a name reported twice, so the number of results is compared as well.
    EXPECT_EQ(got.size(), c.expected.size()) << c.mask;
  }
}

TEST_F(FindFiles, FoldersOnlyWithTheFlag)
{
  BasePaths bp{tmp.path("a/")};
  std::vector<std::string> files = all("*.txt", 0);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), (std::set<std::string>{"one.txt", "two.txt"}));

  FindFileData d;
  std::set<std::string> withDirs;
  // 0x17 contains the bit 0x10, the one that sets the folder's attributes (0x11) apart from those
  // of a plain file (0x01). With filter 0 the same mask leaves sub.txt out.
  for (bool ok = find_first_file("*.txt", 0x17, &d); ok; ok = find_next_file(&d))
  {
    withDirs.insert(d.name);
    if (!strcmp(d.name, "sub.txt"))
      EXPECT_EQ(d.attr, 0x11u);
    else
    {
      EXPECT_EQ(d.attr, 0x01u);
      EXPECT_EQ(d.size, 4);
      EXPECT_GT(d.mtime, 0);
    }
  }
  EXPECT_EQ(withDirs, (std::set<std::string>{"one.txt", "two.txt", "sub.txt"}));
}

TEST_F(FindFiles, AbsoluteMasksSubfoldersAndLinks)
{
  BasePaths bp{tmp.path("b/")};
  std::vector<int> idx;
  std::vector<std::string> got = all(tmp.path("a/*.blk").c_str(), 0, &idx);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"a.blk"}));
  // An absolute mask is searched without the base paths, and -2 in place of an index marks such a
  // match.
  EXPECT_EQ(idx, (std::vector<int>{-2}));

  // A link to a folder is reported as an entry, not as a folder to descend into.
  ASSERT_EQ(symlink(tmp.path("a").c_str(), tmp.path("b/link").c_str()), 0);
  FindFileData d;
  ASSERT_TRUE(find_first_file("link", 0, &d));
  // Filter 0 leaves out folders, yet the link is found and carries the attributes of a plain file.
  EXPECT_EQ(d.attr, 0x01u);
  EXPECT_FALSE(find_next_file(&d));

  {
    InFolder in(tmp.path("a"));
    // Constructor and destructor both reset the one global list, so b/ is not searched inside this
    // block, and the list is empty once it ends, although bp still exists.
    BasePaths here{""}; // the current folder
    got = all("*.blk", 0);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"a.blk"}));
    make_dir(tmp.path("a/deeper"));
    write_file(tmp.path("a/deeper/in.txt"), "1");
    got = all("deeper/*.txt", 0);
    // The name found is relative to the folder part of the mask, so "deeper/" is not repeated in
    // it.
    EXPECT_EQ(got, (std::vector<std::string>{"in.txt"}));
  }
  EXPECT_FALSE(find_first_file("*.none", 0, &d));
  EXPECT_FALSE(find_first_file("*", 0, nullptr));
  // The failed search left nothing open in d, so there is nothing to close and the answer is
  // false.
  EXPECT_FALSE(find_close(&d));
}

TEST_F(FindFiles, ThirtyThreeSearchesAtOnce)
{
  BasePaths bp{tmp.path("a/")};
  // At most 32 searches can be open at once, so the one at index 32 is refused until another is
  // closed. Closing index 5 frees its place exactly once; the second close answers false.
  std::vector<FindFileData> open(33);
  for (int i = 0; i < 32; i++)
    ASSERT_TRUE(find_first_file("*.txt", 0, &open[i])) << i;
  EXPECT_FALSE(find_first_file("*.txt", 0, &open[32]));
  EXPECT_TRUE(find_close(&open[5]));
  EXPECT_FALSE(find_close(&open[5]));
  EXPECT_TRUE(find_first_file("*.txt", 0, &open[32]));
  // Open searches count against the limit for the whole process, so all are closed here. Index 5
  // is closed already, and closing it again only returns false.
  for (FindFileData &d : open)
    find_close(&d);
}
