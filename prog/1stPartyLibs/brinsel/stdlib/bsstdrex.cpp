// The regular-expression engine: a recursive-descent compiler into a node array and a matcher
// that follows each node with a one-node look-ahead. Sequences and alternations are compiled
// in loops, so only group nesting recurses; matching counts its steps and its depth.
#include "bsstdrex.h"
#include "internal/bsstdctype.h"
#include <string.h>

namespace
{
enum : BSInteger
{
  REX_GREEDY = 256,
  REX_OR = 257,
  REX_EXPR = 258,
  REX_NOCAPEXPR = 259,
  REX_DOT = 260,
  REX_CLASS = 261,
  REX_CCLASS = 262,
  REX_NCLASS = 263,
  REX_RANGE = 264,
  REX_EOL = 266,
  REX_BOL = 267,
  REX_WB = 268,
  REX_MB = 269,
};
// A repetition packs both bounds into 16 bits each, so the largest 16-bit value serves as the mark
// for no upper bound.
constexpr BSInteger REX_NO_MAXIMUM = 0xFFFF;

// A character node's type is its byte as a signed 8-bit value, so it never meets the node
// types above.
inline BSInteger char_code(BSChar c) { return BSInteger(int8_t(c)); }
} // namespace

// Links are indexes rather than pointers because the array can move when it grows during
// compilation. What left and right hold depends on the type: a repetition keeps its atom and its
// packed bounds, a capturing group its first child and its number, a range its two end bytes, an
// alternation its two sides.
struct BSRexNode
{
  BSInteger type, left, right, next; // -1 where not set
};

// The nodes stay fixed once compiled, but the match state lives in the same object, so one
// compiled pattern can serve only one match at a time.
struct BSRex
{
  BSAllocPools *pools;
  // These point into the caller's text, as do the capture records, so captures are readable only
  // while that text is alive.
  const BSChar *eol, *bol; // the subject of the current match
  BSInteger first;         // the root node, a capturing group numbered 0
  BSRexNode *nodes;
  // The allocated count is needed again when the array is freed, since the allocator is told the
  // size of each block.
  BSInteger nallocated, nsize;
  BSInteger nsubexpr;
  BSRexMatch *matches;
  BSInteger currsubexp;
  BSInteger nrecorded; // capture records written by the current attempt
  BSInteger steps;
  int depth;
  bool aborted;
};

namespace
{
// Parses in one pass over the zero-terminated pattern. The parsing methods return the index of the
// first node they built, or -1 with message set, and callers test failed() before using the index
// because -1 would address outside the array.
struct RexCompiler
{
  BSRex *exp;
  const BSChar *p;
  const BSChar *message = nullptr;
  int nesting = 0;

  bool failed() const { return message != nullptr; }
  BSInteger fail(const BSChar *m)
  {
    if (!message)
      message = m;
    return -1;
  }
  // The reference is good only until the next newnode, which may move the array; look the node up
  // again after any parsing call.
  BSRexNode &node(BSInteger i) { return exp->nodes[i]; }

  BSInteger newnode(BSInteger type)
  {
    if (exp->nsize == exp->nallocated)
    {
      BSInteger n = exp->nallocated ? exp->nallocated * 2 : 1;
      exp->nodes = (BSRexNode *)bs_realloc(exp->pools, exp->nodes, BSUnsignedInteger(exp->nallocated) * sizeof(BSRexNode),
        BSUnsignedInteger(n) * sizeof(BSRexNode));
      exp->nallocated = n;
    }
    BSRexNode &nd = exp->nodes[exp->nsize];
    nd.type = type;
    nd.left = nd.right = nd.next = -1;
    // Groups are numbered as their node is made, which is before their contents are parsed, so
    // numbers follow the opening parentheses: in "(a(b))(c)" the outer group is 1, "(b)" is 2 and
    // "(c)" is 3.
    if (type == REX_EXPR)
      nd.right = exp->nsubexpr++;
    return exp->nsize++;
  }

