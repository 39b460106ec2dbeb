// The hash table. Collisions chain through the node array; a key that finds its main
// position taken by a key from another chain moves that key to the free node, so every key
// sits in or is chained from its own main position.
#include "bstable.h"
#include "bsallocpools.h"
#include "bsstate.h"
#include <stddef.h>

namespace
{
BSInteger node_count_for(BSInteger n)
{
  BSInteger c = 4;
  while (c < n)
    c <<= 1;
  return c;
}

inline bool node_is_free(const BSTable::Node *n) { return n->key._type == OT_NULL && n->next == nullptr; }
} // namespace

BSTable::BSTable(BSSharedState *ss, BSInteger ninitialsize) : BSDelegable(ss), _pools(ss->_pools)
{
  _nodes = nullptr;
  _usedcount = 0;
  AllocNodes(node_count_for(ninitialsize));
}

BSTable *BSTable::Create(BSSharedState *ss, BSInteger ninitialsize) { return bs_new<BSTable>(ss->_pools, ss, ninitialsize); }

void BSTable::AllocNodes(BSInteger nsize)
{
  Node *nodes = static_cast<Node *>(bs_vm_malloc(_pools, sizeof(Node) * BSUnsignedInteger(nsize)));
  for (BSInteger i = 0; i < nsize; i++)
  {
    new (&nodes[i].val) BSObjectPtr();
    new (&nodes[i].key) BSObjectPtr();
    nodes[i].next = nullptr;
  }
  _nodecount = nsize;
  _nodes = nodes;
  _freeptr = &_nodes[nsize - 1];
}

void BSTable::DestroyNodes(Node *nodes, BSInteger n, BSAllocPools *pools)
{
  for (BSInteger i = 0; i < n; i++)
    nodes[i].~Node();
  bs_vm_free(pools, nodes, sizeof(Node) * BSUnsignedInteger(n));
}

BSTable::~BSTable()
{
  SetDelegate(nullptr);
  if (_slots)
    DestroySlots(_slots, _nodecount, _pools);
  else
    DestroyNodes(_nodes, _nodecount, _pools);
}

BSObjectPtr *BSTable::AllocSlots(BSAllocPools *pools, BSInteger n)
{
  BSObjectPtr *slots = static_cast<BSObjectPtr *>(bs_vm_malloc(pools, sizeof(BSObjectPtr) * BSUnsignedInteger(n)));
  for (BSInteger i = 0; i < n; i++)
  {
    slots[i]._type = BSObjectType(0);
    slots[i]._val.raw = 0;
  }
  return slots;
}

void BSTable::DestroySlots(BSObjectPtr *slots, BSInteger n, BSAllocPools *pools)
{
  for (BSInteger i = 0; i < n; i++)
    slots[i].~BSObjectPtr(); // a free slot's tag 0 holds no reference
  bs_vm_free(pools, slots, sizeof(BSObjectPtr) * BSUnsignedInteger(n));
}

void BSTable::DropSlotValues()
{
  for (BSInteger i = 0; i < _nodecount; i++)
    if (_slots[i]._type != 0)
    {
      BSObjectPtr old(static_cast<BSObjectPtr &&>(_slots[i]));
      _slots[i]._type = BSObjectType(0);
    }
}

bool BSTable::ToArrayForm(const HBSOBJECT &firstkey)
{
  // The free pointer still on the last node, and that node free, means no key was ever
  // chained in this node array: every key it would hold sits at its own index.
  if (_usedcount != 0 || firstkey._type != OT_INTEGER ||
      BSUnsignedInteger(firstkey._val.integer) >= BSUnsignedInteger(_nodecount) || _freeptr != &_nodes[_nodecount - 1] ||
      !node_is_free(_freeptr))
    return false;
  DestroyNodes(_nodes, _nodecount, _pools);
  _nodes = nullptr;
  _freeptr = nullptr;
  _slots = AllocSlots(_pools, _nodecount);
  _freeslot = _nodecount - 1;
  return true;
}

void BSTable::ToNodes()
{
  if (!_slots)
    return;
  BSObjectPtr *slots = _slots;
  _slots = nullptr;
  AllocNodes(_nodecount);
  for (BSInteger i = 0; i < _nodecount; i++)
  {
    if (slots[i]._type == 0)
      continue;
    // the references move as they are
    Node &n = _nodes[i];
    n.key._type = OT_INTEGER;
    n.key._val.integer = i;
    n.val._type = slots[i]._type;
    n.val._val = slots[i]._val;
  }
  _freeptr = &_nodes[_freeslot];
  bs_vm_free(_pools, slots, sizeof(BSObjectPtr) * BSUnsignedInteger(_nodecount));
}

