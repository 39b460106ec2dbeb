/*
 * Draws 32-bit random values through an OpenSSL big number and turns them into buckets by
 * rejection and division.
 */
#include <native/launcherCrypto.h>

#include <openssl/bn.h>

bool crypto_random_u32(uint32_t &value)
{
  BIGNUM *bn = BN_new();
  if (!bn)
    return false;
  bool ok = BN_rand(bn, 32, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1;
  if (ok)
  {
    unsigned char bytes[4] = {};
    // Padding to four bytes keeps leading zeros, so a small number such as 5 gives 0, 0, 0, 5.
    ok = BN_bn2binpad(bn, bytes, 4) == 4;
    if (ok)
      value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  }
  BN_free(bn);
  return ok;
}

bool draw_update_bucket(int &bucket, bool (*draw)(uint32_t &))
{
  if (!draw)
    draw = crypto_random_u32;
  uint32_t v;
  // 100 buckets of 42949672 values each end at 4294967199: the values above would favour
  // the first buckets.
  do
  {
    if (!draw(v))
      return false;
  } while (v > 4294967199u);
  // 42949671 gives 0, 42949672 gives 1, and the largest accepted value gives 99.
  bucket = int(v / 42949672u);
  return true;
}
