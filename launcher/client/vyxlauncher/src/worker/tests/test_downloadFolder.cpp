// Where the game is downloaded: the download folder stays inside the launcher's bundle, or
// becomes a link out of it when the bundle lies beside an installed game or inside the game's
// folder; a folder holding the running launcher is never replaced.
#include "internal/downloadFolder.h"
#include <worker/downloaderProject.h>

#include <vyxlTestSupport.h>

#include <filesystem>

using namespace vyxltest;
namespace fs = std::filesystem;

namespace
{
// A launcher bundle <root>/<parent>/Launcher.app with its executable in Contents/MacOS and the
// game's download folder <bundle>/Contents/Game.app.
struct Layout
{
  TempDir dir;
  std::string parent, bundle, executable, download;

  // Only the executable is written here. The download folder stays a mere path until a test puts a
  // file into it, which decides whether there is a folder to replace.
  explicit Layout(const std::string &parentName)
  {
    parent = dir.path() + "/" + parentName;
    bundle = parent + "/Launcher.app";
    executable = bundle + "/Contents/MacOS/launcher";
    download = bundle + "/Contents/Game.app";
    dir.write(parentName + "/Launcher.app/Contents/MacOS/launcher", "#!/bin/sh\n", true);
  }
  void run(DownloaderProject &w) { determine_download_folder(w, KyPath(executable)); }
};

bool is_link(const std::string &p)
{
  std::error_code ec;
  // symlink_status looks at the entry itself and not at its target, so a link that leads nowhere
  // still counts as a link. With the error code, a missing path gives false instead of an
  // exception.
  return fs::is_symlink(fs::symlink_status(p, ec));
}

TEST(DownloadFolder, OrdinaryParentLeavesEverythingInside)
{
  start_log_capture();
  Layout l("Applications");
  DownloaderProject w;
  // The project name also decides which description is looked for beside the bundle: kalvorn.kyp
  // in the parent folder.
  w.setProject("kalvorn");
  w.setFolders(KyPath(l.download));
  l.dir.write("Applications/Launcher.app/Contents/Game.app/data.bin", "old");
  l.run(w);
  EXPECT_FALSE(is_link(l.download));
  EXPECT_EQ(read_file(l.download + "/data.bin"), "old");
  EXPECT_TRUE(logged_exactly("Launcher bundle parent dir is: " + l.parent));
  EXPECT_TRUE(logged_exactly("File " + l.parent + "/kalvorn.kyp is NOT found"));
  EXPECT_TRUE(logged_exactly("Launcher bundle parent dir has NO special name"));
  EXPECT_EQ(logged().back(), "The game will be downloaded inside the launcher bundle");
  set_log_filter_hook(nullptr);
}

TEST(DownloadFolder, SpecialParentOrDescriptionBesideMakesTheLink)
{
  struct Case
  {
    const char *parent;
    bool kypBeside;
    // Either condition is enough alone. The first two parents count as special names and have no
    // kalvorn.kyp; Games is ordinary and gets its link from the description beside the bundle. The
    // middle case has no download folder, so there is nothing to move aside.
    bool folderThere;
  } cases[] = {{"KALVORN", false, true}, {"kalvorn online", false, false}, {"Games", true, true}};
  for (const Case &c : cases)
  {
    start_log_capture();
    Layout l(c.parent);
    DownloaderProject w;
    w.setProject("kalvorn");
    w.setFolders(KyPath(l.download));
    if (c.kypBeside)
      l.dir.write(std::string(c.parent) + "/kalvorn.kyp", "d");
    if (c.folderThere)
      l.dir.write(std::string(c.parent) + "/Launcher.app/Contents/Game.app/Contents/old.bin", "old");
    l.run(w);
    ASSERT_TRUE(is_link(l.download)) << c.parent;
    // read_symlink returns the text stored in the link, so this checks the relative target itself,
    // not where it leads.
    EXPECT_EQ(fs::read_symlink(l.download).string(), "../../../../..");
    EXPECT_FALSE(exists(l.download + "_temp")) << "the renamed folder and its content are gone";
    // Both outer pieces bring their own space, so for a special name the expected line has two
    // spaces after "has". The match is exact: a change of spacing in the log text must be made
    // here too.
    EXPECT_TRUE(logged_exactly("Launcher bundle parent dir has " + std::string(c.kypBeside ? "NO" : "") + " special name"));
    EXPECT_EQ(count_logged("Will download game outside the launcher bundle"), 1);
    EXPECT_EQ(count_logged("exists, and is not a symlink, will remove it completely"), c.folderThere ? 1 : 0);
    EXPECT_EQ(logged().back(), "The game will be downloaded to the symlinked folder (probably outside the launcher bundle)");

    // Run again: a link is left as it is.
    start_log_capture();
    // The log was just emptied, so a single line shows that the second run stops at the existing
    // link, before it reports on the parent folder.
    l.run(w);
    EXPECT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged().front(), "The download folder " + l.download + " is a symlink. Leaving it as is.");
    set_log_filter_hook(nullptr);
  }
}

