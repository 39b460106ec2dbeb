// The picture drawing against each shape's own geometry (covered area and colour, inside and
// outside points), the source errors by line, and the program end to end: a PNG that ddsxMaker
// turns into a texture of the same size, and a BMP with alpha that ImageMagick reads back as
// the picture drawn.
#include "pictureDraw.h"

#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{
struct Px
{
  int b, g, r, a;
};
Px at(const Picture &p, int x, int y)
{
  const uint8_t *q = &p.bgra[(size_t(y) * p.w + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}
// The covered area in pixels: the sum of alpha over the picture.
double area(const Picture &p)
{
  double sum = 0;
  for (size_t i = 3; i < p.bgra.size(); i += 4)
    sum += p.bgra[i] / 255.0;
  return sum;
}
Picture draw(const std::string &src)
{
  Picture p;
  std::string err;
  EXPECT_TRUE(draw_picture(src, p, err)) << err;
  return p;
}
} // namespace

TEST(PictureMaker, ShapesCoverTheirGeometry)
{
  const double PI = 3.14159265358979323846;
  struct Case
  {
    const char *source;
    double area;      // expected covered pixels
    double tolerance; // 4 x 4 samples a pixel: an edge through samples loses up to an eighth of its pixels
    int inX, inY, outX, outY;
  } cases[] = {
    {"size 40 30\nrect 5 4 25 14 ff102030\n", 200, 0.01, 5, 4, 25, 14},
    {"size 40 30\nrect 5.5 4 25 14 ff102030\n", 195, 0.1, 6, 10, 4, 10},
    {"size 40 40\ncircle 20 20 10 ff102030\n", PI * 100, 3, 20, 20, 20, 31},
    {"size 40 40\nroundrect 0 0 40 20 6 ff102030\n", 800 - (4 - PI) * 36, 3, 20, 10, 0, 0},
    {"size 40 40\narc 20 20 10 15 0 360 ff102030\n", PI * (225 - 100), 4, 20, 7, 20, 20},
    {"size 40 40\narc 20 20 10 15 90 270 ff102030\n", PI * (225 - 100) / 2, 4, 20, 33, 20, 7},
    {"size 40 40\npolygon ff102030 0 0 20 0 0 20\n", 200, 3, 2, 2, 19, 19},
    {"size 10 10\nfill 80102030\n", 50.2, 0.5, 0, 0, -1, -1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.source);
    const Picture p = draw(c.source);
    EXPECT_NEAR(area(p), c.area, c.tolerance);
    const Px in = at(p, c.inX, c.inY);
    EXPECT_EQ(in.r, 0x10);
    EXPECT_EQ(in.g, 0x20);
    EXPECT_EQ(in.b, 0x30);
    EXPECT_GT(in.a, 0);
    if (c.outX >= 0)
    {
      EXPECT_EQ(at(p, c.outX, c.outY).a, 0);
    }
  }
}

TEST(PictureMaker, LaterShapesLieOverEarlierOnes)
{
  // Half-transparent white over opaque red: opaque, half way between them.
  const Picture p = draw("size 4 4\nfill ffff0000\nrect 0 0 4 4 80ffffff\n");
  const Px v = at(p, 1, 1);
  EXPECT_EQ(v.a, 255);
  EXPECT_EQ(v.r, 255);
  EXPECT_NEAR(v.g, 128, 1);
  EXPECT_NEAR(v.b, 128, 1);
  // Over nothing, the colour stays as it is and only the alpha is the shape's.
  const Picture q = draw("size 4 4\ncircle 2 2 8 40336699 # a comment\n");
  EXPECT_EQ(at(q, 0, 0).r, 0x33);
  EXPECT_EQ(at(q, 0, 0).a, 0x40);
}

TEST(PictureMaker, BadSourcesNameTheirLine)
{
  struct Case
  {
    const char *source, *error;
  } cases[] = {
    {"", "line 1: no size given"},
    {"# nothing\nrect 0 0 1 1 ff000000\n", "line 2: the size comes first"},
    {"size 0 10\n", "line 1: size must be whole numbers from 1 to 4096"},
    {"size 10 10\nsize 5 5\n", "line 2: the size is given once"},
    {"size 10 10\n\nrect 0 0 1 ff000000\n", "line 3: rect takes 4 numbers and a colour"},
    {"size 10 10\ncircle 1 x 3 ff000000\n", "line 2: circle: a value is not a number"},
    {"size 10 10\ncircle 1 1 3 red\n", "line 2: not a colour: 'red' (AARRGGBB)"},
    {"size 10 10\nstar 1 1\n", "line 2: unknown command 'star'"},
    {"size 10 10\npolygon ff000000 0 0 1 1\n", "line 2: polygon needs a colour and at least three X Y points"},
    {"size 10 10\narc 5 5 4 2 0 90 ff000000\n", "line 2: arc needs 0 <= R0 < R1"},
  };
  for (const Case &c : cases)
  {
    Picture p;
    std::string err;
    EXPECT_FALSE(draw_picture(c.source, p, err)) << c.source;
    EXPECT_EQ(err, c.error) << c.source;
  }
}

TEST(PictureMaker, ProgramWritesAPngThatBecomesATexture)
{
  VxTempDir tmp;
  const std::string src = tmp.write("logo.pic", "size 24 16\nroundrect 0 0 24 16 4 ff3a7bd5\n");
  int status = -1;
  vxtest::command_output(std::string("'") + PICTURE_MAKER + "' '" + src + "' '" + (tmp / "logo.png") + "' 2>&1", &status);
  ASSERT_EQ(status, 0);
  const std::string list = vxtest::command_output(std::string("'") + DDSX_MAKER + "' --png '" + (tmp / "logo.png") +
                                                    "' --format argb --levels 1 -o '" + (tmp / "logo.ddsx") + "' && '" +
                                                    DDSX_MAKER + "' --list '" + (tmp / "logo.ddsx") + "'",
    &status);
  ASSERT_EQ(status, 0) << list;
  EXPECT_NE(list.find("24x16"), std::string::npos) << list;

  const std::string bad = tmp.write("bad.pic", "size 4 4\nrect 0 0 ff000000\n");
  const std::string err =
    vxtest::command_output(std::string("'") + PICTURE_MAKER + "' '" + bad + "' '" + (tmp / "bad.png") + "' 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("line 2: rect takes 4 numbers and a colour"), std::string::npos) << err;
  EXPECT_NE(access((tmp / "bad.png").c_str(), F_OK), 0) << "nothing is written";
}

TEST(PictureMaker, ProgramWritesABmpWithAlphaThatAnotherReaderReadsAsThePicture)
{
  VxTempDir tmp;
  // Rows that differ (the file is stored bottom up), a half-transparent shape and clear corners.
  const std::string text = "size 12 9\nrect 0 0 12 3 ff2080c0\npolygon 80ff4020 0 9 12 9 6 3\n";
  const std::string src = tmp.write("icon.pic", text);
  int status = -1;
  const std::string out =
    vxtest::command_output(std::string("'") + PICTURE_MAKER + "' '" + src + "' '" + (tmp / "icon.bmp") + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string rgba =
    vxtest::command_output("convert '" + (tmp / "icon.bmp") + "' -depth 8 rgba:- 2>/dev/null", &status);
  if (status == 127)
    GTEST_SKIP() << "ImageMagick's convert is not installed";
  ASSERT_EQ(status, 0);
  const Picture want = draw(text);
  ASSERT_EQ(rgba.size(), size_t(want.w) * size_t(want.h) * 4);
  int off = 0;
  for (int y = 0; y < want.h; y++)
    for (int x = 0; x < want.w; x++)
    {
      const Px p = at(want, x, y);
      const uint8_t *q = reinterpret_cast<const uint8_t *>(rgba.data()) + (size_t(y) * want.w + x) * 4;
      const int alpha = q[3];
      // Colour counts where there is some to see.
      const bool same = std::abs(alpha - p.a) <= 1 &&
                        (p.a == 0 || (std::abs(q[0] - p.r) <= 1 && std::abs(q[1] - p.g) <= 1 && std::abs(q[2] - p.b) <= 1));
      off += !same;
    }
  EXPECT_EQ(off, 0) << "pixels that differ";
}
