// DataBlock: construction, copies, reset and compaction, names, flags, the global switches,
// the empty block and the include-root resolver.
#include <ioSys/vx_dataBlock.h>
#include <string.h>

bool DataBlock::multiLineStrings = true;
bool DataBlock::fatalOnFileMissing = true;
bool DataBlock::fatalOnLoadError = true;
bool DataBlock::fatalOnTypeConflict = true;
bool DataBlock::fatalOnParamMissing = true;
bool DataBlock::allowTypeChange = false;
bool DataBlock::allowUntypedParams = false;
int DataBlock::defaultNameMapBits = 2;
DataBlock::IIncludeFileResolver *DataBlock::includeResolver = nullptr;
DataBlock::IFileNotify *DataBlock::fileNotify = nullptr;
thread_local DataBlock::ISourceObserver *DataBlock::sourceObserver = nullptr;

// Copies the current settings by value, so later changes to the globals do not reach a holder of
// the result. sourceObserver is thread-local and is thus the one of the calling thread.
DataBlock::ReadOptions DataBlock::globalReadOptions()
{
  ReadOptions o;
  o.multiLineStrings = multiLineStrings;
  o.fatalOnFileMissing = fatalOnFileMissing;
  o.fatalOnLoadError = fatalOnLoadError;
  o.fatalOnTypeConflict = fatalOnTypeConflict;
  o.allowTypeChange = allowTypeChange;
  o.allowUntypedParams = allowUntypedParams;
  o.includeResolver = includeResolver;
  o.fileNotify = fileNotify;
  o.sourceObserver = sourceObserver;
  return o;
}

// Built in this order by this file's static initialiser, destroyed at exit in reverse.
static GenericRootIncludeFileResolver generic_include_resolver;
DataBlock DataBlock::emptyBlock((IMemAlloc *)nullptr, 0);

static const char *const type_names[DataBlock::TYPE_COUNT] = {"TYPE_NONE", "TYPE_STRING", "TYPE_INT", "TYPE_REAL",
  "TYPE_POINT2", "TYPE_POINT3", "TYPE_POINT4", "TYPE_IPOINT2", "TYPE_IPOINT3", "TYPE_BOOL", "TYPE_E3DCOLOR", "TYPE_MATRIX",
  "TYPE_INT64"};

const char *DataBlock::typeName(int type) { return unsigned(type) < TYPE_COUNT ? type_names[type] : "unknown"; }

// Number of 32-bit words a value takes in the block's value buffer; 0 means that Param::v holds
// the value itself or, for a string, its slot id. A point3 takes four words, though valueBytes
// counts 12 of those 16 bytes.
int DataBlock::valueSlotWords(int type)
{
  switch (type)
  {
    case TYPE_POINT2:
    case TYPE_IPOINT2:
    case TYPE_INT64: return 2;
    case TYPE_POINT3:
    case TYPE_POINT4:
    case TYPE_IPOINT3: return 4;
    case TYPE_MATRIX: return 12;
    default: return 0;
  }
}

int DataBlock::valueBytes(int type)
{
  switch (type)
  {
    case TYPE_POINT2:
    case TYPE_IPOINT2:
    case TYPE_INT64: return 8;
    case TYPE_POINT3:
    case TYPE_IPOINT3: return 12;
    case TYPE_POINT4: return 16;
    case TYPE_MATRIX: return 48;
    default: return 0;
  }
}

// With the root "base", "#a/b.blk" becomes "base/a/b.blk"; names without the mark are left alone
// and give false. The result is built in a separate string because s still points into name.
bool GenericRootIncludeFileResolver::resolveIncludeFile(String &name)
{
  const char *s = name.str();
  if (!*s || s[0] != '#')
    return false;
  String resolved;
  resolved.printf(0, "%s/%s", root.str(), s + 1);
  name = resolved;
  return true;
}

void DataBlock::setIncludeRoot(const char *root)
{
  generic_include_resolver.root = (root && *root) ? root : ".";
  installIncludeResolver(&generic_include_resolver);
}

DataBlock::DataBlock(IMemAlloc *allocator, int hash_bits) :
  blocks(allocator ? allocator : secondary_allocator), values(allocator ? allocator : secondary_allocator)
{
  nameId = -1;
  flags = uint32_t(hash_bits & 7) << FLG_HASH_SHIFT | 0x403;
  nameMap = DataBlockNM::create(allocator ? allocator : secondary_allocator, hash_bits,
    allocator ? DataBlockNM::FIRST_CHUNK_SIZE : 0);
  nameMap->addRef();
  params.mem = nameMap;
}

