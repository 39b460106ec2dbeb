// The shared name map of a DataBlock tree: hashed names plus the arena that holds them and
// every string value of the tree.
#include <ioSys/vx_dataBlock.h>
#include <debug/vx_fatal.h>
#include <string.h>

#include <algorithm>

namespace
{
constexpr uint32_t SLOT_OFS_LIMIT = 16383; // slot offsets have 14 bits
constexpr uint8_t END_MARK = 0xFF;         // after the last item of a chunk: never 0

// The two kinds of arena requests and the room a chunk offers each: a request of n bytes fits
// exactly when n is below that room.
enum
{
  ROOM_NAME,
  ROOM_SLOT,
};
uint32_t slot_pos(const DataBlockNM::Chunk *c) { return (c->used + 3) & ~3u; }
uint32_t name_room(const DataBlockNM::Chunk *c) { return c->used <= SLOT_OFS_LIMIT ? c->cap - c->used : 0; }
uint32_t slot_room(const DataBlockNM::Chunk *c)
{
  uint32_t pos = slot_pos(c);
  return pos <= SLOT_OFS_LIMIT && pos < c->cap ? c->cap - pos : 0;
}
} // namespace

DataBlockNM::DataBlockNM(IMemAlloc *base, int bucket_count) :
  HashNameMap(base, nullptr, bucket_count), baseAlloc(base), chunks(base), room(base)
{
  // Names are copied into the arena; set here because the IMemAlloc base exists only now.
  nameAlloc = static_cast<IMemAlloc *>(this);
}

DataBlockNM::~DataBlockNM()
{
  // Names first, while this map can still answer its IMemAlloc role.
  freeNames();
  for (Tab<char *> &list : buckets)
    list.reset();
  buckets.reset();
  freeChunks();
}

DataBlockNM *DataBlockNM::create(IMemAlloc *base, int hash_bits, uint32_t first_chunk)
{
  void *mem = base->alloc(sizeof(DataBlockNM));
  DataBlockNM *nm = new (mem) DataBlockNM(base, 64 << (hash_bits & 7));
  if (first_chunk)
    nm->addChunk(first_chunk);
  return nm;
}

void DataBlockNM::operator delete(DataBlockNM *p, std::destroying_delete_t)
{
  IMemAlloc *a = p->baseAlloc;
  p->~DataBlockNM();
  a->free(p);
}

DataBlockNM::Chunk *DataBlockNM::addChunk(uint32_t cap)
{
  Chunk *c = (Chunk *)baseAlloc->tryAlloc(sizeof(Chunk) + cap);
  if (!c)
    VX_FATAL("BLK name map: cannot allocate an arena chunk of %d bytes", cap);
  c->next = nullptr;
  c->cap = cap;
  c->used = 0;
  if (cap)
    c->data()[0] = char(END_MARK);
  if (chunks.empty())
    arena = c;
  else
    chunks.back()->next = c;
  chunks.push_back(c);
  if (chunks.size() > int64_t(roomLeaves))
    rebuildRoom();
  else
    updateRoom(uint32_t(chunks.size() - 1));
  return c;
}

// room is a max-tree over the chunks with two entries per node, the room for a name and for
// a string slot: node k (from 1) has the children 2k and 2k + 1, and chunk i is the leaf
// roomLeaves + i.
void DataBlockNM::rebuildRoom()
{
  uint32_t leaves = 1;
  while (leaves < uint64_t(chunks.size()))
    leaves *= 2;
  roomLeaves = leaves;
  room.resize(0);
  room.resize(int64_t(leaves) * 4);
  uint32_t *t = room.data();
  for (uint32_t i = 0; i < uint64_t(chunks.size()); i++)
  {
    t[(leaves + i) * 2 + ROOM_NAME] = name_room(chunks[i]);
    t[(leaves + i) * 2 + ROOM_SLOT] = slot_room(chunks[i]);
  }
  for (uint32_t k = leaves - 1; k >= 1; k--)
    for (int kind = 0; kind < 2; kind++)
      t[k * 2 + kind] = std::max(t[k * 4 + kind], t[k * 4 + 2 + kind]);
}

