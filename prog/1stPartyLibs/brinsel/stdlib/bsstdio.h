#pragma once
// The file stream over a C library file handle (the script class "file"), the standard
// streams, and the functions that load, run and save scripts.
#include "bsstdstream.h"
#include <stdio.h>

typedef void *BSFILE;

struct BSFile : BSStream
{
  BSFile(BSAllocPools *pools, FILE *handle, bool owns) : _pools(pools), _handle(handle), _owns(owns) {}
  ~BSFile() override { Close(); }
  BSInteger Read(void *buffer, BSInteger size) override;
  BSInteger Write(const void *buffer, BSInteger size) override;
  BSInteger Flush() override;
  BSInteger Tell() override;
  BSInteger Len() override;
  BSInteger Seek(BSInteger offset, BSInteger origin) override;
  bool IsValid() override { return _handle != nullptr; }
  bool EOS() override { return Tell() == Len(); }
  // Closes an owned handle; a handle the file does not own stays open and set.
  void Close();

  BSAllocPools *_pools;
  FILE *_handle;
  bool _owns;
};

// Adds the class "file", the io functions and "stdout", "stdin", "stderr" to the table at
// the stack top.
BSRESULT bsstd_register_iolib(HBRINSELVM v);
// Pushes a file instance over the handle, owning it when own is set.
BSRESULT bsstd_createfile(HBRINSELVM v, BSFILE file, BSBool own);
BSRESULT bsstd_getfile(HBRINSELVM v, BSInteger idx, BSFILE *file);
// Compiles the script file (plain bytes, UTF-8 or UTF-16 with a byte-order mark) or loads a
// compiled closure stream, and pushes the closure.
BSRESULT bsstd_loadfile(HBRINSELVM v, const BSChar *filename, BSBool printerror);
// Runs the file with the value at the stack top as its this; with retval the result stays.
BSRESULT bsstd_dofile(HBRINSELVM v, const BSChar *filename, BSBool retval, BSBool printerror);
// Writes the closure at the stack top as a closure stream file.
BSRESULT bsstd_writeclosuretofile(HBRINSELVM v, const BSChar *filename);

BSFILE bsstd_fopen(const BSChar *filename, const BSChar *mode);
BSInteger bsstd_fread(BSUserPointer buffer, BSInteger size, BSInteger count, BSFILE file);
BSInteger bsstd_fwrite(const BSUserPointer buffer, BSInteger size, BSInteger count, BSFILE file);
BSInteger bsstd_fseek(BSFILE file, BSInteger offset, BSInteger origin);
BSInteger bsstd_ftell(BSFILE file);
BSInteger bsstd_fflush(BSFILE file);
BSInteger bsstd_fclose(BSFILE file);
BSInteger bsstd_feof(BSFILE file);
