// Value handles, reference counts, weak references, delegates, key hashing and equality.
#include "bs_fixture.h"
#include "bsarray.h"
#include "bstable.h"
#include <math.h>

TEST(BsValues, TagsCarryTheirTypeBitAndFlags)
{
  // Each tag is one type bit in the low 24 bits with flags in the top byte: OT_INTEGER is bit 0x2
  // with 0x05 above it. Several types share a name, such as the three that print as "function".
  struct Case
  {
    BSObjectType tag;
    uint32_t value;
    const char *name;
  } cases[] = {
    {OT_NULL, 0x01000001, "null"},
    {OT_INTEGER, 0x05000002, "integer"},
    {OT_FLOAT, 0x05000004, "float"},
    {OT_BOOL, 0x01000008, "bool"},
    {OT_STRING, 0x08000010, "string"},
    {OT_TABLE, 0x0A000020, "table"},
    {OT_ARRAY, 0x08000040, "array"},
    {OT_USERDATA, 0x0A000080, "userdata"},
    {OT_CLOSURE, 0x08000100, "function"},
    {OT_NATIVECLOSURE, 0x08000200, "function"},
    {OT_GENERATOR, 0x08000400, "generator"},
    {OT_USERPOINTER, 0x00000800, "userdata"},
    {OT_THREAD, 0x08001000, "thread"},
    {OT_FUNCPROTO, 0x08002000, "function"},
    {OT_CLASS, 0x08004000, "class"},
    {OT_INSTANCE, 0x0A008000, "instance"},
    {OT_WEAKREF, 0x08010000, "weakref"},
    {OT_OUTER, 0x08020000, "outer"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(uint32_t(c.tag), c.value) << c.name;
    EXPECT_STREQ(GetTypeName(c.tag), c.name) << std::hex << c.value;
    // the flag bits do not change the name
    EXPECT_STREQ(GetTypeName(BSObjectType(bs_raw_type(c.tag))), c.name);
  }
  // These values match no single type: the bit after OT_OUTER's, two type bits together, and none
  // at all. Such tags have no name, so the result is null and callers must expect that.
  EXPECT_EQ(GetTypeName(BSObjectType(0x00040000)), nullptr);
  EXPECT_EQ(GetTypeName(BSObjectType(0x00000003)), nullptr);
  EXPECT_EQ(GetTypeName(BSObjectType(0)), nullptr);
}

TEST(BsValues, ScalarsLiveInThePayload)
{
  BSObjectPtr i(BSInteger(-5)), f(1.5f), b(true), n;
  EXPECT_EQ(i._type, OT_INTEGER);
  EXPECT_EQ(bs_integer(i), -5);
  EXPECT_EQ(f._type, OT_FLOAT);
  EXPECT_EQ(f._val.raw >> 32, 0u); // a float clears the upper half
  EXPECT_EQ(bs_float(f), 1.5f);
  EXPECT_EQ(b._val.raw, 1u);
  EXPECT_EQ(n._type, OT_NULL);
  EXPECT_EQ(n._val.raw, 0u);
  // An integer -1 sets all 64 payload bits. Keys are compared by their whole payload, so leftover
  // upper bits would make two equal floats differ.
  BSObjectPtr x(BSInteger(-1));
  x = 2.0f; // overwriting an integer with a float leaves no stale high bits
  EXPECT_EQ(x._val.raw >> 32, 0u);
}

TEST_F(BsVMTest, CopiesAndAssignmentsCountReferences)
{
  // The raw pointer is not counted, so each number below comes from the handles alone.
  BSTable *t = BSTable::Create(ss, 0);
  {
    BSObjectPtr a(t);
    EXPECT_EQ(t->_refcount, 1u);
    BSObjectPtr b(a);
    EXPECT_EQ(t->_refcount, 2u);
    BSObjectPtr c;
    c = b;
    EXPECT_EQ(t->_refcount, 3u);
    // Overwriting a handle with a scalar releases the object it held.
    c = BSInteger(3);
    EXPECT_EQ(t->_refcount, 2u);
    b.Null();
    EXPECT_EQ(b._type, OT_NULL);
    EXPECT_EQ(t->_refcount, 1u);
    // the handle holding the last reference assigned to itself, directly and through
    // another handle of the same object, keeps the object
    BSObjectPtr &same = a; // named twice, so the compiler sees no mistaken self-assignment
    a = same;
    EXPECT_EQ(t->_refcount, 1u);
    // The raw copy holds no reference, so a has the only one while it is assigned its own object.
    // The assignment must add the new reference before it drops the old one; the other way round
    // the count would reach 0 and free the table.
    HBSOBJECT raw = a;
    a = raw;
    EXPECT_EQ(t->_refcount, 1u);
    // Reading the table after both assignments shows that it is still a live, empty table.
    EXPECT_EQ(t->CountUsed(), 0);
  }
}

TEST_F(BsVMTest, WeakReferenceReadsTheTargetUntilItDies)
{
  BSObjectPtr w;
  {
    BSObjectPtr t(BSTable::Create(ss, 0));
    BSWeakRef *wr = bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE);
    EXPECT_EQ(bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE), wr); // one per object
    // This is the first counted reference to the weak reference object, which is why its count is
    // 1 below.
    w = wr;
    EXPECT_EQ(bs_resolve_weakref(w)._type, OT_TABLE);
    EXPECT_EQ(bs_resolve_weakref(w)._val.table, bs_table(t));
    EXPECT_EQ(wr->_refcount, 1u); // the target does not own it
  }
  EXPECT_EQ(bs_resolve_weakref(w)._type, OT_NULL);
  // A dead target gives a clean null with a zero payload, not the old address under a null tag.
  EXPECT_EQ(bs_resolve_weakref(w)._val.raw, 0u);
}

