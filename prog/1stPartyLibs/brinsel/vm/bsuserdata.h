#pragma once
// A block of native memory with a delegate, a type tag and a release hook; the payload
// follows the object in the same allocation, 8-byte aligned.
#include "bsobject.h"

class BSUserData final : public BSDelegable
{
public:
  BSInteger _size;               // the requested payload size plus 8
  BSRELEASEHOOK _hook = nullptr; // called with (payload, size) before the block is freed
  BSUserPointer _typetag = nullptr;

  static BSUserData *Create(BSSharedState *ss, BSInteger size);
  BSUserPointer Payload() { return reinterpret_cast<char *>(this) + PayloadOffset(); }

  void Release() override;
  BSObjectType GetType() override { return OT_USERDATA; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override { SetDelegate(nullptr); }

  static constexpr BSUnsignedInteger PayloadOffset() { return (sizeof(BSUserData) + 7) & ~BSUnsignedInteger(7); }

  // Made only through Create, in pooled memory.
  BSUserData(BSSharedState *ss, BSInteger size) : BSDelegable(ss), _size(size) {}
  ~BSUserData() override;
};
