// The blob's buffer rules (growth, short reads, positions, resizing, a blob written into
// itself, the size bound), the C functions that make and read blobs, and the stream methods'
// checks of their this.
#include <gtest/gtest.h>

#include <bsstdblob.h>
#include <cstring>

#include "support/stdvm.h"

namespace
{
TEST(Blob, BufferRules)
{
  StdVM vm;
  BSAllocPools *pools = bs_getallocpools(vm.v);
  BSBlob b(pools, 4);
  EXPECT_EQ(b._allocated, 4);
  // growth: exactly what is needed when twice the size is too little, else twice the size
  EXPECT_EQ(b.Write("0123456789", 10), 10);
  EXPECT_EQ(b.Len(), 10);
  EXPECT_EQ(b._allocated, 10);
  EXPECT_EQ(b.Write("x", 1), 1);
  EXPECT_EQ(b._allocated, 20);
  EXPECT_EQ(b.Len(), 11);
  // reads stop at the end
  char buf[32];
  EXPECT_EQ(b.Seek(8, BS_SEEK_SET), 0);
  EXPECT_EQ(b.Read(buf, 32), 3);
  EXPECT_EQ(std::string(buf, 3), "89x");
  EXPECT_EQ(b.Read(buf, 1), 0);
  EXPECT_TRUE(b.EOS());
  EXPECT_EQ(b.Read(buf, -5), 0);
  // positions
  EXPECT_EQ(b.Seek(1, BS_SEEK_END), -1);
  EXPECT_EQ(b.Seek(-11, BS_SEEK_END), 0);
  EXPECT_EQ(b.Tell(), 0);
  EXPECT_EQ(b.Seek(-1, BS_SEEK_CUR), -1);
  EXPECT_EQ(b.Seek(12, BS_SEEK_SET), -1);
  EXPECT_EQ(b.Seek(0, 7), -1);
  EXPECT_EQ(b.Tell(), 0);
  // a blob written into itself (its buffer moves while it is copied)
  b.Seek(0, BS_SEEK_END);
  EXPECT_EQ(b.Write(b.GetBuf(), b.Len()), 11);
  EXPECT_EQ(std::string((char *)b.GetBuf(), 22), "0123456789x0123456789x");
  // resizing keeps the front and cuts size and position
  EXPECT_TRUE(b.Resize(3));
  EXPECT_EQ(b.Len(), 3);
  EXPECT_EQ(b.Tell(), 3);
  EXPECT_TRUE(b.Resize(8));
  EXPECT_EQ(b.Len(), 3);
  EXPECT_EQ(std::string((char *)b.GetBuf(), 8), std::string("012\0\0\0\0\0", 8));
  EXPECT_FALSE(b.Resize(-1));
  EXPECT_FALSE(b.Resize(BS_BLOB_MAX_SIZE + 1));
  // a write past the size bound writes nothing (checked before the buffer is touched)
  BSBlob full(pools, 0);
  full._size = full._ptr = BS_BLOB_MAX_SIZE;
  EXPECT_EQ(full.Write("a", 1), 0);
  full._size = full._ptr = 0;
  EXPECT_EQ(full.Write(buf, -1), 0);
  // swapping leaves the last incomplete word
  BSBlob odd(pools, 0);
  odd.Write("\x01\x02\x03\x04\x05\x06\x07", 7);
  odd.SwapU2();
  EXPECT_EQ(std::string((char *)odd.GetBuf(), 7), "\x02\x01\x04\x03\x06\x05\x07");
  odd.SwapU4();
  EXPECT_EQ(std::string((char *)odd.GetBuf(), 7), "\x03\x04\x01\x02\x06\x05\x07");
}

TEST(Blob, CFunctions)
{
  StdVM vm;
  bs_pushroottable(vm.v);
  BSInteger top = bs_gettop(vm.v);
  BSUserPointer p = bsstd_createblob(vm.v, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(bs_gettop(vm.v), top + 1);
  memcpy(p, "sixteen bytes!!!", 16);
  BSUserPointer q;
  ASSERT_EQ(bsstd_getblob(vm.v, -1, &q), BS_OK);
  EXPECT_EQ(q, p);
  EXPECT_EQ(bsstd_getblobsize(vm.v, -1), 16);
  // the script sees the same bytes
  vm.set_global("shared");
  EXPECT_EQ(vm.eval("shared.tostring()"), "sixteen bytes!!!");
  // values that are not blobs
  bs_pushinteger(vm.v, 3);
  EXPECT_EQ(bsstd_getblob(vm.v, -1, &q), BS_ERROR);
  EXPECT_EQ(bsstd_getblobsize(vm.v, -1), -1);
  bs_poptop(vm.v);
  ASSERT_TRUE(vm.run("::rex <- regexp(\"a\")"));
  bs_pushroottable(vm.v);
  bs_pushstring(vm.v, "rex", -1);
  bs_get(vm.v, -2);
  EXPECT_EQ(bsstd_getblobsize(vm.v, -1), -1);
  bs_pop(vm.v, 2);
  // an empty blob is a blob, not a failure: a buffer (of no bytes) and the instance on the stack
  BSUserPointer empty = bsstd_createblob(vm.v, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(bs_gettop(vm.v), top + 1);
  EXPECT_EQ(bsstd_getblobsize(vm.v, -1), 0);
  ASSERT_EQ(bsstd_getblob(vm.v, -1, &q), BS_OK);
  EXPECT_EQ(q, empty);
  vm.set_global("nothing");
  EXPECT_EQ(vm.eval("nothing.len() + \":\" + nothing.tostring() + \":\" + nothing.eos()"), "0::1");
  // a size the constructor refuses: nothing left on the stack
  EXPECT_EQ(bsstd_createblob(vm.v, -1), nullptr);
  EXPECT_EQ(bsstd_createblob(vm.v, BS_BLOB_MAX_SIZE + 1), nullptr);
  EXPECT_EQ(bs_gettop(vm.v), top);
  bs_settop(vm.v, 0);
}

TEST(Blob, ClassesAndTheirThis)
{
  StdVM vm;
  // one stream base class per VM, even when the library is registered twice
  bs_pushroottable(vm.v);
  bsstd_register_bloblib(vm.v);
  bs_poptop(vm.v);
  EXPECT_EQ(vm.eval("blob() instanceof stream"), "true");
  EXPECT_EQ(vm.eval("stdout instanceof stream"), "true");
  EXPECT_EQ(vm.eval("stdout instanceof blob"), "false");
  // declare_stream needs a table to fill
  bs_pushinteger(vm.v, 1);
  EXPECT_EQ(bsstd_register_bloblib(vm.v), BS_ERROR);
  EXPECT_EQ(vm.last_error(), "table expected");
  bs_poptop(vm.v);
  // blob methods called with a file as this, stream methods with a regexp
  ASSERT_TRUE(vm.run("::shared_rex <- regexp(\"x\")"));
  struct
  {
    const char *klass, *method, *self;
    bool argument;
  } calls[] = {{"blob", "tostring", "stdout", false}, {"blob", "swap2", "stdout", false}, {"blob", "resize", "stdout", true},
    {"stream", "tell", "shared_rex", false}, {"stream", "readn", "shared_rex", true}};
  for (auto &c : calls)
  {
    bs_pushroottable(vm.v);
    bs_pushstring(vm.v, c.klass, -1);
    bs_get(vm.v, -2);
    bs_pushstring(vm.v, c.method, -1);
    ASSERT_EQ(bs_get(vm.v, -2), BS_OK) << c.method;
    bs_pushroottable(vm.v);
    bs_pushstring(vm.v, c.self, -1);
    bs_get(vm.v, -2);
    bs_remove(vm.v, -2);
    if (c.argument)
      bs_pushinteger(vm.v, 'i');
    EXPECT_EQ(bs_call(vm.v, c.argument ? 2 : 1, BSFalse, BSFalse), BS_ERROR) << c.method;
    EXPECT_EQ(vm.last_error(), "invalid type tag") << c.method;
    bs_settop(vm.v, 0);
  }
  // an instance of a blob class whose constructor never ran has no blob
  bs_pushroottable(vm.v);
  bs_pushstring(vm.v, "blob", -1);
  bs_get(vm.v, -2);
  ASSERT_EQ(bs_createinstance(vm.v, -1), BS_OK);
  bs_pushstring(vm.v, "tostring", -1);
  bs_get(vm.v, -3);
  bs_push(vm.v, -2);
  EXPECT_EQ(bs_call(vm.v, 1, BSFalse, BSFalse), BS_ERROR);
  EXPECT_EQ(vm.last_error(), "the blob is invalid");
  bs_settop(vm.v, 0);
}
} // namespace
