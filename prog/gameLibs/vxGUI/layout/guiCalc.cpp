// The coordinate calculator: compiling expression texts into coordinates, their cache keyed by
// interned address, and evaluating a coordinate for an object.
#include <vxGUI/vxGuiCalc.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

#include <algorithm>
#include <math.h>
#include <stddef.h>
#include <string.h>

namespace vxgui
{
namespace
{
constexpr float TINY = 1e-6f;
// Bounds of what one text may nest: parentheses and constants inside each other, and how far
// up an ancestor chain reaches. Deeper texts fail like unknown names.
constexpr int MAX_DEPTH = 16;
constexpr int MAX_LEVELS = 8;

bool is_item_separator(char c) { return c == ',' || c == ':' || c == ';'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }

int hex_digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A chain level while compiling: the twelve factors of CalcNode in its order.
enum : int
{
  LV_W = 0,
  LV_H = 1,
  LV_X = 2,
  LV_Y = 3,
  LV_PADDING = 4,
  LV_MARGIN = 8,
  LV_COUNT = 12,
};
struct Level
{
  float v[LV_COUNT];
};

// A term while compiling: the factors of w, h, pw, ph, fw, fh, the constant, the flags that say
// which were named, and the chain (level 0 the object itself when CHAIN_FROM_SELF is set).
struct Term
{
  enum : int
  {
    F_W,
    F_H,
    F_PW,
    F_PH,
    F_FW,
    F_FH,
    F_CONST,
    F_COUNT
  };
  float f[F_COUNT];
  uint32_t flags;
  int levels;
  Level chain[MAX_LEVELS];

