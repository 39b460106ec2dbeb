// Property storage: the string table with its keyword offsets and hash, string and numeric
// property lists, colour texts and UTF-8 lengths.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>

#include <gui/vx_fonts.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string.h>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace vxgui;

namespace
{
// A keyword and the byte offset from the start of the pool at which its text has to sit.
struct KeywordCase
{
  const char *text;
  int ofs;
};
// The offsets follow from the texts laid end to end, each with its terminator: "" takes byte 0,
// "*" takes 1 and 2, so "~" starts at 3; "hide" at 30 takes five bytes, so "auto" starts at 35. A
// keyword inserted or respelled with another length shifts every offset after it.
const KeywordCase keywords[] = {{"", 0}, {"*", 1}, {"~", 3}, {"0", 5}, {"1", 7}, {"#", 9}, {"!#", 11}, {"no", 14},
  {"yes", 17}, {"all", 21}, {"none", 25}, {"hide", 30}, {"auto", 35}, {"scroll", 40}, {"hidden", 47}, {"v-flow", 54},
  {"h-flow", 61}, {"vertical", 68}, {"horizontal", 77}, {"static", 88}, {"table", 95}, {"absolute", 101}, {"relative", 110},
  {"fixed", 119}, {"root", 125}, {"stretch", 130}, {"expand", 138}, {"repeat", 145}, {"no-repeat", 152}, {"pw-w", 162},
  {"ph-h", 167}, {"sw-w", 172}, {"sh-h", 177}, {"(sw-w)/2,(sh-h)/2", 182}, {"(pw-w)/2,(ph-h)/2", 200}, {"w/2,h/2", 218},
  {"tr", 226}, {"td", 229}, {"reverse", 232}, {"center", 240}, {"top", 247}, {"left", 251}, {"bottom", 256}, {"right", 263},
  {"repeat-x", 269}, {"repeat-y", 278}, {"aspect-ratio", 287}, {"inside", 300}, {"part", 307}, {"expand-svg", 312},
  {"repeat-svg", 323}};

// Expects a table that holds the keywords and nothing more, because it ends by comparing the used
// size with KW_END. It also leaves one extra text behind, so a second call on the same table
// passes only if that text has been dropped in between.
void expect_keywords(StrTable &t, const char *when)
{
  SCOPED_TRACE(when);
  for (const KeywordCase &k : keywords)
  {
    const char *s = t.addString(k.text);
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(s) << k.text;
    EXPECT_EQ(t.ofsOf(s), k.ofs) << k.text;
    EXPECT_STREQ(t.strAtOfs(k.ofs), k.text);
  }
  // Each keyword was just added a second time. An unchanged size shows that all of them were found
  // in the pool and not appended, and the next new text then has to start exactly at KW_END.
  EXPECT_EQ(t.usedSize(), uint32_t(KW_END));
  const char *first = t.addString("first new string");
  EXPECT_EQ(t.ofsOf(first), KW_END);
}

// The order by hash holds every entry once, and nothing else.
bool sorted_by_hash(const StrTable &t)
{
  Tab<StrTable::Entry> sorted = t.sortedEntries();
  // With equal sizes, the counting below is enough: if no entry of the sorted list exceeds its
  // count, none can be missing either.
  if (sorted.size() != t.entries.size())
    return false;
  // Neighbours with the same hash pass, since different texts may share one.
  for (int64_t i = 1; i < sorted.size(); i++)
    if (sorted[i - 1].hash > sorted[i].hash)
      return false;
  // Counts by address, as the key is a bare pointer, so two entries with equal text at different
  // places would count as two. An address missing from the table starts at 0, drops to -1 and
  // fails.
  std::unordered_map<const char *, int> seen;
  for (const StrTable::Entry &e : t.entries)
    seen[e.str]++;
  for (const StrTable::Entry &e : sorted)
    if (--seen[e.str] < 0)
      return false;
  return true;
}
} // namespace

TEST(GuiStrTable, KeywordsSitAtFixedOffsetsAfterConstructionAndRegather)
{
  // Pins the hash function itself to one known value, so that a change of the algorithm shows here
  // and not just as a different order of entries.
  EXPECT_EQ(str_hash("*"), 0xFEF016E8u);
  ObjScene scene(nullptr, 4096);
  expect_keywords(*scene.strTable, "constructed");
  // The check above added "first new string", which nothing in the scene uses. The regather has to
  // discard it and bring the keywords back to the same offsets.
  scene.regatherStrTable(0);
  expect_keywords(*scene.strTable, "after a regather");
  EXPECT_TRUE(sorted_by_hash(*scene.strTable));
}

