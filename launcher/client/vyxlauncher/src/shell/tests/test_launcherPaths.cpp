// Base paths and the root folder from the launcher's command line.
// test labels: tsan
#include <shell/launcherPaths.h>

#include <gtest/gtest.h>

// Checks two path functions against tables of cases, with /work/run/ passed as the current folder
// so that relative input has a fixed, made-up base. Expected folders end in a slash, and the empty
// path closes each list of base paths.
TEST(LauncherPaths, BasePaths)
{
  struct Case
  {
    const char *what;
    // The order of want matters, since the vectors are compared element by element.
    std::vector<std::string> addpaths, want;
  } cases[] = {
    {"none: the empty path alone", {}, {""}},
    {"relative and absolute, in order", {"data", "/opt/game"}, {"/work/run/data/", "/opt/game/", ""}},
    {"empty values skipped", {"", "x"}, {"/work/run/x/", ""}},
    {"simplified", {"a/./b/../c//", "/opt//g/"}, {"/work/run/a/c/", "/opt/g/", ""}},
  };
  // For example "a/./b/../c//" drops the dot, cancels b against the "..", merges the slashes and
  // becomes /work/run/a/c/.
  for (const Case &c : cases)
    EXPECT_EQ(launcher_base_paths("/work/run/", c.addpaths), c.want) << c.what;
}

TEST(LauncherPaths, RootFolder)
{
  struct Case
  {
    // A null rootdir leaves argv0 to decide the folder; a given one wins even over a bundle path.
    const char *what, *rootdir, *argv0, *want;
  } cases[] = {
    {"beside an absolute program", nullptr, "/opt/launcher/MacOS/vyxl_launcher", "/opt/launcher/MacOS/"},
    {"a relative program: below the current folder", nullptr, "MacOS/vyxl_launcher", "/work/run/MacOS/"},
    {"a relative program with dots", nullptr, "./bin/../MacOS/launcher", "/work/run/MacOS/"},
    {"inside an application bundle: its game folder", nullptr, "/Applications/Kalvorn.app/Contents/MacOS/launcher",
      "/Applications/Kalvorn.app/Contents/Resources/game/"},
    {"a relative bundle", nullptr, "K.app/Contents/MacOS/launcher", "/work/run/K.app/Contents/Resources/game/"},
    {"rootdir wins over the bundle", "/srv/game/", "/Applications/Kalvorn.app/Contents/MacOS/launcher", "/srv/game/"},
    {"rootdir simplified", "/srv//a/../game/", "/x/launcher", "/srv/game/"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(launcher_root_folder(c.rootdir, c.argv0, "/work/run/"), c.want) << c.what;
}
