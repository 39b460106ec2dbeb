// The relocatable read-only data block: loading, relocation and lookups. A form comes from
// outside, so the whole of it is checked before one byte is relocated: every table and
// value lies inside the form, the regions that relocation rewrites (records, the name
// table and its descriptor) overlap neither each other nor anything that is read later,
// and every name index the form holds lies in its name table.
#include <ioSys/vx_roDataBlock.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_genIo.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
constexpr uint32_t RECORD_SIZE = 48;
constexpr uint32_t PARAM_SIZE = 8;
constexpr uint32_t NAME_ENTRY_SIZE = 8;
constexpr uint32_t DATA_HEAD_SIZE = 16;
constexpr int MAX_DEPTH = 256;
constexpr int READ_STEP = 1 << 20; // bytes asked of the stream at a time

// Bytes of a value kept in the data area; 0 for the types held in the value word.
uint32_t value_size(uint16_t type) { return uint32_t(DataBlock::valueBytes(type)); }

uint32_t rd32(const uint8_t *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// A stored record as written, before relocation.
struct StoredRecord
{
  uint32_t paramsOfs, paramCount, blocksOfs, blockCount;
  int32_t dataOfs, nameId;

  explicit StoredRecord(const uint8_t *p) :
    paramsOfs(rd32(p)),
    paramCount(rd32(p + 4)),
    blocksOfs(rd32(p + 16)),
    blockCount(rd32(p + 20)),
    dataOfs(int32_t(rd32(p + 32))),
    nameId(int32_t(rd32(p + 40)))
  {}
};

class FormCheck
{
public:
  FormCheck(const uint8_t *form, uint32_t size) :
    base(form), size(size), rewritten(default_allocator), textStart(default_allocator)
  {
    rewritten.resize((size + 7) / 8);
  }

  // Everything relocation needs, checked; false with the reason logged.
  bool run()
  {
    if (size < RECORD_SIZE)
      return fail("the form of %d bytes is smaller than its root record", int(size));
    StoredRecord root(base);
    if (root.dataOfs < 0)
      return fail("the root record has no data area");
    dataOfs = uint32_t(root.dataOfs);
    if (dataOfs % 8 || !inside(dataOfs, DATA_HEAD_SIZE))
      return fail("the data area at %d does not fit", int(dataOfs));
    namesOfs = rd32(base + dataOfs);
    nameCount = rd32(base + dataOfs + 4);
    if (nameCount && (namesOfs % 8 || !inside(namesOfs, uint64_t(nameCount) * NAME_ENTRY_SIZE)))
      return fail("the name table of %d names at %d does not fit", int(nameCount), int(namesOfs));
    if (!claim(0, RECORD_SIZE) || !claim(dataOfs, DATA_HEAD_SIZE) ||
        (nameCount && !claim(namesOfs, uint64_t(nameCount) * NAME_ENTRY_SIZE)))
      return fail("the root record and the name table overlap");

    // Pass 1: the tree of records, claiming each record; no record can be reached twice.
    Tab<Pending> todo(default_allocator);
    todo.push_back(Pending{0, 0});
    Tab<uint32_t> records(default_allocator);
    while (!todo.empty())
    {
      Pending at = todo.back();
      todo.pop_back();
      records.push_back(at.ofs);
      StoredRecord r(base + at.ofs);
      if (r.dataOfs >= 0 && uint32_t(r.dataOfs) != dataOfs)
        return fail("the record at %d has a data area of its own", int(at.ofs));
      if (r.nameId != -1 && (r.nameId < 0 || uint32_t(r.nameId) >= nameCount))
        return fail("the record at %d has the name index %d of %d names", int(at.ofs), r.nameId, int(nameCount));
      if (r.paramCount && r.dataOfs < 0) // its names and values would have no table to come from
        return fail("the record at %d has parameters but no data area", int(at.ofs));
      if (r.paramCount && (r.paramsOfs % 4 || !inside(r.paramsOfs, uint64_t(r.paramCount) * PARAM_SIZE)))
        return fail("the parameters of the record at %d do not fit", int(at.ofs));
      if (!r.blockCount)
        continue;
      if (at.depth >= MAX_DEPTH)
        return fail("the records nest deeper than %d", MAX_DEPTH);
      if (r.blocksOfs % 8 || !inside(r.blocksOfs, uint64_t(r.blockCount) * RECORD_SIZE))
        return fail("the sub-records of the record at %d do not fit", int(at.ofs));
      if (!claim(r.blocksOfs, uint64_t(r.blockCount) * RECORD_SIZE))
        return fail("the sub-records of the record at %d overlap other records", int(at.ofs));
      for (uint32_t i = r.blockCount; i-- > 0;) // in order: the first on top
        todo.push_back(Pending{r.blocksOfs + i * RECORD_SIZE, at.depth + 1});
    }

    // Pass 2: what is read after relocation must lie clear of what relocation rewrites.
    // Texts and parameter entries may be shared, so each is checked once: checking them
    // per use made a small form cost time quadratic in its size.
    markTexts();
    Tab<uint8_t> entryDone(default_allocator); // one bit per 4-byte place of a parameter entry
    entryDone.resize(int64_t(size) / 32 + 1);
    for (uint32_t i = 0; i < nameCount; i++)
    {
      uint32_t ofs = rd32(base + namesOfs + i * NAME_ENTRY_SIZE);
      if (!(ofs & 0x80000000u) && !text(ofs))
        return fail("name %d at %d is not a text inside the form", int(i), int(ofs));
    }
    for (uint32_t rec : records)
    {
      StoredRecord r(base + rec);
      for (uint32_t i = 0; i < r.paramCount; i++)
      {
        uint32_t entry = r.paramsOfs + i * PARAM_SIZE;
        uint8_t &done = entryDone[entry / 32], mask = uint8_t(1u << (entry / 4 % 8));
        if (done & mask)
          continue;
        done |= mask;
        if (!clear(entry, PARAM_SIZE))
          return fail("the parameters of the record at %d overlap the records", int(rec));
        const uint8_t *p = base + entry;
        uint32_t v = rd32(p);
        uint16_t name, type;
        memcpy(&name, p + 4, 2);
        memcpy(&type, p + 6, 2);
        if (type < DataBlock::TYPE_STRING || type > DataBlock::TYPE_INT64)
          return fail("parameter %d of the record at %d has the type %d", int(i), int(rec), int(type));
        if (name >= nameCount)
          return fail("parameter %d of the record at %d has the name index %d of %d names", int(i), int(rec), int(name),
            int(nameCount));
        uint64_t at = uint64_t(dataOfs) + v;
        if (type == DataBlock::TYPE_STRING
              ? !(at < size && text(uint32_t(at)))
              : value_size(type) && !(inside(at, value_size(type)) && clear(at, value_size(type))))
          return fail("the value of parameter %d of the record at %d lies outside the form", int(i), int(rec));
      }
    }
    return true;
  }

  uint32_t dataOfs = 0, namesOfs = 0, nameCount = 0;

private:
  struct Pending
  {
    uint32_t ofs;
    int depth;
  };

  __attribute__((format(printf, 2, 3))) bool fail(const char *fmt, ...)
  {
    char msg[256];
    int n = snprintf(msg, sizeof(msg), "%s", "ro data block: ");
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg + n, sizeof(msg) - n, fmt, ap);
    va_end(ap);
    logerr("%s", msg);
    return false;
  }

  bool inside(uint64_t ofs, uint64_t n) const { return ofs <= size && n <= size - ofs; }
  bool bit(uint64_t i) const { return rewritten[i / 8] & (1u << (i % 8)); }
  // Marks a region that relocation rewrites; false when part of it is already marked.
  bool claim(uint64_t ofs, uint64_t n)
  {
    if (!clear(ofs, n))
      return false;
    for (uint64_t i = ofs; i < ofs + n; i++)
      rewritten[i / 8] |= uint8_t(1u << (i % 8));
    return true;
  }
  bool clear(uint64_t ofs, uint64_t n) const
  {
    for (uint64_t i = ofs; i < ofs + n; i++)
      if (bit(i))
        return false;
    return true;
  }
  // Marks every byte that starts a zero-terminated text inside the form clear of rewritten
  // bytes, in one pass from the end; called once the rewritten regions are all claimed.
  void markTexts()
  {
    textStart.resize(int64_t(size) / 8 + 1);
    bool ok = false; // the text starting after the current byte is sound
    for (uint64_t i = size; i-- > 0;)
    {
      ok = !bit(i) && (!base[i] || ok);
      if (ok)
        textStart[i / 8] |= uint8_t(1u << (i % 8));
    }
  }
  // A zero-terminated text at ofs inside the form, clear of rewritten bytes.
  bool text(uint32_t ofs) const { return ofs < size && (textStart[ofs / 8] & (1u << (ofs % 8))); }

  const uint8_t *base;
  uint32_t size;
  Tab<uint8_t> rewritten; // one bit per byte of the form
  Tab<uint8_t> textStart; // one bit per byte: a sound text starts here
};