TEST(GuiStrTable, InterningSharesTextsAndKeepsEqualHashesApart)
{
  // Addresses taken early are compared at the end, so the pool is made large enough for everything
  // added here. The 5000 texts below need at most 5 + 8 + 1 = 14 bytes each, about 70,000 of the
  // 1,048,576.
  ObjScene scene(nullptr, 1 << 20);
  StrTable &t = *scene.strTable;
  int64_t entries = t.entries.size();
  // Null and "" both give the start of the pool, where the empty keyword lies, so a caller gets a
  // readable empty text and not a null pointer.
  EXPECT_EQ(t.addString(nullptr), t.poolBegin);
  EXPECT_EQ(t.addString(""), t.poolBegin);
  EXPECT_EQ(t.entries.size(), entries) << "the empty text is never entered";

  // Two separate buffers, so an equal result can come only from comparing the texts, not the
  // addresses passed in.
  std::string a = "some text", b = "some text";
  const char *pa = t.addString(a.c_str());
  EXPECT_EQ(t.addString(b.c_str()), pa);
  EXPECT_EQ(t.addString(pa), pa) << "a pointer into the pool comes back unchanged";
  EXPECT_EQ(t.find("some text"), pa);
  EXPECT_EQ(t.find("never added"), nullptr);

  // Two different texts with one hash, found by a birthday search over pseudo-random words
  // (about five collisions are expected among 200,000 of them).
  std::unordered_map<uint32_t, std::string> seen;
  std::string x, y;
  // The fixed seed makes every run find the same pair.
  uint64_t seed = 12345;
  // x stays empty until a collision is found, and the words have 12 letters, so it doubles as the
  // loop's stop flag.
  for (int i = 0; x.empty(); i++)
  {
    ASSERT_LT(i, 2000000) << "no collision found";
    std::string s(12, 'a');
    for (char &ch : s)
    {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // Takes the top five bits, 0 to 31, and folds them into 26 letters: 27 becomes 1, 'b'. The
      // letters a to f thus come up twice as often, which does no harm to the search.
      ch = char('a' + (seed >> 59) % 26);
    }
    // The map is keyed by hash, so a refused insertion means that an earlier word had this hash,
    // and the iterator points at that word.
    auto [it, fresh] = seen.emplace(str_hash(s.c_str()), s);
    if (!fresh)
    {
      x = it->second;
      y = s;
    }
  }
  ASSERT_EQ(str_hash(x.c_str()), str_hash(y.c_str()));
  const char *px = t.addString(x.c_str()), *py = t.addString(y.c_str());
  ASSERT_TRUE(px && py);
  EXPECT_NE(px, py);
  EXPECT_STREQ(px, x.c_str());
  EXPECT_STREQ(py, y.c_str());
  EXPECT_EQ(t.addString(y.c_str()), py);
  EXPECT_EQ(t.find(x.c_str()), px);
  Tab<StrTable::Entry> sorted = t.sortedEntries();
  int64_t ix = -1, iy = -1;
  for (int64_t i = 0; i < sorted.size(); i++)
  {
    if (sorted[i].str == px)
      ix = i;
    if (sorted[i].str == py)
      iy = i;
  }
  // x was added before y. If neither is found, both indices stay -1 and the comparison fails as
  // well.
  EXPECT_EQ(iy, ix + 1) << "equal hashes are adjacent entries, in the order they were added";
  EXPECT_TRUE(sorted_by_hash(t));

  // Many texts: each is found again at its address, and the order holds.
  std::vector<const char *> added;
  // Each temporary string dies at the end of its statement, so the pointers kept here have to
  // point into the pool. Looking them up in a second pass, after all the additions, also shows
  // that growth of the entry list moved no text.
  for (int i = 0; i < 5000; i++)
    added.push_back(t.addString(("many/" + std::to_string(i * 7919)).c_str()));
  for (int i = 0; i < 5000; i++)
    ASSERT_EQ(t.find(("many/" + std::to_string(i * 7919)).c_str()), added[i]) << i;
  EXPECT_TRUE(sorted_by_hash(t));
  EXPECT_EQ(t.find(x.c_str()), px);
}

TEST(GuiStrTable, FullPoolWithoutRoomReturnsNullAndChangesNothing)
{
  // By the keyword table above, the last text starts at 323 and takes 11 bytes, ending at 334. At
  // most 6 of the 340 bytes are left: too few for the long text, enough for "ab" with its
  // terminator.
  StrTable t(nullptr, 340, 16); // room for the keywords and a few bytes
  uint32_t used = t.usedSize();
  int64_t entries = t.entries.size();
  EXPECT_EQ(t.addString("a text far too long for the few bytes left"), nullptr);
  EXPECT_EQ(t.usedSize(), used);
  EXPECT_EQ(t.entries.size(), entries);
  // The refused text must not leave the table unusable: a shorter one that fits is still accepted.
  EXPECT_TRUE(t.addString("ab"));
}

