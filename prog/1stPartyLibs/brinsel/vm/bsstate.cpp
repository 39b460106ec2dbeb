// The shared state: its set-up and tear-down, the scratch pad, metamethod names, the
// reference table, the type-mask compiler and the default-delegate builder.
#include "bsstate.h"
#include "bsclosure.h"
#include "bsstring.h"
#include "bstable.h"
#include "bsvm.h"
#include <string.h>

namespace
{
// Init pushes these in order, so a name's position is its index in _systemstrings: "null" lands at
// 0 and "bool" at 14.
const char *const SYSTEM_STRINGS[BS_SYSTEM_STRING_COUNT] = {"null", "table", "array", "closure", "string", "userdata",
  "integer", "float", "userpointer", "function", "generator", "thread", "class", "instance", "bool"};

// The position of a name is its metamethod index: Init stores i under METAMETHOD_NAMES[i], so
// "_add" maps to 0 and "_cmp" to 10. Reordering one side without the MT_ constants would dispatch
// to the wrong metamethod.
const char *const METAMETHOD_NAMES[MT_LAST] = {"_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get", "_typeof",
  "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};

// Finalize comes before the reference is dropped, because a table that something else still refers
// to would survive Null() with its contents.
void finalize_table(BSObjectPtr &t)
{
  if (t._type == OT_TABLE)
    bs_table(t)->Finalize();
  t.Null();
}
} // namespace

BSSharedState::BSSharedState(BSAllocPools *pools) :
  _pools(pools), _metamethodnames(pools), _systemstrings(pools), _refs(pools), _releasequeue(pools), _graystack(pools)
{}

// Works off the releases that were queued instead of nested. The loop tests the queue afresh each
// time round, since a Release in here may queue further objects.
void BSSharedState::DrainReleases()
{
  // Last in, first out: a chain is freed a few dozen links at a time with one entry queued.
  // Each queued release runs at depth 1 again, with room to nest below it.
  _releasedepth = 1;
  while (!_releasequeue.empty())
  {
    // The entry is popped and its queued bit cleared before Release runs, so the count can be
    // compared with plain zero and the queue may grow during the call.
    BSCollectable *c = _releasequeue.back();
    _releasequeue.pop_back();
    c->_refcount &= ~BS_RELEASE_QUEUED;
    if (c->_refcount == 0) // else a release hook took a new reference meanwhile
      c->Release();
  }
  _releasedepth = 0;
  // a burst of releases leaves no large block behind
  if (_releasequeue.capacity() > 4096)
    _releasequeue.shrinktofit();
}

// The order matters: the string table exists before the first string is made, and the metamethod
// map before the loop that fills it. The delegates come last because building them creates tables,
// closures and strings.
void BSSharedState::Init()
{
  _scratchpad = nullptr;
  _scratchpadsize = 0;
  _chain = nullptr;
  _strings = bs_new<BSStringTable>(_pools, this);
  _metamethodmap = BSTable::Create(this, 17);
  for (const char *name : SYSTEM_STRINGS)
    _systemstrings.push_back(BSObjectPtr(BSString::Create(this, name)));
  for (int i = 0; i < MT_LAST; i++)
  {
    BSObjectPtr name(BSString::Create(this, METAMETHOD_NAMES[i]));
    _metamethodnames.push_back(name);
    // Name and index are kept both ways: _metamethodnames gives the name for an index, this map
    // the index for a name.
    bs_table(_metamethodmap)->NewSlot(name, BSObjectPtr(i));
  }
  _constructorname = BSString::Create(this, "constructor");
  _registry = BSTable::Create(this, 0);
  _consts = BSTable::Create(this, 0);

  _delegates[BS_DELEGATE_TABLE] = CreateDefaultDelegate(this, bs_table_delegate_funcz);
  _delegates[BS_DELEGATE_ARRAY] = CreateDefaultDelegate(this, bs_array_delegate_funcz);
  _delegates[BS_DELEGATE_STRING] = CreateDefaultDelegate(this, bs_string_delegate_funcz);
  _delegates[BS_DELEGATE_NUMBER] = CreateDefaultDelegate(this, bs_number_delegate_funcz);
  _delegates[BS_DELEGATE_CLOSURE] = CreateDefaultDelegate(this, bs_closure_delegate_funcz);
  _delegates[BS_DELEGATE_GENERATOR] = CreateDefaultDelegate(this, bs_generator_delegate_funcz);
  _delegates[BS_DELEGATE_THREAD] = CreateDefaultDelegate(this, bs_thread_delegate_funcz);
  _delegates[BS_DELEGATE_CLASS] = CreateDefaultDelegate(this, bs_class_delegate_funcz);
  _delegates[BS_DELEGATE_INSTANCE] = CreateDefaultDelegate(this, bs_instance_delegate_funcz);
  _delegates[BS_DELEGATE_WEAKREF] = CreateDefaultDelegate(this, bs_weakref_delegate_funcz);
  _delegates[BS_DELEGATE_USERDATA] = CreateDefaultDelegate(this, bs_userdata_delegate_funcz);
}

// Teardown runs from the named roots to whatever is left on the chain, and deletes the string
// table only after the members that hold strings have let go of them.
BSSharedState::~BSSharedState()
{
  if (_releasehook)
  {
    // The member is cleared before the call, so the hook cannot be started a second time from
    // inside itself.
    BSRELEASEHOOK hook = _releasehook;
    _releasehook = nullptr;
    hook(_foreignptr, 0);
  }
  _constructorname.Null();
  finalize_table(_registry);
  finalize_table(_consts);
  finalize_table(_metamethodmap);
  while (!_systemstrings.empty())
    _systemstrings.pop_back();
  if (_rootvm._type == OT_THREAD)
    bs_thread(_rootvm)->Finalize();
  _rootvm.Null();
  for (BSObjectPtr &d : _delegates)
    d.Null();
  _refs.Finalize();
  FinalizeChain();
  // Still referenced from outside the family: destroyed regardless. The count is cleared
  // rather than raised, or an instance would survive its own release; one whose release hook
  // keeps it anyway is dropped from the chain and goes with the pools.
  while (_chain)
  {
    BSCollectable *c = _chain;
    c->_refcount = 0;
    c->Release();
    if (_chain == c)
      BSCollectable::RemoveFromChain(&_chain, c);
  }
  // Member destructors run after this body, when the string table is gone, so the names have to be
  // released here.
  _metamethodnames.resize(0);
  _metamethodnames.shrinktofit();
  _systemstrings.shrinktofit();
  if (_strings)
    bs_delete(_pools, _strings);
  _strings = nullptr;
  bs_vm_free(_pools, _scratchpad, BSUnsignedInteger(_scratchpadsize));
  _scratchpad = nullptr;
  _scratchpadsize = 0;
}

// Returns a buffer shared by all callers of this state. A later call may reallocate it, so an
// earlier pointer must not be used after one. A size of 0 or less returns the current buffer
// unchanged, null if there is none yet.
BSChar *BSSharedState::GetScratchPad(BSInteger size)
{
  if (size <= 0)
    return _scratchpad;
  BSInteger newsize;
  // Growth adds half again, so a request for 100 on an empty pad allocates 150. A pad at least 32
  // times the request is halved: with 4096 held, asking for 100 (limit 3200) leaves 2048, still
  // enough.
  if (_scratchpadsize < size)
    newsize = size + (size >> 1);
  else if (_scratchpadsize >= (size << 5))
    newsize = _scratchpadsize >> 1;
  else
    return _scratchpad;
  _scratchpad = static_cast<BSChar *>(
    bs_vm_realloc(_pools, _scratchpad, BSUnsignedInteger(_scratchpadsize), BSUnsignedInteger(newsize)));
  _scratchpadsize = newsize;
  return _scratchpad;
}

BSInteger BSSharedState::GetMetaMethodIdxByName(const HBSOBJECT &name)
{
  if (name._type != OT_STRING)
    return -1;
  BSObjectPtr ret;
  if (bs_table(_metamethodmap)->Get(name, ret) && ret._type == OT_INTEGER)
    return bs_integer(ret);
  return -1;
}

// Appends one mask per parameter, with -1 for '.', which accepts anything. "t|a n." gives three
// entries: table or array, integer or float, and -1. On false, the entries already appended stay
// in res.
bool CompileTypemask(BSVector<BSInteger> &res, const BSChar *typemask)
{
  BSInteger mask = 0;
  const BSChar *p = typemask;
  while (*p)
  {
    switch (*p)
    {
      case ' ':
      case '\t': p++; continue;
      case '.':
        res.push_back(-1);
        mask = 0;
        p++;
        continue;
      case 'o': mask |= BS_RT_NULL; break;
      case 'i': mask |= BS_RT_INTEGER; break;
      case 'f': mask |= BS_RT_FLOAT; break;
      case 'n': mask |= BS_RT_INTEGER | BS_RT_FLOAT; break;
      case 'b': mask |= BS_RT_BOOL; break;
      case 's': mask |= BS_RT_STRING; break;
      case 't': mask |= BS_RT_TABLE; break;
      case 'a': mask |= BS_RT_ARRAY; break;
      case 'u': mask |= BS_RT_USERDATA; break;
      case 'c': mask |= BS_RT_CLOSURE | BS_RT_NATIVECLOSURE; break;
      case 'g': mask |= BS_RT_GENERATOR; break;
      case 'p': mask |= BS_RT_USERPOINTER; break;
      case 'v': mask |= BS_RT_THREAD; break;
      case 'y': mask |= BS_RT_CLASS; break;
      case 'x': mask |= BS_RT_INSTANCE; break;
      case 'r': mask |= BS_RT_WEAKREF; break;
      default: return false;
    }
    p++;
    // The bar must directly follow the letter. The mask is then kept, so the next letter adds its
    // bits to the same parameter; a string that ends in a bar is rejected.
    if (*p == '|')
    {
      p++;
      if (*p == 0)
        return false;
      continue;
    }
    res.push_back(mask);
    mask = 0;
  }
  return true;
}

// Builds a table of native closures from an array that ends at a null name. Returns null if a type
// mask does not compile.
BSTable *CreateDefaultDelegate(BSSharedState *ss, const BSRegFunction *funcz)
{
  BSTable *t = BSTable::Create(ss, 0);
  // Holds one reference while filling, so that the bs_decref on the failure path frees the
  // half-built table.
  bs_addref(t);
  for (const BSRegFunction *e = funcz; e->name; e++)
  {
    BSNativeClosure *nc = BSNativeClosure::Create(ss, e->f, 0);
    BSObjectPtr closure(nc);
    BSObjectPtr name(BSString::Create(ss, e->name));
    nc->_paramscheck = e->nparamscheck;
    nc->_name = name;
    if (e->typemask && !CompileTypemask(nc->_typemasks, e->typemask))
    {
      bs_decref(t);
      return nullptr;
    }
    t->NewSlot(name, closure);
  }
  t->_refcount--; // handed over without a reference, like every new object
  return t;
}

RefTable::RefTable(BSAllocPools *pools) : _pools(pools) { AllocNodes(4); }

RefTable::~RefTable()
{
  for (BSUnsignedInteger i = 0; i < _numofslots; i++)
    _nodes[i].~RefNode();
  bs_vm_free(_pools, _buckets, (sizeof(RefNode *) + sizeof(RefNode)) * _numofslots);
}

// One block holds the bucket array followed by the nodes, and every node starts on the free list.
// The size must be a power of two, as positions are taken with size - 1 as a mask; it starts at 4
// and doubles.
void RefTable::AllocNodes(BSUnsignedInteger size)
{
  char *block = static_cast<char *>(bs_vm_malloc(_pools, (sizeof(RefNode *) + sizeof(RefNode)) * size));
  _buckets = reinterpret_cast<RefNode **>(block);
  _nodes = reinterpret_cast<RefNode *>(block + sizeof(RefNode *) * size);
  for (BSUnsignedInteger i = 0; i < size; i++)
  {
    _buckets[i] = nullptr;
    new (&_nodes[i]) RefNode{BSObjectPtr(), 0, i + 1 < size ? &_nodes[i + 1] : nullptr};
  }
  _freelist = &_nodes[0];
  _numofslots = size;
  _slotused = 0;
}

// Needs a non-empty free list, which Get ensures by resizing first. The new entry goes to the head
// of its bucket with a count of 0.
RefTable::RefNode *RefTable::Add(const HBSOBJECT &obj, BSHash mainpos)
{
  RefNode *n = _freelist;
  _freelist = n->next;
  n->obj = obj;
  n->refs = 0;
  n->next = _buckets[mainpos];
  _buckets[mainpos] = n;
  _slotused++;
  return n;
}

void RefTable::Resize(BSUnsignedInteger size)
{
  RefNode **oldbuckets = _buckets;
  RefNode *oldnodes = _nodes;
  BSUnsignedInteger oldsize = _numofslots;
  AllocNodes(size);
  // Free nodes hold null and are skipped. The old nodes are destroyed only after this loop, so
  // each object is held by its new node before the old one lets go.
  for (BSUnsignedInteger i = 0; i < oldsize; i++)
  {
    RefNode &o = oldnodes[i];
    if (o.obj._type != OT_NULL)
      Add(o.obj, HashObj(o.obj) & (_numofslots - 1))->refs = o.refs;
  }
  for (BSUnsignedInteger i = 0; i < oldsize; i++)
    oldnodes[i].~RefNode();
  bs_vm_free(_pools, oldbuckets, (sizeof(RefNode *) + sizeof(RefNode)) * oldsize);
}

RefTable::RefNode *RefTable::Get(const HBSOBJECT &obj, bool add)
{
  BSHash mainpos = HashObj(obj) & (_numofslots - 1);
  // Matches on identity, the raw value together with the type, so integer 1 and float 1.0 are
  // separate entries.
  for (RefNode *n = _buckets[mainpos]; n; n = n->next)
    if (n->obj._val.raw == obj._val.raw && n->obj._type == obj._type)
      return n;
  if (!add)
    return nullptr;
  if (_slotused == _numofslots)
  {
    Resize(_numofslots * 2);
    // The mask has grown with the table: a hash of 6 sits in bucket 2 of 4 but in bucket 6 of 8.
    mainpos = HashObj(obj) & (_numofslots - 1);
  }
  return Add(obj, mainpos);
}

void RefTable::AddRef(const HBSOBJECT &obj) { Get(obj, true)->refs++; }

// True only when the last reference went and the entry was removed; an unknown object or one with
// references left gives false.
bool RefTable::Release(const HBSOBJECT &obj)
{
  RefNode *n = Get(obj, false);
  if (!n)
    return false;
  if (--n->refs != 0)
    return false;
  BSObjectPtr keep(n->obj); // alive until the entry is gone
  BSHash mainpos = HashObj(obj) & (_numofslots - 1);
  // Buckets are singly linked, so the walk looks for the link that points at n. It must find one,
  // as Get reached n through this same bucket.
  RefNode **link = &_buckets[mainpos];
  while (*link != n)
    link = &(*link)->next;
  *link = n->next;
  n->next = _freelist;
  _freelist = n;
  _slotused--;
  n->obj.Null();
  return true;
}

BSUnsignedInteger RefTable::GetRefCount(const HBSOBJECT &obj) { return Get(obj, true)->refs; }

// Passes the held objects to the collector's marking, so that those referenced only from this
// table count as reachable.
void RefTable::Mark(BSCollectable **chain)
{
  for (BSUnsignedInteger i = 0; i < _numofslots; i++)
    if (_nodes[i].obj._type != OT_NULL)
      BSSharedState::MarkObject(_nodes[i].obj, chain);
}

// Lets go of the objects but keeps the block, which the destructor frees. The shared state calls
// this before it finalizes the chain.
void RefTable::Finalize()
{
  for (BSUnsignedInteger i = 0; i < _numofslots; i++)
    _nodes[i].obj.Null();
}
