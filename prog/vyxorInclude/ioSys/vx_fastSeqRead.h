#pragma once
// A reader of a file read mostly forward: six 96 KB buffers are filled ahead of the reader
// by asynchronous reads. Data up to maxBackSeek bytes behind the position is kept, so short
// backward seeks stay cheap. Belongs to one thread (use from another is only logged).
#include <ioSys/vx_genIo.h>

#include <stdint.h>

class FastSeqReader : public IBaseLoad
{
public:
  static constexpr int BUF_CNT = 6;
  static constexpr int BUF_SZ = 0x18000;
  static constexpr int AREA_ALIGN = 32768;

  // File ranges [start, end) the owner will read, sorted and not overlapping; when given,
  // only the parts of the file inside them are read. Not owned by the reader.
  struct Range
  {
    int start, end;
  };

  FastSeqReader();
  ~FastSeqReader() override; // does not close the descriptor
  FastSeqReader(const FastSeqReader &) = delete;
  FastSeqReader &operator=(const FastSeqReader &) = delete;

  // Attaches an open read-only descriptor of the given size at position 0.
  void assignFile(int fd, const char *name, int size, int chunk_size, int max_back_seek = 0);
  // Resolves path along the base paths and opens it; false for a missing or empty file.
  bool open(const char *path, int max_back_seek = 0);
  void close();
  // Waits for the reads in flight, then forgets the buffers and goes back to position 0.
  void reset();
  void setRangesOfInterest(const Range *ranges, int count)
  {
    areas = ranges;
    areasCount = ranges ? count : 0;
  }

  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  int tell() override { return file.pos; }
  void seekTo(int pos) override;
  void seekRel(int ofs) override { seekTo(file.pos + ofs); }
  const char *getTargetName() override { return targetName ? targetName : ""; }

  int getSize() const { return file.size; }
  int getFd() const { return file.fd; }

protected:
  struct File
  {
    int pos = 0;
    int size = 0;
    int fd = 0;
    int chunkSize = 2048;
  } file;
  struct Buf
  {
    int sa = 0, ea = 0;
    char *data = nullptr;
    uint16_t mask = 0;
    int16_t handle = -1;
  } buf[BUF_CNT];
  Buf *cBuf = nullptr;
  unsigned pendMask = 0, doneMask = 0;
  int planPos = 0;
  int lastSweepPos = 0; // release mark
  int maxBackSeek = 0;
  const Range *areas = nullptr;
  int areasCount = 0;
  char *targetName = nullptr;
  intptr_t ownerThread = -1;

  void checkThreadSanity();
  bool bookkeep(); // true when a read was scheduled
  void collectFinished();
  void releaseOld();
  bool schedule();
  void waitForBuf(int i);
  bool nextRange(int &sa, int &ea);
  int areaIndexAt(int pos) const;
  void freeBuf(Buf &b);
};
