#pragma once
// The hash table: one node array whose collision chains run through the array itself, with
// a free pointer that only moves down; when it finds no free node the table is rebuilt.
// These are the raw operations (no delegates, no metamethods).
//
// The array form: while every key is an integer from 0 to the node count - 1 and no key was
// ever chained, each key sits in the node of its own index, so the node array is replaced
// by the values alone (the key is the index, a tag of 0 marks a free slot). Positions,
// growth, the free pointer and the iteration order are those of the node array, at 16 bytes
// a key instead of 40. Any other key, and any rebuild other than doubling, brings the node
// array back first (ToNodes).
#include "bsobject.h"
#include "bsstring.h"

class BSTable final : public BSDelegable
{
public:
  struct Node
  {
    BSObjectPtr val;
    BSObjectPtr key; // null: no key
    Node *next;      // chain link; a removed key keeps it, so chains through it stay whole
  };

  Node *_freeptr;       // the next free node is sought at or below it
  Node *_nodes;         // null in the array form
  BSInteger _nodecount; // power of two, at least 4
  BSInteger _usedcount;
  BSAllocPools *_pools;
  BSObjectPtr *_slots = nullptr; // the array form's values, null in the node form
  BSInteger _freeslot = 0;       // the array form's free pointer, as an index

  // A table of at least max(4, ninitialsize) nodes (a power of two), linked into the chain.
  BSTable(BSSharedState *ss, BSInteger ninitialsize);
  static BSTable *Create(BSSharedState *ss, BSInteger ninitialsize);
  ~BSTable() override;

  // Raw lookup; a weak reference found as value is handed out as its target.
  bool Get(const HBSOBJECT &key, BSObjectPtr &val) const
  {
    const BSObjectPtr *n = _Get(key);
    if (!n)
      return false;
    val = bs_resolve_weakref(*n);
    return true;
  }
  // Inserts the key or replaces its value.
  void NewSlot(const HBSOBJECT &key, const HBSOBJECT &val);
  // Replaces the value of a present key only.
  bool Set(const HBSOBJECT &key, const HBSOBJECT &val);
  void Remove(const HBSOBJECT &key);
  // Iteration in node order from the position in refpos; the next position or -1. Without
  // raw, a weak-reference value is handed out as its target.
  BSInteger Next(bool raw, const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval);
  BSInteger Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval)
  {
    return Next(false, refpos, outkey, outval);
  }
  // Same entries, node count, chain layout and delegate; nothing is rehashed.
  BSTable *Clone();
  void Clear();
  BSInteger CountUsed() const { return _usedcount; }
  // Grows at 3/4 use, halves at 1/4 use (from 8 nodes up), rebuilds at the same size when
  // forced.
  void Rehash(bool force);

  void Release() override;
  BSObjectType GetType() override { return OT_TABLE; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override;

  // The value of a key, or null when the key is absent.
  BSObjectPtr *_Get(const HBSOBJECT &key) const
  {
    if (__builtin_expect(_slots != nullptr, 0))
    {
      if (key._type != OT_INTEGER || BSUnsignedInteger(key._val.integer) >= BSUnsignedInteger(_nodecount))
        return nullptr;
      BSObjectPtr *v = &_slots[key._val.integer];
      return v->_type != 0 ? v : nullptr;
    }
    if (key._type == OT_NULL)
      return nullptr;
    Node *n = &_nodes[HashObj(key) & BSHash(_nodecount - 1)];
    do
    {
      if (n->key._val.raw == key._val.raw && n->key._type == key._type)
        return &n->val;
    } while ((n = n->next) != nullptr);
    return nullptr;
  }
  bool IsArrayForm() const { return _slots != nullptr; }
  // Turns the array form back into the node array it stands for (nothing in the node form).
  void ToNodes();

private:
  Node *mainPosition(const HBSOBJECT &key) const { return &_nodes[HashObj(key) & BSHash(_nodecount - 1)]; }
  void AllocNodes(BSInteger nsize);
  // Doubles the node array in place when no node has a chain link; false otherwise.
  bool GrowUnchained();
  // Stores a key not yet present in its place (adopting the handle's reference, or taking
  // one) and moves the free pointer down; sets full when no free node is left (the table
  // must then be rebuilt).
  Node *Place(const HBSOBJECT &key, bool adopt, bool &full);
  static void DestroyNodes(Node *nodes, BSInteger n, BSAllocPools *pools);
  // The array form: entered by an empty table whose nodes never chained a key, for a first
  // key that is an integer below the node count.
  bool ToArrayForm(const HBSOBJECT &firstkey);
  static BSObjectPtr *AllocSlots(BSAllocPools *pools, BSInteger n);
  static void DestroySlots(BSObjectPtr *slots, BSInteger n, BSAllocPools *pools);
  void NewSlotInArray(BSInteger k, const HBSOBJECT &val);
  // Releases every value of the array form, leaving its slots free.
  void DropSlotValues();
  void RehashArray(bool force);
};
