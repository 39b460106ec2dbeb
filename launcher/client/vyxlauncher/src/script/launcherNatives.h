#pragma once
// The launcher's natives by family, as the script machine binds them, and what they work on.
#include <brinsel.h>
#include <generic/vx_tab.h>
#include <util/vx_string.h>

#include <stdint.h>
#include <utility>

class LauncherServices;
class KyWatchdog;

namespace script
{
// The services the natives of the open machine use (null while it is closed).
LauncherServices *native_services();
void set_native_services(LauncherServices *services);
// The fallback worker start_downloader_project made because the services had none; stopped
// and freed when the machine shuts down.
void release_own_worker();

// Application, language, files and platform.
void debug(const char *text);
const char *get_current_language();
void set_current_language(const char *language);
void open_url(const char *url);
const char *make_full_path(const char *folder, const char *name);
bool file_exists(const char *path);
void set_launcher_id(const char *id);
bool save_file(const char *path, HBSOBJECT content);
bool remove_file(const char *path);
bool shell_execute(const char *program, const char *params, const char *folder, int32_t show);
void exit_application();
// Whether this run has a window whose elements the script can reach: the GUI set-up binds its
// natives (find_element ...) into the open machine; the headless launcher never does.
bool has_gui();
const char *get_localized_text(const char *key);
void restart_application();
bool is_joystick_active();
bool is_nvidia();
const char *get_platform();
bool is_steamos();
void minimize();
bool question_message(const char *text_key, const char *caption_key);
void info_message(const char *text_key, const char *caption_key);
void error_message(const char *text_key, const char *caption_key);
bool is_windows_xp();
bool is_windows_64bit();
bool is_windows_sse41();
void set_game_info_plist_path(const char *path);
void set_game_icns_path(const char *path);
void set_game_bundle_path(const char *path);
const char *get_game_icns_path();
const char *get_game_bundle_path();
const char *get_game_info_plist_path();
void set_execute_on_exit(const char *program, const char *params);
int32_t get_time_diff(bool reset);
// The clock of get_time_diff (seconds); tests move it. Null restores the wall clock.
typedef int64_t (*SecondsClock)();
void set_time_diff_clock(SecondsClock clock);
void reset_time_diff();

// Downloader control.
bool start_downloader_project();
void check_files();
const char *get_local_game_version();
void determine_download_folder();
void set_download_folder(const char *path);
const char *get_download_folder();
void set_packs_folder(const char *path);
const char *get_packs_folder();
void set_kyp_path(const char *path);
const char *get_kyp_path();
void add_cache_folder(const char *path);
void set_project(const char *name);
const char *get_project();
void set_tag(const char *tag);
const char *get_tag();
void set_use_release_candidate(bool on);
bool get_use_release_candidate();
const char *get_version();
const char *get_status();
void set_error(const char *text);
const char *get_error();
int32_t get_progress();
bool get_complete();
void set_check_game_update(bool on);
bool get_check_game_update();
const char *get_down_speed_p2p();
const char *get_down_speed_http();
const char *get_down_speed_total();
const char *get_up_speed_total();
const char *get_p2p_seeds();
const char *get_http_seeds();
const char *get_seeds_total();
void set_seeding_on(bool on);
bool pause_download(bool pause);
// True while the worker waits for the servers to answer again; retry_download tries at once.
bool get_servers_unreachable();
void retry_download();
void set_utp(bool on);
void set_upload_limit(int32_t bytes_per_second);
void set_download_limit(int32_t bytes_per_second);
void set_dht(bool on);
void set_peer_exchange(bool on);
void set_tracker_exchange(bool on);

// Video modes.
const char *get_default_resolution(int32_t min_width, int32_t min_height);
void fill_video_modes(const char *element_id, int32_t min_width, int32_t min_height);
// The game's video mode as the settings page chose it, in the game's config.blk ("video",
// "resolution"): "auto" (or "") removes it, a "W x H" mode sets it; anything else is refused
// (false, nothing changes). get_video_mode: the mode kept, or "auto".
bool set_video_mode(const char *mode);
const char *get_video_mode();
// Width and height of a "W x H" mode text; -1, -1 (logged) for any other form.
std::pair<int32_t, int32_t> resolutionStrToInt(const char *text);
// Forgets the proposed resolution (tests).
void reset_default_resolution();
// The GUI operation fill_video_modes hands its option list to: (element id, content, mode).
// The GUI set-up installs set_element_content here; without one the list goes nowhere.
typedef void (*ElementContentSetter)(const char *element_id, const char *content, int mode);
void set_element_content_setter(ElementContentSetter setter);

// The bindings in the machine's registration order.
void bind_launcher_natives();
// Copies text into script_result_string and returns it ("" for an empty or null text).
const char *result_text(const char *text, size_t length);
} // namespace script
