#pragma once
// Property storage of GUI objects: the scene's string table (every property text interned once
// per scene, keywords at fixed offsets), string property lists (id -> interned text, plus the
// behaviour ids) and numeric property lists (id -> 64-bit value, plus three state words); and
// the GUI's small text utilities.
//
// An interned pointer stays valid only until the next call that can intern into the same table
// (a full pool is regathered into a new block). Code outside the scene keeps property ids or
// copies of its own, never the pointers.
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiIds.h>

#include <atomic>
#include <stdint.h>

namespace vxgui
{
struct ObjScene;

// The hash the string table sorts by: h starts at the first byte; then for every byte b (the
// first too, taken as a signed byte) h = h * 2147059363 + b, in 32-bit arithmetic.
uint32_t str_hash(const char *text);

// The pool's header; the string bytes follow it.
struct StrPool
{
  uint32_t capacity; // bytes available for strings
  uint32_t used;     // bytes taken, the empty string's terminator at offset 0 included
  char *bytes() { return reinterpret_cast<char *>(this + 1); }
};

// One scene's interned strings: (hash, string) entries over one pool block, found through a
// hash index; the order by hash is built when asked for.
class StrTable
{
public:
  struct Entry
  {
    uint32_t hash;
    const char *str;
  };

  // A pool of pool_size bytes (rounded up to 8) with the keywords registered; entries reserved
  // for max(16, reserve_entries). A table without a scene cannot make room when it is full.
  StrTable(ObjScene *scene, int pool_size, int reserve_entries);
  ~StrTable();
  StrTable(const StrTable &) = delete;
  StrTable &operator=(const StrTable &) = delete;

  // The interned copy; poolBegin for null or ""; the argument itself when it points into the
  // pool; null when the pool has no room (nothing changes then).
  const char *addString(const char *text);
  // The interned copy without adding: null when the text is not in the table.
  const char *find(const char *text) const;
  const char *strAtOfs(int ofs) const { return poolBegin + ofs; }
  int ofsOf(const char *s) const { return int(s - poolBegin); }
  bool contains(const void *p) const { return (const char *)p >= poolBegin && (const char *)p < poolEnd; }
  // Regathers through the scene until `needed` more bytes fit (logs the shortage first).
  void reserve(int needed);

  // For a stretch of interning by a thread that holds the scene's lock all along (a scene
  // load): addString on that thread does not take the lock again. Any other thread still
  // takes it, so the scope must lie within the holder's own lock scope. One thread at a time
  // is named: a scope opened while another is open changes nothing.
  class LockHeld
  {
  public:
    explicit LockHeld(StrTable &t);
    ~LockHeld();
    LockHeld(const LockHeld &) = delete;
    LockHeld &operator=(const LockHeld &) = delete;

  private:
    StrTable &table;
    bool named = false;
  };

  uint32_t usedSize() const { return pool->used; }
  uint32_t capacity() const { return pool->capacity; }

  // The scene's regather: renewPool puts a fresh pool of pool_size bytes in place (entries
  // emptied, keywords registered) and returns the old one, which stays readable until
  // retirePool frees it (debug builds fill it with STR_POOL_RETIRED_BYTE first).
  StrPool *renewPool(int pool_size);
  static void retirePool(StrPool *old);
  static StrPool *allocPool(int pool_size);

  // The entries sorted by hash, equal hashes in the order they were added.
  Tab<Entry> sortedEntries() const;

