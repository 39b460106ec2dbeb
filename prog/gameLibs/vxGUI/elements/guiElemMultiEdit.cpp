// The multi-line edit element: lines broken at newlines and wrapped at word boundaries, the
// cursor on its line, the character at a point and the moves a line up and down.
#include <vxGUI/vxGuiElemMultiEdit.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>

#include <memory/vx_memBase.h>

#include <new>
#include <string.h>

namespace vxgui
{
namespace
{
// Breaks text into lines and maps between byte offsets, lines and points. layoutLines fills the
// lines, each with its own copy of the text, its size and the number of source bytes it covers;
// the sum of the earlier counts is where a line starts in text. updatePos uses these to place the
// cursor, and the line moves then start from that cursor position. Line tops begin at 2 with a gap
// of 2 between lines, and drawing, cursor and point lookup must all keep to that.
bool breaks_after(char c) { return c && strchr(" ,.!;?)]}", c); }
// The check for zero is needed because strchr also finds the terminator.
bool breaks_before(char c) { return c && strchr("([{", c); }
} // namespace

RendElemMultiEdit::~RendElemMultiEdit() { freeLines(); }

void RendElemMultiEdit::freeLines()
{
  for (Line &l : lines)
    if (l.text)
      string_allocator->free(l.text);
  lines.clear();
}

void RendElemMultiEdit::addLine(const char *begin, int byte_count, int align, int wrap_width)
{
  // The newline is left out of the copy but stays in byteCount: "ab" newline "cd" gives counts 3
  // and 2, so the second line starts at byte 3.
  int copy_len = byte_count > 0 && begin[byte_count - 1] == '\n' ? byte_count - 1 : byte_count;
  char *copy = nullptr;
  if (copy_len > 0)
  {
    copy = static_cast<char *>(string_allocator->alloc(size_t(copy_len) + 1));
    memcpy(copy, begin, size_t(copy_len));
    copy[copy_len] = 0;
  }
  // An empty line is measured as a letter so that it still gets a height.
  IPoint2i size = measure_text(copy ? copy : "A", font);
  const float ts[2] = {float(size.x), float(size.y)};
  const int inner[2] = {wrap_width, 0};
  IPoint2i o = calc_text_origin(align, ts, inner, this, 0);
  if (lines.size() == lines.capacity())
    lines.reserve(lines.capacity() ? lines.capacity() + lines.capacity() / 2 : 2);
  lines.push_back(Line{copy, byte_count, int16_t(size.x), int16_t(size.y), int16_t(o.x)});
  totalHeight += size.y + 2;
  if (size.x > widestLine)
    widestLine = size.x;
}

void RendElemMultiEdit::layoutLines(Object *obj)
{
  widestLine = totalHeight = 0;
  lineHeight = int16_t(gui_renderer().get_font_line_height(font.fontId));
  freeLines();
  int align = text_halign_by_name(obj->finalProps().getStr(PROP_TEXT_ALIGN));
  if (align == TEXT_ALIGN_DEFAULT)
    align = TEXT_ALIGN_LEFT;
  int wrap = getInnerSize().x - padding[0] - padding[2];
  if ((flags & RE_SCROLL_Y) && (obj->eventMask & BM_COMMAND))
    for (int64_t i = obj->behaviours.size() - 1; i >= 0; i--)
    {
      IBehaviour *b = obj->behaviours[i];
      int v = 0;
      // Asks from the last behaviour backwards and stops at the first that handles the command
      // with a nonzero width, which is taken off the wrap width.
      if ((b->eventMask & BM_COMMAND) && b->onCommand(obj, {BhvCmd::ScrollBar, VT_INT, &v}) && v)
      {
        wrap -= v;
        break;
      }
    }
  // Remembered so that calcSize can tell when a font change needs a new layout.
  layoutFont = font;
  int len = textLength();
  if (!len)
    return;
  const char *s = text;
  int start = 0, brk = 0;
  // p is the end of the piece being tried, brk the last place where a break is allowed.
  for (int p = 1; p <= len; p++)
  {
    if (s[p - 1] == '\n')
    {
      addLine(s + start, p - start, align, wrap);
      start = brk = p;
      continue;
    }
    // A negative width turns wrapping off; only newlines break lines.
    if (wrap < 0)
      continue;
    // Only at the boundaries between whole characters.
    if (p < len && (uint8_t(s[p]) & 0xC0) == 0x80)
      continue;
    // With no break place since the line's start, a long word runs over the width instead of being
    // split.
    if (brk > start && measure_text_width(p - start, s + start, font) > wrap)
    {
      addLine(s + start, brk - start, align, wrap);
      // Goes back to the break and measures the rest afresh. With width 50 and 10-pixel
      // characters, "aaa bbb" gets too wide at its sixth character, so "aaa " becomes a line and
      // scanning resumes in "bbb".
      start = p = brk;
      continue;
    }
    if (p < len && (breaks_after(s[p - 1]) || breaks_before(s[p])))
      brk = p;
  }
  // Also run when the text ends in a newline, adding an empty line on which the cursor can stand.
  addLine(s + start, len - start, align, wrap);
}

bool RendElemMultiEdit::calcSize(Object *obj)
{
  bool changed = RendElemEdit::calcSize(obj);
  if (!obj)
    return changed;
  if (changed || font.fontId != layoutFont.fontId || font.spacing != layoutFont.spacing ||
      font.monoWidth != layoutFont.monoWidth)
    layoutLines(obj);
  obj->dynProps.setInt(PROP_TEXT_SIZE_X, widestLine + padding[0] + padding[2]);
  // Leaves room for one more line below the text, or 0 when there are no lines.
  obj->dynProps.setInt(PROP_TEXT_SIZE_Y, totalHeight > 0 ? totalHeight + lineHeight + 2 : 0);
  return changed;
}

bool RendElemMultiEdit::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  // Goes straight to the text element, since the one-line version would apply its sideways scroll.
  bool changed = RendElemText::updatePos(origin, obj, margin_x, margin_y);
  int len = textLength();
  cursorIndex = cursorIndex < 0 ? 0 : cursorIndex > len ? len : cursorIndex;
  cursorX = textOfs[0];
  cursorY = 2;
  if (cursorIndex == 0)
  {
    cursorX = textOfs[0] + 1;
    cursorHeight = lines.empty() ? lineHeight : lines[0].height;
  }
  else if (!lines.empty())
  {
    int start = 0, ry = 2, at = int(lines.size()) - 1, at_start = 0, at_y = 2;
    for (int i = 0; i < int(lines.size()); i++)
    {
      const Line &l = lines[i];
      at_start = start;
      at_y = ry;
      at = i;
      // An index at the very end of the text matches no line, and the loop then leaves the last
      // line selected.
      if (start <= cursorIndex && start + l.byteCount > cursorIndex)
        break;
      start += l.byteCount;
      ry += l.height + 2;
    }
    const Line &l = lines[at];
    int into = cursorIndex - at_start;
    // One pixel in at a line's start, otherwise the plain width of the text before the cursor. The
    // result is relative to the padded corner.
    cursorX = l.xOfs + 1 + (into > 0 ? measure_text_width(into, text + at_start, font) - 1 : 0);
    cursorHeight = l.height;
    cursorY = at_y;
  }
  // Sent once per cursor command, and only here, where the new position is known.
  if (reportCursor && obj)
  {
    int rect[5] = {x + padding[0] + cursorX, cursorIndex == 0 ? y + padding[1] + 2 : y + padding[1] + cursorY + lineHeight,
      2, cursorHeight, 256};
    obj->sendBhvCommandAll(BhvCmd::ShowRect, VT_INT, rect);
    reportCursor = 0;
  }
  return changed;
}