TEST_F(BsVMTest, ADroppedWeakReferenceIsMadeAfreshLater)
{
  BSObjectPtr t(BSTable::Create(ss, 0));
  {
    // w is the sole owner, so the weak reference is destroyed at the end of the block. It has to
    // clear the table's pointer to it on the way, or the next GetWeakRef would return freed
    // memory.
    BSObjectPtr w(bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE));
  }
  EXPECT_EQ(bs_table(t)->_weakref, nullptr);
  BSObjectPtr w2(bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE));
  EXPECT_EQ(bs_resolve_weakref(w2)._val.table, bs_table(t));
}

TEST_F(BsVMTest, DelegateCyclesAreRefused)
{
  BSObjectPtr a(BSTable::Create(ss, 0)), b(BSTable::Create(ss, 0)), c(BSTable::Create(ss, 0));
  BSTable *ta = bs_table(a), *tb = bs_table(b), *tc = bs_table(c);
  // A table as its own delegate is the shortest cycle.
  EXPECT_FALSE(ta->SetDelegate(ta));
  EXPECT_EQ(ta->_delegate, nullptr);
  EXPECT_TRUE(ta->SetDelegate(tb));
  EXPECT_TRUE(tb->SetDelegate(tc));
  // a leads to b and b to c, so this link would close a ring of three. Looking at a's direct
  // delegate alone would miss it; the whole chain has to be followed.
  EXPECT_FALSE(tc->SetDelegate(ta));
  EXPECT_EQ(tc->_delegate, nullptr);
  EXPECT_EQ(tb->_refcount, 2u); // a's delegate owns b
  EXPECT_TRUE(ta->SetDelegate(nullptr));
  EXPECT_EQ(tb->_refcount, 1u);
  EXPECT_TRUE(tb->SetDelegate(nullptr));
}

TEST_F(BsVMTest, MetamethodsComeFromTheDelegateOnly)
{
  BSObjectPtr t(BSTable::Create(ss, 0)), d(BSTable::Create(ss, 0)), dd(BSTable::Create(ss, 0));
  // Integers stand in for functions, because the lookup is tested and nothing is called; the value
  // tells which table answered.
  bs_table(dd)->NewSlot(str("_get"), BSObjectPtr(BSInteger(2)));
  bs_table(d)->SetDelegate(bs_table(dd));
  BSObjectPtr res;
  // Without a delegate there is nowhere to look, so the lookup fails.
  EXPECT_FALSE(bs_table(t)->GetMetaMethod(v, MT_GET, res));
  bs_table(t)->SetDelegate(bs_table(d));
  EXPECT_FALSE(bs_table(t)->GetMetaMethod(v, MT_GET, res)); // the delegate's delegate is not asked
  bs_table(d)->NewSlot(str("_get"), BSObjectPtr(BSInteger(1)));
  EXPECT_TRUE(bs_table(t)->GetMetaMethod(v, MT_GET, res));
  EXPECT_EQ(bs_integer(res), 1);
  bs_table(t)->SetDelegate(nullptr);
  bs_table(d)->SetDelegate(nullptr);
}

