#pragma once
// Coordinate expressions: every scene has one calculator that compiles property texts ("pw-20",
// "50%ph", "sh/2, 10", "p.w + margin.left") once into coordinates (a constant plus factors of
// the quantities the text names) and caches them by the text's interned address, so that
// layout evaluates a property with a few multiplications.
//
// A text holds up to four items separated by ",", ":" or ";"; item i gives coordinate id i of
// its cache entry. Ids are valid until the root's size changes: the calculator then forgets
// every coordinate ("sw" and "sh" are compiled into the constants), so no caller keeps an id
// across a root resize and the ids stay small.
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiObject.h>

#include <stddef.h>
#include <stdint.h>

namespace vxgui
{
struct Object;
struct ObjScene;

// One level of an ancestor chain: factors of an element's geometry (left, top, right, bottom).
struct CalcNode
{
  float width = 0, height = 0, posX = 0, posY = 0;
  float padding[4] = {0, 0, 0, 0};
  float margin[4] = {0, 0, 0, 0};
  CalcNode *next = nullptr;
  // Which factors above are not zero (bit k for the k-th from width on), set by the calculator
  // with them: an evaluation reads only those.
  uint32_t used = 0;
};

// One compiled expression: a constant plus factors of the quantities it names.
struct CalcCoord
{
  enum : uint32_t
  {
    USES_W = 0x1,
    USES_H = 0x2,
    USES_PW = 0x4,
    USES_PH = 0x8,
    USES_FW = 0x10,
    USES_FH = 0x20,
    HAS_CHAIN = 0x40,
    CHAIN_FROM_SELF = 0x80,
  };
  float wFactor = 0, hFactor = 0;
  float pwFactor = 0, phFactor = 0;
  float fwFactor = 0, fhFactor = 0;
  float constant = 0;
  uint32_t flags = 0;
  CalcNode *chain = nullptr;

  // The value for obj (null: every term that needs an object counts 0). A coordinate that uses
  // the parent's spring units marks obj as a spring child (OS_WIDTH_SPRING, OS_HEIGHT_SPRING).
  float eval(const Object *obj) const;
};

class Calculator
{
public:
  struct CacheEntry
  {
    const char *key;
    int16_t ids[4];
  };
  // The most items a text holds, and the most coordinates the calculator keeps at once (the
  // cache stores ids in 16 bits).
  static constexpr int MAX_ITEMS = 4;
  static constexpr int MAX_COORDS = 32767;

  explicit Calculator(ObjScene *owner);
  ~Calculator() { clear(); }
  Calculator(const Calculator &) = delete;
  Calculator &operator=(const Calculator &) = delete;

  // The cache entry of an interned text, made (compiled) on its first use; -1 ids are items the
  // text does not have. The entry is returned by value: the cache moves as it grows.
  CacheEntry getCoord(const char *interned_text);
  const CalcCoord *coord(int id) const { return id >= 0 && id < coords.size() ? coords[id] : nullptr; }
  // Evaluates the leading items of an interned text for obj into out (at most max of them);
  // returns how many there were (0 for null or an empty text).
  int evalText(const char *interned_text, const Object *obj, float *out, int max)
  {
    const Recent &r = recent[recentSlot(interned_text)];
    if (r.entry.key != interned_text)
      return evalTextFound(interned_text, obj, out, max);
    const CalcCoord *first = r.first;
    if (max <= 0 || !first)
      return 0;
    if (max == 1 || r.entry.ids[1] < 0)
    {
      out[0] = value(*first, obj);
      return 1;
    }
    // A copy: an evaluation may ask for other texts, which may take this slot.
    const CacheEntry e = r.entry;
    out[0] = value(*first, obj);
    int n = 1;
    for (; n < max && n < MAX_ITEMS && e.ids[n] >= 0; n++)
      out[n] = value(*coords[e.ids[n]], obj);
    return n;
  }
  // CalcCoord::eval, with the coordinates of the object's and its parent's sizes alone (nearly
  // every layout text) taken here, so that a layout pass makes no call for them.
  __attribute__((always_inline)) float value(const CalcCoord &c, const Object *obj) const
  {
    const uint32_t f = c.flags;
    if (!f)
      return c.constant;
    if (!obj || (f & ~(CalcCoord::USES_W | CalcCoord::USES_H | CalcCoord::USES_PW | CalcCoord::USES_PH)) ||
        obj->scene != evalScene)
      return c.eval(obj);
    // Each axis only when named, in CalcCoord::eval's order: the values are its own to the bit.
    float v = c.constant;
    const IRenderElem *e = obj->re;
    if ((f & (CalcCoord::USES_W | CalcCoord::USES_H)) && e)
    {
      if (!(f & CalcCoord::USES_H))
        v += float(e->w) * c.wFactor;
      else if (!(f & CalcCoord::USES_W))
        v += float(e->h) * c.hFactor;
      else
        v += float(e->w) * c.wFactor + float(e->h) * c.hFactor;
    }
    if (!(f & (CalcCoord::USES_PW | CalcCoord::USES_PH)))
      return v;
    if (obj == *scopeOf)
      ++*readsOf;
    const Object *parent = obj->parent;
    if (!parent || !parent->re)
      return v;
    const DynProps &d = obj->dynProps;
    // The parent's content as the whole evaluation gives it, for a parent without a behaviour
    // that answers for its content and an object whose position mode is its first pair.
    if ((parent->eventMask & BM_COMMAND) || d.props.empty() || d.props[0].id != PROP_POSITION)
      return parentTerms(c, obj, v);
    const IRenderElem *pe = parent->re;
    // What comes off the parent's size by position mode: the paddings inside it, and the
    // object's margins too in the flow.
    const int mode = int(d.props[0].value);
    const bool inside = mode != POS_ABSOLUTE && mode != POS_ROOT, in_flow = mode == POS_STATIC && e;
    // Axis a (0 width, 1 height): the parent's size less what the mode takes off it.
    auto parent_axis = [&](int size, int a) {
      if (inside)
        size -= pe->padding[a] + pe->padding[a + 2];
      if (in_flow)
        size -= e->margin[a] + e->margin[a + 2];
      return float(size);
    };
    if (f & CalcCoord::USES_PW)
      v += parent_axis(pe->w, 0) * c.pwFactor;
    if (f & CalcCoord::USES_PH)
      v += parent_axis(pe->h, 1) * c.phFactor;
    return v;
  }
  // The root's size changed: reports it and forgets the cache and every coordinate.
  void onRootSizeChanged();
  // After a regather: keys are looked up in the new pool without adding; texts no longer there
  // are dropped, the others take the new address; sorted again.
  void onStrTableRegathered();
  // Frees every coordinate, the cache and their memory (the scene's end).
  void clear();

