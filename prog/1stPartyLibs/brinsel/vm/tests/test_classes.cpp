// Classes: member indices, locking, inheritance, metamethod slots; instances: layout,
// lookups, release hooks, cloning.
#include "bs_fixture.h"
#include "bsclass.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bstable.h"

namespace
{
// Wraps a plain integer as an object, the form that NewSlot, Next and value slots take.
BSObjectPtr I(BSInteger i) { return BSObjectPtr(i); }

class BsClassTest : public BsVMTest
{
protected:
  // Each call builds a new prototype with one return instruction and a new closure on it, so two
  // results never share a pointer and the tests can tell by address which closure ended up in a
  // slot.
  BSObjectPtr closure()
  {
    BSFunctionProto *f = BSFunctionProto::Create(ss, 0, 1, 0, 1, 0, 0, 0, 0, 0);
    f->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
    f->_stacksize = 1;
    // This reference keeps the prototype alive while the closure is created. It is dropped on
    // return, and from then on the closure has to hold the prototype itself.
    BSObjectPtr keep(f);
    return BSObjectPtr(BSClosure::Create(ss, f, bs_table(v->_roottable)->GetWeakRef(ss->_pools, OT_TABLE)));
  }
  // Reads the raw index from the member table, not the value that BSClass::Get would resolve it
  // to. The lookup result is not looked at, so ask for names already added.
  BSObjectPtr member(BSClass *c, const char *name)
  {
    BSObjectPtr idx;
    c->_members->Get(str(name), idx);
    return idx;
  }
};
} // namespace

