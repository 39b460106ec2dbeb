#pragma once
// The system has no Oodle codec: the reader is a stub whose every non-empty read fails, and
// the block entry points return 0.
#include <ioSys/vx_genIo.h>
#include <stddef.h>

class OodleLoadCB : public IGenLoad
{
public:
  OodleLoadCB() = default;
  OodleLoadCB(IGenLoad &, int, int = 0) {}

  void open(IGenLoad &, int, int = 0) {}
  void close() {}

  bool finishReading() override { return true; }
  void read(void *ptr, int size) override;
  int tryRead(void *, int) override { return 0; }
  int tell() override { return 0; }
  void seekTo(int) override {}
  void seekRel(int) override {}
  const char *getTargetName() override { return nullptr; }
  int beginBlock(unsigned * = nullptr) override { return 0; }
  void endBlock() override {}
  int getBlockLength() override { return 0; }
  int getBlockRest() override { return 0; }
  int getBlockLevel() override { return 0; }
};

size_t oodle_compress(void *dst, size_t dst_capacity, const void *src, size_t src_size, int level);
size_t oodle_decompress(void *dst, size_t dst_capacity, const void *src, size_t src_size);
