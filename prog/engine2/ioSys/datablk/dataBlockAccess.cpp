// DataBlock parameter and block access: typed getters, adds and setters, removal, renaming,
// deep copies, merges and comparison.
#include <ioSys/vx_dataBlock.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <string.h>

// readParam, addParamUnchecked and writeInPlace copy values as raw bytes, so these sizes must
// agree with the table in valueBytes and with the fixed 4-byte copies.
static_assert(sizeof(Point2) == 8 && sizeof(Point3) == 12 && sizeof(Point4) == 16);
static_assert(sizeof(IPoint2) == 8 && sizeof(IPoint3) == 12 && sizeof(TMatrix) == 48);
static_assert(sizeof(E3DCOLOR) == 4 && sizeof(DataBlock::Param) == 8);

namespace
{
// Int and int64 convert into each other on reads and sets, so this pair never counts as a type
// conflict.
bool int_pair(int a, int b)
{
  return (a == DataBlock::TYPE_INT && b == DataBlock::TYPE_INT64) ||
         (a == DataBlock::TYPE_INT64 && b == DataBlock::TYPE_INT);
}

// Room for extra more words: 1.5 x capacity (16 when empty), at least what is needed.
void reserve_values(Tab<uint32_t> &values, int64_t extra)
{
  int64_t need = values.size() + extra;
  if (need <= values.capacity())
    return;
  // A full buffer of 16 words that needs 4 more grows to 24; one that needs 12 more goes straight
  // to 28, as 24 would be too small.
  int64_t grown = values.capacity() ? values.capacity() * 3 / 2 : 16;
  values.reserve(grown > need ? grown : need);
}

bool subtree_contains(const DataBlock *root, const DataBlock *b)
{
  if (root == b)
    return true;
  for (const DataBlock *s : root->getBlockList())
    if (subtree_contains(s, b))
      return true;
  return false;
}

// The value of any type, big enough for a matrix.
union AnyValue
{
  const char *s;
  int32_t i;
  float r;
  bool b;
  uint32_t c;
  int64_t i64;
  // Twelve words, or 48 bytes, match the largest count in valueBytes, so readParam can write any
  // type here.
  uint32_t w[12];
};

// Names travel as text and not as ids, because the two blocks may use different name maps. A null
// name means the source's own name; the nested blocks always keep theirs.
DataBlock *copy_block_into(DataBlock &dst, const DataBlock &src, const char *name)
{
  DataBlock *nb = dst.addNewBlock(name ? name : src.getBlockName());
  nb->appendParamsFrom(&src);
  for (const DataBlock *s : src.getBlockList())
    copy_block_into(*nb, *s, nullptr);
  return nb;
}

bool names_equal(const char *a, const char *b) { return (!a || !b) ? a == b : strcmp(a, b) == 0; }
} // namespace

// Storage

void DataBlock::freeParamStorage()
{
  if (params.data)
  {
    for (int i = 0; i < params.count; i++)
      params.data[i].key &= ~15u, params.data[i].v = 0;
    // The array belongs to the base allocator of the map, so params.mem must still be alive here.
    params.mem->getBaseAllocator()->free(params.data);
  }
  params.data = nullptr;
  params.count = params.cap = 0;
  values.reset();
}

void DataBlock::clearData()
{
  freeParamStorage();
  // Sub-blocks are built by placement new in addNewBlock, so each needs an explicit destructor
  // call and then a free through the same allocator. Pointers to them held elsewhere are invalid
  // afterwards.
  IMemAlloc *a = blocks.getAllocator();
  for (DataBlock *b : blocks)
  {
    b->~DataBlock();
    a->free(b);
  }
  blocks.reset();
  flags |= FLG_VALID;
}

// A linear search that stops at the first match. Parameters without a name have the id -1 and are
// never found this way.
const DataBlock::Param *DataBlock::firstParam(int name_id) const
{
  if (name_id == -1)
    return nullptr;
  for (int i = 0; i < params.count; i++)
    if (params.data[i].nameId() == name_id)
      return &params.data[i];
  return nullptr;
}

