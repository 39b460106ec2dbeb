// The scene dump in its log and BLK modes, over a laid-out scene of test elements.
// test labels: tsan
#include "guiKit.h"

#include <gui/guiDump.h>

#include <vxGUI/vxGuiBehaviour.h>

#include <algorithm>
#include <filesystem>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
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

// Returns copies of the captured texts, so the result stays valid when the caller clears the log
// afterwards, as DumpLarge::logged() does.
std::vector<std::string> dump_lines(VxLogCapture &log)
{
  std::vector<std::string> out;
  for (const CapturedLine &l : log.lines())
    out.push_back(l.text);
  return out;
}

// Holds the working directory in a per-process temporary directory for its lifetime, because the
// BLK modes write GUI_DUMP_FILE and the test opens it by that bare name. The process id in the
// directory name keeps test processes running side by side from reading each other's dump. The
// working directory belongs to the whole process, so everything in the scope is affected.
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
    // Goes back before removing: otherwise the process would be left standing in a directory that
    // no longer exists.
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
    // The base comes first: load() hands the scene the viewer and the handler names that it sets
    // up.
    LauncherGuiTest::SetUp();
    load(SCENE);
    outer = find_gui_element("outer");
    inner = find_gui_element("inner");
    far = find_gui_element("far");
    // place() and the tests write through re without checking it, so a missing element or render
    // element has to stop the test here; gtest skips the test body after a fatal failure in SetUp.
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
    // Clearing first makes index 0 of the result the dump's own first line, which the tests' fixed
    // indexes rely on.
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
  // The smallest framed dump: three head lines, one line for the root or its absence, and the
  // closing line. The newlines of the first and last line are part of the captured text, not
  // separate entries.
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
  // One section of each kind for root, outer, inner and far. An object the load added, or a
  // section printed twice, would change the count.
  EXPECT_EQ(props, 4);
  EXPECT_EQ(finals, 4);
  EXPECT_EQ(statics, 4);
}

TEST_F(Dump, ObjectLinesOnlyAndNoScene)
{
  const std::vector<std::string> lines = logDump(5);
  // Three head lines, four objects, one closing line. Objects follow in tree order from index 3:
  // root, outer, inner, far, which puts inner at 5. Its two leading spaces are its depth, and
  // there is no "+" because no section follows an object line in this mode.
  ASSERT_EQ(lines.size(), 3u + 4u + 1u);
  char inner_line[128];
  snprintf(inner_line, sizeof(inner_line), "  [%p][#0][0]: 'inner'", static_cast<void *>(inner));
  EXPECT_EQ(lines[5], inner_line);
  delete get_launcher_gui_scene();
  // The global pointer is cleared by hand after the delete, so that the dump meets no scene and
  // TearDown finds none left.
  set_launcher_gui_scene(nullptr);
  const std::vector<std::string> none = logDump(0);
  ASSERT_EQ(none.size(), 5u);
  EXPECT_EQ(none[3], " root object does not exist");
}

TEST_F(Dump, StateWordWithBitListAndHandlerOnlyFilter)
{
  // The second argument clears every other bit, so the word is exactly 0x105 = 256 + 4 + 1, bits
  // 8, 2 and 0. The expected line has three spaces because an object's sections are indented one
  // deeper than the object, and inner is at depth 2.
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
  // The handler of inner, once among its own properties and once among the final ones.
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
  // Picks out object lines: property lines have "] = '" and behaviour lines "]:'", so neither
  // matches. Skipping 3 characters drops "]: " and keeps the opening quote.
  for (const std::string &l : lines)
    if (l.find("]: '") != std::string::npos)
      objects += l.substr(l.find("]: '") + 3) + " ";
  EXPECT_EQ(objects, "'root' 'outer' 'inner' ");
  // A child inside the point under a parent outside it shows, at its own depth.
  inner->re->x = 200, inner->re->y = 200;
  mouseAt(205, 205);
  lines = logDump(14);
  // The inner element now covers 200 to 220 and outer still ends at 100, so the objects shown are
  // root and inner. inner keeps the two spaces of depth 2 although its parent has no line.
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
    // Cuts the buffer to the bytes read. At most 64 KiB are taken, so a scene whose dump is longer
    // would reach the parser truncated.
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
    // The default of -1 differs from the expected 0, so a missing parameter fails the check
    // instead of passing as zero.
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
  // outer does not contain the point, so its block is there just to carry the path to inner and
  // has no parameters of its own.
  EXPECT_EQ(o->paramCount(), 0) << text;
  ASSERT_NE(o->getBlockByName("inner"), nullptr) << text;
  EXPECT_STREQ(o->getBlockByName("inner")->getStr("id", ""), "inner");
}

