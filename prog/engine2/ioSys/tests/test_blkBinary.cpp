// BLK binary form: exact bytes of small trees in both byte orders, round trips, the older
// formats, the signatures recognised in the first bytes, and truncated or lying files.
#include "blkioTestUtil.h"

#include <algorithm>
#include <random>

using namespace blktest;

namespace
{
// Trees built in memory or parsed from text are saved with to_binary, compared byte by byte where
// the layout matters, and read back through from_bytes for a check with isEqual. The offsets used
// throughout rest on one layout: a 12-byte header with the payload size at offset 8, then a name
// table and a string table, each padded to four bytes, then the blocks. Hand-written payloads
// cover what the writer does not produce, such as older formats and false counts. The last tests
// load the same bytes through two kinds of stream and compare where the strings land in the name
// map's arena.
class BlkBinary : public BlkTest
{};

// There is no range check, so from + n must not exceed b.size(). Callers that count back from the
// end need a file at least that long, or the subtraction wraps.
Bytes sub(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

DataBlock *rich_tree(DataBlock &b)
{
  // The text mixes the value types with the awkward cases: an empty string, "hello" stored twice,
  // a 64-bit integer beyond 32 bits, two blocks named x of which one is empty, a name with a space
  // and a parameter with an empty name. BlockReadAndWrittenOnItsOwn lists this tree's string
  // values by hand, so a new string here needs an entry there.
  const char *text = "s:t='hello'\ns2:t=''\ns3:t='hello'\ni:i=-7\nr:r=2.5\np2:p2=1,2\np3:p3=1,2,3\np4:p4=1,2,3,4\n"
                     "ip2:ip2=-1,-2\nip3:ip3=1,2,3\nb:b=yes\nbf:b=no\nc:c=1,2,3,4\n"
                     "m:m=[[1,2,3] [4,5,6] [7,8,9] [10,11,12]]\nl:i64=-5000000000\n"
                     "x{ v:i=1; y{ w:t='deep'; } }\nx{}\n\"odd name\"{ \"\":t=x; }\n";
  EXPECT_TRUE(parse(b, text));
  return &b;
}

TEST_F(BlkBinary, EmptyTreeExactBytes)
{
  DataBlock b;
  Bytes bin = to_binary(b);
  ASSERT_EQ(bin.size(), 24u);
  EXPECT_EQ(sub(bin, 0, 6), hex("00 42 42 46 03 00"));
  EXPECT_GE(bin[6] | (bin[7] << 8), 1); // arena hint in KiB
  // The payload is 0x0C = 12 bytes: the name table's word 0x0100 (256 buckets, count code 0) with
  // two padding bytes, an empty string table, and a root with zero parameters and zero blocks.
  EXPECT_EQ(sub(bin, 8, 16), hex("0C 00 00 00  00 01 00 00  00 00 00 00  00 00 00 00"));
  DataBlock back;
  // The old parameter must be gone after the load, which shows that loading replaces the content
  // rather than adding to it.
  back.addInt("old", 1);
  ASSERT_TRUE(from_bytes(back, bin));
  EXPECT_TRUE(back.isValid());
  EXPECT_EQ(back.paramCount() + back.blockCount(), 0);
}

TEST_F(BlkBinary, BoolTreeExactBytesBothOrders)
{
  DataBlock b;
  b.addBool("b", true); // djb2("b") % 256 == 7
  // djb2 gives 5381 * 33 + 98 = 177671 for "b", and 177671 % 256 = 7. The first name in a bucket
  // takes the bucket's index as its id, so the bytes below can be written out by hand.
  ASSERT_EQ(b.getNameId("b"), 7);
  Bytes n = to_binary(b, true);
  ASSERT_EQ(n.size(), 32u);
  EXPECT_EQ(sub(n, 0, 6), hex("00 42 42 46 03 00"));
  // In the 20-byte payload, 0x4100 is count code 1 over 256 buckets, then one name, 01 62, padded
  // to eight bytes. After the empty string table come one parameter and no blocks. The parameter
  // header holds id 7 in its low 24 bits and 0x89 on top; the bool sits in that top byte, so no
  // value bytes follow.
  EXPECT_EQ(sub(n, 8, 24), hex("14 00 00 00  00 41 01 01 62 00 00 00  00 00 00 00  01 00 00 00  07 00 00 89"));
  Bytes r = to_binary(b, false);
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(sub(r, 0, 6), hex("00 42 42 46 03 00"));
  // Byte 7 carries the top bit of the arena hint word, which marks the reversed order. The
  // signature and version bytes stay the same in both orders, so a reader can reach this flag
  // before it knows the order. StringSlotsAreThoseOfSettingEachStringInFileOrder masks the bit off
  // to get the hint.
  EXPECT_EQ(r[7], 0x80);
  // Each number is reversed by its own width: the bucket word 41 00 and the parameter count 00 01
  // as 16 bits, the payload size and the parameter header as 32 bits. The one-byte counts, length
  // prefixes and characters stay as they are.
  EXPECT_EQ(sub(r, 8, 24), hex("00 00 00 14  41 00 01 01 62 00 00 00  00 00 00 00  00 01 00 00  89 00 00 07"));
  for (const Bytes *bin : {&n, &r})
  {
    DataBlock back;
    ASSERT_TRUE(from_bytes(back, *bin)) << logText();
    EXPECT_TRUE(back.isEqual(&b));
  }
}

TEST_F(BlkBinary, BoolHeaderForNameIdFive)
{
  std::string name;
  // Names n0, n1 and so on are tried until one hashes into bucket 5, so the test does not depend
  // on a name worked out by hand.
  for (int i = 0; name.empty(); i++)
  {
    std::string c = "n" + std::to_string(i);
    if (str_hash_djb2(c.c_str()) % 256 == 5)
      name = c;
  }
  DataBlock b;
  b.addBool(name.c_str(), true);
  ASSERT_EQ(b.getNameId(name.c_str()), 5);
  Bytes bin = to_binary(b);
  EXPECT_EQ(sub(bin, bin.size() - 4, 4), hex("05 00 00 89"));
}

TEST_F(BlkBinary, StringTableSortedAndShared)
{
  DataBlock b;
  b.addStr("s1", "b");
  b.addStr("s2", "a");
  b.addStr("s3", "b");
  Bytes bin = to_binary(b);
  // 12-byte header, 12-byte name table (three 2-character names), then the strings
  EXPECT_EQ(sub(bin, 24, 12), hex("04 00 00 40 02 01 61 01 62 00 00 00"));
  // The values are indices into the sorted table: "b", "a", "b" become 1, 0, 1, so the repeated
  // "b" costs no second copy.
  EXPECT_EQ(sub(bin, bin.size() - 12, 12), hex("01 00 00 00 00 00 00 00 01 00 00 00"));
  DataBlock back;
  ASSERT_TRUE(from_bytes(back, bin));
  EXPECT_TRUE(back.isEqual(&b));
}

// A tree with `names` parameter names of nameLen characters and `strings` distinct string
// values of strLen characters; every name it uses is listed in `used`.
void prefix_tree(DataBlock &b, int names, int nameLen, int strings, int strLen, std::vector<std::string> &used)
{
  // resize also cuts: with a length of 1, "v0_" becomes "v". Names and values stay distinct only
  // if the length has room for the number, as 8 has for "v69999_".
  auto padded = [](std::string s, int len, char c) {
    s.resize(size_t(len), c);
    return s;
  };
  // The block name and the one string parameter name also go into the file's name table, so they
  // must be listed here or the byte count in the caller comes out short.
  used = {"blk", "s"};
  DataBlock *chunk = nullptr;
  int inChunk = 0;
  auto next = [&] {
    // A new block resets the counter while its first parameter is being added, so a block takes
    // 1000 parameters before the next one starts.
    if (!chunk || ++inChunk == 1000) // small blocks: adding to a large one copies it each time
      chunk = b.addNewBlock("blk"), inChunk = 0;
    return chunk;
  };
  for (int i = 0; i < names; i++)
  {
    used.push_back(padded("n" + std::to_string(i) + "_", nameLen, 'n'));
    next()->addInt(used.back().c_str(), i);
  }
  for (int i = 0; i < strings; i++)
    next()->addStr("s", padded("v" + std::to_string(i) + "_", strLen, 'v').c_str());
}

uint32_t prefix_bytes(size_t len) { return len <= 127 ? 1 : len <= 16383 ? 2 : 3; }

TEST_F(BlkBinary, LengthPrefixesAndCountWidths)
{
  // prefixes of 1 byte (to 127), 2 (to 16383) and 3 (above); table counts of 1, 2 and 4 bytes
  struct Case
  {
    int names, nameLen, strings, strLen;
    int nameCode, stringCode;
  } cases[] = {
    {3, 127, 3, 127, 1, 1},
    {300, 128, 300, 16383, 2, 2},
    {2, 16384, 2, 70000, 1, 1},
    {1, 5, 70000, 8, 1, 3},
    {70000, 8, 1, 1, 3, 1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(
      testing::Message() << c.names << " names of " << c.nameLen << ", " << c.strings << " strings of " << c.strLen);
    DataBlock b;
    std::vector<std::string> used;
    prefix_tree(b, c.names, c.nameLen, c.strings, c.strLen, used);
    Bytes bin = to_binary(b);
    // name table: u16 bucket count and count code, the count, then prefixed names
    const uint32_t w = bin[12] | (bin[13] << 8);
    // The top two bits give the width of the count that follows. The two extra names count too:
    // 300 names make 302 entries, which need the two-byte form, and 70000 names need code 3, which
    // stands for four bytes.
    EXPECT_EQ(int(w >> 14), c.nameCode);
    const uint32_t countWidth = c.nameCode == 3 ? 4 : uint32_t(c.nameCode);
    uint64_t counted = 2 + countWidth;
    for (const std::string &n : used)
      counted += prefix_bytes(n.size()) + n.size();
    // Rounding up to four finds the string table. In the first case 2 + 1 + (1 + 3) + (1 + 1) + 3
    // * 128 = 393 bytes are padded to 396, so the table starts at offset 408.
    const size_t head = 12 + size_t((counted + 3) / 4 * 4);
    ASSERT_LT(head + 4, bin.size());
    uint32_t h;
    memcpy(&h, bin.data() + head, 4);
    EXPECT_EQ(int(h >> 30), c.stringCode);
    uint64_t sum = 0;
    for (int i = 0; i < c.strings; i++)
      sum += prefix_bytes(size_t(c.strLen)) + size_t(c.strLen);
    // The low 30 bits hold the bytes of the prefixed strings alone, without the count field or the
    // padding. For three strings of 127 characters this is 3 * 128 = 384.
    EXPECT_EQ(h & 0x3FFFFFFFu, sum);
    // the first string in strcmp order, right after the count, with its prefix exactly
    const size_t len = size_t(c.strLen);
    // The leading bits of the first byte tell the prefix size, and the length is stored high byte
    // first. So 127 is 7F, 16383 is BF FF, and 70000 = 0x11170 is C1 11 70.
    const Bytes prefix = len <= 127 ? Bytes{uint8_t(len)}
                         : len <= 16383
                           ? Bytes{uint8_t(0x80 | (len >> 8)), uint8_t(len & 0xFF)}
                           : Bytes{uint8_t(0xC0 | (len >> 16)), uint8_t((len >> 8) & 0xFF), uint8_t(len & 0xFF)};
    const size_t first = head + 4 + (c.stringCode == 3 ? 4 : size_t(c.stringCode));
    EXPECT_EQ(sub(bin, first, prefix.size()), prefix);
    // "v0_" sorts before "v1_" and "v10_", so the first value added is also the first in the
    // table. The substr handles the case with one-character strings.
    const std::string start = std::string("v0_").substr(0, len);
    EXPECT_EQ(sub(bin, first + prefix.size(), start.size()), text_bytes_of(start.c_str()));
    DataBlock back;
    ASSERT_TRUE(from_bytes(back, bin)) << logText().substr(0, 300);
    EXPECT_TRUE(back.isEqual(&b));
  }
}

TEST_F(BlkBinary, ValueBytes)
{
  DataBlock b;
  b.addE3dcolor("c", E3DCOLOR(1, 2, 3, 4));
  Bytes bin = to_binary(b);
  // The colour is stored as the 32-bit word 0x01020304, with the first component in the top byte,
  // so the reversed file turns the four bytes round as one number.
  EXPECT_EQ(sub(bin, bin.size() - 4, 4), hex("04 03 02 01"));
  Bytes rev = to_binary(b, false);
  EXPECT_EQ(sub(rev, rev.size() - 4, 4), hex("01 02 03 04"));

  DataBlock p;
  p.addPoint3("p", Point3(1, 2, 3));
  Bytes pb = to_binary(p);
  float f[3];
  // With a single parameter the value data directly follows its header, so the last 12 bytes are
  // the three floats and the byte before them is the header's top byte.
  memcpy(f, pb.data() + pb.size() - 12, 12);
  EXPECT_EQ(f[0], 1.f);
  EXPECT_EQ(f[2], 3.f);
  EXPECT_EQ(pb[pb.size() - 13], 0x05); // header type byte right before the 12 value bytes
}

TEST_F(BlkBinary, RoundTripsBothOrders)
{
  DataBlock b;
  rich_tree(b);
  for (bool native : {true, false})
  {
    Bytes bin = to_binary(b, native);
    DataBlock back;
    ASSERT_TRUE(from_bytes(back, bin)) << logText();
    EXPECT_TRUE(back.isEqual(&b)) << native;
    EXPECT_EQ(to_text(back), to_text(b));
    // Saving what was loaded must give identical bytes, so neither table's order nor the arena
    // hint may depend on how the tree was built.
    EXPECT_EQ(to_binary(back, native), bin) << "a second save gives the same bytes";
  }
}

TEST_F(BlkBinary, StringTableOfEveryLengthModuloFour)
{
  // The reader takes the string table apart in place; whatever padding follows the table
  // (none to three bytes), the blocks after it and the last string read back whole.
  for (int len = 1; len <= 8; len++)
  {
    // The lengths 1 to 8 pass through every remainder modulo four twice. The z string sorts last,
    // so it is the one that ends right at the padding, while the integer and the sub-block after
    // the table would be misread if the padding were skipped wrongly.
    DataBlock b;
    b.addStr("first", "a");
    b.addStr("last", std::string(size_t(len), 'z').c_str());
    b.addInt("n", len);
    b.addNewBlock("sub")->addStr("inner", "b");
    Bytes bin = to_binary(b);
    DataBlock back;
    ASSERT_TRUE(from_bytes(back, bin)) << len << logText();
    EXPECT_TRUE(back.isEqual(&b)) << len;
    EXPECT_EQ(std::string(back.getStr("last", "?")), std::string(size_t(len), 'z'));
    ASSERT_TRUE(back.getBlockByName("sub"));
    EXPECT_EQ(std::string(back.getBlockByName("sub")->getStr("inner", "?")), "b");
  }
}

TEST_F(BlkBinary, IdsTranslatedWhenBucketCountsDiffer)
{
  // A name's id depends on the number of buckets: "s2" hashes to 5863754, which is bucket 10 of 64
  // but bucket 330 of 512. Ids from the file therefore can't be used as they are in a map of
  // another size.
  DataBlock small(default_allocator, 0); // 64 buckets
  rich_tree(small);
  Bytes bin = to_binary(small);
  DataBlock big(default_allocator, 3); // 512 buckets
  ASSERT_TRUE(from_bytes(big, bin));
  EXPECT_TRUE(big.isEqual(&small));
}

TEST_F(BlkBinary, MixedTypesOfOneNameRoundTrip)
{
  DataBlock::allowTypeChange = true;
  DataBlock b;
  // The override replaces the second v in place, so three parameters remain and index 1 becomes
  // real while its neighbour of the same name is an integer. The type therefore has to be kept per
  // parameter, not per name.
  ASSERT_TRUE(parse(b, "v:i=1\nv:i=2\n\"@override:v[2]\":r=1.5\nw:i=3\n"));
  ASSERT_EQ(b.paramCount(), 3);
  EXPECT_EQ(b.getParamType(1), DataBlock::TYPE_REAL);
  DataBlock back;
  ASSERT_TRUE(from_bytes(back, to_binary(b))) << logText();
  EXPECT_TRUE(back.isEqual(&b));
}

TEST_F(BlkBinary, BlockReadAndWrittenOnItsOwn)
{
  DataBlock b;
  rich_tree(b);
  // The block holds indices into this list rather than the strings themselves, so the same list in
  // the same order must serve both the write and the read. It covers every string value of
  // rich_tree, the empty one included.
  Tab<const char *> strs;
  strs.push_back("");
  strs.push_back("deep");
  strs.push_back("hello");
  strs.push_back("x");
  DynamicMemGeneralSaveCB cb(default_allocator);
  DataBlock::writeBinaryBlock(b, cb, strs, true);
  int blockSize = cb.getSize();
  // Four foreign bytes follow the block, so the tell() check shows that the reader stops at the
  // block's own end and not at the end of the stream.
  cb.write("tail", 4);
  MemGeneralLoadCB rd(cb.getData(), cb.getSize());
  DataBlock copy;
  copy.resetShared(&b); // the same name map, so the stored ids are its own
  EXPECT_TRUE(DataBlock::readBinaryBlock(copy, rd, strs.data(), int(strs.size()), nullptr, true, NameIdRemap(), 3));
  EXPECT_EQ(rd.tell(), blockSize);
  EXPECT_EQ(to_text(copy), to_text(b));
}

TEST_F(BlkBinary, SubBlockSavesAsStandaloneFile)
{
  DataBlock b;
  rich_tree(b);
  const DataBlock *x = b.getBlock(0);
  Bytes bin = to_binary(*x);
  DataBlock back;
  ASSERT_TRUE(from_bytes(back, bin));
  EXPECT_EQ(back.getInt("v", 0), 1);
  EXPECT_STREQ(back.getBlockByName("y")->getStr("w", nullptr), "deep");
  // "hello" is only a string value and "s" is a name used only by the root, so neither may enter
  // the name table of a file saved from x.
  EXPECT_EQ(back.getNameId("hello"), -1);
  EXPECT_EQ(back.getNameId("s"), -1); // only the names it uses
}

TEST_F(BlkBinary, SaveToBinaryFile)
{
  DataBlock b;
  rich_tree(b);
  std::string p = path("t.bin");
  ASSERT_TRUE(b.saveToBinaryFile(p.c_str(), false));
  DataBlock back;
  ASSERT_TRUE(back.load(p.c_str()));
  EXPECT_TRUE(back.isEqual(&b));
  EXPECT_FALSE(b.saveToBinaryFile(path("missing/dir/t.bin").c_str()));
}

TEST_F(BlkBinary, FormatOneAndTwo)
{
  // Format 1 gives the number of names, their 16-bit lengths and then the text, and ids follow
  // file order: a is 0 and b is 1. The root has two parameters and one sub-block. String index 0
  // is "hi", 0x2A is 42, and the sub-block starts with its name id 1, followed by zero counts.
  Bytes v1payload = hex("02 00 00 00  01 00 01 00  61 62 00 00" // names a, b
                        "01 00 00 00  02 00 68 69"              // strings: hi
                        "02 00 01 00  00 00 00 01 00 00 00 00  01 00 00 02 2A 00 00 00"
                        "01 00 00 00  00 00 00 00");
  Bytes v1 = concat({hex("00 42 42 46 01 00 00 00"), {uint8_t(v1payload.size()), 0, 0, 0}, v1payload});
  DataBlock a;
  ASSERT_TRUE(from_bytes(a, v1)) << logText();
  EXPECT_STREQ(a.getStr("a", nullptr), "hi");
  EXPECT_EQ(a.getInt("b", 0), 42);
  ASSERT_EQ(a.blockCount(), 1);
  EXPECT_STREQ(a.getBlock(0)->getBlockName(), "b");

  // Format 2 has four buckets, each with a name count followed by the lengths of its names. Only
  // the second holds one, of length 1, and the text comes after all of them. The parameter
  // therefore refers to x by id 1, the bucket's index.
  Bytes v2payload = hex("01 00 00 00  04 00  00 00  01 00 01 00  00 00  00 00  78 00 00 00" // x in bucket 1
                        "00 00 00 00"                                                       // no strings
                        "01 00 00 00  01 00 00 02 07 00 00 00");
  Bytes v2 = concat({hex("00 42 42 46 02 00 00 00"), {uint8_t(v2payload.size()), 0, 0, 0}, v2payload});
  DataBlock c;
  ASSERT_TRUE(from_bytes(c, v2)) << logText();
  EXPECT_EQ(c.getInt("x", 0), 7);
}

TEST_F(BlkBinary, RecognitionMessages)
{
  struct Case
  {
    Bytes bytes;
    const char *message;
  } cases[] = {
    {hex("00 42 42 46 04 00 00 00 00 00 00 00"), "wrong format: 4, required 3, <test.bin>"},
    {hex("00 42 42 5A 10 00 00 00 00 00 00 00"), "wrong format:  BBZ, unpackHandler not installed"},
    {hex("00 42 42 7A 10 00 00 00 00 00 00 00"), "wrong format:  BBz, unpackHandler not installed"},
    {concat({text_bytes_of("blk "), hex("00 31 2E 31 00 00 00 00")}), "obsolete binary BLK: format 1.1, <test.bin>"},
  };
  for (const Case &c : cases)
  {
    captured().clear();
    DataBlock b;
    EXPECT_FALSE(from_bytes(b, c.bytes));
    EXPECT_FALSE(b.isValid());
    EXPECT_TRUE(logged(c.message)) << c.message << "\n" << logText();
  }
  DataBlock q;
  q.setQuiet(true);
  captured().clear();
  EXPECT_FALSE(from_bytes(q, cases[0].bytes));
  EXPECT_EQ(errorCount(), 0);
}

TEST_F(BlkBinary, TextForms)
{
  DataBlock b;
  // Five bytes are fewer than the 12-byte binary header, so short input must still be passed on as
  // text. The second case with EF BB BF, the UTF-8 byte order mark, is just as short at eight
  // bytes.
  ASSERT_TRUE(from_bytes(b, text_bytes_of("a:i=1")));
  EXPECT_EQ(b.getInt("a", 0), 1);
  ASSERT_TRUE(from_bytes(b, concat({hex("EF BB BF"), text_bytes_of("a:i=2\nb:i=3\n")})));
  EXPECT_EQ(b.getInt("b", 0), 3);
  ASSERT_TRUE(from_bytes(b, concat({hex("EF BB BF"), text_bytes_of("a:i=4")})));
  EXPECT_EQ(b.getInt("a", 0), 4);
  // This text form has a 12-byte header with the text length at offset 4. The length 5 covers
  // "a:i=5" and leaves "trailing" unread. The same header with length 0x50 = 80 over five bytes is
  // refused below.
  ASSERT_TRUE(from_bytes(b, concat({hex("00 00 53 42 05 00 00 00 00 62 6C 6B"), text_bytes_of("a:i=5trailing")})));
  EXPECT_EQ(b.getInt("a", 0), 5);
  EXPECT_FALSE(from_bytes(b, concat({hex("00 00 53 42 50 00 00 00 00 62 6C 6B"), text_bytes_of("a:i=5")})));
  ASSERT_TRUE(from_bytes(b, Bytes()));
  EXPECT_TRUE(b.isValid());
  // text larger than one 64 KiB piece
  std::string big;
  for (int i = 0; i < 20000; i++)
    big += "v" + std::to_string(i) + ":i=" + std::to_string(i) + "\n";
  ASSERT_TRUE(from_bytes(b, text_bytes_of(big.c_str())));
  EXPECT_EQ(b.paramCount(), 20000);
  EXPECT_EQ(b.getInt("v19999", 0), 19999);

  DataBlock bin;
  bin.setBinaryOnly(true);
  // The first text is exactly 12 bytes, enough to fill a binary header, and the second is shorter
  // than one, so both ways into the text parser have to be closed.
  EXPECT_FALSE(from_bytes(bin, text_bytes_of("a:i=1\nb:i=2\n")));
  EXPECT_FALSE(from_bytes(bin, text_bytes_of("a:i=1")));
  DataBlock src;
  src.addInt("k", 3);
  ASSERT_TRUE(from_bytes(bin, to_binary(src)));
  EXPECT_EQ(bin.getInt("k", 0), 3);
}

TEST_F(BlkBinary, PayloadSizeMustBeExact)
{
  DataBlock b;
  rich_tree(b);
  Bytes bin = to_binary(b);
  for (int delta : {-1, 1})
  {
    Bytes bad = bin;
    uint32_t size;
    // The size is patched in the host's byte order, which fits because this file was saved in
    // native order.
    memcpy(&size, bad.data() + 8, 4);
    size += delta;
    memcpy(bad.data() + 8, &size, 4);
    // With the size raised by one the file also gets one more byte, so the stream does hold the
    // claimed amount. The refusal must then come from the tree ending before the payload does.
    if (delta > 0)
      bad.push_back(0);
    captured().clear();
    DataBlock back;
    EXPECT_FALSE(from_bytes(back, bad)) << delta;
    EXPECT_FALSE(back.isValid());
    EXPECT_TRUE(logged("BLK read error: 'test.bin'")) << logText();
  }
}

TEST_F(BlkBinary, EveryTruncationIsAnError)
{
  DataBlock b;
  rich_tree(b);
  for (bool native : {true, false})
  {
    Bytes bin = to_binary(b, native);
    // Starting at 12 keeps the header whole, so each cut falls inside the payload.
    for (size_t n = 12; n < bin.size(); n++)
    {
      DataBlock back;
      EXPECT_FALSE(from_bytes(back, Bytes(bin.begin(), bin.begin() + n))) << n;
      EXPECT_FALSE(back.isValid()) << n;
    }
    // a header whose size claims the truncated length is still refused inside
    for (size_t n = 12; n < bin.size(); n += 3)
    {
      Bytes t(bin.begin(), bin.begin() + n);
      uint32_t size = uint32_t(n - 12);
      if (!native)
        size = __builtin_bswap32(size);
      memcpy(t.data() + 8, &size, 4);
      DataBlock back;
      EXPECT_FALSE(from_bytes(back, t)) << n;
    }
  }
}

TEST_F(BlkBinary, CorruptBytesNeverCrash)
{
  DataBlock b;
  rich_tree(b);
  Bytes bin = to_binary(b);
  // The fixed seed gives the same damage on each run, so a failing iteration can be repeated.
  std::mt19937 rng(12345);
  int loaded = 0;
  for (int iter = 0; iter < 3000; iter++)
  {
    Bytes bad = bin;
    int flips = 1 + int(rng() % 4);
    for (int k = 0; k < flips; k++)
      bad[12 + rng() % (bad.size() - 12)] = uint8_t(rng());
    DataBlock back;
    loaded += from_bytes(back, bad);
  }
  // Some damage still makes a readable tree, such as a changed integer value, so the test only
  // asks that at least one file is refused. Its main point is that each load returns.
  EXPECT_LT(loaded, 3000);
}

TEST_F(BlkBinary, LyingCountsAreRefusedWithoutHugeAllocations)
{
  // Each payload is built to break on one number. C0000004 announces a four-byte count, here
  // 0x04000000 strings in 4 bytes. 7FFFFFFF claims 0x3FFFFFFF bytes of strings, 0x400C means 12
  // buckets, and the prefix FF FF 00 claims a name of 4194048 characters. Where the only name is
  // "b", its id is 7, so id 8 is unknown.
  struct Case
  {
    const char *what;
    Bytes payload;
  } cases[] = {
    {"65535 parameters", hex("00 01 00 00  00 00 00 00  FF FF FF FF")},
    {"string count far beyond the data", hex("00 01 00 00  04 00 00 C0 00 00 00 04 01 61 01 62  00 00 00 00")},
    {"string table size beyond the data", hex("00 01 00 00  FF FF FF 7F 01 01 61 00")},
    {"too many names", hex("00 C1 00 00 30 00 00")},
    {"bucket count not a power of two", hex("0C 40 01 01 61 00 00 00  00 00 00 00  00 00 00 00")},
    {"name length beyond the data", hex("00 41 01 FF FF 00 00 00  00 00 00 00  00 00 00 00")},
    {"unknown type", hex("00 41 01 01 62 00 00 00  00 00 00 00  01 00 00 00  07 00 00 0D")},
    {"unknown name id", hex("00 41 01 01 62 00 00 00  00 00 00 00  01 00 00 00  08 00 00 02  00 00 00 00")},
    {"string index out of range", hex("00 41 01 01 62 00 00 00  00 00 00 00  01 00 00 00  07 00 00 01  00 00 00 00")},
    {"65535 sub-blocks", hex("00 41 01 01 62 00 00 00  00 00 00 00  00 00 FF FF  07 00 00 00  00 00 00 00")},
  };
  for (const Case &c : cases)
  {
    // The hint is the largest possible, 0x7FFF KiB, so the arena request is exaggerated as well.
    // The size itself is true but written as a single byte, so payloads here must stay below 256
    // bytes.
    Bytes file = concat({hex("00 42 42 46 03 00 FF 7F"), {uint8_t(c.payload.size()), 0, 0, 0}, c.payload});
    DataBlock back;
    EXPECT_FALSE(from_bytes(back, file)) << c.what;
  }
  // a payload size of 4 GiB over a few bytes of data
  DataBlock back;
  EXPECT_FALSE(from_bytes(back, hex("00 42 42 46 03 00 00 00 FF FF FF FF 00 01 00 00")));
}

TEST_F(BlkBinary, DeepTreeIsBounded)
{
  // 100000 nested sub-blocks of one name: refused with an error, no stack overflow
  Bytes payload = hex("00 41 01 01 62 00 00 00  00 00 00 00");
  // A level has no parameters and one sub-block, followed by that sub-block's name id 7. The four
  // zero bytes added after the loop are the empty innermost block, so the data is well formed and
  // only its depth is a reason to refuse it.
  Bytes level = hex("00 00 01 00 07 00 00 00");
  for (int i = 0; i < 100000; i++)
    payload.insert(payload.end(), level.begin(), level.end());
  payload.insert(payload.end(), {0, 0, 0, 0});
  uint32_t size = uint32_t(payload.size());
  Bytes file = hex("00 42 42 46 03 00 00 00");
  file.insert(file.end(), (uint8_t *)&size, (uint8_t *)&size + 4);
  file.insert(file.end(), payload.begin(), payload.end());
  DataBlock back;
  EXPECT_FALSE(from_bytes(back, file));
}
} // namespace

namespace
{
// A stream of another kind than the memory streams, which the reader copies from.
class OtherLoad : public MemGeneralLoadCB
{
public:
  explicit OtherLoad(const Bytes &b) : MemGeneralLoadCB(b.data(), int(b.size())) {}
};

// Several arena chunks' worth of strings of every length from 1 to 60, in a few blocks.
void many_strings_tree(DataBlock &b)
{
  std::mt19937 rng(77);
  for (int blk = 0; blk < 40; blk++)
  {
    DataBlock *sb = b.addNewBlock(blk % 3 ? "part" : "other");
    for (int i = 0; i < 100; i++)
    {
      std::string v(size_t(1 + rng() % 60), char('a' + rng() % 26));
      // The random number appended to each value makes repeats unlikely, so sharing in the string
      // table does not shrink it much.
      v += std::to_string(rng());
      sb->addStr(i % 2 ? "s" : "t", v.c_str());
      if (i % 7 == 0)
        sb->addInt("n", i);
    }
  }
  b.addStr("last", "zzzz the last string of the table");
}

// Each arena chunk's used bytes, in list order.
std::vector<uint32_t> arena_bytes(const DataBlock &b)
{
  std::vector<uint32_t> used;
  for (const DataBlockNM::Chunk *c = b.getNameMap()->firstChunk(); c; c = c->next)
    used.push_back(c->used);
  return used;
}

// Collects the raw stored values of the string parameters, which are their slots in the arena, so
// two trees can be compared by placement and not just by text. A block's own parameters come
// before its sub-blocks.
void string_ids(const DataBlock &b, std::vector<uint32_t> &out)
{
  for (int i = 0; i < b.paramCount(); i++)
    if (b.getParamType(i) == DataBlock::TYPE_STRING)
      out.push_back(b.getParamEntries()[i].v);
  for (int i = 0; i < b.blockCount(); i++)
    string_ids(*b.getBlock(i), out);
}

// Walks the tree in the same order as string_ids, so the two lists match entry by entry.
void string_values(const DataBlock &b, std::vector<std::string> &out)
{
  for (int i = 0; i < b.paramCount(); i++)
    if (b.getParamType(i) == DataBlock::TYPE_STRING)
      out.push_back(b.getStrAt(i));
  for (int i = 0; i < b.blockCount(); i++)
    string_values(*b.getBlock(i), out);
}
} // namespace

TEST_F(BlkBinary, MemoryAndCopiedStreamsReadAlike)
{
  DataBlock b;
  many_strings_tree(b);
  Bytes bin = to_binary(b);
  Bytes file = concat({bin, hex("AB CD")}); // something after the tree stays for the caller
  const Bytes original = file;

  DataBlock inPlace, copied;
  InPlaceMemLoadCB mem(file.data(), int(file.size()));
  ASSERT_TRUE(inPlace.loadFromStream(mem, "test.bin", 128)) << logText();
  EXPECT_EQ(mem.tell(), int(bin.size()));
  OtherLoad pieces(file);
  ASSERT_TRUE(copied.loadFromStream(pieces, "test.bin", 128)) << logText();
  EXPECT_EQ(pieces.tell(), int(bin.size()));
  EXPECT_EQ(file, original); // the caller's memory is only read

  EXPECT_TRUE(inPlace.isEqual(&b));
  EXPECT_TRUE(copied.isEqual(&b));
  std::vector<uint32_t> a, c;
  string_ids(inPlace, a);
  string_ids(copied, c);
  // Equal trees could still have their strings in different places. Equal slots, chunk counts and
  // used bytes show that both ways of reading fill the arena alike.
  EXPECT_EQ(a, c);
  EXPECT_EQ(inPlace.getNameMap()->chunkCount(), copied.getNameMap()->chunkCount());
  EXPECT_EQ(arena_bytes(inPlace), arena_bytes(copied));
}

TEST_F(BlkBinary, StringSlotsAreThoseOfSettingEachStringInFileOrder)
{
  DataBlock b;
  many_strings_tree(b);
  Bytes bin = to_binary(b);
  DataBlock back;
  ASSERT_TRUE(from_bytes(back, bin));
  // The same arena built by hand: reset by the file's hint, the source name and every name of
  // the file, then one new slot per string value in file order, then compacted.
  DataBlock ref;
  uint32_t hintKb = (uint32_t(bin[6]) | uint32_t(bin[7]) << 8) & 0x7FFF;
  DataBlockNM &nm = *ref.getNameMap();
  // The arena size is the file's hint capped at the payload size plus 1024, and at least 1024. A
  // hint of 512 KiB over a 5000-byte payload gives 6024, so a false hint can't cause a large
  // allocation. This must agree with the loader's own choice, or the chunks differ.
  nm.reset(int(std::max<uint64_t>(std::min<uint64_t>(uint64_t(hintKb) * 1024, bin.size() - 12 + 1024), 1024)));
  // Names and strings share the arena, so the order of these calls decides the slots. The source
  // name, the names by bucket and the values must go in as the loader does it, with compact()
  // last.
  nm.setSrcFileName("test.bin");
  const DataBlockNM &src = *b.getNameMap();
  for (int bucket = 0; bucket < src.bucketCount(); bucket++)
    for (const char *n : src.bucket(bucket))
      nm.addNameId(n);
  std::vector<std::string> values;
  string_values(b, values);
  std::vector<uint32_t> expected, got;
  for (const std::string &v : values)
    expected.push_back(nm.setString(v.c_str(), 0));
  nm.compact();
  string_ids(back, got);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(back.getNameMap()->chunkCount(), nm.chunkCount());
  EXPECT_EQ(arena_bytes(back), arena_bytes(ref));
}

TEST_F(BlkBinary, AZeroByteInAStoredStringEndsIt)
{
  DataBlock b;
  b.addStr("a", "abcdef");
  b.addStr("b", "zz");
  Bytes bin = to_binary(b);
  // the string table holds 06 'abcdef' 02 'zz': cut the first after "ab", the last after "z"
  auto at = std::search(bin.begin(), bin.end(), std::begin("abcdef"), std::begin("abcdef") + 6);
  ASSERT_NE(at, bin.end());
  // The length prefix still says 6, so the reader has to step over all six bytes to find the next
  // string even though the value now ends after "ab".
  at[2] = 0;
  at[8] = 0; // the second 'z': the last string, which ends the table
  // at[6] is the second string's length prefix. Its value confirms that at[8] was the final
  // character of "zz".
  ASSERT_EQ(at[6], 2);
  for (bool inPlace : {true, false})
  {
    DataBlock back;
    bool ok;
    if (inPlace)
      ok = from_bytes(back, bin);
    else
    {
      OtherLoad pieces(bin);
      ok = back.loadFromStream(pieces, "test.bin", 128);
    }
    ASSERT_TRUE(ok) << logText();
    EXPECT_STREQ(back.getStr("a", nullptr), "ab");
    EXPECT_STREQ(back.getStr("b", nullptr), "z");
  }
}
