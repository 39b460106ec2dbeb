#pragma once
// Small operating-system services: sleeping, local time, process and thread identity, the
// platform's name, window and application handles, the preferred language and the user's
// and program's standard folders.
#include <stdint.h>

class String;

// 0 yields the processor once; otherwise sleeps the whole time, resuming after signals.
void sleep_msec(int ms);
[[noreturn]] void os_exit(int code);

struct LocalTime
{
  uint16_t year;  // full year
  uint16_t month; // 1..12
  uint16_t day;   // day of month
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t milliseconds; // always 0 here
};
// 0 on success; -1 for null; otherwise the C library's error number (or -1).
int get_local_time(LocalTime *out);
int get_process_id();
bool is_debugger_present();

// Main thread: recorded once at start-up by the engine's base initialisation.
void set_main_thread();
intptr_t get_main_thread_id();
intptr_t get_current_thread_id();
bool is_main_thread();

// Platform identity ("macosx", id 5: the game's packages and reports keep their macOS names).
const char *get_platform_name();
int get_platform_id();
const char *get_platform_name_by_id(int id);
int get_platform_id_by_name(const char *name); // exact match; 0 for null or unknown
const char *get_platform_variant_name(int id);

void set_app_instance_handle(void *h);
void *get_app_instance_handle();
void set_main_window_handle(void *w);
void *get_main_window_handle();
// Main thread only; calls from other threads are ignored.
void set_window_title(const char *text);
void set_window_title_utf8(const char *text);
// The title last set through the calls above (empty before), for the window layer.
const char *get_window_title();
const char *get_process_name();
// First preferred language (at most 31 characters), "en" when none is known.
const char *get_locale_language();

// Folders. Results are filled into out; "created" folders are made with their parents.
void get_executable_path(String &out); // folder of the running executable, with trailing "/"
void get_current_folder(String &out);
void get_temp_folder(String &out); // "/tmp/"
void get_cwd_ca_bundle_path(String &out);
void set_game_folder_name(const char *name); // null or empty clears it
void get_game_user_folder(String &out);      // $HOME/My Games/<game folder>, created
const char *get_saves_folder();              // <game user folder>/Saves, created once and kept
void get_saves_folder(String &out);
void get_screenshots_folder(String &out);
void set_screenshots_folder(const char *path);
void get_game_logs_folder(String &out);
void set_game_logs_folder(const char *path);
void get_replays_folder(String &out);
