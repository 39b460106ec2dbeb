// Application, language, file and platform natives.
#include <script/scriptMachine.h>
#include <script/launcherNatives.h>

#include <native/launcherPlatform.h>
#include <native/launcherServices.h>
#include <native/launcherState.h>
#include <native/registry.h>

#include <brinselVM.h>
#include <debug/vx_log.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyPath.h>
#include <foundation/KyWatchdog.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <util/vx_fileName.h>
#include <util/vx_localization.h>

#include <atomic>
#include <string.h>
#include <time.h>

namespace
{
LauncherServices *services = nullptr;
// The GUI native whose presence has_gui answers.
constexpr const char *GUI_SIGN_NATIVE = "find_element";

int64_t wall_clock_seconds() { return int64_t(time(nullptr)); }
script::SecondsClock seconds_clock = wall_clock_seconds;
bool time_diff_started = false;
int64_t time_diff_start = 0;

// The watchdog does not count while a box waits for the user: the main thread is not frozen,
// it waits for an answer, however long that takes.
class WatchdogPause
{
public:
  WatchdogPause() : w(services ? services->watchdog : nullptr)
  {
    if (w)
      w->setCountingEnabled(false);
  }
  ~WatchdogPause()
  {
    if (w)
    {
      w->ping();
      w->setCountingEnabled(true);
    }
  }
  WatchdogPause(const WatchdogPause &) = delete;
  WatchdogPause &operator=(const WatchdogPause &) = delete;

private:
  KyWatchdog *w;
};

const char *path_result(const KyPath &p) { return script::result_text(p.c_str(), p.size()); }
} // namespace

namespace script
{
LauncherServices *native_services() { return services; }
void set_native_services(LauncherServices *s) { services = s; }

const char *result_text(const char *text, size_t length)
{
  if (!text || !length)
    return "";
  script_result_string.setStr(text, int(length));
  return script_result_string.str();
}

void debug(const char *text)
{
  // The script's text is data: a "%" in it is printed, never read as a conversion.
  logdbg("%s", text);
}

const char *get_current_language()
{
  if (!services)
    return "";
  const String &l = services->properties.language;
  return result_text(l.str(), l.length());
}

void set_current_language(const char *language)
{
  // Shown from the next start on: the running launcher keeps the language it chose.
  if (services)
    registry_set_string(services->registryKey().c_str(), "language", language);
}

void open_url(const char *url)
{
  logdbg("Opening external url via shellexecute/execv");
  shell_execute_open(url);
}

const char *make_full_path(const char *folder, const char *name)
{
  KyPath p(folder);
  std::string full = p.str();
  full += '/';
  full += name;
  return result_text(full.c_str(), full.size());
}

bool file_exists(const char *path)
{
  const size_t n = strlen(path);
  if (n && (path[n - 1] == '/' || path[n - 1] == '\\'))
    return false;
  return ::file_exists(path);
}

void set_launcher_id(const char *id)
{
  if (!*id || !services)
    return;
  services->properties.appId = id;
  logdbg("Launcher application ID was set to: %s", id);
}

bool save_file(const char *path, HBSOBJECT content)
{
  // The folder part is cut from a copy of the path in a buffer of the file layer's size: a
  // longer path is refused before anything is made or written.
  const size_t n = strlen(path);
  if (n > size_t(VX_MAX_PATH))
  {
    logdbg("Couldn't save a file: its path is %d characters long, the limit is %d", int(n), VX_MAX_PATH);
    return false;
  }
  char folder[VX_MAX_PATH + 1];
  get_file_location(folder, path);
  logdbg("Trying to create folder %s", folder);
  if (*folder)
    make_dirs(folder);
  file_ptr_t f = df_open(path, DF_WRITE | DF_CREATE);
  if (!f)
  {
    logdbg("Couldn't open %s for writing", path);
    return false;
  }
  bool ok = false;
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (content._type == OT_STRING && v)
  {
    // Every byte of the string, a zero among them too.
    bs_pushobject(v, content);
    const BSChar *text = nullptr;
    BSInteger len = 0;
    if (BS_SUCCEEDED(bs_getstringandsize(v, -1, &text, &len)))
      ok = len == 0 || df_write(f, text, int(len)) == int(len);
    bs_poptop(v);
  }
  df_close(f);
  return ok;
}

bool remove_file(const char *path)
{
  if (!*path)
    return false;
  return KyFile::deleteFile(KyPath(path).str());
}

bool shell_execute(const char *program, const char *params, const char *folder, int32_t)
{
  return os::shell_execute(program, params, folder);
}

void exit_application() { quit_requested = true; }

bool has_gui()
{
  // The GUI's own natives are the sign of it: the GUI set-up binds them once its scene is up.
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return false;
  const BSInteger top = bs_gettop(v);
  bs_pushroottable(v);
  bs_pushstring(v, GUI_SIGN_NATIVE, -1);
  const bool found = BS_SUCCEEDED(bs_rawget(v, -2)) && bs_gettype(v, -1) == OT_NATIVECLOSURE;
  bs_settop(v, top);
  return found;
}

const char *get_localized_text(const char *key)
{
  const char *t = ::get_localized_text(key);
  return result_text(t, t ? strlen(t) : 0);
}

void restart_application()
{
  quit_requested = true;
  restart_requested = true;
}

bool is_joystick_active() { return services && services->properties.joystickConnected; }
bool is_nvidia() { return ::is_nvidia(); }
const char *get_platform() { return ::get_platform(); }
bool is_steamos() { return ::is_steamos(); }
void minimize() { minimize_window(); }

bool question_message(const char *text_key, const char *caption_key)
{
  WatchdogPause pause;
  return ask_question_message(text_key, caption_key);
}

void info_message(const char *text_key, const char *caption_key)
{
  WatchdogPause pause;
  show_info_message(text_key, caption_key);
}

void error_message(const char *text_key, const char *caption_key)
{
  WatchdogPause pause;
  show_error_message(text_key, caption_key);
}

bool is_windows_xp() { return ::is_windows_xp(); }
bool is_windows_64bit() { return ::is_windows_64bit(); }
bool is_windows_sse41() { return ::is_windows_sse41(); }

void set_game_info_plist_path(const char *path)
{
  if (services)
    services->setGameInfoPlistPath(path);
}
void set_game_icns_path(const char *path)
{
  if (services)
    services->setGameIcnsPath(path);
}
void set_game_bundle_path(const char *path)
{
  if (services)
    services->setGameBundlePath(path);
}
const char *get_game_icns_path() { return services ? path_result(services->gameIcnsPath()) : ""; }
const char *get_game_bundle_path() { return services ? path_result(services->gameBundlePath()) : ""; }
const char *get_game_info_plist_path() { return services ? path_result(services->gameInfoPlistPath()) : ""; }

void set_execute_on_exit(const char *program, const char *params)
{
  if (!services)
    return;
  LauncherAppProperties &p = services->properties;
  if (*program)
    p.afterExitExecutable = program;
  else
    p.afterExitExecutable.clear();
  p.afterExitParameters = params;
}

int32_t get_time_diff(bool reset)
{
  const int64_t now = seconds_clock();
  if (!time_diff_started || reset)
  {
    time_diff_start = now;
    time_diff_started = true;
  }
  return int32_t(now - time_diff_start);
}

void set_time_diff_clock(SecondsClock clock) { seconds_clock = clock ? clock : wall_clock_seconds; }
void reset_time_diff() { time_diff_started = false; }
} // namespace script
