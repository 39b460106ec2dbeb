// Loading tables and choosing the language: the launcher's loader over the main.csv
// fixture, file and settings-driven loaders, the preferred language from the system's
// environment or a forced language, the translation choice and locale codes.
#include "locTestUtil.h"

#include "internal/locTable.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <startup/vx_settings.h>

using namespace loctest;

namespace
{
const std::string MAIN_CSV = std::string(VX_TEST_DATA_DIR) + "/main.csv";

// Loads the fixture from memory as one language; a null lang leaves the choice to the preferred
// language.
bool load_main(const char *lang)
{
  std::string bytes = read_file(MAIN_CSV);
  // read_file returns an empty string when the file can't be opened, so without this check a
  // missing fixture would show up only as puzzling failures later on.
  EXPECT_GT(bytes.size(), 40000u);
  MemGeneralLoadCB cb(bytes.data(), int(bytes.size()));
  return load_localization_csv(cb, lang);
}

// EXPECT is used instead of ASSERT because gtest's ASSERT macros return without a value and so
// can't be used in a function that returns a DataBlock.
DataBlock settings_from(const char *text)
{
  DataBlock blk;
  EXPECT_TRUE(blk.loadFromText(text, int(strlen(text)), "test.blk")) << text;
  return blk;
}

// The env member is destroyed with the fixture, after TearDown has run, so the process's own
// variables come back only once the localization state is gone.
struct LocLoad : LocFixture
{
  ScopedEnv env;
  void SetUp() override
  {
    LocFixture::SetUp();
    // Fixes the system language to English and removes the other three variables, so the locale of
    // the machine running the tests can't change a result.
    env.onlyLanguageVar("LANGUAGE", "en");
  }
  void TearDown() override
  {
    // Drops the shared settings, so the langAlias block added by one test does not reach the next.
    reset_settings_blks();
    LocFixture::TearDown();
  }
};
} // namespace

// The plural columns tell the rules apart. The form for 1 is 0 in each of these languages; the
// Slavic ones give 1 for 2 and 2 for 5, while English, German and French give 1 for both.
TEST_F(LocLoad, MainCsvInEveryLanguage)
{
  struct Case
  {
    const char *lang;
    const char *play, *quote, *multiline, *escape;
    int pluralOf2, pluralOf5;
  } cases[] = {
    {"English", "Play", "He said \"Play!\"", "Line one\r\nLine two", "Tab\there\nnext line", 1, 1},
    {"Russian", "Играть", "Он сказал: \"Играй!\"", "Строка один\r\nСтрока два", "Табуляция\tздесь\nследующая строка", 1, 2},
    {"German", "Spielen", "Er sagte: \"Spiel!\"", "Zeile eins\r\nZeile zwei", "Tab\thier\nnächste Zeile", 1, 1},
    {"French", "Jouer", "Il a dit : \"Joue !\"", "Ligne un\r\nLigne deux", "Tab\tici\nligne suivante", 1, 1},
    {"Polish", "Graj", "Powiedział: \"Graj!\"", "Linia pierwsza\r\nLinia druga", "Tab\ttutaj\nnastępna linia", 1, 2},
    {"Czech", "Hrát", "Řekl: \"Hraj!\"", "Řádek jedna\r\nŘádek dva", "Tab\tzde\ndalší řádek", 1, 2},
  };
  for (const Case &c : cases)
  {
    // Loads add to the table that is already there, so without a shutdown the texts of the
    // previous language could hide a key this one failed to load.
    shutdown_localization();
    ASSERT_TRUE(load_main(c.lang)) << c.lang;
    EXPECT_STREQ(get_localized_text("play/button"), c.play) << c.lang;
    EXPECT_STREQ(get_localized_text("quote/sample"), c.quote) << c.lang;
    // This text has a real CR LF inside quotes, which must survive unchanged; the tab and line
    // feed of the escape sample are expected as real control characters as well.
    EXPECT_STREQ(get_localized_text("multiline/sample"), c.multiline) << c.lang;
    EXPECT_STREQ(get_localized_text("escape/sample"), c.escape) << c.lang;
    EXPECT_EQ(get_plural_form(1), 0) << c.lang; // the language's rule is set on load
    EXPECT_EQ(get_plural_form(2), c.pluralOf2) << c.lang;
    EXPECT_EQ(get_plural_form(5), c.pluralOf5) << c.lang;
    Tab<const char *> keys, texts;
    get_loc_table_contents(keys, texts);
    // The number of keys does not depend on the language, because an empty cell still enters its
    // key, with an empty text.
    EXPECT_EQ(keys.size(), 321) << c.lang;
  }
  // From here on the checks read the Czech table, left loaded by the last row of the loop.
  EXPECT_STREQ(get_localized_text("semicolon/sample"), "Jedna; dvě; tři");
  EXPECT_STREQ(get_localized_text("partial/only_english"), ""); // an empty cell
  EXPECT_STREQ(get_localized_text("news/item_149/title"), "Novinka 149");
  EXPECT_STREQ(get_localized_text("news/item_042/body"), "Více o aktualizaci 42.0");
  EXPECT_STREQ(get_localized_text("Case/Key"), "Nejdřív velké");
  EXPECT_STREQ(get_localized_text("case/key"), "Malé potom");
  // Plain lookup tells "Case/Key" from "case/key". With true as the second argument, case is
  // ignored and "CASE/KEY" matches both, and the result is the text of "Case/Key".
  EXPECT_STREQ(get_localized_text_by_handle(find_localized_text_handle("CASE/KEY", true)), "Nejdřív velké");
}

