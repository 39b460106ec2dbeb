#pragma once
// Reads a file at given offsets; consecutive reads need no seek.

#include <cstdint>
#include <cstdio>
#include <string>

// A read-only file with a known position.
class KydFileReader
{
public:
  KydFileReader() = default;
  ~KydFileReader() { close(); }
  KydFileReader(const KydFileReader &) = delete;
  KydFileReader &operator=(const KydFileReader &) = delete;

  bool open(const std::string &path);
  bool read(void *destination, int64_t offset, int64_t length);
  void close();

private:
  FILE *file = nullptr;
  std::string path;
  int64_t position = -1;
};
