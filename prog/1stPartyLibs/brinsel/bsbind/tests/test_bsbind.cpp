// The binding library's handles: each holds one reference while it lives; a slot fetch never
// raises and leaves the stack and the last error as they were.
#include <bsbind.h>

#include <gtest/gtest.h>

namespace
{
struct Handles : ::testing::Test
{
  void SetUp() override { v = bs_open(1024); }
  void TearDown() override
  {
    // Every test must end with a balanced stack; the tests' local handles are already destroyed
    // here, before bs_close ends the VM they release into.
    EXPECT_EQ(bs_gettop(v), 0);
    bs_close(v);
  }
  HBRINSELVM v = nullptr;
};
} // namespace

TEST_F(Handles, TablesArraysAndTheRootTable)
{
  HBSOBJECT arr;
  {
    Bsbind::Array a(v, 3);
    arr = a.getObject();
    EXPECT_EQ(arr._type, OT_ARRAY);
    EXPECT_EQ(bs_getrefcount(v, &arr), 1u) << "the handle's reference is the only one";
    a.push();
    EXPECT_EQ(bs_getsize(v, -1), 3);
    for (BSInteger i = 0; i < 3; i++)
    {
      // The lookup swaps the key for the value, so one pop per turn brings the array back to the
      // top for the next index.
      bs_pushinteger(v, i);
      ASSERT_EQ(bs_get(v, -2), BS_OK);
      EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
      bs_poptop(v);
    }
    // The count goes from 1 to 2 here and back to 1 when the handle dies; without this reference
    // the array could be gone before the count is read.
    bs_addref(v, &arr); // an observer's own reference, to see the handle's go
    bs_poptop(v);
  }
  EXPECT_EQ(bs_getrefcount(v, &arr), 1u) << "destroying the handle dropped its reference";
  bs_release(v, &arr);

  Bsbind::Table t(v);
  EXPECT_EQ(t.getType(), OT_TABLE);
  Bsbind::RootTable root(v);
  bs_pushroottable(v);
  HBSOBJECT r;
  bs_getstackobj(v, -1, &r);
  bs_poptop(v);
  // Comparing the table pointers proves the handle holds the root table itself and not a copy.
  EXPECT_EQ(root.getObject()._val.table, r._val.table);
  EXPECT_EQ(&root.getObjectRef(), &root.getObjectRef());
}

TEST_F(Handles, SlotFetchRaisesNothing)
{
  Bsbind::RootTable root(v);
  root.push();
  bs_pushstring(v, "present", -1);
  bs_pushinteger(v, 7);
  bs_newslot(v, -3, BSFalse);
  bs_poptop(v);
  // Plants a known error before the two failing lookups, so that one which raised its own would
  // show as a changed text.
  bs_throwerror(v, "earlier error");

  Bsbind::Object missing = root.getSlot("absent");
  EXPECT_TRUE(missing.isNull());
  Bsbind::Object raw_missing = root.getSlot("absent", true);
  EXPECT_TRUE(raw_missing.isNull());
  bs_getlasterror(v);
  const BSChar *e = nullptr;
  bs_getstring(v, -1, &e);
  EXPECT_STREQ(e, "earlier error") << "the last error is unchanged";
  bs_poptop(v);

  Bsbind::Object present = root.getSlot("present");
  EXPECT_EQ(present.getType(), OT_INTEGER);
  EXPECT_EQ(bs_objtointeger(&present.getObjectRef()), 7);
  Bsbind::Object moved = std::move(present);
  // The move empties its source, so only the new handle releases the value.
  EXPECT_TRUE(present.isNull());
  EXPECT_EQ(bs_objtointeger(&moved.getObjectRef()), 7);
  Bsbind::Object empty;
  EXPECT_TRUE(empty.isNull());
}
