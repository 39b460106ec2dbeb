// The text area's markup reader and formatter (internal/guiTextMarkup.h).
#include "internal/bhvUtil.h"
#include "internal/guiTextMarkup.h"
#include "internal/guiCoord.h"

#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include <memory/vx_memBase.h>

#include <limits.h>
#include <math.h>
#include <string.h>
#include <strings.h>
#include <string>
#include <vector>

namespace vxgui
{
namespace
{
TextAreaPropIds prop_ids;

// The shortened run text (main thread only).
char ellipsis_buf[2048];

char *dup_text(const char *s, size_t n)
{
  char *d = static_cast<char *>(string_allocator->alloc(n + 1));
  memcpy(d, s, n);
  d[n] = 0;
  return d;
}

struct ColorState
{
  uint32_t color;
  bool isDefault;
};

// Measures runs as measure_text_line does, with each style's line height and spacing looked up
// once and the run's length known (no count of its bytes again).
class RunMeasurer
{
public:
  explicit RunMeasurer(const TextMarkupFonts &fonts) : r(gui_renderer())
  {
    styles[0] = style(fonts.normal);
    styles[1] = style(fonts.bold);
  }

  void measure(TextAreaRun *run, size_t n, bool bold)
  {
    const Style &s = styles[bold ? 1 : 0];
    run->lineHeight = int16_t(s.lineHeight);
    run->width = run->height = 0;
    if (!run->text || !n || run->font.fontId < 0)
      return;
    float b[4];
    r.get_str_bbox(run->text, int(n), run->font.fontId, s.spacing, run->font.monoWidth, false, b);
    run->width = int16_t(int((b[2] - b[0]) * run->font.scale));
    run->height = int16_t(int((b[3] - b[1]) * run->font.scale));
  }

private:
  struct Style
  {
    int lineHeight = 0, spacing = 0;
  };
  Style style(const FontDrawSetting &f)
  {
    Style s;
    if (f.fontId < 0)
      return s;
    s.lineHeight = int(float(r.get_font_line_height(f.fontId)) * f.scale);
    s.spacing = f.spacing > 0 ? f.spacing : r.get_font_spacing();
    return s;
  }

  IGuiRenderer &r;
  Style styles[2];
};

// One pass over the source, a span of like bytes at a time. Every read is bounded by the
// length: a tag cut by the end of the text is text.
class MarkupReader
{
public:
  // arena and measurer may be null: runs of their own, left unmeasured.
  MarkupReader(const char *text, int text_len, bool wrap_on, const TextMarkupFonts &f, ObjScene *s, const void *who,
    std::vector<TextAreaRun *> &runs, TextAreaRunArena *run_arena, RunMeasurer *run_measurer) :
    src(text),
    len(text_len),
    wrap(wrap_on),
    fonts(f),
    scene(s),
    reporter(who),
    out(runs),
    arena(run_arena),
    measurer(run_measurer)
  {}

  void run()
  {
    int i = 0;
    while (i < len)
    {
      if (src[i] == '<')
      {
        int next = tag(i);
        if (next > i)
        {
          i = next;
          if (buf.empty())
            runStart = i;
          continue;
        }
      }
      int brk = breakLength(i);
      if (brk)
      {
        cut(true);
        i += brk;
        word++;
        lastClass = -1;
        runStart = i;
        continue;
      }
      i = addSpan(i);
    }
    cut(false);
  }

private:
  bool at(int i, const char *tag_text, int n) const { return len - i >= n && !strncasecmp(src + i, tag_text, size_t(n)); }

  // The position of the '>' that closes a tag whose value starts at from; -1 when the text
  // ends first.
  int closing(int from) const
  {
    const void *p = memchr(src + from, '>', size_t(len - from));
    return p ? int(static_cast<const char *>(p) - src) : -1;
  }

  int breakLength(int i) const
  {
    char c = src[i];
    if (c == '\n')
      return 1;
    if ((c == '\r' || c == '\\') && i + 1 < len && src[i + 1] == (c == '\r' ? '\n' : 'n'))
      return 2;
    return c == '<' && at(i, "<br>", 4) ? 4 : 0;
  }