  // In the order added: an intern appends, so the bulk of a scene load never shifts the list.
  Tab<Entry> entries;
  StrPool *pool = nullptr;
  char *poolBegin = nullptr;
  char *poolEnd = nullptr;
  // Pools put in place by renewPool so far: a pointer kept from an earlier pool may equal one
  // of a later pool that took the freed block's address.
  uint32_t renewals = 0;
  ObjScene *scene = nullptr;

private:
  void installPool(StrPool *p);
  void registerKeywordValues();
  // The lookup: an open-addressed table of (hash << 32 | the string's pool offset), 0 an empty
  // slot (offset 0 is the empty text, never entered), at most half full. One probe usually
  // settles a lookup; the hash is compared before the text is read.
  const char *lookup(const char *text, uint32_t h) const;
  void addSlot(uint32_t h, const char *str);
  void rebuildSlots();
  Tab<uint64_t> slots;
  // The thread inside a LockHeld scope (its marker's address), null when none.
  std::atomic<const void *> lockHolder{nullptr};
};

inline constexpr uint8_t STR_POOL_RETIRED_BYTE = 0xDB;
// Debug builds: called with a retired pool after the marker fill, just before it is freed.
extern void (*str_pool_retire_hook)(const char *bytes, uint32_t size);

// The index of id in n pairs sorted by id, -1 when absent. The halving steps carry no branch
// (the lists are short and every layout, draw and event pass reads them).
template <typename P>
inline int find_sorted_id(const P *p, int n, int id)
{
  if (n <= 0)
    return -1;
  const P *base = p;
  while (n > 1)
  {
    int half = n >> 1;
    base = base[half].id <= id ? base + half : base;
    n -= half;
  }
  return base->id == id ? int(base - p) : -1;
}

// A string property list: (id, interned text) pairs sorted by id, the behaviour ids named by
// "behaviour", and a mask of the ids ever stored (bit id & 255, so every built-in id has a bit
// of its own; a clear bit proves absence).
struct StProps
{
  struct Prop
  {
    int32_t id;
    const char *str;
  };

  explicit StProps(StrTable *table = nullptr) : strTable(table) {}
  StProps(const StProps &) = delete;
  StProps &operator=(const StProps &) = delete;

  // Interns and stores text (null removes the pair); true when the list changed.
  bool setStr(int id, const char *text);
  // Stores the keyword at keyword_ofs without interning.
  bool setStrOfs(int id, int keyword_ofs);
  // Replaces the string of the pair at index; returns the interned pointer.
  const char *setStrAtIndex(int index, const char *text);
  // The text a scene file, style sheet or script sets: "behaviour" adds a behaviour id, any
  // other id goes through the text filter and setStr.
  bool setPropText(int id, const char *text);
  bool setInt(int id, int value);
  bool setPoint(int id, int x, int y);

  const char *getStr(int id) const
  {
    if (!mayHave(id))
      return nullptr;
    int i = find(id);
    return i >= 0 ? props[i].str : nullptr;
  }
  // The string's offset in the pool, -1 when absent.
  int getStrOfs(int id) const
  {
    int i = find(id);
    return i >= 0 ? int(props[i].str - strTable->poolBegin) : -1;
  }
  int getInt(int id, int def) const;
  // x from the text's leading number, y from the one after the comma; false unless both.
  bool getPoint(int id, int &x, int &y) const;
  // Absent and null text: true; present: pointers compared when text lies in the pool, else
  // case-sensitive equality.
  bool isStr(int id, const char *text) const;
  // Equal pointers (both null included), else both non-null and equal ignoring case.
  bool isStrNoCase(int id, const char *text) const;
  bool isStrOfs(int id, int keyword_ofs) const
  {
    const char *s = getStr(id);
    return s && s == strTable->poolBegin + keyword_ofs;
  }
  bool has(int id) const { return getStr(id) != nullptr; }
  const char *strAtOfs(int ofs) const { return strTable->poolBegin + ofs; }

  // The behaviour list becomes the one behaviour registered under name (empty when none is).
  void setBehaviour(const char *name);
  bool hasBehaviourId(int id) const;

  void copyFrom(const StProps &other);
  // Every pair of other (last to first) and every behaviour id of other (last to first) that
  // is new; true when anything changed.
  bool merge(const StProps &other);
  // Copies every string into the current pool; false on the first that does not fit.
  bool reintern();
  void clear();

  int count() const { return int(props.size()); }
  // Index of id's pair, -1 when absent.
  int find(int id) const { return find_sorted_id(props.data(), int(props.size()), id); }

