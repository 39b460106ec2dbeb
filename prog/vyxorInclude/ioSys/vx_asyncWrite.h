#pragma once
// A file writer with one asynchronous write in flight while further data collects in memory
// (at most the collecting limit). The log files are written through it. Calls on one writer
// must not overlap; its owner serialises them.
#include <ioSys/vx_genIo.h>

#include <aio.h>
#include <stdint.h>

class IMemAlloc;

class AsyncWriterCB : public IGenSave
{
public:
  explicit AsyncWriterCB(int collect_limit);
  ~AsyncWriterCB() override;
  AsyncWriterCB(const AsyncWriterCB &) = delete;
  AsyncWriterCB &operator=(const AsyncWriterCB &) = delete;

  // Creates or truncates path (with append: keeps its content and writes behind it).
  bool open(const char *path, bool append = false);
  // mkstemp on templ, which receives the name.
  bool openTemp(char *templ);
  // Flushes, closes the descriptor and empties both buffers.
  void close();

  // Never blocks while the collecting buffer has room. Data of a failed writer is refused.
  void write(const void *ptr, int size) override;
  // size when the data was taken, 0 once the writer has failed; then errno holds the reason
  // the system gave for the failed write (EIO when it gave none).
  int tryWrite(const void *ptr, int size) override;
  int tell() override { return accepted; } // bytes taken, not bytes confirmed
  void seekTo(int) override {}
  void seekToEnd(int = 0) override {}
  const char *getTargetName() override { return ""; }
  void beginBlock() override {}
  void endBlock(unsigned = 0) override {}
  int getBlockLevel() override { return 0; }
  // Waits until every byte taken so far is written (or the writer fails).
  void flush() override;
  // Takes note of a finished write without waiting.
  void poll();

  bool isOpen() const { return fd >= 0; }
  bool hasFailed() const { return status == STATUS_FAILED; }
  int64_t confirmedBytes() const { return written; }
  // The system's error of the last write that failed, 0 when none has.
  int lastError() const { return writeError; }

  // A write the system refuses or cuts short is submitted again for the rest; this many
  // attempts in a row without progress make the writer fail.
  static constexpr int MAX_ATTEMPTS = 17;

private:
  enum
  {
    STATUS_IDLE = -1,
    STATUS_IN_FLIGHT = 0,
    STATUS_FAILED = 1,
  };
  struct Buffer
  {
    char *data = nullptr;
    int64_t size = 0;
    IMemAlloc *allocator = nullptr;
    int64_t capacity = 0;
  };

  int status = STATUS_IDLE;
  int fd = -1;
  int64_t written = 0; // file offset of the next write
  int accepted = 0;
  Buffer inFlight; // inFlightDone of its bytes are already confirmed
  Buffer collecting;
  int collectLimit;
  int64_t inFlightDone = 0;
  int attemptsWithoutProgress = 0;
  int writeError = 0;
  struct aiocb cb;

  bool submitRest();             // false when the writer failed
  bool checkFinished(bool wait); // true when nothing is in flight any more
  void waitIdle();
  bool reserve(Buffer &b, int64_t need, bool exact);
  int refuse(int err); // sets errno, answers 0
  void release(Buffer &b);
};

// A writer on path (created or truncated, mode 0666 before the process mask); null, with
// nothing left behind, when the file cannot be opened.
AsyncWriterCB *create_async_writer(const char *path, int collect_limit, bool append = false);
AsyncWriterCB *create_async_writer_temp(char *templ, int collect_limit);

// Makes the log write its files through AsyncWriterCB.
void install_async_log_writer();
