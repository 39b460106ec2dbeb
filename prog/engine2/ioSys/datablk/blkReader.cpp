// BLK text reader: a single-pass lexer and recursive-descent parser that builds parameters and
// sub-blocks straight into the target block. Includes are spliced into the one text buffer,
// so the lexer only ever moves a pointer.
#include "blkReader.h"

#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_files.h>
#include <util/vx_fileName.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <string_view>

using blkio::Tok;

// push() and append() call this before they write, with need counting one spare byte so that
// c_str() can store its terminator. From the inline buffer (cap 29) a push at length 28 asks for
// 30 and gets 130, the larger of 58 and 130; the next growth asks for 131 and gets 260.
void blkio::Tok::grow(int need)
{
  // Doubling keeps a long token linear: a fixed step copied it once per step.
  int64_t want = int64_t(cap) * 2 > int64_t(need) + 100 ? int64_t(cap) * 2 : int64_t(need) + 100;
  int ncap = want > INT32_MAX ? INT32_MAX : int(want);
  char *np = (char *)memalloc_default(ncap);
  memcpy(np, p, len);
  // p points at the inline array until the first growth. That array is part of the object, so only
  // a heap buffer may be freed here.
  if (p != inl)
    memfree_default(p);
  p = np;
  cap = ncap;
}

static inline bool is_name_char(unsigned char c)
{
  // '@', ':' and '[' are not in the set, so a directive such as "@override:door[2]" has to be
  // written as a quoted name. Zero is not in it either, which stops the scan in readName() at the
  // guard bytes.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-' ||
         c == '~';
}

DataBlockParser::DataBlockParser(Tab<char> &b, const char *fname, DataBlock *r, const DataBlock::ReadOptions &o) :
  buf(b), opts(o), root(r)
{
  start = cur = lineStart = buf.data();
  // The two zeros after end let the lexer look at cur[1] and cur[2] while cur < end without a
  // bounds test. For the text "abc" the buffer holds six bytes and end is at offset 4, just after
  // the added line feed.
  end = buf.data() + buf.size() - 2;
  // The bottom entry stands for the top text and popInclude() never removes it, so the include
  // depth is the stack size minus one.
  includeStack.push_back(String(fname ? fname : ""));
  quiet = root ? blkio::is_quiet(*root) : false;
  readOnceBytes = end - start;
}

// Counts one include against the limits of this load and returns false when it goes over. The sums
// are updated before the test and not rolled back, so a caller has to end the load on false, as
// both calls in processInclude() do.
bool DataBlockParser::chargeInclude(const char *nm, int64_t len, bool distinct)
{
  if (distinct)
    readOnceBytes += len;
  // A 1000-byte include adds 2024 here. If it is a distinct file it also raises the budget by 64 *
  // 1000 bytes.
  includedBytes += len + blkio::INCLUDE_COST;
  // With 1 KiB read once the budget is 4194304 + 65536 = 4259840 bytes. From about 3.94 MiB of
  // distinct text on, the fixed 256 MiB ceiling is the lower limit and decides.
  int64_t budget = blkio::INCLUDE_BUDGET_FLOOR + blkio::INCLUDE_BUDGET_FACTOR * readOnceBytes;
  if (includedBytes <= budget && includedBytes <= blkio::MAX_INCLUDED_BYTES)
    return true;
  logerr("include '%s' refused: the includes of one load may splice in %lld bytes, %lld asked", nm,
    (long long)(budget < blkio::MAX_INCLUDED_BYTES ? budget : blkio::MAX_INCLUDED_BYTES), (long long)includedBytes);
  return false;
}

void DataBlockParser::syntaxError(const char *msg)
{
  // Parsing never resumes after a syntax error, so there is one report: callers that see a
  // lexer's failure as their own (a quoted name that did not close) add none.
  if (failed)
    return;
  // Set before the quiet test further down, so a quiet load also counts as failed and later calls
  // return at once.
  failed = true;
  // The line is cut at its line feed (a CR before it stays part of the line).
  char *ls = lineStart < start ? start : lineStart;
  if (ls > end)
    ls = end;
  char *le = ls;
  while (le < end && *le != '\n' && *le)
    le++;
  if (le < end)
    *le = 0;
  else if (le == end)
    *le = 0; // inside the guard area reserved after the text
  // The observer is told even when the block is quiet. The column counts from 1, and cur is
  // clamped to the reported line, because the lexer may already have moved past its end.
  if (DataBlock::ISourceObserver *o = opts.sourceObserver)
    o->onSyntaxError(curFile(), line, int((cur < ls ? ls : cur > le ? le : cur) - ls) + 1, msg);
  if (quiet)
    return;
  const char *text = *ls ? ls : "unknown";
  blkio::report(opts.fatalOnLoadError, "BLK error '%s',%d: %s:\n\n%s\n", curFile(), line, msg, text);
}

