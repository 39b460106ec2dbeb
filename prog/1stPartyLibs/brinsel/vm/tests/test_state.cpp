// The shared state: its contents after set-up, type masks, metamethod names, the reference
// table, the scratch pad, the collector, and closing a family that still has objects.
#include "bs_fixture.h"
#include "bsarray.h"
#include "bsclass.h"
#include "bsclosure.h"
#include "bstable.h"

namespace
{
// Taking a BSInteger lets a test pass a plain literal; a bare int would be ambiguous between the
// handle's integer, float and bool constructors.
BSObjectPtr I(BSInteger i) { return BSObjectPtr(i); }

// Resolving a weak handle yields the target, or null once the target is gone, so a test can ask
// whether an object still exists without holding a counted reference that would keep it alive.
bool alive(const BSObjectPtr &weak) { return bs_resolve_weakref(weak)._type != OT_NULL; }
} // namespace

TEST_F(BsVMTest, SetUpInternsTypeAndMetamethodNames)
{
  // The size together with the first and the last entry pins the order: a name inserted or dropped
  // anywhere would move "bool" away from index 14.
  ASSERT_EQ(ss->_systemstrings.size(), 15u);
  EXPECT_STREQ(bs_stringval(ss->_systemstrings[0]), "null");
  EXPECT_STREQ(bs_stringval(ss->_systemstrings[14]), "bool");
  ASSERT_EQ(ss->_metamethodnames.size(), 18u);
  EXPECT_STREQ(bs_stringval(ss->_metamethodnames[MT_TOSTRING]), "_tostring");
  EXPECT_STREQ(bs_stringval(ss->_metamethodnames[MT_INHERITED]), "_inherited");
  EXPECT_STREQ(bs_stringval(ss->_constructorname), "constructor");
  EXPECT_EQ(ss->_registry._type, OT_TABLE);
  EXPECT_EQ(ss->_consts._type, OT_TABLE);
  for (const BSObjectPtr &d : ss->_delegates)
    EXPECT_EQ(d._type, OT_TABLE);
  EXPECT_EQ(ss->_rootvm._val.thread, v);
  EXPECT_EQ(v->_roottable._type, OT_TABLE);
  EXPECT_EQ(v->_stack.size(), 1024u);
  EXPECT_EQ(v->_alloccallsstacksize, 4);
}

TEST_F(BsVMTest, MetamethodIndexByName)
{
  // The lookup goes by name. I(15) gives -1 although 15 is the index of "_tostring", and
  // "tostring" without its underscore misses as well.
  struct Case
  {
    BSObjectPtr name;
    BSInteger idx;
  } cases[] = {{str("_tostring"), 15}, {str("_add"), 0}, {str("_inherited"), 17}, {str("tostring"), -1}, {I(15), -1},
    {BSObjectPtr(), -1}};
  for (const Case &c : cases)
    EXPECT_EQ(ss->GetMetaMethodIdxByName(c.name), c.idx);
}

TEST(BsTypeMasks, CompileByTheLetterTable)
{
  // A bar joins letters into one mask, and a letter without a bar before it starts the next. In
  // "t|yt|y|x" the first mask is 0x20 + 0x4000 = 0x4020; the second t opens a new one, 0x20 +
  // 0x4000 + 0x8000 = 0xC020. The letter n stands for two types at once (0x2 + 0x4), as does c
  // (0x300), and a dot gives -1.
  struct Case
  {
    const char *text;
    bool ok;
    std::vector<BSInteger> masks;
  } cases[] = {
    {"t|yt|y|x", true, {0x4020, 0xC020}},
    {"s n  n", true, {0x10, 0x6, 0x6}},
    {"n|b", true, {0x0E}},
    {".", true, {-1}},
    {"o i f b s t a u c g p v y x r", true,
      {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x300, 0x400, 0x800, 0x1000, 0x4000, 0x8000, 0x10000}},
    {"i.s", true, {0x2, -1, 0x10}},
    {"", true, {}},
    {"i|", false, {}},
    {"i| ", true, {}}, // the pending mask is dropped
    {"iq", false, {}},
    {"i|z", false, {}},
  };
  for (const Case &c : cases)
  {
    BSAllocPools *pools = nullptr;
    bs_vm_init_alloc_pools(&pools);
    {
      // The inner block makes the vector go before the pools it allocates from are destroyed.
      BSVector<BSInteger> masks(pools);
      EXPECT_EQ(CompileTypemask(masks, c.text), c.ok) << c.text;
      // Masks are compared only after a success; what a failed parse leaves in the vector is not
      // pinned here.
      if (c.ok)
      {
        EXPECT_EQ(std::vector<BSInteger>(masks.begin(), masks.end()), c.masks) << c.text;
      }
    }
    bs_vm_destroy_alloc_pools(&pools);
  }
}

