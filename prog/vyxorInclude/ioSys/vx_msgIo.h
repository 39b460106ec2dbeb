#pragma once
// A queue of small packets in one fixed ring buffer: one thread appends packets through the
// writer while another consumes them through the reader. Each packet is a top-level block
// with a 16-bit length; blocks nest up to 32 deep.
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_critSec.h>

class ThreadSafeMsgIo;

class SimpleBlockSave : public IGenSave
{
public:
  static constexpr int MAX_BLOCK_LEVEL = 32;

  void write(const void *ptr, int size) override;
  int tryWrite(const void *ptr, int size) override;
  int tell() override;
  void seekTo(int abs_pos) override;
  void seekToEnd(int rel_ofs = 0) override;
  const char *getTargetName() override { return "(msg)"; }
  void beginBlock() override;
  void endBlock(unsigned block_flags = 0) override;
  int getBlockLevel() override { return blockLevel; }
  void flush() override {}

private:
  friend class ThreadSafeMsgIo;
  void attach(uint8_t *ring, int size, int start, int limit);

  int blockStart[MAX_BLOCK_LEVEL] = {};
  int blockLevel = 0;
  int packetsDone = 0;
  uint8_t *ring = nullptr;
  int ringSize = 0;
  int packetStart = 0;
  int limit = 0;
  int capacity = 0;
  int current = 0;
};

class SimpleBlockLoad : public IGenLoad
{
public:
  static constexpr int MAX_BLOCK_LEVEL = 32;

  bool finishReading() override { return true; }
  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override;
  void seekTo(int abs_pos) override;
  void seekRel(int rel_ofs) override;
  const char *getTargetName() override { return "(msg)"; }
  int beginBlock(unsigned *out_flags = nullptr) override;
  void endBlock() override;
  int getBlockLength() override;
  int getBlockRest() override;
  int getBlockLevel() override { return blockLevel; }

private:
  friend class ThreadSafeMsgIo;
  void attach(uint8_t *ring, int size, int start, int end);
  int copyOut(void *ptr, int size);

  int blockStart[MAX_BLOCK_LEVEL] = {};
  int blockLength[MAX_BLOCK_LEVEL] = {};
  int blockLevel = 0;
  uint8_t *ring = nullptr;
  int ringSize = 0;
  int rangeStart = 0;
  int rangeEnd = 0;
  int rangeLength = 0;
  int current = 0;
};

class ThreadSafeMsgIo
{
public:
  explicit ThreadSafeMsgIo(int size);
  virtual ~ThreadSafeMsgIo();
  ThreadSafeMsgIo(const ThreadSafeMsgIo &) = delete;
  ThreadSafeMsgIo &operator=(const ThreadSafeMsgIo &) = delete;

  // Null while a write is in progress.
  SimpleBlockSave *startWrite();
  // Publishes the completed packets (closing blocks left open); bytes outside any block
  // are dropped.
  void endWrite();
  // Null while a read is in progress or when nothing is pending (out_count is 0 then).
  SimpleBlockLoad *startRead(int *out_count);
  // Consumes every packet handed out, read or not.
  void endRead();

  // Bytes a producer may still put into one packet (check before writing).
  int getFreeSpace();
  int getRingSize() const { return ringSize; }

private:
  CriticalSection lock;
  uint8_t *ring = nullptr;
  int ringSize = 0;
  int writePos = 0;
  int readPos = 0;
  int pending = 0;
  int reading = 0;
  bool writing = false;
  SimpleBlockSave writer;
  SimpleBlockLoad reader;
};
