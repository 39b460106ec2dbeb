/*
 * Counts recorded reports by case-sensitive substring; a negative kind matches every kind.
 */
#include <guiTestCallbacks.h>

namespace vxgui_test
{
int ErrorRecorder::count(const std::string &part, int kind) const
{
  int n = 0;
  for (const Entry &e : entries)
    n += (kind < 0 || e.kind == kind) && e.text.find(part) != std::string::npos;
  return n;
}
} // namespace vxgui_test