TEST_F(BsVMTest, KeysHashByKind)
{
  BSObjectPtr s = str("abc");
  BSObjectPtr t(BSTable::Create(ss, 0));
  // Floats are cut towards zero before hashing, so 1.7 gives 1 and -2.9 gives -2. NaN and values
  // beyond the 64-bit range all give 0x8000000000000000, whatever their sign, and -2^63 reaches
  // the same number as an ordinary conversion.
  struct Case
  {
    BSObjectPtr key;
    BSHash hash;
  } cases[] = {
    {BSObjectPtr(BSInteger(7)), 7},
    {BSObjectPtr(BSInteger(-1)), ~BSHash(0)},
    {BSObjectPtr(true), 1},
    {BSObjectPtr(1.0f), 1},
    {BSObjectPtr(1.7f), 1},
    {BSObjectPtr(-2.9f), BSHash(-2)},
    {BSObjectPtr(NAN), 0x8000000000000000ull},
    {BSObjectPtr(1e30f), 0x8000000000000000ull},
    {BSObjectPtr(-1e30f), 0x8000000000000000ull},
    {BSObjectPtr(-9.2233720368547758e18f), 0x8000000000000000ull},
    {s, 0x68452CE0016D9863ull},
  };
  for (const Case &c : cases)
    EXPECT_EQ(HashObj(c.key), c.hash) << GetTypeName(c.key);
  // Objects hash by address, shifted right by 4 bits.
  EXPECT_EQ(HashObj(t), BSHash(BSInteger(t._val.raw) >> 4));
  BSObjectPtr up((BSUserPointer)(uintptr_t)0xF0000000000000F0ull);
  // The top bit is copied downwards: 0xF0...F0 becomes 0xFF...0F, where an unsigned shift would
  // give 0x0F...0F.
  EXPECT_EQ(HashObj(up), 0xFF0000000000000Full); // arithmetic shift
}

TEST_F(BsVMTest, KeysAreEqualOnlyWithTagAndPayload)
{
  BSObjectPtr t(BSTable::Create(ss, 0));
  BSTable *tt = bs_table(t);
  tt->NewSlot(BSObjectPtr(BSInteger(2)), str("int"));
  BSObjectPtr out;
  // 2.0f hashes to the same bucket as integer 2, so it is the tag that makes this lookup fail.
  EXPECT_FALSE(tt->Get(BSObjectPtr(2.0f), out));
  tt->NewSlot(BSObjectPtr(2.0f), str("float"));
  tt->NewSlot(BSObjectPtr(0.0f), str("zero"));
  // 0.0f and -0.0f are equal to the == operator and hash alike, but their sign bits differ. Keys
  // compare by payload bits, so they are two keys.
  EXPECT_FALSE(tt->Get(BSObjectPtr(-0.0f), out));
  EXPECT_TRUE(tt->Get(BSObjectPtr(BSInteger(2)), out));
  EXPECT_STREQ(bs_stringval(out), "int");
  EXPECT_TRUE(tt->Get(BSObjectPtr(2.0f), out));
  EXPECT_STREQ(bs_stringval(out), "float");
  EXPECT_FALSE(tt->Get(BSObjectPtr(true), out)); // bool 1 is not integer 1
  EXPECT_EQ(tt->CountUsed(), 3);
}

TEST_F(BsVMTest, CollectableObjectsJoinAndLeaveTheChain)
{
  // Set-up has already put objects on the chain, so head is not null and can be asked for its
  // _prev later.
  BSCollectable *head = ss->_chain;
  BSObjectPtr a(BSArray::Create(ss, 0));
  // New objects join at the front, so the chain runs from the newest to the oldest.
  EXPECT_EQ(ss->_chain, static_cast<BSCollectable *>(bs_array(a)));
  EXPECT_EQ(bs_array(a)->_next, head);
  EXPECT_EQ(head->_prev, static_cast<BSCollectable *>(bs_array(a)));
  // Creating b before dropping a puts a between b and head, so removing it has to mend the links
  // on both sides.
  BSObjectPtr b(BSArray::Create(ss, 0));
  a.Null(); // from the middle of the chain
  EXPECT_EQ(bs_array(b)->_next, head);
  EXPECT_EQ(head->_prev, static_cast<BSCollectable *>(bs_array(b)));
  b.Null();
  EXPECT_EQ(ss->_chain, head);
  EXPECT_EQ(head->_prev, nullptr);
}

TEST_F(BsVMTest, UnMarkClearsTheMarkAndTheHighBits)
{
  BSObjectPtr a(BSArray::Create(ss, 0));
  BSArray *arr = bs_array(a);
  // SetMark returns true only when it sets the mark, which lets a walk tell a first visit from a
  // repeated one.
  EXPECT_TRUE(arr->SetMark());
  EXPECT_FALSE(arr->SetMark());
  EXPECT_TRUE(arr->IsMarked());
  // This sets bits 32 and 33, above the count. UnMark must clear them together with the mark and
  // leave the single reference.
  arr->_refcount |= 0x300000000ull;
  arr->UnMark();
  EXPECT_EQ(arr->_refcount, 1u);
}
