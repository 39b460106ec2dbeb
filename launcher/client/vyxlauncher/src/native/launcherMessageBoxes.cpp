// Message boxes and the platform's constant answers.
#include <native/launcherPlatform.h>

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
  return show_localized(text_key, caption_key, MB_FLAGS_QUESTION) == GUI_MB_BUTTON_1;
}

int show_info_message(const char *text_key, const char *caption_key)
{
  return show_localized(text_key, caption_key, MB_FLAGS_INFO);
}

int show_error_message(const char *text_key, const char *caption_key)
{
  return show_localized(text_key, caption_key, MB_FLAGS_ERROR);
}

void minimize_window() {}
bool is_nvidia() { return false; }
// One constant text: callers on several threads (the stat sender's set-up among them) read it.
const char *get_platform() { return LAUNCHER_STATS_PLATFORM; }
bool is_steamos() { return false; }
bool is_windows_xp() { return false; }
bool is_windows_64bit() { return false; }
bool is_windows_sse41() { return false; }