  template <typename... A>
  void report(const char *format, const A &...a)
  {
    if (scene)
      scene->reportError(REPORT_ERROR, format, reporter, a...);
  }

  // Consumes the tag at i; returns the position after it, or i when no tag begins there.
  int tag(int i)
  {
    if (at(i, "<b>", 3))
    {
      if (bold == 0)
        cut(false);
      bold++;
      return i + 3;
    }
    if (at(i, "</b>", 4))
    {
      if (bold == 0)
        report("invalid tag </b> in TextArea[%p] at position %d", i);
      else
      {
        if (bold == 1)
          cut(false);
        bold--;
      }
      return i + 4;
    }
    if (at(i, "<color=#", 8))
    {
      int end = closing(i + 8);
      if (end < 0)
        return i;
      cut(false);
      stack.push_back(cur);
      int digits = 0;
      uint32_t c = parse_hex_color(src + i + 8, &digits);
      int j = i + 8 + digits;
      if (j < len && src[j] == '>')
        j++;
      cur = {c, false};
      return j;
    }
    if (at(i, "<color=@", 8))
    {
      int end = closing(i + 8);
      if (end < 0)
        return i;
      cut(false);
      stack.push_back(cur);
      char name[128];
      int n = end - (i + 8) < 127 ? end - (i + 8) : 127;
      memcpy(name, src + i + 8, size_t(n));
      name[n] = 0;
      if (!n)
        report("syntaxes error in constant name in TextArea[%p]");
      else if (const char *value = scene ? scene->getConstantValue(name) : nullptr)
        cur = {value[0] == '#' ? parse_hex_color(value + 1) : 0u, false};
      else
        report("unrecognized constant in TextArea[%p]: [%s]", name);
      return end + 1;
    }
    if (at(i, "</color>", 8))
    {
      if (stack.empty())
        report("invalid tag </color> in TextArea[%p] at position %d", i);
      else
      {
        cut(false);
        cur = stack.back();
        stack.pop_back();
        if (stack.empty())
          cur = {0xFF000000u, true};
      }
      return i + 8;
    }
    if (at(i, "<link=", 6))
    {
      int end = closing(i + 6);
      if (end < 0)
        return i;
      if (linkDepth > 0)
        report("nested links in TextArea[%p] at position");
      int n = end - (i + 6) < 511 ? end - (i + 6) : 511;
      memcpy(link, src + i + 6, size_t(n));
      link[n] = 0;
      if (!n)
        report("link value is empty in TextArea[%p]");
      linkDepth++;
      // The run this tag cuts already carries the new target.
      cut(false);
      return end + 1;
    }
    if (at(i, "</link>", 7))
    {
      if (linkDepth == 0)
        report("invalid tag </link> in TextArea[%p] at position %d", i);
      else
      {
        cut(false);
        link[0] = 0;
        linkDepth--;
      }
      return i + 7;
    }
    return i;
  }

  static int class_of(char c) { return (c == ' ' || c == '\t') ? 1 : 0; }
  // The bytes that may start a tag or a line break.
  static bool special(char c) { return c == '<' || c == '\n' || c == '\r' || c == '\\'; }

  // Adds the byte at i and those after it of its class up to a possible tag or break (none of
  // them changes the word or the run); returns the position after them.
  int addSpan(int i)
  {
    const int cls = class_of(src[i]);
    int j = i + 1;
    while (j < len && !special(src[j]) && class_of(src[j]) == cls)
      j++;
    if (wrap && lastClass >= 0 && cls != lastClass)
    {
      if (!buf.empty())
      {
        cut(false);
        runStart = i;
      }
      word++;
    }
    lastClass = cls;
    bufClass = cls;
    buf.append(src + i, size_t(j - i));
    bufBold = bold > 0;
    bufColor = cur;
    return j;
  }

