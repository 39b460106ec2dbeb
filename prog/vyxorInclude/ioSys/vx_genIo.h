#pragma once
// The engine's two stream interfaces. Files, memory, compressed data, message packets and
// asynchronous files implement them; BLK readers and writers, name maps and the log are
// written against them only. Operations that must succeed never return an error: a failure
// goes to the fatal path. Positions and sizes are 32-bit.
//
// Blocks: a 32-bit little-endian header word (bits 0-29 the content length, bits 30-31 two
// flag bits of the writer's choice) placed right before the block's content; blocks nest.
#include <generic/vx_tab.h>
#include <stdint.h>
#include <string.h>

class IGenLoad
{
public:
  virtual ~IGenLoad() = default;

  // The caller reads no more; a stream reading from another stream leaves that one right
  // after the data it consumed.
  virtual bool finishReading() = 0;
  virtual void read(void *ptr, int size) = 0;
  virtual int tryRead(void *ptr, int size) = 0;
  virtual int tell() = 0;
  virtual void seekTo(int abs_pos) = 0;
  virtual void seekRel(int rel_ofs) = 0;
  virtual const char *getTargetName() = 0;
  virtual int beginBlock(unsigned *out_flags = nullptr) = 0;
  virtual void endBlock() = 0;
  virtual int getBlockLength() = 0;
  virtual int getBlockRest() = 0;
  virtual int getBlockLevel() = 0;

  // Conveniences over read (native byte order).
  int readInt()
  {
    int v;
    read(&v, sizeof(v));
    return v;
  }
  template <typename T>
  void readValue(T &v)
  {
    read(&v, int(sizeof(T)));
  }
};

class IGenSave
{
public:
  virtual ~IGenSave() = default;

  virtual void write(const void *ptr, int size) = 0;
  virtual int tryWrite(const void *ptr, int size) = 0;
  virtual int tell() = 0;
  virtual void seekTo(int abs_pos) = 0;
  virtual void seekToEnd(int rel_ofs = 0) = 0;
  virtual const char *getTargetName() = 0;
  virtual void beginBlock() = 0;
  virtual void endBlock(unsigned block_flags = 0) = 0;
  virtual int getBlockLevel() = 0;
  virtual void flush() = 0;

  void writeInt(int v) { write(&v, sizeof(v)); }
  template <typename T>
  void writeValue(const T &v)
  {
    write(&v, int(sizeof(T)));
  }
};

// Blocks for every seekable input stream, built on the subclass's read, tell and seekTo.
class IBaseLoad : public IGenLoad
{
public:
  bool finishReading() override { return true; }
  int beginBlock(unsigned *out_flags = nullptr) override;
  void endBlock() override;
  int getBlockLength() override;
  int getBlockRest() override;
  int getBlockLevel() override { return int(blocks.size()); }

protected:
  struct Block
  {
    int32_t start;   // position right after the header word
    uint32_t length; // content length from the header
  };
  Tab<Block> blocks;

  IBaseLoad() = default;
  IBaseLoad(const IBaseLoad &) = delete;
  IBaseLoad &operator=(const IBaseLoad &) = delete;
};

// Blocks for every seekable output stream, built on the subclass's write, tell and seekTo.
class IBaseSave : public IGenSave
{
public:
  int tryWrite(const void *ptr, int size) override
  {
    write(ptr, size);
    return size;
  }
  void beginBlock() override;
  void endBlock(unsigned block_flags = 0) override;
  int getBlockLevel() override { return int(blocks.size()); }

protected:
  Tab<int32_t> blocks; // content start of each open block, innermost last

  IBaseSave() = default;
  IBaseSave(const IBaseSave &) = delete;
  IBaseSave &operator=(const IBaseSave &) = delete;
};

// Base of the readers that decode packed data pulled from a source stream (zlib, zstd,
// LZMA): they cannot seek back and have no blocks; tell is always 0, and messages name the
// source.
class DecodeLoadCB : public IGenLoad
{
public:
  int tell() override { return 0; }
  void seekTo(int) override {}
  const char *getTargetName() override { return source ? source->getTargetName() : nullptr; }
  int beginBlock(unsigned * = nullptr) override { return 0; }
  void endBlock() override {}
  int getBlockLength() override { return 0; }
  int getBlockRest() override { return 0; }
  int getBlockLevel() override { return 0; }

  bool isEnded() const { return ended; }
  // Bad or short packed data goes to the fatal path, as every stream error does. A reader of
  // outside data that must go on (textures) asks for a logged error instead: the reader then
  // ends, and its tryRead comes back short.
  void setQuietErrors(bool on) { quietErrors = on; }
  bool hadDecodeError() const { return decodeFailed; }

protected:
  bool quietErrors = false;
  bool decodeFailed = false;
  IGenLoad *source = nullptr;
  int remaining = 0; // packed bytes not yet pulled from the source
  bool ended = false;
  bool initialised = false;
  bool sourceDry = false; // the source gave nothing more
};

// The decoded bytes of a buffered decoding reader, which its small reads are served from.
struct DecodedBuffer
{
  int pos = 0, fill = 0;
  unsigned char bytes[4096];

  // Copies size bytes out when it holds them (a positive size); false, copying nothing, else.
  bool take(void *ptr, int size)
  {
    if (size <= 0 || fill - pos < size)
      return false;
    memcpy(ptr, bytes + pos, size_t(size));
    pos += size;
    return true;
  }
};