  // Alternatives separated by '|': each '|' makes an OR node whose right side holds the rest
  // of the list, so alternation reaches to the end of the enclosing group.
  BSInteger list()
  {
    BSInteger head = alternative();
    if (failed())
      return -1;
    BSInteger first_or = -1, prev_or = -1;
    while (*p == '|')
    {
      p++;
      BSInteger o = newnode(REX_OR);
      node(o).left = head;
      if (prev_or == -1)
        first_or = o;
      else
        node(prev_or).right = o;
      prev_or = o;
      head = alternative();
      if (failed())
        return -1;
    }
    if (prev_or == -1)
      return head;
    // For "a|b|c" the first OR holds a on its left and the second OR on its right, which holds b
    // and c. The last alternative has no '|' after it, so it fills the open right side here.
    node(prev_or).right = head;
    return first_or;
  }

  BSInteger alternative()
  {
    BSInteger bol = -1;
    // '^' is an anchor only at the start of an alternative; anywhere later it reaches charnode and
    // stands for itself.
    if (*p == '^')
    {
      p++;
      bol = newnode(REX_BOL);
    }
    BSInteger seq = sequence();
    if (failed())
      return -1;
    if (bol == -1)
      return seq;
    node(bol).next = seq;
    return bol;
  }

  BSInteger sequence()
  {
    BSInteger first = element();
    if (failed())
      return -1;
    BSInteger last = first;
    // element has already consumed one quantifier, so a '*' or '+' seen here is a second one.
    // "a**" stops at it, and the compile function then reports an unexpected character.
    while (*p != '|' && *p != ')' && *p != '*' && *p != '+' && *p != 0)
    {
      BSInteger e = element();
      if (failed())
        return -1;
      // For a quantified atom the element is the repetition node, so the link hangs on that node
      // and the atom inside keeps next at -1.
      node(last).next = e;
      last = e;
    }
    return first;
  }

  // One atom and its quantifier.
  BSInteger element()
  {
    BSInteger ret = atom();
    if (failed())
      return -1;
    BSInteger p0 = 0, p1 = 0;
    switch (*p)
    {
      case '*': p0 = 0, p1 = REX_NO_MAXIMUM; break;
      case '+': p0 = 1, p1 = REX_NO_MAXIMUM; break;
      case '?': p0 = 0, p1 = 1; break;
      case '{':
        p++;
        // The lower bound is mandatory: "{2,}" and "{2,5}" are accepted, "{,5}" is not.
        if (!bsstd_isdigit((unsigned char)*p))
          return fail("number expected");
        p0 = number();
        if (failed())
          return -1;
        switch (*p)
        {
          case '}': p1 = p0; break;
          case ',':
            p++;
            p1 = REX_NO_MAXIMUM;
            if (bsstd_isdigit((unsigned char)*p))
            {
              p1 = number();
              if (failed())
                return -1;
            }
            if (*p != '}')
              return fail("expected paren");
            break;
          default: return fail(", or } expected");
        }
        break;
      default: return ret;
    }
    // Steps over the quantifier character, or over the '}' at which the bounds stopped.
    p++;
    BSInteger g = newnode(REX_GREEDY);
    node(g).left = ret;
    // "{2,5}" is stored as 2 * 65536 + 5 = 131077; matchnode splits it again by shift and mask.
    node(g).right = (p0 << 16) | p1;
    return g;
  }

  // A decimal of at most nine digits, kept in 16 bits.
  BSInteger number()
  {
    // The caller has already checked that a digit stands here.
    BSInteger ret = *p++ - '0';
    BSInteger positions = 10;
    while (bsstd_isdigit((unsigned char)*p))
    {
      // positions is 10 to the power of the digits read so far, so after nine digits it is
      // 1000000000 and a tenth is refused before ret can pass 999999999.
      if (positions == 1000000000)
        return fail("overflow in numeric constant");
      ret = ret * 10 + (*p++ - '0');
      positions *= 10;
    }
    return ret & 0xFFFF;
  }