  void setZero()
  {
    // The factors, flags and level count are the term's head, cleared as one block.
    static_assert(offsetof(Term, flags) == sizeof(f) && offsetof(Term, chain) == sizeof(f) + 8);
    memset(static_cast<void *>(this), 0, offsetof(Term, chain));
  }
  bool isConstant() const { return flags == 0; }
  void scale(float k)
  {
    for (float &v : f)
      v *= k;
    for (int l = 0; l < levels; l++)
      for (float &v : chain[l].v)
        v *= k;
  }
};

// Copies only the chain levels in use; the factors, flags and level count in one block.
void assign(Term &dst, const Term &src)
{
  memcpy(&dst, &src, offsetof(Term, chain));
  if (src.levels)
    memcpy(dst.chain, src.chain, size_t(src.levels) * sizeof(Level));
}

// The object level in front of a chain that starts at the parent.
bool prepend_self_level(Term &t)
{
  if (t.levels >= MAX_LEVELS)
    return false;
  for (int l = t.levels; l > 0; l--)
    t.chain[l] = t.chain[l - 1];
  t.chain[0] = Level{};
  t.levels++;
  t.flags |= CalcCoord::CHAIN_FROM_SELF;
  return true;
}

bool add_terms(Term &a, const Term &b_in)
{
  const Term *b = &b_in;
  Term aligned;
  if (a.levels && b->levels && ((a.flags ^ b->flags) & CalcCoord::CHAIN_FROM_SELF))
  {
    if (!(a.flags & CalcCoord::CHAIN_FROM_SELF))
    {
      if (!prepend_self_level(a))
        return false;
    }
    else
    {
      assign(aligned, *b);
      if (!prepend_self_level(aligned))
        return false;
      b = &aligned;
    }
  }
  for (int i = 0; i < Term::F_COUNT; i++)
    a.f[i] += b->f[i];
  for (int l = 0; l < b->levels; l++)
  {
    if (l >= a.levels)
      memset(&a.chain[l], 0, sizeof(Level));
    for (int k = 0; k < LV_COUNT; k++)
      a.chain[l].v[k] += b->chain[l].v[k];
  }
  if (b->levels > a.levels)
    a.levels = b->levels;
  a.flags |= b->flags;
  return true;
}

enum Op : int
{
  OP_NONE,
  OP_ADD,
  OP_MUL,
  OP_DIV,
  OP_IDIV,
  OP_PERCENT,
  OP_MAX,
  OP_MIN,
};

int op_class(int op)
{
  switch (op)
  {
    case OP_MIN: return -1;
    case OP_ADD:
    case OP_MAX: return 0;
    case OP_PERCENT: return 1;
    default: return 2;
  }
}

// a := a op b; false for a combination the language does not define.
bool apply_op(Term &a, int op, const Term &b)
{
  switch (op)
  {
    case OP_ADD: return add_terms(a, b);
    case OP_MUL:
    case OP_PERCENT:
    {
      float k = op == OP_PERCENT ? 0.01f : 1.0f;
      if (b.isConstant())
        a.scale(b.f[Term::F_CONST] * k);
      else if (a.isConstant())
      {
        float c = a.f[Term::F_CONST];
        assign(a, b);
        a.scale(c * k);
      }
      else
        return false;
      return true;
    }
    case OP_DIV:
      if (!b.isConstant() || fabsf(b.f[Term::F_CONST]) < TINY)
        return false;
      a.scale(1.0f / b.f[Term::F_CONST]);
      return true;
    case OP_IDIV:
      if (!a.isConstant() || !b.isConstant() || fabsf(b.f[Term::F_CONST]) < TINY)
        return false;
      a.f[Term::F_CONST] = floorf(a.f[Term::F_CONST] / b.f[Term::F_CONST]);
      return true;
    case OP_MAX:
    case OP_MIN:
    {
      if (!a.isConstant() || !b.isConstant())
        return false;
      float x = a.f[Term::F_CONST], y = b.f[Term::F_CONST];
      a.f[Term::F_CONST] = op == OP_MAX ? (x > y ? x : y) : (x < y ? x : y);
      return true;
    }
    default: return false;
  }
}

template <size_t N>
bool starts_with(const char *p, const char *end, const char (&word)[N])
{
  return size_t(end - p) >= N - 1 && memcmp(p, word, N - 1) == 0;
}

// Which side factors a side name sets: left, top, right, bottom, x (left and right), y (top and
// bottom). Returns the name's length, 0 for none. The first letter picks the one name to
// compare, so that every comparison has a fixed length.
int side_name(const char *p, const char *end, bool sides[4])
{
  auto set = [&](bool l, bool t, bool r, bool b, int len) {
    sides[0] = l, sides[1] = t, sides[2] = r, sides[3] = b;
    return len;
  };
  switch (p < end ? *p : 0)
  {
    case 'l': return starts_with(p, end, "left") ? set(true, false, false, false, 4) : 0;
    case 't': return starts_with(p, end, "top") ? set(false, true, false, false, 3) : 0;
    case 'r': return starts_with(p, end, "right") ? set(false, false, true, false, 5) : 0;
    case 'b': return starts_with(p, end, "bottom") ? set(false, false, false, true, 6) : 0;
    case 'x': return set(true, false, true, false, 1);
    case 'y': return set(false, true, false, true, 1);
    default: return 0;
  }
}

// The length of "margin." (kind 0) or "padding." (kind 1) at p, 0 for neither.
int side_prefix(const char *p, const char *end, int &kind)
{
  if (p < end && *p == 'm' && starts_with(p, end, "margin."))
    return kind = 0, 7;
  if (p < end && *p == 'p' && starts_with(p, end, "padding."))
    return kind = 1, 8;
  return 0;
}

float parse_number(const char *&p, const char *end)
{
  // The integer digits in an integer while the value stays below 2^53, where every step of the
  // double sum below is exact: the same value, without a floating multiply-add per digit.
  uint64_t whole = 0;
  const char *q = p, *exact_end = end - p > 15 ? p + 15 : end;
  while (q < exact_end && is_digit(*q))
    whole = whole * 10 + uint64_t(*q++ - '0');
  p = q;
  double v = double(whole);
  while (p < end && is_digit(*p))
    v = v * 10 + (*p++ - '0');
  if (p < end && *p == '.')
  {
    p++;
    double scale = 0.1;
    while (p < end && is_digit(*p))
    {
      v += (*p++ - '0') * scale;
      scale *= 0.1;
    }
  }
  return float(v);
}

// The levels as linked nodes in the caller's array.
CalcNode *link_chain(const Level *levels, int count, CalcNode *nodes)
{
  CalcNode *head = nullptr, **tail = &head;
  for (int l = 0; l < count; l++)
  {
    CalcNode *n = &nodes[l];
    n->next = nullptr;
    const float *v = levels[l].v;
    n->width = v[LV_W];
    n->height = v[LV_H];
    n->posX = v[LV_X];
    n->posY = v[LV_Y];
    memcpy(n->padding, v + LV_PADDING, sizeof(n->padding));
    memcpy(n->margin, v + LV_MARGIN, sizeof(n->margin));
    n->used = 0;
    for (int k = 0; k < LV_COUNT; k++)
      n->used |= v[k] != 0 ? 1u << k : 0u;
    *tail = n;
    tail = &n->next;
  }
  return head;
}

float flush_tiny(float v) { return fabsf(v) < TINY ? 0.0f : v; }

// A coordinate's factors and flags from a compiled term's (flushed) factors.
void set_factors(CalcCoord &c, const float *f)
{
  c.wFactor = f[Term::F_W];
  c.hFactor = f[Term::F_H];
  c.pwFactor = f[Term::F_PW];
  c.phFactor = f[Term::F_PH];
  c.fwFactor = f[Term::F_FW];
  c.fhFactor = f[Term::F_FH];
  c.constant = f[Term::F_CONST];
  auto bit = [](float factor, uint32_t flag) { return factor != 0 ? flag : 0u; };
  c.flags = bit(c.wFactor, CalcCoord::USES_W) | bit(c.hFactor, CalcCoord::USES_H) | bit(c.pwFactor, CalcCoord::USES_PW) |
            bit(c.phFactor, CalcCoord::USES_PH) | bit(c.fwFactor, CalcCoord::USES_FW) | bit(c.fhFactor, CalcCoord::USES_FH);
}

// An item's compiled term with a chain made ready for its coordinate: tiny factors flushed to
// zero, and a chain that is only the parent's size folded into the parent's factors.
__attribute__((noinline)) void settle_chain(Term &t)
{
  for (float &v : t.f)
    v = flush_tiny(v);
  for (int l = 0; l < t.levels; l++)
    for (float &v : t.chain[l].v)
      v = flush_tiny(v);
  // One parent level of nothing but width and height is the parent's size: «p.w» is «pw».
  if (t.levels == 1 && !(t.flags & CalcCoord::CHAIN_FROM_SELF))
  {
    bool only_size = true;
    for (int k = LV_X; k < LV_COUNT; k++)
      only_size = only_size && t.chain[0].v[k] == 0;
    if (only_size)
    {
      t.f[Term::F_PW] = flush_tiny(t.f[Term::F_PW] + t.chain[0].v[LV_W]);
      t.f[Term::F_PH] = flush_tiny(t.f[Term::F_PH] + t.chain[0].v[LV_H]);
      t.levels = 0;
    }
  }
}

// Where a coordinate's chain nodes follow it in the calculator's memory.
constexpr size_t COORD_BYTES = (sizeof(CalcCoord) + 15) & ~size_t(15);
size_t staged_bytes(int levels) { return (COORD_BYTES + size_t(levels) * sizeof(CalcNode) + 15) & ~size_t(15); }

// The coordinate of an item's compiled term, where both compilers end, written at mem (room for
// staged_bytes of the term's levels) with its chain after it. Written in place rather than
// returned: a copy read in wider pieces than it was just written in waits for the writes.
inline __attribute__((always_inline)) CalcCoord *stage_coord(Term &t, void *mem)
{
  // Nearly every term has no chain.
  if (t.levels)
    settle_chain(t);
  else
    for (float &v : t.f)
      v = flush_tiny(v);
  CalcCoord *c = new (mem) CalcCoord;
  set_factors(*c, t.f);
  if (t.levels)
  {
    c->flags |= CalcCoord::HAS_CHAIN | (t.flags & CalcCoord::CHAIN_FROM_SELF);
    c->chain = link_chain(t.chain, t.levels, reinterpret_cast<CalcNode *>(static_cast<char *>(mem) + COORD_BYTES));
  }
  return c;
}

// The debug line of a text that cannot be read, from where reading failed to the end.
void log_unreadable(const char *at, const char *end)
{
  char text[256];
  size_t n = std::min(size_t(end - at), sizeof(text) - 1);
  memcpy(text, at, n);
  text[n] = 0;
  const char *shown = text;
  logdbg_ctx("<%s>", shown);
}

bool same_node(const CalcNode &a, const CalcNode &b)
{
  return a.width == b.width && a.height == b.height && a.posX == b.posX && a.posY == b.posY &&
         memcmp(a.padding, b.padding, sizeof(a.padding)) == 0 && memcmp(a.margin, b.margin, sizeof(a.margin)) == 0;
}

bool same_coord(const CalcCoord &a, const CalcCoord &b)
{
  if (a.flags != b.flags || a.wFactor != b.wFactor || a.hFactor != b.hFactor || a.pwFactor != b.pwFactor ||
      a.phFactor != b.phFactor || a.fwFactor != b.fwFactor || a.fhFactor != b.fhFactor || a.constant != b.constant)
    return false;
  const CalcNode *x = a.chain, *y = b.chain;
  for (; x && y; x = x->next, y = y->next)
    if (!same_node(*x, *y))
      return false;
  return !x && !y;
}

uint32_t bits_of(float v)
{
  uint32_t bits;
  memcpy(&bits, &v, sizeof(bits));
  return bits;
}

uint64_t pair_of(float lo, float hi) { return uint64_t(bits_of(lo)) | uint64_t(bits_of(hi)) << 32; }

// Independent products of the fields' pairs, so that they overlap instead of waiting on each
// other.
uint32_t coord_hash(const CalcCoord &c)
{
  uint64_t h = (pair_of(c.constant, 0) | uint64_t(c.flags) << 32) * 0x9E3779B97F4A7C15ull +
               pair_of(c.wFactor, c.hFactor) * 0xC2B2AE3D27D4EB4Full +
               pair_of(c.pwFactor, c.phFactor) * 0x165667B19E3779F9ull +
               pair_of(c.fwFactor, c.fhFactor) * 0xD6E8FEB86659FD93ull;
  for (const CalcNode *n = c.chain; n; n = n->next)
  {
    // The level's products are independent too; the fold between levels tells them apart.
    h = (h ^ (h >> 29)) * 0x9E3779B97F4A7C15ull + pair_of(n->width, n->height) * 0xC2B2AE3D27D4EB4Full +
        pair_of(n->posX, n->posY) * 0x165667B19E3779F9ull + pair_of(n->padding[0], n->margin[0]) * 0xD6E8FEB86659FD93ull +
        pair_of(n->padding[1], n->margin[1]) * 0xFF51AFD7ED558CCDull +
        pair_of(n->padding[2], n->margin[2]) * 0xC4CEB9FE1A85EC53ull +
        pair_of(n->padding[3], n->margin[3]) * 0x2545F4914F6CDD1Dull;
  }
  // A product carries a bit only upwards: the high bits are folded down and mixed once more, or
  // factors that differ in their upper bits alone (200.5 and 202.5) would share their slots.
  h ^= h >> 31;
  h *= 0x94D049BB133111EBull;
  return uint32_t(h >> 32);
}

// What the parent gives "pw" (axis 0) and "ph" (axis 1) for obj: the whole element for an object
// out of the flow, the content less the paddings for a positioned one, and for one in the flow
// also less its own margins and the parent's scroll bar.
// The position mode is set on every object and its id is small, so it is nearly always the
// first pair.
int dyn_int(const DynProps &d, int id, int def)
{
  if (!d.props.empty() && d.props[0].id == id)
    return int(d.props[0].value);
  int i = d.find(id);
  return i >= 0 ? int(d.props[i].value) : def;
}

inline __attribute__((always_inline)) float parent_extent(Object *obj, Object *parent, int axis)
{
  const IRenderElem *pe = parent->re;
  int mode = dyn_int(obj->dynProps, PROP_POSITION, POS_STATIC);
  if (mode == POS_ABSOLUTE || mode == POS_ROOT)
    return float(axis ? pe->h : pe->w);
  int content = axis ? pe->h : pe->w;
  if (parent->eventMask & BM_COMMAND)
  {
    int v = 0;
    if (parent->sendBhvCommand(axis ? BhvCmd::GetContentHeight : BhvCmd::GetContentWidth, VT_INT, &v))
      content = v;
  }
  int r = content - pe->padding[axis] - pe->padding[axis + 2];
  if (mode == POS_STATIC)
  {
    if (obj->re)
      r -= obj->re->margin[axis] + obj->re->margin[axis + 2];
    if ((pe->flags & (RE_SCROLL_X | RE_SCROLL_Y)) && (parent->eventMask & BM_COMMAND))
    {
      int bar = 0;
      if (parent->sendBhvCommand(BhvCmd::ScrollBar, VT_INT, &bar))
        r -= bar;
    }
  }
  return float(r);
}

// The terms of an element's geometry and sides, each group summed in the order of
// v + (w*width + h*height + x*posX + y*posY) + (padding*factor + margin*factor) for each side.
// Only the factors that are not zero are read: a zero factor's term adds a zero, which leaves
// these sums as they are (they never hold -0), so the value is that of every term to the bit.
float elem_terms(const IRenderElem *e, const CalcNode &n, bool with_geometry)
{
  const uint32_t used = n.used & (with_geometry ? 0xFFFu : 0xFF0u);
  float v = 0;
  if (uint32_t geometry = used & 0xFu)
  {
    const float factor[4] = {n.width, n.height, n.posX, n.posY};
    const int32_t of[4] = {e->w, e->h, e->x, e->y};
    int k = __builtin_ctz(geometry);
    float g = float(of[k]) * factor[k];
    for (geometry &= geometry - 1; geometry; geometry &= geometry - 1)
    {
      k = __builtin_ctz(geometry);
      g += float(of[k]) * factor[k];
    }
    v += g;
  }
  for (uint32_t sides = (used >> 4 | used >> 8) & 0xFu; sides; sides &= sides - 1)
  {
    const int i = __builtin_ctz(sides);
    const bool padding = used & (0x10u << i), margin = used & (0x100u << i);
    if (padding && margin)
      v += float(e->padding[i]) * n.padding[i] + float(e->margin[i]) * n.margin[i];
    else if (padding)
      v += float(e->padding[i]) * n.padding[i];
    else
      v += float(e->margin[i]) * n.margin[i];
  }
  return v;
}

// The whole evaluation, for coordinates that name spring units or an ancestor chain; kept
// apart so that the common kinds below stay a short function.
__attribute__((noinline)) float eval_full(const CalcCoord &c, Object *obj)
{
  float v = c.constant;
  const uint32_t f = c.flags;
  // What a relayout of one subtree must know it read from outside (see ObjScene::contextReads).
  if (ObjScene *sc = obj->scene;
      sc && ((f & CalcCoord::HAS_CHAIN) ||
              ((f & (CalcCoord::USES_PW | CalcCoord::USES_PH | CalcCoord::USES_FW | CalcCoord::USES_FH)) &&
                obj == sc->layoutScope)))
    sc->contextReads++;
  if ((f & (CalcCoord::USES_W | CalcCoord::USES_H)) && obj->re)
    v += float(obj->re->w) * c.wFactor + float(obj->re->h) * c.hFactor;
  Object *parent = obj->parent;
  if ((f & (CalcCoord::USES_PW | CalcCoord::USES_PH)) && parent && parent->re)
  {
    if (f & CalcCoord::USES_PW)
      v += parent_extent(obj, parent, 0) * c.pwFactor;
    if (f & CalcCoord::USES_PH)
      v += parent_extent(obj, parent, 1) * c.phFactor;
  }
  if (f & (CalcCoord::USES_FW | CalcCoord::USES_FH))
  {
    if (!parent)
    {
      if (obj->scene)
        obj->scene->flags |= SF_CHANGED;
    }
    else
    {
      if (f & CalcCoord::USES_FW)
      {
        v += float(dyn_int(parent->dynProps, PROP_SPRING_WIDTH, 0)) * c.fwFactor;
        obj->setStateBits(OS_WIDTH_SPRING, 0);
      }
      if (f & CalcCoord::USES_FH)
      {
        v += float(dyn_int(parent->dynProps, PROP_SPRING_HEIGHT, 0)) * c.fhFactor;
        obj->setStateBits(OS_HEIGHT_SPRING, 0);
      }
    }
  }
  if (f & CalcCoord::HAS_CHAIN)
  {
    const CalcNode *n = c.chain;
    if ((f & CalcCoord::CHAIN_FROM_SELF) && n)
    {
      if (obj->re)
        v += elem_terms(obj->re, *n, false);
      n = n->next;
    }
    for (const Object *a = parent; n && a; a = a->parent, n = n->next)
      if (a->re)
        v += elem_terms(a->re, *n, true);
  }
  return v;
}
// The parent's terms by parent_extent, added to v.
__attribute__((noinline)) float eval_parent_terms(const CalcCoord &c, Object *obj, Object *parent, float v)
{
  if (c.flags & CalcCoord::USES_PW)
    v += parent_extent(obj, parent, 0) * c.pwFactor;
  if (c.flags & CalcCoord::USES_PH)
    v += parent_extent(obj, parent, 1) * c.phFactor;
  return v;
}
} // namespace

namespace
{
// The layout scope and read count of a calculator without a scene: no object is the scope.
const Object *const no_scope = nullptr;
uint32_t no_reads = 0;
// The key of an empty recent slot: no text is at this address.
const char *const no_text = reinterpret_cast<const char *>(uintptr_t(1));
} // namespace

Calculator::Calculator(ObjScene *owner) :
  scene(owner),
  evalScene(owner),
  scopeOf(owner ? &owner->layoutScope : &no_scope),
  readsOf(owner ? &owner->contextReads : &no_reads)
{
  forgetRecent();
}

void Calculator::forgetRecent()
{
  for (Recent &r : recent)
    r = Recent{{no_text, {-1, -1, -1, -1}}, nullptr};
}

float Calculator::parentTerms(const CalcCoord &c, const Object *obj, float v)
{
  return eval_parent_terms(c, const_cast<Object *>(obj), obj->parent, v);
}

float CalcCoord::eval(const Object *cobj) const
{
  const uint32_t f = flags;
  if (!cobj || !f)
    return constant;
  // Evaluation records on the object that it depends on its parent's spring units.
  Object *obj = const_cast<Object *>(cobj);
  if (f & (USES_FW | USES_FH | HAS_CHAIN))
    return eval_full(*this, obj);
  // Only the object's and its parent's sizes: what nearly every layout text names.
  // Each axis only when named: a term of a zero factor adds a zero, which leaves these sums as
  // they are (they never hold -0), so the values are those of every term to the bit.
  float v = constant;
  const IRenderElem *e = obj->re;
  if (e)
    switch (f & (USES_W | USES_H))
    {
      case USES_W: v += float(e->w) * wFactor; break;
      case USES_H: v += float(e->h) * hFactor; break;
      case USES_W | USES_H: v += float(e->w) * wFactor + float(e->h) * hFactor; break;
      default: break;
    }
  if (f & (USES_PW | USES_PH))
  {
    if (ObjScene *sc = obj->scene; sc && obj == sc->layoutScope)
      sc->contextReads++;
    Object *parent = obj->parent;
    if (!parent || !parent->re)
      return v;
    const IRenderElem *pe = parent->re;
    const DynProps &d = obj->dynProps;
    // The parent's content as parent_extent gives it, for a parent without a behaviour that
    // answers for its content and an object whose position mode is its first pair.
    if ((parent->eventMask & BM_COMMAND) || d.props.empty() || d.props[0].id != PROP_POSITION)
      return eval_parent_terms(*this, obj, parent, v);
    const int mode = int(d.props[0].value);
    const bool inside = mode != POS_ABSOLUTE && mode != POS_ROOT, in_flow = inside && mode == POS_STATIC && e;
    if (f & USES_PW)
    {
      int pw = pe->w;
      if (inside)
        pw -= pe->padding[0] + pe->padding[2];
      if (in_flow)
        pw -= e->margin[0] + e->margin[2];
      v += float(pw) * pwFactor;
    }
    if (f & USES_PH)
    {
      int ph = pe->h;
      if (inside)
        ph -= pe->padding[1] + pe->padding[3];
      if (in_flow)
        ph -= e->margin[1] + e->margin[3];
      v += float(ph) * phFactor;
    }
  }
  return v;
}

// Compiles one level of an item: a window of at most three terms and two operators, reduced
// by operator class as each third term arrives.
struct CalcCompiler
{
  Calculator &calc;
  bool failed = false;
  int depth = 0;