template <typename T>
T *at_ofs(uint8_t *base, uint32_t ofs, uint32_t count)
{
  return count ? reinterpret_cast<T *>(base + ofs) : nullptr;
}
} // namespace

bool relocate_ro_datablock(void *form, int size)
{
  if (!form || size < 0 || uintptr_t(form) % 8)
  {
    logerr("ro data block: no form, a negative size or a form not aligned to 8 bytes");
    return false;
  }
  uint8_t *base = (uint8_t *)form;
  FormCheck check(base, uint32_t(size));
  if (!check.run())
    return false;

  Tab<RoDataBlock *> todo(default_allocator);
  todo.push_back(reinterpret_cast<RoDataBlock *>(base));
  while (!todo.empty())
  {
    RoDataBlock *rec = todo.back();
    todo.pop_back();
    StoredRecord r(reinterpret_cast<const uint8_t *>(rec));
    rec->params = at_ofs<RoDataBlock::Param>(base, r.paramsOfs, r.paramCount);
    rec->paramCount = r.paramCount;
    rec->blocks = at_ofs<RoDataBlock>(base, r.blocksOfs, r.blockCount);
    rec->blockCount = r.blockCount;
    rec->data = r.dataOfs < 0 ? nullptr : reinterpret_cast<RoDataBlock::Data *>(base + r.dataOfs);
    rec->nameId = r.nameId;
    rec->reserved = 0;
    for (uint32_t i = 0; i < r.blockCount; i++)
      todo.push_back(rec->blocks + i);
  }

  RoDataBlock::Data *data = reinterpret_cast<RoDataBlock::Data *>(base + check.dataOfs);
  data->names = at_ofs<RoDataBlock::NameEntry>(base, check.namesOfs, check.nameCount);
  data->nameCount = check.nameCount;
  for (uint32_t i = 0; i < check.nameCount; i++)
  {
    uint32_t ofs;
    memcpy(&ofs, &data->names[i], 4);
    data->names[i].name = (ofs & 0x80000000u) ? nullptr : (const char *)base + ofs;
  }
  return true;
}