// Writes to out only on success, and out must point to the C++ type that belongs to type. Types
// must match exactly, except that int and int64 convert when the value fits: an int64 of
// 5000000000 read as int gives false.
bool DataBlock::readParam(const Param &p, int type, void *out) const
{
  int pt = p.type();
  if (pt != type)
  {
    if (type == TYPE_INT && pt == TYPE_INT64)
    {
      int64_t v;
      memcpy(&v, valuePtr(p), 8);
      if (v < INT32_MIN || v > INT32_MAX)
        return false;
      *(int *)out = int(v);
      return true;
    }
    // The stored word goes through int32_t so that it is sign-extended: 0xFFFFFFFF reads as -1.
    if (type == TYPE_INT64 && pt == TYPE_INT)
    {
      *(int64_t *)out = int32_t(p.v);
      return true;
    }
    return false;
  }
  switch (type)
  {
    case TYPE_STRING: *(const char **)out = nameMap ? nameMap->getString(p.v) : ""; return true;
    case TYPE_INT:
    case TYPE_REAL:
    case TYPE_E3DCOLOR: memcpy(out, &p.v, 4); return true;
    case TYPE_BOOL: *(bool *)out = (p.v & 0xFF) != 0; return true;
    default:
      if (int n = valueBytes(type))
      {
        memcpy(out, valuePtr(p), n);
        return true;
      }
      return false;
  }
}

// Adds without looking for an existing parameter of that name, so duplicates are possible. value
// points to the C++ value of the type, which for a string is a const char * variable. An at
// outside the list means append; the result -1 means there is no name map.
int DataBlock::addParamUnchecked(int name_id, int type, const void *value, int at)
{
  if (!nameMap)
    return -1;
  if (params.count == params.cap)
  {
    int step = growthStep() > 0 ? growthStep() : 16;
    int32_t ncap = params.cap + step;
    IMemAlloc *a = params.mem->getBaseAllocator();
    // Resizing in place is tried first, since it spares the copy. If it fails, the entries move to
    // a new array, and Param pointers and references taken earlier are no longer valid.
    if (!params.data || !a->resizeInPlace(params.data, sizeof(Param) * ncap))
    {
      Param *np = (Param *)a->alloc(sizeof(Param) * ncap);
      if (params.count)
        memcpy(np, params.data, sizeof(Param) * params.count);
      if (params.data)
        a->free(params.data);
      params.data = np;
    }
    params.cap = ncap;
  }
  int idx = (at < 0 || at > params.count) ? params.count : at;
  memmove(params.data + idx + 1, params.data + idx, sizeof(Param) * (params.count - idx));
  params.count++;
  Param &p = params.data[idx];
  p.key = uint32_t(-16);
  p.v = 0;
  // The name id sits above the low four bits and the type within them: id 5 with type 2 gives 82.
  // Type numbers therefore have to stay below 16.
  p.key = (uint32_t(name_id) << 4) | uint32_t(type);
  switch (type)
  {
    case TYPE_STRING: p.v = nameMap->setString(*(const char *const *)value, 0); break;
    case TYPE_INT:
    case TYPE_REAL:
    case TYPE_E3DCOLOR: memcpy(&p.v, value, 4); break;
    case TYPE_BOOL: p.v = *(const bool *)value ? 1 : 0; break;
    default:
      if (int w = valueSlotWords(type))
      {
        reserve_values(values, w);
        // An index is stored and not a pointer, because the buffer may move when it grows. New
        // values go to its end, wherever the parameter itself was inserted.
        p.v = uint32_t(values.size());
        values.append_default(w);
        memcpy(values.data() + p.v, value, valueBytes(type));
      }
      break;
  }
  return idx;
}

// The parameter keeps its type and position; value must already be of the parameter's own type,
// which setTyped checks before the call.
void DataBlock::writeInPlace(Param &p, const void *value)
{
  switch (p.type())
  {
    case TYPE_STRING:
    {
      const char *s = *(const char *const *)value;
      if (s != nameMap->getString(p.v))
        p.v = nameMap->setString(s, p.v);
      break;
    }
    case TYPE_INT:
    case TYPE_REAL:
    case TYPE_E3DCOLOR: memcpy(&p.v, value, 4); break;
    case TYPE_BOOL: p.v = (p.v & ~0xFFu) | (*(const bool *)value ? 1u : 0u); break;
    default:
      if (int n = valueBytes(p.type()))
        memcpy(valuePtr(p), value, n);
      break;
  }
}

