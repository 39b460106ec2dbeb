// Fixed-size block pool: chunks with an intrusive free list of 32-bit indices; records with
// data stay at the front of the record array, and record 0 is the one allocations come from.
#include <memory/vx_fixedBlockPool.h>
#include <string.h>
#include <utility>

// Hands out equal-sized blocks from chunks that grow on demand, and releases a chunk once its last
// block is freed. The first four bytes of a free block hold the index of the next free one, so
// smaller block sizes are raised to 4. allocate() tries record 0, then swaps in another chunk with
// room, and otherwise calls grow(); free() finds the owner by address range. Scans stop at the
// first record without data, so grow() and free() must leave no gap.
FixedBlockPool::FixedBlockPool(uint32_t block_size, uint16_t blocks_per_chunk) :
  blockSize(block_size < 4 ? 4 : block_size), defaultBlocksPerChunk(blocks_per_chunk ? blocks_per_chunk : 1)
{}

FixedBlockPool::~FixedBlockPool() { clear(); }

void FixedBlockPool::clear()
{
  for (uint16_t i = 0; i < chunkCount; i++)
    delete[] chunks[i].data;
  delete[] chunks;
  chunks = nullptr;
  chunkCount = 0;
}

void *FixedBlockPool::takeFromFirst()
{
  Chunk &c = chunks[0];
  c.used++;
  char *block = c.data + (size_t)blockSize * c.freeHead;
  uint32_t next;
  memcpy(&next, block, 4);
  c.freeHead = next;
  return block;
}

void *FixedBlockPool::allocate()
{
  if (chunkCount && chunks[0].data && chunks[0].used < chunks[0].capacity)
    return takeFromFirst();
  uint32_t max_cap = 0;
  for (uint16_t i = 0; i < chunkCount && chunks[i].data; i++)
  {
    if (chunks[i].used != chunks[i].capacity)
    {
      if (i != 0)
        std::swap(chunks[i], chunks[0]);
      return takeFromFirst();
    }
    if (chunks[i].capacity > max_cap)
      max_cap = chunks[i].capacity;
  }
  // Each chunk is full here, so the new one doubles the largest: after chunks of 4 and 8 it asks
  // for 16.
  grow(max_cap ? 2 * max_cap : defaultBlocksPerChunk);
  return takeFromFirst();
}

void FixedBlockPool::grow(uint32_t blocks)
{
  if (blocks == 0)
    blocks = 1;
  if (blocks > MAX_BLOCKS_PER_CHUNK)
    blocks = MAX_BLOCKS_PER_CHUNK;
  uint16_t idx = 0;
  while (idx < chunkCount && chunks[idx].data)
    idx++;
  if (idx == chunkCount)
  {
    uint32_t new_count = chunkCount ? 2u * chunkCount : 4u;
    if (new_count > 0xFFFF)
      new_count = 0xFFFF;
    Chunk *nc = new Chunk[new_count];
    if (chunkCount)
      memcpy((void *)nc, chunks, sizeof(Chunk) * chunkCount);
    memset((void *)(nc + chunkCount), 0, sizeof(Chunk) * (new_count - chunkCount));
    delete[] chunks;
    chunks = nc;
    chunkCount = (uint16_t)new_count;
  }
  if (idx != 0)
    std::swap(chunks[idx], chunks[0]);
  Chunk &c = chunks[0];
  c.data = new char[(size_t)blockSize * blocks];
  c.capacity = (uint16_t)blocks;
  c.used = 0;
  c.freeHead = 0;
  for (uint32_t i = 0; i < blocks; i++)
  {
    // The last block links to the index one past the end; allocate() does not follow it, because
    // used equals capacity by then.
    uint32_t next = i + 1;
    memcpy(c.data + (size_t)blockSize * i, &next, 4);
  }
}

void FixedBlockPool::free(void *block)
{
  if (!block)
    return;
  char *b = (char *)block;
  uint16_t i = 0;
  for (; i < chunkCount && chunks[i].data; i++)
    if (b >= chunks[i].data && b < chunks[i].data + (size_t)blockSize * chunks[i].capacity)
      break;
  if (i == chunkCount || !chunks[i].data)
    return;
  Chunk &c = chunks[i];
  uint32_t index = uint32_t((b - c.data) / blockSize);
  if (index >= c.capacity || c.used == 0)
    return;
  memcpy(b, &c.freeHead, 4);
  c.freeHead = index;
  if (--c.used)
    return;
  delete[] c.data;
  // The last record in use fills the hole: emptying record 0 of three moves record 2 there and
  // clears record 2.
  uint16_t last = i;
  while (last + 1 < chunkCount && chunks[last + 1].data)
    last++;
  chunks[i] = chunks[last];
  memset((void *)&chunks[last], 0, sizeof(Chunk));
}