  void cut(bool paragraph)
  {
    if (buf.empty())
    {
      if (!paragraph)
        return;
      // An empty line keeps the height of a space.
      buf.push_back(' ');
      bufClass = 1;
      bufBold = bold > 0;
      bufColor = cur;
    }
    TextAreaRun *r = arena ? arena->make(buf.data(), buf.size()) : new_text_area_run(buf.data(), buf.size());
    r->link = link[0] ? dup_text(link, strlen(link)) : nullptr;
    r->font = bufBold ? fonts.bold : fonts.normal;
    r->color = bufColor.color;
    r->defaultColor = bufColor.isDefault;
    r->blank = bufClass == 1;
    r->paragraphBreak = paragraph;
    r->sourceOfs = runStart;
    r->wordIndex = word;
    if (measurer)
    {
      measurer->measure(r, buf.size(), bufBold);
      r->notPlaced = true;
    }
    out.push_back(r);
    buf.clear();
    bufClass = -1;
  }

  const char *src;
  int len;
  bool wrap;
  const TextMarkupFonts &fonts;
  ObjScene *scene;
  const void *reporter;
  std::vector<TextAreaRun *> &out;
  TextAreaRunArena *arena;
  RunMeasurer *measurer;

  // Standard containers: a Tab grows out of line.
  std::string buf;
  int bufClass = -1;
  bool bufBold = false;
  ColorState bufColor = {0xFF000000u, true};
  int bold = 0;
  ColorState cur = {0xFF000000u, true};
  std::vector<ColorState> stack;
  char link[512] = {0};
  int linkDepth = 0;
  int lastClass = -1;
  int word = 0;
  int runStart = 0;
};

// A coordinate property evaluated and rounded; false when absent or invalid.
bool coord_prop(Object *obj, int id, int item, float &out)
{
  const char *s = obj->finalProps().getStr(id);
  float v[4];
  if (!s || !obj->scene || parse_coord_list(obj->scene->calc, obj, s, v) <= item || v[item] == COORD_INVALID)
    return false;
  out = v[item];
  return true;
}
bool int_coord_prop(Object *obj, int id, int item, int &out)
{
  float v;
  if (!coord_prop(obj, id, item, v))
    return false;
  out = checked_coord(v, obj, id);
  return true;
}

int font_of(Object *obj, int prop)
{
  const char *name = obj->finalProps().getStr(prop);
  if (!name)
    return 0;
  int id = gui_renderer().get_font_id(name);
  if (id >= 0)
    return id;
  obj->scene->reportError(REPORT_ERROR, "[textArea]: incorrect font: '%s'", name);
  return 0;
}

void measure(TextAreaRun *r)
{
  int lh = 0;
  IPoint2i box = measure_text_line(r->text, r->font, &lh);
  r->width = int16_t(box.x);
  r->height = int16_t(box.y);
  r->lineHeight = int16_t(lh);
}

// The base and bold styles of obj's text (an empty text has no runs to measure: its font is not
// looked up, nor reported missing).
FontDrawSetting text_fonts(Object *obj, const char *text, TextMarkupFonts &fonts)
{
  FontDrawSetting base;
  const bool empty = !text || !*text;
  base.fontId = empty ? 0 : font_of(obj, PROP_FONT);
  base.spacing = int16_t(read_font_spacing(obj));
  base.monoWidth = 0;
  float v;
  float nominal = gui_renderer().get_font_nominal_height(base.fontId);
  if (coord_prop(obj, PROP_FONT_HT, 0, v) && nominal > 0)
    base.scale = v / nominal;
  else
    base.scale = coord_prop(obj, PROP_FONT_SCALE, 0, v) ? v : 1.0f;
  base.angle = coord_prop(obj, PROP_FONT_ANGLE, 0, v) ? v : 0;
  fonts.normal = base;
  fonts.bold = base;
  fonts.bold.fontId = prop_ids.fontBold >= 0 && !empty ? font_of(obj, prop_ids.fontBold) : 0;
  return base;
}

// The widths one formatting pass works with (s: the vertical scroll bar, p: the side paddings).
struct FormatWidths
{
  bool scrollX = false, scrollY = false, autoW = false;
  int s = 0, p = 0;
  int bigM = 0, smallM = 0;
  int wrapW = 0, limit = 0;
  int ellipsisW = 0, spaceW = 0, emptyLineH = 0;
  int wrapIndent = 0, paraIndent = 0;
};

FormatWidths format_widths(Object *obj, RendElemTextArea *e, int given_width, const std::vector<TextAreaRun *> &runs,
  const FontDrawSetting &base)
{
  const StProps &fp = obj->finalProps();
  FormatWidths w;
  w.scrollX = e->flags & RE_SCROLL_X;
  w.scrollY = e->flags & RE_SCROLL_Y;
  w.s = w.scrollY && !w.scrollX ? obj->queryScrollBar(1) : 0;
  w.p = e->padding[0] + e->padding[2];
  int max_w = 0, min_w = 0, want = 0;
  bool has_max = int_coord_prop(obj, PROP_MAX_WIDTH, 0, max_w);
  if (int_coord_prop(obj, PROP_MIN_WIDTH, 0, min_w) && min_w < 0)
    min_w = 50;
  if (!int_coord_prop(obj, PROP_WIDTH, 0, want))
    int_coord_prop(obj, PROP_SIZE, 0, want);
  w.bigM = (!has_max || max_w <= 0 || max_w < min_w ? 16384 : max_w) - w.s - w.p;
  w.smallM = min_w - w.s - w.p > 0 ? min_w - w.s - w.p : 0;
  int t = want - w.s;
  w.autoW = w.scrollX || t <= 0;
  w.wrapW = given_width > 0 ? given_width : t > 0 ? t - w.p : e->w - w.s - w.p;
  if (t <= 0 && w.bigM > 0)
    w.wrapW = 0;
  w.limit = w.autoW ? w.bigM : w.wrapW;
  w.ellipsisW = runs.empty() ? 0 : measure_text("...", runs[0]->font).x;
  w.spaceW = measure_text(" ", base).x;
  int base_lh = 0;
  w.emptyLineH = measure_text_line(" ", base, &base_lh).y + base_lh;
  w.wrapIndent = prop_ids.wrapIndent >= 0 ? fp.getInt(prop_ids.wrapIndent, 0) : 0;
  w.paraIndent = prop_ids.paragraphIndent >= 0 ? fp.getInt(prop_ids.paragraphIndent, 0) : 0;
  return w;
}

// Each run's word width (the runs of one word follow each other).
void word_widths(const std::vector<TextAreaRun *> &runs, std::vector<int> &word_w)
{
  word_w.resize(runs.size());
  for (size_t k = 0; k < runs.size();)
  {
    size_t j = k;
    int sum = 0;
    while (j < runs.size() && runs[j]->wordIndex == runs[k]->wordIndex)
      sum += runs[j++]->width;
    for (; k < j; k++)
      word_w[k] = sum;
  }
}

// Breaks the measured runs into lines: a word that does not fit opens a line, a run that does not
// fit is shortened with an ellipsis, and every line starts with its indent.
class LineBreaker
{
public:
  LineBreaker(std::vector<TextAreaRun *> &all, const std::vector<int> &word_widths, FormatWidths &widths, bool no_wrap_on,
    TextAreaLines &out) :
    runs(all), wordW(word_widths), w(widths), noWrap(no_wrap_on), lines(out)
  {}

