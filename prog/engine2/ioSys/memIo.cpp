// Memory streams: a growable output buffer and readers over copied or borrowed memory.
#include <debug/vx_fatal.h>
#include <ioSys/vx_memIo.h>

#include <limits.h>
#include <string.h>

namespace
{
// The multiple of q that holds x; sizes beyond 32 bits are out of the stream layer's range.
int next_multiple(int64_t x, int q)
{
  // Rounds up in 64 bits, so the sum can't wrap before the range check: x = 5000 with q = 4096
  // gives 9095 - 903 = 8192. Zero and negative sizes give 0.
  int64_t r = x <= 0 ? 0 : (x + q - 1) - ((x + q - 1) % q);
  if (r > INT_MAX)
    VX_FATAL("exception: SaveException(\"size out of range\", sz)");
  return int(r);
}
} // namespace

// ---- DynamicMemGeneralSaveCB ----

DynamicMemGeneralSaveCB::DynamicMemGeneralSaveCB(IMemAlloc *alloc, int initial_size, int quant) :
  quantum(quant > 0 ? quant : 4096), allocator(alloc ? alloc : default_allocator)
{
  // With an initial size of 0 or less nothing is allocated here; the first write does it.
  capacity = next_multiple(initial_size, quantum);
  if (capacity)
    data = (unsigned char *)allocator->alloc(size_t(capacity));
}

DynamicMemGeneralSaveCB::~DynamicMemGeneralSaveCB()
{
  if (data)
    allocator->free(data);
  data = nullptr;
}

// Sets the capacity to n rounded up to the quantum, which may also shrink it. With a quantum of
// 4096 and 10000 bytes held, setCapacity(1) keeps the first 4096 and pulls size and position back
// to that.
void DynamicMemGeneralSaveCB::setCapacity(int n)
{
  int c = next_multiple(n, quantum);
  if (c == 0)
  {
    if (data)
      allocator->free(data);
    data = nullptr;
    size = capacity = position = 0;
    return;
  }
  if (c == capacity)
    return;
  // The old block is freed only after its contents have been copied to the new one.
  unsigned char *fresh = (unsigned char *)allocator->alloc(size_t(c));
  int keep = size < c ? size : c;
  if (keep > 0)
    memcpy(fresh, data, size_t(keep));
  if (data)
    allocator->free(data);
  data = fresh;
  capacity = c;
  if (size > c)
    size = c;
  if (position > c)
    position = c;
}

void DynamicMemGeneralSaveCB::write(const void *ptr, int n)
{
  if (!ptr || n <= 0)
    return;
  // Summed in 64 bits, so a stream that would pass INT_MAX reaches the range check in
  // next_multiple instead of wrapping to a negative end.
  int64_t end = int64_t(position) + n;
  if (end > capacity)
    setCapacity(next_multiple(end, quantum));
  memcpy(data + position, ptr, size_t(n));
  position = int(end);
  // Writing over earlier bytes after a seek back leaves size alone; it grows only when the write
  // runs past the old end.
  if (position > size)
    size = position;
}

int DynamicMemGeneralSaveCB::tell()
{
  if (position < 0 || position > size)
    VX_FATAL("exception: SaveException(\"invalid curptr\",0)");
  return position;
}

void DynamicMemGeneralSaveCB::seekTo(int abs_pos)
{
  if (abs_pos < 0 || abs_pos > size)
    VX_FATAL("exception: SaveException(\"seek pos out of range\", tell())");
  position = abs_pos;
}

void DynamicMemGeneralSaveCB::seekToEnd(int rel_ofs)
{
  // The offset counts back from the end, so it is zero or negative: with size 100, -30 moves to
  // 70.
  if (rel_ofs > 0 || int64_t(size) + rel_ofs < 0)
    VX_FATAL("exception: SaveException(\"seek pos out of range\", tell())");
  position = size + rel_ofs;
}

