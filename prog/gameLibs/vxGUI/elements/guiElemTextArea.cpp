// The text area element: keeps, aligns and draws the lines of runs the text area behaviour
// formats, takes them over by element commands and drops leading lines for "max-lines".
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include "internal/guiTextMarkup.h"

#include <memory/vx_memBase.h>

#include <algorithm>
#include <new>
#include <stdint.h>
#include <string.h>

namespace vxgui
{
namespace
{
// The shortened run text (main thread only).
char ellipsis_buf[2048];

uint8_t shade_offset(Object *obj, int prop)
{
  int v;
  if (!obj->dynProps.get(prop, v))
    v = obj->finalProps().getInt(prop, 1);
  return uint8_t(int(float(v) * get_gui_line_scale()));
}

uint8_t mul_channel(uint32_t c, int shift, int num, int den)
{
  return uint8_t(((c >> shift) & 0xFF) * uint32_t(num) / uint32_t(den));
}

uint32_t scale_channels(uint32_t c, int num, int den)
{
  return uint32_t(mul_channel(c, 24, num, den)) << 24 | uint32_t(mul_channel(c, 16, num, den)) << 16 |
         uint32_t(mul_channel(c, 8, num, den)) << 8 | mul_channel(c, 0, num, den);
}

// The width of the blanks that end the text.
int trailing_blank_width(const TextAreaRun *run)
{
  if (!run->text || run->font.fontId == -1)
    return 0;
  int len = int(strlen(run->text)), n = len;
  while (n > 0 && (run->text[n - 1] == ' ' || run->text[n - 1] == '\t'))
    n--;
  return n == len ? 0 : measure_text(run->text + n, run->font).x;
}
} // namespace

// A block runs are carved from.
struct TextAreaRunBlock
{
  int64_t live; // the runs still in the block, plus one while an arena carves from it
};

namespace
{
using RunBlock = TextAreaRunBlock;

// Every run is preceded by the block it was carved from (null: a block of its own).
struct alignas(8) RunHeader
{
  RunBlock *block;
};
static_assert(sizeof(RunHeader) % alignof(TextAreaRun) == 0, "a run follows its header");

char *inline_text(TextAreaRun *run) { return reinterpret_cast<char *>(run + 1); }

RunHeader *header_of(TextAreaRun *run) { return reinterpret_cast<RunHeader *>(run) - 1; }

TextAreaRun *init_run(void *at, RunBlock *block, const char *text, size_t n)
{
  RunHeader *h = static_cast<RunHeader *>(at);
  h->block = block;
  TextAreaRun *run = new (h + 1) TextAreaRun;
  if (n)
  {
    run->text = inline_text(run);
    memcpy(run->text, text, n);
    run->text[n] = 0;
  }
  return run;
}

void release_block(RunBlock *b)
{
  if (--b->live == 0)
    string_allocator->free(b);
}

constexpr size_t RUN_BLOCK_BYTES = 32 * 1024;
constexpr size_t run_bytes(size_t n) { return (sizeof(RunHeader) + sizeof(TextAreaRun) + n + 1 + 7) & ~size_t(7); }
} // namespace

TextAreaRun *new_text_area_run(const char *text, size_t n)
{
  return init_run(string_allocator->alloc(sizeof(RunHeader) + sizeof(TextAreaRun) + n + 1), nullptr, text, n);
}

TextAreaRunArena::~TextAreaRunArena()
{
  if (block)
    release_block(block);
}

TextAreaRun *TextAreaRunArena::make(const char *text, size_t n)
{
  const size_t need = run_bytes(n);
  if (need > RUN_BLOCK_BYTES / 4)
    return new_text_area_run(text, n);
  if (!block || used + need > RUN_BLOCK_BYTES)
  {
    if (block)
      release_block(block);
    block = static_cast<RunBlock *>(string_allocator->alloc(RUN_BLOCK_BYTES));
    block->live = 1;
    used = (sizeof(RunBlock) + 7) & ~size_t(7);
  }
  block->live++;
  TextAreaRun *run = init_run(reinterpret_cast<char *>(block) + used, block, text, n);
  used += need;
  return run;
}

void set_text_area_run_text(TextAreaRun *run, const char *text)
{
  if (run->text && run->text != inline_text(run))
    string_allocator->free(run->text);
  run->text = text && *text ? str_dup(text, string_allocator) : nullptr;
}

void free_text_area_run(TextAreaRun *run)
{
  if (!run)
    return;
  set_text_area_run_text(run, nullptr);
  if (run->link)
    string_allocator->free(run->link);
  RunHeader *h = header_of(run);
  RunBlock *block = h->block;
  run->~TextAreaRun();
  if (block)
    release_block(block);
  else
    string_allocator->free(h);
}

void free_text_area_line_runs(TextAreaLine *line)
{
  for (TextAreaRun *r : line->runs)
    free_text_area_run(r);
  line->runs.reset();
}

void delete_text_area_line(TextAreaLine *line)
{
  if (!line)
    return;
  free_text_area_line_runs(line);
  delete line;
}

void clear_text_area_lines(TextAreaLines &lines)
{
  for (TextAreaLine *l : lines)
    delete_text_area_line(l);
  lines.reset();
}

RendElemTextArea::RendElemTextArea() { flags |= RE_CLIP_CONTENT; }

RendElemTextArea::~RendElemTextArea()
{
  clear_text_area_lines(lines);
  if (text)
    string_allocator->free(text);
}

void RendElemTextArea::readProps(Object *obj)
{
  RendElemBase::readProps(obj);
  if (!obj)
    return;
  // The element clips its content whatever "overflow" says.
  flags |= RE_CLIP_CONTENT;
  const StProps &p = obj->finalProps();
  int strength = 0;
  fxType = parse_text_fx(p.getStr(PROP_TEXT_SHADE), &strength);
  fxStrength = uint8_t(strength);
  shadeX = shade_offset(obj, PROP_TEXT_SHADE_X);
  shadeY = shade_offset(obj, PROP_TEXT_SHADE_Y);
  shadeColor = read_color_prop(obj, PROP_TEXT_SHADE_COLOR, 0, 0, 0, 255, colorFactor);
  textColor = read_color_prop(obj, PROP_COLOR, 0, 0, 0, 255, colorFactor);
  if (p.isStrOfs(PROP_PARE_TEXT, KW_YES))
    flags |= RE_PARE_TEXT;
  else
    flags &= ~uint32_t(RE_PARE_TEXT);
  int align = text_halign_by_name(p.getStr(PROP_TEXT_ALIGN));
  hAlign = align == TEXT_ALIGN_DEFAULT ? TEXT_ALIGN_LEFT : align;
}

bool RendElemTextArea::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  bool moved = RendElemBase::updatePos(origin, obj, margin_x, margin_y);
  if (obj)
  {
    int align = text_halign_by_name(obj->finalProps().getStr(PROP_TEXT_ALIGN));
    hAlign = align == TEXT_ALIGN_DEFAULT ? TEXT_ALIGN_LEFT : align;
    alignExtra = obj->getScrollRangeX();
  }
  alignLines();
  return moved;
}