bool DataBlockParser::skipBlockComment()
{
  // cur stands on "/*"; comments nest
  int depthc = 0;
  while (cur < end)
  {
    char c = *cur;
    if (c == '/' && cur[1] == '*')
    {
      depthc++;
      cur += 2;
    }
    else if (c == '*' && cur[1] == '/')
    {
      cur += 2;
      if (--depthc == 0)
        return true;
    }
    else if (c == '\n')
    {
      cur++;
      newLine(cur);
    }
    else if (c == 0)
    {
      // A zero inside the text marks the end of an included file. It has to be honoured within a
      // comment too, or curFile() would go on naming the included file after its text has ended.
      if (includeStack.size() > 1)
        popInclude();
      cur++;
    }
    else
      cur++;
  }
  syntaxError("unexpected EOF inside comment");
  return false;
}

// Returns true at the first character that is not blank, at the end of the text, or at a line
// break when allow_crlf is false. It returns false only for an unclosed block comment, which is
// already reported, so callers just pass the failure on.
bool DataBlockParser::skipBlanks(bool allow_crlf)
{
  for (;;)
  {
    if (cur >= end)
      return true;
    char c = *cur;
    switch (c)
    {
      case ' ':
      case '\t':
      case 0x1A: cur++; continue;
      case '\r':
        if (!allow_crlf)
          return true;
        // CR LF counts as one line. A CR on its own is skipped without counting a line.
        if (cur[1] == '\n')
        {
          cur += 2;
          newLine(cur);
        }
        else
          cur++;
        continue;
      case '\n':
        if (!allow_crlf)
          return true;
        cur++;
        newLine(cur);
        continue;
      case 0:
        // The end marker of an included file: from here on names and messages belong to the
        // including file again. At the bottom of the stack popInclude() does nothing.
        popInclude();
        cur++;
        continue;
      case '/':
        if (cur[1] == '/')
        {
          cur += 2;
          while (cur < end && *cur != '\n' && *cur != '\r')
            cur++;
          // Without allow_crlf the line break after the comment stays unread, and the next round
          // of the loop returns on it. The caller thus still sees that the line ended.
          if (cur < end && allow_crlf)
          {
            if (*cur == '\n')
            {
              cur++;
              newLine(cur);
            }
            else
              cur++; // a "\r": in CR LF text the "\n" is read next as the line break
          }
          continue;
        }
        if (cur[1] == '*')
        {
          if (!skipBlockComment())
            return false;
          continue;
        }
        return true;
      default: return true;
    }
  }
}

// cur stands on '~': "~t", "~r" and "~n" are control characters, '~' before any other
// character keeps that character.
bool DataBlockParser::readEscape(Tok &out)
{
  // The escaped character must lie before end, or the step of two would carry cur into the guard
  // zeros.
  if (cur + 1 >= end)
  {
    syntaxError("unclosed string");
    return false;
  }
  char e = cur[1];
  cur += 2;
  // '~' before a quote puts that quote into the string, and "~~" gives a single '~'.
  out.push(e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : e);
  if (e == '\n')
    newLine(cur);
  return true;
}

// cur stands on the opening quote, and only the same character closes the string, so the other
// kind of quote needs no escape inside it. Names and values both come through here.
bool DataBlockParser::readQuoted(Tok &out)
{
  out.clear();
  const char q = *cur;
  if (opts.multiLineStrings && cur[1] == q && cur[2] == q)
  {
    cur += 3;
    char *p = cur;
    // If nothing but blanks follows the three opening quotes, the rest of that line is dropped
    // with its line feed. Otherwise cur has not moved and the leading blanks belong to the value.
    while (*p == ' ' || *p == '\t' || *p == '\r')
      p++;
    if (*p == '\n' && p < end)
    {
      cur = p + 1;
      newLine(cur);
    }
    for (;;)
    {
      if (cur >= end)
      {
        syntaxError("unexpected EOF");
        return false;
      }
      char c = *cur;
      // Three quotes in a row are needed to close, so one or two of them inside the text are plain
      // content.
      if (c == q && cur[1] == q && cur[2] == q)
      {
        cur += 3;
        break;
      }
      if (c == 0)
      {
        syntaxError("unclosed string");
        return false;
      }
      if (c == '~')
      {
        if (!readEscape(out))
          return false;
        continue;
      }
      cur++;
      // Dropping CR gives the same value for CR LF text as for LF text.
      if (c == '\r')
        continue;
      if (c == '\n')
        newLine(cur);
      out.push(c);
    }
    // The line feed before the closing quotes is layout. Three quotes, a line feed, "abc", a line
    // feed and three quotes give "abc", while a value that is just one line feed has size 1 and is
    // kept.
    if (out.size() >= 2 && out.back() == '\n')
      out.pop();
  }
  else
  {
    cur++;
    for (;;)
    {
      if (cur >= end)
      {
        syntaxError("unexpected EOF");
        return false;
      }
      char c = *cur;
      if (c == q)
      {
        cur++;
        break;
      }
      // This form has to close on its own line. The zero test also keeps a string from running out
      // of an included file into the text after it.
      if (c == '\n' || c == '\r' || c == 0)
      {
        syntaxError("unclosed string");
        return false;
      }
      if (c == '~')
      {
        if (!readEscape(out))
          return false;
        continue;
      }
      out.push(c);
      cur++;
    }
  }
  // Line breaks are skipped here as well, so the optional ';' may follow on a later line. After a
  // quoted value cur stands on the next statement, not on the end of the value's line.
  if (!skipBlanks(true))
    return false;
  if (cur < end && *cur == ';')
    cur++;
  return true;
}

