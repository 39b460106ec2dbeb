#pragma once
// The library's only door to OpenSSL's message digests (SHA-1 and MD5 through EVP).
// Everything else in the library and the packages layer hashes through this header.

#include <cstddef>
#include <cstdint>
#include <string>

class KyDigest
{
public:
  enum class Algo
  {
    Sha1,
    Md5
  };

  static constexpr size_t sha1Size = 20;
  static constexpr size_t md5Size = 16;

  explicit KyDigest(Algo algo);
  ~KyDigest();
  KyDigest(const KyDigest &) = delete;
  KyDigest &operator=(const KyDigest &) = delete;

  // False once any step failed; finish() then reports the failure too.
  bool ok() const { return ctx != nullptr && !failed; }
  size_t size() const { return algo == Algo::Sha1 ? sha1Size : md5Size; }

  bool update(const void *data, size_t len);
  // Writes size() bytes to out and starts a new digest, so the object can be reused.
  bool finish(uint8_t *out);
  bool reset();

  // One-shot forms; false (out untouched) when OpenSSL fails.
  static bool sha1(const void *data, size_t len, uint8_t out[sha1Size]);
  static bool md5(const void *data, size_t len, uint8_t out[md5Size]);
  // Lower-case hexadecimal digests; empty when OpenSSL fails.
  static std::string sha1Hex(const void *data, size_t len);
  static std::string md5Hex(const void *data, size_t len);

private:
  Algo algo;
  void *ctx = nullptr; // EVP_MD_CTX, kept opaque so no OpenSSL header leaks out
  bool failed = false;
};
