// The program's and the user's standard folders.
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <debug/vx_log.h>
#include <util/vx_fileName.h>
#include <util/vx_string.h>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Never destroyed: exit handlers and late destructors may still ask for a folder.
struct FolderState
{
  // Guards every other member. It is not recursive, so code that holds it must not call a public
  // function that locks it again.
  std::mutex lock;
  std::string gameFolderName, screenshotsOverride, gameLogsOverride, savesFolder, exeFolder;
  bool savesReady = false, exeReady = false;
};
FolderState &state()
{
  // Built on first use, which makes the folder functions usable from static constructors in other
  // sources.
  static FolderState *s = new FolderState;
  return *s;
}

// Gives an empty string when the platform reports no home folder.
std::string home_folder()
{
  char buf[4096];
  return vxos::home_folder(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

// The caller must hold the state's lock, since the game folder name is read here. The directories
// are requested on each call, so a folder deleted while running is made again.
std::string user_folder_locked(FolderState &s)
{
  std::string path = home_folder() + "/My Games/" + s.gameFolderName;
  make_dirs(path.c_str());
  return path;
}

// Adds a slash only where one is needed: "/a" and "/a/" both give "/a/Saves".
std::string join(const std::string &folder, const char *name)
{
  if (folder.empty() || folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

std::string current_folder()
{
  char buf[1548];
  return getcwd(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

std::string read_executable_folder()
{
  std::vector<char> buf(516);
  uint32_t size = uint32_t(buf.size());
  int rc = vxos::executable_path(buf.data(), &size);
  // With -1 the needed size is expected back in size, so the buffer grows to it and the call is
  // made once more. Any other non-zero code goes straight to the error below.
  if (rc == -1)
  {
    buf.resize(size);
    rc = vxos::executable_path(buf.data(), &size);
  }
  if (rc != 0)
  {
    logerr("Could not allocate enough memory to get executable path. ");
    return "";
  }
  simplify_file_name(buf.data());
  std::string path(buf.data());
  size_t slash = path.rfind('/');
  // The trailing slash is kept: "/opt/game/app" gives "/opt/game/". A path with no slash gives
  // "./".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// Null clears the value, and the getters treat an empty override as not set.
void set_override(std::string &target, const char *text) { target = text ? text : ""; }
} // namespace

void get_executable_path(String &out)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // The path is read once per process. A failed read is remembered too, as an empty string, and is
  // not tried again.
  if (!s.exeReady)
  {
    s.exeFolder = read_executable_folder();
    s.exeReady = true;
  }
  out.setStr(s.exeFolder.c_str());
}

void get_current_folder(String &out) { out.setStr(current_folder().c_str()); }

void get_temp_folder(String &out) { out.setStr("/tmp/"); }

void get_cwd_ca_bundle_path(String &out) { out.setStr(join(current_folder(), "ca-bundle.crt").c_str()); }

// Set this before the first request for the saves folder, because that path is built once and does
// not follow a later change of name.
void set_game_folder_name(const char *name)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  set_override(s.gameFolderName, name);
}

void get_game_user_folder(String &out)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  out.setStr(user_folder_locked(s).c_str());
}

// The returned pointer stays valid for the life of the process: the string is written once, under
// the lock, and its owner is never destroyed.
const char *get_saves_folder()
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.savesReady)
  {
    s.savesFolder = join(user_folder_locked(s), "Saves");
    make_dirs(s.savesFolder.c_str());
    s.savesReady = true;
  }
  return s.savesFolder.c_str();
}

// Takes no lock itself, because the overload it calls does.
void get_saves_folder(String &out) { out.setStr(get_saves_folder()); }

void get_screenshots_folder(String &out)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  // An override is returned as it was given, and no directory is created for it.
  if (!s.screenshotsOverride.empty())
    return out.setStr(s.screenshotsOverride.c_str());
  std::string path = join(user_folder_locked(s), "Screenshots");
  make_dirs(path.c_str());
  out.setStr(path.c_str());
}

void set_screenshots_folder(const char *path)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  set_override(s.screenshotsOverride, path);
}

void get_game_logs_folder(String &out)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.gameLogsOverride.empty())
    return out.setStr(s.gameLogsOverride.c_str());
  // Only the user folder is created here, the log directory itself is not.
  out.setStr((user_folder_locked(s) + "/_game_logs").c_str());
}

void set_game_logs_folder(const char *path)
{
  FolderState &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  set_override(s.gameLogsOverride, path);
}

// Follows the working directory at the time of the call, so a later chdir changes the answer.
void get_replays_folder(String &out)
{
  std::string path = join(current_folder(), "Replays");
  make_dirs(path.c_str());
  out.setStr(path.c_str());
}