  BSInteger atom()
  {
    switch (*p)
    {
      case '(':
      {
        p++;
        BSInteger ret;
        if (*p == '?')
        {
          p++;
          if (*p != ':')
            return fail("expected paren");
          p++;
          ret = newnode(REX_NOCAPEXPR);
        }
        else
          ret = newnode(REX_EXPR);
        // Each group recurses through list, alternative, sequence, element and atom, so this bound
        // limits the native stack a pattern can use. A failure leaves the count raised, which is
        // harmless since the whole compilation is then dropped.
        if (++nesting > BS_REX_MAX_NESTING)
          return fail("pattern nested too deeply");
        BSInteger inner = list();
        if (failed())
          return -1;
        nesting--;
        node(ret).left = inner;
        if (*p != ')')
          return fail("expected paren");
        p++;
        return ret;
      }
      case '[':
      {
        p++;
        BSInteger ret = newnode(*p == '^' ? REX_NCLASS : REX_CLASS);
        if (*p == '^')
          p++;
        BSInteger members = charclass();
        if (failed())
          return -1;
        node(ret).left = members;
        return ret;
      }
      case '$': p++; return newnode(REX_EOL);
      case '.': p++; return newnode(REX_DOT);
      default: return charnode(false);
    }
  }

  // The members of a class up to its ']'; a pattern that ends first meets the terminating
  // zero as a member, which is not printable.
  BSInteger charclass()
  {
    if (*p == ']')
      return fail("empty class");
    // pending is the last member read but not yet linked, because a following '-' may still turn
    // it into a range. In "[a-cx]" the node for a becomes the range 97 to 99 and is linked, then x
    // waits and is linked at the ']'. With nothing pending, as in "[-a]", the '-' is an ordinary
    // member.
    BSInteger head = -1, last = -1, pending = -1;
    auto add = [&](BSInteger n) {
      if (head == -1)
        head = n;
      else
        node(last).next = n;
      last = n;
    };
    while (*p != ']')
    {
      if (*p == '-' && pending != -1)
      {
        p++;
        if (node(pending).type == REX_CCLASS)
          return fail("invalid range");
        BSInteger end;
        if (*p == '\\')
        {
          p++;
          end = escapechar();
          if (failed())
            return -1;
        }
        else
        {
          if (!bsstd_isprint((unsigned char)*p))
            return fail("letter expected");
          end = char_code(*p++);
        }
        // Both ends are signed byte values, so bytes of 128 and above sort below ASCII. "[z-a]"
        // fails as 122 > 97.
        if (node(pending).type > end)
          return fail("invalid range");
        BSRexNode &r = node(pending);
        // The type holds the low end until now, so it must be copied before it is overwritten.
        r.left = r.type;
        r.right = end;
        r.type = REX_RANGE;
        add(pending);
        pending = -1;
      }
      else
      {
        if (pending != -1)
          add(pending);
        pending = charnode(true);
        if (failed())
          return -1;
      }
    }
    if (pending != -1)
      add(pending);
    p++;
    return head;
  }

  // The end of a range written as an escape.
  BSInteger escapechar()
  {
    switch (*p)
    {
      case 'f': p++; return '\f';
      case 'n': p++; return '\n';
      case 'r': p++; return '\r';
      case 't': p++; return '\t';
      case 'v': p++; return '\v';
      case 0: return fail("letter expected for argument of escape sequence");
      // Class letters have no special meaning here: "\d" as the end of a range is the letter d.
      default: return char_code(*p++);
    }
  }

