// Arrays and the vector rules, closures, native closures, outers, userdata and generators.
#include "bs_fixture.h"
#include "bsarray.h"
#include "bsclass.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsgenerator.h"
#include "bstable.h"
#include "bsuserdata.h"

namespace
{
BSObjectPtr I(BSInteger i) { return BSObjectPtr(i); }

// Anything that is not an integer comes back as -999, so a stray null or string shows up as a
// mismatch instead of being read as a number. Reads go through Get, so weak references are
// resolved first.
std::vector<BSInteger> ints(BSArray *a)
{
  std::vector<BSInteger> r;
  for (BSInteger i = 0; i < a->Size(); i++)
  {
    BSObjectPtr o;
    a->Get(i, o);
    r.push_back(o._type == OT_INTEGER ? bs_integer(o) : -999);
  }
  return r;
}

// Builds a prototype by hand, without the compiler. Only the counts of outers and defaults vary.
// The stack size of 3 has to agree with the generator test, whose frame spans slots 10 to 12.
BSFunctionProto *simple_proto(BSSharedState *ss, BSInteger nouters = 0, BSInteger ndefaults = 0)
{
  BSFunctionProto *f = BSFunctionProto::Create(ss, 0, 1, 0, 1, 0, nouters, 0, 0, ndefaults);
  f->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
  f->_stacksize = 3;
  return f;
}
} // namespace

TEST_F(BsVMTest, ArrayCapacityDoublesOnAppendAndGrowsByOneOnInsert)
{
  BSObjectPtr h(BSArray::Create(ss, 0));
  BSArray *a = bs_array(h);
  EXPECT_EQ(a->_values.capacity(), 0u);
  std::vector<BSUnsignedInteger> caps;
  for (int i = 0; i < 9; i++)
  {
    a->Append(I(i));
    caps.push_back(a->_values.capacity());
  }
  // The first append reserves 4. The fifth finds the vector full and doubles it to 8, and the
  // ninth doubles it again to 16.
  std::vector<BSUnsignedInteger> want = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  EXPECT_EQ(caps, want);

  BSObjectPtr h2(BSArray::Create(ss, 8)); // exactly 8
  EXPECT_EQ(bs_array(h2)->_values.capacity(), 8u);
  // The vector is full at 8, so this insert must grow it. It goes to 9, where an append would have
  // gone to 16.
  EXPECT_TRUE(bs_array(h2)->Insert(0, I(1)));
  EXPECT_EQ(bs_array(h2)->_values.capacity(), 9u);
  EXPECT_EQ(bs_array(h2)->Size(), 9);
}

TEST_F(BsVMTest, ArraysShrinkAtAQuarterAboveFourElements)
{
  BSObjectPtr h(BSArray::Create(ss, 32));
  BSArray *a = bs_array(h);
  // Stops at 9, one above a quarter of 32, so the capacity must still be untouched.
  while (a->Size() > 9)
    a->Pop();
  EXPECT_EQ(a->_values.capacity(), 32u);
  a->Pop(); // 8 <= 32 / 4
  EXPECT_EQ(a->_values.capacity(), 8u);
  BSObjectPtr h2(BSArray::Create(ss, 64));
  // 4 is well under a quarter of 64, so only the four-element floor keeps the capacity here.
  bs_array(h2)->Resize(4); // 4 elements never shrink
  EXPECT_EQ(bs_array(h2)->_values.capacity(), 64u);
  // Growing by Resize takes exactly the size asked for, 100, and not the next doubling, 128.
  bs_array(h2)->Resize(100);
  EXPECT_EQ(bs_array(h2)->_values.capacity(), 100u);
}

TEST_F(BsVMTest, ArrayIndexRules)
{
  BSObjectPtr h(BSArray::Create(ss, 0));
  BSArray *a = bs_array(h);
  for (BSInteger i = 1; i <= 3; i++)
    a->Append(I(i));
  // The rows run in order on one array, so each row starts from the `after` of the row before it.
  // Rejected calls must leave the contents as they were. Moving or adding a row changes what the
  // later ones expect.
  struct Case
  {
    const char *what;
    bool (*op)(BSArray *);
    bool ok;
    std::vector<BSInteger> after;
  } cases[] = {
    {"remove 3", [](BSArray *x) { return x->Remove(3); }, false, {1, 2, 3}},
    {"remove -1", [](BSArray *x) { return x->Remove(-1); }, false, {1, 2, 3}},
    {"insert 4", [](BSArray *x) { return x->Insert(4, I(9)); }, false, {1, 2, 3}},
    {"insert -1", [](BSArray *x) { return x->Insert(-1, I(9)); }, false, {1, 2, 3}},
    {"set 3", [](BSArray *x) { return x->Set(3, I(9)); }, false, {1, 2, 3}},
    {"remove 0", [](BSArray *x) { return x->Remove(0); }, true, {2, 3}},
    {"insert at size appends", [](BSArray *x) { return x->Insert(2, I(4)); }, true, {2, 3, 4}},
    {"insert 1", [](BSArray *x) { return x->Insert(1, I(7)); }, true, {2, 7, 3, 4}},
    {"set 0", [](BSArray *x) { return x->Set(0, I(5)); }, true, {5, 7, 3, 4}},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(c.op(a), c.ok) << c.what;
    EXPECT_EQ(ints(a), c.after) << c.what;
  }
  BSObjectPtr out;
  // The rows leave four elements, so 4 is the first index past the end.
  EXPECT_FALSE(a->Get(4, out));
  EXPECT_FALSE(a->Get(-1, out));
}

