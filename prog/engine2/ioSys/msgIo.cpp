/*
 * Carries length-prefixed blocks from a writer to a reader through one ring buffer. startWrite
 * lends out a writer over the free part, and endWrite publishes its bytes by moving the write
 * position; startRead and endRead do the same for the pending part. The lock covers the
 * bookkeeping, not the copying between start and end, because the two ranges do not overlap.
 * Writer and reader count offsets from the start of their own range, so callers never see the
 * wrap.
 */
#include <ioSys/vx_msgIo.h>
#include <debug/vx_fatal.h>
#include <memory/vx_memBase.h>
#include <string.h>

namespace
{
// The second modulo brings negative values into range: wrap(-8, 64) is 56. Size 0 gives 0, which
// the detached state set in the queue's destructor relies on.
int wrap(int v, int size) { return size ? ((v % size) + size) % size : 0; }

void ring_copy_in(uint8_t *ring, int size, int at, const void *src, int n)
{
  // With size 64, at 60 and n 10, 4 bytes go to the end and 6 to the front. n must not exceed
  // size.
  int first = n < size - at ? n : size - at;
  memcpy(ring + at, src, (size_t)first);
  if (n > first)
    memcpy(ring, (const uint8_t *)src + first, (size_t)(n - first));
}

void ring_copy_out(const uint8_t *ring, int size, int at, void *dst, int n)
{
  int first = n < size - at ? n : size - at;
  memcpy(dst, ring + at, (size_t)first);
  if (n > first)
    memcpy((uint8_t *)dst + first, ring, (size_t)(n - first));
}
} // namespace

// Writer

void SimpleBlockSave::attach(uint8_t *r, int size, int start, int lim)
{
  ring = r;
  ringSize = size;
  packetStart = current = start;
  limit = lim;
  capacity = wrap(lim - start, size);
  blockLevel = 0;
  packetsDone = 0;
}

int SimpleBlockSave::tell() { return wrap(current - packetStart, ringSize); }

void SimpleBlockSave::write(const void *ptr, int size)
{
  // The sum is taken in 64 bits so that a huge size cannot overflow and pass the check.
  if (size < 0 || tell() + (int64_t)size > capacity)
    VX_FATAL("exception: SaveException(\"cant write full packet\", tell())");
  if (size)
    ring_copy_in(ring, ringSize, current, ptr, size);
  current = wrap(current + size, ringSize);
}

int SimpleBlockSave::tryWrite(const void *ptr, int size)
{
  write(ptr, size);
  return size;
}

void SimpleBlockSave::seekTo(int ofs)
{
  if (ofs < 0 || ofs > capacity)
    VX_FATAL("exception: SaveException(\"seek out of range\", tell())");
  current = wrap(packetStart + ofs, ringSize);
}

void SimpleBlockSave::seekToEnd(int) { VX_FATAL("exception: SaveException(\"seek to end not supported\", tell())"); }

void SimpleBlockSave::beginBlock()
{
  if (blockLevel >= MAX_BLOCK_LEVEL)
    VX_FATAL("exception: SaveException(\"too much nested blocks\", tell())");
  // Reserves the length field, which endBlock fills in. blockStart is the offset just after it.
  const uint8_t zero[2] = {0, 0};
  write(zero, 2);
  blockStart[blockLevel++] = tell();
}

void SimpleBlockSave::endBlock(unsigned)
{
  if (blockLevel <= 0)
    VX_FATAL("exception: SaveException(\"block not begun\", tell())");
  int e = tell();
  int start = blockStart[blockLevel - 1];
  int len = e - start;
  // The length field has 16 bits: a longer block would be read back wrongly.
  if (len > 0xFFFF)
    VX_FATAL("exception: SaveException(\"block too long\", tell())");
  // Goes back to the reserved field, then returns to the end so that writing continues after the
  // block. A block of 300 bytes begun at offset 0 has start 2 and e 302, and stores 0x2C, 0x01.
  seekTo(start - 2);
  const uint8_t hdr[2] = {uint8_t(len & 0xFF), uint8_t(len >> 8)};
  write(hdr, 2);
  seekTo(e);
  // Only an outermost block counts as a packet; nested ones are part of its content.
  if (--blockLevel == 0)
    packetsDone++;
}

// Reader

void SimpleBlockLoad::attach(uint8_t *r, int size, int start, int end)
{
  ring = r;
  ringSize = size;
  rangeStart = current = start;
  rangeEnd = end;
  rangeLength = wrap(end - start, size);
  blockLevel = 0;
}

int SimpleBlockLoad::tell() { return wrap(current - rangeStart, ringSize); }

// Copies at most what is left in the range and returns that count, so tryRead may come up short
// where read treats it as fatal.
int SimpleBlockLoad::copyOut(void *ptr, int size)
{
  int left = rangeLength - tell();
  int n = size < left ? size : left;
  if (n <= 0)
    return 0;
  ring_copy_out(ring, ringSize, current, ptr, n);
  current = wrap(current + n, ringSize);
  return n;
}

