// Message boxes and the platform's constant answers.
#include <native/launcherPlatform.h>
#include <native/crashReport.h>

#include <debug/vx_log.h>
#include <foundation/KyWatchdog.h>
#include <osApiWrappers/vx_messageBox.h>
#include <util/vx_localization.h>

namespace
{
int show_localized(const char *text_key, const char *caption_key, int flags)
{
  // A null key stays null, and the box answers -1 without showing anything.
  return os_message_box(get_localized_text(text_key), get_localized_text(caption_key), flags);
}
} // namespace

bool ask_question_message(const char *text_key, const char *caption_key)
{
  // Any other answer counts as no, including the -1 of a box that was not shown.
  return show_localized(text_key, caption_key, MB_FLAGS_QUESTION) == GUI_MB_BUTTON_1;
}

int show_info_message(const char *text_key, const char *caption_key)
{
  // The box's answer is passed on unchanged, so a null key gives -1 here too.
  return show_localized(text_key, caption_key, MB_FLAGS_INFO);
}

int show_error_message(const char *text_key, const char *caption_key)
{
  return show_localized(text_key, caption_key, MB_FLAGS_ERROR);
}

std::string report_content_error(const char *file, int line, int column, const char *what)
{
  std::string place = file && *file ? file : "?";
  if (line > 0)
  {
    place += ", line " + std::to_string(line);
    if (column > 0)
      place += ", column " + std::to_string(column);
  }
  const std::string reason = what && *what ? what : "it could not be loaded";
  logerr("Launcher content error: %s: %s", place, reason);
  const std::string text = "The launcher cannot use its file " + place + ":\n" + reason;
  // The watchdog may be absent, so both uses of it are guarded.
  KyWatchdog *w = get_crash_report_watchdog();
  if (w)
    w->setCountingEnabled(false);
  os_message_box(text.c_str(), CONTENT_ERROR_CAPTION, MB_FLAGS_ERROR);
  if (w)
  {
    // The ping comes before counting resumes, so that counting starts from a fresh sign of life
    // and not from one made before the box opened.
    w->ping();
    w->setCountingEnabled(true);
  }
  return text;
}

void minimize_window() {}
bool is_nvidia() { return false; }
// One constant text: callers on several threads (the stat sender's set-up among them) read it.
const char *get_platform() { return LAUNCHER_STATS_PLATFORM; }
bool is_steamos() { return false; }
bool is_windows_xp() { return false; }
bool is_windows_64bit() { return false; }
bool is_windows_sse41() { return false; }
