#pragma once
// Shader dumps for the tests, made by tools/shdump from BLK sources written into a temporary
// folder; images copied into 16-byte aligned buffers.
#include <shaders/vx_shaderBinDump.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace shtest
{
// tests/data/rich.shsrc.blk: a source covering every table (globals of each type, intervals,
// blocks of three layers with state code, two classes with variants and passes).
std::string rich_source();
#define RICH_SOURCE (::shtest::rich_source())

// Runs "shdump build" on source (written with the test data's two GLSL files beside it); the file's bytes.
// Empty (and the tool's output in err) when it fails.
std::vector<uint8_t> build_dump(const std::string &source, bool packed = false, std::string *err = nullptr);
// Runs "shdump list"; its exit code, output in out.
int list_dump(const std::vector<uint8_t> &file, std::string &out);

struct AlignedImage
{
  explicit AlignedImage(const std::vector<uint8_t> &bytes);
  ~AlignedImage();
  AlignedImage(const AlignedImage &) = delete;
  AlignedImage &operator=(const AlignedImage &) = delete;
  uint8_t *data = nullptr;
  int size = 0;

private:
  void *raw = nullptr;
};

uint32_t get_u32(const std::vector<uint8_t> &b, size_t at);
void put_u32(std::vector<uint8_t> &b, size_t at, uint32_t v);
std::string temp_dir();
void write_file(const std::string &path, const std::vector<uint8_t> &bytes);
} // namespace shtest
