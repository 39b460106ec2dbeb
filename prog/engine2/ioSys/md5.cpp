// MD5 as RFC 1321 gives it, written for blocks at any address and any byte order.
#include <hash/vx_md5.h>

#include <string.h>

namespace
{
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load_le32(const uint8_t *p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// T[i] = floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t K[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
  0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6,
  0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681,
  0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa, 0xd4ef3085,
  0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
  0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82,
  0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
} // namespace

void md5_init(md5_state_t *state)
{
  state->count[0] = state->count[1] = 0;
  state->abcd[0] = 0x67452301;
  state->abcd[1] = 0xefcdab89;
  state->abcd[2] = 0x98badcfe;
  state->abcd[3] = 0x10325476;
}

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s), written out for all 64 steps so the
// compiler keeps everything in registers.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);          \
  a = rol(a, s) + b;
#define MD5_F(x, y, z) (z ^ (x & (y ^ z)))
#define MD5_G(x, y, z) (y ^ (z & (x ^ y)))
#define MD5_H(x, y, z) (x ^ y ^ z)
#define MD5_I(x, y, z) (y ^ (x | ~z))

void md5_process(md5_state_t *state, const uint8_t *block)
{
  uint32_t x[16];
  for (int i = 0; i < 16; i++)
    x[i] = load_le32(block + i * 4);
  uint32_t a = state->abcd[0], b = state->abcd[1], c = state->abcd[2], d = state->abcd[3];

  for (int i = 0; i < 16; i += 4)
  {
    MD5_STEP(MD5_F, a, b, c, d, x[i], K[i], 7)
    MD5_STEP(MD5_F, d, a, b, c, x[i + 1], K[i + 1], 12)
    MD5_STEP(MD5_F, c, d, a, b, x[i + 2], K[i + 2], 17)
    MD5_STEP(MD5_F, b, c, d, a, x[i + 3], K[i + 3], 22)
  }
  for (int i = 16; i < 32; i += 4)
  {
    MD5_STEP(MD5_G, a, b, c, d, x[(5 * i + 1) & 15], K[i], 5)
    MD5_STEP(MD5_G, d, a, b, c, x[(5 * i + 6) & 15], K[i + 1], 9)
    MD5_STEP(MD5_G, c, d, a, b, x[(5 * i + 11) & 15], K[i + 2], 14)
    MD5_STEP(MD5_G, b, c, d, a, x[(5 * i + 16) & 15], K[i + 3], 20)
  }
  for (int i = 32; i < 48; i += 4)
  {
    MD5_STEP(MD5_H, a, b, c, d, x[(3 * i + 5) & 15], K[i], 4)
    MD5_STEP(MD5_H, d, a, b, c, x[(3 * i + 8) & 15], K[i + 1], 11)
    MD5_STEP(MD5_H, c, d, a, b, x[(3 * i + 11) & 15], K[i + 2], 16)
    MD5_STEP(MD5_H, b, c, d, a, x[(3 * i + 14) & 15], K[i + 3], 23)
  }
  for (int i = 48; i < 64; i += 4)
  {
    MD5_STEP(MD5_I, a, b, c, d, x[(7 * i) & 15], K[i], 6)
    MD5_STEP(MD5_I, d, a, b, c, x[(7 * i + 7) & 15], K[i + 1], 10)
    MD5_STEP(MD5_I, c, d, a, b, x[(7 * i + 14) & 15], K[i + 2], 15)
    MD5_STEP(MD5_I, b, c, d, a, x[(7 * i + 21) & 15], K[i + 3], 21)
  }
  state->abcd[0] += a;
  state->abcd[1] += b;
  state->abcd[2] += c;
  state->abcd[3] += d;
}

void md5_append(md5_state_t *state, const void *data, int length)
{
  if (length <= 0 || !data)
    return;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t have = (state->count[0] >> 3) & 63;
  uint32_t bits = uint32_t(length) << 3;
  state->count[1] += uint32_t(length) >> 29;
  state->count[0] += bits;
  if (state->count[0] < bits)
    state->count[1]++;

  size_t left = size_t(length);
  if (have)
  {
    size_t take = 64 - have < left ? 64 - have : left;
    memcpy(state->buf + have, p, take);
    p += take, left -= take;
    if (have + take < 64)
      return;
    md5_process(state, state->buf);
  }
  for (; left >= 64; p += 64, left -= 64)
    md5_process(state, p);
  if (left)
    memcpy(state->buf, p, left);
}

void md5_finish(md5_state_t *state, uint8_t digest[16])
{
  static const uint8_t pad[64] = {0x80};
  uint8_t len[8];
  for (int i = 0; i < 8; i++)
    len[i] = uint8_t(state->count[i >> 2] >> ((i & 3) * 8));
  // Pad to 56 bytes modulo 64, then the bit count (taken before the padding changed it).
  uint32_t have = (state->count[0] >> 3) & 63;
  md5_append(state, pad, int(have < 56 ? 56 - have : 120 - have));
  md5_append(state, len, 8);
  for (int i = 0; i < 16; i++)
    digest[i] = uint8_t(state->abcd[i >> 2] >> ((i & 3) * 8));
}