TEST_F(BsVMTest, ArrayReadsResolveWeakReferencesAndCloneCopies)
{
  BSObjectPtr h(BSArray::Create(ss, 0));
  BSArray *a = bs_array(h);
  {
    // `t` and the inner `out` are the only strong references to this table. Both end with the
    // block, so the reads below find a dead target.
    BSObjectPtr t(BSTable::Create(ss, 0));
    a->Append(BSObjectPtr(bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE)));
    BSObjectPtr out;
    a->Get(0, out);
    // Get hands out the table itself, not the weak reference stored in the element.
    EXPECT_EQ(out._val.table, bs_table(t));
  }
  BSObjectPtr out, k;
  a->Get(0, out);
  EXPECT_EQ(out._type, OT_NULL);
  // A null position starts the walk. The result, 1, is the position to pass in next.
  EXPECT_EQ(a->Next(BSObjectPtr(), k, out), 1);
  EXPECT_EQ(out._type, OT_NULL);
  EXPECT_EQ(a->_values[0]._type, OT_WEAKREF); // the write stored the weak reference
  a->Append(I(5));
  // Source and destination are the same array, so the count must be taken before it grows: 2
  // elements become 4, and the 5 from index 1 is repeated at index 3.
  a->Extend(a);
  EXPECT_EQ(a->Size(), 4);
  BSObjectPtr c(a->Clone());
  EXPECT_EQ(bs_array(c)->Size(), 4);
  EXPECT_EQ(bs_array(c)->_values[3]._val.integer, 5);
  // Position 4 equals the size, and -1 marks the end of the walk.
  EXPECT_EQ(a->Next(BSObjectPtr(I(4)), k, out), -1);
}

TEST_F(BsVMTest, ClosureHoldsItsValuesInItsOwnBlock)
{
  BSObjectPtr proto(simple_proto(ss, 2, 1));
  BSObjectPtr root(BSTable::Create(ss, 0));
  BSWeakRef *rootw = bs_table(root)->GetWeakRef(ss->_pools, OT_TABLE);
  BSObjectPtr ch(BSClosure::Create(ss, bs_funcproto(proto), rootw));
  BSClosure *c = bs_closure(ch);
  // The outers start right behind the object and the defaults follow the two outers, all in one
  // allocation. A change to the outer count therefore moves the defaults too.
  EXPECT_EQ(reinterpret_cast<char *>(c->_outers), reinterpret_cast<char *>(c) + sizeof(BSClosure));
  EXPECT_EQ(c->_defaults, c->_outers + 2);
  EXPECT_EQ(c->_outers[1]._type, OT_NULL);
  c->_outers[0] = I(1);
  c->_defaults[0] = I(2);
  BSObjectPtr env(BSTable::Create(ss, 0)), cls(BSClass::Create(ss, nullptr));
  c->SetEnv(bs_table(env)->GetWeakRef(ss->_pools, OT_TABLE));
  c->SetBase(bs_class(cls));
  BSObjectPtr clh(c->Clone());
  BSClosure *cl = bs_closure(clh);
  EXPECT_EQ(cl->_function, c->_function);
  EXPECT_EQ(cl->_root, rootw);
  EXPECT_EQ(cl->_environment, c->_environment);
  // The base is the one field checked here that the clone does not take over. Function, root,
  // environment, outers and defaults all carry across.
  EXPECT_EQ(cl->_base, nullptr);
  EXPECT_EQ(bs_integer(cl->_outers[0]), 1);
  EXPECT_EQ(bs_integer(cl->_defaults[0]), 2);
  // Finalize drops the held values while `ch` still keeps the closure alive, so its fields can be
  // read afterwards.
  c->Finalize();
  EXPECT_EQ(c->_outers[0]._type, OT_NULL);
  EXPECT_EQ(c->_defaults[0]._type, OT_NULL);
  EXPECT_EQ(c->_function, bs_funcproto(proto)); // kept by finalisation
}

