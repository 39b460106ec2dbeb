// The scene dump in its log and BLK modes, over a laid-out scene of test elements.
// test labels: tsan
#include "guiKit.h"

#include <gui/guiDump.h>

#include <vxGUI/vxGuiBehaviour.h>

#include <filesystem>
#include <stdio.h>
#include <unistd.h>

using namespace vyxl_gui_test;

namespace
{
// root (0,0 800x600) > outer (0,0 100x100) > inner (10,10 20x20); far (500,500 50x50).
const char *const SCENE = R"(
re-type:t="root";
outer { id:t="outer"; re-type:t="box"; pos:t="0, 0"; position:t="absolute"; size:t="100, 100";
  inner { id:t="inner"; re-type:t="box"; pos:t="10, 10"; position:t="absolute"; size:t="20, 20"; _on_click:t="h"; }
}
far { id:t="far"; re-type:t="box"; pos:t="500, 500"; position:t="absolute"; size:t="50, 50"; }
)";

std::vector<std::string> dump_lines(VxLogCapture &log)
{
  std::vector<std::string> out;
  for (const CapturedLine &l : log.lines())
    out.push_back(l.text);
  return out;
}

struct ChdirToTemp
{
  ChdirToTemp()
  {
    dir = std::filesystem::temp_directory_path() / ("vyxl_gui_dump_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~ChdirToTemp()
  {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir, old;
};
} // namespace

struct Dump : LauncherGuiTest
{
  void SetUp() override
  {
    LauncherGuiTest::SetUp();
    load(SCENE);
    outer = find_gui_element("outer");
    inner = find_gui_element("inner");
    far = find_gui_element("far");
    ASSERT_TRUE(outer && inner && far && outer->re && inner->re && far->re);
  }
  // Places the elements where the test wants them, whatever the layout made of them.
  void place()
  {
    auto set = [](vxgui::Object *o, int x, int y, int w, int h) { o->re->x = x, o->re->y = y, o->re->w = w, o->re->h = h; };
    set(scene()->root, 0, 0, 800, 600);
    set(outer, 0, 0, 100, 100);
    set(inner, 10, 10, 20, 20);
    set(far, 500, 500, 50, 50);
  }
  void mouseAt(int x, int y) { scene()->onMouseMoved(x, y); }
  std::vector<std::string> logDump(int mode)
  {
    log->clear();
    dump_gui_scene(mode);
    return dump_lines(*log);
  }
  vxgui::Object *outer = nullptr, *inner = nullptr, *far = nullptr;
};

TEST_F(Dump, ModesZeroAndTwoAreAlikeAndFramed)
{
  const std::vector<std::string> a = logDump(0), b = logDump(2);
  EXPECT_EQ(a, b);
  ASSERT_GE(a.size(), 5u);
  EXPECT_EQ(a[0], "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  EXPECT_EQ(a.back(), "~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
  char root_line[128];
  snprintf(root_line, sizeof(root_line), "+[%p][#0][%d]: 'root'", static_cast<void *>(scene()->root),
    int(scene()->root->children.size()));
  EXPECT_EQ(a[3], root_line);
  // Every section of every object.
  int props = 0, finals = 0, statics = 0;
  for (const std::string &l : a)
  {
    props += l.find("|->----- props ---------") != std::string::npos;
    finals += l.find("|->-- Final Props ------") != std::string::npos;
    statics += l.find("|->-- Static Props -----") != std::string::npos;
  }
  EXPECT_EQ(props, 4);
  EXPECT_EQ(finals, 4);
  EXPECT_EQ(statics, 4);
}

TEST_F(Dump, ObjectLinesOnlyAndNoScene)
{
  const std::vector<std::string> lines = logDump(5);
  ASSERT_EQ(lines.size(), 3u + 4u + 1u);
  char inner_line[128];
  snprintf(inner_line, sizeof(inner_line), "  [%p][#0][0]: 'inner'", static_cast<void *>(inner));
  EXPECT_EQ(lines[5], inner_line);
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(nullptr);
  const std::vector<std::string> none = logDump(0);
  ASSERT_EQ(none.size(), 5u);
  EXPECT_EQ(none[3], " root object does not exist");
}

TEST_F(Dump, StateWordWithBitListAndHandlerOnlyFilter)
{
  inner->setStateBits(0x105, ~0x105u);
  std::vector<std::string> lines = logDump(0);
  bool found = false;
  for (const std::string &l : lines)
    found |= l == "   | [bits]      = '0x00000105' [0, 2, 8]";
  EXPECT_TRUE(found);
  // Mode 101: own and final string properties, only "_on..." and "id", no state words.
  lines = logDump(101);
  int ids = 0, handlers = 0, others = 0;
  for (const std::string &l : lines)
  {
    ids += l.find("| [id] = ") != std::string::npos;
    handlers += l.find("| [_on_click] = 'h'") != std::string::npos;
    others += l.find("| [re-type]") != std::string::npos || l.find("[bits]") != std::string::npos ||
              l.find("[bhv#") != std::string::npos;
  }
  EXPECT_EQ(ids, 6); // three objects with ids, own and final
  EXPECT_EQ(handlers, 2);
  EXPECT_EQ(others, 0);
}

TEST_F(Dump, UnderTheMouseOnlyTheObjectsThatContainThePoint)
{
  place();
  // (400, 400) lies in the root and no other element; (15, 15) in outer and inner.
  mouseAt(15, 15);
  std::vector<std::string> lines = logDump(11);
  std::string objects;
  for (const std::string &l : lines)
    if (l.find("]: '") != std::string::npos)
      objects += l.substr(l.find("]: '") + 3) + " ";
  EXPECT_EQ(objects, "'root' 'outer' 'inner' ");
  // A child inside the point under a parent outside it shows, at its own depth.
  inner->re->x = 200, inner->re->y = 200;
  mouseAt(205, 205);
  lines = logDump(14);
  ASSERT_EQ(lines.size(), 3u + 2u + 1u);
  char inner_line[128];
  snprintf(inner_line, sizeof(inner_line), "  [%p][#0][0]: 'inner'", static_cast<void *>(inner));
  EXPECT_EQ(lines[4], inner_line);
}

TEST_F(Dump, BlkModesWriteTheTreeOrThePathToTheMouse)
{
  ChdirToTemp tmp;
  place();
  dump_gui_scene(3);
  ASSERT_TRUE(std::filesystem::exists(GUI_DUMP_FILE));
  {
    DataBlock blk;
    FILE *f = fopen(GUI_DUMP_FILE, "rb");
    std::string text(1 << 16, 0);
    text.resize(fread(text.data(), 1, text.size(), f));
    fclose(f);
    ASSERT_TRUE(blk.loadFromText(text.c_str(), int(text.size()))) << text;
    const DataBlock *o = blk.getBlockByName("outer");
    ASSERT_NE(o, nullptr) << text;
    EXPECT_STREQ(o->getStr("id", ""), "outer");
    EXPECT_EQ(o->getIPoint2("re_size", IPoint2(0, 0)), IPoint2(100, 100));
    ASSERT_NE(o->getBlockByName("inner"), nullptr);
    EXPECT_STREQ(o->getBlockByName("inner")->getStr("_on_click", ""), "h");
    EXPECT_NE(blk.getBlockByName("far"), nullptr);
    EXPECT_EQ(blk.getInt("modalCounter", -1), 0);
  }
  // Mode 13: only objects under the mouse, inside their ancestors' (otherwise empty) blocks.
  inner->re->x = 200, inner->re->y = 200;
  mouseAt(205, 205);
  dump_gui_scene(13);
  DataBlock blk;
  FILE *f = fopen(GUI_DUMP_FILE, "rb");
  std::string text(1 << 16, 0);
  text.resize(fread(text.data(), 1, text.size(), f));
  fclose(f);
  ASSERT_TRUE(blk.loadFromText(text.c_str(), int(text.size()))) << text;
  EXPECT_EQ(blk.getBlockByName("far"), nullptr) << text;
  const DataBlock *o = blk.getBlockByName("outer");
  ASSERT_NE(o, nullptr) << text;
  EXPECT_EQ(o->paramCount(), 0) << text;
  ASSERT_NE(o->getBlockByName("inner"), nullptr) << text;
  EXPECT_STREQ(o->getBlockByName("inner")->getStr("id", ""), "inner");
}