// An unquoted value runs to a line break, a ';', a "//" or the end marker of an include. '}' does
// not end it: "{ a:i=1 }" on one line gives the value "1 }", so a ';' is needed before the brace.
bool DataBlockParser::readBare(Tok &out)
{
  out.clear();
  for (;;)
  {
    if (cur >= end)
    {
      syntaxError("unexpected EOF");
      return false;
    }
    char c = *cur;
    // The character is left unread. skipBlanks() then counts the line, or pops the include when it
    // is a zero.
    if (c == 0 || c == '\n' || c == '\r')
      break;
    if (c == ';')
    {
      cur++;
      break;
    }
    if (c == '/' && cur[1] == '/')
      break;
    if (c == '/' && cur[1] == '*')
    {
      int l0 = line;
      if (!skipBlockComment())
        return false;
      if (line != l0)
        break;
      continue;
    }
    out.push(c);
    cur++;
  }
  while (out.size() && (out.back() == ' ' || out.back() == '\t'))
    out.pop();
  return true;
}

bool DataBlockParser::readValue(Tok &out)
{
  if (cur < end && (*cur == '"' || *cur == '\''))
    return readQuoted(out);
  return readBare(out);
}

// Returns false without a report when no name starts here, and the caller adds the message that
// fits its place. The name is copied into the token, so it does not depend on the text buffer
// staying where it is.
bool DataBlockParser::readName(Tok &out)
{
  if (!skipBlanks(true))
    return false;
  if (cur >= end)
    return false;
  if (*cur == '"' || *cur == '\'')
    return readQuoted(out);
  char *s = cur;
  while (is_name_char((unsigned char)*cur))
    cur++;
  if (cur == s)
    return false;
  out.clear();
  out.append(s, int(cur - s));
  return true;
}

// Index of the first parameter with this name id, or -1. Each call scans only the parameters added
// since the last one, so reading a large block does not search it from the start for every new
// parameter.
int DataBlockParser::firstParamOf(DataBlock &blk, int id)
{
  FirstIndex *fi = curIndex;
  int n = blk.paramCount();
  // The index describes the block being parsed. For another block, or below 32 parameters, a plain
  // search is used.
  if (!fi || fi->blk != &blk || n < 32)
    return blk.findParam(id);
  if (fi->scanned > n)
    fi->reset();
  // emplace() does not replace an existing entry, so the lowest index stays: ids 5, 7, 5 give 5 ->
  // 0 and 7 -> 1.
  for (; fi->scanned < n; fi->scanned++)
    fi->first.emplace(blk.getParamNameId(fi->scanned), fi->scanned);
  auto it = fi->first.find(id);
  return it == fi->first.end() ? -1 : it->second;
}

// Appends one named, typed parameter and returns its index, or -1 after a type conflict or an
// unreadable value. The type is tested against the first parameter of that name, before the text
// is converted, so a conflict is what gets reported when both are wrong.
int DataBlockParser::parseValue(DataBlock &blk, const char *pname, int type, const char *val, int ln, const char *fname)
{
  int id = blkio::add_name(blk, pname);
  if (id >= 0)
  {
    int first = firstParamOf(blk, id);
    if (first >= 0)
    {
      int ft = blk.getParamType(first);
      // The two integer widths may share a name. An int followed by a real of the same name is
      // refused.
      bool intCompat = (ft == DataBlock::TYPE_INT || ft == DataBlock::TYPE_INT64) &&
                       (type == DataBlock::TYPE_INT || type == DataBlock::TYPE_INT64);
      if (ft != type && !intCompat)
      {
        if (!blkio::is_quiet(blk))
          blkio::report(opts.fatalOnTypeConflict, "BLK param '%s' already exists with type: %s in file <%s>", pname,
            DataBlock::typeName(ft), blk.sourceFileName());
        return -1;
      }
    }
  }
  blkio::Value v;
  if (!blkio::convert_value(type, val, v))
  {
    if (!blkio::is_quiet(blk))
      blkio::report(opts.fatalOnLoadError, "invalid %s value in line %d of '%s': '%s'", blkio::type_word(type), ln, fname,
        val);
    return -1;
  }
  return blkio::add_value_id(blk, id, v);
}