// Both callers check isQuiet first. The error line is written with fatalOnTypeConflict off, or
// after the fatal path if that returns.
void DataBlock::reportConflict(const char *name, int existing_type) const
{
  static const char *const fmt = "BLK param '%s' already exists with type: %s in file <%s>";
  if (fatalOnTypeConflict)
    VX_FATAL(fmt, name, typeName(existing_type), sourceFileName());
  logerr_ctx(fmt, name, typeName(existing_type), sourceFileName());
}

// A second add under the same name and type makes another parameter and does not replace the
// first. The check looks at the first one's type; a mismatch adds nothing and returns -1, though
// the name stays in the map.
int DataBlock::addTyped(const char *name, int type, const void *value)
{
  int id = addNameId(name);
  if (id != -1)
    if (const Param *p = firstParam(id); p && p->type() != type && !int_pair(p->type(), type))
    {
      if (!isQuiet())
        reportConflict(name, p->type());
      return -1;
    }
  return addParamUnchecked(id, type, value);
}

// Works on the first parameter of that name and returns the resulting index. The same type is
// overwritten in place, leaving later duplicates alone; a permitted type change replaces all
// parameters of the name by one. A refused change returns -1 and alters nothing.
int DataBlock::setTyped(int name_id, int type, const void *value)
{
  const Param *first = firstParam(name_id);
  if (!first)
    return addParamUnchecked(name_id, type, value);
  int pi = int(first - params.data);
  Param &p = params.data[pi];
  if (p.type() == type)
  {
    writeInPlace(p, value);
    return pi;
  }
  if (int_pair(p.type(), type) || allowTypeChange)
  {
    // Going from the end keeps the lower indices valid during removal. With the ints a, b, c, b,
    // setting b to an int64 removes indices 3 and 1 and appends, which gives a, c, b and returns
    // 2. The reference p no longer denotes the old parameter after this loop.
    for (int i = params.count - 1; i >= pi; i--)
      if (params.data[i].nameId() == name_id)
        removeParamById(i);
    // Buffer types go last, which keeps the value buffer in parameter order.
    return addParamUnchecked(name_id, type, value, valueSlotWords(type) ? -1 : pi);
  }
  if (!isQuiet())
  {
    const char *n = getName(name_id);
    reportConflict(n ? n : "<none>", p.type());
  }
  return -1;
}

// The first parameter of the name decides: if its type does not match, the result is false even
// when a later one would fit.
bool DataBlock::getTypedByNameId(int name_id, int type, void *out) const
{
  const Param *p = firstParam(name_id);
  return p && readParam(*p, type, out);
}

// Counts, names, lookups

const char *DataBlock::getParamName(int param_idx) const
{
  return unsigned(param_idx) < unsigned(params.count) ? getName(params.data[param_idx].nameId()) : nullptr;
}

int DataBlock::getParamNameId(int param_idx) const
{
  return unsigned(param_idx) < unsigned(params.count) ? params.data[param_idx].nameId() : -1;
}

int DataBlock::getParamType(int param_idx) const
{
  return unsigned(param_idx) < unsigned(params.count) ? params.data[param_idx].type() : TYPE_NONE;
}

void DataBlock::changeBlockName(const char *name)
{
  if (name && *name)
    nameId = addNameId(name);
}

void DataBlock::changeParamName(int param_idx, const char *name)
{
  if (!name || !*name || unsigned(param_idx) >= unsigned(params.count))
    return;
  Param &p = params.data[param_idx];
  p.key = (uint32_t(addNameId(name)) << 4) | uint32_t(p.type());
}

// Pass the last hit to get the next one: a start_after of -1 begins at index 0, and 2 begins at 3.
int DataBlock::findParam(int name_id, int start_after) const
{
  if (name_id == -1)
    return -1;
  for (int i = start_after + 1 > 0 ? start_after + 1 : 0; i < params.count; i++)
    if (params.data[i].nameId() == name_id)
      return i;
  return -1;
}

DataBlock *DataBlock::getBlock(int idx) { return unsigned(idx) < unsigned(blocks.size()) ? blocks[idx] : nullptr; }
const DataBlock *DataBlock::getBlock(int idx) const
{
  return unsigned(idx) < unsigned(blocks.size()) ? blocks[idx] : nullptr;
}

// An unknown name has to stop here: passed on, its id of -1 would match a block made with a null
// name.
DataBlock *DataBlock::getBlockByName(const char *name)
{
  int id = getNameId(name);
  return (name && id == -1) ? nullptr : getBlockByName(id, -1);
}

