#pragma once
// The standard library's byte streams: the abstract stream that blobs and files implement,
// and the script base class "stream" whose methods read and write binary data through it.
#include <brinsel.h>

#define BS_SEEK_CUR 0
#define BS_SEEK_END 1
#define BS_SEEK_SET 2

// Type tags of the stream classes, tested along the class chain.
#define BSSTD_STREAM_TYPE_TAG ((BSUserPointer)(uintptr_t)0x80000000u)
#define BSSTD_FILE_TYPE_TAG ((BSUserPointer)(uintptr_t)0x80000001u)
#define BSSTD_BLOB_TYPE_TAG ((BSUserPointer)(uintptr_t)0x80000002u)

struct BSStream
{
  virtual ~BSStream() {}
  virtual BSInteger Read(void *buffer, BSInteger size) = 0;
  virtual BSInteger Write(const void *buffer, BSInteger size) = 0;
  virtual BSInteger Flush() = 0;
  virtual BSInteger Tell() = 0;
  virtual BSInteger Len() = 0;
  virtual BSInteger Seek(BSInteger offset, BSInteger origin) = 0;
  virtual bool IsValid() = 0;
  virtual bool EOS() = 0;
};

// Makes a stream class over the registry's "std_stream" for the table at the stack top: its
// methods, the registry entry, the global functions and the class itself under the name.
BSRESULT declare_stream(HBRINSELVM v, const BSChar *name, BSUserPointer typetag, const BSChar *reg_name,
  const BSRegFunction *methods, const BSRegFunction *globals);
// Creates the base class once per VM (registry "std_stream", root table "stream").
void init_streamclass(HBRINSELVM v);