  explicit CalcCompiler(Calculator &c) : calc(c) {}

  void fail(const char *at, const char *end)
  {
    if (failed)
      return;
    failed = true;
    log_unreadable(at, end);
  }

  // The window's first term is the level's result itself, and the other two trade places
  // instead of being copied: a reduction moves no term.
  struct Window
  {
    explicit Window(Term &out) : t{&out, &spare[0], &spare[1]} {}
    Term *t[3];
    int op[2] = {OP_NONE, OP_NONE};
    int count = 0;
    int pending = OP_NONE;
    Term spare[2];
  };

  // Where the next term is written (terms are made in place), then taken in by push; two
  // terms without an operator between them multiply.
  static Term &slot(Window &w) { return *w.t[w.count]; }
  void push(Window &w)
  {
    if (w.count == 0)
    {
      w.count = 1;
      return;
    }
    w.op[w.count - 1] = w.pending == OP_NONE ? OP_MUL : w.pending;
    w.pending = OP_NONE;
    if (++w.count < 3)
      return;
    bool ok;
    if (op_class(w.op[1]) > op_class(w.op[0]))
      ok = apply_op(*w.t[1], w.op[1], *w.t[2]);
    else
    {
      ok = apply_op(*w.t[0], w.op[0], *w.t[1]);
      std::swap(w.t[1], w.t[2]);
      w.op[0] = w.op[1];
    }
    w.count = 2;
    // An undefined combination met while reducing leaves the whole coordinate zero.
    if (!ok)
      failed = true;
  }

