// Bencode from outside (package descriptions and side files): a value or false, never a crash
// or unbounded memory; the info digest is taken in the same pass; what was read writes back
// as bencode that reads to the same bytes.
#include <kyFuzzSupport.h>

#include <foundation/KyBencode.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  const KyParser::Bytes in(data, data + size);
  KyParser::Bytes digest;
  KyBencoder b;
  if (!b.parse(in, &digest))
    return 0;
  fuzzsupport::check(digest.empty() || digest.size() == 20, "the info digest is a SHA-1");
  std::string out;
  if (!b.write(out))
    return 0;
  KyBencoder again;
  fuzzsupport::check(again.parseText(out), "written bencode reads back");
  std::string out2;
  fuzzsupport::check(again.write(out2) && out2 == out, "and writes the same bytes");
  return 0;
}
