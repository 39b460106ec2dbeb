// The tracing collector. Reference counting frees everything that becomes unreferenced;
// this pass exists for cycles. Marking moves every reachable object onto a temporary chain,
// so what stays on the shared state's chain is exactly the unreachable set.
#include "bsarray.h"
#include "bsclass.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsgenerator.h"
#include "bsstate.h"
#include "bstable.h"
#include "bsuserdata.h"
#include "bsvm.h"

void BSSharedState::MarkObject(const HBSOBJECT &o, BSCollectable **)
{
  switch (o._type)
  {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_USERDATA:
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_GENERATOR:
    case OT_THREAD:
    case OT_FUNCPROTO:
    case OT_CLASS:
    case OT_INSTANCE:
    case OT_OUTER: MarkLater(static_cast<BSCollectable *>(o._val.refCounted)); break;
    default: break; // strings, weak references and scalars are not traced
  }
}

void BSSharedState::RunMark(BSCollectable **chain)
{
  MarkObject(_rootvm, chain);
  _refs.Mark(chain);
  MarkObject(_registry, chain);
  MarkObject(_consts, chain);
  MarkObject(_metamethodmap, chain);
  for (BSObjectPtr &d : _delegates)
    MarkObject(d, chain);
  // Each object marks itself and queues what it references; an object queued twice is
  // skipped the second time (Mark returns at once when it is marked already).
  while (!_graystack.empty())
  {
    BSCollectable *c = _graystack.back();
    _graystack.pop_back();
    c->Mark(chain);
  }
  if (_graystack.capacity() > 4096)
    _graystack.shrinktofit();
}

BSInteger BSSharedState::FinalizeChain()
{
  BSInteger n = 0;
  BSCollectable *t = _chain;
  if (!t)
    return 0;
  bs_addref(t);
  while (t)
  {
    t->Finalize(); // drops what t references, which breaks the cycles through it
    BSCollectable *next = t->_next;
    if (next)
      bs_addref(next);
    bs_decref(t);
    n++;
    t = next;
  }
  return n;
}

BSInteger BSSharedState::CollectGarbage(BSVM *)
{
  BSCollectable *reachable = nullptr;
  RunMark(&reachable);
  BSInteger n = FinalizeChain();
  for (BSCollectable *c = reachable; c; c = c->_next)
    c->UnMark();
  // What outlived its finalization is held from outside the family's roots (a native
  // handle not entered in the reference table): it stays linked, emptied, so its own
  // release later unlinks it from a valid chain.
  if (BSCollectable *survivors = _chain)
  {
    BSCollectable *last = survivors;
    while (last->_next)
      last = last->_next;
    last->_next = reachable;
    if (reachable)
      reachable->_prev = last;
    reachable = survivors;
  }
  _chain = reachable;
  return n;
}

BSInteger BSSharedState::ResurrectUnreachable(BSVM *vm)
{
  BSCollectable *reachable = nullptr;
  RunMark(&reachable);
  BSCollectable *unreachable = _chain;
  _chain = reachable;
  BSInteger n = 0;
  BSObjectPtr found;
  if (unreachable)
  {
    BSArray *a = BSArray::Create(this, 0);
    found = a;
    BSCollectable *last = nullptr;
    for (BSCollectable *c = unreachable; c; c = c->_next)
    {
      n++;
      BSObjectType t = c->GetType();
      if (t != OT_FUNCPROTO && t != OT_OUTER)
      {
        HBSOBJECT h;
        h._type = t;
        h._val.refCounted = c;
        a->Append(h);
      }
      last = c;
    }
    // the unreachable objects go back in front of the chain
    last->_next = _chain;
    if (_chain)
      _chain->_prev = last;
    _chain = unreachable;
  }
  for (BSCollectable *c = _chain; c; c = c->_next)
    c->UnMark();
  vm->Push(found);
  return n;
}
