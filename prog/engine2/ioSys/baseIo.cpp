// Nested length-prefixed blocks for every seekable stream.
#include <debug/vx_fatal.h>
#include <ioSys/vx_genIo.h>

namespace
{
constexpr uint32_t BLOCK_LENGTH_MASK = 0x3FFFFFFFu;
}

void IBaseSave::beginBlock()
{
  int32_t placeholder = 0;
  write(&placeholder, sizeof(placeholder));
  blocks.push_back(tell());
}

void IBaseSave::endBlock(unsigned block_flags)
{
  if (blocks.empty())
    VX_FATAL("exception: SaveException(\"block not begun\", tell())");
  int32_t start = blocks.back();
  int32_t end = tell();
  uint32_t word = (uint32_t(end - start) & BLOCK_LENGTH_MASK) | (uint32_t(block_flags & 3u) << 30);
  seekTo(start - 4);
  write(&word, sizeof(word));
  seekTo(end);
  blocks.pop_back();
}

int IBaseLoad::beginBlock(unsigned *out_flags)
{
  uint32_t word = 0;
  read(&word, sizeof(word));
  if (out_flags)
    *out_flags = word >> 30;
  Block b{tell(), word & BLOCK_LENGTH_MASK};
  blocks.push_back(b);
  return int(b.length);
}

void IBaseLoad::endBlock()
{
  if (blocks.empty())
    VX_FATAL("exception: LoadException(\"endBlock without beginBlock\", tell())");
  const Block &b = blocks.back();
  int32_t end = int32_t(uint32_t(b.start) + b.length);
  blocks.pop_back();
  seekTo(end);
}

int IBaseLoad::getBlockLength()
{
  if (blocks.empty())
    VX_FATAL("exception: LoadException(\"block not begun\", tell())");
  return int(blocks.back().length);
}

int IBaseLoad::getBlockRest()
{
  if (blocks.empty())
    VX_FATAL("exception: LoadException(\"block not begun\", tell())");
  const Block &b = blocks.back();
  return int(int64_t(b.start) + b.length - tell());
}