  BSInteger charnode(bool isclass)
  {
    if (*p != '\\')
    {
      if (!bsstd_isprint((unsigned char)*p))
        return fail("letter expected");
      return newnode(char_code(*p++));
    }
    p++;
    switch (*p)
    {
      case 'n': p++; return newnode('\n');
      case 't': p++; return newnode('\t');
      case 'r': p++; return newnode('\r');
      case 'f': p++; return newnode('\f');
      case 'v': p++; return newnode('\v');
      case 'a':
      case 'A':
      case 'w':
      case 'W':
      case 's':
      case 'S':
      case 'd':
      case 'D':
      case 'x':
      case 'X':
      case 'c':
      case 'C':
      case 'p':
      case 'P':
      case 'l':
      case 'u':
      {
        BSInteger t = newnode(REX_CCLASS);
        // The letter itself is kept and in_cclass interprets it for each byte tested.
        node(t).left = *p++;
        return t;
      }
      case 'm':
      {
        p++;
        // Each byte is tested for the terminating zero before p moves on, so a pattern cut short
        // after "\m" is not read past its end.
        BSChar open = *p;
        if (open == 0)
          return fail("balanced chars expected");
        p++;
        BSChar close = *p;
        if (close == 0)
          return fail("balanced chars expected");
        // The matcher counts nesting by telling the two apart, which equal characters would make
        // impossible.
        if (open == close)
          return fail("open/close char can't be the same");
        p++;
        BSInteger t = newnode(REX_MB);
        node(t).left = char_code(open);
        node(t).right = char_code(close);
        return t;
      }
      case 'b':
      case 'B':
        if (!isclass)
        {
          BSInteger t = newnode(REX_WB);
          node(t).left = *p++;
          return t;
        }
        return newnode(char_code(*p++));
      case 0: return fail("letter expected for argument of escape sequence");
      default: return newnode(char_code(*p++));
    }
  }
};

// The upper-case letters are complements, so byte 200 is in 'A', 'W' and 'D'. 'l' and 'u' have no
// complement: charnode turns "\L" and "\U" into plain characters.
bool in_cclass(BSInteger letter, BSChar ch)
{
  unsigned char c = (unsigned char)ch;
  // bytes of 128 and above belong to none of the positive classes
  bool ascii = c < 128;
  switch (letter)
  {
    case 'a': return ascii && isalpha(c);
    case 'A': return !(ascii && isalpha(c));
    case 'w': return ascii && (isalnum(c) || c == '_');
    case 'W': return !(ascii && (isalnum(c) || c == '_'));
    case 's': return ascii && isspace(c);
    case 'S': return !(ascii && isspace(c));
    case 'd': return ascii && isdigit(c);
    case 'D': return !(ascii && isdigit(c));
    case 'x': return ascii && isxdigit(c);
    case 'X': return !(ascii && isxdigit(c));
    case 'c': return ascii && iscntrl(c);
    case 'C': return !(ascii && iscntrl(c));
    case 'p': return ascii && ispunct(c);
    case 'P': return !(ascii && ispunct(c));
    case 'l': return ascii && islower(c);
    case 'u': return ascii && isupper(c);
    default: return false;
  }
}

// Undoes the depth count on every one of matchnode's many returns.
struct DepthGuard
{
  BSRex *exp;
  explicit DepthGuard(BSRex *e) : exp(e) { exp->depth++; }
  ~DepthGuard() { exp->depth--; }
};

// Counts one step; false once the bound is reached (the match then gives up).
bool step(BSRex *exp)
{
  // Once set, the flag makes each later step fail too, so the recursion unwinds quickly instead of
  // trying other paths.
  if (exp->aborted)
    return false;
  if (++exp->steps > BS_REX_MAX_STEPS)
  {
    exp->aborted = true;
    return false;
  }
  return true;
}

bool in_class(BSRex *exp, BSInteger n, BSChar ch)
{
  BSInteger c = char_code(ch);
  for (; n != -1; n = exp->nodes[n].next)
  {
    // For a negated class the caller turns this false into a match, so a position returned after
    // an abort means nothing; the entry points test the flag as well as the result.
    if (!step(exp))
      return false;
    const BSRexNode &m = exp->nodes[n];
    switch (m.type)
    {
      case REX_RANGE:
        if (c >= m.left && c <= m.right)
          return true;
        break;
      case REX_CCLASS:
        if (in_cclass(m.left, ch))
          return true;
        break;
      default:
        if (c == m.type)
          return true;
    }
  }
  return false;
}

// Whether the byte at offset d from s is white space; outside the subject it is not.
bool space_at(const BSRex *exp, const BSChar *s, BSInteger d)
{
  BSInteger off = (s - exp->bol) + d;
  return off >= 0 && off < exp->eol - exp->bol && bsstd_isspace((unsigned char)exp->bol[off]);
}

bool count_fits(BSInteger n, BSInteger p0, BSInteger p1)
{
  // An exact count is tested first, so equal bounds are never read as open-ended.
  if (p0 == p1)
    return n == p0;
  if (p1 == REX_NO_MAXIMUM)
    return n >= p0;
  return n >= p0 && n <= p1;
}

// Returns the position after the match, or null. next is the node that follows in the surrounding
// pattern, -1 if none; it is used only for look-ahead and is not matched on behalf of the caller.
const BSChar *matchnode(BSRex *exp, BSInteger idx, const BSChar *str, BSInteger next);

// The nodes of one alternative, one after another.
const BSChar *match_sequence(BSRex *exp, BSInteger n, const BSChar *str)
{
  // Nodes in an alternative see only their own successors, so a repetition at its end gets -1 and
  // no look-ahead beyond the alternation.
  for (; n != -1 && str; n = exp->nodes[n].next)
    str = matchnode(exp, n, str, exp->nodes[n].next);
  return n == -1 ? str : nullptr;
}

const BSChar *matchnode(BSRex *exp, BSInteger idx, const BSChar *str, BSInteger next)
{
  if (!step(exp))
    return nullptr;
  if (exp->depth >= BS_REX_MAX_DEPTH)
  {
    exp->aborted = true;
    return nullptr;
  }
  DepthGuard guard(exp);
  const BSRexNode *node = &exp->nodes[idx];
  switch (node->type)
  {
    case REX_GREEDY:
    {
      BSInteger p0 = (node->right >> 16) & 0xFFFF, p1 = node->right & 0xFFFF, nmatches = 0;
      // good is the position after the last successful pass. It starts at str, so "a*" on "b"
      // succeeds with an empty match.
      const BSChar *s = str, *good = str;
      BSInteger greedystop = node->next != -1 ? node->next : next;
      while (p1 == REX_NO_MAXIMUM || nmatches < p1)
      {
        s = matchnode(exp, node->left, s, greedystop);
        if (!s)
          break;
        nmatches++;
        good = s;
        if (greedystop != -1)
        {
          const BSRexNode &gnode = exp->nodes[greedystop];
          // a following repetition that may match nothing can always follow: no need to look
          if (gnode.type != REX_GREEDY || ((gnode.right >> 16) & 0xFFFF) != 0)
          {
            BSInteger gnext = gnode.next != -1 ? gnode.next : (next != -1 ? exp->nodes[next].next : -1);
            // The repetition stops at the first count that fits and lets the next node match, and
            // it is not retried with another count. ".*b" searched in "abab" therefore finds "ab":
            // after one byte the 'b' already matches.
            if (matchnode(exp, greedystop, s, gnext) && count_fits(nmatches, p0, p1))
              break;
          }
        }
        // The look-ahead may have hit a bound while s is still set, so the flag is tested here
        // too.
        if (s >= exp->eol || exp->aborted)
          break;
      }
      return count_fits(nmatches, p0, p1) ? good : nullptr;
    }
    case REX_OR:
      for (;;)
      {
        // The first alternative that matches is final. "a|ab" against the whole of "ab" takes a,
        // ends one byte short and fails in bsstd_rex_matchrange.
        if (const BSChar *s = match_sequence(exp, node->left, str))
          return s;
        // a further alternation on the right is taken in this loop rather than by recursion
        const BSRexNode *right = &exp->nodes[node->right];
        if (right->type != REX_OR || right->next != -1)
          return match_sequence(exp, node->right, str);
        // Moving on to the next alternation bypasses matchnode, so the step is counted by hand.
        if (!step(exp))
          return nullptr;
        node = right;
      }
    case REX_EXPR:
    case REX_NOCAPEXPR:
    {
      BSInteger n = node->left, capture = -1;
      const BSChar *cur = str;
      // A group records only while its number is the one due. "(a)*" on "aa" therefore captures
      // the first a: the second pass finds the counter already at 2.
      if (node->type == REX_EXPR && node->right == exp->currsubexp)
      {
        capture = exp->currsubexp;
        exp->matches[capture].begin = cur;
        // Keeps the count of records that attempt must clear before the next start position.
        if (capture + 1 > exp->nrecorded)
          exp->nrecorded = capture + 1;
        exp->currsubexp++;
      }
      BSInteger counter = exp->currsubexp;
      for (; n != -1; n = exp->nodes[n].next)
      {
        // The last node of a group looks ahead past the group's end. In "(.*)b" on "ab" the
        // repetition sees the b and stops after one byte; without this it would consume the b and
        // the match would fail.
        BSInteger subnext = exp->nodes[n].next != -1 ? exp->nodes[n].next : next;
        cur = matchnode(exp, n, cur, subnext);
        if (!cur)
        {
          // begin was set before the contents were tried, so a failed group has to take it back.
          if (capture != -1)
          {
            exp->matches[capture].begin = nullptr;
            exp->matches[capture].len = 0;
          }
          return nullptr;
        }
      }
      exp->currsubexp = counter;
      if (capture != -1)
        exp->matches[capture].len = cur - exp->matches[capture].begin;
      return cur;
    }
    // Takes a single byte, line breaks included; a multi-byte UTF-8 character needs several dots.
    case REX_DOT: return str != exp->eol ? str + 1 : nullptr;
    case REX_EOL: return str == exp->eol ? str : nullptr;
    // The anchors test the ends of the range passed in, not line breaks. The script's search
    // passes its start offset as the beginning, so '^' matches there.
    case REX_BOL: return str == exp->bol ? str : nullptr;
    case REX_CLASS:
    case REX_NCLASS:
      // The range need not be zero-terminated, so the end is checked before the byte is read.
      if (str == exp->eol)
        return nullptr;
      return in_class(exp, node->left, *str) == (node->type == REX_CLASS) ? str + 1 : nullptr;
    case REX_CCLASS:
      if (str == exp->eol)
        return nullptr;
      return in_cclass(node->left, *str) ? str + 1 : nullptr;
    case REX_WB:
    {
      // Only white space separates words here: the '-' in "a-b" makes no boundary. The test
      // consumes nothing.
      bool here = space_at(exp, str, 0), after = space_at(exp, str, 1);
      bool boundary =
        (str == exp->bol && !here) || (str == exp->eol && !space_at(exp, str, -1)) || (!here && after) || (here && !after);
      return boundary == (node->left == 'b') ? str : nullptr;
    }
    case REX_MB:
    {
      if (str == exp->eol || char_code(*str) != node->left)
        return nullptr;
      // "\m()" on "(a(b))c" counts 1, 2, 1, 0 and returns the position of c. The scan may run over
      // the whole subject, so each byte costs a step.
      BSInteger nesting = 1;
      for (const BSChar *s = str + 1; s < exp->eol; s++)
      {
        if (!step(exp))
          return nullptr;
        BSInteger c = char_code(*s);
        if (c == node->right)
        {
          if (--nesting == 0)
            return s + 1;
        }
        else if (c == node->left)
          nesting++;
      }
      return nullptr;
    }
    default: return str != exp->eol && char_code(*str) == node->type ? str + 1 : nullptr;
  }
}

// One attempt from the start position: the counter from 0 and no captures left from before.
const BSChar *attempt(BSRex *exp, const BSChar *start)
{
  // Clears only the records the previous attempt wrote, which keeps a search over many start
  // positions cheap.
  memset(exp->matches, 0, BSUnsignedInteger(exp->nrecorded) * sizeof(BSRexMatch));
  exp->nrecorded = 0;
  exp->currsubexp = 0;
  return matchnode(exp, exp->first, start, -1);
}

void begin_subject(BSRex *exp, const BSChar *begin, const BSChar *end)
{
  exp->bol = begin;
  exp->eol = end;
  // The step budget covers the whole subject, shared by all start positions of a search.
  exp->steps = 0;
  exp->depth = 0;
  exp->aborted = false;
  // the previous subject's captures must not outlive it
  exp->nrecorded = exp->nsubexpr;
}
} // namespace

