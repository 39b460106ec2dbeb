#pragma once
// The managed textures' name map: normalised name -> record index, a linear-probing hash
// table whose keys are its own copies (on string_allocator). Removal shifts the following
// entries back, so no tombstones lengthen later probes. Not locked: the texture manager
// guards it.
#include <stdint.h>

namespace texmgr
{
// A file string's lookup key: the metadata suffix dropped, the path simplified, lower case.
struct NormName
{
  char local[256];
  char *heap = nullptr;
  const char *str = nullptr;
  int len = 0;
  uint32_t hash = 0;
  int quality = -1; // from the suffix's marks: 1 for ">", 0 for "<", -1 for none

  NormName() = default;
  NormName(const NormName &) = delete;
  NormName &operator=(const NormName &) = delete;
  ~NormName();
  // False for a null or empty name and for a name whose suffix is invalid (logged).
  bool set(const char *file_string);
};

uint32_t name_hash(const char *s, int len);

class TexNameMap
{
public:
  TexNameMap() = default;
  TexNameMap(const TexNameMap &) = delete;
  TexNameMap &operator=(const TexNameMap &) = delete;
  ~TexNameMap();

  int find(const NormName &n) const;
  void add(const NormName &n, int idx);
  // Removes the key of record idx, found by its hash; false when there is none.
  bool remove(uint32_t hash, int idx);
  int liveCount() const { return live; }

  // Every key slot (for moving the keys into one block); keys inside keep_block are never freed.
  template <class F>
  void forEachKey(F &&fn)
  {
    for (uint32_t i = 0; slots && i <= mask; i++)
      if (slots[i].idx >= 0)
        fn(slots[i].key);
  }
  bool (*isPacked)(const void *p) = nullptr;

private:
  struct Slot
  {
    uint32_t hash;
    int idx; // EMPTY or a record index
    char *key;
    int len;
  };
  static constexpr int EMPTY = -1;
  void rehash(uint32_t cap);
  void freeKey(char *k);

  Slot *slots = nullptr;
  uint32_t mask = 0;
  int live = 0;
};
} // namespace texmgr