namespace
{
// Only its address matters: the delegate test inspects the closures made from it and never calls
// one.
BSInteger native_noop(HBRINSELVM) { return 0; }
} // namespace

TEST_F(BsVMTest, DefaultDelegatesAreTablesOfNamedNativeClosures)
{
  // An entry of nulls ends the list. The two real entries differ in their mask text: "t" must give
  // one mask, a null text none.
  const BSRegFunction list[] = {{"len", native_noop, 1, "t"}, {"keys", native_noop, -1, nullptr},
    {nullptr, nullptr, 0, nullptr}};
  BSObjectPtr d(CreateDefaultDelegate(ss, list));
  ASSERT_EQ(d._type, OT_TABLE);
  // The count of 1 is this handle's own, so the creating call adds no reference that the caller
  // would have to give back.
  EXPECT_EQ(bs_table(d)->_refcount, 1u);
  BSObjectPtr f;
  ASSERT_TRUE(bs_table(d)->Get(str("len"), f));
  ASSERT_EQ(f._type, OT_NATIVECLOSURE);
  EXPECT_EQ(bs_nativeclosure(f)->_paramscheck, 1);
  EXPECT_STREQ(bs_stringval(bs_nativeclosure(f)->_name), "len");
  ASSERT_EQ(bs_nativeclosure(f)->_typemasks.size(), 1u);
  ASSERT_TRUE(bs_table(d)->Get(str("keys"), f));
  EXPECT_EQ(bs_nativeclosure(f)->_typemasks.size(), 0u);
  // "i|" ends right after a bar and does not compile, so one bad entry makes the whole call return
  // null instead of a partly filled table.
  const BSRegFunction bad[] = {{"x", native_noop, 0, "i|"}, {nullptr, nullptr, 0, nullptr}};
  EXPECT_EQ(CreateDefaultDelegate(ss, bad), nullptr);
}

TEST_F(BsVMTest, ReferenceTableCountsNativeReferences)
{
  BSObjectPtr weak;
  {
    BSObjectPtr t(BSTable::Create(ss, 0));
    weak = bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE);
    // Entering the same object twice keeps one entry and raises its count to 2. After the block
    // that entry is what holds the table.
    ss->_refs.AddRef(t);
    ss->_refs.AddRef(t);
    EXPECT_EQ(ss->_refs.GetRefCount(t), 2u);
  }
  // A raw HBSOBJECT takes no reference. A BSObjectPtr here would keep the table alive past the
  // second Release and defeat the last check.
  HBSOBJECT h = bs_resolve_weakref(weak);
  ASSERT_EQ(h._type, OT_TABLE);
  // Release returns true when it drops the last native reference: the count goes 2 to 1 (false),
  // then 1 to 0 (true), and the table dies with its entry.
  EXPECT_FALSE(ss->_refs.Release(h));
  EXPECT_TRUE(alive(weak));
  EXPECT_TRUE(ss->_refs.Release(h));
  EXPECT_FALSE(alive(weak));
  BSObjectPtr other(BSTable::Create(ss, 0));
  EXPECT_FALSE(ss->_refs.Release(other)); // never entered
}

