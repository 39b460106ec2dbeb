#pragma once
// DataBlock: the engine's configuration tree, the in-memory form of BLK files. A block has a
// name, an ordered list of typed named parameters and an ordered list of named sub-blocks.
// All blocks of a tree share one reference-counted name map (DataBlockNM) that turns names
// into integer ids and keeps every string value in an arena of its own. Lookups by name take
// the first parameter of that name.
#include <util/vx_hashNameMap.h>
#include <generic/vx_tab.h>
#include <math/vx_point.h>
#include <math/vx_ipoint.h>
#include <math/vx_matrix.h>
#include <math/vx_color.h>
#include <memory/vx_memBase.h>
#include <util/vx_string.h>
#include <new>
#include <stdint.h>

class IGenLoad;
class IGenSave;
class NameMap;
struct RoDataBlock;

// The shared name map of a tree. Names and string values live in its arena: a list of chunks
// (1024 bytes for the first, 16384 for the others) that never move except in compaction. In
// its IMemAlloc role the map hands out arena space, and freeing is a no-op.
class DataBlockNM : public HashNameMap, public IMemAlloc
{
public:
  struct Chunk
  {
    Chunk *next;
    uint32_t cap, used;
    char *data() { return (char *)(this + 1); }
    const char *data() const { return (const char *)(this + 1); }
  };
  static constexpr uint32_t CHUNK_SIZE = 16384;
  static constexpr uint32_t FIRST_CHUNK_SIZE = 1024;

  // A map on base with 64 << (hash_bits & 7) buckets; first_chunk > 0 gives the arena its
  // first chunk. The map's own memory comes from base too, and the last reference returns it.
  static DataBlockNM *create(IMemAlloc *base, int hash_bits, uint32_t first_chunk);

  // String values: slot id 0 is the empty string; other ids are (chunk index + 1) << 14 |
  // offset. setString reuses old_id's slot when text fits in it.
  uint32_t setString(const char *text, uint32_t old_id);
  // A new slot for the len bytes at text, none of them zero (the id setString(text, 0) gives
  // for the same text, with its length known).
  uint32_t addString(const char *text, uint32_t len);
  const char *getString(uint32_t id) const;

  // Forgets every name and the arena and pre-sizes a new arena of arena_size bytes.
  void reset(int arena_size);
  // Trims the buckets and every chunk with more than 16 spare bytes to used + 1.
  void compact();

  // The name of the file the tree was loaded from (a copy in the arena); null when unset.
  const char *getSrcFileName() const { return srcFile; }
  void setSrcFileName(const char *fname);

  IMemAlloc *getBaseAllocator() const { return baseAlloc; }
  const Chunk *firstChunk() const { return arena; }
  int chunkCount() const { return int(chunks.size()); }

  // IMemAlloc role: arena space for names.
  void destroy() override {}
  bool isExhausted() override { return false; }
  size_t getSize(void *) override { return 0; }
  void *alloc(size_t sz) override;
  void *tryAlloc(size_t sz) override { return alloc(sz); }
  void *allocAligned(size_t, size_t, void **) override { return nullptr; }
  void shrinkInPlace(void *, size_t) override {}
  bool resizeInPlace(void *, size_t) override { return false; }
  void *realloc(void *, size_t) override { return nullptr; }
  void free(void *) override {}

  // The map returns its own memory to the allocator it came from.
  static void operator delete(DataBlockNM *p, std::destroying_delete_t);

private:
  DataBlockNM(IMemAlloc *base, int bucket_count);
  ~DataBlockNM() override;
  Chunk *addChunk(uint32_t cap);
  void freeChunks();
  Chunk *chunkAt(uint32_t idx) const { return idx < uint64_t(chunks.size()) ? chunks[idx] : nullptr; }
  // The first chunk (in list order) that takes a request of n bytes; -1 when none does.
  int firstWithRoom(int kind, uint32_t n);
  void updateRoom(uint32_t idx);
  void rebuildRoom();