// The order of choice is the language asked for, then the preferred language, then the first
// column. For "Japanese" with the system set to "pl" the fixture has no such column, so Polish is
// read. With the system set to "ja_JP.UTF-8" neither choice names a column, and the first one,
// English, is read.
TEST_F(LocLoad, LanguageFallsBackToPreferredThenFirstColumn)
{
  struct Case
  {
    const char *var, *value; // what the system says
    const char *lang;        // asked for (null: the preferred language)
    const char *play;
    int pluralOf5;
  } cases[] = {
    {"LANGUAGE", "ru", nullptr, "Играть", 2},
    {"LANGUAGE", "de:ru", nullptr, "Spielen", 1},
    {"LANGUAGE", "pl", "Japanese", "Graj", 2},   // no Japanese column: the preferred one
    {"LANG", "en_US.UTF-8", nullptr, "Play", 1}, // "en-US" names no column: the first one
    {"LANG", "ja_JP.UTF-8", "Japanese", "Play", 1},
    {"LC_ALL", "C", nullptr, "Play", 1},
  };
  for (const Case &c : cases)
  {
    // Declared inside the loop so that each row's variables are undone before the next row sets
    // its own.
    ScopedEnv scoped;
    scoped.onlyLanguageVar(c.var, c.value);
    shutdown_localization();
    ASSERT_TRUE(load_main(c.lang)) << c.value;
    EXPECT_STREQ(get_localized_text("play/button"), c.play) << c.value;
    // The plural rule must follow the column that was read, not the name asked for: asking for
    // Japanese and getting Polish gives form 2 for 5, which is the Polish answer.
    EXPECT_EQ(get_plural_form(5), c.pluralOf5) << c.value; // the rule of the column read
  }
}

// The first entry of a LANGUAGE list wins, so "uk:ru" gives Ukrainian. A code without a known name
// is returned as it stands, as "xx" shows, so callers can't count on getting a full language name.
TEST_F(LocLoad, PreferredLanguageFromSystem)
{
  struct Case
  {
    const char *var, *value, *expected;
  } cases[] = {
    {"LANGUAGE", "ru", "Russian"},
    {"LANGUAGE", "uk:ru", "Ukrainian"},
    {"LANG", "cs_CZ.UTF-8", "cs-CZ"}, // a code with a region is kept as it is
    {"LC_MESSAGES", "zh", "Chinese"},
    {"LC_ALL", "C", "English"}, // no preference: "en"
    {"LANG", nullptr, "English"},
    {"LANGUAGE", "xx", "xx"},
  };
  for (const Case &c : cases)
  {
    // Restores the variables at the end of each row; the fixture's env has already set LANGUAGE to
    // "en", and that is what comes back.
    ScopedEnv scoped;
    scoped.onlyLanguageVar(c.var, c.value);
    EXPECT_STREQ(get_preferred_language(), c.expected) << (c.value ? c.value : "(none)");
  }
}