// NewSlot of a key absent from the array form: the node of its index is free, so it goes
// there; the free pointer then moves down past used slots as in Place.
void BSTable::NewSlotInArray(BSInteger k, const HBSOBJECT &val)
{
  BSObjectPtr &slot = _slots[k];
  slot._type = OT_NULL;
  slot._val.raw = 0;
  bool full = _usedcount + 1 >= _nodecount;
  if (!full)
    while (_slots[_freeslot]._type != 0)
    {
      if (_freeslot == 0)
      {
        full = true;
        break;
      }
      _freeslot--;
    }
  if (full)
  {
    // as in the node array: rebuilt with the key carried over, then set again
    BSObjectPtr key(k), v(val);
    Rehash(true);
    NewSlot(key, v);
    return;
  }
  slot = val;
  _usedcount++;
}

// Rehash in the array form: doubling keeps every key at its index (as GrowUnchained); any
// other rebuild goes through the node array.
void BSTable::RehashArray(bool force)
{
  BSInteger oldsize = _nodecount < 4 ? 4 : _nodecount;
  if (_usedcount >= oldsize - oldsize / 4)
  {
    BSInteger nsize = oldsize * 2;
    BSObjectPtr *slots = static_cast<BSObjectPtr *>(bs_vm_realloc(_pools, _slots,
      sizeof(BSObjectPtr) * BSUnsignedInteger(_nodecount), sizeof(BSObjectPtr) * BSUnsignedInteger(nsize)));
    BSInteger used = 0;
    for (BSInteger i = 0; i < _nodecount; i++)
      if (slots[i]._type != 0)
        used++;
    for (BSInteger i = _nodecount; i < nsize; i++)
    {
      slots[i]._type = BSObjectType(0);
      slots[i]._val.raw = 0;
    }
    _slots = slots;
    _nodecount = nsize;
    // counted afresh, and the free pointer at the highest free slot, as GrowUnchained does
    _usedcount = used;
    _freeslot = nsize - 1;
    return;
  }
  if (!force && !(_nodecount >= 5 && _usedcount <= oldsize / 4))
    return;
  ToNodes();
  Rehash(force);
}

void BSTable::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  bs_delete(_pools, this);
}

void BSTable::Rehash(bool force)
{
  if (_slots)
  {
    RehashArray(force);
    return;
  }
  BSInteger oldsize = _nodecount < 4 ? 4 : _nodecount;
  BSInteger nsize;
  if (_usedcount >= oldsize - oldsize / 4)
    nsize = oldsize * 2;
  else if (_nodecount >= 5 && _usedcount <= oldsize / 4)
    nsize = oldsize / 2;
  else if (force)
    nsize = oldsize;
  else
    return;
  if (nsize == _nodecount * 2 && GrowUnchained())
    return;
  Node *old = _nodes;
  BSInteger oldcount = _nodecount;
  AllocNodes(nsize);
  _usedcount = 0;
  // The keys are distinct, so each goes straight to its place. The new nodes adopt the old
  // ones' references as they are, so no key or value object sees a count change and the old
  // array is freed without a destruction pass. A rebuilt table has room to spare, so its free
  // pointer never runs out; should it, the table is rebuilt again.
  bool full = false;
  for (BSInteger i = 0; i < oldcount; i++)
  {
    Node &o = old[i];
    if (o.key._type == OT_NULL)
    {
      o.val.Null(); // never set without a key, but nothing may leak
      continue;
    }
    Node *chosen = Place(o.key, true, full);
    chosen->val._type = o.val._type;
    chosen->val._val = o.val._val;
    _usedcount++;
  }
  bs_vm_free(_pools, old, sizeof(Node) * BSUnsignedInteger(oldcount));
  if (full)
    Rehash(true);
}

