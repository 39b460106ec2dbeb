#pragma once
// Private pieces shared by the BLK readers and writers: the text parser, typed values as the
// text reader converts them, error reporting that honours the fatal switches, and the few
// block internals (flags, name map) the loaders need.
#include <ioSys/vx_dataBlock.h>
#include <generic/vx_tab.h>
#include <util/vx_string.h>
#include <debug/vx_log.h>
#include <debug/vx_fatal.h>
#include <stdint.h>
#include <string.h>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class IGenLoad;
class IGenSave;

namespace blkio
{
// Bounds that keep hostile input from exhausting the stack or memory.
inline constexpr int MAX_BLOCK_DEPTH = 256;
inline constexpr int MAX_INCLUDE_DEPTH = 32;
inline constexpr int64_t MAX_INCLUDED_BYTES = int64_t(256) << 20;
inline constexpr int MAX_INCLUDES = 100000;
// The work of one load: the text includes splice in, each include also counted with a fixed
// cost for its file access, may reach 4 MiB plus 64 times the text read once (the top text and
// every distinct included file), so includes that fan out cannot turn kilobytes into minutes.
inline constexpr int64_t INCLUDE_BUDGET_FLOOR = int64_t(4) << 20;
inline constexpr int64_t INCLUDE_BUDGET_FACTOR = 64;
inline constexpr int64_t INCLUDE_COST = 1024;

// Block internals, kept in one place.
inline bool is_quiet(const DataBlock &b) { return b.isQuiet(); }
inline bool is_binary_only(const DataBlock &b) { return b.isBinaryOnly(); }
inline bool is_child(const DataBlock &b) { return b.isChild(); }
inline void set_valid(DataBlock &b, bool on) { b.setValid(on); }
inline int add_name(DataBlock &b, const char *name) { return b.addNameId(name); }
inline void set_source_file(DataBlock &b, const char *name)
{
  if (DataBlockNM *nm = b.getNameMap())
  {
    const char *old = nm->getSrcFileName();
    if (!(old && name && strcmp(old, name) == 0))
      nm->setSrcFileName(name);
  }
}
inline int name_bucket_count(const DataBlock &b) { return b.getNameMap() ? b.getNameMap()->bucketCount() : 0; }
// The arena hint of the binary form: the sum over chunks of used + 4.
inline unsigned arena_used_bytes(const DataBlock &b)
{
  unsigned u = 0;
  if (b.getNameMap())
    for (const DataBlockNM::Chunk *c = b.getNameMap()->firstChunk(); c; c = c->next)
      u += c->used + 4;
  return u;
}

// Loads start from an empty block; a sub-block keeps sharing its tree's name map (a reset
// would give it a map of its own, and its names would no longer be the tree's).
inline void reset_for_load(DataBlock &b)
{
  if (b.isChild())
    b.clearData();
  else
    b.reset();
}

// A parameter value as the text reader produces it.
struct Value
{
  int type = 0;
  const char *str = nullptr;
  union
  {
    int32_t i;
    float r;
    float f[12];
    int32_t ip[3];
    bool b;
    uint32_t c;
    int64_t i64;
  };
  Value() : i64(0) {}
};

// Converts text for a type code; false when the text is not a value of that type.
bool convert_value(int type, const char *text, Value &out);
const char *type_word(int type);             // "int", "real", ... for messages
int type_from_tag(const char *tag, int len); // 0 when unknown

// Appends the value as a new parameter by name id (no conflict test), placed at index at
// (-1: last); the id must be the tree's. Returns the index or -1.
int add_value_id(DataBlock &b, int name_id, const Value &v, int at = -1);
// Overwrites parameter idx (of the same type) with v in place.
void set_value_at(DataBlock &b, int idx, const Value &v);

template <typename... A>
void report(bool fatal, const char *fmt, const A &...a)
{
  if (fatal)
    VX_FATAL(fmt, a...);
  else
    logerr(fmt, a...);
}

// Runs write on a file beside fname and renames it over fname only when write and the
// file's close both succeed; false (and the old file kept) otherwise.
bool save_replacing(const char *fname, const std::function<bool(IGenSave &)> &write);

// BLK text writing helpers (also used by the reader for binary includes).
void write_text_block(const DataBlock &b, IGenSave &cb, int level);
void write_text_string(IGenSave &cb, const char *s);
bool is_bare_name(const char *s);
} // namespace blkio

namespace blkio
{
// Token text: short tokens stay inline, longer ones move to the heap.
class Tok
{
public:
  Tok() = default;
  Tok(const Tok &) = delete;
  Tok &operator=(const Tok &) = delete;
  ~Tok()
  {
    if (p != inl)
      memfree_default(p);
  }
  void clear() { len = 0; }
  void push(char c)
  {
    if (len + 1 >= cap)
      grow(len + 2);
    p[len++] = c;
  }
  void append(const char *s, int n)
  {
    if (len + n + 1 > cap)
      grow(len + n + 1);
    memcpy(p + len, s, n);
    len += n;
  }
  void pop() { len--; }
  const char *c_str()
  {
    p[len] = 0;
    return p;
  }
  int size() const { return len; }
  char back() const { return p[len - 1]; }
  char *data() { return p; }

private:
  char inl[32];
  char *p = inl;
  int len = 0, cap = 29;
  void grow(int need);
};
} // namespace blkio

class DataBlockParser
{
public:
  // buf holds the text, already followed by "\n\0\0"; the readable end is before the zeros.
  // The options are the load's: they outlive the parser.
  DataBlockParser(Tab<char> &buf, const char *fname, DataBlock *root, const DataBlock::ReadOptions &opts);

