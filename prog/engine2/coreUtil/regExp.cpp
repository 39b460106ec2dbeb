// A regular-expression engine after the design of the DMDScript one: pattern syntax,
// instruction numbering, literal runs compiled to strings, a first-byte test in front of
// programs that start with a branch, and greedy/lazy repetition decided by trying the rest
// of the program.
#include <util/vx_regExp.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <string>
#include <vector>

namespace
{
// A compiled program is a run of bytes: an opcode, then its operands in the machine's byte order
// without padding. Lengths and jumps count from the end of their own header, so finished code can
// be shifted by an insert in front of it without patching. RE_DIGIT to RE_NOTWORD are pairs,
// positive before negated, and the matcher does arithmetic on them, so their order must stay.
enum Op : uint8_t
{
  RE_END = 0,
  RE_CHAR = 1,
  RE_ICHAR = 2,
  RE_WCHAR = 3,
  RE_IWCHAR = 4,
  RE_ANY = 5,
  RE_ANYSTAR = 6,
  RE_STRING = 7,
  RE_ISTRING = 8,
  RE_TESTBIT = 9,
  RE_BIT = 10,
  RE_NOTBIT = 11,
  RE_RANGE = 12,
  RE_NOTRANGE = 13,
  RE_OR = 14,
  RE_NM = 18,
  RE_NMQ = 19,
  RE_BOL = 20,
  RE_EOL = 21,
  RE_PAREN = 22,
  RE_GOTO = 23,
  RE_WORDBOUNDARY = 24,
  RE_NOTWORDBOUNDARY = 25,
  RE_DIGIT = 26,
  RE_NOTDIGIT = 27,
  RE_SPACE = 28,
  RE_NOTSPACE = 29,
  RE_WORD = 30,
  RE_NOTWORD = 31,
  RE_BACKREF = 32,
};

// The upper count of an open repetition such as '*' or '{2,}'. parseNumber stops one short of it,
// so a written count cannot turn into it.
constexpr uint32_t INF = 0xFFFFFFFFu;

// Operands follow a one-byte opcode and may sit at unaligned addresses, hence the memcpy.
uint32_t rd32(const uint8_t *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t *p)
{
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Byte 0 is not a word character, so the end of the subject acts as a non-word neighbour for '\b'.
bool is_word(int c) { return c && (isalnum((unsigned char)c) || c == '_'); }

// A byte set with its highest member, as classes and the first-byte test store it.
struct ByteSet
{
  uint8_t bits[32] = {};
  int maxc = -1;
  void add(int c)
  {
    bits[c >> 3] |= uint8_t(1u << (c & 7));
    if (c > maxc)
      maxc = c;
  }
  bool has(int c) const { return bits[c >> 3] & (1u << (c & 7)); }
  // Raises the highest byte without adding a member. This lengthens the stored bitmap, so bytes up
  // to that limit are judged by their bit.
  void widen(int c)
  {
    if (c > maxc)
      maxc = c;
  }
  void merge(const ByteSet &o)
  {
    for (int i = 0; i < 32; i++)
      bits[i] |= o.bits[i];
    widen(o.maxc);
  }
  // Writes the highest byte, the bitmap length and the bitmap. A set ending at 'z' (122) needs 122
  // / 8 + 1 = 16 bytes of bits after the two 16-bit numbers; an empty set is stored as one zero
  // byte.
  void emit(std::vector<uint8_t> &buf) const
  {
    int mc = maxc < 0 ? 0 : maxc;
    int len = mc / 8 + 1;
    uint16_t h = (uint16_t)mc, l = (uint16_t)len;
    buf.insert(buf.end(), (uint8_t *)&h, (uint8_t *)&h + 2);
    buf.insert(buf.end(), (uint8_t *)&l, (uint8_t *)&l + 2);
    buf.insert(buf.end(), bits, bits + len);
  }
};

void put32(std::vector<uint8_t> &b, uint32_t v) { b.insert(b.end(), (uint8_t *)&v, (uint8_t *)&v + 4); }
void set32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }

char *new_string(const std::string &s)
{
  char *p = (char *)string_allocator->alloc(s.size() + 1);
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Adds the 7-bit members of '\d', '\s', '\w' or a negated form. Callers pass from = 1 for the
// negated ones: byte 0 is no digit, space or word character and would otherwise join the set,
// although it ends the subject.
void add_class_set(ByteSet &r, int op, int from)
{
  for (int c = from; c <= 127; c++)
  {
    bool in = false;
    switch (op)
    {
      case 'd': in = isdigit(c); break;
      case 'D': in = !isdigit(c); break;
      case 's': in = isspace(c); break;
      case 'S': in = !isspace(c); break;
      case 'w': in = is_word(c); break;
      case 'W': in = !is_word(c); break;
    }
    if (in)
      r.add(c);
  }
  r.widen(127);
}
} // namespace

// Recursive descent: parseRegexp splits on '|', parsePiece handles a repeat and parseAtom one
// element, all appending to buf. Headers that need the size of their body are inserted or patched
// afterwards. Group and error counts go straight into the RegExp, so compile() zeroes them first.
struct RegExpCompiler
{
  RegExp &re;
  const char *pat;
  size_t len;
  size_t p = 0;
  std::vector<uint8_t> buf;
  int depth = 0;

  RegExpCompiler(RegExp &r, const char *pattern) : re(r), pat(pattern), len(strlen(pattern)) { buf.reserve(len * 16 + 16); }

  bool ignoreCase() const { return re.attributes & RegExp::ATTR_IGNORE_CASE; }

