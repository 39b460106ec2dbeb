// Interned strings and the string table.
#include "bsstring.h"
#include "bsallocpools.h"
#include "bsstate.h"
#include <string.h>

// Create and Release both go through the shared state's table, which finds a string by its stored
// hash. The table counts no reference for its entries, so a string lives only as long as its
// holders keep it. Growing relinks the strings without moving them, so pointers to them stay
// valid.
BSString *BSString::Create(BSSharedState *ss, const BSChar *s, BSInteger len)
{
  if (len < 0)
    len = BSInteger(strlen(s));
  return ss->_strings->Add(s, len);
}

void BSString::Release() { _sharedstate->_strings->Remove(this); }

// For "ab", position 0 yields key 0, value 97 and returns 1; position 2 returns -1, the end.
BSInteger BSString::Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval)
{
  BSInteger idx = TranslateIndex(refpos);
  if (idx < 0)
    idx = 0; // positions from outside below 0 start over
  if (idx >= _len)
    return -1;
  outkey = idx;
  outval = BSInteger(int8_t(_val[idx]));
  return idx + 1;
}

BSStringTable::BSStringTable(BSSharedState *ss) : _sharedstate(ss)
{
  // Must stay a power of two, since buckets are picked by masking the hash with the count minus 1.
  _nbuckets = 4;
  _count = 0;
  _buckets = static_cast<BSString **>(bs_vm_malloc(ss->_pools, sizeof(BSString *) * _nbuckets));
  memset(_buckets, 0, sizeof(BSString *) * _nbuckets);
}

BSStringTable::~BSStringTable() { bs_vm_free(_sharedstate->_pools, _buckets, sizeof(BSString *) * _nbuckets); }

BSString *BSStringTable::Add(const BSChar *s, BSInteger len)
{
  BSHash h = bs_string_hash(s, len);
  BSString **bucket = &_buckets[h & (_nbuckets - 1)];
  for (BSString *str = *bucket; str; str = str->_next)
    if (str->_hash == h && str->_len == len && memcmp(s, str->_val, size_t(len)) == 0)
      return str;

  BSString *t = new (bs_vm_malloc(_sharedstate->_pools, BSString::AllocSize(len))) BSString;
  memcpy(t->_val, s, size_t(len));
  t->_val[len] = 0;
  t->_len = len;
  t->_hash = h;
  t->_sharedstate = _sharedstate;
  t->_next = *bucket;
  *bucket = t;
  // With 4 buckets, the fifth string doubles them to 8.
  if (++_count > _nbuckets)
    Resize(_nbuckets * 2);
  return t;
}

void BSStringTable::Resize(BSUnsignedInteger newsize)
{
  BSString **nb = static_cast<BSString **>(bs_vm_malloc(_sharedstate->_pools, sizeof(BSString *) * newsize));
  memset(nb, 0, sizeof(BSString *) * newsize);
  for (BSUnsignedInteger i = 0; i < _nbuckets; i++)
  {
    BSString *p = _buckets[i];
    while (p)
    {
      BSString *next = p->_next;
      // Hash 13 moves from bucket 1 of 4 to bucket 5 of 8.
      BSString **dst = &nb[p->_hash & (newsize - 1)];
      p->_next = *dst;
      *dst = p;
      p = next;
    }
  }
  bs_vm_free(_sharedstate->_pools, _buckets, sizeof(BSString *) * _nbuckets);
  _buckets = nb;
  _nbuckets = newsize;
}

void BSStringTable::Remove(BSString *s)
{
  // Pointing at the link itself lets the head and later strings be unlinked alike.
  BSString **link = &_buckets[s->_hash & (_nbuckets - 1)];
  while (*link && *link != s)
    link = &(*link)->_next;
  if (!*link)
    return; // not ours: nothing to free safely
  *link = s->_next;
  _count--;
  // Read before the destructor runs, because freeing needs the block's size.
  BSInteger len = s->_len;
  s->~BSString();
  bs_vm_free(_sharedstate->_pools, s, BSString::AllocSize(len));
}
