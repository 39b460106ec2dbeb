// A profiled run end to end on the offscreen GL: the settings switch the profiler on, the
// video start-up procedure and the frame loop run real frames, and shutting the video down
// writes the text dump, with GPU times for the draw and present events.
#include "profilerTestUtil.h"

#include <3d/vx_drv3d.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_color.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <unistd.h>

using proftest::words;

namespace
{
DataBlock &settings()
{
  static DataBlock b;
  return b;
}

struct Scene : VyxorGameScene
{
  int acts = 0, draws = 0;
  void actScene() override { acts++; }
  void drawScene() override
  {
    draws++;
    d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0xFF204060u), 1.f, 0);
  }
  void beforeDrawScene(unsigned, float) override {}
};

// The words of the dump's line for an event (indent and name), or none.
std::vector<std::string> event_line(const std::string &dump, const std::string &indented_name)
{
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);)
    if (l.compare(0, indented_name.size() + 1, indented_name + " ") == 0)
      return words(l);
  return {};
}
} // namespace

TEST(ProfiledRun, TheVideoShutDownWritesADumpOfTheFrames)
{
  char tmpl[] = "/tmp/vx_profiled_run_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, path = dir + "/frames.txt";
  std::string text =
    "video{\nresolution:t=\"320x240\"\n}\nworkcycle{\nact_rate:i=-1000\n}\nprofiler{\nenabled:b=yes\ngpu:b=yes\n"
    "dumpFile:t=\"" +
    path + "\"\n}\n";
  ASSERT_TRUE(settings().loadFromText(text.c_str(), int(text.size())));
  get_settings_blk = [] { return &settings(); };
  application_active = true;

  ASSERT_TRUE(profiler_init_from_settings());
  vyxor_init_video("", 0, nullptr, "profiled run", 1, nullptr);
  start_registered_subsystems();
  ASSERT_TRUE(d3d::is_inited());
  Scene scene;
  select_game_scene(&scene);
  reset_work_cycle_timers();
  for (int pass = 0; pass < 30; pass++)
    work_cycle_frame();
  select_game_scene(nullptr);
  shutdown_restart_procs(RESTART_ALL);
  profiler_remove_work_cycle_hooks();
  EXPECT_GT(scene.draws, 20);

  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  std::string dump = s.str();
  ASSERT_FALSE(dump.empty()) << "no dump at " << path;
  // Columns: name, avg, max, last, excl, gpu avg, gpu max, calls, total, idle, draws, prims.
  struct Row
  {
    const char *line;
    bool gpu;
  } rows[] = {{"  act", false}, {"    actScene", false}, {"  drawScene", true}, {"  blockedPresent", true}};
  for (const Row &r : rows)
  {
    std::vector<std::string> w = event_line(dump, r.line);
    ASSERT_EQ(w.size(), 12u) << r.line << " in\n" << dump;
    EXPECT_GE(atoi(w[8].c_str()), 20) << r.line << ": total calls\n" << dump;
    // The draw and present events carry GPU columns (their times are checked closely in the
    // GPU timing tests; llvmpipe may run a frame's clears in less than the dump's microsecond).
    if (r.gpu)
    {
      EXPECT_GE(atof(w[6].c_str()), atof(w[5].c_str())) << r.line << ": GPU maximum below the average";
    }
    EXPECT_EQ(w[6] == "-", !r.gpu) << r.line << "\n" << dump;
  }
  EXPECT_EQ(profiler::node_pool_stats().used, 0);
  unlink(path.c_str());
  rmdir(dir.c_str());
}
