// Message boxes through the engine's headless backend with localized texts, and the
// platform's constant answers.
#include <native/launcherPlatform.h>

#include <vyxlTestSupport.h>

#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_messageBox.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_localization.h>

#include <string.h>

using namespace vyxltest;

namespace
{
// The first column is the key and the fixture loads the Russian column. A key may hold blanks, as
// "Morvex Launcher" does.
const char CSV[] = "<ID|readonly|noverify>;<English>;<Russian>;<Comments>\n"
                   "ask_text;Download the game now?;Скачать игру сейчас?;\n"
                   "ask_caption;Question;Вопрос;\n"
                   "Morvex Launcher;Morvex Launcher;Лаунчер Morvex;\n"
                   "launcher_update_ready;An update is ready.;Обновление готово.;\n";

struct MessageBoxTest : ::testing::Test
{
  // The texts are loaded before each test because TearDown drops them; if loading fails, the
  // ASSERT keeps the test body from running.
  void SetUp() override
  {
    start_log_capture();
    set_main_thread();
    MemGeneralLoadCB csv(CSV, int(strlen(CSV)));
    ASSERT_TRUE(load_localization_csv(csv, "Russian"));
  }
  void TearDown() override
  {
    // The answer is process-wide, so a test that chose 2 must not leave it for the next one.
    set_headless_message_box_answer(1);
    shutdown_localization();
    set_log_filter_hook(nullptr);
  }
  // Builds the whole log line for an exact comparison. Flags are passed in decimal and printed in
  // hexadecimal: 770 becomes 0x302, 1024 becomes 0x400 and 256 becomes 0x100.
  static std::string shown(const char *caption, const char *text, int flags, const char *answer)
  {
    char line[512];
    snprintf(line, sizeof(line), "message box (headless) caption=\"%s\" text=\"%s\" flags=0x%X answer=%s", caption, text,
      flags, answer);
    return line;
  }
};

TEST_F(MessageBoxTest, QuestionsAreAnsweredByTheFirstButton)
{
  // Answers count buttons from 1: the first is "Yes" and gives true, the second is "No" and gives
  // false.
  set_headless_message_box_answer(1);
  EXPECT_TRUE(ask_question_message("ask_text", "ask_caption"));
  EXPECT_TRUE(logged_exactly(shown("Вопрос", "Скачать игру сейчас?", 770, "Yes")));
  set_headless_message_box_answer(2);
  EXPECT_FALSE(ask_question_message("ask_text", "ask_caption"));
  EXPECT_TRUE(logged_exactly(shown("Вопрос", "Скачать игру сейчас?", 770, "No")));
}

TEST_F(MessageBoxTest, InformationAndErrorBoxes)
{
  EXPECT_EQ(show_info_message("launcher_update_ready", "Morvex Launcher"), 1);
  EXPECT_TRUE(logged_exactly(shown("Лаунчер Morvex", "Обновление готово.", 1024, "OK")));
  EXPECT_EQ(show_error_message("Something broke: 42", "Fatal error"), 1);
  // Keys without a text are shown as themselves.
  EXPECT_TRUE(logged_exactly(shown("Fatal error", "Something broke: 42", 256, "OK")));
  // A null text opens no box and returns -1, so the count below stays at the two boxes shown
  // before.
  EXPECT_EQ(show_error_message(nullptr, "Fatal error"), -1);
  EXPECT_EQ(count_logged("message box (headless)"), 2);
}

TEST(PlatformAnswers, AreConstant)
{
  EXPECT_STREQ(get_platform(), "osx");
  // On two char pointers EXPECT_EQ compares addresses, so each call has to return the same string
  // object, not just equal text.
  EXPECT_EQ(get_platform(), get_platform());
  EXPECT_FALSE(is_nvidia());
  EXPECT_FALSE(is_steamos());
  EXPECT_FALSE(is_windows_xp());
  EXPECT_FALSE(is_windows_64bit());
  EXPECT_FALSE(is_windows_sse41());
  EXPECT_FALSE(is_another_instance_running());
  // There is no result to check; the call only has to return.
  minimize_window();
}
} // namespace
