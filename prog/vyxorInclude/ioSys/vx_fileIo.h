#pragma once
// Streams over the engine's df_ file handles (which also reach files inside mounted images).
// The "General" classes wrap a handle the caller owns; the "FullFile" classes open and close
// their own. Names are private copies on string_allocator.
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_files.h>

class LFileGeneralSaveCB : public IBaseSave
{
public:
  file_ptr_t fileHandle = nullptr;
  char *targetFilename = nullptr;

  explicit LFileGeneralSaveCB(file_ptr_t handle = nullptr) : fileHandle(handle) {}
  ~LFileGeneralSaveCB() override;

  void write(const void *ptr, int size) override;
  int tryWrite(const void *ptr, int size) override; // -1 without a handle
  int tell() override;
  void seekTo(int abs_pos) override;
  void seekToEnd(int rel_ofs = 0) override;
  const char *getTargetName() override { return targetFilename ? targetFilename : ""; }
  void flush() override;

protected:
  void setName(const char *fname); // copy; null or "" means no name
};

class FullFileSaveCB : public LFileGeneralSaveCB
{
public:
  FullFileSaveCB() = default;
  // Creates or truncates fname (DF_WRITE | DF_CREATE); a failed open leaves fileHandle null.
  explicit FullFileSaveCB(const char *fname);
  ~FullFileSaveCB() override;

  bool open(const char *fname, int flags);
  void close();
};

class LFileGeneralLoadCB : public IBaseLoad
{
public:
  file_ptr_t fileHandle = nullptr;
  char *targetFilename = nullptr;

  explicit LFileGeneralLoadCB(file_ptr_t handle = nullptr) : fileHandle(handle) {}
  ~LFileGeneralLoadCB() override;

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override; // 0 without a handle
  int tell() override;
  void seekTo(int abs_pos) override;
  void seekRel(int rel_ofs) override;
  const char *getTargetName() override { return targetFilename ? targetFilename : ""; }

  // Opens a block spanning the whole file (no header read); returns the file length.
  int beginFullFileBlock();

protected:
  void setName(const char *fname);
};

class FullFileLoadCB : public LFileGeneralLoadCB
{
public:
  FullFileLoadCB() = default;
  // Opens fname for reading when it is not null; a missing file leaves fileHandle null
  // (test it before reading). flags may add DF_IGNORE_MISSING.
  explicit FullFileLoadCB(const char *fname, int flags = DF_READ);
  ~FullFileLoadCB() override;

  bool open(const char *fname, int flags);
  void close();
};
