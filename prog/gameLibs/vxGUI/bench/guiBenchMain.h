#pragma once
// The main of a GUI benchmark that draws through the recording renderer: the GUI registered,
// its clock stepping 16 ms a read, the benchmark's parts run and the goals summed up. The
// program's status is 1 when a part saw a wrong result (failed set), else 0.
#include <benchCompare.h>
#include <guiTestRenderer.h>

#include "guiBenchSetup.h"

namespace guibench
{
template <typename Run>
int run_recorded_bench(Run run, const bool &failed)
{
  vxgui_test::RecordingRenderer renderer;
  register_gui();
  use_fake_clock(16);
  bench::Goals goals;
  run(goals);
  goals.summary();
  return failed ? 1 : 0;
}
} // namespace guibench
