// The generated images are stable, differ from one another, and the TGA files the tool writes
// read back in Pillow (an independent reader) as the same pixels.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "imageFixtures.h"

TEST(ImageFixtures, StableAndDistinct)
{
  auto a = fixtures::all(64, 48), b = fixtures::all(64, 48);
  ASSERT_EQ(a.size(), 4u);
  for (size_t i = 0; i < a.size(); i++)
  {
    EXPECT_EQ(a[i].bgra, b[i].bgra) << a[i].name;
    EXPECT_EQ(a[i].bgra.size(), size_t(64 * 48 * 4));
    for (size_t j = i + 1; j < a.size(); j++)
      EXPECT_NE(a[i].bgra, a[j].bgra);
  }
  // The UI art has transparent, translucent and opaque pixels.
  int seen[3] = {0, 0, 0};
  for (size_t i = 3; i < a[1].bgra.size(); i += 4)
    seen[a[1].bgra[i] == 0 ? 0 : a[1].bgra[i] == 255 ? 2 : 1]++;
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
}

TEST(ImageFixtures, TgaReadsBackInPillow)
{
  char dir[] = "/tmp/vx_fixtures_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  for (const fixtures::Image &im : fixtures::all(37, 21))
  {
    std::string tga = std::string(dir) + "/" + im.name + ".tga", raw = std::string(dir) + "/" + im.name + ".bgra";
    ASSERT_TRUE(fixtures::write_tga(im, tga.c_str()));
    FILE *f = fopen(raw.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(im.bgra.data(), 1, im.bgra.size(), f);
    fclose(f);
    std::string cmd =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "ok = im.size == (37, 21) and im.convert('RGBA').tobytes('raw', 'BGRA') == open(sys.argv[2], 'rb').read(); "
      "sys.exit(0 if ok else 1)\" " +
      tga + " " + raw;
    EXPECT_EQ(system(cmd.c_str()), 0) << im.name;
    unlink(tga.c_str());
    unlink(raw.c_str());
  }
  rmdir(dir);
}
