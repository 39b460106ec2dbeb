// The localization table: lookups, text handles, missing keys, default texts, packing.
#include "internal/locTable.h"

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_fileIo.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_fileName.h>
#include <util/vx_nameIdTables.h>

#include <algorithm>
#include <string.h>

static constexpr int LOC_BUCKETS = 1024;
// Low bits of a handle that points at a default text rather than at a key's slot.
static constexpr uintptr_t DEFAULT_TEXT_BITS = 3;

namespace
{
// Hashes of the keys already reported missing: an open-addressing set, so a program asking
// for many absent keys costs constant time per report.
class HashSet32
{
public:
  ~HashSet32() { reset(); }
  // True when h was not in the set yet.
  bool insert(uint32_t h)
  {
    if (h == 0)
    {
      bool fresh = !hasZero;
      hasZero = true;
      return fresh;
    }
    if ((used + 1) * 2 > cap)
      rehash(cap ? cap * 2 : 64);
    uint32_t i = mix(h) & (cap - 1);
    while (slots[i])
    {
      if (slots[i] == h)
        return false;
      i = (i + 1) & (cap - 1);
    }
    slots[i] = h;
    used++;
    return true;
  }
  void reset()
  {
    if (slots)
      default_allocator->free(slots);
    slots = nullptr;
    cap = used = 0;
    hasZero = false;
  }

private:
  static uint32_t mix(uint32_t h) { return (h ^ (h >> 16)) * 0x45d9f3bu; }
  void rehash(uint32_t n)
  {
    uint32_t *old = slots, oldCap = cap;
    slots = (uint32_t *)default_allocator->alloc(sizeof(uint32_t) * n);
    memset(slots, 0, sizeof(uint32_t) * n);
    cap = n;
    used = 0;
    for (uint32_t i = 0; i < oldCap; i++)
      if (old[i])
        insert(old[i]);
    if (old)
      default_allocator->free(old);
  }
  uint32_t *slots = nullptr;
  uint32_t cap = 0, used = 0;
  bool hasZero = false;
};

// Texts of the table as slices of large chunks, so a load costs a few allocations instead of
// one per text and the texts already lie together. A replaced text stays in its chunk as
// waste until packing compacts the table.
class TextArena
{
public:
  ~TextArena() { release(); }

  char *alloc(size_t n)
  {
    if (n > CHUNK / 4)
    {
      used += n;
      return addChunk(n);
    }
    if (n > left)
    {
      cur = addChunk(CHUNK);
      left = CHUNK;
    }
    char *p = cur;
    cur += n;
    left -= n;
    used += n;
    return p;
  }
  size_t bytesUsed() const { return used; }
  bool contains(const void *p) const
  {
    const Chunk *c = std::upper_bound(chunks.begin(), chunks.end(), (const char *)p,
      [](const char *q, const Chunk &ch) { return q < ch.data; });
    return c != chunks.begin() && (const char *)p < c[-1].data + c[-1].size;
  }
  // At exit while a table still points here: left to the system.
  void leak()
  {
    chunks.reset();
    cur = nullptr;
    left = used = 0;
  }
  void release()
  {
    for (const Chunk &c : chunks)
      loc_allocator()->free(c.data);
    leak();
  }

private:
  static constexpr size_t CHUNK = 256 << 10;
  struct Chunk
  {
    char *data;
    size_t size;
  };
  char *addChunk(size_t n)
  {
    Chunk c{(char *)loc_allocator()->alloc(n), n};
    chunks.insert(
      std::upper_bound(chunks.begin(), chunks.end(), c.data, [](const char *q, const Chunk &ch) { return q < ch.data; }) -
        chunks.begin(),
      c);
    return c.data;
  }
  Tab<Chunk> chunks{default_allocator}; // by address
  char *cur = nullptr;
  size_t left = 0, used = 0;
};

// The allocator of packing: texts in the arena go with it and are not freed one by one.
class PackAllocator final : public IMemAlloc
{
public:
  PackAllocator(IMemAlloc *b, const TextArena &a) : base(b), arena(a) {}
  void destroy() override {}
  bool isExhausted() override { return base->isExhausted(); }
  size_t getSize(void *p) override { return base->getSize(p); }
  void *alloc(size_t sz) override { return base->alloc(sz); }
  void *tryAlloc(size_t sz) override { return base->tryAlloc(sz); }
  void *allocAligned(size_t sz, size_t alignment, void **out_base) override
  {
    return base->allocAligned(sz, alignment, out_base);
  }
  void shrinkInPlace(void *p, size_t sz) override { base->shrinkInPlace(p, sz); }
  bool resizeInPlace(void *p, size_t sz) override { return base->resizeInPlace(p, sz); }
  void *realloc(void *p, size_t sz) override { return base->realloc(p, sz); }
  void free(void *p) override
  {
    if (!arena.contains(p))
      base->free(p);
  }

private:
  IMemAlloc *base;
  const TextArena &arena;
};

// What outlives the table: freed at process exit (the table itself is left to the system).
// Every text of the table lies in the pool (where compaction put it) or in the arena.
struct LocState
{
  PackedStrings pool;
  TextArena arena;
  size_t wasted = 0; // bytes of texts replaced or dropped since the last compaction
  HashSet32 reportedMissing;
  SortedNameIdTable missingNames{string_allocator};
  SortedNameTextMap defaults{secondary_allocator};

