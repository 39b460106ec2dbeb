#pragma once
// An 8-bit text as 32-bit codes with a terminating 0, converted as text_to_codes converts (UTF-8
// or one code per signed byte), for the drawing and metric functions that take 8-bit text.
// Short texts stay in a stack buffer; a null text gives no codes.
#include <gui/vx_textMetrics.h>

#include <stdint.h>
#include <string.h>
#include <vector>

namespace StdGuiRender
{
class TextCodes
{
public:
  TextCodes(const char *text, int len)
  {
    // A code never takes less than a byte, so the byte count bounds the code count.
    int need = text ? (len < 0 ? int(strlen(text)) : len) + 1 : 1;
    if (need > LOCAL_CODES)
    {
      heap.resize(size_t(need));
      codes = heap.data();
    }
    count = text_to_codes(text, len, codes, need);
  }
  TextCodes(const TextCodes &) = delete;
  TextCodes &operator=(const TextCodes &) = delete;

  const uint32_t *data() const { return codes; }
  int size() const { return count; }

private:
  static constexpr int LOCAL_CODES = 256;
  uint32_t local[LOCAL_CODES];
  std::vector<uint32_t> heap;
  uint32_t *codes = local;
  int count = 0;
};
} // namespace StdGuiRender