  bool parse(DataBlock &blk, bool top);
  // The block's unchecked append by name id (the readers have checked the name already).
  static int addRaw(DataBlock &b, int name_id, int type, const void *value, int at = -1)
  {
    // Large blocks grow by half instead of by the block's fixed step, so that reading a block
    // of n parameters costs O(n) copies, not O(n^2); compaction trims the spare room after.
    if (b.params.count == b.params.cap && b.params.count >= 256)
      reserveParams(b, b.params.count / 2);
    return b.addParamUnchecked(name_id, type, value, at);
  }
  // A new sub-block; large blocks grow their sub-block list by half, like parameters.
  static DataBlock *addBlock(DataBlock &b, const char *name)
  {
    if (b.blocks.size() == b.blocks.capacity() && b.blocks.size() >= 256)
      b.blocks.reserve(b.blocks.size() * 3 / 2);
    return b.addNewBlock(name);
  }
  // A new sub-block named by an id the tree's map already holds.
  static DataBlock *addBlockById(DataBlock &b, int name_id)
  {
    if (b.blocks.size() == b.blocks.capacity() && b.blocks.size() >= 256)
      b.blocks.reserve(b.blocks.size() * 3 / 2);
    DataBlock *nb = b.addNewBlock(nullptr);
    nb->nameId = name_id;
    return nb;
  }
  // Room for words more words of buffer-typed values.
  static void reserveValues(DataBlock &b, int64_t words)
  {
    if (words > 0)
      b.values.reserve(b.values.size() + words);
  }
  // The binary reader's direct path: parameters whose value word it has worked out itself go
  // straight into room reserved before, and a block's buffer-typed values into its value
  // buffer (the words appended zeroed, then trimmed to what was used).
  static bool hasParamRoom(const DataBlock &b) { return b.nameMap && b.params.count < b.params.cap; }
  static int64_t paramRoom(const DataBlock &b) { return b.nameMap ? int64_t(b.params.cap) - b.params.count : 0; }
  static void appendReserved(DataBlock &b, int name_id, int type, uint32_t v)
  {
    DataBlock::Param &p = b.params.data[b.params.count++];
    p.key = (uint32_t(name_id) << 4) | uint32_t(type);
    p.v = v;
  }
  static DataBlockNM &nameMapOf(DataBlock &b) { return *b.nameMap; }
  // Compaction in the two steps a reader can take: each block as soon as it is read, and
  // the name map once the whole tree is.
  static void trimStorage(DataBlock &b) { b.trimStorage(); }
  static void compactNameMap(DataBlock &b) { b.compactNameMap(); }
  static Tab<uint32_t> &valuesOf(DataBlock &b) { return b.values; }
  static void reserveBlocks(DataBlock &b, int n)
  {
    if (n > 0)
      b.blocks.reserve(b.blocks.size() + n);
  }
  // Room for n more parameters.
  static void reserveParams(DataBlock &b, int n)
  {
    if (n <= 0 || !b.params.mem || int64_t(b.params.count) + n <= b.params.cap)
      return;
    int32_t ncap = b.params.count + n;
    IMemAlloc *a = b.params.mem->getBaseAllocator();
    DataBlock::Param *np = (DataBlock::Param *)a->alloc(sizeof(DataBlock::Param) * size_t(ncap));
    if (b.params.count)
      memcpy(np, b.params.data, sizeof(DataBlock::Param) * size_t(b.params.count));
    if (b.params.data)
      a->free(b.params.data);
    b.params.data = np;
    b.params.cap = ncap;
  }
  int parseValue(DataBlock &blk, const char *name, int type, const char *value, int line, const char *fname);

  bool skipBlanks(bool allow_crlf);
  bool readName(blkio::Tok &out);
  bool readValue(blkio::Tok &out);
  void syntaxError(const char *msg);

private:
  Tab<char> &buf;
  const DataBlock::ReadOptions &opts;
  char *start, *cur, *end;
  int line = 1;
  char *lineStart;
  // Where the name of the statement being read begins (for the source observer).
  int paramLine = 1, paramColumn = 1;
  Tab<String> includeStack;
  DataBlock *root;
  int depth = 0;
  bool failed = false; // a syntax error was reported
  int64_t includedBytes = 0;
  int includeCount = 0;
  int64_t readOnceBytes = 0;                     // the top text and each distinct included file
  std::unordered_set<std::string> includedNames; // lower-cased, as the file layer matches names
  bool chargeInclude(const char *name, int64_t len, bool distinct);

  // First parameter of each name id in the block being parsed, so that the type test of a
  // new parameter stays cheap in large blocks. Directives that remove parameters reset it.
  struct FirstIndex
  {
    DataBlock *blk = nullptr;
    std::unordered_map<int, int> first;
    int scanned = 0;
    void reset()
    {
      first.clear();
      scanned = 0;
    }
  };
  FirstIndex *curIndex = nullptr;
  int firstParamOf(DataBlock &blk, int id);
  bool quiet;
  blkio::Tok name, tag, value;

  const char *curFile() const { return includeStack.size() ? includeStack.back().str() : ""; }
  void newLine(char *after)
  {
    line++;
    lineStart = after;
  }
  void popInclude()
  {
    if (includeStack.size() > 1)
      includeStack.pop_back();
  }
  bool readQuoted(blkio::Tok &out);
  bool readEscape(blkio::Tok &out);
  bool readBare(blkio::Tok &out);
  bool skipBlockComment();
  bool processInclude(int64_t kw_ofs, const char *fname_text);
  bool readParam(DataBlock &blk, int type, bool typed);
  bool paramDirective(DataBlock &blk, const char *dname, int type, const char *val, bool typed);
  bool blockDirective(DataBlock &blk, const char *dname);
  bool parseIntoScratch();
};