// Changes the logical size. Memory grows when needed but is not given back when n is smaller;
// setCapacity does that.
void DynamicMemGeneralSaveCB::resize(int n)
{
  if (n < 0)
    VX_FATAL("exception: SaveException(\"size out of range\", sz)");
  if (n > capacity)
    setCapacity(n);
  if (position > n)
    position = n;
  size = n;
}

// The block holds size bytes, not capacity, and belongs to the caller, who frees it through the
// allocator this stream uses. An empty stream gives null.
void *DynamicMemGeneralSaveCB::copy() const
{
  if (size <= 0)
    return nullptr;
  void *p = allocator->alloc(size_t(size));
  memcpy(p, data, size_t(size));
  return p;
}

// ---- MemGeneralLoadCB ----

MemGeneralLoadCB::MemGeneralLoadCB(const void *src, int src_size)
{
  if (src_size > 0)
  {
    data = (unsigned char *)mem_stream_allocator->alloc(size_t(src_size));
    // A null source with a positive size gives a zeroed buffer of that size.
    if (src)
      memcpy(data, src, size_t(src_size));
    else
      memset(data, 0, size_t(src_size));
    size = src_size;
  }
}

MemGeneralLoadCB::~MemGeneralLoadCB() { clear(); }

void MemGeneralLoadCB::read(void *ptr, int n)
{
  if (!ptr || n == 0)
    return;
  // All or nothing: at position 90 of 100, a read of 20 is fatal and does not move, where tryRead
  // copies 10 and returns 10.
  if (n < 0 || int64_t(position) + n > size)
    VX_FATAL("exception: LoadException(\"read error\",tell())");
  memcpy(ptr, data + position, size_t(n));
  position += n;
}

int MemGeneralLoadCB::tryRead(void *ptr, int n)
{
  if (!ptr || n <= 0)
    return 0;
  int left = size - position;
  if (n > left)
    n = left;
  if (n <= 0)
    return 0;
  memcpy(ptr, data + position, size_t(n));
  position += n;
  return n;
}

int MemGeneralLoadCB::tell()
{
  if (position < 0 || position > size)
    VX_FATAL("exception: LoadException(\"invalid curptr\",0)");
  return position;
}

void MemGeneralLoadCB::seekTo(int abs_pos)
{
  if (abs_pos < 0 || abs_pos > size)
    VX_FATAL("exception: LoadException(\"seek ofs out of range\",this->tell())");
  position = abs_pos;
}

void MemGeneralLoadCB::seekRel(int rel_ofs)
{
  // Added in 64 bits, so a large offset can't wrap back into the valid range.
  int64_t p = int64_t(position) + rel_ofs;
  if (p < 0 || p > size)
    VX_FATAL("exception: LoadException(\"seek ofs out of range\",this->tell())");
  position = int(p);
}

void MemGeneralLoadCB::resize(int n)
{
  if (n <= 0)
  {
    clear();
    return;
  }
  unsigned char *fresh;
  if (ownsData)
    fresh = (unsigned char *)mem_stream_allocator->realloc(data, size_t(n));
  else
  {
    // Borrowed memory is never changed or freed: continue on a private copy.
    fresh = (unsigned char *)mem_stream_allocator->alloc(size_t(n));
    if (size > 0)
      memcpy(fresh, data, size_t(size < n ? size : n));
    // The copy is ours from here on, so later calls may reallocate and free it.
    ownsData = true;
  }
  data = fresh;
  size = n;
  if (position > n)
    position = n;
}

void MemGeneralLoadCB::clear()
{
  // Borrowed memory is only forgotten; its owner frees it.
  if (data && ownsData)
    mem_stream_allocator->free(data);
  data = nullptr;
  size = position = 0;
  // Nothing is borrowed any more, so whatever resize allocates next is ours to free.
  ownsData = true;
}

// Copies the whole buffer whatever the read position. The caller frees the result through
// mem_stream_allocator, even when this reader only borrows its data.
void *MemGeneralLoadCB::copy() const
{
  if (size <= 0)
    return nullptr;
  void *p = mem_stream_allocator->alloc(size_t(size));
  memcpy(p, data, size_t(size));
  return p;
}
