// The registry of start-up procedures and the pending-restart word.
#include <startup/vx_restart.h>

#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <memory/vx_memBase.h>
#include <perfMon/vx_perfTimer.h>

namespace
{
constexpr uint32_t RSRT = make_log_tag("RSRT");

// Built on first use so registrations from static constructors of other files find it, and
// never destroyed: holders of procedures are static objects too, and their destructors (in any
// order at exit) may still take their procedure out.
Tab<RestartProc *> &registry()
{
  static Tab<RestartProc *> *procs = new Tab<RestartProc *>(secondary_allocator);
  return *procs;
}
unsigned pending_restart = 0;

int64_t index_of(RestartProc *p)
{
  if (!p)
    return -1;
  return registry().indexOf(p);
}
// Whether a shut-down with these flags concerns p (only those are removed with the remove bit).
bool answers_to(RestartProc *p, unsigned flags)
{
  SRestartProc *sp = dynamic_cast<SRestartProc *>(p);
  return !sp || (sp->flags & flags & RESTART_ALL) != 0;
}
} // namespace

void SRestartProc::release()
{
  if (state == 0)
    return;
  state = 0;
  onShutDown();
}

void SRestartProc::startUp(unsigned call_flags)
{
  if (state != 0 || (flags & call_flags) == 0)
    return;
  state = -1;
  onStartUp();
  state = 1;
  logmessage(RSRT, "  * %s initialized", getName());
}

void SRestartProc::shutDown(unsigned call_flags)
{
  if (state <= 0 || (flags & call_flags) == 0)
    return;
  state = -1;
  onShutDown();
  state = 0;
  logmessage(RSRT, "  * %s uninitialized", getName());
}

void add_restart_proc(RestartProc *proc)
{
  if (!proc)
    return;
  Tab<RestartProc *> &procs = registry();
  int64_t at = procs.indexOf(proc);
  if (at >= 0)
    procs.erase(at);
  int64_t pos = procs.size();
  for (int64_t i = 0; i < procs.size(); i++)
    if (procs[i]->priority < proc->priority)
    {
      pos = i;
      break;
    }
  procs.insert(pos, proc);
}

bool remove_restart_proc(RestartProc *proc)
{
  int64_t at = index_of(proc);
  if (at < 0)
    return false;
  registry().erase(at);
  return true;
}

bool del_restart_proc(RestartProc *proc)
{
  if (!remove_restart_proc(proc))
    return false;
  proc->release();
  return true;
}

bool is_restart_proc_registered(RestartProc *proc) { return index_of(proc) >= 0; }
int get_restart_proc_count() { return int(registry().size()); }

void startup_restart_procs(unsigned flags, restart_proc_cb_t before, restart_proc_cb_t after)
{
  pending_restart &= ~RESTART_FLAG_PENDING;
  logmessage(RSRT, "@ start up, flags=%08X", flags & 0x7FFFFFFFu);
  int t0 = get_time_msec();
  Tab<RestartProc *> &procs = registry();
  // The count is read again every turn: procedures registered meanwhile at a later position
  // start in this same pass.
  for (int64_t i = 0; i < procs.size(); i++)
  {
    RestartProc *p = procs[i];
    const char *name = p->getName();
    if (before)
      before(name);
    int t = get_time_msec();
    p->startUp(flags);
    int ms = get_time_msec() - t;
    if (ms != 0)
      logmessage(RSRT, "@ started %s in %d ms", name, ms);
    if (after)
      after(name);
  }
  logmessage(RSRT, "@ start up in %d ms", get_time_msec() - t0);
  pending_restart &= ~(flags | RESTART_FLAG_PENDING);
}

void shutdown_restart_procs(unsigned flags)
{
  logmessage(RSRT, "@ shut down, flags=%08X", flags & 0x7FFFFFFFu);
  int t0 = get_time_msec();
  int prev = t0;
  Tab<RestartProc *> &procs = registry();
  for (int64_t i = procs.size() - 1; i >= 0; i--)
  {
    if (i >= procs.size()) // a shut-down removed procedures behind us
      continue;
    RestartProc *p = procs[i];
    p->shutDown(flags);
    int now = get_time_msec();
    if (now != prev)
      logmessage(RSRT, "@ shut down %s in %d ms", p->getName(), now - prev);
    prev = now;
    if ((flags & RESTART_FLAG_REMOVE) && answers_to(p, flags))
      remove_restart_proc(p);
  }
  logmessage(RSRT, "@ shutdown in %d ms", get_time_msec() - t0);
}

void set_restart_flags(unsigned bits) { pending_restart |= bits; }
int is_restart_flag_set(unsigned mask) { return int(pending_restart & mask); }

bool perform_pending_restart()
{
  int r = is_restart_flag_set(~RESTART_FLAG_REMOVE);
  if (r >= 0)
    return false;
  unsigned flags = unsigned(r) & 0x7FFFFFFFu;
  int t0 = get_time_msec();
  logdbg("\nRestarting...\n");
  shutdown_restart_procs(flags);
  startup_restart_procs(flags);
  logdbg("\n\nRestarted in %d ms\n", get_time_msec() - t0);
  return true;
}