  // Moving p to the end makes the parsers on the stack unwind without reading further. One mistake
  // may count twice: in '(*' the inner error is followed by the one for the missing ')'.
  void error(const char *msg)
  {
    logmessage(LOGLEVEL_DEBUG, "RegExp.compile() error: %s\n", msg);
    re.errorCount++;
    p = len;
  }

  // Leaves p on a closing ')' without consuming it: the group in parseAtom takes it, and compile()
  // reports one found at the top level.
  void parseRegexp()
  {
    size_t offset = buf.size();
    for (;;)
    {
      if (p >= len)
      {
        buf.push_back(RE_END);
        return;
      }
      switch (pat[p])
      {
        case ')': return;
        case '|':
        {
          p++;
          size_t gotooffset = buf.size();
          buf.push_back(RE_GOTO);
          put32(buf, 0);
          // The layout is RE_OR, length, left branch, RE_GOTO, right branch. For 'a|b' the left
          // side is a 6-byte string plus the 5-byte jump, so the length is 11 and the right branch
          // starts 11 bytes after the header.
          uint32_t len1 = uint32_t(buf.size() - offset);
          uint8_t hdr[5] = {RE_OR};
          memcpy(hdr + 1, &len1, 4);
          buf.insert(buf.begin() + (ptrdiff_t)offset, hdr, hdr + 5);
          // The header went in before the jump, so the jump's remembered position moves by the
          // same 5 bytes.
          gotooffset += 5;
          // The recursion takes in all further alternatives: 'a|b|c' nests as a or (b or c).
          parseRegexp();
          set32(buf, gotooffset + 1, uint32_t(buf.size() - (gotooffset + 5)));
          break;
        }
        default: parsePiece(); break;
      }
    }
  }

  bool parseNumber(uint32_t &v)
  {
    if (p >= len || !isdigit((unsigned char)pat[p]))
      return false;
    uint64_t n = 0;
    while (p < len && isdigit((unsigned char)pat[p]))
    {
      n = n * 10 + uint64_t(pat[p++] - '0');
      if (n >= INF)
        n = INF - 1; // counts beyond 32 bits mean "as many as there can be"
    }
    v = (uint32_t)n;
    return true;
  }

  // Compiles one atom and, if a repeat follows, puts a 13-byte header before it: opcode, atom
  // length, minimum and maximum. The header goes in last because it needs the finished length and
  // the lazy '?' that comes after the count.
  void parsePiece()
  {
    size_t offset = buf.size();
    parseAtom();
    if (p >= len)
      return;
    uint32_t n, m;
    switch (pat[p])
    {
      case '*':
        // A plain '.*' shrinks to a single instruction. '.*?' is kept out, because RE_ANYSTAR has
        // no lazy form.
        if (buf.size() - offset == 1 && buf[offset] == RE_ANY && !(p + 1 < len && pat[p + 1] == '?'))
        {
          buf[offset] = RE_ANYSTAR;
          p++;
          return;
        }
        n = 0, m = INF;
        break;
      case '+': n = 1, m = INF; break;
      case '?': n = 0, m = 1; break;
      case '{':
        p++;
        if (!parseNumber(n))
          return error("badly formed {n,m}");
        // '{3}' means 3 to 3, '{3,}' leaves the top open and '{3,5}' means 3 to 5. In each case p
        // ends on the '}', which is stepped over below like the other repeat signs.
        if (p < len && pat[p] == '}')
          m = n;
        else if (p < len && pat[p] == ',')
        {
          p++;
          if (p < len && pat[p] == '}')
            m = INF;
          else if (!parseNumber(m) || p >= len || pat[p] != '}')
            return error("badly formed {n,m}");
        }
        else
          return error("badly formed {n,m}");
        break;
      default: return;
    }
    p++;
    uint8_t op = RE_NM;
    if (p < len && pat[p] == '?')
    {
      op = RE_NMQ;
      p++;
    }
    uint32_t atom_len = uint32_t(buf.size() - offset);
    uint8_t hdr[13];
    hdr[0] = op;
    memcpy(hdr + 1, &atom_len, 4);
    memcpy(hdr + 5, &n, 4);
    memcpy(hdr + 9, &m, 4);
    buf.insert(buf.begin() + (ptrdiff_t)offset, hdr, hdr + 13);
  }

  void emitChar(uint32_t c)
  {
    uint8_t op = RE_CHAR;
    if (ignoreCase() && c <= 0xFF && isalpha((int)c))
    {
      op = RE_ICHAR;
      c = (uint32_t)toupper((int)c);
    }
    if (c > 0xFF)
    {
      buf.push_back(ignoreCase() ? RE_IWCHAR : RE_WCHAR);
      put32(buf, c);
    }
    else
    {
      buf.push_back(op);
      buf.push_back((uint8_t)c);
    }
  }