const DataBlock *DataBlock::getBlockByName(const char *name) const
{
  int id = getNameId(name);
  return (name && id == -1) ? nullptr : getBlockByName(id, -1);
}

// Unlike in findParam, -1 is a valid id here and matches blocks that have no name.
int DataBlock::findBlock(int name_id, int start_after) const
{
  for (int i = start_after + 1 > 0 ? start_after + 1 : 0; i < blockCount(); i++)
    if (blocks[i]->nameId == name_id)
      return i;
  return -1;
}

DataBlock *DataBlock::getBlockByName(int name_id, int start_after)
{
  int i = findBlock(name_id, start_after);
  return i >= 0 ? blocks[i] : nullptr;
}

const DataBlock *DataBlock::getBlockByName(int name_id, int start_after) const
{
  int i = findBlock(name_id, start_after);
  return i >= 0 ? blocks[i] : nullptr;
}

// Typed getters, adds and setters. Each family is generated from one row per type.

#define BLK_TYPES(X)                                                                 \
  X(Str, const char *, const char *, TYPE_STRING, nullptr, nullptr)                  \
  X(Int, int, int, TYPE_INT, 0, 0)                                                   \
  X(Real, float, float, TYPE_REAL, 0.f, 0.f)                                         \
  X(Point2, const Point2 &, Point2, TYPE_POINT2, Point2(), Point2())                 \
  X(Point3, const Point3 &, Point3, TYPE_POINT3, Point3(), Point3())                 \
  X(Point4, const Point4 &, Point4, TYPE_POINT4, Point4(), Point4())                 \
  X(IPoint2, const IPoint2 &, IPoint2, TYPE_IPOINT2, IPoint2(), IPoint2())           \
  X(IPoint3, const IPoint3 &, IPoint3, TYPE_IPOINT3, IPoint3(), IPoint3())           \
  X(Bool, bool, bool, TYPE_BOOL, false, false)                                       \
  X(E3dcolor, E3DCOLOR, E3DCOLOR, TYPE_E3DCOLOR, E3DCOLOR(), E3DCOLOR())             \
  X(Tm, const TMatrix &, TMatrix, TYPE_MATRIX, TMatrix::identity(), TMatrix::zero()) \
  X(Int64, int64_t, int64_t, TYPE_INT64, int64_t(0), int64_t(0))

// Getters return def when the name is missing or the stored type does not convert. They look the
// name up with getNameId, while adds and sets by name register it through addNameId. The value is
// first copied to v because the typed calls take the address of an object of exactly the stored
// type.
#define BLK_GETTERS(N, ARG, RET, T, ZERO_AT, ZERO_STRICT)                                                   \
  RET DataBlock::get##N(const char *name, ARG def) const { return get##N##ByNameId(getNameId(name), def); } \
  RET DataBlock::get##N##ByNameId(int name_id, ARG def) const                                               \
  {                                                                                                         \
    RET out{};                                                                                              \
    if (getTypedByNameId(name_id, T, &out))                                                                 \
      return out;                                                                                           \
    return def;                                                                                             \
  }                                                                                                         \
  int DataBlock::add##N(const char *name, ARG value)                                                        \
  {                                                                                                         \
    RET v = value;                                                                                          \
    return addTyped(name, T, &v);                                                                           \
  }                                                                                                         \
  int DataBlock::set##N(const char *name, ARG value) { return set##N##ByNameId(addNameId(name), value); }   \
  int DataBlock::set##N##ByNameId(int name_id, ARG value)                                                   \
  {                                                                                                         \
    RET v = value;                                                                                          \
    return setTyped(name_id, T, &v);                                                                        \
  }
// A further type needs a row in BLK_TYPES and one in the BLK_GETTERS_AT list below, where Int is
// absent because getIntAt is written out by hand.
BLK_TYPES(BLK_GETTERS)
#undef BLK_GETTERS

#define BLK_GETTERS_AT(N, ARG, RET, T, ZERO_AT, ZERO_STRICT)                                        \
  RET DataBlock::get##N##At(int param_idx) const                                                    \
  {                                                                                                 \
    RET out{};                                                                                      \
    if (unsigned(param_idx) < unsigned(params.count) && readParam(params.data[param_idx], T, &out)) \
      return out;                                                                                   \
    return ZERO_AT;                                                                                 \
  }
