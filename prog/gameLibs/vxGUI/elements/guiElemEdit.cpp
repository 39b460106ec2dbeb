// The one-line edit element: password mask, cursor, horizontal scroll, character at a point.
#include <vxGUI/vxGuiElemEdit.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>

#include <memory/vx_memBase.h>

#include <string.h>

namespace vxgui
{
// Handles a single line of editable text: it masks passwords, places the cursor, scrolls the line
// sideways and finds the character at a point. Cursor, selection and scroll positions are byte
// offsets into text, stepped by whole characters. updatePos measures the cursor's column in the
// unscrolled text, then updateScroll picks the first drawn byte and shifts the column to match.
// Drawing and point lookup both measure from that byte, so they agree on where each character
// lies.
int edit_char_len(const char *s)
{
  if (!s || !*s)
    return 0;
  if (!gui_renderer().is_utf8_mode())
    return 1;
  int n = utf8_char_len(s);
  // Stops at the terminator, so a cut-off sequence can't step past the end: a three-byte lead with
  // two bytes left gives 2.
  int left = int(strnlen(s, size_t(n)));
  return n < left ? n : left;
}

// Writes exactly as many bytes as the text has, plus the terminator, so out needs strlen(text) +
// 1. Byte offsets such as the cursor index therefore stay valid.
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
    // The symbol goes in a character's last byte and the earlier ones get value 9: a one-byte
    // character followed by a two-byte one becomes symbol, 9, symbol.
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
  if (text && *text && obj->finalProps().isStrNoCase(PROP_TYPE, "password"))
  {
    int len = textLength();
    // The mask replaces text and is later freed as text, so it must come from the same allocator.
    // The old text is freed only after the mask has been made from it.
    char *mask = static_cast<char *>(string_allocator->alloc(size_t(len) + 1));
    make_password_mask(text, obj->finalProps().getStr(PROP_PASSWORD_SMB), mask);
    string_allocator->free(text);
    text = mask;
  }
  cursorShown = (obj->stateFlags() & OS_CARET_SHOWN) ? 1 : 0;
  int len = textLength();
  // The text may have become shorter since the index was set.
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
  const int selection_color_id = add_name_id("selection-color");
  // Without its own property the selection takes the cursor's colour at a third of its alpha, 255
  // giving 85.
  E3DCOLOR sc = read_color_prop(obj, selection_color_id, c.r(), c.g(), c.b(), c.a() / 3, colorFactor);
  if (sc != selectionColor)
  {
    selectionColor = sc;
    changed = true;
  }
  return changed;
}

void RendElemEdit::updateScroll()
{
  // The cursor's column stays left of the right padding (and of the border's pixel there).
  const int right = w - padding[2] - 2;
  // No scroll is needed when the cursor fits, or when the text starts to the right of the left
  // padding.
  if (cursorX <= right || padding[0] < textOfs[0])
  {
    scrollStart = 0;
    return;
  }
  // Drops the fewest leading characters that bring the cursor back in. With w 100 and right
  // padding 5, right is 93; a cursor at 120 gives limit 26, so for 10-pixel characters three are
  // dropped (30 > 26) and the cursor moves to 90.
  int limit = cursorX - right - 1, len = textLength();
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
  // At index 0 the cursor stands one pixel into the text.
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
  // A scroll start beyond the current text is ignored.
  const int start = scrollStart > 0 && scrollStart <= len ? scrollStart : 0;
  // The text, its selection and the cursor stay inside the paddings.
  r.set_viewport(float(x + padding[0]), float(y), float(x + w - padding[2]), float(y + h));
  // Cut to the drawn part: start 3 with a selection of 1 to 5 highlights 3 to 5.
  const int from = selectFrom > start ? selectFrom : start, to = selectTo < len ? selectTo : len;
  if (text && from < to && selectionColor.a())
  {
    const int x0 = x + textOfs[0] + measure_text_width(from - start, text + start, font);
    const int x1 = x + textOfs[0] + measure_text_width(to - start, text + start, font);
    r.set_color(scale_color(selectionColor, opacity));
    r.set_blend_mode(1);
    r.fill_rect(float(x0), float(y + 2), float(x1 + 1), float(y + h - 2));
  }
  if (c.u && text && start < len)
  {
    const float pos[2] = {float(x + textOfs[0]), float(y + textOfs[1])};
    draw_text(pos, &c, font, textFx[FX_TYPE], textFx[FX_SHADE_X], textFx[FX_SHADE_Y], shade, textFx[FX_STRENGTH],
      text + start);
  }
  if (cursorShown)
  {
    // A one-pixel line on the column at cursor x: the line's centre is that pixel's centre, so
    // it never covers the last column of the glyph before it.
    E3DCOLOR cc = scale_color(cursorColor, opacity);
    r.set_color(cc);
    const float cx = float(x + cursorX) + 0.5f;
    r.draw_line(cx, float(y + 2), cx, float(y + h - 2), 1.0f);
  }
  // Pairs with the set_viewport above, so no path may return between them.
  r.restore_viewport();
}

bool RendElemEdit::elemCommand(int id, void *in, void *out)
{
  if (id == ELEM_CMD_SET_CURSOR && in)
  {
    // Stored unchecked; calcSize and updatePos bring it into range, and updatePos moves the drawn
    // cursor.
    cursorIndex = *static_cast<const int *>(in);
    return true;
  }
  if (id != ELEM_CMD_CHAR_AT_POINT)
    return false;
  // The same integer carries the x coordinate in and the byte index out.
  int *io = static_cast<int *>(out ? out : in);
  if (!io)
    return false;
  int a = *io - x - textOfs[0], len = textLength(), start = scrollStart > 0 && scrollStart <= len ? scrollStart : 0;
  int last = 0;
  for (int i = start; i < len;)
  {
    int n = edit_char_len(text + i);
    last = measure_text_width(i + n - start, text + start, font);
    // A point on a character's right edge gives the index after it, one before that edge the index
    // of the character: with 10-pixel characters 9 gives 0, and 10 gives 1.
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
  // Reached with no character measured when the text is empty; a point at or left of its origin
  // then finds nothing.
  if (last >= a)
    return false;
  *io = len;
  return true;
}
} // namespace vxgui