  // The level's result is left in its first term, the out of compile().
  static void finish(Window &w)
  {
    if (w.count == 0)
    {
      w.t[0]->setZero();
      return;
    }
    // An undefined last combination keeps its left operand («pw*pw» is the parent width).
    if (w.count == 2)
      apply_op(*w.t[0], w.op[0], *w.t[1]);
  }

  static void factor_term(Term &t, int factor, uint32_t flag, float sign)
  {
    t.setZero();
    t.f[factor] = sign;
    t.flags = flag;
  }
  static void constant_term(Term &t, float v)
  {
    t.setZero();
    t.f[Term::F_CONST] = v;
  }

  // An ancestor name after "p." or "parent." (levels up counted already); its length, 0 when
  // the name is not one.
  static int ancestor_name(const char *p, const char *end, Level &lv)
  {
    memset(&lv, 0, sizeof(lv));
    // The longer geometry names before their one-letter forms.
    switch (p < end ? *p : 0)
    {
      case 'w': lv.v[LV_W] = 1; return starts_with(p, end, "width") ? 5 : 1;
      case 'h': lv.v[LV_H] = 1; return starts_with(p, end, "height") ? 6 : 1;
      case 'p':
        if (starts_with(p, end, "pos.x") || starts_with(p, end, "pos.y"))
        {
          lv.v[p[4] == 'x' ? LV_X : LV_Y] = 1;
          return 5;
        }
        break;
      default: break;
    }
    int kind = 0;
    int n = side_prefix(p, end, kind);
    if (!n)
      return 0;
    bool sides[4];
    int s = side_name(p + n, end, sides);
    if (!s)
      return 0;
    for (int i = 0; i < 4; i++)
      if (sides[i])
        lv.v[(kind ? LV_PADDING : LV_MARGIN) + i] = 1;
    return n + s;
  }

  // A name at p; on success p moves past it and term holds it (has_term false for a unit that
  // adds nothing). False for an unknown name.
  bool name(const char *&p, const char *end, float sign, Term &term, bool &has_term)
  {
    has_term = true;
    // No other name starts with "w" or "h": the commonest names are settled first.
    if (*p == 'w' || *p == 'h')
    {
      factor_term(term, *p == 'w' ? Term::F_W : Term::F_H, *p == 'w' ? CalcCoord::USES_W : CalcCoord::USES_H, sign);
      p++;
      return true;
    }
    char second = p + 1 < end ? p[1] : 0;
    // The two-letter names first: "px" (a unit), "pw", "ph", "fw", "fh", "sw", "sh".
    if ((*p == 'p' || *p == 'f' || *p == 's') && (second == 'w' || second == 'h' || (*p == 'p' && second == 'x')))
    {
      p += 2;
      if (second == 'x')
        has_term = false;
      else if (p[-2] == 's')
        constant_term(term, float(second == 'w' ? calc.rootWidth : calc.rootHeight) * sign);
      else if (p[-2] == 'p')
        factor_term(term, second == 'w' ? Term::F_PW : Term::F_PH, second == 'w' ? CalcCoord::USES_PW : CalcCoord::USES_PH,
          sign);
      else
        factor_term(term, second == 'w' ? Term::F_FW : Term::F_FH, second == 'w' ? CalcCoord::USES_FW : CalcCoord::USES_FH,
          sign);
      return true;
    }
    if (*p == 'p' && (second == '.' || starts_with(p, end, "parent.")))
    {
      const char *after_first = p + (p[1] == '.' ? 2 : 7);
      const char *q = after_first;
      int levels = 1;
      for (;;)
      {
        if (starts_with(q, end, "p."))
          q += 2;
        else if (starts_with(q, end, "parent."))
          q += 7;
        else
          break;
        levels++;
      }
      Level lv;
      int n = ancestor_name(q, end, lv);
      if (!n)
      {
        // Not an ancestor name: what follows the first prefix is read on as ordinary text.
        p = after_first;
        has_term = false;
        return true;
      }
      if (levels > MAX_LEVELS)
        return false;
      term.setZero();
      term.levels = levels;
      // One parent level is nearly every chain: cleared by fixed-size stores, not by a memset of
      // a length known only now, which is slow to start.
      if (levels == 1)
        term.chain[0] = Level{};
      else
        memset(term.chain, 0, sizeof(Level) * size_t(levels));
      for (int k = 0; k < LV_COUNT; k++)
        term.chain[levels - 1].v[k] = lv.v[k] * sign;
      term.flags = CalcCoord::HAS_CHAIN;
      p = q + n;
      return true;
    }
    int kind = 0;
    if (int n = side_prefix(p, end, kind))
    {
      bool sides[4];
      int s = side_name(p + n, end, sides);
      if (!s)
        return false;
      term.setZero();
      term.levels = 1;
      memset(&term.chain[0], 0, sizeof(Level));
      for (int i = 0; i < 4; i++)
        if (sides[i])
          term.chain[0].v[(kind ? LV_PADDING : LV_MARGIN) + i] = sign;
      term.flags = CalcCoord::HAS_CHAIN | CalcCoord::CHAIN_FROM_SELF;
      p += n + s;
      return true;
    }
    return false;
  }