void DataBlockNM::updateRoom(uint32_t idx)
{
  uint32_t *t = room.data();
  uint32_t k = roomLeaves + idx;
  t[k * 2 + ROOM_NAME] = name_room(chunks[idx]);
  t[k * 2 + ROOM_SLOT] = slot_room(chunks[idx]);
  // Up to the first node whose two maxima stay what they were.
  for (k /= 2; k; k /= 2)
  {
    uint32_t name = std::max(t[k * 4 + ROOM_NAME], t[k * 4 + 2 + ROOM_NAME]);
    uint32_t slot = std::max(t[k * 4 + ROOM_SLOT], t[k * 4 + 2 + ROOM_SLOT]);
    if (t[k * 2 + ROOM_NAME] == name && t[k * 2 + ROOM_SLOT] == slot)
      break;
    t[k * 2 + ROOM_NAME] = name;
    t[k * 2 + ROOM_SLOT] = slot;
  }
}

int DataBlockNM::firstWithRoom(int kind, uint32_t n)
{
  if (!roomLeaves)
    return -1;
  const uint32_t *t = room.data();
  uint32_t h = hintChunk[kind];
  if (n >= hintBefore[kind] && h < uint64_t(chunks.size()) && t[(roomLeaves + h) * 2 + kind] > n)
    return int(h);
  if (t[2 + kind] <= n)
  {
    // None has room: the caller appends a chunk, and every chunk before it has at most this.
    hintChunk[kind] = uint32_t(chunks.size());
    hintBefore[kind] = t[2 + kind];
    return -1;
  }
  // Down the tree to the first leaf with room; the left subtrees passed over hold every chunk
  // before it.
  uint32_t k = 1, before = 0;
  while (k < roomLeaves)
  {
    uint32_t left = t[k * 4 + kind];
    if (left > n)
      k = 2 * k;
    else
    {
      before = std::max(before, left);
      k = 2 * k + 1;
    }
  }
  hintChunk[kind] = k - roomLeaves;
  hintBefore[kind] = before;
  return int(k - roomLeaves);
}

void DataBlockNM::freeChunks()
{
  for (Chunk *c = arena; c;)
  {
    Chunk *n = c->next;
    baseAlloc->free(c);
    c = n;
  }
  arena = nullptr;
  chunks.reset();
  room.reset();
  roomLeaves = 0;
  hintChunk[0] = hintChunk[1] = hintBefore[0] = hintBefore[1] = 0;
}

void *DataBlockNM::alloc(size_t sz)
{
  // The first chunk in list order whose used offset is at most 16383 and has room for n.
  uint32_t n = uint32_t(sz);
  int idx = firstWithRoom(ROOM_NAME, n);
  Chunk *c = idx >= 0 ? chunks[idx] : addChunk(n + 1 > CHUNK_SIZE ? n + 1 : CHUNK_SIZE);
  if (idx < 0)
    idx = int(chunks.size() - 1);
  char *p = c->data() + c->used;
  c->used += n;
  c->data()[c->used] = char(END_MARK);
  updateRoom(uint32_t(idx));
  return p;
}

const char *DataBlockNM::getString(uint32_t id) const
{
  if (!id || (id >> 14) == 0)
    return "";
  const Chunk *c = chunkAt((id >> 14) - 1);
  uint32_t ofs = id & SLOT_OFS_LIMIT;
  if (!c || ofs >= c->used)
    return "";
  return c->data() + ofs;
}

