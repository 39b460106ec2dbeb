// The localization table: lookups and handles, missing keys, letter case, default texts,
// packing, contents, plural rules and the key map.
#include "locTestUtil.h"

#include "internal/locKeyMap.h"
#include "internal/locTable.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>

using namespace loctest;

namespace
{
// Loads header-less data at text column 0.
bool load(const std::string &csv)
{
  MemGeneralLoadCB cb(csv.data(), int(csv.size()));
  return load_loc_table_stream(cb, 0);
}
} // namespace

// A text lookup that misses hands back the key itself, while a handle lookup that misses gives 0,
// and handle 0 in turn reads as an empty text.
TEST_F(LocFixture, LookupsGiveTextOrKey)
{
  ASSERT_TRUE(load("hello;Hello there\nbye;Goodbye\nempty;\n"));
  EXPECT_STREQ(get_localized_text("hello"), "Hello there");
  // A key whose text is empty still counts as present, so the lookup must not fall back to the key
  // here.
  EXPECT_STREQ(get_localized_text("empty"), "");
  EXPECT_STREQ(get_localized_text("table_missing_a"), "table_missing_a");
  EXPECT_EQ(get_localized_text(nullptr), nullptr);

  LocTextHandle h = get_localized_text_handle("bye");
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(get_localized_text_by_handle(h), "Goodbye");
  EXPECT_EQ(find_localized_text_handle("bye"), h);
  EXPECT_EQ(get_localized_text_handle("table_missing_b"), 0u);
  EXPECT_EQ(get_localized_text_handle(""), 0u);
  EXPECT_EQ(get_localized_text_handle(nullptr), 0u);
  EXPECT_STREQ(get_localized_text_by_handle(0), "");
}

// Nothing is loaded in this test, so it pins down what each call gives before a table exists.
TEST_F(LocFixture, WithoutTableKeysShowAsThemselves)
{
  EXPECT_STREQ(get_localized_text("no_table_key"), "no_table_key");
  EXPECT_EQ(get_localized_text_handle("no_table_key"), 0u);
  static const int not_an_entry = 0;
  // The address of a static int serves as a non-zero handle that belongs to no entry; without a
  // table it must read as an empty text.
  LocTextHandle fake = LocTextHandle(&not_an_entry);
  EXPECT_STREQ(get_localized_text_by_handle(fake), "");
  EXPECT_EQ(get_plural_form(1), -1);
  EXPECT_EQ(get_localized_text_for_language("k", "English"), nullptr);
  Tab<const char *> keys, texts;
  // The leftover entry shows that the call empties its output arrays even when it has nothing to
  // put in them.
  keys.push_back("stale");
  get_loc_table_contents(keys, texts);
  EXPECT_EQ(keys.size(), 0);
  EXPECT_EQ(texts.size(), 0);
}

TEST_F(LocFixture, MissingKeyIsLoggedOncePerKey)
{
  ASSERT_TRUE(load("k;v\n"));
  const char *line = "[LANG] error: no key 'once_missing' in localization table";
  // This has to come before the logging lookups: after them the count would be 1 whether or not
  // the silent lookup had logged.
  EXPECT_EQ(find_localized_text_handle("once_missing"), 0u);
  EXPECT_EQ(count_logged(line), 0); // the silent lookup never logs
  // Both kinds of lookup share one report per key, so two misses leave one line.
  get_localized_text_handle("once_missing");
  get_localized_text("once_missing");
  EXPECT_EQ(count_logged(line), 1);
  for (const CapturedLine &l : captured())
  {
    if (l.text == line)
    {
      EXPECT_EQ(l.value, uint32_t(LOGLEVEL_DEBUG));
    }
  }
  // a reload does not report it again
  shutdown_localization();
  // The record of reported keys outlives the shutdown, which is why the count stays at 1 below.
  ASSERT_TRUE(load("k;v\n"));
  get_localized_text_handle("once_missing");
  EXPECT_EQ(count_logged(line), 1);
  // A key not asked for before is still reported after the reload, so the silence above belongs to
  // the key and not to the log.
  get_localized_text_handle("other_missing");
  EXPECT_EQ(count_logged("no key 'other_missing'"), 1);
}

TEST_F(LocFixture, MissingKeyTextIsOnePermanentCopy)
{
  // Two strings with equal contents but separate buffers: equal results then mean that the key's
  // contents decide, not its address.
  std::string a = "perm_key", b = "perm_key";
  const char *pa = get_missing_loc_key_text(a.c_str());
  const char *pb = get_missing_loc_key_text(b.c_str());
  EXPECT_EQ(pa, pb);
  EXPECT_NE(pa, a.c_str());
  EXPECT_STREQ(pa, "perm_key");
  EXPECT_EQ(get_missing_loc_key_text(nullptr), nullptr);
  EXPECT_STREQ(get_missing_loc_key_text("other"), "other");
}