// Inside a LockHeld scope the holder's thread interns without taking the scene's lock again;
// any other thread still takes it, so it waits until the holder leaves its lock.
TEST(GuiStrTable, OnlyTheLockHoldersThreadPassesTheLock)
{
  ObjScene scene(nullptr, 1 << 16);
  StrTable &t = *scene.strTable;
  // Written by the second thread and polled by this one, hence atomic.
  std::atomic<bool> done{false};
  // Declared outside the block so that it can be joined after the lock is released. A join inside
  // the block would wait for a thread that is itself waiting for the lock.
  std::thread other;
  {
    // The order matters: the scene's lock is taken first and the thread is named second.
    // Destruction runs backwards, so the name is withdrawn while the lock is still held.
    ObjScene::Entry lock(scene);
    StrTable::LockHeld held(t);
    const char *mine = t.addString("holder-text");
    ASSERT_NE(mine, nullptr);
    {
      // Opened while the thread is named: its end leaves the name in place.
      StrTable::LockHeld nested(t);
    }
    // From here to the join the checks are EXPECT, not ASSERT. An early return would destroy a
    // thread that can still be joined, and that ends the process.
    other = std::thread([&] {
      t.addString("other-text");
      done = true;
    });
    // Gives the other thread at least 50 ms to try its text; the loop ends sooner only if the
    // thread got through.
    for (int i = 0; i < 50 && !done; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done) << "the other thread interned while this one held the lock";
    EXPECT_EQ(t.find("other-text"), nullptr);
    // Interning still works here after the nested scope has closed, for a known text and for a new
    // one, which shows that the inner scope did not take the outer one's name away.
    EXPECT_EQ(t.addString("holder-text"), mine);
    EXPECT_NE(t.addString("holder-again"), nullptr);
  }
  other.join();
  EXPECT_TRUE(done);
  EXPECT_NE(t.find("other-text"), nullptr);
  EXPECT_NE(t.find("holder-again"), nullptr);
}

