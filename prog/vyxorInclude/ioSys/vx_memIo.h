#pragma once
// Streams over memory: a growable output buffer and input streams over a private copy or
// over the caller's memory.
#include <ioSys/vx_genIo.h>
#include <memory/vx_memBase.h>

// Grows linearly by whole quanta. Take the result from data and size.
class DynamicMemGeneralSaveCB : public IBaseSave
{
public:
  unsigned char *data = nullptr;
  int size = 0;     // valid bytes
  int capacity = 0; // allocated bytes, a multiple of quantum
  int quantum = 4096;
  int position = 0;
  IMemAlloc *allocator = nullptr;

  explicit DynamicMemGeneralSaveCB(IMemAlloc *allocator, int initial_size = 0, int quantum = 4096);
  ~DynamicMemGeneralSaveCB() override;

  void write(const void *ptr, int n) override;
  int tryWrite(const void *ptr, int n) override
  {
    write(ptr, n);
    return n;
  }
  int tell() override;
  void seekTo(int abs_pos) override;
  void seekToEnd(int rel_ofs = 0) override;
  const char *getTargetName() override { return "(mem)"; }
  void flush() override {}

  void setCapacity(int n);
  // Bytes between the old and the new size are not cleared.
  void resize(int n);
  // A copy of the valid bytes from allocator (null when empty); free it through allocator.
  void *copy() const;

  int getSize() const { return size; }
  const unsigned char *getData() const { return data; }
};

// Reads a private copy (on mem_stream_allocator) of the memory it was given.
class MemGeneralLoadCB : public IBaseLoad
{
public:
  MemGeneralLoadCB() = default;
  MemGeneralLoadCB(const void *src, int src_size);
  ~MemGeneralLoadCB() override;

  void read(void *ptr, int n) override;
  int tryRead(void *ptr, int n) override;
  int tell() override;
  void seekTo(int abs_pos) override;
  void seekRel(int rel_ofs) override;
  const char *getTargetName() override { return "(mem)"; }

  int getSize() const { return size; }
  const unsigned char *getData() const { return data; }
  // On an in-place stream, resize first takes a private copy and clear only forgets the memory.
  void resize(int n);
  void clear();
  void *copy() const; // from mem_stream_allocator; null when empty

protected:
  unsigned char *data = nullptr;
  int size = 0;
  int position = 0;
  bool ownsData = true; // false while data is the caller's memory
};

// Reads the caller's memory in place; the caller keeps it alive and it is never freed here.
class InPlaceMemLoadCB : public MemGeneralLoadCB
{
public:
  InPlaceMemLoadCB(const void *src, int src_size)
  {
    data = (unsigned char *)src;
    size = src_size > 0 ? src_size : 0;
    ownsData = false;
  }
  ~InPlaceMemLoadCB() override
  {
    if (!ownsData) // the caller's memory: forget it before the base frees anything
    {
      data = nullptr;
      size = position = 0;
    }
  }
};
