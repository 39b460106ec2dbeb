#pragma once
// What the scene, its style sheets and its scene files report, with the place it concerns: one
// form for every report, so a skin author reads "file:line:column: text" whatever found the
// mistake. And the record of where a data block's text put each block and parameter, which
// the scene's loaders take the places of objects and properties from.
#include <ioSys/vx_dataBlock.h>

#include <stdint.h>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vxgui
{
// One report: kind REPORT_NOTE .. REPORT_FATAL (vxGuiIds.h), the file (null when the report
// has no place), line and column from 1 (0 when not known) and the text. Every pointer lives
// only for the call that hands it over.
struct Diagnostic
{
  int kind = 0;
  const char *file = nullptr;
  int line = 0;
  int column = 0;
  const char *text = "";
};

// "file:line:column: text" ("file:line: text" without a column, the text alone without a
// place), as the scene's reports are shown and logged.
std::string format_diagnostic(const Diagnostic &d);

// Where an object or a value was read: an index into the scene's source file names (-1: the
// object was not read from a file; SOURCE_SCENE_OWN: the scene made it for itself, and what it
// names is not reported), line and column from 1.
inline constexpr int32_t SOURCE_SCENE_OWN = -2;
struct SourcePlace
{
  int32_t file = -1;
  int32_t line = 0;
  int32_t column = 0;
};

// Records, while it is the data block reader's source observer on this thread (see Scope), the
// file, line and column of every block and parameter a text load reads, and the first syntax
// error. Blocks are known by address: the map is good while the loaded tree is unchanged.
class BlkSourceMap : public DataBlock::ISourceObserver
{
public:
  struct Place
  {
    int file = -1; // index into files()
    int line = 0, column = 0;
  };
  struct SyntaxError
  {
    std::string file, message;
    int line = 0, column = 0;
  };

  // Installs the map as the observer for its lifetime, restoring the previous one after.
  class Scope
  {
  public:
    explicit Scope(BlkSourceMap &map) : saved(DataBlock::sourceObserver) { DataBlock::sourceObserver = &map; }
    ~Scope() { DataBlock::sourceObserver = saved; }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

  private:
    DataBlock::ISourceObserver *saved;
  };

  BlkSourceMap() = default;
  // It remembers one of its own entries: a copy would point into the original.
  BlkSourceMap(const BlkSourceMap &) = delete;
  BlkSourceMap &operator=(const BlkSourceMap &) = delete;

  void onBlockRead(const DataBlock &blk, const char *file, int line, int column) override;
  void onParamRead(const DataBlock &blk, int param_index, const char *file, int line, int column) override;
  void onSyntaxError(const char *file, int line, int column, const char *message) override;

  // Null when the block or parameter was not read while the map listened.
  const Place *blockPlace(const DataBlock *blk) const;
  const Place *paramPlace(const DataBlock *blk, int param_index) const;
  // The places of a block's parameters by index, count of them (0 and null when none was
  // heard); an entry of file -1 was not heard. One look-up for a reader that walks them all.
  const Place *paramPlaces(const DataBlock *blk, int &count) const;
  // The same for a reader that walks the blocks in the order they were read (a scene build):
  // the cursor, its own, remembers where the last answer was, so that the next block is found
  // beside it without a look-up.
  struct Cursor
  {
    uint32_t next = 0;
  };
  const Place *blockPlace(const DataBlock *blk, Cursor &cursor) const;
  const Place *paramPlaces(const DataBlock *blk, int &count, Cursor &cursor) const;
  const std::vector<std::string> &files() const { return fileNames; }
  const char *fileName(int index) const
  {
    return index >= 0 && index < int(fileNames.size()) ? fileNames[size_t(index)].c_str() : nullptr;
  }
  // The first syntax error of the loads heard, or null.
  const SyntaxError *syntaxError() const { return hasError ? &error : nullptr; }
  // Forgets everything (before a second load that should be judged alone).
  void clear();

private:
  // A block's own place and where its parameters' places lie in paramPool (count of them heard
  // by index, room for cap before the run must move); file -1 marks one not heard.
  struct BlockPlaces
  {
    const DataBlock *blk;
    Place own;
    uint32_t first, count, cap;
  };

  int fileIndex(const char *file);
  BlockPlaces &placesOf(const DataBlock &blk);
  // The places heard for blk (the last block's without a look-up), null when none.
  const BlockPlaces *findPlaces(const DataBlock *blk) const;
  const BlockPlaces *findPlaces(const DataBlock *blk, Cursor &cursor) const;
  // A found block's own place and its parameters' places (null, and 0, for none).
  static const Place *ownOf(const BlockPlaces *places);
  const Place *paramsOf(const BlockPlaces *places, int &count) const;
  // The slot of blk in slots: its entry's index + 1, or the empty slot where it would go.
  size_t slotOf(const DataBlock *blk) const;
  void growSlots();

  std::vector<std::string> fileNames;
  size_t lastFile = 0;
  // Flat records instead of a node and a vector a block: a skin is thousands of blocks, each
  // told and asked for once or twice, and their allocations cost more than the reading itself.
  // A block's run of parameters grows in place while it is the last one in the pool (the reader
  // tells them block by block), and moves to the end when another block's run follows it.
  std::vector<BlockPlaces> blocks;
  std::vector<Place> paramPool;
  // Open addressing by the block's address, at most half full: entry index + 1, 0 empty.
  std::vector<uint32_t> slots;
  const DataBlock *lastBlock = nullptr;
  uint32_t lastIndex = 0;
  SyntaxError error;
  bool hasError = false;
};
} // namespace vxgui
