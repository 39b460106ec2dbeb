#include <foundation/KyPath.h>

#include <KyTempDir.h>

#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string passwdHome()
{
  const passwd *pw = getpwuid(getuid());
  std::string home = pw && pw->pw_dir ? pw->pw_dir : "";
  if (home.size() >= 2 && home.back() == '/')
    home.pop_back();
  return home;
}

std::vector<std::string> strs(const std::vector<KyPath> &v)
{
  std::vector<std::string> out;
  for (const KyPath &p : v)
    out.push_back(p.str());
  return out;
}

// Sets HOME to a fresh folder for the test and restores it afterwards.
class KyPathHome : public ::testing::Test
{
protected:
  void SetUp() override
  {
    const char *old = getenv("HOME");
    hadHome = old != nullptr;
    if (old)
      oldHome = old;
    setenv("HOME", tmp.path().c_str(), 1);
    home = KyPath(tmp.path()).str();
    ASSERT_NE(home, passwdHome());
  }
  void TearDown() override
  {
    if (hadHome)
      setenv("HOME", oldHome.c_str(), 1);
    else
      unsetenv("HOME");
  }
  KyTempDir tmp;
  std::string home, oldHome;
  bool hadHome = false;
};
} // namespace

TEST(KyPathNormalize, Table)
{
  struct Case
  {
    std::string in, expected;
  } cases[] = {
    {"", ""},
    {"C:\\dir\\file.txt", "C:/dir/file.txt"},
    {"dir/", "dir"},
    {"a//", "a/"},
    {"/", "/"},
    {"./x", "x"},
    {".", "."},
    {"./", "."},
    {"././a", "./a"},
    {"a\\", "a"},
    {"/a/b", "/a/b"},
    {"x~", "x~"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyPath(c.in).str(), c.expected) << c.in;
    KyPath assigned;
    assigned = c.in;
    EXPECT_EQ(assigned.str(), c.expected) << c.in;
  }
  KyPath p("a/");
  KyPath copy = p;
  EXPECT_EQ(copy.str(), "a");
}

