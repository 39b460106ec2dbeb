// The CSV readers: record and field forms, header search, the multi-language parser, key
// limits and the stand-alone column loader.
#include "locTestUtil.h"

#include <util/vx_locCsv.h>
#include <util/vx_nameMap.h>

#include <map>

using namespace loctest;

namespace
{
// A consumer that behaves like a table: known keys keep their id, texts are replaced.
class RecordingCB final : public ICsvParserCB
{
public:
  // A key's position here is its id, the same number the private ids map holds for it.
  std::vector<std::string> keys;
  // parseCsvColumn stores under slot -1, the default of dump(); parseCsvV2Full stores under the
  // index into its column list.
  std::map<std::pair<int, int>, std::string> texts; // (id, slot) -> text
  // Starts at -2, so a parser that never calls reserveRows can be told from one that reports zero
  // rows.
  int reservedRows = -2;

  void reserveTexts(int) override {}
  int getKeyCount(bool) override { return int(keys.size()); }
  // The buffer comes from malloc because addKey ends its life with free; the two must change
  // together.
  char *allocKey(int, int size) override { return (char *)malloc(size_t(size)); }
  int getKeyId(const char *key, bool) override
  {
    // -1 marks a key not seen before. A repeated key gives its first id: in "a;1\nb;2\na;3\n" the
    // second "a" yields 0, so its text lands on the same entry and replaces "1" with "3".
    auto it = ids.find(key);
    return it == ids.end() ? -1 : it->second;
  }
  void addKey(int, char *key, bool) override
  {
    // The id must be taken before the push, while the size still equals the index the key is about
    // to get. Both containers copy the characters, so the buffer can be freed afterwards.
    ids[key] = int(keys.size());
    keys.push_back(key);
    free(key);
  }
  char *getTextBuffer(int id, int size, int slot) override
  {
    // Filled with 0x7f instead of zeros, so a text the parser left without its terminator shows up
    // with stray bytes rather than passing by luck.
    pending.assign(size_t(size), '\x7f');
    // There is one pending buffer, so each onText must follow its own getTextBuffer before the
    // next one is asked for; the checks in onText hold the parser to that order.
    at = {id, slot};
    return pending.data();
  }
  void onText(int id, char *text) override
  {
    EXPECT_EQ(id, at.first);
    EXPECT_EQ(text, pending.data());
    texts[at] = text;
  }
  void reserveRows(int rows) override { reservedRows = rows; }

  // "key=text|..." of one slot, in key id order.
  std::string dump(int slot = -1) const
  {
    std::string out;
    for (size_t i = 0; i < keys.size(); i++)
    {
      auto it = texts.find({int(i), slot});
      // "(none)" means the parser never delivered a text, while nothing after the "=" means it
      // delivered an empty one. The multi-language tests depend on this difference.
      out += (out.empty() ? "" : "|") + keys[i] + "=" + (it == texts.end() ? std::string("(none)") : it->second);
    }
    return out;
  }

private:
  std::map<std::string, int> ids;
  std::string pending;
  std::pair<int, int> at;
};

// Runs the single-column parser into a fresh table and returns the table as "key=text|..." in id
// order. Columns count from 0 after the key, so column 0 of "a;x;y" is "x". Pass ok where success
// itself matters, since a failed load and an empty table both dump as "".
std::string parse(const std::string &data, int col, bool header = false, bool *ok = nullptr)
{
  RecordingCB cb;
  bool r = parseCsvColumn(data.data(), int(data.size()), col, cb, header);
  if (ok)
    *ok = r;
  return cb.dump();
}
} // namespace