  const char *srcFile = nullptr;
  Chunk *arena = nullptr;
  IMemAlloc *baseAlloc;
  // The list by index, so a slot id finds its chunk at once; room is a max-tree over the
  // chunks of the room each offers a name and a string slot, so the first chunk with room is
  // found without walking the list. Both are derived from the list, which alone owns the
  // chunks.
  Tab<Chunk *> chunks;
  Tab<uint32_t> room;
  uint32_t roomLeaves = 0;
  // Per kind of request, the chunk the last search found (or the one appended after it) and
  // the most room any chunk before it had then. Room only shrinks, so a request of at least
  // that many bytes that this chunk takes needs no search: arena use mostly fills one chunk
  // after another.
  uint32_t hintChunk[2] = {0, 0}, hintBefore[2] = {0, 0};
};

class DataBlock
{
public:
  enum ParamType
  {
    TYPE_NONE,
    TYPE_STRING,
    TYPE_INT,
    TYPE_REAL,
    TYPE_POINT2,
    TYPE_POINT3,
    TYPE_POINT4,
    TYPE_IPOINT2,
    TYPE_IPOINT3,
    TYPE_BOOL,
    TYPE_E3DCOLOR,
    TYPE_MATRIX,
    TYPE_INT64,
    TYPE_COUNT
  };
  // "TYPE_INT" and so on; "unknown" above 12.
  static const char *typeName(int type);

  // Flag bits.
  enum
  {
    FLG_VALID = 1 << 0,
    FLG_ROOT = 1 << 1,
    FLG_CHILD = 1 << 2,
    FLG_SHARED_NAME_MAP = 1 << 3,
    FLG_QUIET = 1 << 4,
    FLG_BINARY_ONLY = 1 << 5,
    FLG_GROWTH_SHIFT = 6,
    FLG_GROWTH_MASK = 31 << 6,
    FLG_HASH_SHIFT = 11,
    FLG_HASH_MASK = 7 << 11,
  };

  // Global switches (the launcher turns the four fatal ones off and allowTypeChange on).
  static bool multiLineStrings;
  static bool fatalOnFileMissing;
  static bool fatalOnLoadError;
  static bool fatalOnTypeConflict;
  static bool fatalOnParamMissing;
  static bool allowTypeChange;
  static bool allowUntypedParams;
  static int defaultNameMapBits;

  // Used in place of a missing block; never modified.
  static DataBlock emptyBlock;

  class IIncludeFileResolver
  {
  public:
    // May rewrite name; true: open the (rewritten) name as it is.
    virtual bool resolveIncludeFile(String &name) = 0;
  };
  class IFileNotify
  {
  public:
    virtual void onFileLoaded(const char *fname) = 0;
  };
  // Told where a text load finds each block and parameter and the syntax error that ends it
  // (lines and columns count from 1, columns in bytes), so that a reader of its own data can
  // name the place of what it refuses. Per thread; null (nobody told) by default.
  class ISourceObserver
  {
  public:
    virtual void onBlockRead(const DataBlock & /*blk*/, const char * /*file*/, int /*line*/, int /*column*/) {}
    virtual void onParamRead(const DataBlock & /*blk*/, int /*param_index*/, const char * /*file*/, int /*line*/,
      int /*column*/)
    {}
    virtual void onSyntaxError(const char * /*file*/, int /*line*/, int /*column*/, const char * /*message*/) {}

  protected:
    ~ISourceObserver() = default;
  };
  static thread_local ISourceObserver *sourceObserver;
  static IIncludeFileResolver *includeResolver;
  static IFileNotify *fileNotify;
  static void setFileNotify(IFileNotify *notify) { fileNotify = notify; }
  static void installIncludeResolver(IIncludeFileResolver *resolver) { includeResolver = resolver; }
  // Root of '#'-prefixed include names ("." for null or empty); installs the generic resolver.
  static void setIncludeRoot(const char *root);

