// Every kind of item draws the same whatever was drawn before it: one scene walks a sequence
// in which each kind follows each kind (itself included) once, every item in a cell of its
// own, drawn through the renderer's interface on real GL (offscreen); each cell is compared
// with the image guiReference.py rasterises on its own from the same scene, within the
// tolerance of its kind. And a picture of an atlas made as the README shows draws its PNG's
// own pixels.
#include "guiScene.h"

#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctype.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
const std::string tool_dir = std::string(VX_SOURCE_ROOT) + "/tools/guiSnapshot";

class VideoEnv : public ::testing::Environment
{
public:
  void SetUp() override { ok = guisnap::start_video(err); }
  void TearDown() override { guisnap::stop_video(); }
  static bool ok;
  static std::string err;
};
bool VideoEnv::ok = false;
std::string VideoEnv::err;
::testing::Environment *const video_env = ::testing::AddGlobalTestEnvironment(new VideoEnv);

// An atlas made as the README shows it (no options but the PNG and the description), from a
// PNG that Pillow writes with mid-tones in every channel; the picture "tile" is its 16x16
// right half. Returns the picture's name.
std::string make_readme_atlas(const VxTempDir &dir)
{
  dir.write("atlas.py", "import sys\nfrom PIL import Image\nimg = Image.new('RGBA', (32, 16))\n"
                        "img.putdata([(40 + x * 6, 30 + y * 13, 200 - x * 5 - y * 3, 255)\n"
                        "             for y in range(16) for x in range(32)])\nimg.save(sys.argv[1])\n");
  dir.write("atlas.blk", "tex{\n  wd:r=32\n  ht:r=16\n  pic{ name:t=\"tile\"; left:r=16; top:r=0; wd:r=16; ht:r=16; }\n}\n");
  std::string cmd = "/usr/bin/python3 " + (dir / "atlas.py") + " " + (dir / "atlas.png") + " && " + DDSX_MAKER_EXE +
                    " --png " + (dir / "atlas.png") + " --ta-bin " + (dir / "atlas.blk") + " -o " + (dir / "atlas.ta.bin");
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return dir / "atlas#tile";
}

// Scene lines of one item in the 24x24 cell at (x, y): the tokens "X+n" and "Y+n" are the
// cell's corner plus n; "PIC" is the picture's name.
std::string place(const char *lines, int x, int y, const std::string &pic)
{
  std::istringstream in(lines);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream words(line);
    const char *sep = "";
    for (std::string w; words >> w; sep = " ")
    {
      out << sep;
      if (w.size() > 2 && (w[0] == 'X' || w[0] == 'Y') && w[1] == '+' && isdigit(static_cast<unsigned char>(w[2])))
        out << (w[0] == 'X' ? x : y) + atoi(w.c_str() + 2);
      else if (w == "PIC")
        out << pic;
      else
        out << w;
    }
    out << "\n";
  }
  return out.str();
}

// One kind of item: its scene lines (colour and blend mode first, as a caller sets them) and
// what its comparison allows: a pixel is off when a channel differs by more than tol, and
// the cell fails with more than maxOff such pixels. Hard-edged items match exactly; the
// anti-aliased ones fade their colour with its alpha across the fringe where the reference
// scales the alpha alone (up to a quarter of the colour), and a curve's tessellation lies
// within half a pixel of the true outline.
struct Kind
{
  const char *name;
  const char *lines;
  int tol, maxOff;
};
const Kind kinds[] = {
  {"rect", "color ffe04040\nrect X+3 Y+3 X+21 Y+21", 2, 0},
  {"frame", "color ff40e040\nframe X+3 Y+3 X+21 Y+21 3", 2, 0},
  {"line", "color ff6080ff\nline X+3 Y+4 X+21 Y+19 3", 2, 4},
  {"roundrect", "color ffffffff\nblend 0\nroundrect X+2 Y+2 X+22 Y+22 5 3 ff204020 ffffd000", 2, 4},
  {"roundframe", "color ffd0d0ff\nblend 0\nroundframe X+2 Y+2 X+22 Y+22 6 3", 2, 4},
  {"texrect", "checker 4 ffffffff ff2040c0\ncolor ffffffff\ntexrect X+4 Y+4 X+20 Y+20 0 0 1 1", 2, 0},
  {"roundtexrect", "checker 4 ffffffff ffc04020\ncolor ffffffff\nblend 2\nroundtexrect X+2 Y+2 X+22 Y+22 0 0 1 1 6", 34, 0},
  {"polygon", "color ffc0c040\npolygon X+3 Y+21 X+12 Y+3 X+21 Y+21", 2, 0},
  {"outside", "color ff40c0c0\noutside X+2 Y+2 X+22 Y+22 X+12 Y+5 X+19 Y+12 X+12 Y+19 X+5 Y+12", 2, 0},
  {"polyline_aa", "color ffffffff\nblend 1\npolyline_aa 0 3 X+3 Y+18 X+12 Y+5 X+21 Y+18", 84, 0},
  {"ellipse_aa", "color ffffffff\nblend 1\nellipse_aa X+12 Y+12 8 8 2 ffff8040 ffff8040", 110, 0},
  {"rect_aa", "color ffffffff\nblend 1\nrect_aa X+5 Y+5 X+19 Y+19 2 ff80ff40 ff80ff40", 2, 0},
  {"path", "color ff8040ff\nblend 1\npath 2 1 00000000 X+4 Y+4 X+20 Y+4 X+20 Y+20 X+4 Y+20", 2, 0},
  {"softrect", "color ffff40a0\nblend 1\nsoftrect X+8 Y+8 X+16 Y+16 2 6", 70, 0},
  {"circle", "color ff40ffff\nblend 2\ncircle X+12 Y+12 8 24", 34, 0},
  {"text", "text normal X+3 Y+17 ffffffff Ab", 3, 0},
  {"picture", "color ffffffff\npicture PIC X+4 Y+4 X+20 Y+20", 1, 0},
};
constexpr int kind_count = int(sizeof(kinds) / sizeof(kinds[0]));
constexpr int cell = 24, columns = 18;

