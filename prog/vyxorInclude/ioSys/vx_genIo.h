#pragma once
// The engine's two stream interfaces. Files, memory, compressed data, message packets and
// asynchronous files implement them; BLK readers and writers, name maps and the log are
// written against them only. Operations that must succeed never return an error: a failure
// goes to the fatal path. Positions and sizes are 32-bit.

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
};