// The home folder is HOME when set, as for the engine's own folders: one process, one home.
TEST_F(KyPathHome, TildeIsTheUsersHomeFolder)
{
  struct Case
  {
    std::string in, expected;
  } cases[] = {
    {"~", home},
    {"~/Games", home + "//Games"},
    {"~x", home + "/x"},
    {"~user/a", home + "/user/a"},
    {"a/~", "a/~"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyPath(c.in).str(), c.expected) << c.in;
  EXPECT_EQ(KyPath(KyPath::homeFolder()).str(), home);
  // pieces cut out of a path are built as paths, so a leading '~' expands there too
  EXPECT_EQ(KyPath("/dir/~x").getFileName().str(), home + "/x");
}

// Without HOME, or with an empty one, the user database names the home folder.
TEST_F(KyPathHome, WithoutHomeTheUserDatabaseNamesIt)
{
  for (bool empty : {false, true})
  {
    if (empty)
      setenv("HOME", "", 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(KyPath("~").str(), passwdHome()) << (empty ? "empty HOME" : "no HOME");
    EXPECT_EQ(KyPath(KyPath::homeFolder()).str(), passwdHome());
  }
}

TEST(KyPathJoin, Components)
{
  struct Case
  {
    std::string base, component, expected;
  } cases[] = {
    {"a", "", "a"},
    {"", "b", "b"},
    {"a/", "b", "a/b"},
    {"a", "/b", "a//b"},
    {"a", "b/", "a/b"},
    {"/", "x", "/x"},
    {"a", "b\\c", "a/b/c"},
  };
  for (const Case &c : cases)
  {
    KyPath base;
    base = c.base;
    EXPECT_EQ((base / c.component).str(), c.expected) << c.base << " + " << c.component;
    base /= c.component;
    EXPECT_EQ(base.str(), c.expected);
  }
  // an empty component leaves even an unnormalised path as it is
  KyPath raw = KyPath::getRelative(KyPath("/a/x/"), KyPath("/a/b/c"));
  EXPECT_EQ(raw.str(), "../../x");
  raw /= "";
  EXPECT_EQ(raw.str(), "../../x");
  EXPECT_EQ(KyPath("x").prepend("/base/").str(), "/base/x");
  EXPECT_EQ(KyPath::resolve(KyPath("/b"), "/abs/").str(), "/abs/");
  EXPECT_EQ(KyPath::resolve(KyPath("/b"), "rel").str(), "/b/rel");
  EXPECT_EQ(KyPath::root().str(), "/");
}

TEST(KyPathSplit, FolderFileNameAndFirstComponent)
{
  struct Case
  {
    std::string path, folder, fileName, afterFirst;
  } cases[] = {
    {"", "", "", ""},
    {"/x", "/", "x", "x"},
    {"x", "", "x", ""},
    {"/a/b", "/a", "b", "a/b"},
    {"top/dir/file.bin", "top/dir", "file.bin", "dir/file.bin"},
    {"/", "/", "", ""},
  };
  for (const Case &c : cases)
  {
    const KyPath p(c.path);
    EXPECT_EQ(p.getFolder().str(), c.folder) << c.path;
    EXPECT_EQ(p.getFileName().str(), c.fileName) << c.path;
    EXPECT_EQ(p.removeFirstComponent().str(), c.afterFirst) << c.path;
  }
  EXPECT_TRUE(KyPath("/a").isAbsolute());
  EXPECT_FALSE(KyPath("a").isAbsolute());
  EXPECT_FALSE(KyPath("").isAbsolute());
  KyPath slash("/");
  EXPECT_EQ(slash.removeTrailingSlash().str(), "");
}

TEST(KyPathExtension, GetRemoveReplace)
{
  struct Case
  {
    std::string path, ext, without;
  } cases[] = {
    {"/d/a.tar.gz", "gz", "/d/a.tar"},
    {"a.txt", "txt", "a"},
    {"/d/.profile", "profile", "/d/"},
    {".profile", "", ".profile"},
    {"/d.x/file", "", "/d.x/file"},
    {"a.b.c", "c", "a.b"},
    {"a.", "", "a"},
    {"", "", ""},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyPath(c.path).getExtension(), c.ext) << c.path;
    EXPECT_EQ(KyPath(c.path).removeExtension().str(), KyPath(c.without).str()) << c.path;
  }
  struct Repl
  {
    std::string path, ext, expected;
  } repls[] = {
    {"a.txt", "zip", "a.zip"},
    {"a.txt", ".zip", "a.zip"},
    {"a", "kyp", "a.kyp"},
    {"a.txt", "", "a."},
    {"/d.x/file", "y", "/d.x/file.y"},
  };
  for (const Repl &r : repls)
    EXPECT_EQ(KyPath(r.path).replaceExtension(r.ext).str(), r.expected) << r.path;
}

TEST(KyPathMatch, Masks)
{
  EXPECT_TRUE(KyPath("/Games/Data/File.BIN").matchMask("*.bin"));
  EXPECT_TRUE(KyPath("/a/b.txt").matchFileName("b*"));
  EXPECT_FALSE(KyPath("/a/b.txt").matchMask("b*"));
  EXPECT_TRUE(KyPath("x/.hidden").matchMask("x/*"));
  // a mask built as a path loses its leading "./"; taken unchanged it keeps it
  EXPECT_TRUE(KyPath("a.txt").matchMask("./*.txt"));
  EXPECT_FALSE(KyPath::fnmatchNoCase("a.txt", "./*.txt"));
  // no escapes: a backslash in a raw mask is a plain byte
  EXPECT_TRUE(KyPath::fnmatchNoCase("a\\b", "a\\b"));
  EXPECT_FALSE(KyPath::fnmatchNoCase("ab", "a\\b"));
  EXPECT_TRUE(KyPath("/x/Readme.MD").matchFileNameMask("readme.??"));
  EXPECT_FALSE(KyPath("/x/readme.md").matchFileNameMask("x*"));
}

TEST(KyPathChain, ParentChain)
{
  struct Case
  {
    std::string path;
    std::vector<std::string> chain;
  } cases[] = {
    {"/a/b/c", {"/", "/a", "/a/b", "/a/b/c"}},
    {"a/b", {"a", "a/b"}},
    {"a//b", {"a", "a", "a/b"}},
    {"", {""}},
    {"/", {"/"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(strs(KyPath(c.path).getParentChain()), c.chain) << c.path;
}

TEST(KyPathRelations, PrefixRelativeAndDots)
{
  struct Prefix
  {
    std::string a, b;
    bool expected;
  } prefixes[] = {
    {"/a", "/a/b", true},
    {"/a", "/a", true},
    {"a", "/a", false},
    {"", "/a", false},
    {"/a", "", false},
    {"/a/b", "/a", false},
    {"/A", "/a/b", false},
  };
  for (const Prefix &c : prefixes)
    EXPECT_EQ(KyPath(c.a).isPrefixOf(KyPath(c.b)), c.expected) << c.a << " " << c.b;

  struct Rel
  {
    std::string path, base, expected;
  } rels[] = {
    {"/a/b/c", "/a/x", "../b/c"},
    {"/a", "/a/b", ".."},
    {"/a/b", "/a/b", ""},
    {"a/b", "/c", "../../a/b"},
  };
  for (const Rel &c : rels)
    EXPECT_EQ(KyPath::getRelative(KyPath(c.path), KyPath(c.base)).str(), c.expected) << c.path;

  struct Dots
  {
    std::string path, expected;
  } dots[] = {
    {"/a/b/../c/./d", "/a/c/d"},
    {"/..", "/"},
    {"a/./b", "a/b"},
    {".", ""},
    {"/a//b", "/a//b"},
    {"a/../..", ""},
    {"/../../x", "/x"},
    {"", ""},
  };
  for (const Dots &c : dots)
    EXPECT_EQ(KyPath(c.path).resolveDots().str(), c.expected) << c.path;
  EXPECT_EQ(KyPath::toForwardSlashes("a\\b\\\\c"), "a/b//c");
}

TEST(KyPathSafeNames, OutsideNamesStayBelowTheirFolder)
{
  struct Case
  {
    std::string name;
    bool safe;
  } cases[] = {
    {"data/file.bin", true},
    {"a..b/c", true},
    {"x/.hidden", true},
    {"", false},
    {"/etc/passwd", false},
    {"\\etc\\passwd", false},
    {"~/x", false},
    {"~", false},
    {"..", false},
    {"a/../../b", false},
    {"a\\..\\b", false},
    {"a/..", false},
    {std::string("a\0/../b", 7), false},
    // a home folder hidden behind "." components
    {"./~/x", false},
    {".//./~x", false},
    {".\\~", false},
    {"a/~b", true},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyPath::isSafeName(c.name), c.safe) << c.name;
    EXPECT_EQ(KyPath::joinSafe(KyPath("/base"), c.name).empty(), !c.safe) << c.name;
  }
  EXPECT_EQ(KyPath::joinSafe(KyPath("/base"), "a\\b").str(), "/base/a/b");
  EXPECT_TRUE(KyPath::joinSafe(KyPath(), "./~x").empty()); // would become "~x"
  EXPECT_EQ(KyPath::joinSafe(KyPath(), "x").str(), "x");
}
