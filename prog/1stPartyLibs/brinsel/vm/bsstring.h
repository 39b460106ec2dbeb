#pragma once
// Interned, immutable byte strings: one BSString per distinct byte sequence in a shared
// state, so equal text is one pointer and every string carries its hash. The string table
// is the only way strings are made; a string leaves it with its last reference.
#include "bsobject.h"
#include <string.h>

// The hash of a string's bytes: FNV-style, from the last byte backwards, each byte sign
// extended; strings above 31 bytes are sampled (at most 31 bytes in all).
inline BSHash bs_string_hash(const BSChar *s, BSInteger len)
{
  BSHash h = 2166136261u;
  BSInteger step = (len >> 5) + 1;
  for (BSInteger i = len; i > (len >> 5); i -= step)
    h = (h ^ BSHash(BSInteger(int8_t(s[i - 1])))) * 16777619u;
  return h;
}

class BSString final : public BSRefCounted
{
public:
  BSSharedState *_sharedstate;
  BSString *_next; // next string of the same bucket
  BSInteger _len;
  BSHash _hash;
  BSChar _val[1]; // _len bytes and a zero

  // The interned string of the bytes (len < 0: zero-terminated text). Takes no reference.
  static BSString *Create(BSSharedState *ss, const BSChar *s, BSInteger len = -1);
  // Leaves the string table and frees the string.
  void Release() override;
  // foreach over a string: key the position, value the byte sign-extended.
  BSInteger Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval);

  // The header (which holds the terminator's byte) plus the characters: one block.
  static constexpr BSUnsignedInteger AllocSize(BSInteger len);

private:
  friend struct BSStringTable;
  BSString() = default;
  ~BSString() override = default;
};

constexpr BSUnsignedInteger BSString::AllocSize(BSInteger len) { return sizeof(BSString) + BSUnsignedInteger(len); }

inline const BSChar *bs_stringval(const HBSOBJECT &o) { return o._val.string->_val; }

// The iteration position kept in an iterator handle: an integer's value, else 0.
inline BSInteger TranslateIndex(const HBSOBJECT &idx) { return idx._type == OT_INTEGER ? idx._val.integer : 0; }

// Key hash of tables and the reference table (null keys have none; callers refuse them).
inline BSHash HashObj(const HBSOBJECT &key)
{
  switch (key._type)
  {
    case OT_STRING: return key._val.string->_hash;
    case OT_INTEGER:
    case OT_BOOL: return BSHash(key._val.integer);
    case OT_FLOAT: return bs_hash_float_key(key._val.flt);
    default: return BSHash(BSInteger(key._val.raw) >> 4);
  }
}

// One per shared state: chains of strings in a power-of-two bucket array that doubles when
// it holds more strings than buckets, and never shrinks.
struct BSStringTable
{
  BSString **_buckets;
  BSUnsignedInteger _nbuckets;
  BSUnsignedInteger _count;
  BSSharedState *_sharedstate;

  explicit BSStringTable(BSSharedState *ss);
  // Frees only the bucket array: every string is gone by then.
  ~BSStringTable();
  BSStringTable(const BSStringTable &) = delete;
  BSStringTable &operator=(const BSStringTable &) = delete;

  BSString *Add(const BSChar *s, BSInteger len);
  void Remove(BSString *s);
  void Resize(BSUnsignedInteger newsize);
};
