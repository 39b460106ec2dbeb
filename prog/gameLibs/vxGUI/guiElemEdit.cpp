// The one-line edit element: password mask, cursor, horizontal scroll, character at a point.
#include <vxGuiElemEdit.h>
#include <vxGuiObject.h>
#include <vxGuiRenderer.h>

#include <memory/vx_memBase.h>

#include <string.h>

namespace vxgui
{
// Length in bytes of the character at s, or 0 at the end of the text. A sequence cut short by the
// terminator counts only the bytes present: a three-byte lead followed by one byte gives 2.
int edit_char_len(const char *s)
{
  if (!s || !*s)
    return 0;
  if (!gui_renderer().is_utf8_mode())
    return 1;
  int n = utf8_char_len(s);
  int left = int(strnlen(s, size_t(n)));
  return n < left ? n : left;
}

// Keeps the byte length, so cursor offsets stay valid: each character becomes filler bytes of
// value 9 and then the symbol. A two-byte character followed by "a" gives 9, '*', '*'. The out
// buffer needs strlen(text) + 1 bytes.
void make_password_mask(const char *text, const char *smb, char *out)
{
  // A symbol of more than one byte would change the text's length and byte offsets.
  char symbol = smb && *smb && (unsigned char)smb[0] < 0x80 ? smb[0] : '*';
  int len = int(strlen(text));
  for (int i = 0; i < len;)
  {
    int n = utf8_char_len(text + i);
    if (n > len - i)
      n = len - i;
    for (int k = 0; k < n - 1; k++)
      out[i + k] = 9;
    out[i + n - 1] = symbol;
    i += n;
  }
  out[len] = 0;
}

bool RendElemEdit::calcSize(Object *obj) { return editCalcSize(obj, RendElemText::calcSize(obj)); }

bool RendElemEdit::editCalcSize(Object *obj, bool changed)
{
  if (!obj)
    return changed;
  if (text && *text && obj->finalProps.isStrNoCase(PROP_TYPE, "password"))
  {
    int len = textLength();
    char *mask = static_cast<char *>(string_allocator->alloc(size_t(len) + 1));
    make_password_mask(text, obj->finalProps.getStr(PROP_PASSWORD_SMB), mask);
    // The old text is freed only after the mask has been built from it; the element then holds the
    // mask.
    string_allocator->free(text);
    text = mask;
  }
  cursorShown = (obj->stateFlags() & OS_CARET_SHOWN) ? 1 : 0;
  int len = textLength();
  cursorIndex = cursorIndex < 0 ? 0 : cursorIndex > len ? len : cursorIndex;
  if (!scrollValid)
  {
    updateScroll();
    scrollValid = 1;
  }
  E3DCOLOR c =
    read_color_prop(obj, PROP_CURSOR_COLOR, textColor.r(), textColor.g(), textColor.b(), textColor.a(), colorFactor);
  if (c != cursorColor)
  {
    cursorColor = c;
    changed = true;
  }
  return changed;
}

// Picks the byte offset where drawing starts so that the cursor stays in view, and moves cursorX
// left by the hidden width. With w 100, cursorX 130 and characters 10 wide, limit is 31, so four
// characters (40) are hidden and cursorX becomes 90.
void RendElemEdit::updateScroll()
{
  IPoint2i inner = getInnerSize();
  if (cursorX < inner.x || padding[0] < textOfs[0])
  {
    scrollStart = 0;
    return;
  }
  int limit = cursorX - w + 1, len = textLength();
  for (int i = 0; i < cursorIndex && i < len;)
  {
    i += edit_char_len(text + i);
    int pw = measure_text_width(i, text, font);
    if (pw > limit)
    {
      scrollStart = i;
      cursorX -= pw;
      return;
    }
  }
}

bool RendElemEdit::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  bool changed = RendElemText::updatePos(origin, obj, margin_x, margin_y);
  int len = textLength();
  if (cursorIndex > len)
    cursorIndex = len;
  // updateScroll subtracts the hidden width from cursorX, so the full distance has to be measured
  // again before each such call.
  cursorX = textOfs[0] + (cursorIndex > 0 ? measure_text_width(cursorIndex, text, font) : 1);
  cursorY = textOfs[1];
  updateScroll();
  scrollValid = 1;
  return changed;
}

void RendElemEdit::drawContent(int opacity)
{
  IGuiRenderer &r = gui_renderer();
  E3DCOLOR c = textColor, shade = shadeColor;
  if (opacity != 100)
  {
    r.set_blend_mode(1);
    c = scale_color(c, opacity);
    shade = scale_color(shade, opacity);
  }
  int len = textLength();
  if (c.u && text && scrollStart < len)
  {
    const float pos[2] = {float(x + textOfs[0]), float(y + textOfs[1])};
    draw_text(pos, &c, font, textFx[FX_TYPE], textFx[FX_SHADE_X], textFx[FX_SHADE_Y], shade, textFx[FX_STRENGTH],
      text + (scrollStart > 0 ? scrollStart : 0));
  }
  if (cursorShown)
  {
    E3DCOLOR cc = scale_color(cursorColor, opacity);
    r.set_color(cc);
    r.draw_line(float(x + cursorX), float(y + 2), float(x + cursorX), float(y + h - 2), 1.0f);
  }
}

bool RendElemEdit::elemCommand(int id, void *in, void *out)
{
  if (id == ELEM_CMD_SET_CURSOR && in)
  {
    cursorIndex = *static_cast<const int *>(in);
    return true;
  }
  if (id != ELEM_CMD_CHAR_AT_POINT)
    return false;
  // One integer serves both ways: it comes in as a screen x and leaves as a byte offset into the
  // text.
  int *io = static_cast<int *>(out ? out : in);
  if (!io)
    return false;
  int a = *io - x - textOfs[0], len = textLength(), start = scrollStart > 0 && scrollStart <= len ? scrollStart : 0;
  int last = 0;
  for (int i = start; i < len;)
  {
    int n = edit_char_len(text + i);
    // With characters 10 wide, a point at 15 gives the offset before the second character, while
    // one exactly at 10 gives the offset after the first.
    last = measure_text_width(i + n - start, text + start, font);
    if (a == last)
    {
      *io = i + n;
      return true;
    }
    if (a < last)
    {
      *io = i;
      return true;
    }
    i += n;
  }
  // Reached with last still 0 when no character was measured; a point at or left of the text start
  // then has no answer. A point past the measured text yields the end offset.
  if (last >= a)
    return false;
  *io = len;
  return true;
}
} // namespace vxgui