void SimpleBlockLoad::read(void *ptr, int size)
{
  if (size < 0 || copyOut(ptr, size) < size)
    VX_FATAL("exception: LoadException(\"read error\", tell())");
}

int SimpleBlockLoad::tryRead(void *ptr, int size) { return size > 0 ? copyOut(ptr, size) : 0; }

void SimpleBlockLoad::seekTo(int ofs)
{
  if (ofs < 0 || ofs > rangeLength)
    VX_FATAL("exception: LoadException(\"seek out of range\", tell())");
  current = wrap(rangeStart + ofs, ringSize);
}

void SimpleBlockLoad::seekRel(int rel) { seekTo(tell() + rel); }

int SimpleBlockLoad::beginBlock(unsigned *out_flags)
{
  if (blockLevel >= MAX_BLOCK_LEVEL)
    VX_FATAL("exception: LoadException(\"too much nested blocks\", tell())");
  uint8_t hdr[2];
  read(hdr, 2);
  if (out_flags)
    *out_flags = 0;
  // Low byte first, matching the writer's endBlock.
  int len = hdr[0] | (hdr[1] << 8);
  blockStart[blockLevel] = tell();
  blockLength[blockLevel] = len;
  blockLevel++;
  return len;
}

void SimpleBlockLoad::endBlock()
{
  if (blockLevel <= 0)
    VX_FATAL("exception: LoadException(\"endBlock without beginBlock\", tell())");
  blockLevel--;
  // Jumps to the block's end however much of it was read, so a caller may skip content it does not
  // need.
  seekTo(blockStart[blockLevel] + blockLength[blockLevel]);
}

int SimpleBlockLoad::getBlockLength()
{
  if (blockLevel <= 0)
    VX_FATAL("exception: LoadException(\"block not begun\", tell())");
  return blockLength[blockLevel - 1];
}

int SimpleBlockLoad::getBlockRest()
{
  if (blockLevel <= 0)
    VX_FATAL("exception: LoadException(\"block not begun\", tell())");
  return blockStart[blockLevel - 1] + blockLength[blockLevel - 1] - tell();
}

// Queue

ThreadSafeMsgIo::ThreadSafeMsgIo(int size) : ringSize(size > 16 ? size : 16)
{
  ring = (uint8_t *)general_allocator->alloc((size_t)ringSize);
  writer.attach(ring, ringSize, 0, 0);
  reader.attach(ring, ringSize, 0, 0);
}

ThreadSafeMsgIo::~ThreadSafeMsgIo()
{
  // Both views let go of the ring before its memory is freed.
  writer.attach(nullptr, 0, 0, 0);
  reader.attach(nullptr, 0, 0, 0);
  general_allocator->free(ring);
}

SimpleBlockSave *ThreadSafeMsgIo::startWrite()
{
  WinAutoLock guard(lock);
  if (writing)
    return nullptr;
  writing = true;
  // The 8 bytes before the read position stay free, so equal positions mean empty.
  writer.attach(ring, ringSize, writePos, wrap(readPos - 8, ringSize));
  return &writer;
}

void ThreadSafeMsgIo::endWrite()
{
  if (!writing)
    return;
  // Blocks left open are closed first, since their length fields still hold zero and an unclosed
  // outer block is not counted.
  while (writer.getBlockLevel() > 0)
    writer.endBlock(0);
  WinAutoLock guard(lock);
  // Without a finished packet writePos stays put, so whatever was written is dropped and
  // overwritten by the next session.
  if (writer.packetsDone > 0)
  {
    pending += writer.packetsDone;
    writePos = wrap(writePos + writer.tell(), ringSize);
  }
  writer.attach(ring, ringSize, writePos, writePos);
  writing = false;
}

SimpleBlockLoad *ThreadSafeMsgIo::startRead(int *out_count)
{
  WinAutoLock guard(lock);
  if (reading)
  {
    if (out_count)
      *out_count = 0;
    return nullptr;
  }
  if (out_count)
    *out_count = pending;
  if (!pending)
    return nullptr;
  // Remembers how many packets this session covers; the writer may add more before endRead.
  reading = pending;
  reader.attach(ring, ringSize, readPos, writePos);
  return &reader;
}

void ThreadSafeMsgIo::endRead()
{
  if (!reading)
    return;
  while (reader.getBlockLevel() > 0)
    reader.endBlock();
  WinAutoLock guard(lock);
  pending -= reading;
  reading = 0;
  // Takes the end fixed at startRead, not writePos, which may have moved on since. With 3 packets
  // being read and 2 added meanwhile, 2 stay pending. Packets the caller left unread are discarded
  // too.
  readPos = reader.rangeEnd;
  reader.attach(ring, ringSize, readPos, readPos);
}

int ThreadSafeMsgIo::getFreeSpace()
{
  WinAutoLock guard(lock);
  // Same limit as in startWrite, so an empty ring reports its size less 8. The 2 length bytes of
  // each block also come out of this space.
  int free_bytes = wrap(readPos - 8, ringSize) - writePos;
  if (free_bytes < 0)
    free_bytes += ringSize;
  if (writing)
    free_bytes -= writer.tell();
  return free_bytes;
}