  // The reader's switches and hooks for one load, handed to the load itself: a library that
  // reads data of its own in another mode, or readers on several threads, need not flip the
  // globals around each read. A value as built has the globals' start values and no hooks;
  // the loads that take no options read with globalReadOptions().
  struct ReadOptions
  {
    bool multiLineStrings = true;
    bool fatalOnFileMissing = true;
    bool fatalOnLoadError = true;
    bool fatalOnTypeConflict = true;
    bool allowTypeChange = false;
    bool allowUntypedParams = false;
    IIncludeFileResolver *includeResolver = nullptr;
    IFileNotify *fileNotify = nullptr;
    ISourceObserver *sourceObserver = nullptr;
  };
  // The global switches and hooks as they stand now (the source observer this thread's).
  static ReadOptions globalReadOptions();

  // Construction and lifetime. A null allocator stands for secondary_allocator (and no arena
  // chunk); only emptyBlock uses that.
  DataBlock(IMemAlloc *allocator = default_allocator, int hash_bits = defaultNameMapBits);
  // Constructs a root and loads fname (the result shows in isValid()).
  explicit DataBlock(const char *fname, IMemAlloc *allocator = default_allocator, int hash_bits = defaultNameMapBits);
  // A deep copy that shares the source's name map.
  DataBlock(const DataBlock &other);
  // setFrom: a deep copy of other's contents; the block keeps its own name.
  DataBlock &operator=(const DataBlock &other);
  ~DataBlock();

  void reset();
  void resetShared(const DataBlock *other);
  void compact();
  void releaseSharedNameMap();

  // Names (every block of a tree answers the same).
  int getNameId(const char *name) const;
  int addNameId(const char *name);
  const char *getName(int name_id) const;
  const char *sourceFileName() const;
  DataBlockNM *getNameMap() const { return nameMap; }

  // Flags.
  uint32_t getFlags() const { return flags; }
  bool isValid() const { return flags & FLG_VALID; }
  void setValid(bool on) { setFlag(FLG_VALID, on); }
  bool isRoot() const { return flags & FLG_ROOT; }
  bool isChild() const { return flags & FLG_CHILD; }
  bool isSharedNameMap() const { return flags & FLG_SHARED_NAME_MAP; }
  bool isQuiet() const { return flags & FLG_QUIET; }
  void setQuiet(bool on) { setFlag(FLG_QUIET, on); }
  bool isBinaryOnly() const { return flags & FLG_BINARY_ONLY; }
  void setBinaryOnly(bool on) { setFlag(FLG_BINARY_ONLY, on); }
  int growthStep() const { return int((flags & FLG_GROWTH_MASK) >> FLG_GROWTH_SHIFT); }
  int hashBits() const { return int((flags & FLG_HASH_MASK) >> FLG_HASH_SHIFT); }

  // Counts and names.
  int paramCount() const { return params.count; }
  int blockCount() const { return int(blocks.size()); }
  const char *getBlockName() const { return getName(nameId); }
  int getBlockNameId() const { return nameId; }
  const char *getParamName(int param_idx) const;
  int getParamNameId(int param_idx) const;
  int getParamType(int param_idx) const;
  void changeBlockName(const char *name);
  void changeParamName(int param_idx, const char *name);

  // Finding parameters and blocks (start_after: the search begins after that index).
  int findParam(int name_id, int start_after = -1) const;
  bool paramExists(const char *name) const { return findParam(getNameId(name)) >= 0; }
  DataBlock *getBlock(int idx);
  const DataBlock *getBlock(int idx) const;
  DataBlock *getBlockByName(int name_id, int start_after = -1);
  const DataBlock *getBlockByName(int name_id, int start_after = -1) const;
  // A name the map does not know finds nothing (a null name finds a block made without one).
  DataBlock *getBlockByName(const char *name);
  const DataBlock *getBlockByName(const char *name) const;
  int findBlock(int name_id, int start_after = -1) const;