// "NAME[n]" -> NAME and n (atoi after the bracket); no bracket gives n = 1.
static int split_ordinal(const char *s, String &out)
{
  const char *br = strchr(s, '[');
  if (!br)
  {
    out.setStr(s);
    return 1;
  }
  out.setStr(s, int(br - s));
  // "door[3]" gives "door" and 3. "door[]" gives 0, which the lookups below reject because
  // ordinals start at 1.
  return atoi(br + 1);
}

static int find_nth_param(const DataBlock &b, int id, int n)
{
  if (id < 0 || n < 1)
    return -1;
  // n goes down only on a matching id, since && skips the decrement otherwise. With ids 4, 9, 4 a
  // search for id 4 and n = 2 returns index 2.
  for (int i = 0, cnt = b.paramCount(); i < cnt; i++)
    if (b.getParamNameId(i) == id && --n == 0)
      return i;
  return -1;
}

static int find_nth_block(const DataBlock &b, int id, int n)
{
  if (id < 0 || n < 1)
    return -1;
  for (int i = 0, cnt = b.blockCount(); i < cnt; i++)
    if (b.getBlock(i)->getBlockNameId() == id && --n == 0)
      return i;
  return -1;
}

static bool is_inline_type(int t)
{
  return t == DataBlock::TYPE_STRING || t == DataBlock::TYPE_INT || t == DataBlock::TYPE_REAL || t == DataBlock::TYPE_BOOL ||
         t == DataBlock::TYPE_E3DCOLOR;
}

// Replaces parameter at (and every later one of its name) by v: an inline type takes its
// place, a buffer type goes last.
static void replace_with_type_change(DataBlock &blk, int at, const blkio::Value &v)
{
  int id = blk.getParamNameId(at);
  // Going from the end keeps the indices still to be visited valid, and leaves at usable as the
  // insertion place. For a, b, a, c with at = 0, b and c remain; an inline value then gives v, b,
  // c and a buffer value gives b, c, v.
  for (int i = blk.paramCount() - 1; i >= at; i--)
    if (blk.getParamNameId(i) == id)
      blk.removeParamById(i);
  blkio::add_value_id(blk, id, v, is_inline_type(v.type) ? at : -1);
}

namespace
{
// The directive words shared by parameters and blocks, each followed by its target's name.
enum class Directive
{
  NONE,
  OVERRIDE,
  DELETE,
  DELETE_ALL,
  CLONE_LAST, // blocks only
};
struct DirectiveWord
{
  std::string_view word;
  Directive kind;
};
// Each word ends in its colon, so "@delete:" cannot match a name starting with "@delete-all:" and
// the order of the entries does not matter.
constexpr DirectiveWord DIRECTIVE_WORDS[] = {
  {"@override:", Directive::OVERRIDE},
  {"@delete:", Directive::DELETE},
  {"@delete-all:", Directive::DELETE_ALL},
  {"@clone-last:", Directive::CLONE_LAST},
};

// The directive that dname starts with, and in target the text after its word.
Directive find_directive(const char *dname, const char *&target)
{
  for (const DirectiveWord &d : DIRECTIVE_WORDS)
    if (strncmp(dname, d.word.data(), d.word.size()) == 0)
    {
      // target points into dname, so it is valid only as long as the name token is not read again.
      target = dname + d.word.size();
      return d.kind;
    }
  target = dname;
  return Directive::NONE;
}
} // namespace