  // Compiles [p, end) with the given starting sign into out. A nested level ends after its
  // ")"; the outermost ignores what follows a ")". Returns where reading stopped.
  const char *compile(const char *p, const char *end, float sign, bool nested, Term &out)
  {
    Window w(out);
    bool number_read = false;
    while (p < end && !failed)
    {
      char c = *p;
      if (is_digit(c))
      {
        if (!number_read)
        {
          constant_term(slot(w), parse_number(p, end) * sign);
          sign = 1;
          push(w);
        }
        else
          p++;
        number_read = true;
        continue;
      }
      if (c == '.')
      {
        // A "." that follows no digits suppresses the digits after it («.5» is no term).
        number_read = true;
        p++;
        continue;
      }
      number_read = false;
      switch (c)
      {
        case ' ':
        case '\t':
        case ',':
        case ':':
        case ';': p++; continue;
        case '(':
        {
          if (depth >= MAX_DEPTH)
          {
            fail(p, end);
            continue;
          }
          depth++;
          // The sign in front of "(" is the starting sign of the parenthesised text, so it
          // applies to that text's first term only («-(1+2)» is 1): the language says so and
          // leaves it there.
          p = compile(p + 1, end, sign, true, slot(w));
          depth--;
          sign = 1;
          if (!failed)
            push(w);
          continue;
        }
        case ')': finish(w); return nested ? p + 1 : end;
        case '-': sign = -sign; [[fallthrough]];
        case '+':
          if (w.count)
            w.pending = OP_ADD;
          p++;
          continue;
        case '*':
        case '/':
        case '\\':
          if (w.count)
            w.pending = c == '*' ? OP_MUL : c == '/' ? OP_DIV : OP_IDIV;
          p++;
          continue;
        case '%':
          if (w.count)
          {
            w.pending = OP_PERCENT;
            constant_term(slot(w), 1);
            push(w);
          }
          p++;
          continue;
        case '$':
          if (w.count && (starts_with(p, end, "$max ") || starts_with(p, end, "$min ")))
          {
            w.pending = p[2] == 'a' ? OP_MAX : OP_MIN;
            p += 5;
            continue;
          }
          fail(p, end);
          continue;
        case '@':
        {
          const char *q = p + 1;
          while (q < end && is_name_char(*q))
            q++;
          char const_name[256];
          size_t n = std::min(size_t(q - p - 1), sizeof(const_name) - 1);
          memcpy(const_name, p + 1, n);
          const_name[n] = 0;
          const char *value = n && calc.scene ? calc.scene->getConstantValue(const_name) : nullptr;
          if (!value)
          {
            // No such constant: the name is read as if the "@" were not there.
            p++;
            continue;
          }
          if (depth >= MAX_DEPTH)
          {
            fail(p, end);
            continue;
          }
          depth++;
          Term &term = slot(w);
          compile(value, value + strlen(value), 1, false, term);
          depth--;
          if (failed)
            continue;
          term.scale(sign);
          sign = 1;
          push(w);
          p = q;
          continue;
        }
        default: break;
      }
      bool has_term = false;
      if (!name(p, end, sign, slot(w), has_term))
      {
        fail(p, end);
        continue;
      }
      if (has_term)
      {
        sign = 1;
        push(w);
      }
    }
    if (!failed)
      finish(w);
    return end;
  }
};

namespace
{
// The items texts are made of: numbers, the object's, parent's, spring and screen sizes, the
// operators and parentheses, ancestors ("p.w", "parent.p.margin.x"), the object's own sides
// ("margin.left"), "$max" and "$min", constants and unknown names. They are read in one pass up
// to the item's end, each byte sorted by a table. The steps are CalcCompiler's on the same terms,
// so both give the same coordinate, to the bit, and log the same line; the reader gives up (and
// the item goes to CalcCompiler from its start) only for a "#" item and for a constant whose
// value CalcCompiler reads otherwise than an item (one with a separator or a "#").

// What a byte is to the flat reader.
enum : uint8_t
{
  FC_UNKNOWN,
  FC_END,
  FC_DIGIT,
  FC_DOT,
  FC_BLANK,
  FC_PLUS,
  FC_MINUS,
  FC_MUL,
  FC_DIV,
  FC_IDIV,
  FC_PERCENT,
  FC_OPEN,
  FC_CLOSE,
  FC_W,
  FC_H,
  FC_P,
  FC_F,
  FC_S,
  FC_M,
  FC_DOLLAR,
  FC_AT,
  FC_HASH,
};

struct FlatClasses
{
  uint8_t of[256] = {};
  constexpr FlatClasses()
  {
    of[0] = of[uint8_t(',')] = of[uint8_t(':')] = of[uint8_t(';')] = FC_END;
    for (int c = '0'; c <= '9'; c++)
      of[c] = FC_DIGIT;
    of[uint8_t('.')] = FC_DOT;
    of[uint8_t(' ')] = of[uint8_t('\t')] = FC_BLANK;
    of[uint8_t('+')] = FC_PLUS;
    of[uint8_t('-')] = FC_MINUS;
    of[uint8_t('*')] = FC_MUL;
    of[uint8_t('/')] = FC_DIV;
    of[uint8_t('\\')] = FC_IDIV;
    of[uint8_t('%')] = FC_PERCENT;
    of[uint8_t('(')] = FC_OPEN;
    of[uint8_t(')')] = FC_CLOSE;
    of[uint8_t('w')] = FC_W;
    of[uint8_t('h')] = FC_H;
    of[uint8_t('p')] = FC_P;
    of[uint8_t('f')] = FC_F;
    of[uint8_t('s')] = FC_S;
    of[uint8_t('m')] = FC_M;
    of[uint8_t('$')] = FC_DOLLAR;
    of[uint8_t('@')] = FC_AT;
    of[uint8_t('#')] = FC_HASH;
  }
};
constexpr FlatClasses flat_classes;

bool is_item_end(char c) { return flat_classes.of[uint8_t(c)] == FC_END; }

// Whether word is at p. The text ends in a zero and the words hold no byte that ends an item,
// so the first difference comes at the item's end at the latest: no bound is needed.
template <size_t N>
bool word_at(const char *p, const char (&word)[N])
{
  for (size_t i = 0; i + 1 < N; i++)
    if (p[i] != word[i])
      return false;
  return true;
}

// side_name without a bound: the length of the side name at p, 0 for none; sides as it sets them.
int flat_side_name(const char *p, bool sides[4])
{
  auto set = [&](bool l, bool t, bool r, bool b, int len) {
    sides[0] = l, sides[1] = t, sides[2] = r, sides[3] = b;
    return len;
  };
  switch (*p)
  {
    case 'l': return word_at(p, "left") ? set(true, false, false, false, 4) : 0;
    case 't': return word_at(p, "top") ? set(false, true, false, false, 3) : 0;
    case 'r': return word_at(p, "right") ? set(false, false, true, false, 5) : 0;
    case 'b': return word_at(p, "bottom") ? set(false, false, false, true, 6) : 0;
    case 'x': return set(true, false, true, false, 1);
    case 'y': return set(false, true, false, true, 1);
    default: return 0;
  }
}

// A "margin." or "padding." side name at p: its length (0 for none), the first chain factor it
// sets (LV_MARGIN or LV_PADDING) and its sides.
int flat_side(const char *p, int &base, bool sides[4])
{
  int n = 0;
  if (*p == 'm' && word_at(p, "margin."))
    n = 7, base = LV_MARGIN;
  else if (*p == 'p' && word_at(p, "padding."))
    n = 8, base = LV_PADDING;
  else
    return 0;
  const int s = flat_side_name(p + n, sides);
  return s ? n + s : 0;
}

// parse_number up to the item's end: at most fifteen integer digits summed exactly, the rest as
// doubles, in the same steps.
float flat_number(const char *&p)
{
  uint64_t whole = 0;
  const char *q = p, *exact_end = p + 15;
  while (q < exact_end && is_digit(*q))
    whole = whole * 10 + uint64_t(*q++ - '0');
  double v = double(whole);
  while (is_digit(*q))
    v = v * 10 + (*q++ - '0');
  if (*q == '.')
  {
    q++;
    double scale = 0.1;
    while (is_digit(*q))
    {
      v += (*q++ - '0') * scale;
      scale *= 0.1;
    }
  }
  p = q;
  return float(v);
}

// apply_op with a sum of terms without chains (nearly every sum) added here: the same steps on
// the same floats, without the call and the chain loops.
inline __attribute__((always_inline)) bool flat_op(Term &a, int op, const Term &b)
{
  if (op != OP_ADD || (a.levels | b.levels))
    return apply_op(a, op, b);
  for (int i = 0; i < Term::F_COUNT; i++)
    a.f[i] += b.f[i];
  a.flags |= b.flags;
  return true;
}

struct FlatCompiler
{
  int rootWidth, rootHeight;
  const ObjScene *scene;
  bool failed = false;
  // Where the unknown name (or the bound passed) that failed the item begins, null for none or
  // for an undefined combination: it is logged once the item is known to compile here.
  const char *unknownAt = nullptr;
  int depth = 0;

