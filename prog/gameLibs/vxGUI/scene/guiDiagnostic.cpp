// The one form of the scene's reports, and the record of a data block text's places.
#include <vxGUI/vxGuiDiagnostic.h>

#include <algorithm>
#include <string.h>

namespace vxgui
{
std::string format_diagnostic(const Diagnostic &d)
{
  std::string out;
  if (d.file && *d.file)
  {
    out = d.file;
    if (d.line > 0)
    {
      out += ':' + std::to_string(d.line);
      if (d.column > 0)
        out += ':' + std::to_string(d.column);
    }
    out += ": ";
  }
  out += d.text ? d.text : "";
  return out;
}

// Gives each distinct name one index. Names are only appended, so an index stays valid until
// clear(); a null name shares the entry of the empty one.
int BlkSourceMap::fileIndex(const char *file)
{
  const char *f = file ? file : "";
  // Loads name few files, and the last one asked for is nearly always the one asked again.
  if (lastFile < fileNames.size() && strcmp(fileNames[lastFile].c_str(), f) == 0)
    return int(lastFile);
  for (size_t i = fileNames.size(); i-- > 0;)
    if (strcmp(fileNames[i].c_str(), f) == 0)
    {
      lastFile = i;
      return int(i);
    }
  lastFile = fileNames.size();
  fileNames.emplace_back(f);
  return int(fileNames.size()) - 1;
}

// Linear probing that returns the block's slot, or the empty slot where it belongs. A slot holds
// the block's index plus one, with 0 for empty. The mask needs a non-empty table with a
// power-of-two size, and the loop ends only because placesOf() keeps free slots.
size_t BlkSourceMap::slotOf(const DataBlock *blk) const
{
  const size_t mask = slots.size() - 1;
  // Blocks lie apart by more than their alignment: the low bits carry nothing.
  for (size_t i = size_t((uint64_t(uintptr_t(blk)) >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;; i = (i + 1) & mask)
    if (!slots[i] || blocks[slots[i] - 1].blk == blk)
      return i;
}

// A slot's position depends on the table size, so every block is entered again after a doubling.
void BlkSourceMap::growSlots()
{
  size_t n = slots.empty() ? 64 : slots.size() * 2;
  slots.assign(n, 0);
  for (size_t i = 0; i < blocks.size(); i++)
    slots[slotOf(blocks[i].blk)] = uint32_t(i + 1);
}

// The reference holds only until another block is added, as that may move the array.
BlkSourceMap::BlockPlaces &BlkSourceMap::placesOf(const DataBlock &blk)
{
  if (lastBlock != &blk)
  {
    // Keeps the table at most half full: with 64 slots the 32nd block fits and the 33rd doubles
    // it. Growth comes before the search, because it would make a found slot stale.
    if ((blocks.size() + 1) * 2 > slots.size())
      growSlots();
    size_t slot = slotOf(&blk);
    if (!slots[slot])
    {
      blocks.push_back(BlockPlaces{&blk, Place{}, 0, 0, 0});
      slots[slot] = uint32_t(blocks.size());
    }
    lastIndex = slots[slot] - 1;
    lastBlock = &blk;
  }
  return blocks[lastIndex];
}

void BlkSourceMap::onBlockRead(const DataBlock &blk, const char *file, int line, int column)
{
  placesOf(blk).own = Place{fileIndex(file), line, column};
}

void BlkSourceMap::onParamRead(const DataBlock &blk, int param_index, const char *file, int line, int column)
{
  if (param_index < 0)
    return;
  BlockPlaces &b = placesOf(blk);
  const uint32_t need = uint32_t(param_index) + 1;
  // Index 0 reserves 8 places, index 8 raises that to 16, and index 40 on a capacity of 8 goes
  // straight to 41.
  if (need > b.cap)
  {
    // A block holds a handful of parameters: room for them at once spares the steps of growth.
    uint32_t cap = b.cap ? b.cap * 2 : 8;
    if (cap < need)
      cap = need;
    // Each block owns one contiguous range of the pool. The range at the pool's end grows in
    // place; any other is copied to the end and its old places stay unused until clear().
    if (b.cap && b.first + b.cap == paramPool.size())
      paramPool.resize(b.first + cap);
    else
    {
      const uint32_t first = uint32_t(paramPool.size());
      paramPool.resize(first + cap);
      std::copy(paramPool.begin() + b.first, paramPool.begin() + b.first + b.count, paramPool.begin() + first);
      b.first = first;
    }
    b.cap = cap;
  }
  // The count is the highest index plus one, so parameters may arrive in any order, and gaps hold
  // default places.
  if (need > b.count)
    b.count = need;
  paramPool[b.first + uint32_t(param_index)] = Place{fileIndex(file), line, column};
}

void BlkSourceMap::onSyntaxError(const char *file, int line, int column, const char *message)
{
  // The first error is kept; later ones are dropped until clear().
  if (hasError)
    return;
  hasError = true;
  error.file = file ? file : "";
  error.message = message ? message : "";
  error.line = line;
  error.column = column;
}

const BlkSourceMap::Place *BlkSourceMap::ownOf(const BlockPlaces *places)
{
  return !places || places->own.file < 0 ? nullptr : &places->own;
}

const BlkSourceMap::Place *BlkSourceMap::blockPlace(const DataBlock *blk) const { return ownOf(findPlaces(blk)); }

const BlkSourceMap::BlockPlaces *BlkSourceMap::findPlaces(const DataBlock *blk) const
{
  // The second test keeps a null block from matching the empty cache.
  if (blk == lastBlock && lastBlock)
    return &blocks[lastIndex];
  if (slots.empty())
    return nullptr;
  const uint32_t slot = slots[slotOf(blk)];
  return slot ? &blocks[slot - 1] : nullptr;
}

// Walking blocks in the order they were recorded needs no hashing: with next at 3, blocks 3 and 2
// are tried before the full search. A failed search leaves the cursor as it was.
const BlkSourceMap::BlockPlaces *BlkSourceMap::findPlaces(const DataBlock *blk, Cursor &cursor) const
{
  // The block after the last one found, or that one again (its parameters after its place).
  uint32_t at = cursor.next;
  if (at < blocks.size() && blocks[at].blk == blk)
    cursor.next = at + 1;
  else if (at > 0 && at - 1 < blocks.size() && blocks[at - 1].blk == blk)
    at--;
  else
  {
    const BlockPlaces *found = findPlaces(blk);
    if (found)
      cursor.next = uint32_t(found - blocks.data()) + 1;
    return found;
  }
  return &blocks[at];
}

const BlkSourceMap::Place *BlkSourceMap::blockPlace(const DataBlock *blk, Cursor &cursor) const
{
  return ownOf(findPlaces(blk, cursor));
}

const BlkSourceMap::Place *BlkSourceMap::paramPlaces(const DataBlock *blk, int &count, Cursor &cursor) const
{
  return paramsOf(findPlaces(blk, cursor), count);
}

const BlkSourceMap::Place *BlkSourceMap::paramPlace(const DataBlock *blk, int param_index) const
{
  const BlockPlaces *places = findPlaces(blk);
  if (!places || param_index < 0 || uint32_t(param_index) >= places->count)
    return nullptr;
  const Place &p = paramPool[places->first + uint32_t(param_index)];
  return p.file < 0 ? nullptr : &p;
}

const BlkSourceMap::Place *BlkSourceMap::paramPlaces(const DataBlock *blk, int &count) const
{
  return paramsOf(findPlaces(blk), count);
}

// The array is returned whole, so unlike with paramPlace() the caller has to check entries for a
// negative file index.
const BlkSourceMap::Place *BlkSourceMap::paramsOf(const BlockPlaces *places, int &count) const
{
  count = places ? int(places->count) : 0;
  return count ? &paramPool[places->first] : nullptr;
}

void BlkSourceMap::clear()
{
  fileNames.clear();
  blocks.clear();
  paramPool.clear();
  slots.clear();
  lastFile = 0;
  // The cached block must go together with the arrays, or placesOf() would index an empty list for
  // it.
  lastBlock = nullptr;
  lastIndex = 0;
  error = SyntaxError();
  hasError = false;
}
} // namespace vxgui
