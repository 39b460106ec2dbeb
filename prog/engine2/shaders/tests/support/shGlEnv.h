#pragma once
// The render driver on SDL's offscreen video (Mesa llvmpipe): started once per test program,
// with the main context locked for the tests.
namespace shtest
{
// False (with the reason in the driver's last error) when video could not start.
bool start_offscreen_video(int w = 64, int h = 48);
void stop_offscreen_video();
} // namespace shtest