void RendElemMultiEdit::drawContent(int opacity)
{
  IGuiRenderer &r = gui_renderer();
  float ox = float(x + padding[0]), oy = float(y + padding[1]);
  E3DCOLOR c = textColor, shade = shadeColor;
  if (opacity != 100)
  {
    r.set_blend_mode(1);
    c = scale_color(c, opacity);
    shade = scale_color(shade, opacity);
  }
  if (c.u)
  {
    int heights = 0;
    for (int i = 0; i < int(lines.size()); i++)
    {
      const Line &l = lines[i];
      // Empty lines add their height too. The text is placed by its line's lower edge: with height
      // 16 the first two lines go to 18 and 36.
      heights += l.height;
      if (!l.text)
        continue;
      const float pos[2] = {ox + float(l.xOfs), oy + float(heights + 2 * i + 2)};
      draw_text(pos, &c, font, textFx[FX_TYPE], textFx[FX_SHADE_X], textFx[FX_SHADE_Y], shade, textFx[FX_STRENGTH], l.text);
    }
  }
  if (cursorShown)
  {
    r.set_color(scale_color(cursorColor, opacity));
    r.draw_line(ox + float(cursorX), oy + float(cursorY), ox + float(cursorX), oy + float(cursorY + cursorHeight), 1.0f);
  }
}

