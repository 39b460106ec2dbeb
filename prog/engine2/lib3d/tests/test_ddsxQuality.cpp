// DDSx quality caps: the level each texture quality gives with and without the cap lists, for
// ids of either quality bit, short lists searched from the front and long ones by bisection.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_texMemHooks.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

TEST(DdsxQuality, CapsByQualityAndList)
{
  struct Case
  {
    int texQuality;
    TextureId id;
    int expected;
  } cases[] = {
    // lists: medium {5 (and 4: the same record), 9 + the padding below}, low {7, 9}
    {0, 5, 1},
    {0, 4, 1},
    {0, 7, 2},
    {0, 6, 2},
    {0, 9, 2},
    {0, 11, 0},
    {0, -1, 0},
    {1, 5, 1},
    {1, 7, 2},
    {1, 11, 1},
    {2, 5, 2},
    {2, 7, 2},
    {3, 7, 3},
    {3, 5, 3},
  };
  int prev = tex_quality;
  for (int longList = 0; longList < 2; longList++)
  {
    ddsx::clear_medium_quality_tex_ids();
    ddsx::clear_low_quality_tex_ids();
    tex_quality = 0;
    EXPECT_EQ(ddsx::get_capped_tex_quality(5), 0) << "empty lists change nothing";
    ddsx::add_medium_quality_tex_id(9);
    ddsx::add_medium_quality_tex_id(5);
    ddsx::add_medium_quality_tex_id(4); // the same record as 5: kept once
    ddsx::add_medium_quality_tex_id(-1);
    ddsx::add_low_quality_tex_id(7);
    ddsx::add_low_quality_tex_id(9);
    ddsx::add_low_quality_tex_id(9);
    if (longList)
      for (int i = 100; i < 140; i += 2) // bisection over more than 4 ids, either side of ours
      {
        ddsx::add_medium_quality_tex_id(i);
        ddsx::add_low_quality_tex_id(i + 1);
        ddsx::add_low_quality_tex_id(i - 99 + 40);
      }
    for (const Case &c : cases)
    {
      tex_quality = c.texQuality;
      EXPECT_EQ(ddsx::get_capped_tex_quality(c.id), c.expected)
        << "quality " << c.texQuality << " id " << c.id << (longList ? " (long lists)" : "");
    }
  }
  ddsx::clear_medium_quality_tex_ids();
  ddsx::clear_low_quality_tex_ids();
  tex_quality = 0;
  EXPECT_EQ(ddsx::get_capped_tex_quality(7), 0);
  tex_quality = prev;
}