BLK_GETTERS_AT(Str, const char *, const char *, TYPE_STRING, nullptr, nullptr)
BLK_GETTERS_AT(Real, float, float, TYPE_REAL, 0.f, 0.f)
BLK_GETTERS_AT(Point2, const Point2 &, Point2, TYPE_POINT2, Point2(), Point2())
BLK_GETTERS_AT(Point3, const Point3 &, Point3, TYPE_POINT3, Point3(), Point3())
BLK_GETTERS_AT(Point4, const Point4 &, Point4, TYPE_POINT4, Point4(), Point4())
BLK_GETTERS_AT(IPoint2, const IPoint2 &, IPoint2, TYPE_IPOINT2, IPoint2(), IPoint2())
BLK_GETTERS_AT(IPoint3, const IPoint3 &, IPoint3, TYPE_IPOINT3, IPoint3(), IPoint3())
BLK_GETTERS_AT(Bool, bool, bool, TYPE_BOOL, false, false)
BLK_GETTERS_AT(E3dcolor, E3DCOLOR, E3DCOLOR, TYPE_E3DCOLOR, E3DCOLOR(), E3DCOLOR())
BLK_GETTERS_AT(Tm, const TMatrix &, TMatrix, TYPE_MATRIX, TMatrix::identity(), TMatrix::zero())
BLK_GETTERS_AT(Int64, int64_t, int64_t, TYPE_INT64, int64_t(0), int64_t(0))
#undef BLK_GETTERS_AT

// The one getter that reports: an INT64 that does not fit is 0 with an error line.
int DataBlock::getIntAt(int param_idx) const
{
  if (unsigned(param_idx) >= unsigned(params.count))
    return 0;
  const Param &p = params.data[param_idx];
  int out = 0;
  if (readParam(p, TYPE_INT, &out))
    return out;
  if (p.type() == TYPE_INT64 && !isQuiet())
  {
    uint64_t v;
    memcpy(&v, valuePtr(p), 8);
    logerr_ctx("getInt() for int64=0x%X%08X", uint32_t(v >> 32), uint32_t(v));
  }
  return 0;
}

// Blocks

DataBlock *DataBlock::addNewBlock(const char *name)
{
  IMemAlloc *a = blocks.getAllocator();
  DataBlock *b = new (a->alloc(sizeof(DataBlock))) DataBlock(ChildTag(), *this, name);
  if (blocks.size() == blocks.capacity())
  {
    int step = growthStep() > 0 ? growthStep() : 16;
    // Capacity goes to the next multiple of step: with a step of 4, a full list of 8 reserves 12.
    blocks.reserve((blocks.size() / step + 1) * step);
  }
  blocks.push_back(b);
  return b;
}

DataBlock *DataBlock::addBlock(const char *name)
{
  int id = getNameId(name);
  // A name the map does not know names no block yet (a block made with a null name has the
  // id -1 too, but it is not the block asked for).
  if (name && id == -1)
    return addNewBlock(name);
  if (DataBlock *b = getBlockByName(id))
    return b;
  return addNewBlock(name);
}

DataBlock *DataBlock::addNewBlockFrom(const DataBlock *src, const char *name)
{
  if (!src)
    return nullptr;
  if (subtree_contains(src, this))
  {
    // Copying a block into its own subtree: copy from a snapshot, or the copy would grow
    // the tree it walks.
    DataBlock snapshot(*src);
    return copy_block_into(*this, snapshot, name ? name : src->getBlockName());
  }
  return copy_block_into(*this, *src, name);
}

bool DataBlock::removeBlockById(int block_idx)
{
  if (unsigned(block_idx) >= unsigned(blocks.size()))
    return false;
  DataBlock *b = blocks[block_idx];
  // The entry leaves the list before the block is destroyed, and later indices move down by one.
  // Pointers to this block are invalid afterwards.
  blocks.erase(block_idx);
  b->~DataBlock();
  blocks.getAllocator()->free(b);
  return true;
}

bool DataBlock::removeBlock(const char *name)
{
  int id = getNameId(name);
  if (id == -1)
    return false;
  bool removed = false;
  // Runs backwards because each removal shifts the entries behind it. Every block of the name
  // goes, not just the first.
  for (int i = blockCount() - 1; i >= 0; i--)
    if (blocks[i]->nameId == id)
      removed = removeBlockById(i) || removed;
  return removed;
}

