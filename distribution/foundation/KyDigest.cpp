/*
 * Computes SHA-1 or MD5 through one OpenSSL context that the constructor starts, update feeds and
 * finish restarts, with a failure flag that blocks further work until a reset succeeds.
 */
#include <foundation/KyDigest.h>
#include <foundation/KyStringUtils.h>

#include <openssl/evp.h>

namespace
{
const EVP_MD *mdOf(KyDigest::Algo algo) { return algo == KyDigest::Algo::Sha1 ? EVP_sha1() : EVP_md5(); }

bool oneShot(KyDigest::Algo algo, const void *data, size_t len, uint8_t *out)
{
  KyDigest d(algo);
  return d.update(data, len) && d.finish(out);
}
} // namespace

KyDigest::KyDigest(Algo a) : algo(a)
{
  EVP_MD_CTX *c = EVP_MD_CTX_new();
  ctx = c;
  // The null test comes first, so a failed allocation never reaches the init call.
  failed = c == nullptr || EVP_DigestInit_ex(c, mdOf(algo), nullptr) != 1;
}

KyDigest::~KyDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx)); }

bool KyDigest::update(const void *data, size_t len)
{
  if (!ok())
    return false;
  // Empty input counts as success without reaching OpenSSL, so data may be null here.
  if (len == 0)
    return true;
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx), data, len) != 1)
    failed = true;
  return !failed;
}

bool KyDigest::finish(uint8_t *out)
{
  if (!ok())
    return false;
  // The digest lands here first, so out is written only once the length matches size(), 20 bytes
  // for SHA-1 or 16 for MD5.
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx), md, &n) != 1 || n != size())
  {
    failed = true;
    return false;
  }
  for (unsigned i = 0; i < n; ++i)
    out[i] = md[i];
  // A finalised context takes no more data until it is initialised again.
  return reset();
}

bool KyDigest::reset()
{
  if (ctx == nullptr)
    return false;
  failed = EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx), mdOf(algo), nullptr) != 1;
  return !failed;
}

bool KyDigest::sha1(const void *data, size_t len, uint8_t out[sha1Size]) { return oneShot(Algo::Sha1, data, len, out); }

bool KyDigest::md5(const void *data, size_t len, uint8_t out[md5Size]) { return oneShot(Algo::Md5, data, len, out); }

std::string KyDigest::sha1Hex(const void *data, size_t len)
{
  uint8_t d[sha1Size];
  return sha1(data, len, d) ? KyStr::toHex(d, sizeof(d)) : std::string();
}

std::string KyDigest::md5Hex(const void *data, size_t len)
{
  uint8_t d[md5Size];
  return md5(data, len, d) ? KyStr::toHex(d, sizeof(d)) : std::string();
}
