// The loaders' error value: set with typed arguments, cleared, copied, and the helpers that take a
// caller's pointer, which may be null.
#include <util/vx_loadError.h>

#include <gtest/gtest.h>

#include <string.h>

TEST(LoadError, SetClearAndThePointerHelpers)
{
  LoadError e;
  EXPECT_TRUE(e.ok());
  EXPECT_STREQ(e.text.str(), "");
  e.detail = 7;
  e.set(LOAD_ERR_DAMAGED, "bad header 0x%08X in '%s' (%d bytes)", 0x1234u, "a/b.bin", 12);
  EXPECT_FALSE(e.ok());
  EXPECT_EQ(e.code, LOAD_ERR_DAMAGED);
  EXPECT_EQ(e.detail, 0) << "a new error starts without the old one's detail";
  EXPECT_STREQ(e.text.str(), "bad header 0x00001234 in 'a/b.bin' (12 bytes)");
  e.set(LOAD_ERR_NOT_FOUND, "no such file"); // no arguments
  EXPECT_STREQ(e.text.str(), "no such file");

  LoadError copy = e;
  e.clear();
  EXPECT_TRUE(e.ok());
  EXPECT_STREQ(e.text.str(), "");
  EXPECT_EQ(copy.code, LOAD_ERR_NOT_FOUND) << "a copy keeps its own text";
  EXPECT_STREQ(copy.text.str(), "no such file");

  set_load_error(nullptr, LOAD_ERR_READ, "nobody asked: %s", "x"); // no effect, no crash
  clear_load_error(nullptr);
  set_load_error(&e, LOAD_ERR_READ, "cannot read '%s'", "c.bin");
  EXPECT_EQ(e.code, LOAD_ERR_READ);
  EXPECT_STREQ(e.text.str(), "cannot read 'c.bin'");
  clear_load_error(&e);
  EXPECT_TRUE(e.ok());
}

TEST(LoadError, EveryCodeHasAName)
{
  for (int c = LOAD_OK; c <= LOAD_ERR_BAD_ARGUMENT; c++)
    EXPECT_STRNE(load_error_code_name(c), "unknown") << c;
  EXPECT_STREQ(load_error_code_name(LOAD_ERR_DAMAGED), "damaged");
  EXPECT_STREQ(load_error_code_name(99), "unknown");
}
