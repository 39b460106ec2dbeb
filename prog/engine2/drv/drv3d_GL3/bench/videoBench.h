#pragma once
// The two sides of the video benchmark.
namespace videobench
{
bool bare_start(int w, int h);
void bare_frame();
void bare_sleep(int ms);
} // namespace videobench