TEST_F(BsClassTest, MembersGetTaggedIndices)
{
  BSObjectPtr ch(BSClass::Create(ss, nullptr));
  BSClass *c = bs_class(ch);
  BSObjectPtr m = closure();
  EXPECT_TRUE(c->NewSlot(ss, str("a"), I(1), false));
  EXPECT_TRUE(c->NewSlot(ss, str("b"), I(2), false));
  EXPECT_TRUE(c->NewSlot(ss, str("f"), m, false));
  EXPECT_TRUE(c->NewSlot(ss, str("s"), I(3), true)); // static: a method slot
  // The high byte tells the kind, 2 for a field and 1 for a method, and the low part counts within
  // that kind. So "b" is field 1, while "f" starts again at method 0 and the static "s" follows as
  // method 1.
  EXPECT_EQ(bs_integer(member(c, "a")), 0x02000000);
  EXPECT_EQ(bs_integer(member(c, "b")), 0x02000001);
  EXPECT_EQ(bs_integer(member(c, "f")), 0x01000000);
  EXPECT_EQ(bs_integer(member(c, "s")), 0x01000001);
  BSObjectPtr out;
  ASSERT_TRUE(c->Get(str("b"), out));
  EXPECT_EQ(bs_integer(out), 2);
  ASSERT_TRUE(c->Get(str("s"), out));
  EXPECT_EQ(bs_integer(out), 3);
  EXPECT_FALSE(c->Get(str("zz"), out));
  // With no constructor added the index is -1, because 0 is a valid method index.
  EXPECT_EQ(c->_constructoridx, -1);

  std::set<std::string> names;
  BSObjectPtr pos, k, val;
  BSInteger next;
  // Next takes the previous position and returns the following one, or -1 at the end. A null
  // position starts the walk, and pos must be fed back or the loop would stay on the first member.
  while ((next = c->Next(pos, k, val)) != -1)
  {
    // Collecting into a set keeps the test independent of the order in which the table yields its
    // members.
    names.insert(bs_stringval(k));
    if (std::string(bs_stringval(k)) == "a")
    {
      EXPECT_EQ(bs_integer(val), 1);
    }
    pos = next;
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", "f", "s"}));
}

TEST_F(BsClassTest, FirstInstanceLocksTheClassAndItsBases)
{
  BSObjectPtr ah(BSClass::Create(ss, nullptr));
  bs_class(ah)->NewSlot(ss, str("x"), I(1), false);
  BSObjectPtr bh(BSClass::Create(ss, bs_class(ah)));
  BSObjectPtr ch(BSClass::Create(ss, bs_class(bh)));
  BSClass *a = bs_class(ah), *c = bs_class(ch);
  // One instance of the most derived class is enough: the lock has to travel from c through b to
  // a.
  BSObjectPtr ih(c->CreateInstance());
  EXPECT_TRUE(a->_locked && bs_class(bh)->_locked && c->_locked);

  // The cases run in order on the same locked class. What would change the instance layout or a
  // field default is refused, unless it is marked static; methods and metamethods need no room in
  // an instance. "x" is first refused with 2 and then accepted with 5, so 5 is the default seen
  // below.
  struct Case
  {
    const char *what;
    const char *key;
    BSObjectPtr val;
    bool bstatic, ok;
  } cases[] = {
    {"new field on a base", "y", I(1), false, false},
    {"new default for a field", "x", I(2), false, false},
    {"static default for a field", "x", I(5), true, true},
    {"new static member", "st", I(6), true, true},
    {"method", "m", closure(), false, true},
    {"metamethod", "_tostring", closure(), false, true},
  };
  for (const Case &cs : cases)
    EXPECT_EQ(c->NewSlot(ss, str(cs.key), cs.val, cs.bstatic), cs.ok) << cs.what;
  EXPECT_FALSE(a->NewSlot(ss, str("z"), I(1), false));
  // the existing instance keeps its value; later instances get the new default
  EXPECT_EQ(bs_integer(bs_instance(ih)->_values[0]), 1);
  BSObjectPtr i2(c->CreateInstance());
  EXPECT_EQ(bs_integer(bs_instance(i2)->_values[0]), 5);
  // A static member added after the lock lands among the methods, so the number of values per
  // instance does not change.
  EXPECT_TRUE(bs_ismethod(member(c, "st")));
}

TEST_F(BsClassTest, DerivedClassCopiesItsBase)
{
  BSObjectPtr bh(BSClass::Create(ss, nullptr));
  BSClass *b = bs_class(bh);
  BSObjectPtr ctor = closure(), tostr = closure();
  b->NewSlot(ss, str("f"), I(1), false);
  b->NewSlot(ss, str("constructor"), ctor, false);
  b->NewSlot(ss, str("_tostring"), tostr, false);
  b->_udsize = 8;
  b->_typetag = (BSUserPointer)0x1234;
  // The constructor is method 0 although "f" was added before it, since fields are counted apart.
  EXPECT_EQ(b->_constructoridx, 0);
  // Creation takes a snapshot of the base, so everything to be inherited must be set on b before
  // this line.
  BSObjectPtr dh(BSClass::Create(ss, b));
  BSClass *d = bs_class(dh);
  EXPECT_EQ(d->_base, b);
  EXPECT_EQ(d->_constructoridx, 0);
  EXPECT_EQ(d->_udsize, 8);
  EXPECT_EQ(d->_typetag, nullptr); // not inherited
  // Metamethods are copied by reference: both classes point to the same closure.
  EXPECT_EQ(d->_metamethods[MT_TOSTRING]._val.closure, bs_closure(tostr));
  EXPECT_NE(d->_members, b->_members);
  EXPECT_EQ(d->_members->_nodecount, b->_members->_nodecount);
  BSObjectPtr out;
  ASSERT_TRUE(d->Get(str("f"), out));
  EXPECT_EQ(bs_integer(out), 1);
  // members added to the base later do not appear in the derived class
  b->NewSlot(ss, str("later"), I(1), false);
  EXPECT_FALSE(d->Get(str("later"), out));

  // a method added to the derived class is a clone whose base is the parent
  BSObjectPtr m = closure();
  d->NewSlot(ss, str("m"), m, false);
  ASSERT_TRUE(d->Get(str("m"), out));
  EXPECT_NE(out._val.closure, bs_closure(m));
  EXPECT_EQ(out._val.closure->_base, b);
  EXPECT_EQ(bs_closure(m)->_base, nullptr);
}

TEST_F(BsClassTest, MetamethodsLiveOutsideTheMemberTable)
{
  BSObjectPtr ch(BSClass::Create(ss, nullptr));
  BSClass *c = bs_class(ch);
  BSObjectPtr f = closure();
  c->NewSlot(ss, str("_tostring"), f, false);
  c->NewSlot(ss, str("_add"), I(1), false); // not a closure: an ordinary field
  BSObjectPtr out;
  EXPECT_FALSE(c->Get(str("_tostring"), out));
  EXPECT_TRUE(c->Get(str("_add"), out));
  BSObjectPtr k, val;
  BSInteger n = 0;
  // Here the walk starts from integer 0 instead of null. The closure "_tostring" is not visited,
  // which leaves "_add" as the one member counted.
  for (BSInteger pos = 0; (pos = c->Next(I(pos), k, val)) != -1;)
    n++;
  EXPECT_EQ(n, 1);
  BSObjectPtr ih(c->CreateInstance());
  EXPECT_TRUE(bs_instance(ih)->GetMetaMethod(v, MT_TOSTRING, out));
  EXPECT_EQ(out._val.closure, bs_closure(f));
  // "_add" holds an integer, so its metamethod slot stayed empty even though the name matches.
  EXPECT_FALSE(bs_instance(ih)->GetMetaMethod(v, MT_ADD, out));
}

TEST_F(BsClassTest, InstanceLayoutAndLookups)
{
  BSObjectPtr ch(BSClass::Create(ss, nullptr));
  BSClass *c = bs_class(ch);
  c->NewSlot(ss, str("a"), I(10), false);
  c->NewSlot(ss, str("b"), str("bee"), false);
  BSObjectPtr m = closure();
  c->NewSlot(ss, str("m"), m, false);
  c->_udsize = 16;
  BSObjectPtr ih(c->CreateInstance());
  BSInstance *in = bs_instance(ih);
  // sizeof(BSInstance) already has room for one value. Two fields therefore add one more
  // BSObjectPtr, the method "m" adds nothing, and the 16 bytes of user data come last.
  EXPECT_EQ(in->_memsize, sizeof(BSInstance) + sizeof(BSObjectPtr) + 16);
  EXPECT_EQ(in->_userpointer, reinterpret_cast<char *>(in) + in->_memsize - 16);
  // Filling the user area makes an overlap with the values show up in the checks that follow.
  memset(in->_userpointer, 0xEE, 16);
  EXPECT_EQ(in->_delegate, c->_members);
  EXPECT_EQ(bs_integer(in->_values[0]), 10);
  BSObjectPtr out;
  ASSERT_TRUE(in->Get(str("b"), out));
  EXPECT_STREQ(bs_stringval(out), "bee");
  ASSERT_TRUE(in->Get(str("m"), out));
  // In a class without a base the method is stored as passed, not cloned.
  EXPECT_EQ(out._val.closure, bs_closure(m));
  EXPECT_FALSE(in->Get(str("nope"), out));

  BSObjectPtr clh(in->Clone(ss));
  BSInstance *cl = bs_instance(clh);
  EXPECT_EQ(cl->_class, c);
  EXPECT_EQ(cl->_memsize, in->_memsize);
  // The clone's pointer must lead into its own block; a plain copy of the field would still point
  // into the original.
  EXPECT_EQ(cl->_userpointer, reinterpret_cast<char *>(cl) + cl->_memsize - 16);
  cl->_values[0] = I(11);
  EXPECT_EQ(bs_integer(in->_values[0]), 10);

  // InstanceOf follows the base chain upwards: an instance of derived counts as one of c, but not
  // the other way round.
  BSObjectPtr other(BSClass::Create(ss, nullptr)), derived(BSClass::Create(ss, c));
  EXPECT_TRUE(in->InstanceOf(c));
  EXPECT_FALSE(in->InstanceOf(bs_class(other)));
  BSObjectPtr di(bs_class(derived)->CreateInstance());
  EXPECT_TRUE(bs_instance(di)->InstanceOf(c));
  EXPECT_FALSE(in->InstanceOf(bs_class(derived)));

  BSObjectPtr empty(BSClass::Create(ss, nullptr));
  BSObjectPtr ei(bs_class(empty)->CreateInstance());
  EXPECT_EQ(bs_instance(ei)->_memsize, sizeof(BSInstance));
  EXPECT_EQ(bs_instance(ei)->_userpointer, nullptr);
}

TEST_F(BsClassTest, WeakDefaultsReadAsTheirTargets)
{
  BSObjectPtr ch(BSClass::Create(ss, nullptr));
  BSClass *c = bs_class(ch);
  BSObjectPtr t(BSTable::Create(ss, 0));
  c->NewSlot(ss, str("w"), BSObjectPtr(bs_table(t)->GetWeakRef(ss->_pools, OT_TABLE)), false);
  BSObjectPtr ih(c->CreateInstance()), out;
  ASSERT_TRUE(c->Get(str("w"), out));
  EXPECT_EQ(out._val.table, bs_table(t));
  ASSERT_TRUE(bs_instance(ih)->Get(str("w"), out));
  EXPECT_EQ(out._val.table, bs_table(t));
  // Get left a strong reference to the table in out. It has to go before t does, or the table
  // would survive and the weak default would still resolve.
  out.Null();
  t.Null();
  c->Get(str("w"), out);
  EXPECT_EQ(out._type, OT_NULL);
  bs_instance(ih)->Get(str("w"), out);
  EXPECT_EQ(out._type, OT_NULL);
}

namespace
{
// The hook is a plain function without captures, so the test passes it the slot and the target
// through these globals.
BSObjectPtr *rescue_slot = nullptr;
BSInstance *rescue_target = nullptr;
int hook_calls = 0;
BSInteger rescue_hook(BSUserPointer, BSInteger)
{
  hook_calls++;
  if (rescue_slot && rescue_target)
    *rescue_slot = rescue_target; // a new reference: the instance survives
  return 0;
}
BSUserPointer class_hook_tag = nullptr;
BSInteger class_hook(BSUserPointer tag, BSInteger size)
{
  class_hook_tag = tag;
  EXPECT_EQ(size, 0);
  return 0;
}
} // namespace

TEST_F(BsClassTest, ReleaseHookMayKeepTheInstanceAlive)
{
  BSObjectPtr ch(BSClass::Create(ss, nullptr));
  bs_class(ch)->NewSlot(ss, str("a"), I(1), false);
  BSObjectPtr saved;
  {
    BSObjectPtr ih(bs_class(ch)->CreateInstance());
    bs_instance(ih)->_hook = rescue_hook;
    rescue_slot = &saved;
    // A raw pointer that adds no reference, so leaving the block still drops the last one and
    // triggers the hook.
    rescue_target = bs_instance(ih);
    hook_calls = 0;
  }
  EXPECT_EQ(hook_calls, 1);
  ASSERT_EQ(saved._type, OT_INSTANCE);
  EXPECT_EQ(bs_integer(bs_instance(saved)->_values[0]), 1);
  // Must come before saved is cleared, otherwise the hook would store the instance in saved once
  // more.
  rescue_slot = nullptr;
  saved.Null(); // the hook runs again and lets it go
  EXPECT_EQ(hook_calls, 2);
  rescue_target = nullptr;

  bs_class(ch)->_hook = class_hook;
  bs_class(ch)->_typetag = (BSUserPointer)0x77;
  // The instance is gone by now, so ch holds the last reference and clearing it runs the class
  // hook with the type tag.
  ch.Null();
  EXPECT_EQ(class_hook_tag, (BSUserPointer)0x77);
}
