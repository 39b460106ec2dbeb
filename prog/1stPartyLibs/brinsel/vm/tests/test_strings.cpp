// Interned strings: the hash, interning, the table's growth and string iteration.
#include "bs_fixture.h"
#include <string>

TEST(BsStringHash, KnownAnswers)
{
  struct Case
  {
    std::string text;
    BSHash hash;
  } cases[] = {
    {"", 0x811C9DC5ull},
    {"abc", 0x68452CE0016D9863ull},
    // bytes 0x80..0xFF are sign-extended, so they flip the upper bits
    {"\xE9", (0x811C9DC5ull ^ 0xFFFFFFFFFFFFFFE9ull) * 16777619ull},
    {"a", (0x811C9DC5ull ^ 'a') * 16777619ull},
  };
  for (const Case &c : cases)
    EXPECT_EQ(bs_string_hash(c.text.data(), BSInteger(c.text.size())), c.hash) << c.text;
}

TEST(BsStringHash, HashesAllOf31BytesAndSamplesLongerOnes)
{
  std::string s31(31, 'x');
  for (size_t i = 0; i < s31.size(); i++)
  {
    std::string t = s31;
    t[i] = 'y';
    EXPECT_NE(bs_string_hash(t.data(), 31), bs_string_hash(s31.data(), 31)) << i;
  }
  // 32 bytes: step 2 from the end, so only positions 31, 29, ..., 1 count
  std::string s32(32, 'x');
  BSHash base = bs_string_hash(s32.data(), 32);
  for (size_t i = 0; i < 32; i++)
  {
    std::string t = s32;
    t[i] = 'y';
    if (i % 2 == 0)
      EXPECT_EQ(bs_string_hash(t.data(), 32), base) << i;
    else
      EXPECT_NE(bs_string_hash(t.data(), 32), base) << i;
  }
  // a long text costs at most 31 sampled bytes
  std::string big(100000, 'q');
  const BSHash bigbase = bs_string_hash(big.data(), BSInteger(big.size()));
  int differing = 0;
  for (size_t i = 0; i < big.size(); i++)
  {
    big[i] = 'r';
    if (bs_string_hash(big.data(), BSInteger(big.size())) != bigbase)
      differing++;
    big[i] = 'q';
  }
  EXPECT_LE(differing, 31);
}

TEST_F(BsVMTest, EqualTextIsOneString)
{
  BSString *a = BSString::Create(ss, "hello", 5);
  BSObjectPtr keep(a);
  EXPECT_EQ(BSString::Create(ss, "hello", -1), a);
  EXPECT_EQ(BSString::Create(ss, "hello world", 5), a);
  EXPECT_EQ(a->_len, 5);
  const BSChar *text = a->_val; // a trailing array sized at creation
  EXPECT_EQ(text[5], 0);
  EXPECT_EQ(a->_hash, bs_string_hash("hello", 5));
  EXPECT_NE(BSString::Create(ss, "hellO", 5), a);
}

TEST_F(BsVMTest, EmbeddedZerosArePartOfTheString)
{
  BSObjectPtr a = str("ab\0cd", 5), b = str("ab\0ce", 5), c = str("ab", -1);
  EXPECT_NE(a._val.string, b._val.string);
  EXPECT_NE(a._val.string, c._val.string);
  EXPECT_EQ(bs_string(a)->_len, 5);
  EXPECT_EQ(bs_string(c)->_len, 2);
}

TEST_F(BsVMTest, StringTableDoublesAndNeverShrinks)
{
  BSStringTable *st = ss->_strings;
  BSUnsignedInteger held = st->_count;
  BSUnsignedInteger buckets = st->_nbuckets;
  ASSERT_GE(buckets, held);
  std::vector<BSObjectPtr> keep;
  // strings until the count passes the bucket count once more
  BSUnsignedInteger need = buckets - held + 1;
  for (BSUnsignedInteger i = 0; i < need; i++)
    keep.push_back(str(("s" + std::to_string(i)).c_str()));
  EXPECT_EQ(st->_nbuckets, buckets * 2);
  EXPECT_EQ(st->_count, held + need);
  keep.clear();
  EXPECT_EQ(st->_count, held); // the last reference takes a string out
  EXPECT_EQ(st->_nbuckets, buckets * 2);
  // every string is still found after the growth
  for (BSUnsignedInteger i = 0; i < st->_nbuckets; i++)
    for (BSString *s = st->_buckets[i]; s; s = s->_next)
      EXPECT_EQ(s->_hash & (st->_nbuckets - 1), i);
}

TEST(BsStringTable, FifthStringOfAFreshTableMakesEightBuckets)
{
  // a bare table over a bare shared state: nothing else is interned
  BSAllocPools *pools = nullptr;
  bs_vm_init_alloc_pools(&pools);
  {
    BSSharedState ss(pools);
    ss._strings = bs_new<BSStringTable>(pools, &ss);
    std::vector<BSObjectPtr> keep;
    const char *texts[] = {"a", "b", "c", "d"};
    for (const char *t : texts)
      keep.push_back(BSObjectPtr(BSString::Create(&ss, t)));
    EXPECT_EQ(ss._strings->_nbuckets, 4u);
    keep.push_back(BSObjectPtr(BSString::Create(&ss, "e")));
    EXPECT_EQ(ss._strings->_nbuckets, 8u);
    keep.clear();
    EXPECT_EQ(ss._strings->_count, 0u);
    EXPECT_EQ(ss._strings->_nbuckets, 8u);
  }
  bs_vm_destroy_alloc_pools(&pools);
}

TEST_F(BsVMTest, IteratingAStringGivesPositionsAndSignedBytes)
{
  BSObjectPtr s = str("a\xE9", 2);
  BSObjectPtr pos, k, val;
  std::vector<std::pair<BSInteger, BSInteger>> got;
  BSInteger next;
  while ((next = bs_string(s)->Next(pos, k, val)) != -1)
  {
    got.push_back({bs_integer(k), bs_integer(val)});
    pos = next;
  }
  std::vector<std::pair<BSInteger, BSInteger>> want = {{0, 97}, {1, -23}};
  EXPECT_EQ(got, want);
  BSObjectPtr empty = str("");
  EXPECT_EQ(bs_string(empty)->Next(BSObjectPtr(), k, val), -1);
  // positions from outside below 0 start over; a non-integer position is 0
  EXPECT_EQ(bs_string(s)->Next(BSObjectPtr(BSInteger(-3)), k, val), 1);
  EXPECT_EQ(bs_string(s)->Next(str("x"), k, val), 1);
  EXPECT_EQ(TranslateIndex(BSObjectPtr(BSInteger(7))), 7);
  EXPECT_EQ(TranslateIndex(BSObjectPtr(1.0f)), 0);
}