uint32_t DataBlockNM::setString(const char *text, uint32_t old_id)
{
  if (!text || !*text)
    return 0;
  size_t len = strlen(text);
  uint32_t n = uint32_t(len + 1);

  if (old_id && (old_id >> 14))
  {
    Chunk *c = chunkAt((old_id >> 14) - 1);
    uint32_t ofs = old_id & SLOT_OFS_LIMIT;
    if (c && ofs < c->used)
    {
      char *slot = c->data() + ofs;
      uint32_t room = c->used - ofs; // bytes up to the end mark
      uint32_t old_len = uint32_t(strnlen(slot, room));
      bool fits = old_len >= n;
      if (!fits && old_len < room)
      {
        // The old text, its terminator and the zeros after it. A slot ends on a multiple of
        // 4, so a zero run that reaches past that (an empty name stored right after the
        // slot) is cut back to the slot's end.
        uint32_t span = old_len + 1;
        while (span < room && slot[span] == 0)
          span++;
        fits = (span & ~3u) >= n;
      }
      if (fits)
      {
        memmove(slot, text, n);
        if (old_len > len)
          memset(slot + n, 0, old_len - n);
        return old_id;
      }
    }
  }

  return addString(text, uint32_t(len));
}

uint32_t DataBlockNM::addString(const char *text, uint32_t len)
{
  if (!len)
    return 0;
  // A new slot in the first chunk in list order whose aligned used offset is at most 16383
  // and that has room for it.
  uint32_t slot_len = (len + 4) & ~3u;
  int idx = firstWithRoom(ROOM_SLOT, slot_len);
  Chunk *c = idx >= 0 ? chunks[idx] : addChunk(len + 5 > CHUNK_SIZE ? len + 5 : CHUNK_SIZE);
  if (idx < 0)
    idx = int(chunks.size() - 1);
  uint32_t pos = slot_pos(c);
  char *slot = c->data() + pos;
  // Zero the slot's last word first: the text then covers it up to its terminator (which
  // falls in that word), and what is left is the padding. (The slot lies past every stored
  // item, so text is not inside it.)
  memset(slot + slot_len - 4, 0, 4);
  memcpy(slot, text, len);
  c->used = pos + slot_len;
  c->data()[c->used] = char(END_MARK);
  updateRoom(uint32_t(idx));
  return (uint32_t(idx + 1) << 14) | pos;
}

void DataBlockNM::setSrcFileName(const char *fname)
{
  // An empty name is kept as none: it reads the same in messages, and an all-zero item in
  // the arena could be taken for a string slot's padding.
  if (!fname || !*fname)
  {
    srcFile = nullptr;
    return;
  }
  if (srcFile && strcmp(srcFile, fname) == 0)
    return;
  srcFile = str_dup(fname, this);
}

void DataBlockNM::reset(int arena_size)
{
  freeNames();
  srcFile = nullptr;
  freeChunks();
  for (int left = arena_size; left > 0;)
  {
    uint32_t c = left > int(CHUNK_SIZE) ? CHUNK_SIZE : uint32_t(left);
    addChunk(c);
    left -= int(c);
  }
}

void DataBlockNM::compact()
{
  shrinkToFit();
  for (Chunk **link = &arena; *link; link = &(*link)->next)
  {
    Chunk *c = *link;
    if (c->cap <= c->used + 16)
      continue;
    uintptr_t old_data = uintptr_t(c->data()), old_end = old_data + c->used;
    Chunk *nc = (Chunk *)baseAlloc->realloc(c, sizeof(Chunk) + c->used + 1);
    if (!nc)
      continue;
    nc->cap = nc->used + 1;
    if (nc != c)
    {
      // Move every name pointer that pointed into the old data by the same displacement.
      intptr_t shift = intptr_t(uintptr_t(nc->data()) - old_data);
      for (Tab<char *> &list : buckets)
        for (char *&name : list)
          if (uintptr_t(name) >= old_data && uintptr_t(name) < old_end)
            name = (char *)(uintptr_t(name) + shift);
      if (srcFile && uintptr_t(srcFile) >= old_data && uintptr_t(srcFile) < old_end)
        srcFile = (const char *)(uintptr_t(srcFile) + shift);
      *link = nc;
    }
  }
  int64_t i = 0;
  for (Chunk *c = arena; c; c = c->next)
    chunks[i++] = c;
  rebuildRoom();
}