TEST(GuiStProps, Operations)
{
  register_prop_names();
  ObjScene scene(nullptr, 1 << 16);
  StrTable &t = *scene.strTable;
  // Installed before the cases run, because these look behaviours up by name and compare the
  // resulting ids with b3.id and b7.id.
  vxgui_test::TestBehaviour b3("props-bhv-3", 0), b7("props-bhv-7", 0);
  ASSERT_TRUE(b3.install());
  ASSERT_TRUE(b7.install());

  // One named operation on a list. Each case gets an empty StProps, but they share one string
  // table, so a text may already be in the pool from an earlier case.
  struct Case
  {
    const char *what;
    std::function<void(StProps &)> run;
  };
  const Case cases[] = {
    {"setStr changed, then unchanged with the same text",
      [](StProps &p) {
        // The return value tells whether the stored value changed, not whether the call worked.
        EXPECT_TRUE(p.setStr(PROP_TEXT, "hello"));
        EXPECT_FALSE(p.setStr(PROP_TEXT, "hello"));
        EXPECT_TRUE(p.setStr(PROP_TEXT, "other"));
        EXPECT_STREQ(p.getStr(PROP_TEXT), "other");
      }},
    {"null on an absent id changes nothing; a removal keeps the mask bit",
      [](StProps &p) {
        EXPECT_FALSE(p.setStr(PROP_TEXT, nullptr));
        EXPECT_TRUE(p.setStr(PROP_TEXT, "x"));
        EXPECT_TRUE(p.setStr(PROP_TEXT, nullptr));
        EXPECT_EQ(p.getStr(PROP_TEXT), nullptr);
        // A mask bit stands for several ids, so a set bit means no more than "maybe" and the
        // search decides; a clear bit is what proves absence.
        EXPECT_TRUE(p.mayHave(PROP_TEXT));
      }},
    {"an empty text stays a present, empty property",
      [&t](StProps &p) {
        EXPECT_TRUE(p.setStr(PROP_TEXT, ""));
        // Empty and absent are different states: the empty text reads as the start of the pool,
        // whereas an absent property reads as null, or as offset -1.
        EXPECT_EQ(p.getStr(PROP_TEXT), t.poolBegin);
        EXPECT_EQ(p.getStrOfs(PROP_TEXT), KW_EMPTY);
      }},
    {"a text of the pool is stored as itself; its terminator is the empty text; the table is unchanged",
      [&t](StProps &p) {
        const char *in_pool = t.addString("pooled-value");
        // Taken after the text was interned, so any growth seen at the end would come from the
        // setStr calls.
        const int64_t entries = t.entries.size();
        const uint32_t used = t.usedSize();
        EXPECT_TRUE(p.setStr(PROP_TEXT, in_pool));
        EXPECT_EQ(p.getStr(PROP_TEXT), in_pool);
        EXPECT_FALSE(p.setStr(PROP_TEXT, in_pool));
        // The terminator is a pool address holding an empty text. It is stored as poolBegin and
        // not as that address, so an empty property has a single representation.
        EXPECT_TRUE(p.setStr(PROP_TEXT, in_pool + strlen(in_pool)));
        EXPECT_EQ(p.getStr(PROP_TEXT), t.poolBegin);
        // "pooled-" is 7 characters, so this address reads "value". A pointer into the middle of
        // an entry is kept as it is, without a new entry for the tail.
        EXPECT_TRUE(p.setStr(PROP_ID, in_pool + 7));
        EXPECT_STREQ(p.getStr(PROP_ID), "value");
        EXPECT_EQ(t.entries.size(), entries);
        EXPECT_EQ(t.usedSize(), used);
        // A copy outside the pool is still interned to the one entry.
        std::string copy = "pooled-value";
        EXPECT_TRUE(p.setStr(PROP_TEXT, copy.c_str()));
        EXPECT_EQ(p.getStr(PROP_TEXT), in_pool);
      }},
    {"copyFrom a shorter list after a longer one holds exactly the shorter, and the longer again",
      [&t](StProps &p) {
        StProps longer(&t), shorter(&t);
        for (int id : {PROP_TEXT, PROP_ID, PROP_SIZE, PROP_POS, PROP_CLASS})
          longer.setStr(id, "v");
        shorter.setStr(PROP_SIZE, "s");
        p.copyFrom(longer);
        EXPECT_EQ(p.count(), 5);
        // Copying down from five pairs to one has to shrink the count and rebuild the mask too:
        // unlike a removal, it leaves no bit of the old ids.
        p.copyFrom(shorter);
        ASSERT_EQ(p.count(), 1);
        EXPECT_STREQ(p.getStr(PROP_SIZE), "s");
        EXPECT_EQ(p.getStr(PROP_TEXT), nullptr);
        EXPECT_FALSE(p.mayHave(PROP_TEXT));
        p.copyFrom(longer);
        ASSERT_EQ(p.count(), 5);
        for (int i = 0; i < 5; i++)
          EXPECT_EQ(p.props[i].id, longer.props[i].id);
        EXPECT_STREQ(p.getStr(PROP_SIZE), "v");
      }},
    {"ids 5 and 261 share mask bit 5; the search still reports 5 absent",
      [](StProps &p) {
        // The bit is the id's low eight bits: 261 & 255 = 5. 69 is 64 + 5, which would meet 5 if
        // just six bits were used.
        EXPECT_TRUE(p.setStr(261, "two-sixty-one"));
        EXPECT_TRUE(p.mayHave(5));
        EXPECT_FALSE(p.mayHave(69)) << "69 has a bit of its own";
        EXPECT_EQ(p.getStr(5), nullptr);
        EXPECT_EQ(p.getStrOfs(5), -1);
        EXPECT_STREQ(p.getStr(261), "two-sixty-one");
      }},
    {"getPoint of 12 writes x only and fails; of 3,4 reads both",
      [](StProps &p) {
        // Start values that neither text contains, so an output left untouched can be told from
        // one that was written.
        int x = -1, y = -7;
        p.setStr(PROP_POS, "12");
        EXPECT_FALSE(p.getPoint(PROP_POS, x, y));
        EXPECT_EQ(x, 12);
        EXPECT_EQ(y, -7);
        p.setStr(PROP_POS, "3,4");
        EXPECT_TRUE(p.getPoint(PROP_POS, x, y));
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, 4);
        EXPECT_FALSE(p.getPoint(PROP_SIZE, x, y)) << "absent";
      }},
    {"setInt and setPoint store their decimal texts; getInt reads leading numbers",
      [](StProps &p) {
        EXPECT_TRUE(p.setInt(PROP_WIDTH, -42));
        EXPECT_STREQ(p.getStr(PROP_WIDTH), "-42");
        EXPECT_FALSE(p.setInt(PROP_WIDTH, -42));
        EXPECT_TRUE(p.setPoint(PROP_POS, 7, -8));
        EXPECT_STREQ(p.getStr(PROP_POS), "7,-8");
        p.setStr(PROP_HEIGHT, "15px");
        EXPECT_EQ(p.getInt(PROP_HEIGHT, 0), 15);
        p.setStr(PROP_HEIGHT, "abc");
        // The default covers an absent property alone. A text that is present but has no leading
        // number reads as 0, not as 9.
        EXPECT_EQ(p.getInt(PROP_HEIGHT, 9), 0);
        EXPECT_EQ(p.getInt(PROP_MAX_HEIGHT, 9), 9);
      }},
    {"isStrNoCase: absent against null is true; TR against tr is true",
      [](StProps &p) {
        // Null stands for "absent" in the comparison, so it matches a missing property and fails
        // against one that is set.
        EXPECT_TRUE(p.isStrNoCase(PROP_TAG, nullptr));
        EXPECT_FALSE(p.isStrNoCase(PROP_TAG, "tr"));
        p.setStr(PROP_TAG, "TR");
        EXPECT_TRUE(p.isStrNoCase(PROP_TAG, "tr"));
        EXPECT_FALSE(p.isStrNoCase(PROP_TAG, nullptr));
      }},
    {"isStr compares interned pointers by address, other texts case-sensitively",
      [&t](StProps &p) {
        EXPECT_TRUE(p.isStr(PROP_TAG, nullptr));
        p.setStr(PROP_TAG, "button");
        EXPECT_TRUE(p.isStr(PROP_TAG, "button"));
        EXPECT_FALSE(p.isStr(PROP_TAG, "Button"));
        // A pointer into the pool can be compared by address because equal texts are interned to
        // one place; this works only with pointers from the same table.
        EXPECT_TRUE(p.isStr(PROP_TAG, t.addString("button")));
        EXPECT_FALSE(p.isStr(PROP_TAG, t.strAtOfs(KW_YES)));
      }},
    {"keywords by offset: setStrOfs, isStrOfs, and an interned yes is the keyword",
      [&t](StProps &p) {
        EXPECT_TRUE(p.setStrOfs(PROP_ENABLE, KW_NO));
        EXPECT_TRUE(p.isStrOfs(PROP_ENABLE, KW_NO));
        // The offset stored above and the text "no" lead to the same pool address, so the second
        // write counts as no change.
        EXPECT_FALSE(p.setStr(PROP_ENABLE, "no")) << "the same interned pointer";
        p.setStr(PROP_TAB_STOP, "yes");
        EXPECT_EQ(p.getStr(PROP_TAB_STOP), t.strAtOfs(KW_YES));
        EXPECT_FALSE(p.isStrOfs(PROP_FOCUS, KW_YES));
      }},
    {"behaviour text adds an id once; an unknown name still gets an id",
      [&b3](StProps &p) {
        // For behaviours setPropText appends an id to bhvIds and stores no string, so getStr keeps
        // returning null. setBehaviour below replaces the whole list.
        EXPECT_TRUE(p.setPropText(PROP_BEHAVIOUR, "props-bhv-3"));
        EXPECT_FALSE(p.setPropText(PROP_BEHAVIOUR, "PROPS-BHV-3")) << "names match without case";
        ASSERT_EQ(p.bhvIds.size(), 1);
        EXPECT_EQ(p.bhvIds[0], b3.id);
        EXPECT_EQ(p.getStr(PROP_BEHAVIOUR), nullptr) << "no string pair for behaviours";
        EXPECT_TRUE(p.setPropText(PROP_BEHAVIOUR, "props-no-such-behaviour"));
        EXPECT_EQ(p.bhvIds.size(), 2);
        p.setBehaviour("props-bhv-3");
        ASSERT_EQ(p.bhvIds.size(), 1);
        // The same name received an id through setPropText above, yet setBehaviour accepts only
        // registered behaviours and so leaves nothing.
        p.setBehaviour("props-no-such-behaviour");
        EXPECT_EQ(p.bhvIds.size(), 0) << "an unregistered name empties the list";
      }},
    {"merge of behaviour ids [3, 7] into none gives [7, 3]; pairs merge last to first",
      [&t, &b3, &b7](StProps &p) {
        StProps other(&t);
        other.bhvIds.push_back(b3.id);
        other.bhvIds.push_back(b7.id);
        other.setStr(PROP_WIDTH, "10");
        other.setStr(PROP_HEIGHT, "20");
        p.setStr(PROP_WIDTH, "1");
        // The other list wins where both have an id: width goes from "1" to "10", while the
        // missing height is added. Its behaviour ids are taken from the end, which reverses them
        // in an empty list.
        EXPECT_TRUE(p.merge(other));
        ASSERT_EQ(p.bhvIds.size(), 2);
        EXPECT_EQ(p.bhvIds[0], b7.id);
        EXPECT_EQ(p.bhvIds[1], b3.id);
        EXPECT_STREQ(p.getStr(PROP_WIDTH), "10");
        EXPECT_STREQ(p.getStr(PROP_HEIGHT), "20");
        EXPECT_FALSE(p.merge(other)) << "nothing new the second time";
      }},
    {"copyFrom gives an exact copy of pairs, behaviour ids and mask",
      [&t, &b3](StProps &p) {
        StProps other(&t);
        other.setStr(69, "x");
        other.setStr(PROP_TEXT, "y");
        other.bhvIds.push_back(b3.id);
        p.setStr(PROP_NAME, "gone");
        p.copyFrom(other);
        EXPECT_EQ(p.count(), 2);
        EXPECT_EQ(p.getStr(PROP_NAME), nullptr);
        // Compares addresses, not texts: the copy shares the interned string.
        EXPECT_EQ(p.getStr(69), other.getStr(69));
        // The whole mask is compared, so a leftover bit from PROP_NAME, set before the copy, would
        // show here.
        EXPECT_EQ(memcmp(p.presentMask, other.presentMask, sizeof(p.presentMask)), 0);
        ASSERT_EQ(p.bhvIds.size(), 1);
        EXPECT_EQ(p.bhvIds[0], b3.id);
      }},
    {"pairs stay sorted by id whatever the insertion order",
      [](StProps &p) {
        // Includes a negative id and 0: the order is by signed value, so -5 comes first. The
        // strict comparison below also rules out duplicates.
        for (int id : {40, 3, 120, -5, 64, 0})
          p.setStr(id, "v");
        for (int i = 1; i < p.count(); i++)
          EXPECT_LT(p.props[i - 1].id, p.props[i].id);
        EXPECT_STREQ(p.getStr(-5), "v");
      }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    StProps p(&t);
    c.run(p);
  }
}

