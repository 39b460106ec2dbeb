// The launcher GUI's two bulk paths against their references, both sides in one run, in turn,
// at several sizes:
// - loading the launcher's skin (the scene file and style sheet from the launcher's files, the
//   sheet parsed, the scene built, the properties applied and the first layout) against the
//   BLK text parse of the same skin file alone (goal at the largest size: at most 4x the
//   reference time, speed ratio >= 0.25);
// - dumping a scene of 1,000 and 10,000 objects to the log (every detail, the log writing to a
//   file) against writing the same lines to a file with plain stdio (goal at 10,000: at most
//   2x, speed ratio >= 0.5); and, for the log's own share, against the same lines logged one
//   by one.
// An argument "skin" or "dump" runs only that part.
#include <gui/guiDump.h>
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include "internal/guiSkin.h"

#include <native/fileManager.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderElem.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>

#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
volatile long sink;

// Plain elements for every type: the scene's side of the work, with nothing drawn.
class BenchElemFactory : public vxgui::IRenderElemFactory
{
public:
  void registerTypes() override
  {
    vxgui::add_rend_elem_type_name("root");
    vxgui::add_rend_elem_type_name("box");
  }
  vxgui::IRenderElem *createElem(int type_id) override
  {
    vxgui::IRenderElem *e = new vxgui::IRenderElem;
    e->typeId = type_id;
    e->addRef();
    return e;
  }
};

bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "fatal: %s\n", message);
  return false;
}

// A skin of `count` objects in groups of ten, each with an id, a size and a text, and a style
// sheet with a rule per group class and a few constants, as a launcher skin looks.
void write_skin(const fs::path &dir, int count)
{
  fs::create_directories(dir);
  std::ofstream blk(dir / "gui.blk");
  blk << "re-type:t=\"root\"; size:t=\"900, 700\";\n";
  for (int g = 0; g < count / 10; g++)
  {
    blk << "group { id:t=\"g" << g << "\"; class:t=\"c" << (g % 20) << "\"; re-type:t=\"box\"; flow:t=\"vertical\";\n";
    for (int i = 0; i < 9; i++)
      blk << "  item { id:t=\"i" << g << "_" << i << "\"; re-type:t=\"box\"; size:t=\"@itemSize\"; text:t=\"item " << i
          << "\"; on_click:t=\"onItem\"; }\n";
    blk << "}\n";
  }
  std::ofstream css(dir / "css.css");
  css << "@const itemSize: 80, 20;\n";
  for (int c = 0; c < 20; c++)
    css << ".c" << c << " { margin: " << c % 4 << "; padding: 2; border-color: #FF" << (100000 + c) << "; }\n";
  css << "item { color: #FFFFFFFF; }\n";
}

void bench_skin(bench::Goals &goals, int count, GuiViewer &viewer)
{
  const fs::path dir =
    fs::temp_directory_path() / ("vyxl_gui_bench_" + std::to_string(getpid()) + "_" + std::to_string(count));
  write_skin(dir, count);
  FileManager files(dir.c_str());
  set_launcher_file_manager(&files);
  std::string text;
  read_launcher_file_copy("gui.blk", text);

  auto ours = [&] {
    load_gui_skin(viewer);
    sink = long(get_launcher_gui_scene()->root->children.size());
  };
  auto reference = [&] {
    DataBlock blk;
    GuiBlkReadMode mode;
    blk.loadFromText(text.c_str(), int(text.size()), "gui.blk");
    sink = blk.blockCount();
  };
  bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, reference, 2);
  char what[160];
  snprintf(what, sizeof(what), "skin load of %d objects (%zu bytes) vs the BLK text parse alone", count, text.size());
  goals.ratioWithRuns(what, "load_gui_skin", "DataBlock::loadFromText", p, count >= 10000 ? 0.25 : 0);
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(nullptr);
  set_launcher_file_manager(nullptr);
  fs::remove_all(dir);
}

// The log lines of one dump, as the log writes them.
std::vector<std::string> *collected = nullptr;
int collect_hook(uint32_t, const char *format, const SafeFmtArg *args, int count, const char *, int)
{
  if (collected && count == 1 && args[0].kind == SafeFmtArg::KIND_STR && !strcmp(format, "%s"))
    collected->push_back(args[0].s);
  return 0;
}

void bench_dump(bench::Goals &goals, int count)
{
  // A scene of `count` objects in groups of ten, with properties in every section.
  auto *scene = new vxgui::ObjScene(nullptr, 1 << 22);
  std::string text = "re-type:t=\"root\";\n";
  for (int g = 0; g < count / 10; g++)
  {
    text += "group { id:t=\"g" + std::to_string(g) + "\"; re-type:t=\"box\";\n";
    for (int i = 0; i < 9; i++)
      text += "  item { id:t=\"i" + std::to_string(i) + "\"; re-type:t=\"box\"; text:t=\"item\"; _on_click:t=\"h\"; }\n";
    text += "}\n";
  }
  DataBlock blk;
  {
    GuiBlkReadMode mode;
    blk.loadFromText(text.c_str(), int(text.size()));
  }
  scene->loadScene(blk, nullptr, nullptr);
  scene->applyRootProps(true);
  scene->recalcRoot();
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(scene);

  std::vector<std::string> lines;
  collected = &lines;
  log_filter_hook_t old = set_log_filter_hook(collect_hook);
  dump_gui_scene(0);
  set_log_filter_hook(old);
  collected = nullptr;

  const fs::path dir = fs::temp_directory_path() / ("vyxl_gui_dump_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string log_path = (dir / "dump.log").string(), ref_path = (dir / "ref.txt").string();
  start_log_files(log_path.c_str(), false, false, 0, false);
  auto ours = [&] {
    dump_gui_scene(0);
    flush_log_files();
  };
  auto reference = [&] {
    FILE *f = fopen(ref_path.c_str(), "w");
    for (const std::string &l : lines)
      fprintf(f, "%s\n", l.c_str());
    fclose(f);
  };
  auto log_only = [&] {
    for (const std::string &l : lines)
      logdbg("%s", l.c_str());
    flush_log_files();
  };
  bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, reference, 2);
  bench::Pair floor = bench::compare(9, bench::Order::ALTERNATE, ours, log_only, 2);
  close_log_files();
  char what[160];
  snprintf(what, sizeof(what), "dump of %d objects (%zu lines) vs the same lines with plain stdio", count, lines.size());
  goals.ratioWithRuns(what, "dump_gui_scene", "fprintf", p, count >= 10000 ? 0.5 : 0);
  snprintf(what, sizeof(what), "  the same vs the same lines through the engine log alone");
  goals.ratio(what, "dump_gui_scene", "logdbg", floor, 0);
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(nullptr);
  fs::remove_all(dir);
}
} // namespace

int main(int argc, char **argv)
{
  const char *only = argc > 1 ? argv[1] : "";
  fatal_handler = fatal_to_stderr;
  DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
  static BenchElemFactory factory;
  vxgui::add_create_gui_factory(&factory);
  vxgui::register_prop_names();
  vxgui::register_event_names();
  // The log lines of the skin loads go nowhere; the dump part writes its own file.
  set_log_filter_hook([](uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; });
  bench::Goals goals;
  GuiViewer viewer(false, "gui.blk");
  if (strcmp(only, "dump") != 0)
    for (int count : bench::sizes({1000, 5000, 10000}))
      bench_skin(goals, count, viewer);
  set_log_filter_hook(nullptr);
  if (strcmp(only, "skin") != 0)
    for (int count : bench::sizes({1000, 10000}))
      bench_dump(goals, count);
  goals.summary();
  return 0;
}
