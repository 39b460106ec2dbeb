// The style sheet reader: comments, statements, blocks with their declarations, constants,
// includes and selectors. It hands everything it reads to a CssParser; it keeps no state of its
// own but the include stack of the parser it is given.
#include <vxGUI/vxGuiCssParser.h>

#include <debug/vx_fatal.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>

#include <stdint.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vxgui
{
namespace
{
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_quote(char c) { return c == '"' || c == '\''; }
// What ends a selector name on its left.
bool is_name_delim(char c)
{
  return c == '\n' || c == '\t' || c == '#' || c == ' ' || c == '>' || c == '+' || c == ']' || c == '[' || c == ',' ||
         c == '.' || c == ':';
}

bool has_alnum(const char *b, const char *e)
{
  for (; b < e; b++)
    if (is_alnum(*b))
      return true;
  return false;
}

const char *find_pair(const char *b, const char *e, char c0, char c1)
{
  for (; b + 1 < e; b++)
    if (b[0] == c0 && b[1] == c1)
      return b;
  return nullptr;
}

// The first place of a character (or pair) at or after a start, remembered: the reader asks
// with starts that only move forward, so a text without the character is scanned once, not
// once a statement.
struct Finder
{
  const char *end;
  char c0, c1; // c1 0: a single character
  const char *from = nullptr, *at = nullptr;

  // The place, or end when there is none.
  const char *find(const char *start)
  {
    if (from && start >= from && at >= start)
      return at;
    const char *p = start;
    if (c1)
      p = find_pair(start, end, c0, c1);
    else
      p = (const char *)memchr(start, c0, size_t(end - start));
    from = start;
    at = p ? p : end;
    return at;
  }
};

// Where the characters of the text without comments stood in the sheet: the runs of it that
// were kept whole (their offsets in both texts) and the sheet's line starts.
struct SheetPlaces
{
  const char *clean = nullptr;
  std::vector<std::pair<size_t, size_t>> runs; // (offset in the clean text, offset in the sheet)
  std::vector<size_t> lineStarts;              // offsets in the sheet

  explicit SheetPlaces(const char *sheet)
  {
    lineStarts.push_back(0);
    for (const char *p = sheet; *p; p++)
      if (*p == '\n')
        lineStarts.push_back(size_t(p - sheet) + 1);
  }
  // Sets the parser's line and column to those of the clean text's character at.
  void place(CssParser *parser, const char *at) const
  {
    size_t ofs = size_t(at - clean);
    auto run = std::upper_bound(runs.begin(), runs.end(), std::make_pair(ofs, SIZE_MAX));
    size_t orig = run == runs.begin() ? ofs : (run - 1)->second + (ofs - (run - 1)->first);
    auto line = std::upper_bound(lineStarts.begin(), lineStarts.end(), orig);
    parser->placeLine = int(line - lineStarts.begin());
    parser->placeColumn = int(orig - *(line - 1)) + 1;
  }
};

// What one parse of a sheet looks for, over its text without comments.
struct SheetScan
{
  SheetScan(const char *e, const SheetPlaces &p) :
    end(e), closeBrace{e, '}', 0}, openBrace{e, '{', 0}, semicolon{e, ';', 0}, lineEnd{e, '\n', 0}, places(p)
  {}
  const char *end;
  Finder closeBrace, openBrace, semicolon, lineEnd;
  const SheetPlaces &places;
  void at(CssParser *parser, const char *p) const { places.place(parser, p); }
};

struct Freed
{
  char *name = nullptr, *value = nullptr;
  ~Freed()
  {
    string_allocator->free(name);
    string_allocator->free(value);
  }
};

// The text without its comments. "/*" runs through the next "*/" and "//" through the next line
// feed, unless a "/*" that opens before that line feed closes after it. A "/*" without its "*/"
// loses only its "/", a "//" without a line feed after it only its two slashes. A quote opened
// and not yet closed on its line makes both of them text ("x: "http://h";").
char *strip_comments(const char *text, SheetPlaces &places)
{
  size_t n = strlen(text);
  char *out = (char *)string_allocator->alloc(n + 1);
  const char *p = text, *end = text + n;
  size_t o = 0;
  char quote = 0;
  Finder close{end, '*', '/'};
  // A character kept right after a removed comment starts a new run of places.
  size_t next_orig = SIZE_MAX;
  auto keep = [&](char c) {
    size_t orig = size_t(p - text);
    if (orig != next_orig)
      places.runs.emplace_back(o, orig);
    next_orig = orig + 1;
    out[o++] = c;
    p++;
  };
  while (p < end)
  {
    char c = *p;
    if (quote)
    {
      if (c == '\n' || (c == quote && p[-1] != '\\'))
        quote = 0;
      keep(c);
      continue;
    }
    if (is_quote(c))
    {
      quote = c;
      keep(c);
      continue;
    }
    if (c == '/' && p + 1 < end && p[1] == '*')
    {
      const char *c = close.find(p + 2);
      p = c < end ? c + 2 : p + 1;
      continue;
    }
    if (c == '/' && p + 1 < end && p[1] == '/')
    {
      const char *lf = (const char *)memchr(p + 2, '\n', size_t(end - (p + 2)));
      if (!lf)
      {
        p += 2;
        continue;
      }
      const char *stop = lf + 1;
      if (const char *open = find_pair(p + 2, lf, '/', '*'))
        if (const char *c = close.find(open + 2); c < end && c > lf)
          stop = c + 2;
      p = stop;
      continue;
    }
    keep(c);
  }
  out[o] = 0;
  places.clean = out;
  return out;
}

// A name or value as a message shows it: "<empty>" for none, line ends as "\r" and "\n",
// at most 2047 characters.
std::string shown(const char *s)
{
  if (!s || !*s)
    return "<empty>";
  std::string r;
  for (; *s && r.size() < 2047; s++)
    if (*s == '\r')
      r += "\\r";
    else if (*s == '\n')
      r += "\\n";
    else
      r += *s;
  if (r.size() > 2047)
    r.resize(2047);
  return r;
}

void read_declaration(CssParser *parser, const SheetScan &scan, const char *b, const char *e, const char *sel, int sel_len,
  const char *file)
{
  const char *first = b;
  while (first < e && is_space(*first))
    first++;
  scan.at(parser, first);
  Freed d;
  bool formatted = split_css_decl(b, int(e - b), &d.name, &d.value);
  int dq = 0, sq = 0, colons = 0;
  for (const char *p = b; p < e; p++)
    if (*p == '"')
      dq++;
    else if (*p == '\'')
      sq++;
    else if (*p == ':' && !(dq & 1) && !(sq & 1))
      colons++;
  if ((dq & 1) || (sq & 1) || colons >= 2)
    parser->reportError(1, "possible in block '%.*s' in file '%s' are missed ';'. Data(%s): '%s'='%s'", sel_len, sel, file,
      formatted ? "formatted" : "not formatted", shown(d.name), shown(d.value));
  parser->onParam(d.name, d.value, formatted);
}

// A block from its "{"; returns where reading goes on.
const char *read_block(CssParser *parser, SheetScan &scan, const char *stmt, const char *brace, const char *file)
{
  const char *sb = stmt, *se = brace;
  while (sb < se && (*sb == ',' || is_space(*sb)))
    sb++;
  while (se > sb && is_space(se[-1]))
    se--;
  int sel_len = int(se - sb);
  scan.at(parser, sb);
  parser->onRuleBegin(sb, se);
  parse_css_selector(parser, sb, sel_len);
  const char *body = brace + 1;
  const char *close = scan.closeBrace.find(body);
  if (close == scan.end)
  {
    scan.at(parser, brace);
    parser->reportError(2, "block '%.*s' in file '%s' has no closing '}'", sel_len, sb, file);
    return body;
  }
  // A "{" before this block's "}" opens the next rule: this block lost its "}". It ends where
  // that rule's selector starts, and the reading goes on there.
  const char *stop = close, *resume = close + 1;
  // Where the statement holding p starts: after the last ";" or line end before it.
  auto statement_start = [body](const char *p) {
    while (p > body && p[-1] != ';' && p[-1] != '\n')
      p--;
    return p;
  };
  // A "{" inside a quoted value is text.
  auto quoted = [](const char *from, const char *at) {
    int quotes = 0;
    for (const char *p = from; p < at; p++)
      quotes += is_quote(*p) && (p == from || p[-1] != '\\');
    return (quotes & 1) != 0;
  };
  const char *inner = scan.openBrace.find(body);
  while (inner < close && quoted(statement_start(inner), inner))
    inner = scan.openBrace.find(inner + 1);
  if (inner < close)
  {
    const char *shown_at = statement_start(inner);
    while (shown_at < inner && is_space(*shown_at))
      shown_at++;
    scan.at(parser, brace);
    const int open_line = parser->placeLine;
    scan.at(parser, shown_at);
    parser->reportError(2, "'{' inside block '%.*s' (opened at line %d) in file '%s': a '}' is missing before it", sel_len,
      sb, open_line, file);
    stop = resume = shown_at;
  }
  for (const char *d = body; d < stop;)
  {
    const char *semi = (const char *)memchr(d, ';', size_t(stop - d));
    const char *first = d;
    while (first < stop && is_space(*first))
      first++;
    if (!semi)
    {
      if (has_alnum(d, stop))
      {
        scan.at(parser, first);
        parser->reportError(2, "parse error in block '%.*s' in file '%s'", sel_len, sb, file);
      }
      break;
    }
    if (!has_alnum(d, semi))
    {
      scan.at(parser, first);
      parser->reportError(1, "block '%.*s' in file '%s' with empty parametrs", sel_len, sb, file);
    }
    else
      read_declaration(parser, scan, d, semi, sb, sel_len, file);
    d = semi + 1;
  }
  return resume;
}

// An "@" statement from its "@"; returns where reading goes on.
const char *read_at_statement(CssParser *parser, SheetScan &scan, const char *at, const char *base_folder)
{
  scan.at(parser, at);
  const char *q = at + 1;
  if (strncmp(q, "const", 5) == 0 && is_space(q[5]))
  {
    const char *d = q + 5;
    const char *e = scan.semicolon.find(d);
    Freed c;
    split_css_decl(d, int(e - d), &c.name, &c.value);
    if (c.name && c.value)
      parser->onConstant(c.name, c.value);
    return e < scan.end ? e + 1 : e;
  }
  if (strncmp(q, "import", 6) == 0 && is_space(q[6]))
  {
    const char *line = q + 7;
    const char *e = scan.lineEnd.find(line);
    const char *close = e;
    while (close > line && !is_quote(close[-1]))
      close--;
    if (close == line)
      return e;
    close--;
    const char *open = close;
    while (open > line && !is_quote(open[-1]))
      open--;
    if (open == line)
      return e;
    const char *nb = open, *ne = close;
    while (nb < ne && (*nb == ',' || is_space(*nb)))
      nb++;
    while (ne > nb && is_space(ne[-1]))
      ne--;
    if (nb < ne)
      include_css_file(parser, std::string(nb, ne).c_str(), base_folder);
    return e;
  }
  const char *e = scan.lineEnd.find(q);
  parser->reportError(2, "unsupported string '%.*s'", int(e - q), q);
  return e;
}

// One attribute list "[a, b=c]" between its brackets.
void read_attributes(CssParser *parser, const char *b, const char *e)
{
  while (b < e)
  {
    const char *comma = (const char *)memchr(b, ',', size_t(e - b));
    const char *ie = comma ? comma : e;
    const char *ib = b;
    while (ib < ie && (*ib == ',' || is_space(*ib)))
      ib++;
    if (ib < ie)
    {
      Freed d;
      if (split_css_decl(ib, int(ie - ib), &d.name, &d.value))
        parser->onCondition(d.name, d.value);
      else
      {
        const char *te = ie;
        while (te > ib && is_space(te[-1]))
          te--;
        parser->onCondition(std::string(ib, te).c_str(), "*");
      }
    }
    if (!comma)
      break;
    b = comma + 1;
  }
}
} // namespace

void parse_css_text(CssParser *parser, const char *text, const char *base_folder, const char *file_name)
{
  if (!parser || !text)
    return;
  const char *file = file_name ? file_name : "";
  // Includes read their own sheets in between: the place is this sheet's again after.
  const char *saved_file = parser->placeFile;
  const int saved_line = parser->placeLine, saved_column = parser->placeColumn;
  parser->placeFile = file_name && *file_name ? file_name : nullptr;
  SheetPlaces places(text);
  char *clean = strip_comments(text, places);
  const char *p = clean;
  SheetScan scan(clean + strlen(clean), places);
  for (;;)
  {
    while (*p && is_space(*p))
      p++;
    if (!*p)
      break;
    const char *stmt = p;
    for (;;)
    {
      char c = *p;
      if (!c)
        break;
      if (c == '{')
      {
        p = read_block(parser, scan, stmt, p, file);
        break;
      }
      if (c == '@')
      {
        p = read_at_statement(parser, scan, p, base_folder);
        break;
      }
      if (c == '}')
      {
        scan.at(parser, p);
        parser->reportError(2, "syntax mistake: no opened quote in file: '%s'", file);
      }
      p++;
    }
  }
  string_allocator->free(clean);
  parser->placeFile = saved_file;
  parser->placeLine = saved_line;
  parser->placeColumn = saved_column;
}

void parse_css_selector(CssParser *parser, const char *text, int len)
{
  if (!parser || !text || len <= 0)
    return;
  const char *s = text, *e = text + len;
  while (s < e && (*s == ',' || is_space(*s)))
    s++;
  while (e > s && is_space(e[-1]))
    e--;
  if (s == e)
    return;

  // Read from the end: each alternative from its subject leftwards to its ancestors.
  bool new_alt = true, sibling = false, ancestor = false, descendant = true;
  auto issue_links = [&] {
    if (new_alt)
    {
      new_alt = false;
      parser->onSelectorBegin();
    }
    if (sibling)
    {
      sibling = false;
      parser->onSibling();
    }
    if (ancestor)
    {
      ancestor = false;
      parser->onAncestor(descendant);
      descendant = true;
    }
  };
  int64_t i = e - s - 1;
  while (i >= 0)
  {
    char c = s[i];
    if (is_alnum(c) || c == '*')
    {
      issue_links();
      int64_t j = i;
      while (j >= 0 && !is_name_delim(s[j]))
        j--;
      const char *nb = s + j + 1, *ne = s + i + 1;
      while (nb < ne && is_space(*nb))
        nb++;
      while (ne > nb && is_space(ne[-1]))
        ne--;
      std::string name(nb, ne);
      char delim = j >= 0 ? s[j] : 0;
      switch (delim)
      {
        case 0:
        case '\t':
        case '\n':
        case ']': parser->onCondition("tag", name.c_str()); break;
        case ' ':
          parser->onCondition("tag", name.c_str());
          ancestor = true;
          break;
        case '>':
          parser->onCondition("tag", name.c_str());
          descendant = false;
          ancestor = true;
          break;
        case ',':
          parser->onCondition("tag", name.c_str());
          new_alt = true;
          ancestor = false;
          descendant = true;
          break;
        case '#': parser->onCondition("id", name.c_str()); break;
        case '.': parser->onCondition("class", name.c_str()); break;
        case ':': parser->onCondition("modif", name.c_str()); break;
        default: break; // after "+" or "[" a name gives no condition
      }
      i = delim == ']' ? j : j - 1;
      continue;
    }
    if (c == ']')
    {
      issue_links();
      int64_t lb = i - 1;
      while (lb >= 0 && s[lb] != '[')
        lb--;
      read_attributes(parser, s + lb + 1, s + i);
      i = lb - 1;
      continue;
    }
    switch (c)
    {
      case ' ': ancestor = !new_alt && !sibling; break;
      case '>':
        descendant = false;
        ancestor = true;
        new_alt = false;
        break;
      case '+':
        sibling = true;
        new_alt = false;
        break;
      case ',':
        new_alt = true;
        ancestor = false;
        descendant = true;
        break;
      default: break;
    }
    i--;
  }
}

void include_css_file(CssParser *parser, const char *path, const char *base_folder)
{
  if (!parser || !path)
    return;
  parser->reportError(0, "try to include CSS file: '%s'", path);
  std::string use = path;
  if (base_folder && *base_folder)
  {
    std::string joined = std::string(base_folder) + path;
    if (joined.size() <= 511 && file_exists(joined.c_str()))
      use = joined;
    else
      parser->reportError(1, "couldn't find file: '%s' | try to open file: '%s'", joined, path);
  }
  if (int(parser->includeStack.size()) >= MAX_CSS_INCLUDE_DEPTH)
  {
    parser->reportError(2, "includes nested deeper than %d, skipped: '%s'", MAX_CSS_INCLUDE_DEPTH, use);
    return;
  }
  for (const std::string &open : parser->includeStack)
    if (open == use)
    {
      parser->reportError(2, "file includes itself, skipped: '%s'", use);
      return;
    }

  file_ptr_t f = df_open(use.c_str(), DF_READ | DF_IGNORE_MISSING);
  if (!f)
  {
    parser->reportError(2, "couldn't open file: '%s'", use);
    return;
  }
  int len = df_length(f);
  if (len < 0 || len > MAX_CSS_FILE_SIZE)
  {
    df_close(f);
    parser->reportError(2, "couldn't open file: '%s'", use);
    return;
  }
  char *buf = (char *)string_allocator->tryAlloc(size_t(len) + 1);
  if (!buf)
    VX_FATAL("memory error");
  int got = df_read(f, buf, len);
  df_close(f);
  buf[got > 0 ? got : 0] = 0;

  size_t slash = use.find_last_of("/\\");
  std::string folder = slash == std::string::npos ? std::string() : use.substr(0, slash + 1);
  parser->includeStack.push_back(use);
  parse_css_text(parser, buf, folder.empty() ? nullptr : folder.c_str(), use.c_str());
  parser->includeStack.pop_back();
  parser->onFileDone(use.c_str());
  string_allocator->free(buf);
}
} // namespace vxgui