BSRex *bsstd_rex_compile(BSAllocPools *pools, const BSChar *pattern, const BSChar **error)
{
  BSRex *exp = (BSRex *)bs_malloc(pools, sizeof(BSRex));
  // Leaves matches null, so bsstd_rex_free can also take a pattern whose compilation failed.
  memset((void *)exp, 0, sizeof(BSRex));
  exp->pools = pools;
  BSInteger len = BSInteger(strlen(pattern));
  // A first estimate that newnode may outgrow: "abc" starts with 3 slots and needs 4 with the
  // root, so the array doubles to 6.
  exp->nallocated = len ? len : 1;
  exp->nodes = (BSRexNode *)bs_malloc(pools, BSUnsignedInteger(exp->nallocated) * sizeof(BSRexNode));
  RexCompiler c{exp, pattern};
  // Must come before parsing so that the whole match gets group number 0.
  exp->first = c.newnode(REX_EXPR);
  BSInteger root = c.list();
  if (!c.failed())
  {
    exp->nodes[exp->first].left = root;
    // Parsing also stops at an unopened ')', as in "a)", which no group is there to consume.
    if (*c.p != 0)
      c.fail("unexpected character");
  }
  if (c.failed())
  {
    if (error)
      *error = c.message;
    bsstd_rex_free(exp);
    return nullptr;
  }
  // The number of groups is known only now; the root makes it at least 1.
  exp->matches = (BSRexMatch *)bs_malloc(pools, BSUnsignedInteger(exp->nsubexpr) * sizeof(BSRexMatch));
  memset(exp->matches, 0, BSUnsignedInteger(exp->nsubexpr) * sizeof(BSRexMatch));
  return exp;
}

