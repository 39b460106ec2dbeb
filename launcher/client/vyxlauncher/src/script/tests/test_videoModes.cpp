// The video mode natives over the render driver's mode list, the display's modes replaced
// through the platform layer.
#include <scriptKit.h>

#include <3d/vx_platformWindow.h>
#include <ioSys/vx_memIo.h>
#include <util/vx_localization.h>

#include <vector>

using namespace scripttest;

namespace
{
// One call of the element content setter. The strings are copies, because fill_video_modes hands
// over text from a local String that is gone once it returns.
struct ContentCall
{
  std::string id, content;
  int mode;
};
std::vector<ContentCall> content_calls;
void record_content(const char *id, const char *content, int mode) { content_calls.push_back({id, content, mode}); }

struct VideoModes : ScriptTest
{
  // The natives keep the setter and the proposed resolution in file-level variables that outlive a
  // test, so both are put in a known state before the script machine opens.
  void SetUp() override
  {
    ScriptTest::SetUp();
    content_calls.clear();
    script::reset_default_resolution();
    script::set_element_content_setter(record_content);
    ASSERT_TRUE(open());
  }
  // Undoes what SetUp and modes() changed outside the fixture, so that the next test doesn't meet
  // this one's modes, setter or kept resolution.
  void TearDown() override
  {
    ScriptTest::TearDown();
    vxwnd::set_display_modes_override(nullptr, -1);
    script::set_element_content_setter(nullptr);
    script::reset_default_resolution();
  }
  // The order given here matters: get_default_resolution picks by position, and fill_video_modes
  // lists the modes as they come.
  static void modes(std::vector<vxwnd::DisplayMode> list)
  {
    vxwnd::set_display_modes_override(list.data(), int(list.size()));
  }
};

// Must stay the same text as resolutionStrToInt logs, or the counts in ModeTexts stay at zero.
const char *const WARNING = "resolutionStrToInt: warning, unexpected video mode string. Expected format: 'INT x INT'";
} // namespace

// A text is split at each single space and must give exactly three pieces. "1920x1080" gives one,
// and the double space adds an empty fourth. The middle piece is not looked at, and strtol reads
// the outer two, so "wide" becomes 0 and "600px" becomes 600.
TEST_F(VideoModes, ModeTexts)
{
  struct
  {
    const char *text;
    int32_t w, h;
    bool warned;
  } cases[] = {
    {"1920 x 1080", 1920, 1080, false},
    {"1920x1080", -1, -1, true},
    {"1920  x 1080", -1, -1, true},
    {"", -1, -1, true},
    {"800 by 600", 800, 600, false},
    {"wide x 600px", 0, 600, false},
    {"1 x 2 x 3", -1, -1, true},
  };
  for (const auto &c : cases)
  {
    // Several cases log the same warning, so each is judged by the increase in the count and not
    // by the total.
    const int before = count_logged(WARNING);
    const std::pair<int32_t, int32_t> wh = script::resolutionStrToInt(c.text);
    EXPECT_EQ(wh.first, c.w) << c.text;
    EXPECT_EQ(wh.second, c.h) << c.text;
    EXPECT_EQ(count_logged(WARNING) - before, c.warned ? 1 : 0) << c.text;
  }
}

TEST_F(VideoModes, DefaultResolutionTriesTheLastModeSecondAndIsKept)
{
  modes({{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}});
  // 640 is narrower than 700, so the last mode is tried next and wins, although 800 x 600 would
  // fit too.
  EXPECT_EQ(eval("::get_default_resolution(700, 500)"), "\"1024 x 768\"");
  EXPECT_EQ(eval("::get_default_resolution(2000, 2000)"), "\"1024 x 768\"") << "kept for the process";
}

TEST_F(VideoModes, DefaultResolutionOrderAndMisses)
{
  modes({{640, 480, 60}, {800, 600, 60}, {1024, 768, 60}, {1280, 720, 60}});
  EXPECT_EQ(eval("::get_default_resolution(5000, 5000)"), "\"\"");
  // nothing fitted, so nothing was kept: the next call looks again, the first mode first
  EXPECT_EQ(eval("::get_default_resolution(600, 400)"), "\"640 x 480\"");
  script::reset_default_resolution();
  // neither first nor last fits the height: then the second, third ...
  EXPECT_EQ(eval("::get_default_resolution(700, 740)"), "\"1024 x 768\"");
}

// With fewer than two modes the native answers an empty text before it compares sizes, so even a
// minimum of 0 x 0 finds nothing.
TEST_F(VideoModes, ASingleModeIsNeverProposed)
{
  modes({{1920, 1080, 60}});
  EXPECT_EQ(eval("::get_default_resolution(0, 0)"), "\"\"");
  modes({{1920, 1080, 60}, {1920, 1080, 30}});
  EXPECT_EQ(eval("::get_default_resolution(0, 0)"), "\"\"") << "a repeated mode is one mode";
}