// Without chains every key sits in its main position, which in the doubled array is the
// same index or that index plus the old count: rebuilding only moves some keys up, with the
// same result as reinserting them. Growing the block in place lets the allocator keep (or
// remap) the pages already touched, where a new array would fault in fresh ones.
bool BSTable::GrowUnchained()
{
  BSInteger oldcount = _nodecount;
  for (BSInteger i = 0; i < oldcount; i++)
    if (_nodes[i].next)
      return false;
  BSInteger nsize = oldcount * 2;
  Node *nodes = static_cast<Node *>(
    bs_vm_realloc(_pools, _nodes, sizeof(Node) * BSUnsignedInteger(oldcount), sizeof(Node) * BSUnsignedInteger(nsize)));
  for (BSInteger i = oldcount; i < nsize; i++)
  {
    new (&nodes[i].val) BSObjectPtr();
    new (&nodes[i].key) BSObjectPtr();
    nodes[i].next = nullptr;
  }
  BSHash mask = BSHash(nsize - 1);
  // counted afresh: a key placed just before a forced rebuild is not counted yet
  _usedcount = 0;
  for (BSInteger i = 0; i < oldcount; i++)
  {
    Node &o = nodes[i];
    if (o.key._type == OT_NULL)
    {
      o.val.Null(); // never set without a key, but nothing may leak
      continue;
    }
    _usedcount++;
    if ((HashObj(o.key) & mask) == BSHash(i))
      continue;
    // the references move as they are
    Node &d = nodes[i + oldcount];
    d.key._type = o.key._type;
    d.key._val = o.key._val;
    d.val._type = o.val._type;
    d.val._val = o.val._val;
    o.key._type = OT_NULL;
    o.key._val.raw = 0;
    o.val._type = OT_NULL;
    o.val._val.raw = 0;
  }
  _nodes = nodes;
  _nodecount = nsize;
  // reinsertion would leave the free pointer at the highest free node
  Node *f = &nodes[nsize - 1];
  while (f != nodes && !node_is_free(f))
    f--;
  _freeptr = f;
  return true;
}

BSTable::Node *BSTable::Place(const HBSOBJECT &key, bool adopt, bool &full)
{
  Node *mp = mainPosition(key);
  Node *chosen;
  if (mp->key._type == OT_NULL)
    chosen = mp;
  else
  {
    Node *f = _freeptr;
    Node *othern = mainPosition(mp->key);
    if (mp > f && othern != mp)
    {
      // the occupant belongs to another chain: it moves to the free node
      while (othern->next != mp)
        othern = othern->next;
      othern->next = f;
      f->key = static_cast<BSObjectPtr &&>(mp->key);
      f->val = static_cast<BSObjectPtr &&>(mp->val);
      f->next = mp->next;
      mp->next = nullptr;
      chosen = mp;
    }
    else
    {
      f->next = mp->next;
      mp->next = f;
      chosen = f;
    }
  }
  if (adopt)
  {
    chosen->key._type = key._type; // the node is empty: it takes the reference over
    chosen->key._val = key._val;
  }
  else
    chosen->key = key;
  // With every node holding a key the walk below could only end at the first node; a table
  // filled in key order gets there on its last node, so this saves a pass over the array.
  if (_usedcount + 1 >= _nodecount)
  {
    full = true;
    return chosen;
  }
  while (!node_is_free(_freeptr))
  {
    if (_freeptr == _nodes)
    {
      full = true;
      break;
    }
    _freeptr--;
  }
  return chosen;
}

void BSTable::NewSlot(const HBSOBJECT &key, const HBSOBJECT &val)
{
  if (_slots || (_usedcount == 0 && key._type == OT_INTEGER && ToArrayForm(key)))
  {
    if (key._type == OT_INTEGER && BSUnsignedInteger(key._val.integer) < BSUnsignedInteger(_nodecount))
    {
      BSObjectPtr &slot = _slots[key._val.integer];
      if (slot._type != 0)
        slot = val;
      else
        NewSlotInArray(key._val.integer, val);
      return;
    }
    ToNodes();
  }
  Node *mp = mainPosition(key);
  for (Node *n = mp; n; n = n->next)
    if (n->key._val.raw == key._val.raw && n->key._type == key._type)
    {
      n->val = val;
      return;
    }
  bool full = false;
  Node *chosen = Place(key, false, full);
  if (full)
  {
    // the free pointer reached the first node: rebuild (the key is carried over with a null
    // value) and insert again, which finds it and sets the value; the arguments may live in
    // the nodes about to go, so they are copied first
    BSObjectPtr k(key), v(val);
    Rehash(true);
    NewSlot(k, v);
    return;
  }
  chosen->val = val;
  _usedcount++;
}

