#pragma once
// The settings a test installs as the engine's settings block, from BLK text that may be
// written on one line; a text that does not parse fails the test.
#include <vxTestBlk.h>

#include <gtest/gtest.h>

namespace vxtest
{
inline void set_test_settings(const char *blk_text) { ASSERT_TRUE(load_test_settings(blk_text)) << blk_text; }
} // namespace vxtest
