// JSON from outside (web service replies): the lenient reader gives a value or false, never a
// crash or unbounded memory; a value it read writes out as JSON that reads back to the same
// text. The reply log's masking walks the same bytes.
#include <kyFuzzSupport.h>

#include <foundation/KyJson.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  static const KyLog::MaskedKey keys[] = {{"jwt", 0}, {"login", 0}, {"token", 2}, {"nick", 3}};
  KyLog::dumpJsonMasked(reinterpret_cast<const char *>(data), uint32_t(size), keys, 4);
  KyJson json;
  if (!json.parse(data, size))
    return 0;
  std::string text;
  if (!json.write(text)) // nulls and floats have no written form
    return 0;
  KyJson again;
  fuzzsupport::check(again.parseText(text), "written JSON reads back");
  std::string text2;
  fuzzsupport::check(again.write(text2) && text2 == text, "and writes the same text");
  return 0;
}