  void parseAtom()
  {
    switch (pat[p])
    {
      case '^':
        buf.push_back(RE_BOL);
        p++;
        return;
      case '$':
        buf.push_back(RE_EOL);
        p++;
        return;
      case '.':
        buf.push_back(RE_ANY);
        p++;
        return;
      case '(':
      {
        if (++depth > RegExp::MAX_NESTING)
          return error("pattern nested too deeply");
        p++;
        size_t offset = buf.size();
        buf.push_back(RE_PAREN);
        put32(buf, 0);
        put32(buf, re.groupCount);
        // The number is taken before the body is compiled, so groups count by their opening
        // brackets. In '((a)b)' the outer group is 0 here and its text lands in matches[1].
        re.groupCount++;
        parseRegexp();
        set32(buf, offset + 1, uint32_t(buf.size() - offset - 9));
        depth--;
        if (p >= len || pat[p] != ')')
          return error("')' expected");
        p++;
        return;
      }
      case '[': parseRange(); return;
      case '*':
      case '+':
      case '?': error("*+? not allowed in atom"); return;
      case '\\':
      {
        p++;
        if (p >= len)
          return error("no character past '\\'");
        char c = pat[p];
        static const struct
        {
          char c;
          uint8_t op;
        } simple[] = {{'b', RE_WORDBOUNDARY}, {'B', RE_NOTWORDBOUNDARY}, {'d', RE_DIGIT}, {'D', RE_NOTDIGIT},
          {'s', RE_SPACE}, {'S', RE_NOTSPACE}, {'w', RE_WORD}, {'W', RE_NOTWORD}};
        for (const auto &s : simple)
          if (s.c == c)
          {
            buf.push_back(s.op);
            p++;
            return;
          }
        if (c >= '1' && c <= '9')
        {
          // Stored from zero; the matcher adds one, as matches[0] is the whole match. The group
          // must already have been opened, so '\1(a)' is an error.
          unsigned n = unsigned(c - '1');
          if (n >= re.groupCount)
            return error("no matching back reference");
          buf.push_back(RE_BACKREF);
          buf.push_back((uint8_t)n);
          p++;
          return;
        }
        uint32_t v;
        if (strchr("fnrtvcxu0", c))
        {
          if (!escape(v, false))
            return;
        }
        else
          v = (uint8_t)c, p++;
        emitChar(v);
        return;
      }
      default:
      {
        uint8_t c = (uint8_t)pat[p];
        // A run of ordinary characters becomes one string instruction. Under ignore-case a leading
        // letter skips this and is compiled alone.
        if (!(ignoreCase() && isalpha(c)))
        {
          size_t q = p;
          for (; q < len; q++)
          {
            char qc = pat[q];
            if (qc == '{' || qc == '*' || qc == '+' || qc == '?')
            {
              // A repeat sign binds to the last character alone, so that one is given back. In
              // 'abc*' the scan stops at '*', q drops from 3 to 2 and 'ab' becomes the run. The
              // next call gets an empty run at 'c' and emits it as a single character for the '*'
              // to wrap.
              if (q > p)
                q--;
              break;
            }
            if (strchr("$().[\\]^|}", qc))
              break;
          }
          size_t run = q - p;
          if (run > 0)
          {
            buf.push_back(ignoreCase() ? RE_ISTRING : RE_STRING);
            put32(buf, (uint32_t)run);
            buf.insert(buf.end(), pat + p, pat + q);
            p = q;
            return;
          }
        }
        p++;
        emitChar(c);
        return;
      }
    }
  }

  static int hexval(char c)
  {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  }

  // Reads the escape at p (the character after the backslash); false after an error.
  bool escape(uint32_t &out, bool in_class)
  {
    char c = pat[p++];
    switch (c)
    {
      // In a class '\b' is a backspace. Outside one it is a word boundary, which parseAtom handles
      // before calling here.
      case 'b': out = in_class ? 8 : 'b'; return true;
      case 'f': out = 12; return true;
      case 'n': out = 10; return true;
      case 'r': out = 13; return true;
      case 't': out = 9; return true;
      case 'v': out = 11; return true;
      case 'c':
        if (p < len && ((pat[p] >= 'a' && pat[p] <= 'z') || (pat[p] >= 'A' && pat[p] <= 'Z')))
        {
          // The low five bits turn a letter of either case into its control code: 'J' is 0x4A and
          // gives 10, a line feed.
          out = (uint8_t)pat[p++] & 0x1F;
          return true;
        }
        error("letter expected following \\c");
        return false;
      case 'x':
      {
        uint32_t v = 0;
        int n = 0;
        while (n < 2 && p < len && hexval(pat[p]) >= 0)
          v = v * 16 + (uint32_t)hexval(pat[p++]), n++;
        out = n ? v : 'x';
        return true;
      }
      case 'u':
      {
        uint32_t v = 0;
        int n = 0;
        while (n < 4 && p + n < len && hexval(pat[p + n]) >= 0)
          v = v * 16 + (uint32_t)hexval(pat[p + n]), n++;
        if (n == 4)
        {
          p += 4;
          out = v;
        }
        else
          out = 'u';
        return true;
      }
      default:
        if (c >= '0' && c <= '7')
        {
          uint32_t v = uint32_t(c - '0');
          // Takes up to three octal digits, the first included: '\101' in a class goes 1, 8, 65.
          // Outside a class '\1' to '\7' are back references and do not get here.
          for (int n = 1; n < 3 && p < len && pat[p] >= '0' && pat[p] <= '7'; n++)
          {
            uint32_t nv = v * 8 + uint32_t(pat[p] - '0');
            if (nv >= 255)
              break;
            v = nv;
            p++;
          }
          out = v;
          return true;
        }
        out = (uint8_t)c;
        return true;
    }
  }