TEST_F(LocFixture, IgnoreCaseFindsFirstLoaded)
{
  // Keys that differ in case alone are separate entries. An exact lookup finds its own entry,
  // while a case-blind one finds whichever was loaded first.
  ASSERT_TRUE(load("Hello;first\nhello;second\nWORLD;w\n"));
  struct Case
  {
    const char *key;
    bool ignoreCase;
    const char *expected;
  } cases[] = {
    {"HELLO", true, "first"},
    {"hello", true, "first"},
    {"Hello", false, "first"},
    {"hello", false, "second"},
    {"HELLO", false, nullptr},
    {"world", true, "w"},
    {"world", false, nullptr},
  };
  for (const Case &c : cases)
  {
    LocTextHandle h = find_localized_text_handle(c.key, c.ignoreCase);
    if (c.expected)
      EXPECT_STREQ(get_localized_text_by_handle(h), c.expected) << c.key << " " << c.ignoreCase;
    else
      EXPECT_EQ(h, 0u) << c.key << " " << c.ignoreCase;
  }
  // A key far longer than the loaded ones must simply miss in the case-blind search.
  EXPECT_EQ(find_localized_text_handle(std::string(300, 'h').c_str(), true), 0u);
}

TEST_F(LocFixture, DefaultTextsFillOnlyMissingKeys)
{
  ASSERT_TRUE(load("present;from table\n"));
  // A default gives way to a loaded text, and among defaults for one key the first one stays.
  add_default_loc_text("present", "default ignored");
  add_default_loc_text("absent", "default text");
  add_default_loc_text("absent", "second default ignored");
  EXPECT_STREQ(get_localized_text("present"), "from table");
  EXPECT_STREQ(get_localized_text("absent"), "default text");
  LocTextHandle h = get_localized_text_handle("absent");
  // The handle of a default text has both low bits set, and the lookup by handle must still
  // resolve it.
  EXPECT_EQ(h & 3u, 3u);
  EXPECT_STREQ(get_localized_text_by_handle(h), "default text");
  EXPECT_EQ(find_localized_text_handle("ABSENT", true), 0u); // defaults are case-sensitive

  // once the table has the key, its text wins
  ASSERT_TRUE(load("absent;loaded later\n"));
  EXPECT_STREQ(get_localized_text("absent"), "loaded later");

  DataBlock blk;
  blk.addStr("blk_key", "blk text");
  // Only string parameters of a block become default texts; the integer one leaves its key
  // unknown.
  blk.addInt("blk_int", 5);
  add_default_loc_texts(blk);
  EXPECT_STREQ(get_localized_text("blk_key"), "blk text");
  EXPECT_EQ(find_localized_text_handle("blk_int"), 0u);

  clear_default_loc_texts();
  EXPECT_EQ(find_localized_text_handle("blk_key"), 0u);
}

// No table is loaded first: adding a default has to create one, and the text is then found as
// usual.
TEST_F(LocFixture, DefaultTextCreatesTable)
{
  add_default_loc_text("def_only", "value");
  EXPECT_NE(loc_table(), nullptr);
  EXPECT_STREQ(get_localized_text("def_only"), "value");
}

// Callers may keep a handle across reloads and packing, but not a text pointer, because packing
// can move the texts.
TEST_F(LocFixture, HandlesSurvivePacking)
{
  std::string first, second;
  for (int i = 0; i < 200; i++)
  {
    first += "k" + std::to_string(i) + ";first text " + std::to_string(i) + "\n";
    second += "k" + std::to_string(i) + ";second " + std::to_string(i) + "\n";
  }
  ASSERT_TRUE(load(first));
  LocTextHandle h = get_localized_text_handle("k7");
  const char *before = get_localized_text_by_handle(h);
  pack_loc_texts(); // nothing replaced yet: the texts stay where they are
  EXPECT_EQ(get_localized_text_by_handle(h), before);

  // replacing every text leaves the first ones as waste: packing moves the live ones
  ASSERT_TRUE(load(second + "extra;x\n"));
  // The handle was taken before the second load, yet it yields the new text: replacing a text
  // keeps the entry's handle.
  const char *replaced = get_localized_text_by_handle(h);
  EXPECT_STREQ(replaced, "second 7");
  pack_loc_texts();
  const char *after = get_localized_text_by_handle(h);
  EXPECT_STREQ(after, "second 7");
  // A changed address shows that the text really moved, so the checks around it do not pass merely
  // because packing did nothing.
  EXPECT_NE(after, replaced);
  EXPECT_STREQ(get_localized_text("k199"), "second 199");
  EXPECT_STREQ(get_localized_text("extra"), "x");

  // texts loaded after a compaction and replaced again compact once more
  ASSERT_TRUE(load(first));
  ASSERT_TRUE(load(second));
  pack_loc_texts();
  EXPECT_STREQ(get_localized_text_by_handle(h), "second 7");
  EXPECT_STREQ(get_localized_text("k0"), "second 0");
}

