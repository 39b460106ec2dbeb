#pragma once
// A VM family for a test, closed afterwards; the engine's live-block counter must come
// back to where it was, so every test also checks that closing frees everything.
#include <brinsel.h>
#include "bsstate.h"
#include "bsstring.h"
#include "bsvm.h"
#include <gtest/gtest.h>
#include <memory/vx_memBase.h>

class BsVMTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    blocksBefore = get_mem_ptr_count();
    v = bs_open(1024);
    ASSERT_NE(v, nullptr);
    ss = v->_sharedstate;
  }
  void TearDown() override
  {
    bs_close(v);
    EXPECT_EQ(get_mem_ptr_count(), blocksBefore) << "blocks left after bs_close";
  }

  BSObjectPtr str(const char *s, BSInteger len = -1) { return BSObjectPtr(BSString::Create(ss, s, len)); }

  HBRINSELVM v = nullptr;
  BSSharedState *ss = nullptr;
  int blocksBefore = 0;
};