  // Getters with defaults: the first parameter of the name when its type fits, else def.
  const char *getStr(const char *name, const char *def) const;
  int getInt(const char *name, int def) const;
  float getReal(const char *name, float def) const;
  Point2 getPoint2(const char *name, const Point2 &def) const;
  Point3 getPoint3(const char *name, const Point3 &def) const;
  Point4 getPoint4(const char *name, const Point4 &def) const;
  IPoint2 getIPoint2(const char *name, const IPoint2 &def) const;
  IPoint3 getIPoint3(const char *name, const IPoint3 &def) const;
  bool getBool(const char *name, bool def) const;
  E3DCOLOR getE3dcolor(const char *name, E3DCOLOR def) const;
  TMatrix getTm(const char *name, const TMatrix &def) const;
  int64_t getInt64(const char *name, int64_t def) const;

  const char *getStrByNameId(int name_id, const char *def) const;
  int getIntByNameId(int name_id, int def) const;
  float getRealByNameId(int name_id, float def) const;
  Point2 getPoint2ByNameId(int name_id, const Point2 &def) const;
  Point3 getPoint3ByNameId(int name_id, const Point3 &def) const;
  Point4 getPoint4ByNameId(int name_id, const Point4 &def) const;
  IPoint2 getIPoint2ByNameId(int name_id, const IPoint2 &def) const;
  IPoint3 getIPoint3ByNameId(int name_id, const IPoint3 &def) const;
  bool getBoolByNameId(int name_id, bool def) const;
  E3DCOLOR getE3dcolorByNameId(int name_id, E3DCOLOR def) const;
  TMatrix getTmByNameId(int name_id, const TMatrix &def) const;
  int64_t getInt64ByNameId(int name_id, int64_t def) const;

  // By index: zero values (null, 0, identity matrix) out of range or for another type.
  const char *getStrAt(int param_idx) const;
  int getIntAt(int param_idx) const;
  float getRealAt(int param_idx) const;
  Point2 getPoint2At(int param_idx) const;
  Point3 getPoint3At(int param_idx) const;
  Point4 getPoint4At(int param_idx) const;
  IPoint2 getIPoint2At(int param_idx) const;
  IPoint3 getIPoint3At(int param_idx) const;
  bool getBoolAt(int param_idx) const;
  E3DCOLOR getE3dcolorAt(int param_idx) const;
  TMatrix getTmAt(int param_idx) const;
  int64_t getInt64At(int param_idx) const;

  // Strict getters: a missing or mistyped parameter is reported (fatal with the switches on)
  // and answers a zero value.
  const char *getStrStrict(const char *name) const;
  int getIntStrict(const char *name) const;
  float getRealStrict(const char *name) const;
  Point2 getPoint2Strict(const char *name) const;
  Point3 getPoint3Strict(const char *name) const;
  Point4 getPoint4Strict(const char *name) const;
  IPoint2 getIPoint2Strict(const char *name) const;
  IPoint3 getIPoint3Strict(const char *name) const;
  bool getBoolStrict(const char *name) const;
  E3DCOLOR getE3dcolorStrict(const char *name) const;
  TMatrix getTmStrict(const char *name) const;
  int64_t getInt64Strict(const char *name) const;

  // Adds: append a parameter; -1 when the first parameter of the name has another type.
  int addStr(const char *name, const char *value);
  int addInt(const char *name, int value);
  int addReal(const char *name, float value);
  int addPoint2(const char *name, const Point2 &value);
  int addPoint3(const char *name, const Point3 &value);
  int addPoint4(const char *name, const Point4 &value);
  int addIPoint2(const char *name, const IPoint2 &value);
  int addIPoint3(const char *name, const IPoint3 &value);
  int addBool(const char *name, bool value);
  int addE3dcolor(const char *name, E3DCOLOR value);
  int addTm(const char *name, const TMatrix &value);
  int addInt64(const char *name, int64_t value);

