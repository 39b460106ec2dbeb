#pragma once
// zlib and raw deflate streams. A reader pulls packed bytes from a source stream at its
// current position; finishReading puts the source right after the packed data (or, when the
// packed size is not known, right after what inflate consumed). Readers cannot seek back and
// have no blocks; tell is always 0.
#include <ioSys/vx_genIo.h>
#include <stddef.h>
#include <stdint.h>

namespace zlib_boundary
{
struct Stream;
}

// A packed size above this means "not known": the codec finds the end of the data.
inline constexpr int COMPRESSED_SIZE_UNKNOWN_ABOVE = 0x70000000;
inline constexpr int COMPRESSED_SIZE_UNKNOWN = 0x7FFFFFFF;

class ZlibLoadCB : public DecodeLoadCB
{
public:
  ZlibLoadCB() = default;
  ZlibLoadCB(IGenLoad &source, int packed_size, bool raw = false) { open(source, packed_size, raw); }
  ~ZlibLoadCB() override { close(); }
  ZlibLoadCB(const ZlibLoadCB &) = delete;
  ZlibLoadCB &operator=(const ZlibLoadCB &) = delete;

  void open(IGenLoad &source, int packed_size, bool raw = false);
  // Ends the use of the source (as finishReading) and detaches it; the reader can be reopened.
  void close();

  bool finishReading() override;
  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override; // -1 once the reader has ended
  void seekRel(int rel_ofs) override;        // forward only: decodes and discards

protected:
  bool raw = false;
  zlib_boundary::Stream *strm = nullptr;
  const unsigned char *inNext = nullptr;
  unsigned inAvail = 0;
  unsigned char inBuf[16384];

  int decodePass(void *ptr, int n); // bytes produced; -1 when ended
  int failTrailing();               // -1 (with quiet errors), else the fatal path
};

// Serves small reads (at most 2,048 bytes) from a 4 KB buffer of decoded bytes.
class BufferedZlibLoadCB : public ZlibLoadCB
{
public:
  BufferedZlibLoadCB() = default;
  BufferedZlibLoadCB(IGenLoad &source, int packed_size, bool raw = false) : ZlibLoadCB(source, packed_size, raw) {}

  void open(IGenLoad &source, int packed_size, bool raw = false);
  void close();

  // A read the decoded buffer holds is served here, inline for callers that know the type.
  void read(void *ptr, int size) override
  {
    if (!decoded.take(ptr, size))
      readRest(ptr, size);
  }
  int tryRead(void *ptr, int size) override { return ptr && decoded.take(ptr, size) ? size : tryReadRest(ptr, size); }

private:
  DecodedBuffer decoded;
  void readRest(void *ptr, int size);
  int tryReadRest(void *ptr, int size);
};

// Deflates everything written into dest. Call finish() before destruction: the destructor
// does not end the deflate stream.
class ZlibSaveCB : public IGenSave
{
public:
  ZlibSaveCB(IGenSave &dest, int level, bool raw = false);
  ~ZlibSaveCB() override;
  ZlibSaveCB(const ZlibSaveCB &) = delete;
  ZlibSaveCB &operator=(const ZlibSaveCB &) = delete;

  void write(const void *ptr, int size) override;
  int tryWrite(const void *ptr, int size) override
  {
    write(ptr, size);
    return size;
  }
  void finish();
  float getCompressionRatio() const;
  bool isFinished() const { return finished; }

  int tell() override { return 0; }
  void seekTo(int) override {}
  void seekToEnd(int = 0) override {}
  const char *getTargetName() override;
  void beginBlock() override {}
  void endBlock(unsigned = 0) override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}

  struct Compressor;

private:
  Compressor *cmp = nullptr;
  bool finished = false;
};

// Compresses size bytes of src into dest as one zlib stream; returns the bytes written.
int zlib_compress_data(IGenSave &dest, int level, IGenLoad &src, int size);

// One-shot helpers (results are zlib's codes: 0 success, negative errors).
// *dst_len: capacity in, bytes produced out.
int zlib_uncompress(void *dst, unsigned long *dst_len, const void *src, unsigned long src_len);
int zlib_compress(void *dst, unsigned long *dst_len, const void *src, unsigned long src_len, int level);
unsigned long zlib_compress_bound(unsigned long src_len);
uint32_t zlib_crc32(uint32_t crc, const void *data, size_t len);
uint32_t zlib_adler32(uint32_t adler, const void *data, size_t len);