  ~LocState()
  {
    if (table) // a live table still points into the pool and the arena
      arena.leak();
    else if (pool.data)
      loc_allocator()->free(pool.data);
  }
  static inline LocTable *table = nullptr;
};

LocState &state()
{
  static LocState s;
  return s;
}

uint32_t fnv1_hash(const char *s)
{
  uint32_t h = 0x811C9DC5u;
  for (; *s; s++)
    h = (h * 16777619u) ^ uint32_t(int32_t(int8_t(*s)));
  return h;
}
} // namespace

IMemAlloc *loc_allocator() { return secondary_allocator; }

CriticalSection &loc_lock()
{
  static CriticalSection *cs = new CriticalSection("localization"); // never destroyed
  return *cs;
}

LocTable *loc_table() { return LocState::table; }

LocTable &loc_table_create()
{
  state();
  if (!LocState::table)
    LocState::table = new LocTable;
  return *LocState::table;
}

char *loc_alloc_text(size_t size) { return state().arena.alloc(size); }

void loc_drop_text(const char *text)
{
  if (text)
    state().wasted += strlen(text) + 1;
}

// ---- files ----

FileBytes::~FileBytes()
{
  if (data)
    loc_allocator()->free(data);
}

bool read_whole_file(const char *fname, FileBytes &buf, bool short_read_is_fatal)
{
  FullFileLoadCB cb(fname);
  if (!cb.fileHandle)
    return false;
  int len = df_length(cb.fileHandle);
  if (len < 0)
    return false;
  buf.data = (char *)loc_allocator()->alloc(size_t(len) + 1);
  if (short_read_is_fatal)
  {
    cb.read(buf.data, len); // a short read is a stream error on the fatal path
    buf.len = len;
    return true;
  }
  while (buf.len < len)
  {
    int n = cb.tryRead(buf.data + buf.len, len - buf.len);
    if (n <= 0)
      break;
    buf.len += n;
  }
  return buf.len == len;
}

// ---- LocTable ----

LocTable::LocTable() :
  texts(loc_allocator()),
  keys(LOC_BUCKETS, loc_allocator()),
  lowerKeys(LOC_BUCKETS, loc_allocator()),
  lowerToKey(loc_allocator()),
  fullTexts(loc_allocator()),
  fullKeys(LOC_BUCKETS, loc_allocator()),
  languages(LOC_BUCKETS, loc_allocator()),
  fullPluralRules(loc_allocator())
{}

LocTable::~LocTable() = default; // the texts go with the pool and the arena

LocTextHandle LocTable::findTextHandle(const char *key, bool ignore_case) const
{
  int id = -1;
  if (ignore_case)
  {
    size_t n = strlen(key);
    if (n <= size_t(LOC_MAX_KEY_LEN)) // longer keys are never in the table
    {
      char lower[LOC_MAX_KEY_LEN + 1];
      memcpy(lower, key, n + 1);
      str_to_lower(lower);
      int lid = lowerKeys.getNameId(lower);
      if (lid >= 0 && lid < lowerToKey.size())
        id = lowerToKey[lid];
    }
  }
  else
    id = keys.getNameId(key);
  if (id >= 0 && id < texts.size())
    return LocTextHandle(&texts[id]);
  const SortedNameTextRecord *def = state().defaults.find(key);
  if (def && def->text)
    return LocTextHandle(def->text) | DEFAULT_TEXT_BITS;
  return 0;
}

