/*
 * Splits script source into tokens, looking one character ahead through a read callback and
 * leaving token values in svalue, nvalue or fvalue. Init must run before Lex, because it builds
 * the keyword table and reads the first character into currdata. Lex drives LexSingleToken; an
 * interpolated string makes it swap the callback for one that reads a rewritten text kept in
 * macro, and the source is put back when that text runs out. Names, strings and directives share
 * the buffer longstr, so a pointer to their text holds only until the buffer is used again.
 */
#include "internal/bsLexer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct KeywordDef
{
  const char *text;
  int64_t token;
};

// Inserted in this order; the order decides the keyword table's layout.
const KeywordDef keyword_defs[] = {
  {"while", TK_WHILE},
  {"do", TK_DO},
  {"if", TK_IF},
  {"else", TK_ELSE},
  {"break", TK_BREAK},
  {"continue", TK_CONTINUE},
  {"return", TK_RETURN},
  {"null", TK_NULL},
  {"function", TK_FUNCTION},
  {"local", TK_LOCAL},
  {"for", TK_FOR},
  {"foreach", TK_FOREACH},
  {"in", TK_IN},
  {"typeof", TK_TYPEOF},
  {"base", TK_BASE},
  {"delete", TK_DELETE},
  {"try", TK_TRY},
  {"catch", TK_CATCH},
  {"throw", TK_THROW},
  {"clone", TK_CLONE},
  {"yield", TK_YIELD},
  {"resume", TK_RESUME},
  {"switch", TK_SWITCH},
  {"case", TK_CASE},
  {"default", TK_DEFAULT},
  {"this", TK_THIS},
  {"class", TK_CLASS},
  {"extends", TK_EXTENDS},
  {"constructor", TK_CONSTRUCTOR},
  {"instanceof", TK_INSTANCEOF},
  {"true", TK_TRUE},
  {"false", TK_FALSE},
  {"static", TK_STATIC},
  {"enum", TK_ENUM},
  {"const", TK_CONST},
  {"__LINE__", TK___LINE__},
  {"__FILE__", TK___FILE__},
  {"rawcall", TK_RAWCALL},
  {"global", TK_GLOBAL},
};

// The cast keeps the argument in the range the ctype functions accept; a negative value other than
// EOF would be undefined.
inline bool is_digit(int c) { return isdigit((unsigned char)c) != 0; }
inline bool is_alpha(int c) { return isalpha((unsigned char)c) != 0; }
inline bool is_alnum(int c) { return isalnum((unsigned char)c) != 0; }
inline bool is_xdigit(int c) { return isxdigit((unsigned char)c) != 0; }
inline bool is_cntrl(int c) { return iscntrl((unsigned char)c) != 0; }
// Valid only for characters that passed is_xdigit: '7' gives 7, and 'f' and 'F' both give 15.
inline int hex_value(int c) { return is_digit(c) ? c - '0' : (toupper((unsigned char)c) - 'A' + 10); }

void append_text(BSLexBuffer &buf, const char *s)
{
  while (*s)
    buf.push_back((uint8_t)*s++);
}

void append_buffer(BSLexBuffer &to, const BSLexBuffer &from)
{
  for (BSUnsignedInteger i = 0; i < from.size(); i++)
    to.push_back(from[i]);
}