// Every read of every id in a wide range (negative ids and ids that share a mask bit included)
// after each kind of write: the present ids read their texts, every other id misses, and an id
// whose bit no stored id shares is refused by the mask itself.
TEST(GuiStProps, ReadsMissAfterEachKindOfWrite)
{
  ObjScene scene(nullptr, 1 << 16);
  StrTable &t = *scene.strTable;
  // One way of writing a list, with the ids that must remain and those that were removed but may
  // still have their mask bit set.
  struct Case
  {
    const char *what;
    std::function<void(StProps &)> run;
    std::vector<int> present;    // id -> text "v<id>" expected
    std::vector<int> everStored; // ids whose bits may stay set
  };
  const int dyn = FIRST_DYNAMIC_PROP_ID;
  // Builds a text from the id itself, so a read that lands on the wrong pair gives a visibly wrong
  // value.
  const auto text = [](int id) { return "v" + std::to_string(id); };
  const auto set = [&text](StProps &p, std::initializer_list<int> ids) {
    for (int id : ids)
      p.setStr(id, text(id).c_str());
  };
  const Case cases[] = {
    {"set, ids sorted and unsorted, across every mask word",
      [&](StProps &p) {
        set(p, {PROP_TEXT, PROP_TAG, 200, 69, dyn + 100, -3});
      },
      {PROP_TAG, PROP_TEXT, 69, 200, dyn + 100, -3}, {}},
    {"overwrite by text, by keyword offset and by number",
      [&](StProps &p) {
        set(p, {PROP_WIDTH, PROP_ENABLE, PROP_HEIGHT});
        // Each property passes through a different value and ends at its "v<id>" text again, as
        // the final check expects.
        p.setStr(PROP_WIDTH, "other");
        p.setStr(PROP_WIDTH, text(PROP_WIDTH).c_str());
        p.setStrOfs(PROP_ENABLE, KW_NO);
        p.setStr(PROP_ENABLE, text(PROP_ENABLE).c_str());
        p.setInt(PROP_HEIGHT, 5);
        p.setStr(PROP_HEIGHT, text(PROP_HEIGHT).c_str());
      },
      {PROP_WIDTH, PROP_ENABLE, PROP_HEIGHT}, {}},
    {"remove the first, a middle and the last pair, and an absent id",
      [&](StProps &p) {
        set(p, {1, 10, 70, 130, 300});
        // Removes the pairs at the start, in the middle and at the end of the sorted list, as each
        // position shifts the remaining pairs differently; 71 was never set and must disturb
        // nothing. The removed ids are listed as ever stored because their bits stay.
        p.setStr(1, nullptr);
        p.setStr(70, nullptr);
        p.setStr(300, nullptr);
        p.setStr(71, nullptr);
      },
      {10, 130}, {1, 70, 300}},
    {"clear drops the pairs and the mask; later sets start afresh",
      [&](StProps &p) {
        set(p, {PROP_TAG, PROP_TEXT, 100, dyn});
        // Unlike single removals, clear resets the mask, so none of the earlier ids is listed as
        // ever stored and the mask alone must refuse them.
        p.clear();
        set(p, {PROP_COLOR});
      },
      {PROP_COLOR}, {}},
    {"copy over a list of the same length with other ids",
      [&](StProps &p) {
        set(p, {7, 77, 177});
        StProps other(&t);
        set(other, {8, 88, 188});
        p.copyFrom(other);
      },
      {8, 88, 188}, {}},
    {"copy of a shorter and of an empty list, and onto itself",
      [&](StProps &p) {
        set(p, {7, 77, 177, 250});
        StProps empty(&t);
        p.copyFrom(empty);
        StProps other(&t);
        set(other, {PROP_POS});
        p.copyFrom(other);
        // A copy onto itself must keep the pair, so the source must not be emptied before it is
        // read.
        p.copyFrom(p);
      },
      {PROP_POS}, {}},
    {"merge adds the other's pairs to the list's own",
      [&](StProps &p) {
        set(p, {PROP_TAG});
        StProps other(&t);
        set(other, {PROP_TEXT, dyn + 3});
        p.merge(other);
      },
      {PROP_TAG, PROP_TEXT, dyn + 3}, {}},
  };
  // A lambda, so the first wrong read ends only its own case.
  const auto check = [&](const Case &c) {
    StProps p(&t);
    c.run(p);
    const auto in = [](const std::vector<int> &v, int id) {
      for (int x : v)
        if (x == id)
          return true;
      return false;
    };
    EXPECT_EQ(p.count(), int(c.present.size()));
    // The 1100 ids pass through all 256 values of the low byte more than four times, so every mask
    // bit is tried with several ids.
    for (int id = -300; id < 800; id++)
    {
      SCOPED_TRACE(id);
      if (in(c.present, id))
      {
        // The mask may err in one direction only: a stored id must always have its bit set, or
        // reads guarded by the mask would miss it.
        ASSERT_TRUE(p.mayHave(id));
        ASSERT_STREQ(p.getStr(id), text(id).c_str());
        continue;
      }
      ASSERT_EQ(p.getStr(id), nullptr);
      ASSERT_FALSE(p.has(id));
      ASSERT_EQ(p.getStrOfs(id), -1);
      ASSERT_TRUE(p.isStr(id, nullptr));
      ASSERT_EQ(p.getInt(id, -9), -9);
      // Repeats the mask's rule outside the class. It works for negative ids too: -3 & 255 = 253,
      // so id 253 may look present to the mask, though the search must still miss it.
      bool shares = false;
      for (const std::vector<int> *v : {&c.present, &c.everStored})
        for (int x : *v)
          shares |= (x & 255) == (id & 255);
      if (!shares)
      {
        ASSERT_FALSE(p.mayHave(id)) << "a miss the mask should answer";
      }
    }
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    check(c);
  }
}