  struct Window
  {
    explicit Window(Term &out) : t{&out, &spare[0], &spare[1]} {}
    Term *t[3];
    int op[2] = {OP_NONE, OP_NONE};
    int count = 0;
    int pending = OP_NONE;
    Term spare[2];
  };
  static Term &slot(Window &w) { return *w.t[w.count]; }
  // CalcCompiler::push; false when the reduction met an undefined combination.
  static bool push(Window &w)
  {
    if (w.count == 0)
    {
      w.count = 1;
      return true;
    }
    w.op[w.count - 1] = w.pending == OP_NONE ? OP_MUL : w.pending;
    w.pending = OP_NONE;
    if (++w.count < 3)
      return true;
    bool ok;
    if (op_class(w.op[1]) > op_class(w.op[0]))
      ok = flat_op(*w.t[1], w.op[1], *w.t[2]);
    else
    {
      ok = flat_op(*w.t[0], w.op[0], *w.t[1]);
      std::swap(w.t[1], w.t[2]);
      w.op[0] = w.op[1];
    }
    w.count = 2;
    return ok;
  }
  static void finish(Window &w)
  {
    if (w.count == 0)
      w.t[0]->setZero();
    else if (w.count == 2)
      flat_op(*w.t[0], w.op[0], *w.t[1]);
  }
  static void factor(Term &t, int which, uint32_t flag, float sign)
  {
    t.setZero();
    t.f[which] = sign;
    t.flags = flag;
  }
  static void constant(Term &t, float v)
  {
    t.setZero();
    t.f[Term::F_CONST] = v;
  }
  // The item's end from p, where what is left is not read; null when a "#" makes it a
  // hexadecimal item.
  static const char *rest(const char *p)
  {
    for (; !is_item_end(*p); p++)
      if (*p == '#')
        return nullptr;
    return p;
  }
  // An undefined combination: the coordinate is zero, as the rest of the item goes unread.
  const char *stop(const char *p)
  {
    failed = true;
    return rest(p);
  }
  // An unknown name or a bound passed at p: zero too, and the text from p is logged.
  const char *unknown(const char *p)
  {
    failed = true;
    unknownAt = p;
    return rest(p);
  }

  // An ancestor name after "p." or "parent." (CalcCompiler::ancestor_name): its length, 0 for
  // none; the first chain factor it sets and how many (one, or two for a pair of sides).
  static int ancestor_name(const char *p, int &first, int &second)
  {
    second = -1;
    switch (*p)
    {
      case 'w': first = LV_W; return word_at(p, "width") ? 5 : 1;
      case 'h': first = LV_H; return word_at(p, "height") ? 6 : 1;
      case 'p':
        if (word_at(p, "pos.") && (p[4] == 'x' || p[4] == 'y'))
        {
          first = p[4] == 'x' ? LV_X : LV_Y;
          return 5;
        }
        break;
      default: break;
    }
    int base = 0;
    bool sides[4];
    const int n = flat_side(p, base, sides);
    if (!n)
      return 0;
    first = -1;
    for (int i = 0; i < 4; i++)
      if (sides[i])
        (first < 0 ? first : second) = base + i;
    return n;
  }

  // "p." or "parent." at p, as CalcCompiler::name reads it: true with a term (made in t, p past
  // it), true without one when no ancestor name follows (p then past the first prefix, read on as
  // text), false for a chain longer than the bound (p where it was).
  static bool ancestor(const char *&p, float sign, Term &t, bool &has_term)
  {
    const char *after_first = p + (p[1] == '.' ? 2 : 7), *q = after_first;
    int levels = 1;
    for (;; levels++)
      if (q[0] == 'p' && q[1] == '.')
        q += 2;
      else if (q[0] == 'p' && word_at(q, "parent."))
        q += 7;
      else
        break;
    int first = 0, second = 0;
    const int n = ancestor_name(q, first, second);
    if (!n)
    {
      p = after_first;
      has_term = false;
      return true;
    }
    if (levels > MAX_LEVELS)
      return false;
    t.setZero();
    t.levels = levels;
    for (int l = 0; l + 1 < levels; l++)
      t.chain[l] = Level{};
    // CalcCompiler multiplies every factor of the level by the sign, its zeros too.
    Level &top = t.chain[levels - 1];
    const float zero = 0.0f * sign;
    for (float &v : top.v)
      v = zero;
    top.v[first] = sign;
    if (second >= 0)
      top.v[second] = sign;
    t.flags = CalcCoord::HAS_CHAIN;
    p = q + n;
    has_term = true;
    return true;
  }

  // The object's own "margin." or "padding." side at p into t; false when p holds none.
  static bool own_side(const char *&p, float sign, Term &t)
  {
    int base = 0;
    bool sides[4];
    const int n = flat_side(p, base, sides);
    if (!n)
      return false;
    t.setZero();
    t.levels = 1;
    t.chain[0] = Level{};
    for (int i = 0; i < 4; i++)
      if (sides[i])
        t.chain[0].v[base + i] = sign;
    t.flags = CalcCoord::HAS_CHAIN | CalcCoord::CHAIN_FROM_SELF;
    p += n;
    return true;
  }

  // The value of the constant named at q (after its "@"), null when there is none; q moves past
  // the name. Apart from compile, whose frame each nesting level takes again.
  __attribute__((noinline)) const char *constant_value(const char *&q) const
  {
    const char *from = q;
    while (is_name_char(*q))
      q++;
    char name[256];
    const size_t n = std::min(size_t(q - from), sizeof(name) - 1);
    memcpy(name, from, n);
    name[n] = 0;
    return n && scene ? scene->getConstantValue(name) : nullptr;
  }