// Each row is a complete file and the table it must give. In "two doubled quotes" six quotes stand
// in the cell: the outer two delimit it and the inner four collapse to two. A record that ends
// before the wanted column still adds its key, with an empty text, whereas a record with an empty
// key adds nothing. An unclosed quote takes in the rest of the data, the final line feed included.
TEST(LocCsv, RecordAndFieldForms)
{
  struct Case
  {
    const char *what;
    std::string data;
    int col;
    const char *expected;
  } cases[] = {
    {"LF records", "a;x\nb;y\n", 0, "a=x|b=y"},
    {"CR and CR LF records", "a;x\rb;y\r\nc;z\r\n", 0, "a=x|b=y|c=z"},
    {"last record without a line end is read", "a;b\r\nc;d", 0, "a=b|c=d"},
    {"only record without a line end", "a;b", 0, "a=b"},
    {"byte-order mark skipped",
      "\xEF\xBB\xBF"
      "a;x\n",
      0, "a=x"},
    {"two bytes are no byte-order mark", "\xEF\xBB", 0, "\xEF\xBB="},
    {"quoted text keeps semicolons", "a;\"x;y\";z\n", 0, "a=x;y"},
    {"column after a quoted one", "a;\"x;y\";z\n", 1, "a=z"},
    {"doubled quotes", "a;\"say \"\"hi\"\" \"\"x\"\"\"\n", 0, "a=say \"hi\" \"x\""},
    {"two doubled quotes", "a;\"\"\"\"\"\"\n", 0, "a=\"\""},
    {"line end inside quotes", "a;\"l1\nl2\"\nb;z\n", 0, "a=l1\nl2|b=z"},
    {"CR LF inside quotes kept", "a;\"l1\r\nl2\"\r\n", 0, "a=l1\r\nl2"},
    {"backslash escapes", "a;x\\ny\\tz\\rw\n", 0, "a=x\ny\tz\rw"},
    {"escapes inside quotes", "a;\"x\\ny\"\n", 0, "a=x\ny"},
    {"other backslashes stay", "a;b\\q\\\n", 0, "a=b\\q\\"},
    {"backslash does not escape a separator", "a;b\\;c\n", 1, "a=c"},
    {"empty cell", "a;;y\n", 0, "a="},
    {"cell after an empty one", "a;;y\n", 1, "a=y"},
    {"record ends before the column", "a\nb;x\n", 2, "a=|b="},
    {"empty lines are ignored", "\n\r\na;x\n\n", 0, "a=x"},
    {"empty key takes nothing", ";x\na;y\n", 0, "a=y"},
    {"later record replaces the text", "a;1\nb;2\na;3\n", 0, "a=3|b=2"},
    {"quoted key", "\"k;1\";x\n", 0, "k;1=x"},
    {"empty quoted cell", "a;\"\";y\n", 1, "a=y"},
    {"columns after the needed one ignored", "a;x;\"q\nq\";z\nb;y\n", 0, "a=x|b=y"},
    {"unbalanced quote runs to the end", "a;\"open\nb;y\n", 0, "a=open\nb;y\n"},
    {"UTF-8 passes through", "ключ;текст\n", 0, "ключ=текст"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(parse(c.data, c.col), c.expected) << c.what;
}

TEST(LocCsv, HeaderSkipping)
{
  bool ok = false;
  // The header record must not become a key, so "k" is absent from the result; column 1 of the
  // remaining record is "y".
  EXPECT_EQ(parse("k;<English>;<German>\na;x;y\n", 1, true, &ok), "a=y");
  EXPECT_TRUE(ok);
  // nothing after the header: a failed load
  for (const char *data : {"k;<English>\n", "k;<English>", ""})
  {
    // With a header expected, a file holding no record after it counts as a failure, even though
    // the resulting table is merely empty.
    EXPECT_EQ(parse(data, 0, true, &ok), "") << data;
    EXPECT_FALSE(ok) << data;
  }
  // without a header, empty data is an empty table
  EXPECT_EQ(parse("", 0, false, &ok), "");
  EXPECT_TRUE(ok);
  RecordingCB cb;
  // Null data of length 0 is judged like an empty string: success without a header, failure when
  // one is expected.
  EXPECT_TRUE(parseCsvColumn(nullptr, 0, 0, cb, false));
  EXPECT_FALSE(parseCsvColumn(nullptr, 0, 0, cb, true));
}

// The index found here uses the same counting as parseCsvColumn, with the key cell left out, so it
// can be passed on as the column to read. Cells that do not match still count: after a cell of 300
// characters, "<German>" is column 1. In "x<German>" the name is taken from inside the angle
// brackets.
TEST(LocCsv, LanguageColumnByHeader)
{
  const std::string header = "<ID|readonly>;<English>;<German>\na;x;y\n";
  struct Case
  {
    std::string data;
    std::string lang;
    int expected;
  } cases[] = {
    {header, "English", 0},
    {header, "German", 1},
    {header, "Ger", 1},     // a prefix matches
    {header, "german", -1}, // case-sensitive
    {header, "French", -1},
    {"key;English;German\n", "German", 1}, // cells without angle brackets
    {"key;x<German>;English\n", "German", 0},
    {"\xEF\xBB\xBFkey;<English>;<German>\r\n", "German", 1},
    {"key;<English>;<German>", "German", 1}, // a header without a line end is still a header
    {"key;\"<Eng;lish>\";<German>\n", "German", 1},
    {"\nkey;<German>\n", "German", -1}, // empty first record
    {"", "German", -1},
    {"key\n", "German", -1},
    {"key;" + std::string(300, 'x') + ";<German>\n", "German", 1}, // over-long cell
    {"key;<" + std::string(300, 'G') + ">\n", std::string(254, 'G'), 0},
    // a stray quote makes the first record run on past its line end, where its cells stop
    {"key;2\"\nb;<German>\n", "German", -1},
    {"key;2\"\nb;<German>\n", "2", 0},
    {"key;<English>;x\"\r\n<German>;\"\n", "German", -1},
  };
  // The messages are cut short because some rows hold cells or names of several hundred
  // characters.
  for (const Case &c : cases)
    EXPECT_EQ(find_csv_language_column(c.data.data(), int(c.data.size()), c.lang.c_str()), c.expected)
      << c.data.substr(0, 40) << " / " << c.lang.substr(0, 20);
  // Null data must give -1 even with a length that is not zero, and a null language name must
  // match nothing.
  EXPECT_EQ(find_csv_language_column(nullptr, 10, "German"), -1);
  EXPECT_EQ(find_csv_language_column(header.data(), int(header.size()), nullptr), -1);
}

// The reverse of find_csv_language_column: from a column index to the name in the header. Brackets
// are stripped where present, so "x<Polish> (pl)" gives "Polish", and an unclosed "<Fr" gives
// "Fr".
TEST(LocCsv, LanguageOfColumn)
{
  const std::string data = "id;<English>;German;x<Polish> (pl);<Fr\n";
  char out[32];
  struct Case
  {
    int col;
    bool found;
    const char *name;
  } cases[] = {{0, true, "English"}, {1, true, "German"}, {2, true, "Polish"}, {3, true, "Fr"}, {4, false, ""},
    {-1, false, ""}};
  for (const Case &c : cases)
  {
    EXPECT_EQ(get_csv_column_language(data.data(), int(data.size()), c.col, out, sizeof(out)), c.found) << c.col;
    // A failed lookup must also empty the output. The row for column 4 runs right after the one
    // that left "Fr" in out, so a function that did not touch the buffer would fail here.
    EXPECT_STREQ(out, c.name) << c.col;
  }
  // Four bytes hold three characters and the terminator; a name that does not fit is cut to "Eng"
  // and still reported as found.
  char small[4];
  EXPECT_TRUE(get_csv_column_language(data.data(), int(data.size()), 0, small, sizeof(small)));
  EXPECT_STREQ(small, "Eng");
  // the cells of a first record that runs on past a line end stop there
  const std::string stray = "key;<English>;2\"\n<German>\n";
  EXPECT_TRUE(get_csv_column_language(stray.data(), int(stray.size()), 1, out, sizeof(out)));
  EXPECT_STREQ(out, "2\"");
  // The quote after the 2 joins the "<German>" line to the first record, yet the cells stop at the
  // line end, so there is no column 2 to name.
  EXPECT_FALSE(get_csv_column_language(stray.data(), int(stray.size()), 2, out, sizeof(out)));
}

TEST(LocCsv, MultiLanguageColumns)
{
  const std::string data = "hdr;<A>;<B>;<C>\nk1;a1;b1;c1\nk2;a2\n\"k3\";\"a;3\";b3;c3;extra\n";
  RecordingCB cb;
  // The position in this list is the slot and the value is the file column: slot 0 takes column 2
  // (<C>), slot 1 takes nothing, slot 2 takes column 0 (<A>).
  const int cols[] = {2, -1, 0};
  ASSERT_TRUE(parseCsvV2Full(data.data(), int(data.size()), cols, 3, cb, true));
  // The file has four records; the header is not counted, which leaves three rows.
  EXPECT_EQ(cb.reservedRows, 3);
  EXPECT_EQ(cb.dump(2), "k1=a1|k2=a2|k3=a;3");
  EXPECT_EQ(cb.dump(0), "k1=c1|k2=|k3=c3"); // k2 ends early: an empty text
  // A slot with column -1 receives no text, not even an empty one, so a consumer must be ready for
  // entries that were never filled.
  EXPECT_EQ(cb.dump(1), "k1=(none)|k2=(none)|k3=(none)");

  // two slots naming one column: the higher slot gets it
  RecordingCB same;
  const int twice[] = {1, 1};
  ASSERT_TRUE(parseCsvV2Full(data.data(), int(data.size()), twice, 2, same, true));
  EXPECT_EQ(same.dump(1), "k1=b1|k2=|k3=b3");
  EXPECT_EQ(same.dump(0), "k1=(none)|k2=(none)|k3=(none)");

  // a column far beyond every record reads as empty, without work for the columns between
  RecordingCB far;
  const int beyond[] = {INT32_MAX - 1};
  ASSERT_TRUE(parseCsvV2Full(data.data(), int(data.size()), beyond, 1, far, true));
  EXPECT_EQ(far.dump(0), "k1=|k2=|k3=");
}

// Uses LocFixture rather than a plain test because the refusal is checked through the captured
// log.
TEST_F(LocFixture, MultiLanguageWithoutColumns)
{
  const std::string data = "k;a\n";
  RecordingCB cb;
  const int none[] = {-1, -1};
  EXPECT_FALSE(parseCsvV2Full(data.data(), int(data.size()), none, 2, cb, false));
  // A slot count of 0 is refused like a list of only -1; each call logs once, hence the count of 2
  // below.
  EXPECT_FALSE(parseCsvV2Full(data.data(), int(data.size()), none, 0, cb, false));
  EXPECT_EQ(count_logged("parseCsvV2Full found no required translations"), 2);
  // The refusal comes before a single key is added, so the consumer's table stays untouched.
  EXPECT_TRUE(cb.keys.empty());
}

TEST(LocCsv, HugeColumnIndexIsCheap)
{
  std::string data;
  for (int i = 0; i < 20000; i++)
    data += "k" + std::to_string(i) + ";x;y\n";
  // Walking INT32_MAX columns for each of 20000 records would take some 43 million million steps,
  // so a parser that does not stop at the record's end would seem to hang here. The nine
  // characters compared cover the first two records and the start of the third.
  EXPECT_EQ(parse(data, INT32_MAX).substr(0, 9), "k0=|k1=|k");
}

TEST(LocCsv, KeyOf255BytesIsAccepted)
{
  // 255 bytes is the longest key accepted; the next test shows 256 being refused.
  std::string key(255, 'k');
  EXPECT_EQ(parse(key + ";x\n", 0), key + "=x");
  // escapes count after unescaping: 255 line feeds written as 510 bytes
  std::string escaped;
  for (int i = 0; i < 255; i++)
    escaped += "\\n";
  EXPECT_EQ(parse(escaped + ";x\n", 0), std::string(255, '\n') + "=x");
}

// One bad key costs its own record and nothing else: the parse goes on and still reports success.
// The length logged is that of the key's content, without the enclosing quotes: 300 q, a line feed
// and one more q make 302.
TEST_F(LocFixture, OverlongKeysAreLoggedAndTheirRecordsSkipped)
{
  struct Case
  {
    std::string key;
    const char *message;
  } cases[] = {
    {std::string(256, 'k'), "Too long key in CSV, len = 256, key = kkkk"},
    {std::string(300, 'k'), "Too long key in CSV, len = 300, key = kkkk"},
    {"\"" + std::string(4096, 'q') + "\"", "Too long key in CSV, len = 4096, key = qqqq"},
    {std::string(4097, 'k'), "key longer than 4096 bytes in CSV"},
    // a quoted key running over a line end: the whole record goes, not only its first line
    {"\"" + std::string(300, 'q') + "\nq\"", "Too long key in CSV, len = 302, key = qqqq"},
  };
  for (const Case &c : cases)
  {
    // The log must be emptied for each row, since the count below covers just the two parses of
    // this row.
    clear_captured();
    // The bad record stands between two good ones, so a parser that gave up at the long key would
    // lose "b".
    const std::string data = "a;x\n" + c.key + ";bad\nb;y\n";
    bool ok = false;
    EXPECT_EQ(parse(data, 0, false, &ok), "a=x|b=y") << c.message;
    EXPECT_TRUE(ok);
    RecordingCB full;
    const int cols[] = {0};
    EXPECT_TRUE(parseCsvV2Full(data.data(), int(data.size()), cols, 1, full, false));
    EXPECT_EQ(full.dump(0), "a=x|b=y") << c.message;
    int errors = 0;
    // A matching line at error level adds 1 and one at another level adds 100, so the sum is 2
    // only if each of the two parsers logged the message exactly once and as an error.
    for (const CapturedLine &l : captured())
      if (l.text.find(c.message) == 0)
        errors += l.value == LOGLEVEL_ERR ? 1 : 100;
    EXPECT_EQ(errors, 2) << c.message << ": once per parse, as an error";
  }

  // through the file loader: the table holds every other record
  ScratchDir dir;
  const std::string path = dir.write("long.csv", "a;x1;x2\n" + std::string(300, 'k') + ";l1;l2\nb;y1;y2\n");
  NameMap keys;
  Tab<char *> texts;
  ASSERT_TRUE(load_col_from_csv(path.c_str(), 1, &keys, &texts));
  ASSERT_EQ(keys.nameCount(), 2);
  ASSERT_EQ(texts.size(), 2);
  EXPECT_STREQ(keys.getName(0), "a");
  EXPECT_STREQ(texts[0], "x2");
  EXPECT_STREQ(keys.getName(1), "b");
  EXPECT_STREQ(texts[1], "y2");
  // The loaded texts belong to the caller and go back to string_allocator.
  for (char *t : texts)
    string_allocator->free(t);
}

TEST_F(LocFixture, ColumnLoaderReadsFile)
{
  ScratchDir dir;
  // Five records, four of which count: the one with an empty key is dropped. "d" has no cells and
  // "e" ends after column 0, so in column 1 both read as empty texts. The last record has no line
  // end and is still read.
  std::string path = dir.write("col.csv", "a;x1;x2\r\n\"b;c\";\"y\"\"1\";y2\r\n;skipped;z\r\nd\r\ne;e1");
  NameMap keys;
  Tab<char *> texts;
  ASSERT_TRUE(load_col_from_csv(path.c_str(), 1, &keys, &texts));
  ASSERT_EQ(keys.nameCount(), 4);
  ASSERT_EQ(texts.size(), 4);
  const char *expectKeys[] = {"a", "b;c", "d", "e"};
  const char *expectTexts[] = {"x2", "y2", "", ""};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_STREQ(keys.getName(i), expectKeys[i]);
    EXPECT_STREQ(texts[i], expectTexts[i]);
    string_allocator->free(texts[i]);
  }
  // A file that can't be opened is reported by the return value alone, unlike a duplicate key,
  // which is fatal.
  EXPECT_FALSE(load_col_from_csv((dir.path + "/missing.csv").c_str(), 0, &keys, &texts));
}

TEST(LocCsvDeath, ColumnLoaderRefusesDuplicateKeys)
{
  ScratchDir dir;
  std::string path = dir.write("dup.csv", "a;1\nb;2\na;3\n");
  // The statement runs in a child process, so the handler and the hook set in it do not reach the
  // other tests. fatal_to_stderr is needed because a death test matches its pattern against what
  // the child writes to standard error. Here a repeated key ends the process with code 1, while
  // the callback parsers let the later record win.
  EXPECT_EXIT(
    {
      fatal_handler = fatal_to_stderr;
      set_log_filter_hook([](uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; });
      NameMap keys;
      Tab<char *> texts;
      load_col_from_csv(path.c_str(), 0, &keys, &texts);
    },
    ::testing::ExitedWithCode(1), "Duplicate localization table entry 'a'");
}

TEST(LocCsv, BadDataStaysInsideItsBytes)
{
  // Cut copies of a table at every length: every parse stays inside the bytes given (the
  // sanitizer build checks) and reads a prefix of the records.
  const std::string full = "\xEF\xBB\xBFk;<A>;<B>\r\na;\"x;\"\"y\"\"\r\nz\";b\\n\r\n\"q\";\"\r\nlast;1;2";
  // The loop includes both ends: length 0, where the vector's data() may be null, and the full
  // text.
  for (size_t n = 0; n <= full.size(); n++)
  {
    std::vector<char> exact(full.begin(), full.begin() + long(n)); // no byte after the data
    RecordingCB one, all;
    // The results are ignored on purpose, because many cuts are rightly refused, such as those
    // that end within the header.
    parseCsvColumn(exact.data(), int(n), 1, one, true);
    const int cols[] = {0, 1};
    parseCsvV2Full(exact.data(), int(n), cols, 2, all, true);
    find_csv_language_column(exact.data(), int(n), "B");
    // An upper bound for every cut. The full text gives the keys "a" and "q"; the quote opened
    // after "q" is never closed, so the line starting with "last" becomes part of its text.
    EXPECT_LE(one.keys.size(), 3u);
  }
}