void LocTable::setLanguages(const Tab<const char *> &langs)
{
  int oldCount = languageCount();
  int keyCount = fullKeys.nameCount();
  Tab<int> newSlot(loc_allocator()); // old slot -> new slot or -1
  Tab<char *> oldNames(loc_allocator());
  for (int s = 0; s < oldCount; s++)
    oldNames.push_back(str_dup(languages.getName(s), loc_allocator()));

  languages.clear();
  fullPluralRules.clear();
  for (const char *l : langs)
    if (l && languages.getNameId(l) < 0)
    {
      languages.addNameId(l);
      fullPluralRules.push_back(get_plural_rule_for_language(l));
    }
  for (char *n : oldNames)
  {
    newSlot.push_back(languages.getNameId(n));
    loc_allocator()->free(n);
  }

  // the texts are laid out by language count: move them to the new layout
  int newCount = languageCount();
  Tab<char *> moved(loc_allocator());
  moved.resize(int64_t(newCount) * keyCount);
  for (int id = 0; id < keyCount; id++)
    for (int s = 0; s < oldCount; s++)
    {
      int64_t from = s + int64_t(id) * oldCount;
      if (from >= fullTexts.size())
        continue;
      char *t = fullTexts[from];
      if (newSlot[s] >= 0)
        moved[newSlot[s] + int64_t(id) * newCount] = t;
      else
        loc_drop_text(t);
    }
  fullTexts.swap(moved);
}

// ---- parser consumer ----

int LocTableParserCB::getKeyCount(bool full) { return (full ? table.fullKeys : table.keys).nameCount(); }

char *LocTableParserCB::allocKey(int, int size) { return (char *)loc_allocator()->alloc(size_t(size) + 1); }

int LocTableParserCB::getKeyId(const char *key, bool full) { return (full ? table.fullKeys : table.keys).getNameId(key); }

void LocTableParserCB::addKey(int, char *key, bool full)
{
  int64_t width = full ? table.languageCount() : 1;
  Tab<char *> &texts = full ? table.fullTexts : table.texts;
  int id = (full ? table.fullKeys : table.keys).addNameId(key);
  if (texts.size() < width * (id + 1))
    texts.resize(width * (id + 1));
  if (!full)
  {
    str_to_lower(key);
    int lid = table.lowerKeys.addNameId(key);
    if (lid == table.lowerToKey.size())
      table.lowerToKey.push_back(id);
  }
  loc_allocator()->free(key);
}

char *LocTableParserCB::getTextBuffer(int id, int size, int lang_slot)
{
  Tab<char *> &texts = lang_slot < 0 ? table.texts : table.fullTexts;
  int64_t at = lang_slot < 0 ? id : lang_slot + int64_t(id) * table.languageCount();
  if (at >= texts.size())
    texts.resize(at + 1);
  loc_drop_text(texts[at]);
  texts[at] = loc_alloc_text(size_t(size) + 1);
  return texts[at];
}

void LocTableParserCB::reserveRows(int rows)
{
  int64_t n = int64_t(rows) * table.languageCount();
  if (n > 0)
    table.fullTexts.reserve(n);
}

// ---- lookups ----

LocTextHandle find_localized_text_handle(const char *key, bool ignore_case)
{
  LocTable *t = loc_table();
  if (!key || !*key || !t)
    return 0;
  return t->findTextHandle(key, ignore_case);
}

LocTextHandle get_localized_text_handle(const char *key, bool ignore_case)
{
  LocTable *t = loc_table();
  if (!key || !*key || !t)
    return 0;
  if (LocTextHandle h = t->findTextHandle(key, ignore_case))
    return h;
  bool fresh;
  {
    WinAutoLock lock(loc_lock());
    fresh = state().reportedMissing.insert(fnv1_hash(key));
  }
  if (fresh)
    logmessage(LOGLEVEL_DEBUG, "[LANG] error: no key '%s' in localization table", key);
  return 0;
}