TEST_F(LocFixture, ContentsInKeyOrder)
{
  // The repeated key keeps its first position and takes its last text, so three records give two
  // entries, z before a. The order is that of loading, not of the alphabet.
  ASSERT_TRUE(load("z;last\na;first\nz;again\n"));
  Tab<const char *> keys, texts;
  get_loc_table_contents(keys, texts);
  ASSERT_EQ(keys.size(), 2);
  EXPECT_STREQ(keys[0], "z");
  EXPECT_STREQ(texts[0], "again");
  EXPECT_STREQ(keys[1], "a");
  EXPECT_STREQ(texts[1], "first");
}

// The pairs sit where rules change. Russian 21 takes form 0 but 11 and 111 take form 2, and Polish
// 21 takes form 2 where Russian takes 0. Zero and negative counts need a form as well.
TEST(LocPlural, RulesByLanguage)
{
  struct Case
  {
    const char *lang;
    std::vector<std::pair<int, int>> forms; // count -> form
  } cases[] = {
    {"Russian", {{1, 0}, {2, 1}, {5, 2}, {11, 2}, {21, 0}, {22, 1}, {111, 2}, {0, 2}, {-1, 2}}},
    {"Ukrainian", {{1, 0}, {3, 1}, {12, 2}}},
    {"Polish", {{1, 0}, {22, 1}, {12, 2}, {21, 2}, {5, 2}}},
    {"Czech", {{1, 0}, {3, 1}, {5, 2}, {0, 2}, {-3, 2}}},
    {"Romanian", {{0, 1}, {1, 0}, {19, 1}, {20, 2}, {101, 1}, {120, 2}}},
    {"English", {{1, 0}, {0, 1}, {2, 1}}},
    {"Greek", {{1, 0}, {7, 1}}},
  };
  for (const Case &c : cases)
  {
    LocPluralRule rule = get_plural_rule_for_language(c.lang);
    ASSERT_NE(rule, nullptr) << c.lang;
    for (auto [n, form] : c.forms)
      EXPECT_EQ(rule(n), form) << c.lang << " " << n;
  }
  // Language names are compared exactly, so a lower-case name finds no rule, and a language
  // without plural forms gives null rather than a default rule.
  for (const char *none : {"Japanese", "russian", "", "Chinese"})
    EXPECT_EQ(get_plural_rule_for_language(none), nullptr) << none;
  EXPECT_EQ(get_plural_rule_for_language(nullptr), nullptr);
}

TEST(LocKeyMapTest, IdsInOrderAndBucketsGrow)
{
  LocKeyMap map(1024, default_allocator);
  EXPECT_EQ(map.bucketCount(), 1024);
  // 40,000 names against 1,024 buckets force the map to grow, and ids handed out earlier must
  // survive that.
  const int n = 40000;
  for (int i = 0; i < n; i++)
    ASSERT_EQ(map.addNameId(("key/" + std::to_string(i)).c_str()), i);
  EXPECT_GT(map.bucketCount(), 1024);
  for (int i = 0; i < n; i += 7)
  {
    std::string k = "key/" + std::to_string(i);
    EXPECT_EQ(map.getNameId(k.c_str()), i);
    // Adding a known name returns its old id and creates nothing.
    EXPECT_EQ(map.addNameId(k.c_str()), i);
    EXPECT_STREQ(map.getName(i), k.c_str());
  }
  EXPECT_EQ(map.getNameId("key/x"), -1);
  EXPECT_EQ(map.getNameId(nullptr), -1);
  // Ids run from 0 to n - 1, so n is the first one without a name.
  EXPECT_EQ(map.getName(n), nullptr);
  map.clear();
  EXPECT_EQ(map.nameCount(), 0);
  EXPECT_EQ(map.getNameId("key/1"), -1);
  EXPECT_EQ(map.addNameId("again"), 0);
}

// The hash starts at 5381 and takes h * 33 + byte for each character: "a" gives 177573 + 97 =
// 177670. The 0xff case needs bytes read as unsigned; a signed char would add -1 instead of 255.
TEST(LocKeyMapTest, HashIsDjb2)
{
  EXPECT_EQ(loc_key_hash(""), 5381u);
  EXPECT_EQ(loc_key_hash("a"), 5381u * 33 + 'a');
  EXPECT_EQ(loc_key_hash("\xff"), 5381u * 33 + 255);
}

TEST_F(LocFixture, ManyKeysAndManyMissesStayCheap)
{
  // 150,000 tiny records and 50,000 distinct misses: hashed work per key, never a scan
  std::string csv;
  for (int i = 0; i < 150000; i++)
    csv += "k" + std::to_string(i) + ";" + std::to_string(i) + "\n";
  ASSERT_TRUE(load(csv));
  EXPECT_STREQ(get_localized_text("k149999"), "149999");
  EXPECT_STREQ(get_localized_text_by_handle(find_localized_text_handle("K777", true)), "777");
  // Each miss is a new key, so all 50,000 must be logged, and remembering the reported keys must
  // stay quick as their number grows.
  for (int i = 0; i < 50000; i++)
    get_localized_text_handle(("absent/" + std::to_string(i)).c_str());
  EXPECT_EQ(count_logged("no key 'absent/"), 50000);
}