  // False proves id absent; true when id, or an id sharing its bit, was ever stored.
  bool mayHave(int id) const { return presentMask[(id >> 6) & 3] & (uint64_t(1) << (id & 63)); }

  // The mask first: a read that misses touches one cache line.
  uint64_t presentMask[4] = {};
  Tab<Prop> props;
  StrTable *strTable;
  Tab<int32_t> bhvIds;

private:
  int lowerBound(int id) const;
  bool storeInterned(int id, const char *s);
  void markPresent(int id) { presentMask[(id >> 6) & 3] |= uint64_t(1) << (id & 63); }
};

// A numeric property list: (id, 64-bit value) pairs sorted by id, and the object's three state
// words. A 32-bit int is stored sign-extended, a float as its bit pattern in the low half, a
// pointer whole, a pair of 16-bit numbers as high * 65536 + (low & 0xFFFF).
struct DynProps
{
  struct Prop
  {
    int32_t id;
    int64_t value;
  };

  DynProps() = default;
  DynProps(const DynProps &) = delete;
  DynProps &operator=(const DynProps &) = delete;

  // True unless the same value was stored already.
  bool set(int id, int64_t value);
  bool setInt(int id, int value) { return set(id, int64_t(value)); }
  bool setFloat(int id, float value);
  bool setPtr(int id, const void *p) { return set(id, int64_t(intptr_t(p))); }
  bool setHiLo16(int id, int hi, int lo) { return set(id, int64_t(int32_t(uint32_t(hi) << 16 | (uint32_t(lo) & 0xFFFF)))); }
  // The new value; an absent id is stored with delta as its value.
  int64_t add(int id, int64_t delta);

  // The low 32 bits when present.
  bool get(int id, int &out) const;
  bool get(int id, float &out) const;
  bool get64(int id, int64_t &out) const;
  int getInt(int id, int def) const
  {
    int v;
    return get(id, v) ? v : def;
  }
  float getFloat(int id, float def) const;
  template <typename T>
  T *getPtr(int id) const
  {
    int64_t v;
    return get64(id, v) ? reinterpret_cast<T *>(intptr_t(v)) : nullptr;
  }
  // High = the low word shifted right by 16 (arithmetic), low = its low 16 bits sign-extended.
  bool getHiLo16(int id, int &hi, int &lo) const;
  bool getHiLo16(int id, int16_t &hi, int16_t &lo) const;
  bool has(int id) const { return find(id) >= 0; }
  bool remove(int id);
  // The pairs and the three words.
  void copyFrom(const DynProps &other);

  int find(int id) const { return find_sorted_id(props.data(), int(props.size()), id); }

  Tab<Prop> props;
  uint32_t stateFlags = 0;
  uint32_t bhvFlags = 0;
  uint32_t cssState = 0;

private:
  int lowerBound(int id) const;
};

// The optional process-wide filter of property texts (none is installed by this program).
class IPropTextFilter
{
public:
  virtual const char *filterText(int prop_id, const char *text) = 0;

protected:
  ~IPropTextFilter() = default;
};
void set_text_filter(IPropTextFilter *filter);

// Up to 8 hexadecimal digits; *out_count gets the digits read (8 when all eight were). With the
// default digit order 8 digits are AARRGGBB and 6 digits RRGGBB (opaque); fewer digits fill the
// high nibbles and keep the rest at F.
uint32_t parse_hex_color(const char *text, int *out_count = nullptr);
void set_color_alpha_last(bool on);
// Byte length of the UTF-8 character starting at p: 0 for null, 1 below 128 (the terminator
// too), else 1 + the continuation bytes that follow.
int utf8_char_len(const char *p);
// Byte length of the character whose last byte is at p, scanning back at most count bytes.
int utf8_prev_char_len(const char *p, int count);
// A typed character as UTF-8 (UTF-8 text mode) or one byte ('?' above 127); 0 below 32.
// Returns the length written.
int encode_typed_char(int code, char *buf, int size);
} // namespace vxgui
