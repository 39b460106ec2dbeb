// The live-object table and its report. Nothing in this system enters objects, so the
// report is silent; the table stays for tools that track DObjects.
#include <memory/vx_dobject.h>
#include <generic/vx_tab.h>
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>

namespace
{
Tab<DObject *> &live_objects()
{
  static Tab<DObject *> table(secondary_allocator);
  return table;
}
[[maybe_unused]] struct LiveObjectsInit
{
  LiveObjectsInit() { live_objects(); }
} live_objects_init;
} // namespace

void report_lost_objects()
{
  Tab<DObject *> &t = live_objects();
  int n = 0;
  for (DObject *o : t)
    if (o)
      n++;
  if (!n)
    return;
  SafeFmtArg head[] = {SafeFmtArg(n), SafeFmtArg(n == 1 ? "" : "s")};
  log_message(LOGLEVEL_DEBUG, "\n%d lost object%s!", head, 2);
  int ord = 0;
  for (DObject *o : t)
    if (o)
    {
      ord++;
      SafeFmtArg a[] = {SafeFmtArg(ord), SafeFmtArg(n), SafeFmtArg(o->getClassName()), SafeFmtArg((void *)o),
        SafeFmtArg(o->getRefCount())};
      log_message(LOGLEVEL_DEBUG, "%5d/%d: %s %p rc=%d", a, 5);
    }
}