  // Setters: change the first parameter of the name (adding one when there is none);
  // the parameter's index, or -1 when refused.
  int setStr(const char *name, const char *value);
  int setInt(const char *name, int value);
  int setReal(const char *name, float value);
  int setPoint2(const char *name, const Point2 &value);
  int setPoint3(const char *name, const Point3 &value);
  int setPoint4(const char *name, const Point4 &value);
  int setIPoint2(const char *name, const IPoint2 &value);
  int setIPoint3(const char *name, const IPoint3 &value);
  int setBool(const char *name, bool value);
  int setE3dcolor(const char *name, E3DCOLOR value);
  int setTm(const char *name, const TMatrix &value);
  int setInt64(const char *name, int64_t value);

  int setStrByNameId(int name_id, const char *value);
  int setIntByNameId(int name_id, int value);
  int setRealByNameId(int name_id, float value);
  int setPoint2ByNameId(int name_id, const Point2 &value);
  int setPoint3ByNameId(int name_id, const Point3 &value);
  int setPoint4ByNameId(int name_id, const Point4 &value);
  int setIPoint2ByNameId(int name_id, const IPoint2 &value);
  int setIPoint3ByNameId(int name_id, const IPoint3 &value);
  int setBoolByNameId(int name_id, bool value);
  int setE3dcolorByNameId(int name_id, E3DCOLOR value);
  int setTmByNameId(int name_id, const TMatrix &value);
  int setInt64ByNameId(int name_id, int64_t value);

  // Setters by index: overwrite in place when the type is the setter's (INT and INT64 convert
  // into each other); false out of range or on a type conflict (reported).
  bool setStrAt(int param_idx, const char *value);
  bool setIntAt(int param_idx, int value);
  bool setRealAt(int param_idx, float value);
  bool setPoint2At(int param_idx, const Point2 &value);
  bool setPoint3At(int param_idx, const Point3 &value);
  bool setPoint4At(int param_idx, const Point4 &value);
  bool setIPoint2At(int param_idx, const IPoint2 &value);
  bool setIPoint3At(int param_idx, const IPoint3 &value);
  bool setBoolAt(int param_idx, bool value);
  bool setE3dcolorAt(int param_idx, E3DCOLOR value);
  bool setTmAt(int param_idx, const TMatrix &value);
  bool setInt64At(int param_idx, int64_t value);

  // Blocks.
  DataBlock *addNewBlock(const char *name);
  DataBlock *addBlock(const char *name);
  DataBlock *addNewBlockFrom(const DataBlock *src, const char *name = nullptr);
  bool removeBlock(const char *name);
  bool removeBlockById(int block_idx);
  bool removeParam(const char *name);
  bool removeParamById(int param_idx);

  // Whole-block operations.
  void clearData();
  void setFrom(const DataBlock *src);
  void setParamsFrom(const DataBlock *src);
  void appendParamsFrom(const DataBlock *src);
  bool isEqual(const DataBlock *other) const;
  void setFromRoBlock(const RoDataBlock &record);

  // BLK text (reader and writer).
  bool loadText(Tab<char> &text, const char *fname);
  bool loadText(Tab<char> &text, const char *fname, const ReadOptions &opts);
  bool loadFromText(const char *text, int len, const char *fname = nullptr);
  bool loadFromText(const char *text, int len, const char *fname, const ReadOptions &opts);
  bool saveToTextStream(IGenSave &cwr) const;
  void saveToTextStream(IGenSave &cwr, int level) const;
  bool saveToTextFile(const char *fname) const;