  // Returns the widest line's extent.
  int run()
  {
    for (int64_t k = 0; k < count(); k++)
    {
      TextAreaRun *r = runs[size_t(k)];
      if (skipping)
      {
        if (r->paragraphBreak)
          endParagraph();
        continue;
      }
      if (opensLine(k) && !openLine(k, r))
        break;
      if ((!lineHasBlank || (noWrap && !w.autoW)) && a + r->width > w.limit)
        shorten(r);
      placeRun(r);
    }
    if (line)
      widest = x > widest ? x : widest;
    flush();
    return widest;
  }

private:
  int64_t count() const { return int64_t(runs.size()); }

  // The open line's runs go in at once: the line's array is allocated once, to its size.
  void flush()
  {
    if (line && !pending.empty())
      line->runs.append(pending.data(), int64_t(pending.size()));
    pending.clear();
  }

  void add(TextAreaRun *r)
  {
    r->notPlaced = false;
    pending.push_back(r);
    if (r->lineHeight > line->maxLineHeight)
      line->maxLineHeight = r->lineHeight;
    if (r->lineHeight + r->height > line->height)
      line->height = int16_t(r->lineHeight + r->height);
  }

  bool opensLine(int64_t k) const
  {
    if (!line)
      return true;
    if (runs[size_t(k)]->wordIndex == lastWord || (noWrap && !w.autoW))
      return false;
    int word = wordW[size_t(k)];
    if (w.autoW)
      return a + word > w.bigM;
    int n = w.wrapIndent * w.spaceW;
    return n + 4 >= w.wrapW ? a + word > 0 : a + word > w.wrapW - 4 - n;
  }