RoDataBlock *load_ro_datablock(IGenLoad &cb, int size)
{
  if (size == -1)
  {
    int32_t stored;
    if (cb.tryRead(&stored, 4) != 4)
    {
      logerr("ro data block: %s ends before the size of the form", cb.getTargetName());
      return nullptr;
    }
    size = stored;
  }
  if (size < int(RECORD_SIZE))
  {
    logerr("ro data block: a form of %d bytes in %s is smaller than its root record", size, cb.getTargetName());
    return nullptr;
  }

  // Storage grows with the bytes that really arrive, so a size that lies costs no more
  // than the stream holds.
  int have = 0, cap = size < READ_STEP ? size : READ_STEP;
  uint8_t *form = (uint8_t *)default_allocator->alloc(cap);
  memset(form, 0, RECORD_SIZE);
  reinterpret_cast<RoDataBlock *>(form)->nameId = -1;
  while (have < size)
  {
    if (have == cap)
    {
      cap = size - cap > cap ? cap * 2 : size;
      form = (uint8_t *)default_allocator->realloc(form, cap);
    }
    int n = cb.tryRead(form + have, cap - have);
    if (n <= 0)
    {
      logerr("ro data block: %s ends after %d of %d bytes", cb.getTargetName(), have, size);
      default_allocator->free(form);
      return nullptr;
    }
    have += n;
  }
  if (!relocate_ro_datablock(form, size))
  {
    default_allocator->free(form);
    return nullptr;
  }
  return reinterpret_cast<RoDataBlock *>(form);
}

static int cmp_name(const char *a, const char *b) { return strcmp(a, b ? b : ""); }

int RoDataBlock::getNameId(const char *name) const
{
  if (!name || !data || !data->names || data->nameCount <= 0)
    return -1;
  const NameEntry *names = data->names;
  int last = int(data->nameCount - 1);
  int c = cmp_name(name, names[0].name);
  if (c < 0)
    return -1;
  if (c == 0)
    return 0;
  if (last == 0)
    return -1;
  c = cmp_name(name, names[last].name);
  if (c > 0)
    return -1;
  if (c == 0)
    return last;
  int lo = 0, hi = last;
  while (lo < hi)
  {
    int mid = (lo + hi) / 2;
    c = cmp_name(name, names[mid].name);
    if (c == 0)
      return mid;
    if (mid == lo)
      return -1;
    if (c < 0)
      hi = mid;
    else
      lo = mid;
  }
  return -1;
}

const char *RoDataBlock::getName(int name_id) const
{
  if (!data || name_id < 0 || name_id >= data->nameCount)
    return nullptr;
  return data->names[name_id].name;
}

const RoDataBlock *RoDataBlock::getBlockByName(int name_id, int start_after) const
{
  for (int64_t i = start_after < -1 ? 0 : int64_t(start_after) + 1; i < blockCount; i++)
    if (blocks[i].nameId == name_id)
      return blocks + i;
  return nullptr;
}

int RoDataBlock::findParam(int name_id, int start_after) const
{
  for (int64_t i = start_after < -1 ? 0 : int64_t(start_after) + 1; i < paramCount; i++)
    if (int(params[i].nameId) == name_id)
      return int(i);
  return -1;
}