namespace
{
// The log lines of a dump written out with printf from the scene's own fields, the way a reader
// of the log takes them: the dump's own formatting is checked against it line for line.
struct PrintfDump
{
  std::vector<std::string> lines;
  // The format attribute counts the implicit this as argument 1, hence 2 and 3. Lines made here
  // are cut at 1023 characters by the buffer; lines joined as std::string elsewhere in this struct
  // are not, and the two must not be swapped.
  void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
  {
    char buf[1024];
    va_list a;
    va_start(a, format);
    vsnprintf(buf, sizeof(buf), format, a);
    va_end(a);
    lines.push_back(buf);
  }
  // With the filter on, a property without a name is hidden; with it off, everything shows.
  static bool shown(const char *name, bool handlers_only)
  {
    return !handlers_only || (name && (strncmp(name, "_on", 3) == 0 || strcmp(name, "id") == 0));
  }
  // Bits 0x01 and 0x02 both enable strings here, whichever list is passed; object() decides which
  // lists are visited. Null names and values print as empty. The depth is clamped at 0 because a
  // negative one converted to size_t would ask for an enormous string.
  void props(const vxgui::StProps &list, int flags, int depth)
  {
    const bool handlers_only = flags & 0x10000;
    if (flags & 0x03)
      for (const vxgui::StProps::Prop &p : list.props)
        if (shown(vxgui::get_name_by_id(p.id), handlers_only))
        {
          const char *name = vxgui::get_name_by_id(p.id);
          lines.push_back(std::string(size_t(std::max(depth, 0)), ' ') + "| [" + (name ? name : "") + "] = '" +
                          (p.str ? p.str : "") + "'");
        }
    if ((flags & 0x40) && !handlers_only)
      for (int32_t id : list.bhvIds)
      {
        const char *name = vxgui::get_behaviour_name_by_id(id);
        lines.push_back(
          std::string(size_t(std::max(depth, 0)), ' ') + "| [bhv#" + std::to_string(id) + "]:'" + (name ? name : "") + "'");
      }
  }
  // Bits are listed from lowest to highest: 0x105 gives "0, 2, 8", and 0 gives empty brackets.
  // Without flag 0x20 the list and its brackets are left out.
  void word(const char *label, uint32_t w, int flags, int depth)
  {
    std::string bits;
    for (int b = 0; b < 32; b++)
      if (w & (1u << b))
        bits += (bits.empty() ? "" : ", ") + std::to_string(b);
    if (flags & 0x20)
      add("%*s| %s = '0x%08X' [%s]", depth, "", label, w, bits.c_str());
    else
      add("%*s| %s = '0x%08X'", depth, "", label, w);
  }
  void object(vxgui::Object *o, int flags, int depth, int index)
  {
    const char *tag = o->ownProps().getStr(vxgui::PROP_TAG);
    // A negative width makes printf pad on the other side by its absolute value, so depth -4 gives
    // four spaces here, while the section headings below, clamped at 0, get none.
    add("%*s%s[%p][#%d][%d]: '%s'", depth, "", flags ? "+" : "", static_cast<void *>(o), index, int(o->children.size()),
      tag ? tag : "");
    const int d = depth + 1;
    const bool handlers_only = flags & 0x10000;
    if (flags & 0x41)
    {
      lines.push_back(std::string(size_t(std::max(d, 0)), ' ') + "|->----- props ---------");
      props(o->ownProps(), flags, d);
    }
    // 0x40 opens this section as well as the one above. Flags 0x41 therefore print strings and
    // behaviours of both lists, as 0x01 is enough for props() to show strings.
    if (flags & 0x42)
    {
      lines.push_back(std::string(size_t(std::max(d, 0)), ' ') + "|->-- Final Props ------");
      props(o->finalProps(), flags, d);
    }
    // The heading depends on the flags alone: with 0x1FFFF it still appears although the filter
    // hides both state words.
    if (flags & 0x1C)
    {
      lines.push_back(std::string(size_t(std::max(d, 0)), ' ') + "|->-- Static Props -----");
      if ((flags & 0x10) && !handlers_only)
        word("[bits]     ", o->dynProps.stateFlags, flags, d);
      if ((flags & 0x08) && !handlers_only)
        word("[user_bits]", o->dynProps.bhvFlags, flags, d);
      if (flags & 0x04)
        for (const vxgui::DynProps::Prop &p : o->dynProps.props)
          if (shown(vxgui::get_name_by_id(p.id), handlers_only))
          {
            const char *name = vxgui::get_name_by_id(p.id);
            lines.push_back(std::string(size_t(std::max(d, 0)), ' ') + "| [" + (name ? name : "") + "] = '" +
                            std::to_string(int(p.value)) + "'");
          }
    }
    // Children come after all of their parent's sections, and the index restarts at 0 under each
    // parent.
    for (int i = 0; i < int(o->children.size()); i++)
      object(o->children[i], flags, depth + 1, i);
  }
};

// Three levels of groups, each object with string properties (a handler among them), varied
// state words and numbers of every sign and width.
std::string large_scene()
{
  std::string text = "re-type:t=\"root\";\n";
  for (int g = 0; g < 12; g++)
  {
    text += "group" + std::to_string(g) + " { id:t=\"g" + std::to_string(g) + "\"; re-type:t=\"box\";\n";
    for (int i = 0; i < 8; i++)
    {
      text += "  item { id:t=\"i" + std::to_string(i) + "\"; re-type:t=\"box\"; text:t=\"item " + std::to_string(g * 8 + i) +
              "\"; _on_click:t=\"h\";\n";
      // Items get 0, 1 or 2 leaves in turn, 7 in each group. The scene has 1 root + 12 groups + 96
      // items + 84 leaves = 193 objects.
      for (int k = 0; k < i % 3; k++)
        text += "    leaf { re-type:t=\"box\"; text:t=\"\"; }\n";
      text += "  }\n";
    }
    text += "}\n";
  }
  return text;
}
} // namespace