  // Starts a line at runs[k] (moved past the blanks a wrapped line skips); false when no run is
  // left for it.
  bool openLine(int64_t &k, TextAreaRun *&r)
  {
    if (line)
      widest = x > widest ? x : widest;
    flush();
    line = new TextAreaLine;
    line->height = int16_t(w.emptyLineH);
    lines.push_back(line);
    lineHasBlank = false;
    if (afterPara)
      x = 0;
    else
    {
      // A wrapped line never begins with blanks; they still count toward its extent. A blank
      // that ends a paragraph is kept: it closes the line.
      while (k < count() && runs[size_t(k)]->blank && !runs[size_t(k)]->paragraphBreak)
        x += runs[size_t(k++)]->width;
      if (k == count())
        return false;
      r = runs[size_t(k)];
    }
    int n = afterPara ? w.paraIndent : w.wrapIndent;
    afterPara = false;
    a = 0;
    if (n > 0)
      indent(n, r);
    return true;
  }

  // A run of n blanks (at most 127) in the style of the line's first run.
  void indent(int n, const TextAreaRun *r)
  {
    n = n > 127 ? 127 : n;
    char spaces[128];
    memset(spaces, ' ', size_t(n));
    TextAreaRun *ind = new_text_area_run(spaces, size_t(n));
    ind->color = 0xFF000000u;
    ind->defaultColor = false;
    ind->wordIndex = -1;
    ind->font = r->font;
    w.spaceW = measure_text(" ", r->font).x;
    ind->width = int16_t(n * w.spaceW);
    ind->height = r->height;
    ind->lineHeight = r->lineHeight;
    ind->sourceOfs = r->sourceOfs;
    ind->blank = true;
    add(ind);
    a = ind->width;
    x += a;
  }

  void shorten(TextAreaRun *r)
  {
    const char *t0 = r->text ? r->text : "";
    make_ellipsis_text(t0, int(strlen(t0)), r->width, w.limit - w.ellipsisW, r->font, ellipsis_buf,
      int(sizeof(ellipsis_buf)));
    set_text_area_run_text(r, ellipsis_buf);
    measure(r);
    if (noWrap)
      skipping = true;
  }

  void placeRun(TextAreaRun *r)
  {
    add(r);
    x += r->width;
    a += r->width;
    w.smallM = a > w.smallM ? a : w.smallM;
    if (r->blank)
      lineHasBlank = true;
    lastWord = r->wordIndex;
    if (r->paragraphBreak)
      endParagraph();
  }

  void endParagraph()
  {
    flush();
    skipping = false;
    widest = x > widest ? x : widest;
    line = nullptr;
    afterPara = true;
  }

  std::vector<TextAreaRun *> &runs;
  const std::vector<int> &wordW;
  FormatWidths &w;
  bool noWrap;
  TextAreaLines &lines;

