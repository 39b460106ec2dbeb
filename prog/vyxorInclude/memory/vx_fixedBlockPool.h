#pragma once
// A pool of equal-sized blocks kept in chunks of up to 32768 blocks; chunks grow by doubling.
// No lock: the owner serialises its use.
#include <stdint.h>

class FixedBlockPool
{
public:
  struct Chunk
  {
    char *data;        // null for an empty record
    uint16_t used;     // blocks handed out
    uint16_t capacity; // blocks in the chunk
    uint32_t freeHead; // first free block; the list ends with capacity
  };
  static constexpr uint32_t MAX_BLOCKS_PER_CHUNK = 32768;

  // block_size is raised to 4 (a free block holds the next free index).
  explicit FixedBlockPool(uint32_t block_size, uint16_t blocks_per_chunk = 32);
  ~FixedBlockPool();
  FixedBlockPool(const FixedBlockPool &) = delete;
  FixedBlockPool &operator=(const FixedBlockPool &) = delete;

  void *allocate();
  // Adds an empty chunk of min(blocks, 32768) blocks as the first record.
  void grow(uint32_t blocks);
  // Ignores null and blocks the pool does not hold.
  void free(void *block);
  // Frees every chunk.
  void clear();

  uint32_t getBlockSize() const { return blockSize; }
  uint16_t getChunkRecordCount() const { return chunkCount; }
  const Chunk &getChunk(int i) const { return chunks[i]; }

private:
  void *takeFromFirst();

  Chunk *chunks = nullptr;
  uint32_t blockSize;
  uint16_t chunkCount = 0;
  uint16_t defaultBlocksPerChunk;
};