bool DataBlock::removeParamById(int param_idx)
{
  if (unsigned(param_idx) >= unsigned(params.count))
    return false;
  Param p = params.data[param_idx];
  if (int w = valueSlotWords(p.type()))
  {
    // Closing the gap in the value buffer moves everything behind it, so larger offsets must drop
    // by the same amount. With a point2 at 0, a matrix at 2 and an int64 at 14, removing the
    // matrix puts the int64 at 2. The test compares offsets and not indices, since parameter order
    // may differ from buffer order.
    values.erase(p.v, w);
    for (int i = 0; i < params.count; i++)
      if (i != param_idx && valueSlotWords(params.data[i].type()) && params.data[i].v > p.v)
        params.data[i].v -= uint32_t(w);
  }
  params.data[param_idx].key &= ~15u;
  params.data[param_idx].v = 0;
  memmove(params.data + param_idx, params.data + param_idx + 1, sizeof(Param) * (params.count - param_idx - 1));
  params.count--;
  return true;
}

bool DataBlock::removeParam(const char *name)
{
  int id = getNameId(name);
  if (id == -1)
    return false;
  bool removed = false;
  for (int i = params.count - 1; i >= 0; i--)
    if (params.data[i].nameId() == id)
      removed = removeParamById(i) || removed;
  return removed;
}

// Whole-block operations

void DataBlock::appendParamsFrom(const DataBlock *src)
{
  if (!src)
    return;
  // A block may append its own parameters: walk only those that were there, and copy each
  // value out before the add can move the storage it came from.
  int n = src->params.count;
  for (int i = 0; i < n; i++)
  {
    Param p = src->params.data[i];
    if (p.type() == TYPE_NONE)
      continue;
    AnyValue v;
    memset(&v, 0, sizeof(v));
    if (!src->readParam(p, p.type(), &v))
      continue;
    // The conflict check of addTyped applies here too: where the name already exists with another
    // type, the source value is dropped. Values of the same type are appended as duplicates and
    // replace nothing.
    addTyped(p.nameId() == -1 ? nullptr : src->getName(p.nameId()), p.type(), &v);
  }
}

void DataBlock::setFrom(const DataBlock *src)
{
  if (src == this)
    return;
  if (src && (subtree_contains(this, src) || subtree_contains(src, this)))
  {
    // One lies inside the other: clearing or growing this block would change the source.
    DataBlock snapshot(*src);
    // The snapshot stands apart from both trees, so the second call finds no overlap and the
    // recursion ends there.
    setFrom(&snapshot);
    return;
  }
  // Parameters and sub-blocks go, while the block's name and map stay. A null src thus just
  // empties the block.
  clearData();
  if (!src)
    return;
  appendParamsFrom(src);
  for (const DataBlock *s : src->blocks)
    copy_block_into(*this, *s, nullptr);
}

void DataBlock::setParamsFrom(const DataBlock *src)
{
  // Unlike in setFrom, a null src changes nothing here, and the sub-blocks are left as they are.
  if (!src || src == this)
    return;
  freeParamStorage();
  appendParamsFrom(src);
}

// Order counts: parameters and sub-blocks are compared position by position. Names are compared as
// text, because ids from different maps say nothing about each other, and the block's own name has
// to match as well.
bool DataBlock::isEqual(const DataBlock *other) const
{
  if (other == this)
    return true;
  if (!other || params.count != other->params.count || blockCount() != other->blockCount())
    return false;
  if (!names_equal(getBlockName(), other->getBlockName()))
    return false;
  for (int i = 0; i < params.count; i++)
  {
    const Param &a = params.data[i], &b = other->params.data[i];
    if (a.type() != b.type() || !names_equal(getName(a.nameId()), other->getName(b.nameId())))
      return false;
    if (a.type() == TYPE_STRING)
    {
      if (strcmp(nameMap->getString(a.v), other->nameMap->getString(b.v)) != 0)
        return false;
    }
    else if (int n = valueBytes(a.type()))
    {
      // The comparison is bit by bit, so 0.0 and -0.0 differ. Its length comes from valueBytes,
      // which leaves out the unused fourth word of a point3.
      if (memcmp(valuePtr(a), other->valuePtr(b), n) != 0)
        return false;
    }
    else if (a.v != b.v)
      return false;
  }
  for (int i = 0; i < blockCount(); i++)
    if (!blocks[i]->isEqual(other->blocks[i]))
      return false;
  return true;
}