  // Binary form and recognition of stream contents.
  bool loadFromStream(IGenLoad &crd, const char *fname = nullptr, unsigned hint_size = 128);
  bool loadFromStream(IGenLoad &crd, const char *fname, unsigned hint_size, const ReadOptions &opts);
  bool loadFromBinaryStream(IGenLoad &crd, bool native_order, int version);
  static bool readBinaryBlock(DataBlock &blk, IGenLoad &crd, const char *const *strings, int string_count,
    const NameMap *names_v1, bool native_order, const NameIdRemap &remap, int version);
  bool saveToBinaryStream(IGenSave &cwr, bool native_order = true) const;
  static void writeBinaryBlock(const DataBlock &blk, IGenSave &cwr, const Tab<const char *> &sorted_strings,
    bool native_order);
  bool saveToBinaryFile(const char *fname, bool native_order = true) const;

  // Loading from files (the name, then ".blk", ".bin", ".blk.bin"; a ".patch" in mounted images).
  bool load(const char *fname);
  bool load(const char *fname, const ReadOptions &opts);

  // JSON-style export of the block's contents as one object.
  bool writeJsonText(IGenSave &cwr, bool bare_keys, int inline_param_limit, int inline_block_limit) const;

  // Storage, for the readers and writers of the BLK forms and for tests.
  struct Param
  {
    uint32_t key; // bits 0-3 type, bits 4-31 name id (arithmetic shift: -1 for none)
    uint32_t v;   // inline value, string slot id, or first word in the value buffer
    int nameId() const { return int32_t(key) >> 4; }
    int type() const { return int(key & 15); }
  };
  const Param *getParamEntries() const { return params.data; }
  int paramCapacity() const { return params.cap; }
  const Tab<uint32_t> &getValueBuffer() const { return values; }
  const Tab<DataBlock *> &getBlockList() const { return blocks; }
  // Words of a buffer type's slot (0 for the inline types).
  static int valueSlotWords(int type);
  // Bytes of a buffer type's value (0 for the inline types): a POINT3 or IPOINT3 slot holds
  // 4 words, of which 3 are used.
  static int valueBytes(int type);

private:
  struct ParamArray
  {
    Param *data = nullptr;
    DataBlockNM *mem = nullptr;
    int32_t count = 0, cap = 0;
  };

  DataBlockNM *nameMap = nullptr;
  Tab<DataBlock *> blocks;
  ParamArray params;
  Tab<uint32_t> values;
  int nameId = -1;
  uint32_t flags = 0;

  struct ChildTag
  {};
  DataBlock(ChildTag, DataBlock &parent, const char *name);

  void setFlag(uint32_t f, bool on) { flags = on ? (flags | f) : (flags & ~f); }
  void makeOwnNameMap(IMemAlloc *map_alloc);
  void freeParamStorage();
  // The parts of compact: the root's name map, and the spare room of this block's own
  // storage (trimStorage) or of the whole subtree (compactTree).
  void compactNameMap();
  void trimStorage();
  void compactTree();
  const Param *firstParam(int name_id) const;
  void *valuePtr(const Param &p) { return values.data() + p.v; }
  const void *valuePtr(const Param &p) const { return values.data() + p.v; }

  bool readParam(const Param &p, int type, void *out) const;
  int addParamUnchecked(int name_id, int type, const void *value, int at = -1);
  void writeInPlace(Param &p, const void *value);
  int addTyped(const char *name, int type, const void *value);
  int setTyped(int name_id, int type, const void *value);
  bool getTypedByNameId(int name_id, int type, void *out) const;
  bool getStrict(const char *name, int type, void *out) const;
  bool setAt(int param_idx, int type, const void *value);
  void reportConflict(const char *name, int existing_type) const;

  friend class DataBlockParser;
};

// Rewrites include names that start with '#' to "<root>/<rest of the name>".
class GenericRootIncludeFileResolver : public DataBlock::IIncludeFileResolver
{
public:
  String root;
  bool resolveIncludeFile(String &name) override;
};