  // Compiles a bracketed class into a bitmap. One character is held back in c, since a '-' after
  // it may make it the start of a range: START holds nothing, LITERAL holds c, and DASH holds c
  // and the '-'.
  void parseRange()
  {
    p++; // '['
    uint8_t op = RE_BIT;
    ByteSet r;
    if (p < len && pat[p] == '^')
    {
      p++;
      op = RE_NOTBIT;
      r.add(0); // the terminator never matches a negated class
    }
    if (p < len && pat[p] == ']')
    {
      r.add(']');
      p++;
    }
    enum
    {
      START,
      LITERAL,
      DASH
    } rs = START;
    uint32_t c = 0;
    // Adds what is still held back. A '-' that got no upper bound becomes a plain member, as in
    // '[a-]' or '[a-\d]'.
    auto flush = [&]() {
      if (rs == DASH)
        r.add('-');
      if (rs != START)
        r.add((int)c);
      rs = START;
    };
    for (;;)
    {
      if (p >= len)
        return error("']' expected");
      char ch = pat[p];
      uint32_t c2;
      if (ch == ']')
      {
        p++;
        flush();
        break;
      }
      if (ch == '-')
      {
        p++;
        // A '-' with nothing held is literal. A finished range also ends in START, so in '[a-c-e]'
        // the second '-' and the 'e' are single members beside a to c.
        if (rs == START)
        {
          c = '-';
          rs = LITERAL;
        }
        else if (rs == LITERAL)
          rs = DASH;
        else
        {
          r.add((int)c);
          r.add('-');
          rs = START;
        }
        continue;
      }
      if (ch == '\\')
      {
        p++;
        if (p >= len)
          return error("']' expected");
        char e = pat[p];
        if (strchr("dDsSwW", e))
        {
          flush();
          add_class_set(r, e, (e == 'd' || e == 's' || e == 'w') ? 0 : 1);
          p++;
          continue;
        }
        if (!escape(c2, true))
          return;
      }
      else
        c2 = (uint8_t)ch, p++;
      if (c2 > 0xFF)
        c2 &= 0xFF; // classes hold bytes only
      switch (rs)
      {
        case LITERAL: r.add((int)c); [[fallthrough]];
        case START:
          c = c2;
          rs = LITERAL;
          break;
        case DASH:
          if (c > c2)
            return error("inverted range in character class");
          for (uint32_t i = c; i <= c2; i++)
            r.add((int)i);
          rs = START;
          break;
      }
    }
    // Both cases of a letter join the set now, so the matcher can test one bit without folding
    // case. In ASCII the cases are 32 apart.
    if (ignoreCase())
    {
      r.widen(127);
      for (int i = 'A'; i <= 'Z'; i++)
        if (r.has(i) || r.has(i + 32))
          r.add(i), r.add(i + 32);
    }
    buf.push_back(op);
    r.emit(buf);
  }

  // First-byte analysis: 1 = every path consumes a byte of the set, 2 = some path reaches
  // the end of the range without consuming, 0 = no definite set.
  int firstSet(size_t pc, size_t pcend, ByteSet &s, int guard = 0)
  {
    // Giving up on deep nesting costs the quick first-byte test, not a match.
    if (guard > RegExp::MAX_NESTING * 4)
      return 0;
    while (pc < pcend)
    {
      const uint8_t *ins = &buf[pc];
      switch (ins[0])
      {
        case RE_CHAR: s.add(ins[1]); return 1;
        case RE_ICHAR:
          s.add(ins[1]);
          s.add(tolower(ins[1]));
          return 1;
        case RE_STRING:
        case RE_ISTRING:
        {
          uint8_t c = ins[5];
          s.add(c);
          if (ins[0] == RE_ISTRING && isalpha(c))
            s.add(toupper(c)), s.add(tolower(c));
          return 1;
        }
        case RE_BIT:
        {
          uint16_t l = rd16(ins + 3);
          for (int c = 0; c < l * 8; c++)
            if (ins[5 + (c >> 3)] & (1u << (c & 7)))
              s.add(c);
          return 1;
        }
        case RE_NOTBIT:
        {
          uint16_t maxc = rd16(ins + 1);
          for (int c = 1; c < 256; c++)
            if (c > maxc || !(ins[5 + (c >> 3)] & (1u << (c & 7))))
              s.add(c);
          return 1;
        }
        case RE_DIGIT: add_class_set(s, 'd', 0); return 1;
        case RE_SPACE: add_class_set(s, 's', 0); return 1;
        case RE_WORD: add_class_set(s, 'w', 0); return 1;
        case RE_NOTDIGIT:
        case RE_NOTSPACE:
        case RE_NOTWORD:
          // Bytes above 127 belong to these sets too.
          add_class_set(s, ins[0] == RE_NOTDIGIT ? 'D' : ins[0] == RE_NOTSPACE ? 'S' : 'W', 1);
          for (int c = 128; c < 256; c++)
            s.add(c);
          return 1;
        case RE_OR:
        {
          uint32_t l = rd32(ins + 1);
          // The left branch is walked to pcend too: its closing jump carries the walk over the
          // right branch to whatever follows.
          int a = firstSet(pc + 5, pcend, s, guard + 1);
          if (!a)
            return 0;
          int b = firstSet(pc + 5 + l, pcend, s, guard + 1);
          if (!b)
            return 0;
          return a == 2 || b == 2 ? 2 : 1;
        }
        case RE_GOTO: pc += 5 + rd32(ins + 1); break;
        case RE_NM:
        case RE_NMQ:
        {
          uint32_t l = rd32(ins + 1), n = rd32(ins + 5);
          int a = firstSet(pc + 13, pc + 13 + l, s, guard + 1);
          if (!a)
            return 0;
          // An atom that must occur and consumes a byte settles the answer. With a minimum of 0 it
          // may be skipped, so for 'a*b' the walk goes on and the set becomes 'a' and 'b'.
          if (n && a == 1)
            return 1;
          pc += 13 + l;
          break;
        }
        case RE_PAREN:
        {
          uint32_t l = rd32(ins + 1);
          int a = firstSet(pc + 9, pc + 9 + l, s, guard + 1);
          if (a != 2)
            return a;
          pc += 9 + l;
          break;
        }
        default: return 0; // any, any star, anchors, boundaries, back references, wide chars, end
      }
    }
    return 2;
  }

