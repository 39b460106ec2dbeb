// Switching the profiler on for a run from the settings, and its place in the frame loop.
//
//   profiler {
//     enabled:b=yes     // installs the profiler into the frame loop (default no)
//     continuous:b=yes  // every frame while the application is active (default yes)
//     gpu:b=yes         // GPU timing of the draw and present events (default no)
//     dumpFile:t="profiler.txt"  // the text dump, written when the profiler shuts down
//   }
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <perfMon/vx_profiler.h>
#include <startup/vx_settings.h>
#include <workCycle/vx_workCycle.h>

#include <string>

namespace
{
std::string &dump_file()
{
  static std::string &f = *new std::string;
  return f;
}

void begin_event_hook(const char *name, uint32_t hash, bool gpu) { profiler_begin_event(name, hash, gpu, false); }

void shutdown_hook()
{
  if (!dump_file().empty())
  {
    if (profiler_write_text_dump(dump_file().c_str()))
      logdbg("profiler dump written to %s", dump_file().c_str());
    else
      logerr("profiler: can't write the dump to %s", dump_file().c_str());
  }
  profiler_shutdown();
}
} // namespace

const WorkCycleHooks &profiler_work_cycle_hooks()
{
  static const WorkCycleHooks h = [] {
    WorkCycleHooks w = {};
    w.profilerTickFrame = profiler_tick_frame;
    w.profilerBeginEvent = begin_event_hook;
    w.profilerEndEvent = profiler_end_event;
    w.profilerFrameEndHook = profiler_frame_end_hook;
    w.profilerShutdown = shutdown_hook;
    return w;
  }();
  return h;
}

void profiler_install_work_cycle_hooks() { add_work_cycle_hooks(profiler_work_cycle_hooks()); }
void profiler_remove_work_cycle_hooks() { remove_work_cycle_hooks(profiler_work_cycle_hooks()); }

bool profiler_init_from_settings(const DataBlock &b)
{
  if (!b.getBool("enabled", false))
    return false;
  bool continuous = b.getBool("continuous", true);
  profiler_set_continuous(continuous);
  profiler_set_gpu_timing(b.getBool("gpu", false));
  dump_file() = b.getStr("dumpFile", "");
  profiler_install_work_cycle_hooks();
  logdbg("profiler on: %s%s", continuous ? "every frame" : "on request", profiler_is_gpu_timing() ? ", GPU timing" : "");
  return true;
}

bool profiler_init_from_settings()
{
  const DataBlock *root = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *b = root ? root->getBlockByName("profiler") : nullptr;
  return profiler_init_from_settings(b ? *b : DataBlock::emptyBlock);
}
