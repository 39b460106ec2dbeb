#pragma once
// LZMA reader over the LZMA SDK decoder. Packed data: 5 property bytes (lc/lp/pb and the
// dictionary size) followed by the raw LZMA stream; no size field in between.
#include <ioSys/vx_genIo.h>

namespace lzma_boundary
{
struct Decoder;
}

class LzmaLoadCB : public DecodeLoadCB
{
public:
  LzmaLoadCB() = default;
  LzmaLoadCB(IGenLoad &source, int packed_size) { open(source, packed_size); }
  ~LzmaLoadCB() override { close(); }
  LzmaLoadCB(const LzmaLoadCB &) = delete;
  LzmaLoadCB &operator=(const LzmaLoadCB &) = delete;

  void open(IGenLoad &source, int packed_size);
  void close();

  bool finishReading() override;
  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  void seekRel(int rel_ofs) override; // forward only: decodes and discards

protected:
  bool streamEnd = false; // the end mark was decoded
  lzma_boundary::Decoder *dec = nullptr;
  int inFill = 0, inPos = 0;
  unsigned char inBuf[16384];

  int decodePass(void *ptr, int n);
  void endDecoder();
};

// Serves small reads (at most 2,048 bytes) from a 4 KB buffer of decoded bytes.
class BufferedLzmaLoadCB : public LzmaLoadCB
{
public:
  BufferedLzmaLoadCB() = default;
  BufferedLzmaLoadCB(IGenLoad &source, int packed_size) : LzmaLoadCB(source, packed_size) {}

  void open(IGenLoad &source, int packed_size);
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