// Each case runs on a fresh DynProps. The list stores 64-bit values, and the typed setters and
// getters are different views of the same stored bits.
TEST(GuiDynProps, Operations)
{
  struct Case
  {
    const char *what;
    std::function<void(DynProps &)> run;
  };
  const Case cases[] = {
    {"add on an absent id stores the delta and returns it",
      [](DynProps &d) {
        // An absent id counts as 0, so the first add gives 0 + 5 = 5 and the second 5 - 7 = -2.
        EXPECT_EQ(d.add(10, 5), 5);
        EXPECT_EQ(d.add(10, -7), -2);
        int v = 0;
        EXPECT_TRUE(d.get(10, v));
        EXPECT_EQ(v, -2);
      }},
    {"set twice: changed, then unchanged",
      [](DynProps &d) {
        EXPECT_TRUE(d.set(3, 77));
        EXPECT_FALSE(d.set(3, 77));
        EXPECT_TRUE(d.set(3, 78));
      }},
    {"a float's bit pattern differs from the same number as an integer",
      [](DynProps &d) {
        // 2.0f is stored as its bits, 0x40000000, and the integer as 2. The list keeps no type, so
        // the reader has to use the getter that matches the setter.
        d.setFloat(1, 2.0f);
        d.setInt(2, 2);
        int64_t a = 0, b = 0;
        ASSERT_TRUE(d.get64(1, a));
        ASSERT_TRUE(d.get64(2, b));
        EXPECT_NE(a, b);
        EXPECT_EQ(d.getFloat(1, 0), 2.0f);
        EXPECT_FALSE(d.setFloat(1, 2.0f));
        EXPECT_TRUE(d.set(1, 2)) << "the integer 2 is another value";
        EXPECT_EQ(d.getFloat(99, 1.5f), 1.5f);
      }},
    {"integers are sign-extended; 32-bit getters read the low half",
      [](DynProps &d) {
        d.setInt(4, -3);
        int64_t raw = 0;
        d.get64(4, raw);
        // Without sign extension the 64-bit read would give 4294967293.
        EXPECT_EQ(raw, -3);
        // Bit 40 lies above the low 32 bits, so the int getter drops it and returns 9.
        d.set(5, (int64_t(1) << 40) | 9);
        int v = 0;
        d.get(5, v);
        EXPECT_EQ(v, 9);
      }},
    {"pairs of 16-bit numbers",
      [](DynProps &d) {
        d.setHiLo16(8, -2, 300);
        int hi = 0, lo = 0;
        ASSERT_TRUE(d.getHiLo16(8, hi, lo));
        EXPECT_EQ(hi, -2);
        EXPECT_EQ(lo, 300);
        // A negative low half is the delicate case: -1 widened before packing would set the upper
        // bits as well and turn the 5 into -1.
        d.setHiLo16(8, 5, -1);
        int16_t h16 = 0, l16 = 0;
        ASSERT_TRUE(d.getHiLo16(8, h16, l16));
        EXPECT_EQ(h16, 5);
        EXPECT_EQ(l16, -1);
        EXPECT_FALSE(d.getHiLo16(9, hi, lo));
      }},
    {"pointers are stored whole; remove reports presence",
      [](DynProps &d) {
        int target = 0;
        d.setPtr(170, &target);
        EXPECT_EQ(d.getPtr<int>(170), &target);
        EXPECT_TRUE(d.remove(170));
        EXPECT_FALSE(d.remove(170));
        EXPECT_EQ(d.getPtr<int>(170), nullptr);
      }},
    {"copyFrom copies the pairs and all three state words",
      [](DynProps &d) {
        DynProps other;
        other.setInt(1, 1);
        other.setInt(2, 2);
        other.stateFlags = 0x400;
        other.bhvFlags = 7;
        other.cssState = 0x80000000u;
        // Present only in the target, so it shows that copyFrom replaces the pairs and does not
        // merge them.
        d.setInt(9, 9);
        d.copyFrom(other);
        EXPECT_FALSE(d.has(9));
        EXPECT_EQ(d.getInt(2, 0), 2);
        EXPECT_EQ(d.stateFlags, 0x400u);
        EXPECT_EQ(d.bhvFlags, 7u);
        EXPECT_EQ(d.cssState, 0x80000000u);
      }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    DynProps d;
    c.run(d);
  }
}

// Up to six digits fill the colour from red downwards, with alpha and the missing nibbles left at
// F: "ab" gives FF AB FF FF. A seventh digit pushes the first into alpha's low nibble, hence
// F1234567. Reading stops at the first character that is not a hex digit, or after eight.
TEST(GuiText, ParseHexColor)
{
  struct Case
  {
    const char *text;
    uint32_t color;
    int count;
  } cases[] = {
    {"FF112233", 0xFF112233u, 8},
    {"112233", 0xFF112233u, 6},
    {"", 0xFFFFFFFFu, 0},
    {"1234567", 0xF1234567u, 7},
    {"ab", 0xFFABFFFFu, 2},
    {"abc", 0xFFABCFFFu, 3},
    {"80FF0000", 0x80FF0000u, 8},
    {"1234567g", 0xF1234567u, 7},
    {"aBcDeF01", 0xABCDEF01u, 8},
    {"123456789", 0x12345678u, 8},
    {"#112233", 0xFFFFFFFFu, 0},
  };
  for (const Case &c : cases)
  {
    // Starts at -1 so that a count of 0 has to be written by the call, even when no digit is read.
    int count = -1;
    EXPECT_EQ(parse_hex_color(c.text, &count), c.color) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
  EXPECT_EQ(parse_hex_color(nullptr), 0xFFFFFFFFu);

  // The other digit order: red, green, blue, alpha; missing nibbles stay F.
  set_color_alpha_last(true);
  int count = -1;
  // The last two digits, 80, become alpha and move to the top of the result: 0x80112233.
  EXPECT_EQ(parse_hex_color("11223380", &count), 0x80112233u);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(parse_hex_color("112233", &count), 0xFF112233u);
  EXPECT_EQ(count, 6);
  // The single digit is red's high nibble; its low nibble stays F, giving 1F.
  EXPECT_EQ(parse_hex_color("1", &count), 0xFF1FFFFFu);
  EXPECT_EQ(count, 1);
  set_color_alpha_last(false);
}

TEST(GuiText, Utf8Lengths)
{
  // Encoded characters of two, three and four bytes, written as escapes so that the source file's
  // encoding does not matter.
  const char two[] = "\xC3\xA9", three[] = "\xE2\x82\xAC", four[] = "\xF0\x9F\x98\x80";
  struct Case
  {
    // The empty text counts as length 1, so its terminator is treated like a one-byte character;
    // only null gives 0.
    const char *p;
    int len;
  } starts[] = {{"a", 1}, {"", 1}, {two, 2}, {three, 3}, {four, 4}};
  for (const Case &c : starts)
    EXPECT_EQ(utf8_char_len(c.p), c.len);
  EXPECT_EQ(utf8_char_len(nullptr), 0);

  // The pointer is to the last byte of a character, and count limits how many bytes may be
  // examined backwards, that one included. With three + 2 and count 2 the lead byte is out of
  // reach, so the answer falls back to 1, as it does for a count of 0 or below.
  struct PrevCase
  {
    const char *last;
    int count, len;
  } prevs[] = {{three + 2, 3, 3}, {three + 2, 1, 1}, {three + 2, 2, 1}, {two + 1, 2, 2}, {four + 3, 4, 4}, {"a", 1, 1},
    {three + 2, 0, 1}, {three + 2, -1, 1}};
  for (const PrevCase &c : prevs)
    EXPECT_EQ(utf8_prev_char_len(c.last, c.count), c.len) << c.count;
}

TEST(GuiText, EncodeTypedChar)
{
  char buf[8];
  // Codes below the space are control characters and produce no text.
  EXPECT_EQ(encode_typed_char(31, buf, sizeof(buf)), 0);
  EXPECT_EQ(encode_typed_char('A', buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "A");
  EXPECT_EQ(encode_typed_char(0xE9, buf, sizeof(buf)), 1) << "8-bit text mode";
  EXPECT_STREQ(buf, "?");
  // The mode is shared by the whole program, so it is switched back at the end; the checks before
  // that do not return early.
  StdGuiRender::set_utf8_mode(true);
  EXPECT_EQ(encode_typed_char(0xE9, buf, sizeof(buf)), 2);
  EXPECT_STREQ(buf, "\xC3\xA9");
  // The size includes the terminator: this character needs 3 + 1 = 4 bytes. It is refused whole,
  // not cut short.
  EXPECT_EQ(encode_typed_char(0x20AC, buf, 3), 0) << "three bytes do not fit in size - 1 = 2";
  StdGuiRender::set_utf8_mode(false);
}