// Carries out an '@' name that was read as a parameter. False ends the whole load. A target that
// is not found is logged and answered with true, so one stale override does not cost the rest of
// the file.
bool DataBlockParser::paramDirective(DataBlock &blk, const char *dname, int type, const char *val, bool typed)
{
  const char *targetText;
  const Directive directive = find_directive(dname, targetText);
  if (directive == Directive::OVERRIDE)
  {
    String target;
    int n = split_ordinal(targetText, target);
    int idx = find_nth_param(blk, blk.getNameId(target.str()), n);
    if (idx < 0)
    {
      logerr("cannot find param <%s> (ordinal %d) for override in file %s", target.str(), n, blk.sourceFileName());
      return true;
    }
    int ft = blk.getParamType(idx);
    // With equal types the value is overwritten where it stands: its index and later parameters of
    // the same name are untouched. A value that does not convert leaves the old one in place.
    if (ft == type)
    {
      blkio::Value v;
      if (!blkio::convert_value(type, val, v))
      {
        if (!blkio::is_quiet(blk))
          blkio::report(opts.fatalOnLoadError, "invalid %s value in line %d of '%s': '%s'", blkio::type_word(type), line,
            curFile(), val);
        return true; // the override is skipped
      }
      blkio::set_value_at(blk, idx, v);
      return true;
    }
    // A change of type needs both the load option and a written type. An untyped "name = value" is
    // passed in as a string, and that alone must not turn a number into a string.
    if (!opts.allowTypeChange || !typed)
    {
      logerr("different types (%d != %d) of param <%s> (ordinal %d) for override in file %s", type, ft, target.str(), n,
        blk.sourceFileName());
      return true;
    }
    blkio::Value v;
    if (!blkio::convert_value(type, val, v))
    {
      if (!blkio::is_quiet(blk))
        blkio::report(opts.fatalOnLoadError, "invalid %s value in line %d of '%s': '%s'", blkio::type_word(type), line,
          curFile(), val);
      logerr("DataBlockParser: invalid value '%s' at line %d of file '%s'", val, line, curFile());
      return false;
    }
    replace_with_type_change(blk, idx, v);
    return true;
  }
  // The value after '=' has been read but is not used, so any value of the stated type's syntax
  // will do. "@delete:door[2]" removes the second "door".
  if (directive == Directive::DELETE)
  {
    String target;
    int n = split_ordinal(targetText, target);
    int idx = find_nth_param(blk, blk.getNameId(target.str()), n);
    if (idx < 0)
      logerr("cannot find param %s (ordinal %d) for deletion in file %s", target.str(), n, blk.sourceFileName());
    else
      blk.removeParamById(idx);
    return true;
  }
  if (!typed)
    return true;
  if (directive == Directive::DELETE_ALL)
  {
    int id = blk.getNameId(targetText);
    if (id >= 0)
      for (int i = blk.paramCount() - 1; i >= 0; i--)
        if (blk.getParamNameId(i) == id)
          blk.removeParamById(i);
    return true;
  }
  // "@include" and names starting with "@comment" are stored as ordinary parameters. Other unknown
  // '@' names fall through to the end and are dropped without a message.
  if (strcmp(dname, "@include") == 0 || strncmp(dname, "@comment", 8) == 0)
  {
    if (parseValue(blk, dname, type, val, line, curFile()) < 0)
    {
      logerr("DataBlockParser: invalid value '%s' at line %d of file '%s'", val, line, curFile());
      return false;
    }
  }
  return true;
}

// Reads a block body whose content is not wanted. The body must still be parsed, because that is
// what moves cur past its '}' and checks its syntax. The scratch block takes the root's source
// name, so messages about it name the same file.
bool DataBlockParser::parseIntoScratch()
{
  DataBlock scratch(default_allocator, DataBlock::defaultNameMapBits);
  blkio::set_source_file(scratch, root ? root->sourceFileName() : "");
  return parse(scratch, false);
}

// Called with cur just after '{'. Every path has to run exactly one parse over the body, or the
// '}' would later be taken as the end of the enclosing block.
bool DataBlockParser::blockDirective(DataBlock &blk, const char *dname)
{
  const char *targetText;
  const Directive directive = find_directive(dname, targetText);
  if (directive == Directive::CLONE_LAST)
  {
    const char *nm = targetText;
    DataBlock *nb;
    int bc = blk.blockCount();
    // The copy is made from the last sub-block whatever its name, and the body is then read on top
    // of it. With no sub-block yet, an empty one is added instead.
    if (bc > 0)
      nb = blk.addNewBlockFrom(blk.getBlock(bc - 1), nm);
    else
      nb = addBlock(blk, nm);
    return parse(*nb, false);
  }
  if (directive == Directive::OVERRIDE)
  {
    String target;
    int n = split_ordinal(targetText, target);
    int idx = find_nth_block(blk, blk.getNameId(target.str()), n);
    if (idx < 0)
    {
      logerr("cannot find block <%s> (ordinal %d) for override in file %s", target.str(), n, blk.sourceFileName());
      return parseIntoScratch();
    }
    // The body is read into the existing block, so plain parameters are added to what it holds,
    // and nested directives act on its present content.
    return parse(*blk.getBlock(idx), false);
  }
  if (directive == Directive::DELETE_ALL)
  {
    int id = blk.getNameId(targetText);
    if (id >= 0)
      for (int i = blk.blockCount() - 1; i >= 0; i--)
        if (blk.getBlock(i)->getBlockNameId() == id)
          blk.removeBlockById(i);
    return parseIntoScratch();
  }
  if (directive == Directive::DELETE)
  {
    String target;
    int n = split_ordinal(targetText, target);
    int idx = find_nth_block(blk, blk.getNameId(target.str()), n);
    if (idx < 0)
      logerr("cannot find block %s (ordinal %d) for deletion in file %s", target.str(), n, blk.sourceFileName());
    else
      blk.removeBlockById(idx);
    return parseIntoScratch();
  }
  return parseIntoScratch();
}

