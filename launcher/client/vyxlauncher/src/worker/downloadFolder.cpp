/*
 * Decides whether the game is downloaded inside the launcher's bundle or through a symlink that
 * stands in for the download folder. The worker's folder is only read: the outcome is the state
 * left on disk, and nothing is returned. An existing symlink ends the work at once; otherwise the
 * surroundings of the bundle decide whether a real folder is swapped for a link. Failures are
 * logged, and the download then stays inside the bundle.
 */
#include "internal/downloadFolder.h"
#include <worker/downloaderProject.h>
#include <native/launcherState.h>

#include <debug/vx_log.h>
#include <foundation/KyStringUtils.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

// The path itself must be free, since symlink() fails with EEXIST on an existing entry. A missing
// target is no error: the link is then left dangling.
bool create_game_symlink(const KyPath &path)
{
  const KyPath folder = path.getFolder();
  if (!KyFile::isFolder(folder) && !KyFile::createFolder(folder))
    logdbg("Failed to create folder hierarchy: %s", folder.str());
  logdbg("Creating a symlink %s to target %s", path.str(), GAME_SYMLINK_TARGET);
  if (symlink(GAME_SYMLINK_TARGET, path.c_str()) != 0)
  {
    logdbg("Error: symlink creation failed, errno: %d", errno);
    return false;
  }
  return true;
}

void determine_download_folder(DownloaderProject &worker)
{
  determine_download_folder(worker, get_running_executable_path());
}

void determine_download_folder(DownloaderProject &worker, const KyPath &executable)
{
  KyPath p = worker.getDownloadFolder();
  p.normalize();
  // lstat describes the link itself, where stat would follow it. A failure, such as a folder not
  // created yet, only skips this check.
  struct stat st;
  if (lstat(p.c_str(), &st) != 0)
    logdbg("isSymlink(): Failed to get stat for %s", p.str());
  else if (S_ISLNK(st.st_mode))
  {
    logdbg("The download folder %s is a symlink. Leaving it as is.", p.str());
    return;
  }

  // Three levels up from the executable's folder: /Apps/X.app/Contents/MacOS/run gives /Apps.
  KyPath bundleParent = executable.getFolder() / "../../../";
  bundleParent.resolveDots();
  logdbg("Launcher bundle parent dir is: %s", bundleParent.str());
  KyPath kyp = bundleParent / (worker.getProjectName() + ".kyp");
  const bool kypFound = KyFile::exists(kyp);
  logdbg("File %s is %s found", kyp.str(), kypFound ? "" : "NOT");
  const std::string parentName = bundleParent.getFileName().str();
  const bool special = KyStr::equalNoCase(parentName, GAME_SHORT_NAME) || KyStr::equalNoCase(parentName, GAME_DISPLAY_NAME);
  logdbg("Launcher bundle parent dir has %s special name", special ? "" : "NO");

  if (kypFound || special)
  {
    logdbg("Will download game outside the launcher bundle. But first, will ensure that symlink is present");
    KyPath resolved = p;
    resolved.resolveDots();
    if (KyFile::isFolder(p) && (resolved.isPrefixOf(executable) || resolved == executable.getFolder()))
      // The launcher runs from inside it: it stays as it is.
      logdbg("Directory %s holds the running launcher, it is left as it is", p.str());
    else if (KyFile::isFolder(p))
    {
      logdbg("Directory %s exists, and is not a symlink, will remove it completely", p.str());
      // Renaming first frees the path for the link and keeps the contents until it exists, so a
      // failed link can be undone. A leftover _temp blocks the swap and the folder stays
      // untouched.
      const KyPath temp(p.str() + "_temp");
      if (!KyFile::exists(temp) && KyFile::moveFile(p, temp, false))
      {
        if (create_game_symlink(p))
        {
          KyFile::removeFolderTree(temp, false);
          logdbg("The game will be downloaded to the symlinked folder (probably outside the launcher bundle)");
          return;
        }
        logdbg("Couldn't remove game folder. Failed to create symlink");
        if (!KyFile::moveFile(temp, p, false))
          logdbg("Couldn't restore game folder. Failed to rename %s to %s", temp.str(), p.str());
      }
      else
        logdbg("Couldn't remove game folder. Failed to rename %s to %s", p.str(), temp.str());
    }
    else if (create_game_symlink(p))
    {
      logdbg("The game will be downloaded to the symlinked folder (probably outside the launcher bundle)");
      return;
    }
    else
      logdbg("Warning: failed to create symlink");
  }
  logdbg("The game will be downloaded inside the launcher bundle");
}