  // Puts a first-byte test before a program that opens with a branch, repeat or group, so a start
  // position with an unsuitable byte is usually dropped after one cheap instruction.
  void optimize()
  {
    // The test goes behind leading '^' instructions, which keeps RE_BOL as the first byte that
    // test() looks at.
    size_t i = 0;
    while (i < buf.size() && buf[i] == RE_BOL)
      i++;
    if (i >= buf.size())
      return;
    uint8_t op = buf[i];
    if (op != RE_OR && op != RE_NM && op != RE_NMQ && op != RE_PAREN && op != RE_GOTO)
      return;
    ByteSet s;
    // With 0 or 2 a match might begin without a byte of the set, an empty match for instance, and
    // the test would reject it.
    if (firstSet(i, buf.size(), s) != 1)
      return;
    std::vector<uint8_t> test;
    test.push_back(RE_TESTBIT);
    s.emit(test);
    buf.insert(buf.begin() + (ptrdiff_t)i, test.begin(), test.end());
  }
};

// A backtracking interpreter for one test() call. run() executes a stretch of the program and
// moves src; rest() asks whether the program from some point to its end would match, then puts src
// back. Branches and repeats use rest() to choose before they commit, and groups are recorded in
// re.matches as they close. Overrunning the step budget sets aborted, which makes run() fail at
// its next instruction.
struct RegExpMatcher
{
  RegExp &re;
  const uint8_t *prog;
  size_t progLen;
  const char *subj;
  const char *src;
  int64_t steps = 0;
  int64_t budget = RegExp::MAX_TEST_STEPS;
  bool aborted = false;
  // The match records a repetition keeps while it looks ahead, one set per repetition being
  // run, reused from test to test rather than allocated at each repetition.
  std::vector<RegExp::Match> saved;
  size_t savedTop = 0;

  // Work beyond one instruction (copies of the match records, long compares) counts as steps
  // too, so the budget bounds the time.
  void spend(size_t units)
  {
    steps += int64_t(units);
    if (steps > budget)
      aborted = true;
  }

  bool icase() const { return re.attributes & RegExp::ATTR_IGNORE_CASE; }
  bool multiline() const { return re.attributes & RegExp::ATTR_MULTILINE; }
  size_t nrec() const { return re.groupCount + 1; }

  // Only src is restored. Group records written during the trial stay in re.matches, which is why
  // the counted repetition copies them beforehand.
  bool rest(size_t pc)
  {
    const char *save = src;
    bool ok = run(pc, progLen);
    src = save;
    return ok;
  }

  // A byte above the stored highest one has no bit to read and counts as outside the set, so
  // RE_NOTBIT accepts it.
  bool bit_in(const uint8_t *ins, uint8_t c)
  {
    uint16_t maxc = rd16(ins + 1);
    return c <= maxc && (ins[5 + (c >> 3)] & (1u << (c & 7)));
  }

