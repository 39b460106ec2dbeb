#pragma once
// The render driver on SDL's offscreen video (Mesa llvmpipe): started once per test program,
// with the main context locked for the tests.
#include <gtest/gtest.h>

namespace shtest
{
// False (with the reason in the driver's last error) when video could not start.
bool start_offscreen_video(int w = 64, int h = 48);
void stop_offscreen_video();

// The offscreen video for the whole test program.
class OffscreenGlEnv : public testing::Environment
{
public:
  explicit OffscreenGlEnv(int w = 64, int h = 48) : w(w), h(h) {}
  void SetUp() override;

protected:
  int w, h;
};

// The offscreen video and the managed texture registry.
class TexturedGlEnv : public OffscreenGlEnv
{
public:
  using OffscreenGlEnv::OffscreenGlEnv;
  void SetUp() override;
};
} // namespace shtest
