// Colour texts, UTF-8 character lengths and typed characters.
#include <vxGUI/vxGuiContext.h>
#include <vxGUI/vxGuiProps.h>

#include <gui/vx_fonts.h>
#include <util/vx_unicode.h>

#include <string.h>

namespace vxgui
{
namespace
{
// Reads hexadecimal colours, finds the byte length of UTF-8 characters in both directions and
// encodes typed characters. parse_hex_color takes its digits through hex_digit, whose -1 for any
// other character, the terminating zero included, ends the number. The current context's
// colorAlphaLast decides where the alpha digits stand.
int hex_digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace

// The current context's, as the other settings of the free functions.
void set_color_alpha_last(bool on) { gui_context().colorAlphaLast = on; }

uint32_t parse_hex_color(const char *text, int *out_count)
{
  if (out_count)
    *out_count = 8;
  int digits[8];
  int count = 0;
  if (text)
    for (; count < 8; count++)
    {
      int d = hex_digit(text[count]);
      if (d < 0)
        break;
      digits[count] = d;
    }
  uint32_t v = 0xFFFFFFFFu;
  if (gui_context().colorAlphaLast)
  {
    // Bit position of each digit when alpha comes last: 80FF0040 becomes 0x4080FF00. Digits not
    // given stay F, so 80FF00 is opaque.
    static const int shift[8] = {20, 16, 12, 8, 4, 0, 28, 24};
    for (int i = 0; i < count; i++)
      v = (v & ~(0xFu << shift[i])) | (uint32_t(digits[i]) << shift[i]);
    if (count < 8 && out_count)
      *out_count = count;
    return v;
  }
  for (int i = 0; i < count; i++)
  {
    int s = 28 - 4 * i;
    v = (v & ~(0xFu << s)) | (uint32_t(digits[i]) << s);
  }
  if (count == 8)
    return v;
  if (out_count)
    *out_count = count;
  if (count == 7)
    return (v >> 4) | 0xF0000000u;
  // Up to six digits were filled in from the top and now move down below a full alpha: FF8000 is
  // first 0xFF8000FF, then 0xFFFF8000.
  return (v >> 8) | 0xFF000000u;
}

int utf8_char_len(const char *p)
{
  if (!p)
    return 0;
  const unsigned char *u = (const unsigned char *)p;
  if (u[0] < 128)
    return 1;
  int n = 1;
  while (u[n] >= 128 && u[n] <= 191)
    n++;
  return n;
}

// p is the character's last byte, and at most count bytes are read going back; a three-byte
// character passes two continuation bytes and gives 3.
int utf8_prev_char_len(const char *p, int count)
{
  const unsigned char *u = (const unsigned char *)p;
  int passed = 0;
  for (int i = 0; i < count; i++)
  {
    unsigned char b = *(u - i);
    if (b < 128 || b >= 192)
      return 1 + passed;
    passed++;
  }
  return 1;
}

int encode_typed_char(int code, char *buf, int size)
{
  if (code < 32 || !buf || size < 2)
    return 0;
  if (StdGuiRender::is_utf8_mode())
    return wchar_to_utf8(uint32_t(code), buf, size) ? int(strlen(buf)) : 0;
  wchar_to_ascii_char(uint32_t(code), buf);
  return 1;
}
} // namespace vxgui
