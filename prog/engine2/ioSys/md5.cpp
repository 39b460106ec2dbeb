// MD5 as RFC 1321 gives it, written for blocks at any address and any byte order.
#include <hash/vx_md5.h>

#include <string.h>

namespace
{
// Rotates left; n must be 1 to 31, since n = 0 would shift a 32-bit value by 32, which is
// undefined. The steps below use 4 to 23.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le32(const uint8_t *p)
{
  // Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the sign
  // bit of an int. Bytes 01 02 03 04 give 0x04030201 on any machine.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
} // namespace

// Must run before the first md5_append of each message. buf needs no clearing, because the bit
// count says how many of its bytes are valid.
void md5_init(md5_state_t *state)
{
  // The message length in bits as one 64-bit number, low word first.
  state->count[0] = state->count[1] = 0;
  state->abcd[0] = 0x67452301;
  state->abcd[1] = 0xefcdab89;
  state->abcd[2] = 0x98badcfe;
  state->abcd[3] = 0x10325476;
}

// The 64 steps written out with their constants: a = b + ((a + f(b, c, d) + x + t) <<< s).
// x + t does not depend on the previous step, so it is added first, off the critical path; G
// is taken as (b & d) + (c & ~d) (the two terms never share a bit), two independent halves.
#define MD5_STEP_F(a, b, c, d, x, t, s) \
  a += (x) + (t);                       \
  a += (d ^ (b & (c ^ d)));             \
  a = rol(a, s) + b;
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  a += (x) + (t);                       \
  a += (c & ~d);                        \
  a += (b & d);                         \
  a = rol(a, s) + b;
#define MD5_STEP_H(a, b, c, d, x, t, s) \
  a += (x) + (t);                       \
  a += (b ^ c ^ d);                     \
  a = rol(a, s) + b;
#define MD5_STEP_I(a, b, c, d, x, t, s) \
  a += (x) + (t);                       \
  a += (c ^ (b | ~d));                  \
  a = rol(a, s) + b;

// Mixes one 64-byte block into abcd. It leaves count and buf alone, so md5_append can pass
// state->buf itself as the block.
void md5_process(md5_state_t *state, const uint8_t *block)
{
  uint32_t x[16];
  for (int i = 0; i < 16; i++)
    x[i] = load_le32(block + i * 4);
  uint32_t a = state->abcd[0], b = state->abcd[1], c = state->abcd[2], d = state->abcd[3];

  // Each step changes only its first argument. The calls rotate the names instead of moving values
  // between variables, so after four steps every name is back in its place. Each round of 16 steps
  // uses every word of x once, in an order of its own.
  MD5_STEP_F(a, b, c, d, x[0], 0xd76aa478u, 7)
  MD5_STEP_F(d, a, b, c, x[1], 0xe8c7b756u, 12)
  MD5_STEP_F(c, d, a, b, x[2], 0x242070dbu, 17)
  MD5_STEP_F(b, c, d, a, x[3], 0xc1bdceeeu, 22)
  MD5_STEP_F(a, b, c, d, x[4], 0xf57c0fafu, 7)
  MD5_STEP_F(d, a, b, c, x[5], 0x4787c62au, 12)
  MD5_STEP_F(c, d, a, b, x[6], 0xa8304613u, 17)
  MD5_STEP_F(b, c, d, a, x[7], 0xfd469501u, 22)
  MD5_STEP_F(a, b, c, d, x[8], 0x698098d8u, 7)
  MD5_STEP_F(d, a, b, c, x[9], 0x8b44f7afu, 12)
  MD5_STEP_F(c, d, a, b, x[10], 0xffff5bb1u, 17)
  MD5_STEP_F(b, c, d, a, x[11], 0x895cd7beu, 22)
  MD5_STEP_F(a, b, c, d, x[12], 0x6b901122u, 7)
  MD5_STEP_F(d, a, b, c, x[13], 0xfd987193u, 12)
  MD5_STEP_F(c, d, a, b, x[14], 0xa679438eu, 17)
  MD5_STEP_F(b, c, d, a, x[15], 0x49b40821u, 22)

  MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562u, 5)
  MD5_STEP_G(d, a, b, c, x[6], 0xc040b340u, 9)
  MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51u, 14)
  MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aau, 20)
  MD5_STEP_G(a, b, c, d, x[5], 0xd62f105du, 5)
  MD5_STEP_G(d, a, b, c, x[10], 0x02441453u, 9)
  MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681u, 14)
  MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8u, 20)
  MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6u, 5)
  MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6u, 9)
  MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87u, 14)
  MD5_STEP_G(b, c, d, a, x[8], 0x455a14edu, 20)
  MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905u, 5)
  MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8u, 9)
  MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9u, 14)
  MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8au, 20)

  MD5_STEP_H(a, b, c, d, x[5], 0xfffa3942u, 4)
  MD5_STEP_H(d, a, b, c, x[8], 0x8771f681u, 11)
  MD5_STEP_H(c, d, a, b, x[11], 0x6d9d6122u, 16)
  MD5_STEP_H(b, c, d, a, x[14], 0xfde5380cu, 23)
  MD5_STEP_H(a, b, c, d, x[1], 0xa4beea44u, 4)
  MD5_STEP_H(d, a, b, c, x[4], 0x4bdecfa9u, 11)
  MD5_STEP_H(c, d, a, b, x[7], 0xf6bb4b60u, 16)
  MD5_STEP_H(b, c, d, a, x[10], 0xbebfbc70u, 23)
  MD5_STEP_H(a, b, c, d, x[13], 0x289b7ec6u, 4)
  MD5_STEP_H(d, a, b, c, x[0], 0xeaa127fau, 11)
  MD5_STEP_H(c, d, a, b, x[3], 0xd4ef3085u, 16)
  MD5_STEP_H(b, c, d, a, x[6], 0x04881d05u, 23)
  MD5_STEP_H(a, b, c, d, x[9], 0xd9d4d039u, 4)
  MD5_STEP_H(d, a, b, c, x[12], 0xe6db99e5u, 11)
  MD5_STEP_H(c, d, a, b, x[15], 0x1fa27cf8u, 16)
  MD5_STEP_H(b, c, d, a, x[2], 0xc4ac5665u, 23)

  MD5_STEP_I(a, b, c, d, x[0], 0xf4292244u, 6)
  MD5_STEP_I(d, a, b, c, x[7], 0x432aff97u, 10)
  MD5_STEP_I(c, d, a, b, x[14], 0xab9423a7u, 15)
  MD5_STEP_I(b, c, d, a, x[5], 0xfc93a039u, 21)
  MD5_STEP_I(a, b, c, d, x[12], 0x655b59c3u, 6)
  MD5_STEP_I(d, a, b, c, x[3], 0x8f0ccc92u, 10)
  MD5_STEP_I(c, d, a, b, x[10], 0xffeff47du, 15)
  MD5_STEP_I(b, c, d, a, x[1], 0x85845dd1u, 21)
  MD5_STEP_I(a, b, c, d, x[8], 0x6fa87e4fu, 6)
  MD5_STEP_I(d, a, b, c, x[15], 0xfe2ce6e0u, 10)
  MD5_STEP_I(c, d, a, b, x[6], 0xa3014314u, 15)
  MD5_STEP_I(b, c, d, a, x[13], 0x4e0811a1u, 21)
  MD5_STEP_I(a, b, c, d, x[4], 0xf7537e82u, 6)
  MD5_STEP_I(d, a, b, c, x[11], 0xbd3af235u, 10)
  MD5_STEP_I(c, d, a, b, x[2], 0x2ad7d2bbu, 15)
  MD5_STEP_I(b, c, d, a, x[9], 0xeb86d391u, 21)

  state->abcd[0] += a;
  state->abcd[1] += b;
  state->abcd[2] += c;
  state->abcd[3] += d;
}