// Turns the written name into a path. In "a/b.blk" the name "c.blk" becomes "a/c.blk", while
// ":/x/c.blk" becomes "x/c.blk". Names starting with a slash, and names in a file without a
// directory part, stay as they are.
static void resolve_include_name(String &nm, const char *cur_file)
{
  const char *s = nm.str();
  if (!s[0] || s[0] == '/' || s[0] == '\\')
    return;
  if (s[0] == ':' && s[1] == '/' && s[2])
  {
    String r(s + 2);
    nm = r;
    return;
  }
  const char *sep = nullptr;
  for (const char *p = cur_file; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':')
      sep = p;
  if (!sep)
    return;
  // Built in a separate string because s points into nm, which is assigned afterwards.
  String r(cur_file, int(sep - cur_file + 1));
  r += s;
  nm = r;
}

// Replaces the include statement in the buffer by the file's text and leaves cur at its start, so
// the parse in progress reads it as part of the same block. kw_ofs is an offset because the buffer
// may move when it grows.
bool DataBlockParser::processInclude(int64_t kw_ofs, const char *fname_text)
{
  String nm(fname_text);
  DataBlock::IIncludeFileResolver *res = opts.includeResolver;
  if (!(res && res->resolveIncludeFile(nm)))
    resolve_include_name(nm, curFile());

  // Includes nest at most 32 deep; a file already being read is a cycle; the number of
  // includes in one text is bounded too, so a fan-out of includes cannot run for ever.
  bool cycle = includeStack.size() - 1 >= blkio::MAX_INCLUDE_DEPTH || ++includeCount > blkio::MAX_INCLUDES;
  for (int i = 0; !cycle && i < includeStack.size(); i++)
    if (strcmp(includeStack[i].str(), nm.str()) == 0)
      cycle = true;
  if (cycle)
  {
    syntaxError("error loading include file");
    return false;
  }

  // Told before the file is opened, so the observer also hears of an include that then cannot be
  // read.
  if (DataBlock::IFileNotify *fn = opts.fileNotify)
    fn->onFileLoaded(nm.str());
  // Copied before the push, since curFile() names the new include from then on.
  String including(curFile());
  includeStack.push_back(nm);

  file_ptr_t h = df_open(nm.str(), DF_READ);
  if (!h)
  {
    logerr("can't open include file '%s' for '%s'", nm.str(), including.str());
    syntaxError("can't open include file");
    return false;
  }
  int len = df_length(h);
  String key(nm);
  // The path is simplified and lower-cased so that different spellings of one file count as a
  // single distinct file and raise the budget once.
  simplify_file_name(key.data());
  str_to_lower(key.data());
  const bool distinct = includedNames.insert(key.str()).second;
  if (len < 0 || !chargeInclude(nm.str(), len, distinct))
  {
    df_close(h);
    syntaxError("error loading include file");
    return false;
  }

  // The directive becomes the end-of-include marker; the file's text goes in front of it.
  char *old = buf.data();
  // Taken before the buffer is edited. It marks the end of the statement, so the keyword, the file
  // name and whatever readValue() skipped after it are all removed.
  int64_t curOfs = cur - old;
  buf[kw_ofs] = 0;
  buf.erase(kw_ofs + 1, curOfs - (kw_ofs + 1));
  // The order is now the file's text, two bytes for a line break, the zero marker and the
  // remaining text. A file holding "p" gives "p", CR, LF, zero, rest.
  buf.insert_default(kw_ofs, int64_t(len) + 2);
  cur = buf.data() + kw_ofs;
  lineStart = cur;
  // The edit may have moved the buffer and has changed its size, so every pointer into it is set
  // again.
  start = buf.data();
  end = start + buf.size() - 2;
  int rd = len ? df_read(h, cur, len) : 0;
  df_close(h);
  if (rd != len)
  {
    syntaxError("error loading include file");
    return false;
  }

  // The lexer reads only text, so a binary include is loaded into a temporary block and written
  // out as text. The buffer must stay unchanged until that text is complete, because the loader
  // reads straight from it.
  if (len >= 4 && memcmp(cur, "\0BBF", 4) == 0)
  {
    logwarn("including binary file '%s', not fastest codepath", nm.str());
    DataBlock tmp(default_allocator, DataBlock::defaultNameMapBits);
    InPlaceMemLoadCB mcb(cur, len);
    if (!tmp.loadFromStream(mcb, nm.str(), 128, opts))
    {
      syntaxError("error loading include file");
      return false;
    }
    DynamicMemGeneralSaveCB scb(default_allocator, 0, 65536);
    blkio::write_text_block(tmp, scb, 0);
    int tl = scb.getSize();
    // the text stands for the file: what it adds over the binary bytes is charged too
    if (tl > len && !chargeInclude(nm.str(), tl - len, distinct))
    {
      syntaxError("error loading include file");
      return false;
    }
    // Fits the gap to the text's length while the line break bytes and the marker behind it stay
    // in place. 100 binary bytes that become 140 bytes of text need 40 more.
    if (tl > len)
      buf.insert_default(kw_ofs, tl - len);
    else if (tl < len)
      buf.erase(kw_ofs, len - tl);
    len = tl;
    cur = buf.data() + kw_ofs;
    if (tl)
      memcpy(cur, scb.getData(), tl);
    lineStart = cur;
    start = buf.data();
    end = start + buf.size() - 2;
  }
  // The line break ends the file's last line. A closing "// note" without one would otherwise run
  // over the zero marker and swallow text of the including file.
  cur[len] = '\r';
  cur[len + 1] = '\n';
  // A zero in the file's own text would be taken for the end marker and pop the include too early.
  for (int i = 0; i < len; i++)
    if (!cur[i])
      cur[i] = ' ';
  if (len > 2 && (unsigned char)cur[0] == 0xEF && (unsigned char)cur[1] == 0xBB && (unsigned char)cur[2] == 0xBF)
    cur += 3;
  return true;
}