void bsstd_rex_free(BSRex *exp)
{
  if (!exp)
    return;
  BSAllocPools *pools = exp->pools;
  // The size has to be that of the allocation, nallocated, not the number of nodes in use.
  bs_free(pools, exp->nodes, BSUnsignedInteger(exp->nallocated) * sizeof(BSRexNode));
  if (exp->matches)
    bs_free(pools, exp->matches, BSUnsignedInteger(exp->nsubexpr) * sizeof(BSRexMatch));
  bs_free(pools, exp, sizeof(BSRex));
}

BSBool bsstd_rex_matchrange(BSRex *exp, const BSChar *begin, const BSChar *end)
{
  begin_subject(exp, begin, end);
  const BSChar *res = attempt(exp, begin);
  // The match must cover the whole range: "a" on "ab" returns false. False also stands for a match
  // that gave up, which bsstd_rex_aborted tells apart.
  return res && res == end && !exp->aborted ? BSTrue : BSFalse;
}

// The length ends at the first zero byte; text with embedded zeros needs the range form.
BSBool bsstd_rex_match(BSRex *exp, const BSChar *text) { return bsstd_rex_matchrange(exp, text, text + strlen(text)); }

BSBool bsstd_rex_searchrange(BSRex *exp, const BSChar *text_begin, const BSChar *text_end, const BSChar **out_begin,
  const BSChar **out_end)
{
  // An empty subject is never a hit here, even for "a*", which bsstd_rex_matchrange accepts on it.
  if (text_begin >= text_end)
    return BSFalse;
  begin_subject(exp, text_begin, text_end);
  // The leftmost start that matches wins, and text_end itself is not tried as a start.
  for (const BSChar *cur = text_begin; cur < text_end; cur++)
  {
    const BSChar *res = attempt(exp, cur);
    if (exp->aborted)
      break;
    if (res)
    {
      if (out_begin)
        *out_begin = cur;
      if (out_end)
        *out_end = res;
      return BSTrue;
    }
  }
  // a search that gave up reports nothing captured
  memset(exp->matches, 0, BSUnsignedInteger(exp->nsubexpr) * sizeof(BSRexMatch));
  return BSFalse;
}

BSBool bsstd_rex_search(BSRex *exp, const BSChar *text, const BSChar **out_begin, const BSChar **out_end)
{
  return bsstd_rex_searchrange(exp, text, text + strlen(text), out_begin, out_end);
}

// Counts the whole match as well, so "(a)(b)" gives 3.
BSInteger bsstd_rex_getsubexpcount(BSRex *exp) { return exp->nsubexpr; }

// A group that took no part in the match is still returned with true, but its begin is null, so
// callers must test begin before using it.
BSBool bsstd_rex_getsubexp(BSRex *exp, BSInteger n, BSRexMatch *subexp)
{
  if (n < 0 || n >= exp->nsubexpr)
    return BSFalse;
  *subexp = exp->matches[n];
  return BSTrue;
}

BSBool bsstd_rex_aborted(BSRex *exp) { return exp->aborted ? BSTrue : BSFalse; }