void RendElemTextArea::alignLines()
{
  const int inner[2] = {getInnerSize().x + alignExtra, 0};
  for (TextAreaLine *l : lines)
  {
    int width = 0;
    for (const TextAreaRun *r : l->runs)
      width += r->width;
    if (hAlign != TEXT_ALIGN_LEFT && !l->runs.empty())
      width -= trailing_blank_width(l->runs.back());
    const float size[2] = {float(width), 0};
    l->xOffset = calc_text_origin(hAlign, size, inner, this, 0).x;
  }
}

void RendElemTextArea::drawContent(int opacity)
{
  if (lines.empty())
    return;
  IGuiRenderer &r = gui_renderer();
  curY = y + padding[1];
  r.set_blend_mode(1);
  uint32_t shade = shadeColor.u;
  if (opacity != 100 && shade)
    shade = scale_channels(shade, opacity, 100);
  bool paring = (flags & RE_PARE_TEXT) && !(flags & RE_SCROLL_Y);
  int bottom = y + h - padding[3] - 2;
  int ellipsis_w = -1;
  // Only the lines that reach into the viewport are drawn (a scrolled text shows a few of many);
  // under a transform the viewport is no bound of the element's own coordinates.
  float view[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
  float m[6];
  r.get_transform(m);
  if (relem_no_transform && m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 0 && m[4] == 1 && m[5] == 0)
    r.get_viewport(view);
  constexpr int SLACK = 8; // shades and glyphs past the line's box
  for (int64_t li = 0; li < lines.size(); li++)
  {
    const TextAreaLine *l = lines[li];
    const TextAreaLine *next = li + 1 < lines.size() ? lines[li + 1] : nullptr;
    if (float(curY - SLACK) >= view[3])
      return;
    const bool shows = float(curY + l->height + 2 + SLACK) > view[1];
    curX = x + l->xOffset;
    curY += l->height - l->maxLineHeight + 1;
    for (int64_t ri = 0; ri < l->runs.size(); ri++)
    {
      const TextAreaRun *run = l->runs[ri];
      if (run->font.fontId == -1)
        continue;
      bool last = paring && next && ri + 1 == l->runs.size() && curY + next->height >= bottom;
      if (!shows)
      {
        if (last)
          return;
        continue;
      }
      uint32_t c = run->defaultColor ? textColor.u : run->color;
      c = scale_channels(c, colorFactor, 255);
      if (opacity != 100 && c)
        c = scale_channels(c, opacity, 100);
      E3DCOLOR color(c);
      const float pos[2] = {float(curX), float(curY)};
      if (last)
      {
        const char *t = run->text ? run->text : "";
        int len = int(strlen(t));
        if (!(len >= 4 && !strcmp(t + len - 3, "...")))
        {
          if (ellipsis_w < 0)
            ellipsis_w = measure_text("...", run->font).x;
          if (!*t)
            strcpy(ellipsis_buf, "...");
          else
            make_ellipsis_text(t, len, run->width, x + w - padding[2] - curX - ellipsis_w, run->font, ellipsis_buf,
              int(sizeof(ellipsis_buf)));
          t = ellipsis_buf;
        }
        draw_text(pos, &color, run->font, fxType, shadeX, shadeY, E3DCOLOR(shade), fxStrength, t);
        return;
      }
      draw_text(pos, &color, run->font, fxType, shadeX, shadeY, E3DCOLOR(shade), fxStrength, run->text);
      curX += run->width;
    }
    curY += l->maxLineHeight + 1;
  }
}

bool RendElemTextArea::elemCommand(int id, void *in, void *out)
{
  switch (id)
  {
    case ELEM_CMD_INK_BOX:
    {
      // The lines' own widths across (room left for overhangs and the shade), the element and
      // its lines down; none where the element draws a background or a frame too.
      if (!out || !drawsOnlyText() || (!(flags & RE_BACKGROUND_OFF) && backgroundColor.u) ||
          ((flags & RE_BORDER) && borderColor.u) || ((flags & RE_FOCUS_FRAME) && focusColor.u))
        return false;
      int32_t *box = static_cast<int32_t *>(out);
      box[0] = box[1] = box[2] = box[3] = 0;
      const int slack = 8 + std::max(shadeX, shadeY);
      int x0 = INT32_MAX, x1 = INT32_MIN, down = y + padding[1];
      for (const TextAreaLine *l : lines)
      {
        int right = x + l->xOffset;
        for (const TextAreaRun *run : l->runs)
          right += run->width;
        x0 = std::min(x0, x + l->xOffset);
        x1 = std::max(x1, right);
        down += l->height + 2;
      }
      if (x0 >= x1)
        return true;
      box[0] = x0 - slack;
      box[2] = x1 + slack;
      box[1] = y - slack;
      box[3] = std::max(y + h, down) + slack;
      return true;
    }
    case TEXTAREA_SET_LINES:
    {
      if (!in)
        return false;
      TextAreaLines &given = *static_cast<TextAreaLines *>(in);
      clear_text_area_lines(lines);
      lines.swap(given);
      given.reset();
      alignLines();
      return true;
    }
    case TEXTAREA_APPEND_LINES:
    {
      if (!in)
        return false;
      TextAreaLines &given = *static_cast<TextAreaLines *>(in);
      int64_t need = lines.size() + given.size();
      if (need > lines.capacity())
      {
        int64_t cap = lines.capacity() ? lines.capacity() + lines.capacity() / 2 : 8;
        lines.reserve(cap > need ? cap : need);
      }
      lines.append(given.data(), given.size());
      given.reset();
      alignLines();
      return true;
    }
    case TEXTAREA_SET_LINE_HT:
      if (!in)
        return false;
      lineHtValue = *static_cast<const uint8_t *>(in);
      return true;
    case TEXTAREA_GET_LINE_HT:
      if (!in)
        return false;
      *static_cast<uint8_t *>(in) = lineHtValue;
      return true;
    case TEXTAREA_GET_LINES:
      if (!out)
        return false;
      *static_cast<TextAreaLines **>(out) = &lines;
      return true;
    case TEXTAREA_KEEP_LAST_LINES:
    {
      if (!in || !out)
        return false;
      int keep = *static_cast<int *>(in);
      int dropped_h = 0, dropped_chars = 0;
      int64_t drop = keep >= 0 && lines.size() > keep ? lines.size() - keep : 0;
      for (int64_t i = 0; i < drop; i++)
      {
        dropped_h += lines[i]->height + 2;
        dropped_chars += lines[i]->sourceLength;
        delete_text_area_line(lines[i]);
      }
      if (drop)
        lines.erase(0, drop);
      *static_cast<int *>(in) = dropped_h;
      *static_cast<int *>(out) = dropped_chars;
      return true;
    }
    default: return false;
  }
}
} // namespace vxgui