TEST_F(BsVMTest, ReferenceTableGrowsAtItsFifthObject)
{
  std::vector<BSObjectPtr> objs;
  for (int i = 0; i < 5; i++)
  {
    objs.push_back(BSObjectPtr(BSTable::Create(ss, 0)));
    ss->_refs.AddRef(objs.back());
    // Four objects fit in the 4 slots; the fifth finds them full and doubles the table to 8 before
    // it goes in.
    EXPECT_EQ(ss->_refs._numofslots, i < 4 ? 4u : 8u) << i;
  }
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(ss->_refs.GetRefCount(objs[size_t(i)]), 1u); // counts survive the move
  // asking for the count enters an absent object, which the entry then keeps alive
  BSObjectPtr weak;
  {
    BSObjectPtr t(BSTable::Create(ss, 0));
    weak = bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE);
    EXPECT_EQ(ss->_refs.GetRefCount(t), 0u);
  }
  EXPECT_TRUE(alive(weak));
  for (auto &o : objs)
    EXPECT_TRUE(ss->_refs.Release(o));
  EXPECT_EQ(ss->_refs._numofslots, 8u); // never shrinks
}

TEST_F(BsVMTest, ScratchPadGrowsByHalfAndShrinksByHalf)
{
  EXPECT_EQ(ss->GetScratchPad(0), nullptr);
  BSChar *p = ss->GetScratchPad(100);
  // A request above the current size allocates half as much again: 100 + 50 = 150.
  EXPECT_EQ(ss->_scratchpadsize, 150);
  // The whole pad is filled so that byte 74, the last one left after the halving to 75, can show
  // that the resize copied the content.
  memset(p, 'x', 150);
  // A somewhat smaller request keeps the pad and its address. 10 bytes of 150 are not few enough
  // to shrink it, while 4 bytes are.
  EXPECT_EQ(ss->GetScratchPad(10), p);
  EXPECT_EQ(ss->_scratchpadsize, 150);
  // The pointer is taken again because a resize may move the pad.
  p = ss->GetScratchPad(4);
  EXPECT_EQ(ss->_scratchpadsize, 75);
  EXPECT_EQ(p[74], 'x'); // content kept
  // A negative size returns the current pad and resizes nothing.
  EXPECT_EQ(ss->GetScratchPad(-1), p);
}

TEST_F(BsVMTest, CollectorFreesATwoTableCycle)
{
  BSObjectPtr wa, wb;
  {
    BSObjectPtr a(BSTable::Create(ss, 0)), b(BSTable::Create(ss, 0));
    // Each table holds the other, so when the handles leave the block both counts stay at 1
    // instead of reaching 0.
    bs_table(a)->NewSlot(str("other"), b);
    bs_table(b)->NewSlot(str("other"), a);
    wa = bs_table(a)->GetWeakRef(ss->_pools, OT_TABLE);
    wb = bs_table(b)->GetWeakRef(ss->_pools, OT_TABLE);
  }
  EXPECT_TRUE(alive(wa) && alive(wb)); // counting alone cannot free them
  // finalizing the first the walk reaches frees the other at once: the pair counts 1
  EXPECT_EQ(ss->CollectGarbage(v), 1);
  EXPECT_FALSE(alive(wa));
  EXPECT_FALSE(alive(wb));
  EXPECT_EQ(ss->CollectGarbage(v), 0);
}

