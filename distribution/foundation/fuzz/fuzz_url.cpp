// URLs from outside (seeds, redirects, service settings): every helper and the masking of
// credentials take any bytes.
#include <kyFuzzSupport.h>

#include <foundation/KyUrl.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  // The limit is 65536 bytes, and an input of exactly that size still runs.
  if (size > (64 << 10))
    return 0;
  const std::string url(reinterpret_cast<const char *>(data), size);
  std::string u = url;
  // The volatile sum uses each result, so the calls cannot be dropped as having no effect.
  volatile size_t sum = KyUrl::getScheme(u).size() + KyUrl::getHost(u).size() + KyUrl::getSchemeAndHost(u).size() +
                        KyUrl::getAfterHost(u).size() + KyUrl::removeScheme(u).size() + KyUrl::getPort(u, 443) +
                        KyUrl::removeUserPart(u).size() + KyUrl::encode(u).size() + KyUrl::joinPath(u, "p").size();
  (void)sum;
  // The edits chain on u, each taking what the one before left, while url keeps the input bytes
  // for the masking call below.
  KyUrl::setPort(u, 8443);
  KyUrl::replaceHost(u, "h");
  KyUrl::setScheme(u, "https");
  KyUrl::replaceAfterHost(u, "/x");
  KyUrl::replaceSchemeAndHost(u, "s://n");
  KyUrl::appendPath(u, "tail");
  volatile size_t masked = KyLog::maskSecrets(url).size();
  (void)masked;
  return 0;
}