// Splitting a message over several calls gives the same digest as one call: whole blocks are
// processed at once and a tail of up to 63 bytes waits in state->buf.
void md5_append(md5_state_t *state, const void *data, int length)
{
  if (length <= 0 || !data)
    return;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // Bytes already waiting in buf, read from the bit count before this call's length is added to
  // it.
  uint32_t have = (state->count[0] >> 3) & 63;
  uint32_t bits = uint32_t(length) << 3;
  // The three bits that length << 3 pushes out of the low word: a length of 0x20000000 gives bits
  // = 0 and adds 1 here.
  state->count[1] += uint32_t(length) >> 29;
  state->count[0] += bits;
  // An unsigned sum smaller than one of its terms has wrapped, so the carry goes to the high word.
  if (state->count[0] < bits)
    state->count[1]++;

  size_t left = size_t(length);
  if (have)
  {
    // Tops up the waiting block first: with 60 bytes waiting and 10 new ones, 4 complete the block
    // and 6 go on to the code below.
    size_t take = 64 - have < left ? 64 - have : left;
    memcpy(state->buf + have, p, take);
    p += take, left -= take;
    // The block is still short; the bytes are stored and already counted.
    if (have + take < 64)
      return;
    md5_process(state, state->buf);
  }
  // Whole blocks are read straight from the caller's memory without passing through buf.
  for (; left >= 64; p += 64, left -= 64)
    md5_process(state, p);
  // Here buf is empty or just processed, so the tail starts at its beginning.
  if (left)
    memcpy(state->buf, p, left);
}

// Pads through md5_append, which changes count, buf and abcd, so the state needs md5_init before
// it can take another message.
void md5_finish(md5_state_t *state, uint8_t digest[16])
{
  // One 0x80 byte and then zeros; 64 bytes is the longest padding that can be needed.
  static const uint8_t pad[64] = {0x80};
  uint8_t len[8];
  for (int i = 0; i < 8; i++)
    len[i] = uint8_t(state->count[i >> 2] >> ((i & 3) * 8));
  // Pad to 56 bytes modulo 64, then the bit count (taken before the padding changed it).
  uint32_t have = (state->count[0] >> 3) & 63;
  // Leaves exactly 8 bytes free in the last block. With 55 bytes waiting, 1 byte of padding is
  // enough; with 56 the length no longer fits, so 64 bytes fill this block and the next one up to
  // 56.
  md5_append(state, pad, int(have < 56 ? 56 - have : 120 - have));
  // These 8 bytes complete the block, so this call processes it and abcd is final afterwards.
  md5_append(state, len, 8);
  // Writes each word low byte first, whatever the machine's byte order: digest[5] is bits 8 to 15
  // of abcd[1].
  for (int i = 0; i < 16; i++)
    digest[i] = uint8_t(state->abcd[i >> 2] >> ((i & 3) * 8));
}
