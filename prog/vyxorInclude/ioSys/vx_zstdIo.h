#pragma once
// zstd streams and helpers (no dictionaries). The reader pulls packed bytes (one or more
// frames) from a source stream; finishReading puts the source right after the packed data.
#include <ioSys/vx_genIo.h>
#include <stddef.h>

namespace zstd_boundary
{
struct DStream;
}

class ZstdLoadCB : public DecodeLoadCB
{
public:
  ZstdLoadCB() = default;
  ZstdLoadCB(IGenLoad &source, int packed_size) { open(source, packed_size); }
  ~ZstdLoadCB() override { close(); }
  ZstdLoadCB(const ZstdLoadCB &) = delete;
  ZstdLoadCB &operator=(const ZstdLoadCB &) = delete;

  void open(IGenLoad &source, int packed_size);
  void close();

  bool finishReading() override;
  void read(void *ptr, int size) override;
  int tryRead(void *ptr, int size) override;
  void seekRel(int rel_ofs) override; // forward only: decodes and discards

protected:
  bool frameDone = true; // between frames: the source may end here
  bool dataEnd = false;  // a frame ended where the packed size is not known: no further frames
  zstd_boundary::DStream *strm = nullptr;
  int inSize = 0, inPos = 0;
  unsigned char inBuf[32768];

  int decodePass(void *ptr, int n);
  void endDecoder();
};

// ZSTD_compress / ZSTD_decompress: the size produced or a zstd error code.
size_t zstd_compress(void *dst, size_t dst_capacity, const void *src, size_t src_size, int level);
size_t zstd_decompress(void *dst, size_t dst_capacity, const void *src, size_t src_size);
bool zstd_is_error(size_t code);
const char *zstd_error_name(size_t code);
size_t zstd_compress_bound(size_t src_size);

// Below threshold: one frame at level 18; otherwise streamed at level. Returns the bytes
// written, or (as int) a zstd error code after logging it.
int zstd_stream_compress_data(IGenSave &dest, IGenLoad &src, int size, int threshold, int level);
// Unpacks packed_size bytes of src into dest; returns the bytes written or a logged error code.
int zstd_stream_decompress_data(IGenSave &dest, IGenLoad &src, int packed_size);