TEST_F(BsVMTest, CollectorKeepsEverythingReachable)
{
  // reachable from the root table, the registry, the stack, a native reference and a
  // closure held by a class; each also in a cycle of its own
  auto cycle = [&]() {
    // The table and the array hold each other, so even a pair without any root survives until the
    // collector runs. That makes the garbage pair below a fair contrast to the rooted ones.
    BSObjectPtr a(BSTable::Create(ss, 0)), b(BSArray::Create(ss, 0));
    bs_table(a)->NewSlot(str("b"), b);
    bs_array(b)->Append(a);
    return a;
  };
  std::vector<BSObjectPtr> weak;
  auto track = [&](const BSObjectPtr &t) { weak.push_back(BSObjectPtr(bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE))); };
  {
    BSObjectPtr r = cycle(), g = cycle(), s = cycle(), n = cycle(), k = cycle();
    // The order of these calls fixes the indexes used later: 0 to 4 are r, g, s, n and k, and the
    // garbage pair becomes 5.
    track(r), track(g), track(s), track(n), track(k);
    bs_table(v->_roottable)->NewSlot(str("r"), r);
    bs_table(ss->_registry)->NewSlot(str("g"), g);
    v->Push(s);
    ss->_refs.AddRef(n);
    BSObjectPtr cls(BSClass::Create(ss, nullptr));
    // k gets no root of its own. Once the local handles are gone it can be reached only by way of
    // inst, which is stored in the root table below.
    bs_class(cls)->NewSlot(ss, str("k"), k, false);
    BSObjectPtr inst(bs_class(cls)->CreateInstance());
    bs_table(v->_roottable)->NewSlot(str("inst"), inst);
    BSObjectPtr garbage = cycle();
    track(garbage);
  }
  BSInteger freed = ss->CollectGarbage(v);
  EXPECT_EQ(freed, 1); // only the garbage pair
  for (size_t i = 0; i < 5; i++)
    EXPECT_TRUE(alive(weak[i])) << i;
  EXPECT_FALSE(alive(weak[5]));
  // Marks must be gone after a pass. SetMark reports false on an object that is already marked, so
  // a leftover mark would make the next walk take it for visited.
  for (BSCollectable *c = ss->_chain; c; c = c->_next)
    EXPECT_FALSE(c->IsMarked());
  // everything is still intact: a second pass frees nothing
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  // The stack slot and the native reference were this test's own roots, so it gives them back;
  // weak[3] is n.
  v->Pop();
  ss->_refs.Release(bs_resolve_weakref(weak[3]));
}

TEST_F(BsVMTest, WeakReferencesDoNotKeepACycle)
{
  BSObjectPtr w;
  {
    BSObjectPtr a(BSTable::Create(ss, 0)), b(BSTable::Create(ss, 0));
    bs_table(a)->NewSlot(I(1), b);
    bs_table(b)->NewSlot(I(1), a);
    w = bs_table(a)->GetWeakRef(ss->_pools, OT_TABLE);
    // The registry makes the weak reference itself reachable, which must not count as reaching its
    // target.
    bs_table(ss->_registry)->NewSlot(str("weak"), w);
  }
  EXPECT_TRUE(alive(w));
  ss->CollectGarbage(v);
  EXPECT_FALSE(alive(w));
  BSObjectPtr out;
  // The entry outlives its target: Get still finds the key and returns true, but reads the dead
  // weak reference as null.
  EXPECT_TRUE(bs_table(ss->_registry)->Get(str("weak"), out));
  EXPECT_EQ(out._type, OT_NULL);
}

TEST_F(BsVMTest, ResurrectionHandsTheUnreachableOverAlive)
{
  BSObjectPtr wa, wb;
  {
    BSObjectPtr a(BSTable::Create(ss, 0)), b(BSTable::Create(ss, 0));
    bs_table(a)->NewSlot(I(1), b);
    bs_table(b)->NewSlot(I(1), a);
    wa = bs_table(a)->GetWeakRef(ss->_pools, OT_TABLE);
    wb = bs_table(b)->GetWeakRef(ss->_pools, OT_TABLE);
  }
  // The call leaves one value on the stack whatever it finds, so the old top is noted to check for
  // exactly one push.
  BSInteger top = v->_top;
  // This count is of objects, so the cycle gives 2, where CollectGarbage reports 1 for the same
  // shape.
  EXPECT_EQ(ss->ResurrectUnreachable(v), 2);
  ASSERT_EQ(v->_top, top + 1);
  ASSERT_EQ(v->Top()._type, OT_ARRAY);
  EXPECT_EQ(bs_array(v->Top())->Size(), 2);
  for (BSCollectable *c = ss->_chain; c; c = c->_next)
    EXPECT_FALSE(c->IsMarked());
  EXPECT_TRUE(alive(wa) && alive(wb));
  v->Pop(); // the array was their last holder; the cycle is garbage again
  EXPECT_TRUE(alive(wa));
  EXPECT_EQ(ss->CollectGarbage(v), 1);
  EXPECT_FALSE(alive(wa));
  // With nothing unreachable the result is 0, yet a null is pushed in place of the array, so the
  // caller still has to pop.
  EXPECT_EQ(ss->ResurrectUnreachable(v), 0);
  EXPECT_EQ(v->Top()._type, OT_NULL);
  v->Pop();
}