TEST_F(BsVMTest, NativeClosureCopiesEverythingOnClone)
{
  BSObjectPtr h(BSNativeClosure::Create(
    ss, [](HBRINSELVM) -> BSInteger { return 0; }, 3));
  BSNativeClosure *nc = bs_nativeclosure(h);
  EXPECT_EQ(nc->_nouters, 3u);
  nc->_outers[2] = I(7);
  nc->_name = str("fn");
  nc->_paramscheck = -2;
  ASSERT_TRUE(CompileTypemask(nc->_typemasks, "t|s"));
  BSObjectPtr ch(nc->Clone());
  BSNativeClosure *c = bs_nativeclosure(ch);
  EXPECT_EQ(c->_function, nc->_function);
  EXPECT_EQ(bs_integer(c->_outers[2]), 7);
  EXPECT_EQ(c->_name._val.string, nc->_name._val.string);
  EXPECT_EQ(c->_paramscheck, -2);
  // The two types joined by the bar describe one parameter, so they give one mask with both bits
  // set, not two entries.
  ASSERT_EQ(c->_typemasks.size(), 1u);
  EXPECT_EQ(c->_typemasks[0], BSInteger(BS_RT_TABLE | BS_RT_STRING));
}

TEST_F(BsVMTest, OuterPointsAtItsSlotUntilClosed)
{
  BSObjectPtr slot(I(4));
  BSObjectPtr oh(BSOuter::Create(ss, &slot));
  BSOuter *o = bs_outer(oh);
  EXPECT_FALSE(o->IsClosed());
  *o->_slot = I(5);
  // While open, the outer owns no value of its own: a write through `_slot` lands in the variable
  // it points at.
  EXPECT_EQ(bs_integer(slot), 5);
  // Close takes the value, 5, into the outer and points `_slot` at it. The later write of 6 to the
  // variable no longer reaches it.
  o->Close();
  EXPECT_TRUE(o->IsClosed());
  slot = I(6);
  EXPECT_EQ(bs_integer(*o->_slot), 5);
  o->Finalize();
  EXPECT_EQ(o->_value._type, OT_NULL);
}

namespace
{
// The hook is a plain function pointer and cannot capture, so it reports through these two
// variables.
BSInteger hook_size = 0;
BSUserPointer hook_payload = nullptr;
BSInteger record_hook(BSUserPointer p, BSInteger size)
{
  hook_payload = p;
  hook_size = size;
  return 0;
}
} // namespace

TEST_F(BsVMTest, UserdataRecordsSizePlusEightAndCallsItsHook)
{
  BSObjectPtr h(BSUserData::Create(ss, 16));
  BSUserData *u = bs_userdata(h);
  // 16 bytes asked for plus 8 gives 24, and the hook is told the same 24.
  EXPECT_EQ(u->_size, 24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(u->Payload()) % 8, 0u);
  memset(u->Payload(), 0x5A, 24); // the whole recorded size is ours
  u->_hook = record_hook;
  // Saved now because `u` dangles once the handle is cleared.
  BSUserPointer payload = u->Payload();
  hook_size = 0;
  // Drops the last reference, which destroys the userdata and runs the hook at once.
  h.Null();
  EXPECT_EQ(hook_size, 24);
  EXPECT_EQ(hook_payload, payload);
}