int RendElemMultiEdit::charAtPoint(int px, int py) const
{
  if (lines.empty())
    return 0;
  int a = px - padding[0] - x, ry = py - padding[1] - y;
  int start = 0, top = 2, at = -1, at_start = 0;
  for (int i = 0; i < int(lines.size()); i++)
  {
    // The first line whose bottom reaches the point wins, so a point above the text picks the
    // first line and one in a gap the line below.
    if (top + lines[i].height >= ry)
    {
      at = i;
      at_start = start;
      break;
    }
    start += lines[i].byteCount;
    top += lines[i].height + 2;
  }
  // Below all lines, only a point right of the text area's left edge counts, and it picks the last
  // line.
  if (at < 0)
  {
    if (a <= 0)
      return -1;
    at = int(lines.size()) - 1;
    // start has passed every line by now, so the last line's bytes are taken off again.
    at_start = start - lines[at].byteCount;
  }
  const Line &l = lines[at];
  int copy_len = l.text ? int(strlen(l.text)) : 0;
  for (int i = 0; i < copy_len;)
  {
    int n = edit_char_len(text + at_start + i);
    if (n <= 0)
      break;
    int end = l.xOfs + measure_text_width(i + n, text + at_start, font);
    if (a == end)
      return at_start + i + n;
    if (a < end)
      return at_start + i;
    i += n;
  }
  return at_start + l.byteCount;
}

bool RendElemMultiEdit::elemCommand(int id, void *in, void *out)
{
  if (id == ELEM_CMD_SET_CURSOR && in)
  {
    cursorIndex = *static_cast<const int *>(in);
    // Makes the next updatePos report the cursor's rectangle.
    reportCursor = 1;
    return true;
  }
  int *io = static_cast<int *>(out ? out : in);
  if (!io)
    return false;
  if (id == ELEM_CMD_CHAR_AT_POINT)
  {
    int index = charAtPoint(io[0], io[1]);
    if (index < 0)
      return false;
    io[0] = index;
    return true;
  }
  if (id != ELEM_CMD_LINE_UP && id != ELEM_CMD_LINE_DOWN)
    return false;
  int top = 2;
  for (const Line &l : lines)
  {
    if (top + l.height >= cursorY)
    {
      // Aims just inside the neighbouring line at the cursor's column. With height 16 and the
      // cursor at 20, up gives 5, within the line at 2 to 18, and down gives 39, within the one at
      // 38 to 54.
      int dy = id == ELEM_CMD_LINE_UP ? cursorY + 1 - l.height : cursorY + l.height + 3;
      int index = charAtPoint(x + padding[0] + cursorX, y + padding[1] + dy);
      if (index < 0)
        return false;
      // Only the index is returned; the cursor moves when the caller sets it.
      io[0] = index;
      return true;
    }
    top += l.height + 2;
  }
  return false;
}

void *RendElemMultiEdit::saveState()
{
  // Only the spacing of the font: a blend of a multi-line field runs its scale and angle from
  // 1 and 0.
  FontDrawSetting f;
  f.fontId = 0;
  f.spacing = font.spacing;
  return new (alloc_state_record(sizeof(RendElemTextState))) RendElemTextState{textColor, shadeColor, f, textFx[FX_SHADE_X],
    textFx[FX_SHADE_Y], textFx[FX_STRENGTH], backgroundColor};
}
} // namespace vxgui