  // True means the stretch up to pcend matched, or RE_END was met, and src is past the text taken.
  // False puts src back where this call found it, so the caller can try something else from there.
  bool run(size_t pc, size_t pcend)
  {
    const char *start = src;
    while (pc < pcend)
    {
      if (aborted || ++steps > budget)
      {
        aborted = true;
        goto fail;
      }
      {
        const uint8_t *ins = prog + pc;
        uint8_t c = (uint8_t)*src;
        switch (ins[0])
        {
          case RE_END: return true;
          case RE_CHAR:
            // The terminator is never consumed, even by an escaped NUL.
            if (!c || c != ins[1])
              goto fail;
            src++, pc += 2;
            break;
          case RE_ICHAR:
            if (!c || (c != ins[1] && !(islower(c) && toupper(c) == ins[1])))
              goto fail;
            src++, pc += 2;
            break;
          case RE_WCHAR:
          case RE_IWCHAR:
            if (!c || rd32(ins + 1) != c)
              goto fail;
            src++, pc += 5;
            break;
          case RE_ANY:
            if (!c || (c == '\n' && !(re.attributes & RegExp::ATTR_DOT_MATCHES_LF)))
              goto fail;
            src++, pc++;
            break;
          case RE_STRING:
          case RE_ISTRING:
          {
            uint32_t n = rd32(ins + 1);
            const char *lit = (const char *)ins + 5;
            spend(n / 32);
            // Both compares stop at the subject's terminator and the literal holds no zero byte,
            // so a literal longer than the text left fails without reading past the end.
            if (ins[0] == RE_STRING ? strncmp(src, lit, n) : strncasecmp(src, lit, n))
              goto fail;
            src += n, pc += 5 + n;
            break;
          }
          case RE_TESTBIT:
          {
            uint16_t maxc = rd16(ins + 1), blen = rd16(ins + 3);
            // Looks at the byte without consuming it. One above the stored range passes, and the
            // instructions that follow decide.
            if (c <= maxc && !(ins[5 + (c >> 3)] & (1u << (c & 7))))
              goto fail;
            pc += 5 + blen;
            break;
          }
          case RE_BIT:
          case RE_NOTBIT:
          {
            uint16_t blen = rd16(ins + 3);
            bool in = bit_in(ins, c);
            if (!c || (ins[0] == RE_BIT ? !in : in))
              goto fail;
            src++, pc += 5 + blen;
            break;
          }
          case RE_RANGE:
          case RE_NOTRANGE:
          {
            uint32_t n = rd32(ins + 1);
            bool in = c && memchr(ins + 5, c, n);
            if (!c || (ins[0] == RE_RANGE ? !in : in))
              goto fail;
            src++, pc += 5 + n;
            break;
          }
          case RE_OR:
          {
            uint32_t l = rd32(ins + 1);
            size_t pop = pc + 5;
            const char *ss = src;
            // The left branch runs alone first. At the end of the program that settles it, but
            // inside a group the rest must fit too. For '(a|ab)c' on 'abc', 'a' matches but the
            // rest then wants 'c' and sees 'b'; with 'ab' the rest matches, so src goes back and
            // the right branch is run.
            if (run(pop, pcend))
            {
              if (pcend == progLen)
                return true;
              const char *s = src;
              if (rest(pcend))
                return true;
              src = ss;
              bool second = rest(pop + l);
              src = s;
              // Neither branch fits with the rest, so the left one stands and the code after the
              // group decides.
              if (!second)
                return true;
              src = ss;
            }
            pc = pop + l;
            break;
          }
          case RE_NM:
          case RE_NMQ:
          {
            uint32_t l = rd32(ins + 1), n = rd32(ins + 5), m = rd32(ins + 9);
            size_t pop = pc + 13, after = pop + l;
            uint32_t count = 0;
            for (; count < n; count++)
              if (!run(pop, after))
                goto fail;
            if (count < m)
            {
              // the nested runs may grow the store: the records are found by their offset
              const size_t at = savedTop, records = nrec(), bytes = sizeof(RegExp::Match) * records;
              // The store works as a stack: a nested repetition takes the records above these, and
              // savedTop drops back to at after the loop.
              savedTop += records;
              if (saved.size() < savedTop)
                saved.resize(savedTop);
              for (; count < m && !aborted; count++)
              {
                spend(records / 8);
                // The look-ahead overwrites group records. When it succeeds and the loop stops,
                // the rest is run again from after, and has to start from the records as they were
                // at this count.
                memcpy(saved.data() + at, re.matches, bytes);
                const char *s1 = src;
                if (ins[0] == RE_NMQ)
                {
                  // Lazy: stop at the first count from which the rest matches. '<.*?>' on '<a><b>'
                  // takes the 'a' and stops, since '>' then fits.
                  if (rest(after))
                  {
                    memcpy(re.matches, saved.data() + at, bytes);
                    break;
                  }
                  // A round that consumes nothing would repeat without end on a pattern such as
                  // '()*', so here and in the greedy case it ends the loop.
                  if (!run(pop, after) || src == s1)
                    break;
                }
                else
                {
                  if (!run(pop, after) || src == s1)
                    break;
                  // Greedy: stop once the rest fails after this round but matches one round back.
                  // For 'a*ab' on 'aab' the rest matches after one 'a' and fails after two, so src
                  // returns to just after the first 'a'.
                  if (!rest(after))
                  {
                    const char *s2 = src;
                    src = s1;
                    if (rest(after))
                    {
                      memcpy(re.matches, saved.data() + at, bytes);
                      break;
                    }
                    src = s2;
                  }
                }
              }
              savedTop = at;
            }
            if (aborted)
              goto fail;
            pc = after;
            break;
          }
          case RE_BOL:
            // Without multiline, '^' is tied to the start of the whole subject, not to the start
            // index given to test(). The first condition also keeps src[-1] from being read at the
            // first byte.
            if (!(src == subj || (multiline() && src[-1] == '\n')))
              goto fail;
            pc++;
            break;
          case RE_EOL:
            if (c == '\n' && multiline())
              src++;
            else if (c)
              goto fail;
            pc++;
            break;
          case RE_PAREN:
          {
            uint32_t l = rd32(ins + 1), idx = rd32(ins + 5);
            const char *ss = src;
            if (!run(pc + 9, pc + 9 + l))
              goto fail;
            // Written once the body has matched, as offsets into the subject. In a repeated group
            // a later round replaces the record of an earlier one.
            re.matches[idx + 1] = {int32_t(ss - subj), int32_t(src - subj)};
            pc += 9 + l;
            break;
          }
          case RE_GOTO: pc += 5 + rd32(ins + 1); break;
          case RE_WORDBOUNDARY:
          case RE_NOTWORDBOUNDARY:
          {
            bool boundary = src == subj || (is_word((uint8_t)src[-1]) != is_word(c));
            if (src == subj && ins[0] == RE_NOTWORDBOUNDARY)
              boundary = true; // never matches at the first byte
            if (ins[0] == RE_WORDBOUNDARY ? !boundary : boundary)
              goto fail;
            pc++;
            break;
          }
          case RE_DIGIT:
          case RE_NOTDIGIT:
          case RE_SPACE:
          case RE_NOTSPACE:
          case RE_WORD:
          case RE_NOTWORD:
          {
            // The opcode's place in the enum picks the class: 26 and 27 digits, 28 and 29 spaces,
            // then words. An odd distance from RE_DIGIT means negated: RE_NOTWORD gives 31 - 26 =
            // 5, so the byte must not be a word character.
            bool in = ins[0] <= RE_NOTDIGIT ? isdigit(c) != 0 : ins[0] <= RE_NOTSPACE ? isspace(c) != 0 : is_word(c);
            bool want = ((ins[0] - RE_DIGIT) & 1) == 0;
            if (!c || in != want)
              goto fail;
            src++, pc++;
            break;
          }
          case RE_BACKREF:
          {
            const RegExp::Match &g = re.matches[ins[1] + 1];
            // A group without a record yet has start -1 and counts as empty text, so the reference
            // matches without consuming.
            int32_t n = g.start >= 0 && g.end >= g.start ? g.end - g.start : 0;
            const char *text = subj + (g.start >= 0 ? g.start : 0);
            spend(size_t(n) / 32);
            if (n && (icase() ? strncasecmp(src, text, (size_t)n) : strncmp(src, text, (size_t)n)))
              goto fail;
            src += n, pc += 2;
            break;
          }
          case RE_ANYSTAR:
            pc++;
            // The same rule as the greedy loop, one byte at a time. For '.*b' on 'abc' the rest
            // matches after 'a' but not after 'ab', so the loop stops with src on the 'b'.
            for (;;)
            {
              const char *s1 = src;
              if (!*src || (*src == '\n' && !(re.attributes & RegExp::ATTR_DOT_MATCHES_LF)))
                break;
              src++;
              const char *s2 = src;
              if (!rest(pc))
              {
                src = s1;
                if (rest(pc))
                  break;
              }
              src = s2;
              if (aborted)
                goto fail;
            }
            break;
          default: goto fail;
        }
      }
    }
    return true;
  fail:
    src = start;
    return false;
  }
};

// matches points at the record inside the object until a pattern with groups needs more room. The
// freeing code compares against that address, as the inline record must not go to the allocator.
RegExp::RegExp() : matches(&inlineMatch) {}

RegExp::~RegExp() { clear(); }

// Frees what the object owns and resets the pointers, so a second call, such as the destructor's,
// finds nothing left to free. A borrowed pattern is left to its owner.
void RegExp::clear()
{
  if (pattern && !borrowed)
    string_allocator->free((void *)pattern);
  if (matches != &inlineMatch)
    string_allocator->free(matches);
  if (program)
    string_allocator->free(program);
  groupCount = 0;
  matches = &inlineMatch;
  inlineMatch = {0, 0};
  curPos = attemptStart = subject = nullptr;
  borrowed = 0;
  pattern = nullptr;
  memset(attrText, 0, sizeof(attrText));
  errorCount = 0;
  attributes = 0;
  program = nullptr;
  programLen = 0;
  matchCapacity = 1;
}

// After a syntax error the partial program is kept, but errorCount makes test() refuse it. With
// borrow set, pat must stay alive as long as test() may be called, since the log line there reads
// it.
bool RegExp::compile(const char *pat, const char *attrs, int borrow)
{
  if (!pat)
    return false;
  int bits = 0;
  for (const char *a = attrs ? attrs : ""; *a; a++)
  {
    int bit = *a == 'g' ? ATTR_GLOBAL : *a == 'i' ? ATTR_IGNORE_CASE : *a == 'm' ? ATTR_MULTILINE : 0;
    if (!bit || (bits & bit))
    {
      attributes = bits;
      return false;
    }
    bits |= bit;
  }
  attributes = bits;

  if (pattern && !borrowed)
    string_allocator->free((void *)pattern);
  if (borrow)
    pattern = pat;
  else
  {
    size_t n = strlen(pat) + 1;
    char *copy = (char *)string_allocator->alloc(n);
    memcpy(copy, pat, n);
    pattern = copy;
  }
  borrowed = borrow ? 1 : 0;
  snprintf(attrText, sizeof(attrText), "%s", attrs ? attrs : "");
  groupCount = 0;
  errorCount = 0;

  RegExpCompiler c(*this, pattern);
  c.parseRegexp();
  // At the top level parseRegexp stops short of the end only at a ')' without an open group; after
  // an error p already equals len.
  if (c.p < c.len)
    c.error("unmatched ')'");
  c.optimize();

  if (program)
    string_allocator->free(program);
  programLen = (uint32_t)c.buf.size();
  program = (uint8_t *)string_allocator->alloc(programLen ? programLen : 1);
  memcpy(program, c.buf.data(), programLen);

  // The array grows but is not shrunk for a smaller pattern. Old records are not carried over,
  // because test() fills groupCount + 1 entries before each try.
  if (groupCount + 1 > matchCapacity)
  {
    Match *m = (Match *)string_allocator->alloc(sizeof(Match) * (groupCount + 1));
    if (matches != &inlineMatch)
      string_allocator->free(matches);
    matches = m;
    matchCapacity = groupCount + 1;
  }
  matches[0] = {0, 0};
  return errorCount == 0;
}

// Tries start positions from start_index upwards and stops at the first that matches. subject
// keeps pointing at s, so s must stay alive until replace() or replaceDollar() is done with it.
bool RegExp::test(const char *s, int start_index)
{
  matches[0] = {0, 0};
  subject = s;
  gaveUp = false;
  if (!program || !s || errorCount)
    return false;
  int slen = (int)strlen(s);
  if (start_index < 0 || start_index > slen)
    return false;
  // If the program opens with one fixed byte, memchr can jump straight to the next place that
  // holds it. The ignore-case form accepts two bytes and does not qualify.
  int firstc = -1;
  if (programLen >= 2 && program[0] == RE_CHAR)
    firstc = program[1];

  RegExpMatcher m{*this, program, programLen, s, s};
  // The budget grows with the text left to search and is shared by all start positions, as m lives
  // through the whole loop.
  m.budget = MAX_TEST_STEPS + TEST_STEPS_PER_BYTE * (int64_t(slen - start_index) + 1);
  for (int si = start_index;; si++)
  {
    if (firstc >= 0)
    {
      if (si >= slen)
        break;
      const void *hit = memchr(s + si, firstc, (size_t)(slen - si));
      if (!hit)
        break;
      si = int((const char *)hit - s);
    }
    // Records from a failed try must not reach the next one. Back references and append_span treat
    // -1 as empty text.
    for (unsigned i = 0; i <= groupCount; i++)
      matches[i] = {-1, -1};
    attemptStart = m.src = s + si;
    if (m.run(0, programLen))
    {
      curPos = m.src;
      matches[0] = {si, int32_t(m.src - s)};
      return true;
    }
    if (m.aborted)
    {
      // as a match limit does: the answer is no match, and the log says why
      gaveUp = true;
      // a pattern from outside may be long: its start names it
      char excerpt[72];
      snprintf(excerpt, sizeof(excerpt), "%.64s%s", pattern ? pattern : "", pattern && strlen(pattern) > 64 ? "..." : "");
      logmessage(LOGLEVEL_ERR, "RegExp.test() gave up after %d steps without an answer: pattern '%s'\n", int(m.budget),
        excerpt);
      break;
    }
    if (program[0] == RE_BOL || program[0] == RE_ANYSTAR)
    {
      if (!(attributes & ATTR_MULTILINE))
        break;
      const char *lf = strchr(s + si, '\n');
      if (!lf)
        break;
      si = int(lf - s); // the next try is right after the line feed
      continue;
    }
    // Checked after the try, so the end of the text is a start position too: '$' on 'abc' matches
    // there, from 3 to 3.
    if (si >= slen)
      break;
  }
  matches[0] = {0, 0};
  return false;
}

static void append_span(std::string &out, const char *subject, const RegExp::Match &m)
{
  if (subject && m.start >= 0 && m.end >= m.start)
    out.append(subject + m.start, size_t(m.end - m.start));
}

// Expands format with the result of the last test(): '&' is the whole match, '\1' to '\9' are
// groups, and a backslash makes other characters literal, so '\&' gives '&'. The returned string
// comes from string_allocator and belongs to the caller.
char *RegExp::replace(const char *format)
{
  std::string out;
  for (const char *f = format ? format : ""; *f; f++)
  {
    if (*f == '&')
      append_span(out, subject, matches[0]);
    else if (*f == '\\')
    {
      if (!f[1])
        break; // a final lone backslash is dropped
      f++;
      if (*f >= '1' && *f <= '9')
      {
        unsigned g = unsigned(*f - '0');
        if (g <= groupCount)
          append_span(out, subject, matches[g]);
      }
      else
        out += *f;
    }
    else
      out += *f;
  }
  return new_string(out);
}

char *RegExp::replaceDollar(const char *format) { return replaceDollarWith(format, subject, groupCount, matches); }

// Works from its arguments alone; matches must hold group_count + 1 records. With a null subject
// the match references expand to nothing.
char *RegExp::replaceDollarWith(const char *format, const char *subject, unsigned group_count, const Match *matches)
{
  std::string out;
  size_t slen = subject ? strlen(subject) : 0;
  for (const char *f = format ? format : ""; *f; f++)
  {
    if (*f != '$' || !f[1])
    {
      out += *f;
      continue;
    }
    char n = f[1];
    if (n == '$')
      out += '$', f++;
    else if (n == '&')
      append_span(out, subject, matches[0]), f++;
    else if (n == '`')
    {
      if (subject && matches[0].start > 0)
        out.append(subject, (size_t)matches[0].start);
      f++;
    }
    else if (n == '\'')
    {
      if (subject && matches[0].end >= 0 && (size_t)matches[0].end < slen)
        out.append(subject + matches[0].end);
      f++;
    }
    else if (isdigit((unsigned char)n))
    {
      unsigned one = unsigned(n - '0');
      bool two_digits = isdigit((unsigned char)f[2]);
      unsigned two = two_digits ? one * 10 + unsigned(f[2] - '0') : 0;
      // Two digits win if that group exists. With 12 groups '$12' is group 12; with 3 it is group
      // 1 followed by a literal '2'.
      if (two_digits && two >= 1 && two <= group_count)
        append_span(out, subject, matches[two]), f += 2;
      else if (one >= 1 && one <= group_count)
        append_span(out, subject, matches[one]), f += 1;
      else if (one == 0 && (!two_digits || two == 0))
        out += '$'; // "$0" and "$00" name no group: kept as written
      else
        f += two_digits && one > group_count ? 2 : 1; // a group above the count gives nothing
    }
    else
      out += '$';
  }
  return new_string(out);
}

// Puts text in place of the span and returns a new string owned by the caller: 'hello' with span 1
// to 3 and 'XY' gives 'hXYlo'. A null text deletes the span.
char *RegExp::splice(const char *subject, const Match &span, const char *text)
{
  std::string s = subject ? subject : "";
  std::string out;
  // Both bounds are clamped to the string, and an end before the start is raised to it, so span 4
  // to 2 in 'hello' inserts at 4 and removes nothing.
  size_t a = span.start < 0 ? 0 : std::min((size_t)span.start, s.size());
  size_t b = span.end < (int32_t)a ? a : std::min((size_t)span.end, s.size());
  out.append(s, 0, a);
  out += text ? text : "";
  out.append(s, b, std::string::npos);
  return new_string(out);
}