TEST_F(VideoModes, FillVideoModes)
{
  const char csv[] = "<ID|readonly|noverify>;<English>;<Comments>\nauto;Automatic;\n";
  MemGeneralLoadCB stream(csv, int(strlen(csv)));
  ASSERT_TRUE(load_localization_csv(stream, "English"));
  modes({{1280, 720, 60}, {640, 480, 60}, {1920, 1080, 60}});
  EXPECT_EQ(eval("::fill_video_modes(\"resolution\", 0, 0)"), "null");
  ASSERT_EQ(content_calls.size(), 1u);
  EXPECT_EQ(content_calls[0].id, "resolution");
  EXPECT_EQ(content_calls[0].mode, 2);
  // The hidden empty option comes first and has no line break after it; then "auto", then the
  // modes in the list's own order, unsorted.
  EXPECT_EQ(content_calls[0].content, "option { value:t=\"\"; text:t=\"\"; style:t=\"display: hide;\"; }"
                                      "option { value:t=\"auto\"; text:t=\"Automatic\" }\n"
                                      "option { value:t=\"1280 x 720\"; text:t=\"1280 x 720\" }\n"
                                      "option { value:t=\"640 x 480\"; text:t=\"640 x 480\" }\n"
                                      "option { value:t=\"1920 x 1080\"; text:t=\"1920 x 1080\" }\n");
  // every mode is logged, also those that do not fit; the key stands for itself without a text
  shutdown_localization();
  // 640 x 480 falls below the minimum, while 1280 x 720 just passes the height of 700.
  EXPECT_EQ(eval("::fill_video_modes(\"resolution\", 1000, 700)"), "null");
  ASSERT_EQ(content_calls.size(), 2u);
  EXPECT_EQ(content_calls[1].content, "option { value:t=\"\"; text:t=\"\"; style:t=\"display: hide;\"; }"
                                      "option { value:t=\"auto\"; text:t=\"auto\" }\n"
                                      "option { value:t=\"1280 x 720\"; text:t=\"1280 x 720\" }\n"
                                      "option { value:t=\"1920 x 1080\"; text:t=\"1920 x 1080\" }\n");
  // Two, since both calls above logged each mode once.
  EXPECT_EQ(count_logged("Available video mode: 640 x 480"), 2);
  EXPECT_EQ(count_logged("Available video mode: 1280 x 720"), 2);
  EXPECT_EQ(count_logged("Available video mode: 1920 x 1080"), 2);
}

// The player's choice reaches the game as its config expects it: the "video" block's
// "resolution" of config.blk, which the application layer saves at exit; "auto" leaves the
// screen's size to the game (no resolution at all).
TEST_F(VideoModes, TheChosenModeIsKeptInTheGamesConfig)
{
  DataBlock config;
  config.setStr("language", "English");
  // The services point at this test's local block, so the pointer is cleared again before the
  // block goes out of scope.
  services.configBlk = &config;
  EXPECT_EQ(eval("::get_video_mode()"), "\"auto\"");
  struct Step
  {
    const char *mode;
    const char *result;
    const char *kept; // null: no resolution
  } steps[] = {
    {"1920 x 1080", "true", "1920 x 1080"},
    {"1920x1080", "false", "1920 x 1080"}, // refused: nothing changes
    {"wide x tall", "false", "1920 x 1080"},
    {"1280 x 1024", "true", "1280 x 1024"},
    {"auto", "true", nullptr},
    {"2560 x 1440", "true", "2560 x 1440"},
    {"", "true", nullptr},
  };
  // The steps share one config and build on each other: a refused mode must leave the value of the
  // step before. "wide x tall" has three pieces but reads as 0 x 0, which set_video_mode refuses.
  for (const Step &s : steps)
  {
    SCOPED_TRACE(s.mode);
    EXPECT_EQ(eval(std::string("::set_video_mode(\"") + s.mode + "\")"), s.result);
    const DataBlock *video = config.getBlockByName("video");
    // The null default tells a missing resolution from an empty one. Choosing "auto" removes only
    // the parameter, so the "video" block may still be there.
    const char *r = video ? video->getStr("resolution", nullptr) : nullptr;
    if (s.kept)
    {
      ASSERT_NE(r, nullptr);
      EXPECT_STREQ(r, s.kept);
      EXPECT_EQ(eval("::get_video_mode()"), "\"" + std::string(s.kept) + "\"");
    }
    else
    {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(eval("::get_video_mode()"), "\"auto\"");
    }
  }
  EXPECT_STREQ(config.getStr("language", ""), "English") << "the rest of the config stays";
  // What the game's video settings make of the saved file: the mode's width and height.
  ASSERT_EQ(eval("::set_video_mode(\"1600 x 900\")"), "true");
  const std::string path = dir.path() + "/config.blk";
  ASSERT_TRUE(config.saveToTextFile(path.c_str()));
  // Loaded into a fresh block, so the check sees what the file holds and not what is still in
  // memory.
  DataBlock saved;
  ASSERT_TRUE(saved.load(path.c_str()));
  ASSERT_NE(saved.getBlockByName("video"), nullptr);
  EXPECT_STREQ(saved.getBlockByName("video")->getStr("resolution", ""), "1600 x 900");
  services.configBlk = nullptr;
  EXPECT_EQ(eval("::set_video_mode(\"1600 x 900\")"), "false") << "without a config nothing is kept";
}
