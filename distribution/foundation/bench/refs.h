#pragma once
// The reference libraries, each behind its own file so only it includes their headers.

#include <cstddef>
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
} // namespace ref