void append_utf8(BSLexBuffer &buf, uint64_t cp)
{
  // The length follows from the size of the code point: 0xE9 is below 0x800 and becomes the two
  // bytes C3 A9. A value above 0x10FFFF appends nothing.
  if (cp < 0x80)
    buf.push_back((uint8_t)cp);
  else if (cp < 0x800)
  {
    buf.push_back((uint8_t)(0xC0 | (cp >> 6)));
    buf.push_back((uint8_t)(0x80 | (cp & 0x3F)));
  }
  else if (cp <= 0xFFFF)
  {
    buf.push_back((uint8_t)(0xE0 | (cp >> 12)));
    buf.push_back((uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
    buf.push_back((uint8_t)(0x80 | (cp & 0x3F)));
  }
  else if (cp <= 0x10FFFF)
  {
    buf.push_back((uint8_t)(0xF0 | (cp >> 18)));
    buf.push_back((uint8_t)(0x80 | ((cp >> 12) & 0x3F)));
    buf.push_back((uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
    buf.push_back((uint8_t)(0x80 | (cp & 0x3F)));
  }
}
} // namespace

BSLexer::BSLexer(BSAllocPools *pools) : macro(pools), longstr(pools) {}

BSLexer::~BSLexer() = default;

void BSLexer::Init(BSSharedState *ss, BSLEXREADFUNC rg, void *user, BSLexErrorFunc efunc, void *ed)
{
  errfunc = efunc;
  errtarget = ed;
  sharedstate = ss;
  keywords = BSTable::Create(ss, 37);
  for (const KeywordDef &k : keyword_defs)
    bs_table(keywords)->NewSlot(BSObjectPtr(BSString::Create(ss, k.text, -1)), BSObjectPtr((BSInteger)k.token));

  // A null saved callback and an inactive macro mean that characters come straight from the
  // source.
  macro.active = 0;
  macro.saved_readf = nullptr;
  macro.saved_up = nullptr;
  macro.saved_char = 0;
  macro.pos = 0;
  readf = rg;
  up = user;
  currentline = 1;
  lasttokenline = 1;
  currentcolumn = 0;
  prevtoken = -1;
  curtoken = -1; // so the first token has no token before it either
  reached_eof = 0;
  pending_dot = false;

  // Comes last because it already calls readf with up.
  ReadChar(); // the first character does not advance the column
}

void BSLexer::Error(const char *message)
{
  errfunc(errtarget, message);
  // The error function leaves the compilation; reaching this point is a misuse.
  abort();
}

void BSLexer::Next()
{
  ReadChar();
  currentcolumn++;
}

void BSLexer::ReadChar()
{
  // A 0 from the callback means the end of input, so a zero byte in the source ends it as well.
  int64_t c = readf(up);
  if (c >= 256)
    Error("Invalid character");
  if (c == 0)
  {
    currdata = 0;
    reached_eof = 1;
  }
  else
    currdata = (uint8_t)c;
}

const char *BSLexer::Tok2Str(int64_t tok)
{
  BSObjectPtr itr, key, val;
  BSInteger idx;
  while ((idx = bs_table(keywords)->Next(itr, key, val)) != -1)
  {
    // The iterator has to be moved on by hand, or Next would return the same entry again.
    itr = (BSInteger)idx;
    if (bs_type(val) == OT_INTEGER && bs_integer(val) == tok)
      return bs_stringval(key);
  }
  // Only keywords have a text here; operators, literals and names give a null pointer.
  return nullptr;
}

int64_t BSLexer::SetToken(int64_t tok)
{
  // Returns the token so that callers can record and return it in one step. prevtoken lags one
  // behind, which lets a user of the lexer see what stood before the current token.
  prevtoken = curtoken;
  curtoken = tok;
  return tok;
}

// At the character after an operator's first one: tok when it is `second` (consumed),
// otherwise the shorter token.
int64_t BSLexer::Follow(int second, int64_t tok, int64_t otherwise)
{
  if (currdata == second)
  {
    Next();
    return SetToken(tok);
  }
  return SetToken(otherwise);
}

// The terminator counts in size(), so the text length is size() - 1 after this call.
void BSLexer::TerminateLongStr() { longstr.push_back(0); }

const char *BSLexer::LongStrText() const { return (const char *)longstr._data; }

int64_t BSLexer::Lex()
{
  int64_t tok = LexSingleToken();
  for (;;)
  {
    if (tok == TK_INTERPOLATED_STRING)
    {
      // On return currdata is still the closing quote of the source and readf already points at
      // the expansion, so the following Next fetches its first character.
      ExpandInterpolatedString();
      Next();
      tok = LexSingleToken();
      continue;
    }
    // A 0 from LexSingleToken means that the current reader is exhausted; it is the real end only
    // if no expansion is being read.
    if (tok != 0)
      return tok;
    if (!macro.active)
      return 0;
    // The expansion is exhausted: go back to the source after the closing quote.
    readf = macro.saved_readf;
    up = macro.saved_up;
    currdata = macro.saved_char;
    macro.active = 0;
    macro.saved_readf = nullptr;
    macro.saved_up = nullptr;
    // saved_char is the closing quote, already dealt with, so it is stepped over before lexing
    // goes on.
    Next();
    tok = LexSingleToken();
  }
}

int64_t BSLexer::LexSingleToken()
{
  // Taken before blanks and newlines are skipped, so it is the line where the previous token
  // ended, not the one where the next token starts.
  lasttokenline = currentline;
  // ReadNumber has already consumed this dot, so it must be delivered before any new character is
  // looked at.
  if (pending_dot)
  {
    pending_dot = false;
    return SetToken('.');
  }
  for (;;)
  {
    switch (currdata)
    {
      // The end does not go through SetToken, so curtoken still names the last token.
      case 0: return 0;
      case '\t':
      case '\r':
      case ' ': Next(); continue;
      case '\n':
        currentline++;
        // A newline is recorded as a token but not returned. The next token therefore finds
        // BS_TOKEN_NEWLINE in prevtoken, which shows that a line break came before it.
        prevtoken = curtoken;
        curtoken = BS_TOKEN_NEWLINE;
        Next();
        currentcolumn = 1;
        continue;
      case '/':
        Next();
        if (currdata == '*')
        {
          Next();
          for (;;)
          {
            if (currdata == 0)
              Error("missing \"*/\" in comment");
            if (currdata == '*')
            {
              Next();
              if (currdata == '/')
                break;
              continue;
            }
            if (currdata == '\n')
              currentline++;
            // Newlines in a block comment advance the line count but are not recorded as tokens,
            // unlike those outside.
            Next();
          }
          Next();
          continue;
        }
        if (currdata == '/')
        {
          // Stops in front of the newline, so that the newline case counts and records it.
          while (currdata != '\n' && currdata != 0)
            Next();
          continue;
        }
        return Follow('=', TK_DIVEQ, '/');
      case '#': Next(); return SetToken(ReadDirective());
      case '$': Next(); return SetToken(TK_INTERPOLATED_STRING);
      case '"':
      case '\'':
      {
        int64_t t = ReadString(currdata, false);
        if (t == -1)
          Error("error parsing the string");
        return SetToken(t);
      }
      case '@':
      {
        Next();
        if (currdata == '"')
        {
          int64_t t = ReadString('"', true);
          if (t == -1)
            Error("error parsing the string");
          return SetToken(t);
        }
        if (currdata == '@')
        {
          Next();
          int64_t t = ReadString('"', true);
          // The text is read like a verbatim string and stays in svalue; only the token type
          // differs.
          if (t != TK_STRING_LITERAL)
            Error("error parsing docstring");
          return SetToken(TK_DOCSTRING);
        }
        return SetToken('@');
      }
      case '!': Next(); return Follow('=', TK_NE, '!');
      case '%': Next(); return Follow('=', TK_MODEQ, '%');
      case '&': Next(); return Follow('&', TK_AND, '&');
      case '*': Next(); return Follow('=', TK_MULEQ, '*');
      case '|': Next(); return Follow('|', TK_OR, '|');
      case '=': Next(); return Follow('=', TK_EQ, '=');
      case ':': Next(); return Follow(':', TK_DOUBLE_COLON, ':');
      case '+':
        Next();
        // The second character is known to match here, so the 0 passed as the shorter token is
        // never used. The same holds for the other Follow calls with 0.
        if (currdata == '+')
          return Follow('+', TK_PLUSPLUS, 0);
        return Follow('=', TK_PLUSEQ, '+');
      case '-':
        Next();
        if (currdata == '-')
          return Follow('-', TK_MINUSMINUS, 0);
        return Follow('=', TK_MINUSEQ, '-');
      case '.':
        Next();
        if (currdata != '.')
          return SetToken('.');
        Next();
        // Two dots are no token: it is either one or three.
        if (currdata != '.')
          Error("invalid token '..'");
        return Follow('.', TK_VARPARAMS, 0);
      case '<':
        Next();
        // The longest match wins, so a<-1 is read as a, TK_NEWSLOT, 1 and not as a comparison with
        // -1; a space after < keeps them apart.
        if (currdata == '-')
          return Follow('-', TK_NEWSLOT, 0);
        if (currdata == '<')
          return Follow('<', TK_SHIFTL, 0);
        if (currdata == '=')
        {
          // With "<=" consumed, a following '>' makes the three-way comparison, and anything else
          // leaves TK_LE.
          Next();
          return Follow('>', TK_3WAYSCMP, TK_LE);
        }
        return SetToken('<');
      case '>':
        Next();
        if (currdata == '=')
          return Follow('=', TK_GE, 0);
        if (currdata == '>')
        {
          Next();
          return Follow('>', TK_USHIFTR, TK_SHIFTR);
        }
        return SetToken('>');
      case '?':
        Next();
        switch (currdata)
        {
          // The bracket is part of the token, so no separate '(' or '[' follows. With a space, as
          // in a ? (b), a plain '?' is returned.
          case '(': Next(); return SetToken(TK_SAFE_CALL);
          case '.': Next(); return SetToken(TK_SAFE_DOT);
          case '?': Next(); return SetToken(TK_NULL_COALESCE);
          case '[': Next(); return SetToken(TK_SAFE_INDEX);
          default: return SetToken('?');
        }
      case '(':
      case ')':
      case ',':
      case ';':
      case '[':
      case ']':
      case '^':
      case '{':
      case '}':
      case '~':
      {
        int64_t t = currdata;
        Next();
        return SetToken(t);
      }
      default:
      {
        if (is_digit(currdata))
          return SetToken(ReadNumber());
        if (is_alpha(currdata) || currdata == '_')
          return SetToken(ReadID());
        if (is_cntrl(currdata))
          Error("unexpected character(control)");
        // Any other character stands for itself as a token, and it is left to the user of the
        // lexer to accept or refuse it.
        int64_t t = currdata;
        Next();
        return SetToken(t);
      }
    }
  }
}

int64_t BSLexer::ReadDirective()
{
  longstr.resize(0);
  if (currdata == 0)
    Error("error parsing directive");
  // The first character is taken whatever it is; only the following ones are checked. Since ':' is
  // accepted, "pos:12:7" is read as one directive, ended by the space after it.
  longstr.push_back(currdata);
  Next();
  while (is_alnum(currdata) || currdata == '-' || currdata == ':' || currdata == '_')
  {
    longstr.push_back(currdata);
    Next();
  }
  TerminateLongStr();
  svalue = LongStrText();
  return TK_DIRECTIVE;
}

uint64_t BSLexer::ProcessStringHexEscape(int maxdigits)
{
  // Steps over the x, u or U on which the caller stopped.
  Next();
  if (!is_xdigit(currdata))
    Error("hexadecimal number expected");
  uint64_t v = 0;
  // Takes at most maxdigits digits but is content with fewer: with a limit of 2, \x414 gives 0x41
  // and leaves the 4 as ordinary text.
  for (int n = 0; n < maxdigits && is_xdigit(currdata); n++)
  {
    v = v * 16 + (uint64_t)hex_value(currdata);
    Next();
  }
  return v;
}

int64_t BSLexer::ReadString(int delimiter, bool verbatim)
{
  longstr.resize(0);
  // currdata is the opening delimiter on entry and is skipped here. If the input ends right behind
  // it, -1 is returned and the caller raises the error.
  Next();
  if (currdata == 0)
    return -1;
  for (;;)
  {
    int c = currdata;
    if (c == delimiter)
    {
      Next();
      // In a verbatim string a doubled quote stands for one quote, so @"a""b" gives a"b. Any other
      // character after the quote means that the string has ended.
      if (verbatim && currdata == '"')
      {
        longstr.push_back('"');
        Next();
        continue;
      }
      break;
    }
    switch (c)
    {
      case 0: Error("unfinished string");
      case '\n':
        if (!verbatim)
          Error("newline in a constant");
        // Verbatim strings may span lines, so the line count is kept up here.
        longstr.push_back('\n');
        Next();
        currentline++;
        break;
      case '\\':
        if (verbatim)
        {
          // Backslashes have no special meaning in a verbatim string and are copied.
          longstr.push_back('\\');
          Next();
          break;
        }
        Next();
        switch (currdata)
        {
          // The helper leaves currdata behind its last digit, so these three cases need no Next of
          // their own.
          case 'x': longstr.push_back((uint8_t)ProcessStringHexEscape(2)); break;
          case 'u': append_utf8(longstr, ProcessStringHexEscape(4)); break;
          case 'U': append_utf8(longstr, ProcessStringHexEscape(8)); break;
          case 't':
            longstr.push_back('\t');
            Next();
            break;
          case 'a':
            longstr.push_back('\a');
            Next();
            break;
          case 'b':
            longstr.push_back('\b');
            Next();
            break;
          case 'n':
            longstr.push_back('\n');
            Next();
            break;
          case 'r':
            longstr.push_back('\r');
            Next();
            break;
          case 'v':
            longstr.push_back('\v');
            Next();
            break;
          case 'f':
            longstr.push_back('\f');
            Next();
            break;
          case '0':
            longstr.push_back(0);
            Next();
            break;
          case '\\':
          case '"':
          case '\'':
            longstr.push_back(currdata);
            Next();
            break;
          default: Error("unrecognised escaper char");
        }
        break;
      default:
        longstr.push_back((uint8_t)c);
        Next();
        break;
    }
  }
  TerminateLongStr();
  if (delimiter == '\'')
  {
    // The length is counted in bytes after escapes are resolved. '\n' is therefore one, while a
    // character that takes two bytes in UTF-8 is rejected as too long.
    int64_t len = (int64_t)longstr.size() - 1;
    if (len == 0)
      Error("empty constant");
    if (len > 1)
      Error("constant too long");
    // The byte is read as signed, so '\xFF' gives -1 and not 255.
    nvalue = (int8_t)longstr[0];
    return TK_INTEGER;
  }
  svalue = LongStrText();
  return TK_STRING_LITERAL;
}

int64_t BSLexer::ReadNumber()
{
  longstr.resize(0);
  int first = currdata;
  Next();
  if (first == '0' && (currdata == 'x' || currdata == 'X'))
  {
    Next();
    uint64_t v = 0;
    int64_t digits = 0;
    while (is_xdigit(currdata))
    {
      longstr.push_back(currdata);
      v = v * 16 + (uint64_t)hex_value(currdata);
      digits++;
      Next();
    }
    // Leading zeros count as digits too. Sixteen digits fill 64 bits, and the result is
    // reinterpreted as signed, so 0xFFFFFFFFFFFFFFFF is -1.
    if (digits > 16)
      Error("too many digits for an Hex number");
    nvalue = (int64_t)v;
    return TK_INTEGER;
  }
  // A leading zero followed by a digit is octal; 8 and 9 there are an error, not decimal.
  if (first == '0' && is_digit(currdata))
  {
    uint64_t v = 0;
    while (currdata >= '0' && currdata <= '7')
    {
      longstr.push_back(currdata);
      // 017 gives 1 * 8 + 7 = 15.
      v = v * 8 + (uint64_t)(currdata - '0');
      Next();
    }
    if (currdata == '8' || currdata == '9')
      Error("invalid octal number");
    nvalue = (int64_t)v;
    return TK_INTEGER;
  }
  bool isfloat = false;
  longstr.push_back((uint8_t)first);
  while (currdata == '.' || is_digit(currdata) || currdata == 'e' || currdata == 'E')
  {
    if (currdata == '.')
    {
      // A dot before a name is a member access on the number (65.tochar(), 2.9.tointeger()),
      // not a decimal point; the dot becomes the next token. An exponent letter still makes
      // a float (1.e5).
      Next();
      if (currdata == '_' || (is_alpha(currdata) && currdata != 'e' && currdata != 'E'))
      {
        // For 65.tochar() the buffer holds only "65" and isfloat is still false, so the integer 65
        // is returned, then '.', then the name.
        pending_dot = true;
        break;
      }
      isfloat = true;
      longstr.push_back('.');
      continue;
    }
    if (currdata == 'e' || currdata == 'E')
    {
      isfloat = true;
      longstr.push_back(currdata);
      Next();
      if (currdata == '+' || currdata == '-')
      {
        longstr.push_back(currdata);
        Next();
      }
      // Checked here so that the text handed to strtod has a complete exponent. The digit itself
      // is appended by the shared lines below.
      if (!is_digit(currdata))
        Error("exponent expected");
    }
    longstr.push_back(currdata);
    Next();
  }
  TerminateLongStr();
  if (isfloat)
  {
    // The value is parsed as a double and then rounded to float, the precision a script float
    // literal ends up with.
    fvalue = (float)strtod(LongStrText(), nullptr);
    return TK_FLOAT;
  }
  uint64_t v = 0;
  // The bound i + 1 < size() leaves out the terminator, which would otherwise be taken for a
  // digit.
  for (BSUnsignedInteger i = 0; i + 1 < longstr.size(); i++)
    v = v * 10 + (uint64_t)(longstr[i] - '0');
  nvalue = (int64_t)v;
  return TK_INTEGER;
}

int64_t BSLexer::ReadID()
{
  longstr.resize(0);
  do
  {
    longstr.push_back(currdata);
    Next();
  } while (is_alnum(currdata) || currdata == '_');
  TerminateLongStr();
  int64_t res = GetIDType(LongStrText(), (int64_t)longstr.size() - 1);
  // For other keywords svalue is not set, so it must not be read after them.
  if (res == TK_IDENTIFIER || res == TK_CONSTRUCTOR)
    svalue = LongStrText();
  return res;
}

// Looks the text up in the keyword table by walking the bucket chain, without making a VM
// string for every identifier.
int64_t BSLexer::GetIDType(const char *text, int64_t len)
{
  const BSTable *t = bs_table(keywords);
  // The mask picks the bucket only if the node count is a power of two and bs_string_hash is the
  // hash the table itself uses for its string keys.
  const BSTable::Node *n = &t->_nodes[bs_string_hash(text, len) & BSHash(t->_nodecount - 1)];
  do
  {
    if (bs_type(n->key) == OT_STRING)
    {
      const BSString *k = bs_string(n->key);
      // Comparing the length first keeps a name that merely starts with a keyword, such as
      // "format" and "for", from matching.
      if (k->_len == len && memcmp(k->_val, text, (size_t)len) == 0)
        return bs_integer(n->val);
    }
  } while ((n = n->next) != nullptr);
  return TK_IDENTIFIER;
}

void BSLexer::AppendPosDirective(BSLexBuffer &buf)
{
  char tmp[64];
  int64_t col = currentcolumn > 0 ? currentcolumn - 1 : 0;
  snprintf(tmp, sizeof(tmp), "#pos:%lld:%lld ", (long long)currentline, (long long)col);
  append_text(buf, tmp);
}

// Rewrites $"text {expr} text" into "".concat("text ",(expr)," text") with position
// directives, so each expression compiles at its own place. The pieces are joined rather
// than substituted into a template, so text produced by one expression (or a literal brace)
// is never taken for a placeholder of another.
void BSLexer::ExpandInterpolatedString()
{
  // A $ string inside an expression is copied unchanged below and reaches this check when the
  // expansion is lexed, so interpolation cannot be nested.
  if (macro.active)
    Error("recursion in reader macro");
  if (currdata != '"')
    Error("expected string");
  macro.active = 1;
  // Borrowing longstr is possible because its content is copied into text before any token of the
  // expansion is read.
  BSLexBuffer &seg = longstr; // the literal piece being read, from its opening quote
  BSLexBuffer &args = macro.params;
  BSLexBuffer &text = macro.text;
  seg.resize(0);
  args.resize(0);
  text.resize(0);
  seg.push_back('"');

  int depth = 0;
  int nesting = 0;
  int64_t nexpr = 0;
  bool instr = false, inchar = false;
  bool escape = false; // the last character placed is a backslash that escapes the next one
  int prev = '"';
  // For $"a{x}b" the result is "".concat("a",(x),"b"), with a position directive in front of x and
  // another at the very end.
  bool closed = false;
  for (;;)
  {
    Next();
    int n = currdata;
    if (n == 0)
      break;
    if (n == '\n')
    {
      currentline++;
      currentcolumn = 0;
    }
    BSLexBuffer &out = depth > 0 ? args : seg;
    if (escape)
    {
      escape = false;
      // An escaped brace loses its backslash and becomes a plain character. Other escapes keep
      // theirs, to be resolved when ReadString reads the expansion.
      if (n == '{' || n == '}')
        out.pop_back();
      out.push_back((uint8_t)n);
      prev = n;
      continue;
    }
    bool quoted = instr || inchar;
    // This loop does not recognise comments, so a quote or brace inside one would upset its
    // counting.
    if (depth > 0 && !quoted && prev == '/' && (n == '*' || n == '/'))
      Error("comments inside interpolated string are not supported");
    if (!quoted && n == '{')
    {
      if (depth == 0)
      {
        // A size of 1 is just the opening quote, so no empty piece is added between two adjoining
        // expressions or before a leading one.
        if (seg.size() > 1)
        {
          if (!args.empty())
            args.push_back(',');
          append_buffer(args, seg);
          args.push_back('"');
        }
        if (!args.empty())
          args.push_back(',');
        args.push_back('(');
        AppendPosDirective(args);
        seg.resize(0);
        seg.push_back('"');
        depth = 1;
      }
      else
      {
        // An inner brace, such as that of a table literal, belongs to the expression and is
        // copied; only the one that brings depth back to 0 ends it.
        depth++;
        args.push_back('{');
      }
      prev = n;
      continue;
    }
    if (!quoted && n == '}')
    {
      // Rejects a closing brace with no opening one, and an expression that ends with a round or
      // square bracket still open, as in {f(a}.
      if (depth == 0 || (depth == 1 && nesting != 0))
        Error("in brace order");
      if (depth == 1)
      {
        args.push_back(')');
        nexpr++;
        depth = 0;
      }
      else
      {
        depth--;
        args.push_back('}');
      }
      prev = n;
      continue;
    }
    if (depth > 0)
    {
      if (!quoted)
      {
        if (n == '(' || n == '[')
          nesting++;
        else if (n == ')' || n == ']')
          nesting--;
      }
      // Each kind of quote is ignored inside the other, so braces and brackets in nested string or
      // character constants are not counted.
      if (n == '"' && !inchar)
        instr = !instr;
      else if (n == '\'' && !instr)
        inchar = !inchar;
      args.push_back((uint8_t)n);
      escape = n == '\\';
      prev = n;
      continue;
    }
    seg.push_back((uint8_t)n);
    escape = n == '\\';
    prev = n;
    // Only a quote outside an expression and not escaped gets here, and it ends the whole string.
    // seg then holds the last piece with both of its quotes.
    if (n == '"')
    {
      closed = true;
      break;
    }
  }

  if (closed && nexpr > 0)
  {
    append_text(text, "\"\".concat(");
    append_buffer(text, args);
    // A size of 2 is an empty pair of quotes, which is left out.
    if (seg.size() > 2)
    {
      text.push_back(',');
      append_buffer(text, seg);
    }
    text.push_back(')');
  }
  else
    append_buffer(text, seg); // cut off by the end of input, this fails as an unfinished string
  // Lexing the expansion moves the line and column counters, so the position where the source
  // stopped is written behind it.
  AppendPosDirective(text);
  text.push_back(0);

  // From here on characters come from text. up points to this lexer, which must therefore stay at
  // its address until Lex restores the saved reader.
  macro.saved_readf = readf;
  macro.saved_up = up;
  macro.saved_char = currdata;
  macro.pos = 0;
  readf = &BSLexer::ReadMacroChar;
  up = this;
}

BSInteger BSLexer::ReadMacroChar(BSUserPointer lexer)
{
  BSLexer *self = (BSLexer *)lexer;
  uint8_t c = self->macro.text[(BSUnsignedInteger)self->macro.pos];
  // The position stays on the terminator, so further reads keep returning 0 and do not run past
  // the buffer.
  if (c != 0)
    self->macro.pos++;
  return c;
}