TEST_F(LocLoad, ForcedLanguageAndAliases)
{
  DataBlock *settings = get_settings_blk();
  ASSERT_NE(settings, nullptr);
  // Aliases are looked up under the forced name, and their value is used exactly as written:
  // "lowercase" keeps its small letter and "" stays empty. A name without an alias gets a capital
  // first letter, so "english" becomes "English", while "1st" has no letter there to raise.
  DataBlock *aliases = settings->addBlock("langAlias");
  aliases->setStr("brit", "British");
  aliases->setStr("lowerAlias", "lowercase");
  aliases->setStr("emptyAlias", "");
  struct Case
  {
    const char *forced, *expected;
  } cases[] = {
    {"english", "English"},
    {"German", "German"},
    {"brit", "British"},
    {"lowerAlias", "lowercase"},
    {"emptyAlias", ""},
    {"1st", "1st"},
  };
  for (const Case &c : cases)
  {
    set_forced_language(c.forced);
    // This holds for "emptyAlias" too: what counts is that a name was forced, not that its alias
    // leads to a non-empty language.
    EXPECT_TRUE(has_forced_language());
    EXPECT_STREQ(get_preferred_language(), c.expected) << c.forced;
  }
  // An empty name clears the forced language just as null does, and the preferred language is
  // taken from the system again.
  set_forced_language("");
  EXPECT_FALSE(has_forced_language());
  EXPECT_STREQ(get_preferred_language(), "English"); // the system's again
  set_forced_language("french");
  set_forced_language(nullptr);
  EXPECT_FALSE(has_forced_language());
}

// The preferred language, Russian here, is chosen if the full_translation list holds it in
// whatever letter case; otherwise default_lang is taken, and English if that is not set. A macosx
// block inside the list replaces the outer entries: in the fifth row the outer "Russian" no longer
// counts, so the result is "Czech".
TEST_F(LocLoad, TranslationChoice)
{
  env.onlyLanguageVar("LANGUAGE", "ru");
  struct Case
  {
    const char *settings, *expected;
  } cases[] = {
    {"full_translation{ lang:t=\"English\"; lang:t=\"russian\"; }", "Russian"},
    {"full_translation{ lang:t=\"English\"; } default_lang:t=\"German\"", "German"},
    {"full_translation{ lang:t=\"English\"; }", "English"},
    {"", "English"},
    {"full_translation{ lang:t=\"Russian\"; macosx{ lang:t=\"English\"; } } default_lang:t=\"Czech\"", "Czech"},
    {"full_translation{ macosx{ lang:t=\"RUSSIAN\"; } }", "Russian"},
  };
  // The result is spelled as the preferred language has it, not as the settings do: both "russian"
  // and "RUSSIAN" come back as "Russian".
  for (const Case &c : cases)
    EXPECT_STREQ(select_translation_language(settings_from(c.settings)), c.expected) << c.settings;
}

