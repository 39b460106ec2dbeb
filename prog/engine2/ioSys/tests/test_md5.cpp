// MD5 against the RFC 1321 test suite and against md5sum, fed whole and in pieces.
#include <hash/vx_md5.h>

#include "streamTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Writes two lowercase digits per byte, high half first, so 0x0c gives "0c" and the result
// compares directly with md5sum's text.
std::string hex(const uint8_t d[16])
{
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; i++)
    s += digits[d[i] >> 4], s += digits[d[i] & 15];
  return s;
}

// Feeds data in pieces cycling through the given sizes (0 included: it must add nothing).
std::string md5_in_pieces(const uint8_t *data, size_t size, const std::vector<int> &pieces)
{
  md5_state_t st;
  md5_init(&st);
  size_t at = 0;
  // Ends only when `at` reaches `size`, so a pattern needs at least one positive entry. Empty data
  // skips the loop and hashes just init and finish.
  for (size_t k = 0; at < size; k++)
  {
    int n = pieces[k % pieces.size()];
    // Cuts the last piece to what is left. A negative entry would turn into a huge size_t and be
    // cut to the rest too, so negative lengths need their own test.
    if (size_t(n) > size - at)
      n = int(size - at);
    md5_append(&st, data + at, n);
    at += size_t(n > 0 ? n : 0);
  }
  uint8_t d[16];
  md5_finish(&st, d);
  return hex(d);
}

struct Rfc1321Case
{
  const char *text;
  const char *digest;
};
// The 62-byte text leaves no room for the 8-byte length in its block, so padding spills into a
// second; the 80-byte text crosses a block by itself.
const Rfc1321Case RFC1321[] = {
  {"", "d41d8cd98f00b204e9800998ecf8427e"},
  {"a", "0cc175b9c0f1b6a831c399e269772661"},
  {"abc", "900150983cd24fb0d6963f7d28e17f72"},
  {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
  {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
  {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
};

// Sizes sit around MD5's 64-byte block: {63, 1} fills one over two calls, while 65 leaves a byte
// to carry over.
const std::vector<std::vector<int>> PIECE_PATTERNS = {
  {1 << 20}, // whole
  {1},
  {3, 0, 7},
  {63, 1},
  {64},
  {65, 2, 127},
  {55, 56, 57},
};
} // namespace

TEST(Md5, Rfc1321VectorsInPieces)
{
  for (const Rfc1321Case &c : RFC1321)
    for (const std::vector<int> &p : PIECE_PATTERNS)
      EXPECT_EQ(md5_in_pieces(reinterpret_cast<const uint8_t *>(c.text), strlen(c.text), p), c.digest)
        << "text '" << c.text << "', first piece " << p[0];
}

TEST(Md5, NonPositiveLengthAddsNothing)
{
  md5_state_t st;
  md5_init(&st);
  md5_append(&st, "abc", 3);
  md5_append(&st, "zzz", 0);
  md5_append(&st, "zzz", -5);
  uint8_t d[16];
  md5_finish(&st, d);
  EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, ProcessAcceptsUnalignedBlocks)
{
  // The same 64-byte block at every offset gives the same chaining values.
  std::vector<uint8_t> storage(64 + 16);
  for (size_t i = 0; i < storage.size(); i++)
    storage[i] = uint8_t(i * 37 + 11);
  // A separate copy, because the loop below overwrites `storage`.
  std::vector<uint8_t> block(storage.begin() + 3, storage.begin() + 67);
  md5_state_t ref;
  md5_init(&ref);
  md5_process(&ref, block.data());
  // The last offset, 15, ends at byte 79 of the 80.
  for (int ofs = 0; ofs < 16; ofs++)
  {
    memcpy(storage.data() + ofs, block.data(), 64);
    md5_state_t st;
    md5_init(&st);
    md5_process(&st, storage.data() + ofs);
    EXPECT_EQ(0, memcmp(st.abcd, ref.abcd, sizeof(ref.abcd))) << "offset " << ofs;
  }
}

TEST(Md5, LargeBufferMatchesMd5sum)
{
  TempFolder tmp;
  // 3,000,017 bytes are 46,875 full blocks plus 17 bytes.
  Bytes data = sample_data(3 * 1000 * 1000 + 17, 7);
  write_bytes(tmp.file("big.bin"), data);
  ASSERT_TRUE(run_command("md5sum '" + tmp.file("big.bin") + "' | cut -c1-32 > '" + tmp.file("sum.txt") + "'"));
  Bytes sum = read_bytes(tmp.file("sum.txt"));
  std::string expected(sum.begin(), sum.begin() + 32);
  for (const std::vector<int> &p : PIECE_PATTERNS)
    EXPECT_EQ(md5_in_pieces(data.data(), data.size(), p), expected) << "first piece " << p[0];
  // One round adds 69,649 bytes, 17 past a block boundary, so each round starts at a shifted
  // position.
  EXPECT_EQ(md5_in_pieces(data.data(), data.size(), {4099, 1, 65536, 13}), expected);
}