TEST_F(BsVMTest, AnUnreachableObjectHeldNativelySurvivesCollectionEmptied)
{
  BSObjectPtr a(BSTable::Create(ss, 0)), b(BSTable::Create(ss, 0));
  bs_table(a)->NewSlot(I(1), b);
  bs_table(b)->NewSlot(I(1), a);
  BSObjectPtr wb(bs_table(b)->GetWeakRef(ss->_pools, OT_TABLE));
  // From here b is held only by a's slot. Finalizing a nulls that slot, which takes b's count to 0
  // and frees it.
  b.Null();
  ss->CollectGarbage(v);                  // a is only held by this test's handle, outside the roots
  EXPECT_EQ(bs_table(a)->CountUsed(), 1); // finalized: its slots are null, the count stays
  EXPECT_FALSE(alive(wb));
  BSObjectPtr c(BSTable::Create(ss, 0));
  a.Null();                            // unlinks itself from a valid chain
  EXPECT_EQ(ss->CollectGarbage(v), 1); // c, held the same way, is visited and kept
  // The pass must leave the count exactly at this handle's one reference, with no mark or extra
  // reference in it.
  EXPECT_EQ(bs_table(c)->_refcount, 1u);
}

namespace
{
int hook_runs = 0;
BSInteger count_hook(BSUserPointer, BSInteger)
{
  hook_runs++;
  return 0;
}
} // namespace

TEST(BsSharedState, ClosingFreesCyclesAndObjectsStillHeldOutside)
{
  // The allocation count before opening is the baseline; coming back to it after bs_close shows
  // that the cycle, the class and the instance were all freed.
  int before = get_mem_ptr_count();
  HBRINSELVM vm = bs_open(64);
  BSSharedState *ss = vm->_sharedstate;
  {
    BSObjectPtr a(BSTable::Create(ss, 0)), b(BSTable::Create(ss, 0));
    bs_table(a)->NewSlot(I(1), b);
    bs_table(b)->NewSlot(I(1), a);
    bs_table(vm->_roottable)->NewSlot(I(2), a);
  }
  // an instance whose handle outlives the family: released regardless, without a hang
  BSObjectPtr cls(BSClass::Create(ss, nullptr));
  BSObjectPtr held(bs_class(cls)->CreateInstance());
  // One counter serves three hooks, on the instance, the shared state and the VM. The expected 3
  // below is one run of each.
  bs_instance(held)->_hook = count_hook;
  ss->_releasehook = count_hook;
  vm->_releasehook = count_hook;
  hook_runs = 0;
  HBSOBJECT leak = held; // the handle must not touch the freed object afterwards
  // The tag is overwritten directly instead of calling Null(). The object's count stays raised, so
  // it still looks held when the family closes, and the handle's destructor will not release
  // memory that bs_close has freed.
  held._type = OT_NULL;
  cls._type = OT_NULL;
  bs_close(vm);
  EXPECT_EQ(hook_runs, 3);
  EXPECT_EQ(get_mem_ptr_count(), before);
  (void)leak;
}

TEST(BsSharedState, ThreadsShareTheFamilyAndSourceNamesOutliveThem)
{
  int before = get_mem_ptr_count();
  HBRINSELVM vm = bs_open(64);
  BSSharedState *ss = vm->_sharedstate;
  // Declared outside the block so that the pointer can be compared after the thread that interned
  // it is gone.
  const BSChar *name;
  {
    BSObjectPtr th(bs_new<BSVM>(ss->_pools, ss));
    ASSERT_TRUE(bs_thread(th)->Init(vm, 32));
    // A new thread takes over the root table of the VM passed to Init, so globals are shared and
    // not copied.
    EXPECT_EQ(bs_thread(th)->_roottable._val.table, bs_table(vm->_roottable));
    name = bs_thread(th)->InternSourceName("t.brn");
  }
  // Comparing addresses, not text, shows that the name interned through the dead thread is still
  // the same stored string.
  EXPECT_EQ(vm->InternSourceName("t.brn"), name); // kept by the root VM
  bs_close(vm);
  EXPECT_EQ(get_mem_ptr_count(), before);
}
