#pragma once
// The reference libraries, each behind its own file so only it includes their headers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ref
{
// jsoncpp: parse into its tree; write the tree compact.
class JsonDoc
{
public:
  JsonDoc();
  ~JsonDoc();
  bool parse(const char *data, size_t len);
  std::string write() const;
  size_t topLevelSize() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// libtorrent: bdecode into its node index; optionally SHA-1 the "info" section.
bool bdecode(const char *data, size_t len, bool hashInfo, size_t *topLevelSize);
// bdecode, then read every file's length and path texts as the package layer does; returns
// the number of files (0 on failure) and adds the lengths and text sizes to *sum.
size_t bdecodeWalk(const char *data, size_t len, uint64_t *sum);
// Heap bytes in use while a decoded document is alive (measured by heapInUse).
size_t bdecodeHeapBytes(const char *data, size_t len);

// Bytes the process has taken from the heap allocator and not returned.
size_t heapInUse();
} // namespace ref