struct DumpLarge : LauncherGuiTest
{
  void SetUp() override
  {
    LauncherGuiTest::SetUp();
    const std::string text = large_scene();
    load(text.c_str());
    ASSERT_NE(scene()->root, nullptr);
    // Numbers and words that set every digit width, sign and bit position the formatting meets.
    const int values[] = {0, 7, -1, 42, -2147483647 - 1, 2147483647, 1000000, -90};
    const uint32_t words[] = {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 0x105u, 0xDEADBEEFu, 0x0000F00Du};
    int n = 0;
    walk(scene()->root, [&](vxgui::Object *o) {
      // The tables have 7 and 8 entries, so the pairing of word and number repeats only after 56
      // objects, and 193 objects cover every pair. The complement as second argument makes the
      // state word exactly the table's value.
      o->setStateBits(words[n % 7], ~words[n % 7]);
      o->dynProps.bhvFlags = words[(n + 3) % 7];
      // "id" passes the handler-only filter and "text" does not, so mode 100 exercises the filter
      // on numbers too.
      o->dynProps.setInt(vxgui::get_name_id("id"), values[n % 8]);
      o->dynProps.setInt(vxgui::get_name_id("text"), values[(n + 5) % 8]);
      n++;
    });
    count = n;
  }
  template <typename F>
  static void walk(vxgui::Object *o, const F &f)
  {
    f(o);
    for (vxgui::Object *c : o->children)
      walk(c, f);
  }
  // Hides the fixture's logged(part) within this class. It empties the log after copying, so the
  // next dump starts from nothing.
  std::vector<std::string> logged()
  {
    std::vector<std::string> out = dump_lines(*log);
    log->clear();
    return out;
  }
  int count = 0;
};

TEST_F(DumpLarge, EveryModeIsByteForByteThePrintfFormOfTheScene)
{
  ASSERT_GT(count, 100);
  struct Case
  {
    int mode, flags;
  };
  // Each mode is paired with the flags the reference printer needs for the same output; 0x10000 is
  // the handler-only filter, and 0 leaves bare object lines.
  const Case cases[] = {{0, 0xFFFF}, {2, 0xFFFF}, {1, 0x41}, {5, 0}, {100, 0x1FFFF}, {101, 0x10041}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    PrintfDump ref;
    ref.add("\n~~~~~~~~~~~~~~~~~~~~~~~~~~~");
    ref.add("dump scene [%p]", static_cast<void *>(scene()));
    ref.add("~~~~~~~~~~~~~~~~~~~~~~~~~~~");
    ref.object(scene()->root, c.flags, 0, 0);
    ref.add("~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
    log->clear();
    dump_gui_scene(c.mode);
    const std::vector<std::string> got = logged();
    // Equal sizes are asserted first because the loop indexes both lists by the same i.
    ASSERT_EQ(got.size(), ref.lines.size());
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_EQ(got[i], ref.lines[i]) << "line " << i;
  }
}

TEST_F(DumpLarge, DepthsPastTheLineBufferAndBelowZeroKeepThePrintfForm)
{
  vxgui::Object *group = scene()->root->children[3];
  struct Case
  {
    int depth, index;
  };
  // A depth near the 1024-byte line clips the object line there; a negative one pads as
  // printf's "%*s" does.
  const Case cases[] = {{0, 0}, {1000, 5}, {1100, 12}, {-4, -7}, {-1, 2147483647}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    PrintfDump ref;
    ref.object(group, 0xFFFF, c.depth, c.index);
    log->clear();
    // Called directly on one group, this writes no head or closing lines, so the reference has
    // none either. At depth 1000 the object line has 23 characters left after its padding; at 1100
    // it is nothing but 1023 spaces.
    dump_object_to_log(group, 0xFFFF, c.depth, c.index, nullptr);
    const std::vector<std::string> got = logged();
    ASSERT_EQ(got.size(), ref.lines.size());
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_EQ(got[i], ref.lines[i]) << "line " << i;
  }
}
