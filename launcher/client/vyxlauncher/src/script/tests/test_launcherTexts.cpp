// The launcher's own texts in every language of its table, as the script reads them.
#include <vyxlTestSupport.h>

#include <ioSys/vx_memIo.h>
#include <util/vx_localization.h>

#include <string>

using namespace vyxltest;

namespace
{
const std::string MAIN_CSV = read_file(VYXL_CONTENT_DIR "/main.csv");

void load_texts(const char *language)
{
  shutdown_localization();
  MemGeneralLoadCB stream(MAIN_CSV.data(), int(MAIN_CSV.size()));
  ASSERT_TRUE(load_localization_csv(stream, language)) << language;
}
} // namespace

// "Remember" keeps the login name for the next start and nothing else: the password is asked
// for at every start. Its label says so in every language: it names the login field as that
// field's own label does, and never promises to stay signed in.
TEST(LauncherTexts, TheRememberLabelSaysItKeepsTheLoginName)
{
  struct Case
  {
    const char *language, *label, *promise;
  } cases[] = {
    {"English", "Remember my login", "signed in"},
    {"Russian", "Запомнить логин", "не выходить"},
    {"German", "Anmeldenamen merken", "angemeldet bleiben"},
  };
  for (const Case &c : cases)
  {
    load_texts(c.language);
    const std::string label = get_localized_text("signin/remember");
    const std::string field = get_localized_text("signin/login");
    EXPECT_EQ(label, c.label) << c.language;
    // the field's label after its first letter, which a sentence may write in lower case
    ASSERT_GT(field.size(), 2u);
    const size_t first = (static_cast<unsigned char>(field[0]) & 0x80) ? 2 : 1;
    EXPECT_NE(label.find(field.substr(first)), std::string::npos) << c.language << ": " << label << " / " << field;
    std::string lower = label;
    for (char &ch : lower)
      ch = char(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower.find(c.promise), std::string::npos) << c.language << ": " << label;
  }
  shutdown_localization();
}
