#pragma once
// The frame profiler: a tree of named events per thread, measured per frame and rolled up
// into 120-frame histories at every frame tick. Events of the main thread can also be timed
// on the GPU with timestamp queries, each GPU sample keeping the driver's frame counters.
// Results leave through two walks over every thread's tree (summaries or full histories), a
// robust frame-time statistic and a text dump for people.
//
// Nothing is measured until profiling is switched on: profiler_set_enabled for one frame, or
// continuous profiling for every frame while the application is active. The "profiler" block
// of the settings does this for a run (profiler_init_from_settings).
//
// Threads: every thread writes only its own tree; the frame tick, the walks and the shut-down
// run on the main thread. profiler_shutdown may run while other threads still profile: it
// waits for each thread to leave the profiler and clears every thread's current event, and a
// thread that profiles later starts a new tree.
#include <3d/vx_driverDesc.h>

#include <stdint.h>

class ProfilerEvent;
class DataBlock;

// 32-bit FNV-1 of a name, each character taken as a signed byte widened to 32 bits.
constexpr uint32_t profiler_name_hash(const char *name)
{
  uint32_t h = 2166136261u;
  for (; *name; name++)
    h = (h * 16777619u) ^ uint32_t(int32_t(int8_t(*name)));
  return h;
}

// hash 0: computed from the name. gpu: time the event on the GPU too (main thread only).
// copy_name: the profiler keeps its own copy of the name (else the text must outlive it).
void profiler_begin_event(const char *name, uint32_t hash = 0, bool gpu = false, bool copy_name = false);
// Closes the calling thread's current event.
void profiler_end_event();
// Records a completed event of the given duration under the current event.
void profiler_add_event_time(uint32_t usec, const char *name, uint32_t hash = 0, bool copy_name = false);
// Makes sure the calling thread has its tree.
void profiler_get_thread_root();
// Per-frame tick (frame_start: the outermost pass of the frame loop).
void profiler_tick_frame(bool frame_start);
// Calls the end-of-frame callback when one is set.
void profiler_frame_end_hook();
// Clears every history and summary maximum at the next tick.
void profiler_request_reset();
// Frees every tree; no thread keeps a current event.
void profiler_shutdown();

// The switches (all process-wide).
void profiler_set_enabled(bool on); // profiling for the current frame
bool profiler_is_enabled();
void profiler_set_continuous(bool on); // profiling every frame while the application is active
bool profiler_is_continuous();
void profiler_set_gpu_timing(bool on); // GPU samples are taken and collected
bool profiler_is_gpu_timing();
void profiler_set_gpu_timers_allowed(bool on); // new main-thread events may get a GPU timer
bool profiler_are_gpu_timers_allowed();
typedef void (*profiler_end_frame_cb_t)();
void profiler_set_end_frame_callback(profiler_end_frame_cb_t cb);

// Where GPU samples read the driver's running counters (null: the driver's own,
// driver_frame_stats).
typedef void (*profiler_stats_reader_t)(DriverFrameStats &out);
void profiler_set_stats_reader(profiler_stats_reader_t reader);

struct ProfilerEventSummary
{
  int32_t depth; // 1 for a thread root
  double averageMs, averageMs2;
  double maxMs;
  double lastMs;
  double gpuAverageMs, gpuAverageMs2;
  double gpuMaxMs;
  double gpuLastSec; // the last GPU time in seconds
  double exclusiveMs;
  bool hasGpu;
  uint32_t totalCalls;
  uint32_t rootTotalCalls;
  uint32_t callsThisFrame;
  uint32_t idleFrames;
  DriverFrameStats stats; // of the latest GPU sample; zero when there is none
};

constexpr int PROFILER_HISTORY = 120;

// Walks every thread tree that was active in the last 10 frames, an event before its
// children. The callbacks must not open or close profiler events.
typedef void (*profiler_summary_cb_t)(void *user, const ProfilerEvent *event, const ProfilerEvent *parent, const char *name,
  const ProfilerEventSummary *summary);
void profiler_dump_summaries(profiler_summary_cb_t cb, void *user);
// thread: -1 for the calling thread's tree, else its registry position. Oldest frame first;
// gpu_ms and stats are null for events without GPU samples.
typedef void (*profiler_history_cb_t)(int thread, const ProfilerEvent *event, const ProfilerEvent *parent, const char *name,
  int depth, const float *cpu_ms, const float *gpu_ms, const DriverFrameStats *stats, int count);
void profiler_dump_histories(profiler_history_cb_t cb);
// Robust deviation and mean of the frame time and the last frame time (milliseconds);
// false while profiling is off or no tree exists.
bool profiler_get_frame_stats(float &deviation, float &mean, float &last);
// Deletes the GPU queries of every sample (they are made again on next use).
void profiler_release_gpu_queries();

// Mean of the values left after dropping outliers by Student's t at the level (0 to 3 for 90,
// 95, 99 and 99.9 %); n is 1 to 120, scratch holds n floats. Bounds are mean -/+ k deviations;
// with clamp they are limited to the values' minimum and maximum.
float compute_robust_stats(const float *values, int n, int level, float &deviation, float &lower, float &upper,
  float *max_value, float *scratch, bool clamp);

// The summary walk as text, one line per event, indented by depth (see profilerText.cpp).
// Returns the number of bytes written (the text is cut at size - 1 and always terminated).
int profiler_format_text_dump(char *buf, int size);
// Writes the text dump to a file; false when it cannot be written.
bool profiler_write_text_dump(const char *path);

// Reads the "profiler" block of the settings (get_settings_blk). With enabled:b=yes it
// switches continuous profiling on (continuous:b, default yes), GPU timing (gpu:b, default no)
// and installs the profiler into the frame loop's hooks; dumpFile:t names a file that receives
// the text dump when the profiler shuts down. Returns whether the profiler was installed.
bool profiler_init_from_settings();
bool profiler_init_from_settings(const DataBlock &profiler_block);
// Adds the profiler's handlers to the frame loop's hooks (the other layers' stay), and takes
// them out again.
struct WorkCycleHooks;
void profiler_install_work_cycle_hooks();
void profiler_remove_work_cycle_hooks();
// The handlers it adds: tick, begin and end of events, the frame end, and the shut-down (which
// writes the dump file and shuts the profiler down).
const WorkCycleHooks &profiler_work_cycle_hooks();