// A sequence of kinds in which every ordered pair (a, b), a == b included, follows once: an
// Euler circuit of the complete directed graph with loops (Hierholzer's walk), n * n + 1 long.
std::vector<int> every_pair_once(int n)
{
  std::vector<int> next(n, 0), stack{0}, walk;
  while (!stack.empty())
  {
    int v = stack.back();
    if (next[v] < n)
      stack.push_back(next[v]++);
    else
    {
      walk.push_back(v);
      stack.pop_back();
    }
  }
  std::reverse(walk.begin(), walk.end());
  return walk;
}

uint8_t channel(const guisnap::Image &img, int x, int y, int c) { return img.rgba[(size_t(y) * img.w + x) * 4 + c]; }
} // namespace

TEST(DrawOrder, TheSequenceHoldsEveryPairOnce)
{
  for (int n : {1, 3, kind_count})
  {
    std::vector<int> seq = every_pair_once(n);
    ASSERT_EQ(seq.size(), size_t(n * n + 1));
    std::vector<int> seen(size_t(n * n), 0);
    for (size_t i = 1; i < seq.size(); i++)
      seen[size_t(seq[i - 1] * n + seq[i])]++;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n * n) << n;
  }
}

TEST(DrawOrder, EveryItemDrawsRightAfterEveryOther)
{
  ASSERT_TRUE(VideoEnv::ok) << VideoEnv::err;
  VxTempDir tmp;
  std::string pic = make_readme_atlas(tmp);
  std::vector<int> seq = every_pair_once(kind_count);
  int rows = (int(seq.size()) + columns - 1) / columns;
  std::string scene = "size " + std::to_string(columns * cell) + " " + std::to_string(rows * cell) + "\nclear ff182030\n";
  for (size_t i = 0; i < seq.size(); i++)
    scene += place(kinds[seq[i]].lines, int(i % columns) * cell, int(i / columns) * cell, pic);
  std::string scene_file = tmp.write("pairs.scene", scene), ref_file = tmp / "pairs.ref.png";
  std::string cmd = "/usr/bin/python3 " + tool_dir + "/guiReference.py " + scene_file + " --out " + ref_file + " > " +
                    (tmp / "ref.log") + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << VxTempDir::read(tmp / "ref.log");
  guisnap::Image ref;
  std::string err;
  ASSERT_TRUE(guisnap::read_png(ref_file.c_str(), ref, err)) << err;

  for (bool driver : {false, true})
  {
    SCOPED_TRACE(driver ? "driver material" : "shader dump");
    ASSERT_TRUE(guisnap::select_material_path(driver, err)) << err;
    guisnap::Image img;
    ASSERT_TRUE(guisnap::render_scene(scene, img, err)) << err;
    ASSERT_EQ(img.w, ref.w);
    ASSERT_EQ(img.h, ref.h);
    for (size_t i = 0; i < seq.size(); i++)
    {
      const Kind &k = kinds[seq[i]];
      int x0 = int(i % columns) * cell, y0 = int(i / columns) * cell, off = 0, worst = 0;
      for (int y = y0; y < y0 + cell; y++)
        for (int x = x0; x < x0 + cell; x++)
        {
          int d = 0;
          for (int c = 0; c < 4; c++)
            d = std::max(d, abs(int(channel(img, x, y, c)) - int(channel(ref, x, y, c))));
          worst = std::max(worst, d);
          off += d > k.tol;
        }
      if (off > k.maxOff)
        ADD_FAILURE() << k.name << (i ? std::string(" after ") + kinds[seq[i - 1]].name : std::string(" first")) << " (cell "
                      << i << " at " << x0 << "," << y0 << "): " << off << " pixels off by more than " << k.tol
                      << " (largest " << worst << ")";
    }
  }
}

// A picture of an atlas made as the README shows draws the pixels of its PNG, one to one (a
// PNG holds what a screen shows; read as sRGB it came out darker and more saturated).
TEST(DrawOrder, APictureDrawsItsPngsOwnPixels)
{
  ASSERT_TRUE(VideoEnv::ok) << VideoEnv::err;
  VxTempDir tmp;
  std::string pic = make_readme_atlas(tmp), err;
  guisnap::Image png;
  ASSERT_TRUE(guisnap::read_png((tmp / "atlas.png").c_str(), png, err)) << err;
  ASSERT_EQ(png.w, 32);
  for (bool driver : {false, true})
  {
    SCOPED_TRACE(driver ? "driver material" : "shader dump");
    ASSERT_TRUE(guisnap::select_material_path(driver, err)) << err;
    guisnap::Image img;
    ASSERT_TRUE(
      guisnap::render_scene("size 16 16\nclear ff000000\ncolor ffffffff\npicture " + pic + " 0 0 16 16\n", img, err))
      << err;
    int worst = 0, wx = 0, wy = 0;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        for (int c = 0; c < 4; c++)
        {
          int d = abs(int(channel(img, x, y, c)) - int(channel(png, 16 + x, y, c)));
          if (d > worst)
            worst = d, wx = x, wy = y;
        }
    EXPECT_LE(worst, 1) << "pixel " << wx << "," << wy;
  }
}