TEST_F(BsVMTest, GeneratorHoldsThisWeaklyAndMovesItsTraps)
{
  BSObjectPtr proto(simple_proto(ss));
  BSObjectPtr ch(BSClosure::Create(ss, bs_funcproto(proto), bs_table(v->_roottable)->GetWeakRef(ss->_pools, OT_TABLE)));
  BSObjectPtr gh(BSGenerator::Create(ss, bs_closure(ch)));
  BSGenerator *g = bs_generator(gh);

  v->_top = 10;
  // The frame is entered directly, with no call made, so the closure and instruction pointer are
  // filled in by hand below. Its base is 10 and its top 13, matching the prototype's stack size of
  // 3.
  ASSERT_TRUE(v->EnterFrame(10, 13, false));
  v->ci->_closure = ch;
  v->ci->_ip = bs_funcproto(proto)->_instructions;
  BSWeakRef *thisweak;
  {
    BSObjectPtr self(BSTable::Create(ss, 0));
    thisweak = bs_table(self)->GetWeakRef(ss->_pools, OT_TABLE);
    v->GetAt(10) = self;
  }
  // Keeps the weak reference object itself alive, so it can still be asked about its target after
  // the table has died.
  BSObjectPtr keepweak(thisweak);
  v->GetAt(11) = I(5);
  v->GetAt(12) = str("s");
  v->_etraps.push_back(BSExceptionTrap(10, 12, nullptr, 1));
  v->_etraps.push_back(BSExceptionTrap(10, 13, nullptr, 2));
  // Tells the frame that the two topmost traps are its own, so Yield knows how many to take.
  v->ci->_etraps = 2;

  ASSERT_TRUE(g->Yield(v, 3));
  EXPECT_EQ(g->_state, BSGenerator::eSuspended);
  EXPECT_EQ(bs_resolve_weakref(keepweak)._type, OT_NULL); // `this` went with its last strong reference
  for (int i = 10; i < 13; i++)
    EXPECT_EQ(v->GetAt(i)._type, OT_NULL);
  EXPECT_EQ(v->_etraps.size(), 0u);
  ASSERT_EQ(g->_etraps.size(), 2u);
  EXPECT_EQ(g->_etraps[0]._extarget, 2); // the topmost first
  // Stored relative to the frame base: 13 - 10 = 3. That lets the generator resume at another
  // base.
  EXPECT_EQ(g->_etraps[0]._stacksize, 3);
  EXPECT_EQ(g->_ci._generator, nullptr);

  EXPECT_FALSE(g->Yield(v, 3));
  EXPECT_STREQ(bs_stringval(v->_lasterror), "internal vm error, yielding dead generator");
  // Yield emptied the frame but did not leave it. Leaving puts the top back to 10, which is where
  // Resume then places its new frame.
  v->LeaveFrame();
  EXPECT_EQ(v->_top, 10);

  // resume into slot 5 of the outer level
  ASSERT_TRUE(g->Resume(v, v->GetAt(5)));
  EXPECT_EQ(g->_state, BSGenerator::eRunning);
  EXPECT_EQ(v->_stackbase, 10);
  EXPECT_EQ(v->GetAt(10)._type, OT_NULL); // `this` died meanwhile
  EXPECT_EQ(bs_integer(v->GetAt(11)), 5);
  EXPECT_STREQ(bs_stringval(v->GetAt(12)), "s");
  // Resume moves the saved values back to the stack and leaves null behind, so the generator holds
  // no second reference.
  EXPECT_EQ(g->_stack[1]._type, OT_NULL);
  EXPECT_EQ(v->ci->_generator, g);
  EXPECT_EQ(v->ci->_target, 5);
  ASSERT_EQ(v->_etraps.size(), 2u);
  EXPECT_EQ(v->_etraps[0]._extarget, 1); // back in their order
  // Made absolute again for the new base: 10 + 3 = 13.
  EXPECT_EQ(v->_etraps[1]._stacksize, 13);

  EXPECT_FALSE(g->Resume(v, v->GetAt(5)));
  EXPECT_STREQ(bs_stringval(v->_lasterror), "resuming active generator");
  // The resumed traps are back on the VM's list, and the test clears them itself before leaving
  // the frame.
  v->_etraps.resize(0);
  v->LeaveFrame();

  g->Kill();
  EXPECT_FALSE(g->Resume(v, v->GetAt(5)));
  EXPECT_STREQ(bs_stringval(v->_lasterror), "resuming dead generator");
  // The message for a killed generator differs by one word, "a", from the one for a suspended
  // generator above.
  EXPECT_FALSE(g->Yield(v, 1));
  EXPECT_STREQ(bs_stringval(v->_lasterror), "internal vm error, yielding a dead generator");
  v->_top = 0;
}

TEST_F(BsVMTest, VectorCopyAndRemoveKeepCounts)
{
  BSObjectPtrVec a(ss->_pools), b(ss->_pools);
  BSObjectPtr t(BSTable::Create(ss, 0));
  for (int i = 0; i < 5; i++)
    a.push_back(t);
  // Five elements plus the handle `t` make 6. The copy adds five more for 11, and the removal
  // takes one away for 10.
  EXPECT_EQ(bs_table(t)->_refcount, 6u);
  b.copy(a);
  EXPECT_EQ(bs_table(t)->_refcount, 11u);
  a.remove(0);
  EXPECT_EQ(bs_table(t)->_refcount, 10u);
  EXPECT_EQ(a.size(), 4u);
  a.shrinktofit();
  EXPECT_EQ(a.capacity(), 4u);
  a.resize(0);
  a.shrinktofit();
  EXPECT_EQ(a.capacity(), 0u);
  // Emptying `a` released its last four references, which leaves the five in `b` and the handle.
  EXPECT_EQ(bs_table(t)->_refcount, 6u);
}