// The value after '=' (the reader stands on it) as a parameter named by the name just read,
// or the directive that name spells.
bool DataBlockParser::readParam(DataBlock &blk, int type, bool typed)
{
  // Noted before the read, since a quoted value can span lines and the blanks after it are skipped
  // too. Messages should give the line where the value starts.
  int valLine = line;
  const int nameLine = paramLine, nameColumn = paramColumn;
  if (!readValue(value))
    return false;
  const char *nm = name.c_str();
  const char *val = value.c_str();
  if (nm[0] == '@')
  {
    bool ok = paramDirective(blk, nm, type, val, typed);
    // A type-changing override removes and adds, so the count can end up the same, and the test
    // for a shrunken block in firstParamOf() would not notice stale indices.
    curIndex->reset(); // directives may remove parameters
    return ok;
  }
  const int at = parseValue(blk, nm, type, val, valLine, curFile());
  if (at < 0)
  {
    logerr("DataBlockParser: invalid value '%s' at line %d of file '%s'", val, valLine, curFile());
    return false;
  }
  // Called after the append, so at already refers to the stored parameter.
  if (DataBlock::ISourceObserver *o = opts.sourceObserver)
    o->onParamRead(blk, at, curFile(), nameLine, nameColumn);
  return true;
}

// Reads statements until the end of the text for the top block, or through the closing '}' for a
// sub-block, whose '{' the caller has consumed. Sub-blocks recurse. False means the load has
// failed and is passed straight up.
bool DataBlockParser::parse(DataBlock &blk, bool top)
{
  // The root is level 0: sub-blocks nest as deep as the binary reader takes them, so every
  // binary file converts to text that reads back.
  if (depth++ > blkio::MAX_BLOCK_DEPTH)
  {
    syntaxError("blocks nested too deep");
    // The guard that lowers depth does not exist yet at this point, so the count is put back by
    // hand. Levels 0 to 256 pass and 257 is refused.
    depth--;
    return false;
  }
  FirstIndex index;
  index.blk = &blk;
  // Restores the depth and the enclosing block's index on every way out. Without it curIndex would
  // point at a local of a finished call.
  struct Guard
  {
    int &d;
    FirstIndex *&cur;
    FirstIndex *saved;
    ~Guard()
    {
      d--;
      cur = saved;
    }
  } guard{depth, curIndex, curIndex};
  curIndex = &index;

  for (;;)
  {
    if (!skipBlanks(true))
      return false;
    if (cur >= end)
    {
      if (top)
        return true;
      syntaxError("unexpected EOF");
      return false;
    }
    if (*cur == '}')
    {
      if (top)
      {
        syntaxError("unexpected '}' in top block");
        return false;
      }
      cur++;
      return true;
    }
    // Where the statement begins, kept as an offset so that processInclude() can cut out the whole
    // statement.
    int64_t kwOfs = cur - start;
    paramLine = line;
    paramColumn = int(cur - lineStart) + 1;
    if (!readName(name))
    {
      syntaxError("expected identifier");
      return false;
    }
    if (!skipBlanks(true))
      return false;
    if (cur >= end)
    {
      syntaxError("unexpected EOF");
      return false;
    }
    // This points into the shared name token, which a nested parse overwrites, so it must be used
    // before the recursion.
    const char *nm = name.c_str();
    char c = *cur;
    if (c == ':')
    {
      cur++;
      if (!readName(tag))
      {
        syntaxError("expected type identifier");
        return false;
      }
      int type = blkio::type_from_tag(tag.data(), tag.size());
      if (!type)
      {
        syntaxError("unknown type");
        return false;
      }
      if (!skipBlanks(true))
        return false;
      if (cur >= end)
      {
        syntaxError("unexpected EOF");
        return false;
      }
      if (*cur != '=')
      {
        syntaxError("expected '='");
        return false;
      }
      cur++;
      // After a type the value has to begin on the same line as '='. The untyped form below skips
      // line breaks too, so its value may start on a later line.
      if (!skipBlanks(false))
        return false;
      if (cur < end && (*cur == '\n' || *cur == '\r'))
      {
        syntaxError("unexpected CR/LF");
        return false;
      }
      if (!readParam(blk, type, true))
        return false;
    }
    else if (c == '=' && opts.allowUntypedParams)
    {
      cur++;
      if (!skipBlanks(true))
        return false;
      if (cur >= end)
      {
        syntaxError("unexpected EOF");
        return false;
      }
      if (!readParam(blk, DataBlock::TYPE_STRING, false))
        return false;
    }
    else if (c == '{')
    {
      cur++;
      if (nm[0] == '@')
      {
        if (!blockDirective(blk, nm))
          return false;
      }
      else
      {
        DataBlock *nb = addBlock(blk, nm);
        // The observer gets the block before its body is read, so it is still empty at that
        // moment.
        if (DataBlock::ISourceObserver *o = opts.sourceObserver)
          o->onBlockRead(*nb, curFile(), paramLine, paramColumn);
        if (!parse(*nb, false))
          return false;
      }
    }
    else
    {
      // Reached when the name is followed by none of the characters handled above. Only the word
      // include, in any letter case, is then valid.
      if (strcasecmp(nm, "include") != 0)
      {
        syntaxError("syntax error");
        return false;
      }
      if (!readValue(value))
        return false;
      if (!processInclude(kwOfs, value.c_str()))
        return false;
    }
  }
}