  TextAreaLine *line = nullptr;
  std::vector<TextAreaRun *> pending;
  int a = 0, x = 0, widest = 0;
  bool afterPara = true, lineHasBlank = false, skipping = false;
  int lastWord = INT_MIN;
};

// Each line's share of the source: from its first run to the next line's.
void set_source_lengths(TextAreaLines &lines, int text_len)
{
  for (int64_t i = 0; i < lines.size(); i++)
  {
    int start = lines[i]->runs.empty() ? text_len : lines[i]->runs[0]->sourceOfs;
    int end = text_len;
    for (int64_t j = i + 1; j < lines.size(); j++)
      if (!lines[j]->runs.empty())
      {
        end = lines[j]->runs[0]->sourceOfs;
        break;
      }
    lines[i]->sourceLength = end > start ? end - start : 0;
  }
}

// The lines' total height (min_h: the lowest line's), and the element's line height.
int line_heights(RendElemTextArea *e, const TextAreaLines &lines, bool append, int &min_h)
{
  int sum = 0;
  int max_lh = 0;
  for (const TextAreaLine *l : lines)
  {
    sum += l->runs.empty() ? l->height : l->height + 2;
    if (l->height > 0 && l->height < min_h)
      min_h = l->height;
    max_lh = l->maxLineHeight > max_lh ? l->maxLineHeight : max_lh;
  }
  uint8_t value = uint8_t(max_lh > 255 ? 255 : max_lh);
  if (append)
  {
    uint8_t current = 0;
    e->elemCommand(TEXTAREA_GET_LINE_HT, &current, nullptr);
    if (value > current)
    {
      e->elemCommand(TEXTAREA_SET_LINE_HT, &value, nullptr);
      sum += value - current;
    }
  }
  else
    e->elemCommand(TEXTAREA_SET_LINE_HT, &value, nullptr);
  return sum;
}

// Drops the lines over the object's line limit, and their text from its own; returns the height
// they took.
int keep_last_lines(Object *obj, RendElemTextArea *e)
{
  int max_lines = prop_ids.maxLines >= 0 ? obj->finalProps().getInt(prop_ids.maxLines, 0) : 0;
  if (max_lines <= 0)
    return 0;
  int keep = max_lines, chars = 0;
  e->elemCommand(TEXTAREA_KEEP_LAST_LINES, &keep, &chars);
  if (chars > 0)
  {
    const char *old = obj->ownProps().getStr(PROP_TEXT);
    if (!old)
      old = obj->finalProps().getStr(PROP_TEXT);
    size_t old_len = old ? strlen(old) : 0;
    if (size_t(chars) >= old_len)
      bhv::set_prop(obj, PROP_TEXT, nullptr);
    else
    {
      char *rest = dup_text(old + chars, old_len - size_t(chars));
      bhv::set_prop(obj, PROP_TEXT, rest);
      string_allocator->free(rest);
    }
  }
  return keep;
}

// The element's and object's sizes from the formatted extent (widest line, total height sum,
// lowest line min_h; height_fixed: as the element was before the lines went in).
void apply_text_size(Object *obj, RendElemTextArea *e, const FormatWidths &w, int widest, int sum, int min_h,
  bool height_fixed, bool append)
{
  DynProps &dyn = obj->dynProps;
  if (w.autoW)
  {
    int c = w.smallM > widest ? w.smallM : widest;
    if (!(e->flags & RE_WIDTH_FIXED))
    {
      if (w.wrapW > 0 && w.wrapW < c)
        c = w.wrapW;
      c += w.s;
      int full = c + w.p;
      int mw = IRenderElem::calcPropCoord(obj, PROP_MAX_WIDTH);
      e->w = mw > 0 && mw < full ? mw : full;
      dyn.setInt(PROP_WIDTH, full);
      e->flags &= ~uint32_t(RE_WIDTH_AUTO);
    }
    if (w.scrollX)
      dyn.setInt(PROP_TEXT_SIZE_X, c + w.p);
  }
  if (!height_fixed)
  {
    int mh = IRenderElem::calcPropCoord(obj, PROP_MAX_HEIGHT);
    int full;
    if (append)
      // Appended lines add their own height; the paddings are counted once.
      full = dyn.getInt(PROP_HEIGHT, 0) + sum;
    else
      full = ((w.scrollX || w.scrollY) ? obj->getOverflowExtent() : 0) + sum + e->padding[1] + e->padding[3];
    e->h = mh > 0 && mh < full ? mh : full;
    dyn.setInt(PROP_HEIGHT, full);
    e->flags &= ~uint32_t(RE_HEIGHT_AUTO);
  }
  if (w.scrollY)
  {
    dyn.setInt(PROP_NEED_SIZE_Y, append ? dyn.getInt(PROP_NEED_SIZE_Y, 0) + sum : sum);
    if (min_h != INT_MAX)
    {
      int step = dyn.getInt(PROP_STEP, INT_MAX);
      if (!append || min_h + 2 < step)
        dyn.setInt(PROP_STEP, min_h + 2);
    }
    else if (!append)
      dyn.remove(PROP_STEP);
  }
}

int format_pass(Object *obj, RendElemTextArea *e, const char *text, int given_width, bool append, bool second)
{
  TextMarkupFonts fonts;
  FontDrawSetting base = text_fonts(obj, text, fonts);

  bool no_wrap = prop_ids.wordWrap >= 0 && obj->finalProps().isStrNoCase(prop_ids.wordWrap, "no");
  const int text_len = int(strlen(text));
  std::vector<TextAreaRun *> runs;
  runs.reserve(size_t(text_len / 4 + 4));
  TextAreaLines lines;
  int widest = 0;
  FormatWidths w;
  {
    // The runs are measured as they are cut, once each.
    TextAreaRunArena arena;
    RunMeasurer measurer(fonts);
    MarkupReader(text, text_len, !no_wrap, fonts, obj->scene, obj, runs, &arena, &measurer).run();
    w = format_widths(obj, e, given_width, runs, base);
    std::vector<int> word_w;
    word_widths(runs, word_w);
    widest = LineBreaker(runs, word_w, w, no_wrap, lines).run();
    set_source_lengths(lines, text_len);
    for (TextAreaRun *r : runs)
      if (r->notPlaced)
        free_text_area_run(r);
    runs.clear();
  }

  int sum = 0, min_h = INT_MAX;
  bool height_fixed = e->flags & RE_HEIGHT_FIXED;
  if (!height_fixed || w.scrollY)
    sum = line_heights(e, lines, append, min_h);

  // A horizontally scrolled text is laid out again at its widest line.
  if (w.scrollX && widest > given_width && !second)
  {
    clear_text_area_lines(lines);
    return format_pass(obj, e, text, widest, append, true);
  }

  e->elemCommand(append ? TEXTAREA_APPEND_LINES : TEXTAREA_SET_LINES, &lines, obj);
  sum -= keep_last_lines(obj, e);
  apply_text_size(obj, e, w, widest, sum, min_h, height_fixed, append);
  return TEXTAREA_FORMATTED;
}
} // namespace

void set_text_area_prop_ids(const TextAreaPropIds &ids) { prop_ids = ids; }

void read_text_markup(const char *text, bool wrap, const TextMarkupFonts &fonts, ObjScene *scene, const void *reporter,
  Tab<TextAreaRun *> &out)
{
  if (!text)
    return;
  std::vector<TextAreaRun *> runs;
  MarkupReader(text, int(strlen(text)), wrap, fonts, scene, reporter, runs, nullptr, nullptr).run();
  out.append(runs.data(), int64_t(runs.size()));
}

int format_text_area(Object *obj, const char *text, int given_width, bool append)
{
  if (!obj->re)
    return TEXTAREA_POSTPONED;
  RendElemTextArea *e = dynamic_cast<RendElemTextArea *>(obj->re);
  if (!e || !text)
    return TEXTAREA_NO_TEXT;
  return format_pass(obj, e, text, given_width, append, false);
}
} // namespace vxgui