bool BSTable::Set(const HBSOBJECT &key, const HBSOBJECT &val)
{
  BSObjectPtr *n = _Get(key);
  if (!n)
    return false;
  *n = val;
  return true;
}

void BSTable::Remove(const HBSOBJECT &key)
{
  BSObjectPtr *n = _Get(key);
  if (!n)
    return;
  if (_slots)
  {
    // the value is dropped last, when the table is consistent again
    BSObjectPtr old(static_cast<BSObjectPtr &&>(*n));
    n->_type = BSObjectType(0);
    _usedcount--;
    Rehash(false);
    return;
  }
  static_assert(offsetof(Node, val) == 0, "a node starts with its value");
  Node *node = reinterpret_cast<Node *>(n);
  node->val.Null();
  node->key.Null();
  _usedcount--;
  Rehash(false);
}

BSInteger BSTable::Next(bool raw, const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval)
{
  BSInteger idx = TranslateIndex(refpos);
  if (idx < 0)
    idx = 0; // positions from outside below 0 start over
  if (_slots)
  {
    for (; idx < _nodecount; idx++)
    {
      const BSObjectPtr &v = _slots[idx];
      if (v._type == 0)
        continue;
      outkey = idx;
      outval = raw ? static_cast<const HBSOBJECT &>(v) : bs_resolve_weakref(v);
      return idx + 1;
    }
    return -1;
  }
  for (; idx < _nodecount; idx++)
  {
    const Node &n = _nodes[idx];
    if (n.key._type == OT_NULL)
      continue;
    outkey = n.key;
    outval = raw ? static_cast<const HBSOBJECT &>(n.val) : bs_resolve_weakref(n.val);
    return idx + 1;
  }
  return -1;
}

BSTable *BSTable::Clone()
{
  BSTable *nt = Create(_sharedstate, _nodecount);
  if (_slots)
  {
    DestroyNodes(nt->_nodes, nt->_nodecount, nt->_pools);
    nt->_nodes = nullptr;
    nt->_freeptr = nullptr;
    nt->_slots = AllocSlots(nt->_pools, _nodecount);
    for (BSInteger i = 0; i < _nodecount; i++)
      if (_slots[i]._type != 0)
        nt->_slots[i] = _slots[i];
    nt->_freeslot = _freeslot;
    nt->_usedcount = _usedcount;
    nt->SetDelegate(_delegate);
    return nt;
  }
  for (BSInteger i = 0; i < _nodecount; i++)
  {
    Node &dst = nt->_nodes[i];
    const Node &src = _nodes[i];
    dst.key = src.key;
    dst.val = src.val;
    dst.next = src.next ? &nt->_nodes[src.next - _nodes] : nullptr;
  }
  nt->_freeptr = &nt->_nodes[_freeptr - _nodes];
  nt->_usedcount = _usedcount;
  nt->SetDelegate(_delegate);
  return nt;
}

void BSTable::Clear()
{
  if (_slots)
  {
    DropSlotValues();
    // the node form's clear ends in a rebuild with nothing to place: a fresh node array,
    // halved from 8 nodes up
    BSInteger nsize = _nodecount >= 5 ? _nodecount / 2 : _nodecount;
    DestroySlots(_slots, _nodecount, _pools);
    _slots = nullptr;
    AllocNodes(nsize);
    _usedcount = 0;
    return;
  }
  for (BSInteger i = 0; i < _nodecount; i++)
  {
    _nodes[i].key.Null();
    _nodes[i].val.Null();
  }
  _usedcount = 0;
  Rehash(true);
}

void BSTable::Finalize()
{
  if (_slots)
  {
    DropSlotValues(); // the count stays, as in the node form
    SetDelegate(nullptr);
    return;
  }
  for (BSInteger i = 0; i < _nodecount; i++)
  {
    _nodes[i].key.Null();
    _nodes[i].val.Null();
  }
  SetDelegate(nullptr);
}

void BSTable::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  if (_delegate)
    BSSharedState::MarkLater(_delegate);
  if (_slots)
  {
    for (BSInteger i = 0; i < _nodecount; i++)
      BSSharedState::MarkObject(_slots[i], chain);
  }
  else
  {
    for (BSInteger i = 0; i < _nodecount; i++)
    {
      BSSharedState::MarkObject(_nodes[i].key, chain);
      BSSharedState::MarkObject(_nodes[i].val, chain);
    }
  }
  MoveToChain(chain);
}