bool DataBlock::loadText(Tab<char> &text, const char *fname) { return loadText(text, fname, globalReadOptions()); }

// text is used as the working buffer: it is cut, extended and has includes spliced into it, so its
// content afterwards is not the input. The name ".patch" keeps the block's present content and
// reads on top of it; other names and null start from an empty block.
bool DataBlock::loadText(Tab<char> &text, const char *fname, const ReadOptions &opts)
{
  if (blkio::is_binary_only(*this))
    return false;
  if (!fname)
    blkio::reset_for_load(*this);
  else if (strcmp(fname, ".patch") != 0)
  {
    blkio::reset_for_load(*this);
    blkio::set_source_file(*this, fname);
  }
  // Zero is the end-of-include marker, so the top text has to stop at its first one.
  if (const void *z = text.size() ? memchr(text.data(), 0, text.size()) : nullptr)
    text.resize((const char *)z - text.data());
  // The line feed ends an unquoted value on the last line, which would otherwise fail as an
  // unexpected end. The two zeros are the guard bytes the lexer may look at.
  static const char tail[3] = {'\n', 0, 0};
  text.append(tail, 3);

  DataBlockParser parser(text, fname, this, opts);
  if (parser.parse(*this, true))
  {
    blkio::set_valid(*this, true);
    compact();
    return true;
  }
  // A sub-block keeps sharing its tree's name map, so it is emptied rather than reset.
  if (blkio::is_child(*this))
    clearData();
  blkio::set_valid(*this, false);
  return false;
}

bool DataBlock::loadFromText(const char *text, int len, const char *fname)
{
  return loadFromText(text, len, fname, globalReadOptions());
}

bool DataBlock::loadFromText(const char *text, int len, const char *fname, const ReadOptions &opts)
{
  if (blkio::is_binary_only(*this))
    return false;
  // No text is a valid, empty block, not an error.
  if (len <= 0)
  {
    blkio::reset_for_load(*this);
    blkio::set_valid(*this, true);
    return true;
  }
  Tab<char> buf(default_allocator);
  // Room for the three tail bytes as well, so that loadText() can add them without another
  // allocation. The copy is needed because parsing edits its buffer.
  buf.reserve(int64_t(len) + 3);
  buf.append(text, len);
  return loadText(buf, fname, opts);
}