// Names match without regard to case. An unknown name and a null one both give "en-US", so a
// caller gets a usable code in either case.
TEST_F(LocLoad, LocaleCodes)
{
  struct Case
  {
    const char *lang, *code;
  } cases[] = {
    {"TChinese", "zh-SG"},
    {"tchinese", "zh-SG"},
    {"HChinese", "zh-CN"},
    {"Russian", "ru-RU"},
    {"ENGLISH", "en-US"},
    {"Norwegian", "no-NO"},
    {"Klingon", "en-US"},
    {nullptr, "en-US"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(get_language_locale_code(c.lang), c.code) << (c.lang ? c.lang : "(null)");
}

TEST_F(LocLoad, FileLoaders)
{
  ScratchDir dir;
  std::string plain = dir.write("plain.csv", "a;a0;a1\nb;b0;b1\n");
  std::string withHeader = dir.write("hdr.csv", "id;<English>;<Polish>\na;A en;A pl\nc;C en;C pl\n");
  // Column 1 is the second cell after the key, which makes the text of "a" "a1" and not "a0".
  ASSERT_TRUE(load_loc_table_file(plain.c_str(), 1));
  EXPECT_STREQ(get_localized_text("a"), "a1");
  // -1 means that no plural rule is set. The column loader has only a number to go by, so it can't
  // know which language it read.
  EXPECT_EQ(get_plural_form(5), -1); // a column by index names no language
  // No shutdown comes before this load on purpose: the second file is merged into the first, which
  // the next checks show for "a" (replaced) and "b" (kept).
  ASSERT_TRUE(load_loc_table_file_for_language(withHeader.c_str(), "Polish"));
  EXPECT_STREQ(get_localized_text("a"), "A pl"); // new texts replace, other keys stay
  EXPECT_STREQ(get_localized_text("b"), "b1");
  EXPECT_EQ(get_plural_form(5), 2);
  EXPECT_FALSE(load_loc_table_file((dir.path + "/none.csv").c_str(), 0));
  EXPECT_FALSE(load_loc_table_file_for_language((dir.path + "/none.csv").c_str(), "English"));
  std::string headerOnly = dir.write("header_only.csv", "id;<English>\n");
  // A header with no records after it is a failed load, the same as a file that does not exist.
  EXPECT_FALSE(load_loc_table_file_for_language(headerOnly.c_str(), "English"));
  // The three failed loads above left the texts already in memory as they were.
  EXPECT_STREQ(get_localized_text("c"), "C pl");
}

// One bad file makes the result false but does not stop the loop: the file listed after the
// missing one is still read. Files are read in the order listed, so for a key in both the last
// file wins.
TEST_F(LocLoad, StartupLoadsEveryListedFile)
{
  ScratchDir dir;
  std::string a = dir.write("a.csv", "k1;one\nshared;from a\n");
  std::string b = dir.write("b.csv", "k2;two\nshared;from b\n");
  std::string blk = "locTable{ file:t=\"" + a + "\"; file:t=\"" + dir.path + "/missing.csv\"; file:t=\"" + b +
                    "\"; } locTableFull{ file:t=\"x\"; }";
  // The 0 is the column to read from each file; these files have no header record.
  EXPECT_FALSE(startup_localization(settings_from(blk.c_str()), 0));
  EXPECT_STREQ(get_localized_text("k1"), "one");
  EXPECT_STREQ(get_localized_text("k2"), "two");
  EXPECT_STREQ(get_localized_text("shared"), "from b");
  EXPECT_EQ(count_logged("can't load localization table from " + dir.path + "/missing.csv"), 1);
  EXPECT_EQ(count_logged("locTableFull block not supported for startup_localization"), 1);

  shutdown_localization();
  std::string good = "locTable{ file:t=\"" + a + "\"; }";
  EXPECT_TRUE(startup_localization(settings_from(good.c_str()), 0));
  // Settings without a locTable block are no error: there is nothing to load, and the result is
  // true.
  EXPECT_TRUE(startup_localization(settings_from(""), 0));
}

TEST_F(LocLoad, StartupFullOrderAndLanguages)
{
  ScratchDir dir;
  std::string a = dir.write("a.csv", "id;<English>;<Russian>\nshared;A en;A ru\n");
  std::string b = dir.write("b.csv", "id;<English>;<Russian>\nshared;B en;B ru\nonly_b;b;бэ\n");
  std::string files = "locTable{ file:t=\"" + a + "\"; file:t=\"" + b + "\"; }";
  // Unlike startup_localization, this loader picks the column by the header's language name, so
  // the plural rule is set along with the texts.
  ASSERT_TRUE(startup_localization_full(settings_from(files.c_str()), "Russian"));
  EXPECT_STREQ(get_localized_text("shared"), "B ru");
  EXPECT_EQ(get_plural_form(5), 2);

  shutdown_localization();
  // With reverseLoad the order becomes b.csv, then a.csv, so "shared" ends with the text from
  // a.csv. "only_b" is still present, because the reversal changes which file wins and not which
  // files are read.
  ASSERT_TRUE(startup_localization_full(settings_from((files + " reverseLoad:b=yes").c_str()), "English"));
  EXPECT_STREQ(get_localized_text("shared"), "A en"); // the first-listed file is read last
  EXPECT_STREQ(get_localized_text("only_b"), "b");
  EXPECT_EQ(get_plural_form(5), 1);

  // the language comes from the settings when none is given
  shutdown_localization();
  // The system language must be Russian as well: the settings only list what is on offer, and the
  // choice falls on Russian because it is both preferred and listed.
  env.onlyLanguageVar("LANGUAGE", "ru");
  std::string chosen = files + " full_translation{ lang:t=\"Russian\"; }";
  ASSERT_TRUE(startup_localization_full(settings_from(chosen.c_str()), nullptr));
  EXPECT_STREQ(get_localized_text("only_b"), "бэ");

  // a failed file is logged, the others load
  shutdown_localization();
  // The missing file is listed first, so this also shows that a failure at the start does not keep
  // the later file from loading.
  std::string withMissing = "locTable{ file:t=\"" + dir.path + "/gone.csv\"; file:t=\"" + a + "\"; }";
  EXPECT_FALSE(startup_localization_full(settings_from(withMissing.c_str()), "English"));
  EXPECT_STREQ(get_localized_text("shared"), "A en");
  EXPECT_EQ(count_logged("can't load localization table from " + dir.path + "/gone.csv"), 1);
}

TEST_F(LocLoad, MultiLanguageTable)
{
  // The macosx block replaces the outer entries of text_translation, so "Ignored" is not a loaded
  // language while German, English and Japanese are. The parameter names a, b and c carry no
  // meaning here; only the values do.
  std::string blk = "locTableFull{ file:t=\"" + MAIN_CSV +
                    "\"; } text_translation{ l:t=\"Ignored\"; macosx{ a:t=\"German\"; b:t=\"English\"; "
                    "c:t=\"Japanese\"; } }";
  // Succeeds although the fixture has no Japanese column; a listed language without a column only
  // leaves its lookups at null.
  ASSERT_TRUE(startup_localization_full(settings_from(blk.c_str()), "English"));
  EXPECT_STREQ(get_localized_text_for_language("play/button", "German"), "Spielen");
  EXPECT_STREQ(get_localized_text_for_language("play/button", "English"), "Play");
  EXPECT_STREQ(get_localized_text_for_language("quote/sample", "German"), "Er sagte: \"Spiel!\"");
  EXPECT_EQ(get_localized_text_for_language("play/button", "Japanese"), nullptr); // no column
  EXPECT_EQ(get_localized_text_for_language("play/button", "Ignored"), nullptr);
  // Lookup for a given language returns null for an unknown key, unlike get_localized_text, which
  // returns the key itself. Callers must check before using the result.
  EXPECT_EQ(get_localized_text_for_language("no/such/key", "German"), nullptr);
  EXPECT_EQ(get_plural_form_for_language("German", 2), 1);
  // -1 is the answer for a language without a column, for one that was not listed and for a null
  // name.
  EXPECT_EQ(get_plural_form_for_language("Japanese", 2), -1);
  EXPECT_EQ(get_plural_form_for_language("Polish", 2), -1); // not listed
  EXPECT_EQ(get_plural_form_for_language(nullptr, 2), -1);
  EXPECT_STREQ(get_localized_text("play/button"), "play/button"); // no single-language table was listed

  // a new language list keeps the texts of the languages it still names
  std::string other = "locTableFull{ file:t=\"" + MAIN_CSV +
                      "\"; } text_translation{ a:t=\"Czech\"; b:t=\"English\"; c:t=\"Russian\"; d:t=\"Polish\"; }";
  DataBlock otherBlk = settings_from(other.c_str());
  // Points the new list at a file that does not exist, so what can still be read after the call
  // was kept from the earlier load and not read again.
  otherBlk.getBlockByName("locTableFull")->setStr("file", "/nonexistent/vx_loc/absent.csv");
  EXPECT_FALSE(startup_localization_full(otherBlk, "English"));
  // German is not in the new list, so its texts are gone even though the load itself failed;
  // English is in both lists and keeps its texts.
  EXPECT_EQ(get_localized_text_for_language("play/button", "German"), nullptr);
  EXPECT_STREQ(get_localized_text_for_language("play/button", "English"), "Play");
  EXPECT_EQ(get_localized_text_for_language("play/button", "Czech"), nullptr); // its file failed
  // The same list with the real file: the languages that had no texts after the failed attempt are
  // now filled in.
  ASSERT_TRUE(startup_localization_full(settings_from(other.c_str()), "English"));
  EXPECT_STREQ(get_localized_text_for_language("play/button", "Czech"), "Hrát");
  EXPECT_STREQ(get_localized_text_for_language("login/password", "Polish"), "Hasło");
  EXPECT_STREQ(get_localized_text_for_language("news/item_100/title", "Russian"), "Новость 100");
  // Czech has its second form for 2 to 4, so 3 gives 1.
  EXPECT_EQ(get_plural_form_for_language("Czech", 3), 1);
}

TEST_F(LocLoad, TruncatedCopiesLoadWhatTheyHold)
{
  std::string bytes = read_file(MAIN_CSV);
  int previous = 0;
  // The first cut is already long enough to hold the whole "launcher_update_ready" record, which
  // is checked in every round. The step of 997 bytes makes the cuts fall at varying places within
  // the records.
  for (size_t cut = 700; cut < bytes.size(); cut += 997)
  {
    shutdown_localization();
    // A copy of exactly the cut length, so a read past the end leaves the vector instead of
    // quietly finding the rest of the file.
    std::vector<char> exact(bytes.begin(), bytes.begin() + long(cut));
    MemGeneralLoadCB cb(exact.data(), int(exact.size()));
    // A record cut in the middle, even within quotes, must not make the load fail.
    ASSERT_TRUE(load_localization_csv(cb, "German")) << cut;
    Tab<const char *> keys, texts;
    get_loc_table_contents(keys, texts);
    // A longer copy may never hold fewer keys than a shorter one.
    EXPECT_GE(int(keys.size()), previous) << cut;
    previous = int(keys.size());
    EXPECT_STREQ(get_localized_text("launcher_update_ready"),
      "Ein Launcher-Update ist bereit. Der Launcher wird neu gestartet.");
  }
  // The last cut lies at most 997 bytes before the end of the file, so only a few of the 321 keys
  // may be missing.
  EXPECT_GE(previous, 315);
}

TEST_F(LocLoad, LargeTableLoads)
{
  // about 4 MB, 12 languages, with quoted and escaped texts
  std::string csv = "id";
  for (int l = 0; l < 12; l++)
    csv += ";<Lang" + std::to_string(l) + ">";
  csv += "\r\n";
  int rows = 0;
  while (csv.size() < (4u << 20))
  {
    csv += "key/" + std::to_string(rows);
    // Cells 0, 3, 6 and 9 are quoted and hold a semicolon; the others are unquoted with a
    // backslash escape. Lang7 falls in the second group, so its cell for row 12345 is written with
    // a backslash and an n and must read as "t", a line feed and "12345_7".
    for (int l = 0; l < 12; l++)
      csv += (l % 3 == 0 ? ";\"t;" : ";t\\n") + std::to_string(rows) + "_" + std::to_string(l) + (l % 3 == 0 ? "\"" : "");
    csv += "\r\n";
    rows++;
  }
  ScratchDir dir;
  std::string path = dir.write("large.csv", csv);
  ASSERT_TRUE(load_loc_table_file_for_language(path.c_str(), "Lang7"));
  Tab<const char *> keys, texts;
  get_loc_table_contents(keys, texts);
  // The keys are numbered and do not repeat, so each row must give exactly one entry.
  EXPECT_EQ(keys.size(), rows);
  EXPECT_STREQ(get_localized_text(("key/" + std::to_string(rows - 1)).c_str()),
    ("t\n" + std::to_string(rows - 1) + "_7").c_str());
  // A row takes about 149 bytes, so 4 MB hold some 28000 rows and number 12345 surely exists.
  EXPECT_STREQ(get_localized_text("key/12345"), "t\n12345_7");
}