  // Compiling appends to both for every new text: Tab's append is inline while it has room.
  Tab<CalcCoord *> coords{gui_allocator};
  Tab<CacheEntry> cache{gui_allocator};
  // Items take a shorter compiler that gives the same coordinates and log lines; tests turn it
  // off to compare the two. It hands on to the whole compiler only "#" items and constants whose
  // values read otherwise than an item; the count of those tells tests it is in use.
  bool flatPath = true;
  int64_t itemsHandedOn = 0;
  ObjScene *scene;
  int32_t rootWidth = 0, rootHeight = 0;

private:
  friend struct CalcCompiler;
  // One item of a text (between separators) into a coordinate id, -1 when none can be kept;
  // hash is the item's first "#", null when it has none.
  int compileItem(const char *begin, const char *end, const char *hash);
  // The item at begin by the shorter compiler: its coordinate id (end then points at the item's
  // end), or GAVE_UP when the item needs the whole compiler.
  static constexpr int GAVE_UP = -2;
  int compileFlatItem(const char *begin, const char *&end);
  // The id of a coordinate equal to c, appending a copy when there is none.
  int internCoord(const CalcCoord &c);
  // internCoord for a coordinate written (with its chain after it) where room() points, with
  // room for it: kept there when it is new.
  int internStaged(CalcCoord *staged);
  // The index grown to hold the coordinates (the one just appended included).
  void rebuildIndex();

  // Where a new coordinate of bytes (a multiple of 16) goes, the next block when the current
  // one has no room; taken by moving blockPos past it (coordinates and their chains live in
  // blocks until clear()).
  void *room(size_t bytes);
  // Forgets every coordinate and the cache but keeps their memory for the next ones.
  void forget();

  // Open-addressed index of coords by content (the high half of the content's hash as a tag,
  // id + 1 in the low half; 0 = empty slot; at most half full), so that equal results
  // share one id without comparing against every coordinate. Four bytes a slot halve what the
  // index takes of the core's cache, which it is read from at random.
  Tab<uint32_t> index;
  // A bit for every coordinate by its hash (set: it may be in the index; clear: it is not), and
  // the new coordinates not placed in the index yet (hash << 32 | id): they are placed together,
  // their slots asked for ahead, when a lookup needs the index.
  Tab<uint64_t> presence;
  static constexpr int PENDING_MAX = 64;
  uint64_t pending[PENDING_MAX];
  int pendingCount = 0;
  void placePending();
  bool fullReported = false;
  // The entries found last, by a hash of the text's address: a layout pass asks for the same
  // few texts over and over.
  static constexpr int RECENT_COUNT = 256;
  static int recentSlot(const char *text)
  {
    uintptr_t a = uintptr_t(text);
    return int((a ^ (a >> 9)) & (RECENT_COUNT - 1));
  }
  // With the entry its first coordinate (null when the text has none), so that the common
  // evaluation of one item reads no more than the slot and the coordinate.
  struct Recent
  {
    CacheEntry entry;
    const CalcCoord *first;
  };
  Recent recent[RECENT_COUNT];
  // Empties every slot: its key is then one no text (null included) has.
  void forgetRecent();
  void remember(Recent &slot, const CacheEntry &e)
  {
    slot.entry = e;
    slot.first = e.ids[0] >= 0 ? coords[e.ids[0]] : nullptr;
  }
  // What value() needs of the scene it was made for (a scene is complete only past this
  // header): its objects are evaluated here, and the reads of its layout scope counted.
  ObjScene *evalScene;
  const Object *const *scopeOf;
  uint32_t *readsOf;
  // The parent's terms added to v by the whole evaluation, for value().
  static float parentTerms(const CalcCoord &c, const Object *obj, float v);
  // evalText for a text not among the recent ones.
  int evalTextFound(const char *interned_text, const Object *obj, float *out, int max);
  Tab<void *> blocks;
  int64_t blockIndex = -1;
  char *blockPos = nullptr;
  size_t blockLeft = 0;
};
} // namespace vxgui