TEST(DownloadFolder, FolderStaysWhenItCannotBeMovedAside)
{
  start_log_capture();
  Layout l("Kalvorn");
  DownloaderProject w;
  w.setProject("kalvorn");
  w.setFolders(KyPath(l.download));
  l.dir.write("Kalvorn/Launcher.app/Contents/Game.app/keep.bin", "keep");
  // Something already has the temporary name: it is never replaced.
  l.dir.write("Kalvorn/Launcher.app/Contents/Game.app_temp", "not ours");
  l.run(w);
  EXPECT_FALSE(is_link(l.download));
  EXPECT_EQ(read_file(l.download + "/keep.bin"), "keep");
  EXPECT_EQ(read_file(l.download + "_temp"), "not ours");
  // The folder has to give up its name before the link can take it. When the rename fails, nothing
  // has been deleted yet and keep.bin survives.
  EXPECT_TRUE(logged_exactly("Couldn't remove game folder. Failed to rename " + l.download + " to " + l.download + "_temp"));
  EXPECT_EQ(logged().back(), "The game will be downloaded inside the launcher bundle");
  set_log_filter_hook(nullptr);
}

TEST(DownloadFolder, NeverReplacesTheFolderOfTheRunningLauncher)
{
  start_log_capture();
  Layout l("Kalvorn");
  DownloaderProject w;
  w.setProject("kalvorn");
  // The script points the download at the launcher's own bundle, or a folder above it.
  for (const std::string &folder : {l.bundle, l.bundle + "/Contents", l.parent})
  {
    w.setFolders(KyPath(folder));
    l.run(w);
    EXPECT_FALSE(is_link(folder)) << folder;
    EXPECT_TRUE(exists(l.executable)) << folder;
    EXPECT_EQ(count_logged("holds the running launcher, it is left as it is"), 1) << folder;
    EXPECT_EQ(logged().back(), "The game will be downloaded inside the launcher bundle");
    // Empties the log for the next folder, as the count of one is meant per folder.
    start_log_capture();
  }
  set_log_filter_hook(nullptr);
}

TEST(DownloadFolder, SymlinkCreation)
{
  start_log_capture();
  TempDir d;
  // Neither a nor b is made here, so success also needs the missing parent folders to be created.
  const std::string link = d.path() + "/a/b/Game.app";
  EXPECT_TRUE(create_game_symlink(KyPath(link)));
  EXPECT_EQ(fs::read_symlink(link).string(), GAME_SYMLINK_TARGET);
  EXPECT_TRUE(logged_exactly("Creating a symlink " + link + " to target ../../../../.."));
  EXPECT_FALSE(create_game_symlink(KyPath(link))); // taken
  // Errno 17 is EEXIST: a name already taken is not replaced, even by a link with the same target.
  EXPECT_EQ(count_logged("Error: symlink creation failed, errno: 17"), 1);
  set_log_filter_hook(nullptr);
}
} // namespace
