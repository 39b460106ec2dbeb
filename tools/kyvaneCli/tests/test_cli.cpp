#include <gtest/gtest.h>
TEST(KyvaneCli, Placeholder) {}
