#include <native/textUtils.h>

#include <foundation/KyDigest.h>

#include <string.h>

void split_text(const char *text, std::vector<std::string> &out, char sep)
{
  if (!text || !*text)
    return;
  const char *start = text;
  for (const char *p = text;; p++)
    if (*p == sep || !*p)
    {
      out.emplace_back(start, size_t(p - start));
      if (!*p)
        return;
      start = p + 1;
    }
}

String md5_hex_text(const char *text)
{
  if (!text || !*text)
    return String("00000000000000000000000000000000");
  std::string hex = KyDigest::md5Hex(text, strlen(text));
  // OpenSSL failing leaves no digest: the zeros of an empty text stand in, keeping 32 digits.
  return String(hex.size() == 32 ? hex.c_str() : "00000000000000000000000000000000");
}
