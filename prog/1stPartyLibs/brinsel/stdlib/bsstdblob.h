#pragma once
// The memory stream behind the script class "blob", its global functions, and the C
// functions with which native code makes and reads blobs.
#include "bsstdstream.h"

// The largest blob: requests beyond it are refused as script errors instead of going to the
// allocator's fatal path.
constexpr BSInteger BS_BLOB_MAX_SIZE = 0x7FFFFFFF;

struct BSBlob : BSStream
{
  BSBlob(BSAllocPools *pools, BSInteger size);
  ~BSBlob() override;
  BSInteger Read(void *buffer, BSInteger size) override;
  BSInteger Write(const void *buffer, BSInteger size) override;
  BSInteger Flush() override { return 0; }
  BSInteger Tell() override { return _ptr; }
  BSInteger Len() override { return _size; }
  BSInteger Seek(BSInteger offset, BSInteger origin) override;
  bool IsValid() override { return _size == 0 || _buf; }
  bool EOS() override { return _ptr == _size; }
  // A new zeroed buffer of n bytes keeps the first min(n, size) bytes; false for a buffer the
  // blob does not own or a size out of range.
  bool Resize(BSInteger n);
  void SwapU2();
  void SwapU4();
  // Never null: an empty blob has no storage but still hands out a valid (empty) buffer, so
  // callers can tell it from a failure.
  unsigned char *GetBuf() { return _buf ? _buf : &_empty; }

  BSAllocPools *_pools;
  BSInteger _size = 0;
  BSInteger _allocated = 0;
  BSInteger _ptr = 0;
  unsigned char *_buf = nullptr;
  bool _owns = true;
  unsigned char _empty = 0;
};

// Adds the class "blob" and its global functions to the table at the stack top.
BSRESULT bsstd_register_bloblib(HBRINSELVM v);
// A new blob instance of the size on the stack; its buffer, or null (stack restored).
BSUserPointer bsstd_createblob(HBRINSELVM v, BSInteger size);
BSRESULT bsstd_getblob(HBRINSELVM v, BSInteger idx, BSUserPointer *ptr);
BSInteger bsstd_getblobsize(HBRINSELVM v, BSInteger idx);
