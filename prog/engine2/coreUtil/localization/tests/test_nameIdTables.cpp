// Interned names with ids, names with texts, and packing texts into one block.
#include <util/vx_nameIdTables.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Ids are handed out in order of first appearance and a repeated name gets its old id, so six
// additions make four names. The list stays in id order, not sorted by name.
TEST(SortedNameIdTableTest, DenseIdsAndNamesInIdOrder)
{
  SortedNameIdTable t;
  const char *names[] = {"zeta", "alpha", "mid", "alpha", "zeta", "beta"};
  const int ids[] = {0, 1, 2, 1, 0, 3};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(t.addNameId(names[i]), ids[i]) << names[i];
  ASSERT_EQ(t.nameCount(), 4);
  const char *inOrder[] = {"zeta", "alpha", "mid", "beta"};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_STREQ(t.getName(i), inOrder[i]);
    EXPECT_EQ(t.getNames()[i], t.getName(i));
    EXPECT_EQ(t.getNameId(inOrder[i]), i);
  }
  std::string copy = "mid";
  EXPECT_NE(t.getName(2), copy.c_str());
  // The ids are 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(t.getName(4), nullptr);
  EXPECT_EQ(t.addNameId(nullptr), -1);
  t.clear();
  EXPECT_EQ(t.nameCount(), 0);
  EXPECT_EQ(t.addNameId("beta"), 0);

  // With the case-blind flag both spellings share one id, and the first spelling is the one kept.
  SortedNameIdTable ci(nullptr, true);
  EXPECT_EQ(ci.addNameId("Name"), 0);
  EXPECT_EQ(ci.addNameId("NAME"), 0);
  EXPECT_STREQ(ci.getName(0), "Name");
}

TEST(SortedNameTextMapTest, FirstTextIsKept)
{
  SortedNameTextMap m;
  const char *a = m.addNameText("b", "text b");
  EXPECT_STREQ(a, "text b");
  // The same pointer comes back, so the second text was dropped and the first was not reallocated.
  EXPECT_EQ(m.addNameText("b", "other"), a);
  EXPECT_EQ(m.addNameText("a", nullptr), nullptr);
  EXPECT_STREQ(m.addNameText("a", "now set"), "now set"); // a null text gives way
  m.addNameText("c", "text c");
  ASSERT_EQ(m.count(), 3);
  // Records are ordered by name: b, a, c were added in that order, yet record 0 is a.
  EXPECT_STREQ(m.getRecord(0).name, "a");
  EXPECT_STREQ(m.getRecord(2).name, "c");
  ASSERT_NE(m.find("c"), nullptr);
  EXPECT_STREQ(m.find("c")->text, "text c");
  EXPECT_EQ(m.find("d"), nullptr);
  EXPECT_EQ(m.find(nullptr), nullptr);
  m.clear();
  EXPECT_EQ(m.count(), 0);
}

TEST(PackStringList, TextsMoveIntoOneBlock)
{
  PackedStrings pool;
  std::vector<char *> texts = {str_dup("one", default_allocator), str_dup("", default_allocator),
    str_dup("three", default_allocator)};
  // The slots hold addresses of elements in texts, which packing rewrites, so that vector must not
  // be resized while they are in use.
  std::vector<char **> slots = {&texts[0], &texts[1], &texts[2]};
  pack_string_list(pool, slots.data(), int64_t(slots.size()), default_allocator);
  ASSERT_NE(pool.data, nullptr);
  // Sizes include the terminators: 3 + 1, 0 + 1 and 5 + 1 make 11 bytes.
  EXPECT_EQ(pool.size, 4u + 1u + 6u);
  EXPECT_EQ(texts[0], pool.data);
  EXPECT_STREQ(texts[0], "one");
  EXPECT_STREQ(texts[1], "");
  EXPECT_STREQ(texts[2], "three");
  EXPECT_TRUE(pool.contains(texts[2]));

  // repacking mixes texts from the old block with new ones; the old block is freed
  texts[1] = str_dup("two", default_allocator);
  pack_string_list(pool, slots.data(), int64_t(slots.size()), default_allocator);
  EXPECT_STREQ(texts[0], "one");
  EXPECT_STREQ(texts[1], "two");
  EXPECT_STREQ(texts[2], "three");
  EXPECT_EQ(pool.size, 4u + 4u + 6u);

  // An empty list leaves the pool empty, so the pointers in texts must not be read after this
  // call.
  pack_string_list(pool, nullptr, 0, default_allocator);
  EXPECT_EQ(pool.data, nullptr);
  EXPECT_EQ(pool.size, 0u);
}