const char *get_localized_text_by_handle(LocTextHandle handle)
{
  if (!handle || !loc_table())
    return "";
  if ((handle & DEFAULT_TEXT_BITS) == DEFAULT_TEXT_BITS)
    return (const char *)(handle & ~DEFAULT_TEXT_BITS);
  const char *text = *(const char *const *)handle;
  return text ? text : "";
}

const char *get_missing_loc_key_text(const char *key)
{
  if (!key)
    return nullptr;
  WinAutoLock lock(loc_lock());
  SortedNameIdTable &names = state().missingNames;
  return names.getName(names.addNameId(key));
}

const char *get_localized_text(const char *key)
{
  LocTextHandle h = get_localized_text_handle(key, false);
  return h ? get_localized_text_by_handle(h) : get_missing_loc_key_text(key);
}

const char *get_localized_text_for_language(const char *key, const char *lang)
{
  LocTable *t = loc_table();
  if (!key || !*key || !lang || !*lang || !t)
    return nullptr;
  int slot = t->languages.getNameId(lang);
  int id = t->fullKeys.getNameId(key);
  if (slot < 0 || id < 0)
    return nullptr;
  int64_t at = slot + int64_t(id) * t->languageCount();
  return at < t->fullTexts.size() ? t->fullTexts[at] : nullptr;
}

int get_plural_form(int n)
{
  LocTable *t = loc_table();
  return t && t->pluralRule ? t->pluralRule(n) : -1;
}

int get_plural_form_for_language(const char *lang, int n)
{
  LocTable *t = loc_table();
  if (!lang || !*lang || !t)
    return -1;
  int slot = t->languages.getNameId(lang);
  if (slot < 0 || slot >= t->fullPluralRules.size() || !t->fullPluralRules[slot])
    return -1;
  return t->fullPluralRules[slot](n);
}

// ---- default texts, contents, packing, shutdown ----

void add_default_loc_text(const char *key, const char *text)
{
  LocTable &t = loc_table_create();
  if (!key || t.keys.getNameId(key) >= 0)
    return;
  state().defaults.addNameText(key, text);
}

void add_default_loc_texts(const DataBlock &blk)
{
  for (int i = 0; i < blk.paramCount(); i++)
    if (blk.getParamType(i) == DataBlock::TYPE_STRING)
      add_default_loc_text(blk.getParamName(i), blk.getStrAt(i));
}

void clear_default_loc_texts() { state().defaults.clear(); }

void get_loc_table_contents(Tab<const char *> &keys, Tab<const char *> &texts)
{
  keys.clear();
  texts.clear();
  LocTable *t = loc_table();
  if (!t)
    return;
  keys.resize(t->texts.size());
  texts.resize(t->texts.size());
  for (int64_t i = 0; i < t->texts.size(); i++)
  {
    keys[i] = t->keys.getName(int(i));
    texts[i] = t->texts[i];
  }
}

void pack_loc_texts()
{
  WinAutoLock lock(loc_lock());
  LocTable *t = loc_table();
  LocState &s = state();
  // freshly loaded texts already lie together in the arena: only waste is worth a copy
  if (!t || s.wasted * 2 <= s.pool.size + s.arena.bytesUsed())
    return;
  Tab<char **> slots(loc_allocator());
  slots.reserve(t->texts.size() + t->fullTexts.size());
  for (char *&p : t->texts)
    if (p)
      slots.push_back(&p);
  for (char *&p : t->fullTexts)
    if (p)
      slots.push_back(&p);
  PackAllocator packing(loc_allocator(), s.arena);
  pack_string_list(s.pool, slots.data(), slots.size(), &packing);
  s.arena.release();
  s.wasted = 0;
}

void shutdown_localization()
{
  WinAutoLock lock(loc_lock());
  LocState &s = state();
  delete LocState::table;
  LocState::table = nullptr;
  if (s.pool.data)
    loc_allocator()->free(s.pool.data);
  s.pool = PackedStrings{};
  s.arena.release();
  s.wasted = 0;
  s.missingNames.clear();
}