  // CalcCompiler::compile for an item (or a constant's value) this reader takes: returns where
  // reading stopped (the item's end, or past the ")" of a nested level), null to give up. Hot:
  // its rarer cases are laid out for speed as well, where the small clears of terms would
  // otherwise be string instructions, which are slow to start.
  __attribute__((hot)) const char *compile(const char *p, float sign, bool nested, Term &out)
  {
    Window w(out);
    bool number_read = false;
    for (;;)
    {
      const uint8_t kind = flat_classes.of[uint8_t(*p)];
      if (kind == FC_DIGIT)
      {
        if (!number_read)
        {
          constant(slot(w), flat_number(p) * sign);
          sign = 1;
          if (!push(w))
            return stop(p);
        }
        else
          p++;
        number_read = true;
        continue;
      }
      if (kind == FC_DOT)
      {
        number_read = true;
        p++;
        continue;
      }
      number_read = false;
      switch (kind)
      {
        case FC_END: finish(w); return p;
        case FC_BLANK: p++; continue;
        case FC_OPEN:
        {
          if (depth >= MAX_DEPTH)
            return unknown(p);
          depth++;
          const char *q = compile(p + 1, sign, true, slot(w));
          depth--;
          if (!q || failed)
            return q;
          p = q;
          sign = 1;
          if (!push(w))
            return stop(p);
          continue;
        }
        case FC_CLOSE: finish(w); return nested ? p + 1 : rest(p);
        case FC_MINUS: sign = -sign; [[fallthrough]];
        case FC_PLUS:
          if (w.count)
            w.pending = OP_ADD;
          p++;
          continue;
        case FC_MUL:
        case FC_DIV:
        case FC_IDIV:
          if (w.count)
            w.pending = kind == FC_MUL ? OP_MUL : kind == FC_DIV ? OP_DIV : OP_IDIV;
          p++;
          continue;
        case FC_PERCENT:
          if (w.count)
          {
            w.pending = OP_PERCENT;
            constant(slot(w), 1);
            if (!push(w))
              return stop(p + 1);
          }
          p++;
          continue;
        case FC_DOLLAR:
          if (w.count && p[1] == 'm' && ((p[2] == 'a' && p[3] == 'x') || (p[2] == 'i' && p[3] == 'n')) && p[4] == ' ')
          {
            w.pending = p[2] == 'a' ? OP_MAX : OP_MIN;
            p += 5;
            continue;
          }
          return unknown(p);
        case FC_AT:
        {
          const char *q = p + 1;
          const char *value = constant_value(q);
          if (!value)
          {
            // No such constant: the name is read as if the "@" were not there.
            p++;
            continue;
          }
          if (depth >= MAX_DEPTH)
            return unknown(p);
          for (const char *v = value; *v; v++)
            if (is_item_end(*v) || *v == '#')
              return nullptr;
          depth++;
          Term &term = slot(w);
          const char *r = compile(value, 1, false, term);
          depth--;
          if (!r)
            return nullptr;
          // What failed in the value ends the item, whose own "#" still decides who reads it.
          if (failed)
            return rest(p);
          term.scale(sign);
          sign = 1;
          if (!push(w))
            return stop(q);
          p = q;
          continue;
        }
        case FC_HASH: return nullptr;
        case FC_W:
        case FC_H:
          factor(slot(w), kind == FC_W ? Term::F_W : Term::F_H, kind == FC_W ? CalcCoord::USES_W : CalcCoord::USES_H, sign);
          p++;
          break;
        case FC_P:
        {
          const char second = p[1];
          if (second == 'x')
          {
            // A unit: no term, and the sign waits for the next one.
            p += 2;
            continue;
          }
          if (second == 'w' || second == 'h')
          {
            factor(slot(w), second == 'w' ? Term::F_PW : Term::F_PH, second == 'w' ? CalcCoord::USES_PW : CalcCoord::USES_PH,
              sign);
            p += 2;
            break;
          }
          if (second == '.' || word_at(p, "parent."))
          {
            bool has_term = false;
            if (!ancestor(p, sign, slot(w), has_term))
              return unknown(p);
            if (!has_term)
              continue;
            break;
          }
          if (!own_side(p, sign, slot(w)))
            return unknown(p);
          break;
        }
        case FC_M:
          if (!own_side(p, sign, slot(w)))
            return unknown(p);
          break;
        case FC_F:
        case FC_S:
        {
          const char second = p[1];
          if (second != 'w' && second != 'h')
            return unknown(p);
          const bool wide = second == 'w';
          if (kind == FC_S)
            constant(slot(w), float(wide ? rootWidth : rootHeight) * sign);
          else
            factor(slot(w), wide ? Term::F_FW : Term::F_FH, wide ? CalcCoord::USES_FW : CalcCoord::USES_FH, sign);
          p += 2;
          break;
        }
        default: return unknown(p);
      }
      // A name's term was made.
      sign = 1;
      if (!push(w))
        return stop(p);
    }
  }
};
} // namespace

int Calculator::compileFlatItem(const char *begin, const char *&end)
{
  FlatCompiler compiler{rootWidth, rootHeight, scene};
  Term t;
  const char *stop = compiler.compile(begin, 1, false, t);
  if (!stop)
    return GAVE_UP;
  end = stop;
  if (compiler.failed)
  {
    if (const char *at = compiler.unknownAt)
    {
      const char *to = at;
      while (!is_item_end(*to))
        to++;
      log_unreadable(at, to);
    }
    return internCoord(CalcCoord{});
  }
  return internStaged(stage_coord(t, room(staged_bytes(t.levels))));
}

int Calculator::compileItem(const char *begin, const char *end, const char *hash)
{
  CalcCoord c;
  if (hash)
  {
    // A colour-like hexadecimal constant: its digits, negated once for every "-" of the item.
    uint32_t v = 0;
    const char *p = hash + 1;
    for (int i = 0; i < 8 && p < end && hex_digit(*p) >= 0; i++)
      v = v << 4 | uint32_t(hex_digit(*p++));
    float f = float(int32_t(v));
    for (const char *q = begin; q < end; q++)
      if (*q == '-')
        f = -f;
    c.constant = flush_tiny(f);
    return internCoord(c);
  }
  if (begin == end)
    return internCoord(c);
  CalcCompiler compiler(*this);
  Term t;
  compiler.compile(begin, end, 1, false, t);
  if (compiler.failed)
    return internCoord(c);
  return internStaged(stage_coord(t, room(staged_bytes(t.levels))));
}

int Calculator::internCoord(const CalcCoord &c)
{
  size_t nodes = 0;
  for (const CalcNode *n = c.chain; n; n = n->next)
    nodes++;
  char *mem = static_cast<char *>(room(staged_bytes(int(nodes))));
  // The coordinate and its chain in one piece of memory.
  CalcCoord *copy = new (mem) CalcCoord(c);
  copy->chain = nullptr;
  CalcNode **tail = &copy->chain;
  CalcNode *node = reinterpret_cast<CalcNode *>(mem + COORD_BYTES);
  for (const CalcNode *n = c.chain; n; n = n->next, node++)
  {
    *tail = new (node) CalcNode(*n);
    node->next = nullptr;
    tail = &node->next;
  }
  return internStaged(copy);
}

int Calculator::internStaged(CalcCoord *copy)
{
  const CalcCoord &c = *copy;
  const uint32_t h = coord_hash(c);
  const uint32_t tag = h & 0xFFFF0000u;
  const int64_t mask = index.size() - 1;
  const uint64_t bit = uint64_t(h) & uint64_t(presence.size() * 64 - 1);
  // Only a coordinate whose presence bit is set may be in the index: a new one, the common
  // case while compiling, is told without reading the index, which is read at random.
  const bool maybe_known = !index.empty() && (presence[int64_t(bit >> 6)] & (1ull << (bit & 63)));
  if (maybe_known)
    __builtin_prefetch(&index[int64_t(h) & mask]);
  int levels = 0;
  for (const CalcNode *n = c.chain; n; n = n->next)
    levels++;
  const size_t bytes = staged_bytes(levels);
  int64_t free_slot = -1;
  if (maybe_known)
  {
    placePending();
    for (int64_t i = int64_t(h) & mask;; i = (i + 1) & mask)
    {
      const uint32_t slot = index[i];
      if (!slot)
      {
        free_slot = i;
        break;
      }
      // The hash's tag first: a coordinate is only read when it may be the same.
      if ((slot & 0xFFFF0000u) == tag && same_coord(*coords[int64_t(slot & 0xFFFF) - 1], c))
        return int(slot & 0xFFFF) - 1;
    }
  }
  if (coords.size() >= MAX_COORDS)
  {
    if (!fullReported)
      logerr("GUI calculator: %d coordinates, no room for more until the root's size changes", int(coords.size()));
    fullReported = true;
    return -1;
  }
  blockPos += bytes;
  blockLeft -= bytes;
  coords.push_back(copy);
  if (coords.size() * 2 > index.size())
    rebuildIndex();
  else
  {
    presence[int64_t(bit >> 6)] |= 1ull << (bit & 63);
    if (free_slot >= 0)
      index[free_slot] = tag | uint32_t(coords.size());
    else
    {
      if (pendingCount == PENDING_MAX)
        placePending();
      pending[pendingCount++] = uint64_t(h) << 32 | uint64_t(coords.size() - 1);
    }
  }
  return int(coords.size() - 1);
}

void Calculator::placePending()
{
  const int64_t mask = index.size() - 1, n = pendingCount;
  // The slots are asked for a few ahead, so that their misses overlap.
  constexpr int64_t ahead = 8;
  auto home = [&](int64_t k) { return int64_t(pending[k] >> 32) & mask; };
  for (int64_t k = 0; k < n && k < ahead; k++)
    __builtin_prefetch(&index[home(k)]);
  for (int64_t k = 0; k < n; k++)
  {
    if (k + ahead < n)
      __builtin_prefetch(&index[home(k + ahead)]);
    const uint32_t h = uint32_t(pending[k] >> 32), id = uint32_t(pending[k]);
    for (int64_t i = int64_t(h) & mask;; i = (i + 1) & mask)
      if (!index[i])
      {
        index[i] = (h & 0xFFFF0000u) | (id + 1);
        break;
      }
  }
  pendingCount = 0;
}

void *Calculator::room(size_t bytes)
{
  if (bytes > blockLeft)
  {
    const size_t block_size = 16384;
    if (++blockIndex == blocks.size())
      blocks.push_back(gui_allocator->alloc(block_size));
    blockPos = static_cast<char *>(blocks[blockIndex]);
    blockLeft = block_size;
  }
  return blockPos;
}

void Calculator::rebuildIndex()
{
  int64_t n = 64;
  while (n < coords.size() * 4)
    n *= 2;
  // A slot keeps only the hash's tag: the coordinates are hashed again to be placed.
  index.resize(n);
  memset(index.data(), 0, size_t(n) * sizeof(uint32_t));
  // Four presence bits a slot: an eighth of the index's bytes.
  presence.resize(n / 16);
  memset(presence.data(), 0, size_t(presence.size()) * sizeof(uint64_t));
  pendingCount = 0;
  const uint64_t bits = uint64_t(presence.size() * 64 - 1);
  for (int64_t id = 0; id < coords.size(); id++)
  {
    const uint32_t h = coord_hash(*coords[id]);
    presence[int64_t((h & bits) >> 6)] |= 1ull << (h & 63);
    for (int64_t i = int64_t(h) & (n - 1);; i = (i + 1) & (n - 1))
      if (!index[i])
      {
        index[i] = (h & 0xFFFF0000u) | uint32_t(id + 1);
        break;
      }
  }
}

Calculator::CacheEntry Calculator::getCoord(const char *text)
{
  Recent &seen = recent[recentSlot(text)];
  if (seen.entry.key == text && text)
    return seen.entry;
  auto less = [](const CacheEntry &e, const char *k) { return std::less<const char *>()(e.key, k); };
  CacheEntry *b = cache.data(), *e = b + cache.size();
  // Texts are interned in order, so a new one usually lies past every key.
  CacheEntry *it = b == e || less(e[-1], text) ? e : std::lower_bound(b, e, text, less);
  if (it != e && it->key == text)
  {
    remember(seen, *it);
    return *it;
  }
  int64_t pos = it - b;
  CacheEntry entry{text, {-1, -1, -1, -1}};
  // The ids are gathered in one word and stored with the key at once: the entry is read whole
  // right after, which a store of its halves would hold up.
  uint64_t ids = ~0ull;
  if (text)
  {
    const char *p = text;
    for (int item = 0; item < MAX_ITEMS && *p; item++)
    {
      const char *end = p;
      int id = flatPath ? compileFlatItem(p, end) : GAVE_UP;
      if (id == GAVE_UP)
      {
        itemsHandedOn += flatPath;
        const char *hash = nullptr;
        for (end = p; *end && !is_item_separator(*end); end++)
          if (*end == '#' && !hash)
            hash = end;
        id = compileItem(p, end, hash);
      }
      ids = (ids & ~(0xFFFFull << (16 * item))) | uint64_t(uint16_t(id)) << (16 * item);
      if (!*end)
        break;
      p = end + 1;
    }
  }
  static_assert(sizeof(entry.ids) == sizeof(ids));
  memcpy(entry.ids, &ids, sizeof(ids));
  // The cache is keyed by address: a text outside the scene's pool may be gone, and its address
  // reused, by the next call, so such a text is compiled and not remembered.
  if (text && (!scene || !scene->strTable || scene->strTable->contains(text)))
  {
    if (pos == cache.size())
      cache.push_back(entry);
    else
      cache.insert(pos, entry);
    remember(seen, entry);
  }
  return entry;
}

int Calculator::evalTextFound(const char *text, const Object *obj, float *out, int max)
{
  if (!text || !*text)
    return 0;
  const CacheEntry e = getCoord(text);
  int n = 0;
  for (; n < max && n < MAX_ITEMS && e.ids[n] >= 0; n++)
  {
    const CalcCoord *c = coords[e.ids[n]];
    out[n] = c->flags ? c->eval(obj) : c->constant;
  }
  return n;
}

void Calculator::onRootSizeChanged()
{
  if (scene)
    scene->reportError(REPORT_NOTE, "onRootSizeChanged(%d,%d)", rootWidth, rootHeight);
  // Every compiled "sw" and "sh" is stale now; the coordinates go with the cache, so a scene
  // whose root keeps resizing does not pile up coordinates past what a 16-bit id can name.
  forget();
}

void Calculator::onStrTableRegathered()
{
  if (!scene || !scene->strTable)
    return;
  for (int64_t i = cache.size() - 1; i >= 0; i--)
  {
    const char *now = scene->strTable->find(cache[i].key);
    if (now)
      cache[i].key = now;
    else
      cache.erase(i);
  }
  std::sort(cache.begin(), cache.end(),
    [](const CacheEntry &a, const CacheEntry &b) { return std::less<const char *>()(a.key, b.key); });
  // The old pool is gone: its addresses may come back for other texts.
  forgetRecent();
}

void Calculator::forget()
{
  blockIndex = -1;
  blockPos = nullptr;
  blockLeft = 0;
  coords.clear();
  cache.clear();
  // The index keeps its size, emptied: the texts compiled next are about as many, and growing
  // it again step by step would allocate and clear each size once more.
  if (!index.empty())
    memset(index.data(), 0, size_t(index.size()) * sizeof(uint32_t));
  if (!presence.empty())
    memset(presence.data(), 0, size_t(presence.size()) * sizeof(uint64_t));
  pendingCount = 0;
  forgetRecent();
  fullReported = false;
}

void Calculator::clear()
{
  forget();
  for (void *b : blocks)
    gui_allocator->free(b);
  blocks.reset();
  coords.reset();
  cache.reset();
  index.reset();
  presence.reset();
}
} // namespace vxgui
