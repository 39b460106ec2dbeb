#pragma once
// Value-tree leaves that a reader fills on first access. A reader that has checked a whole
// document keeps one copy of its bytes in a source; the document's containers and strings
// become leaves that point into that copy, and a container builds its map or vector (of more
// such leaves) the first time anything reads it. To every user they are the leaves of
// KyParserVal.h with the same answers: only when the storage is made differs.

#include <foundation/KyParserVal.h>

#include <cstdint>
#include <memory>

class KyParserLazySource
{
public:
  using Ptr = std::shared_ptr<const KyParserLazySource>;

  virtual ~KyParserLazySource() = default;
  // The entries or elements of container `at` of this source, as handles that may be lazy
  // leaves on self (which is this source).
  virtual void fillDict(uint32_t at, KyParserVal::Dict &out, const Ptr &self) const = 0;
  virtual void fillArray(uint32_t at, KyParserVal::Array &out, const Ptr &self) const = 0;
  // The source's copy of the document.
  virtual const uint8_t *bytes() const = 0;
};

namespace KyParserLazy
{
// Make out (whatever it held) a dictionary, array or string leaf on src: container `at`, or
// the len bytes at offset ofs of the source's copy.
void setDict(KyParserVal &out, const KyParserLazySource::Ptr &src, uint32_t at);
void setArray(KyParserVal &out, const KyParserLazySource::Ptr &src, uint32_t at);
void setString(KyParserVal &out, const KyParserLazySource::Ptr &src, uint32_t ofs, uint32_t len);
} // namespace KyParserLazy
