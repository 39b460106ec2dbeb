// The reference side of the image benchmark: OpenSSL's MD5 (what `openssl speed -evp md5`
// runs) and a plain read of a file (the only bench file that includes OpenSSL).
#include "vromBench.h"

#include <openssl/evp.h>
#include <stdio.h>

bool ref_md5(const void *data, size_t len, unsigned char out[16])
{
  unsigned n = 0;
  return EVP_Digest(data, len, out, &n, EVP_md5(), nullptr) == 1 && n == 16;
}

size_t ref_read_file(const char *path, std::vector<unsigned char> &out)
{
  out.clear();
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  out.resize(n > 0 ? size_t(n) : 0);
  size_t got = fread(out.data(), 1, out.size(), f);
  fclose(f);
  out.resize(got);
  return got;
}