// A child shares its parent's map and holds a reference of its own, so the map lives as long as
// any block of the tree. The mask passes on just the listed flags; FLG_ROOT is not among them,
// which keeps compactNameMap from acting on a child.
DataBlock::DataBlock(ChildTag, DataBlock &parent, const char *name) :
  blocks(parent.blocks.getAllocator()), values(parent.blocks.getAllocator())
{
  nameMap = parent.nameMap;
  if (nameMap)
    nameMap->addRef();
  params.mem = nameMap;
  const uint32_t inherited = FLG_VALID | FLG_SHARED_NAME_MAP | FLG_QUIET | FLG_BINARY_ONLY | FLG_GROWTH_MASK | FLG_HASH_MASK;
  flags = (parent.flags & inherited) | FLG_CHILD;
  nameId = nameMap ? nameMap->addNameId(name) : -1;
}

// The copy shares the source's name map by reference and duplicates the parameters and sub-blocks.
// emptyBlock is the exception: its copy gets a map of its own, so names added to the copy do not
// end up in the map of that global.
DataBlock::DataBlock(const DataBlock &other) : blocks(default_allocator), values(default_allocator)
{
  nameMap = other.nameMap;
  nameId = other.nameId;
  flags = other.flags;
  if (&other == &emptyBlock || !nameMap)
    makeOwnNameMap(default_allocator);
  else
    nameMap->addRef();
  params.mem = nameMap;
  appendParamsFrom(&other);
  for (const DataBlock *b : other.blocks)
    addNewBlockFrom(b, nullptr);
}

// Takes over parameters and sub-blocks; this block keeps its own name and name map.
DataBlock &DataBlock::operator=(const DataBlock &other)
{
  setFrom(&other);
  return *this;
}

// The parameters are freed through the map's allocator, so clearData must run before the reference
// is dropped.
DataBlock::~DataBlock()
{
  nameId = -1;
  clearData();
  if (nameMap)
    nameMap->delRef();
  nameMap = nullptr;
}

// A fresh map of the block's own (the old reference, if any, is the caller's business).
void DataBlock::makeOwnNameMap(IMemAlloc *map_alloc)
{
  nameMap = DataBlockNM::create(map_alloc, hashBits(), DataBlockNM::FIRST_CHUNK_SIZE);
  nameMap->addRef();
  params.mem = nameMap;
}

void DataBlock::reset()
{
  nameId = -1;
  clearData();
  if (!nameMap || (flags & FLG_SHARED_NAME_MAP))
    return;
  // A sole owner can empty the map in place. If others still hold it, their names and strings must
  // survive, so this block lets go of it and starts a new one.
  if (nameMap->getRefCount() == 1)
    nameMap->reset(DataBlockNM::FIRST_CHUNK_SIZE);
  else
  {
    nameMap->delRef();
    makeOwnNameMap(default_allocator);
  }
}

void DataBlock::resetShared(const DataBlock *other)
{
  reset();
  if (other && other->nameMap)
  {
    // The new reference is taken before the old one is dropped: if both are the same map, its
    // count could otherwise reach zero in between.
    other->nameMap->addRef();
    if (nameMap)
      nameMap->delRef();
    nameMap = other->nameMap;
    flags |= FLG_SHARED_NAME_MAP;
  }
  else if (flags & FLG_SHARED_NAME_MAP)
  {
    if (nameMap)
      nameMap->delRef();
    makeOwnNameMap(default_allocator);
    flags &= ~FLG_SHARED_NAME_MAP;
  }
  params.mem = nameMap;
}

void DataBlock::releaseSharedNameMap()
{
  // The parameters name their strings by slot ids of this map: they go with it.
  freeParamStorage();
  if (nameMap)
    nameMap->delRef();
  nameMap = nullptr;
}

void DataBlock::compact()
{
  compactNameMap();
  compactTree();
}

void DataBlock::compactNameMap()
{
  if ((flags & FLG_ROOT) && !(flags & FLG_SHARED_NAME_MAP) && nameMap)
    nameMap->compact();
}

void DataBlock::compactTree()
{
  trimStorage();
  for (DataBlock *b : blocks)
    b->compactTree();
}

// Shrinks the parameter array to exactly its count, so the next add has to grow it again. An empty
// array is freed and not reallocated to size zero.
void DataBlock::trimStorage()
{
  if (params.cap != params.count)
  {
    IMemAlloc *a = params.mem->getBaseAllocator();
    if (params.count == 0)
    {
      a->free(params.data);
      params.data = nullptr;
    }
    else
      params.data = (Param *)a->realloc(params.data, sizeof(Param) * params.count);
    params.cap = params.count;
  }
  values.shrink_to_fit();
  blocks.shrink_to_fit();
}

int DataBlock::getNameId(const char *name) const { return nameMap ? nameMap->getNameId(name) : -1; }
int DataBlock::addNameId(const char *name) { return nameMap ? nameMap->addNameId(name) : -1; }
const char *DataBlock::getName(int name_id) const { return nameMap ? nameMap->getName(name_id) : nullptr; }

// Never returns null: without a stored source name, a missing map or one with no names gives
// "empty" and any other gives "unknown".
const char *DataBlock::sourceFileName() const
{
  const char *src = nameMap ? nameMap->getSrcFileName() : nullptr;
  if (src && *src)
    return src;
  return (!nameMap || nameMap->nameCountTotal() == 0) ? "empty" : "unknown";
}
