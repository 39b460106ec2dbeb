// Device reset procedures, the texture manager's own reset procedure and the display gamma.
#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_log.h>

#include "internal/texMgrTable.h"

using namespace texmgr;

namespace
{
DeviceResetProc *before_reset_procs = nullptr;
DeviceResetProc *after_reset_procs = nullptr;
IDeviceResetListener *reset_listener = nullptr;

// A new node becomes the head, so the procedure added last runs first. The node is linked through
// its own next field and not copied: it must outlive its registration and can be on one list at a
// time.
void add_reset_proc(DeviceResetProc *&head, DeviceResetProc &node)
{
  node.next = head;
  head = &node;
}

bool unlink_reset_proc(DeviceResetProc *&head, DeviceResetProc &node)
{
  // p points at the link that leads to the node, not at the node, so the head and a middle node
  // are unlinked by the same assignment.
  for (DeviceResetProc **p = &head; *p; p = &(*p)->next)
    if (*p == &node)
    {
      *p = node.next;
      node.next = nullptr;
      return true;
    }
  return false;
}
float display_gamma = 1.0f;

void texmgr_reset_ld_states(bool full)
{
  if (!full)
    return;
  int n = 0;
  for (int idx = 0, c = count(); idx < c; idx++)
  {
    ManagedTexRec &r = rec(idx);
    D3dResource *res = r.d3dRes.load();
    // Skips records that have no factory, no resource or are already at -1, so n counts real
    // changes only.
    if (!r.factory.load() || r.ldState.load() == -1 || !res)
      continue;
    BaseTexture *t = as_texture(res);
    if (!t || t->getTID() >= 0)
    {
      r.ldState.store(-1);
      n++;
    }
  }
  logdbg("texmgr: reset ldState for %d managed textures", n);
}

struct RegisterTexMgrProc
{
  // Runs during static initialisation. The node defined below has a constant initialiser, so it is
  // already filled in when this constructor links it.
  RegisterTexMgrProc() { add_reset_proc(before_reset_procs, texmgr_before_device_reset); }
} register_texmgr_proc;
} // namespace

DeviceResetProc texmgr_before_device_reset = {nullptr, &texmgr_reset_ld_states, "texmgr_before_device_reset"};

void add_before_reset_proc(DeviceResetProc &node) { add_reset_proc(before_reset_procs, node); }
void add_after_reset_proc(DeviceResetProc &node) { add_reset_proc(after_reset_procs, node); }
void remove_reset_proc(DeviceResetProc &node)
{
  if (!unlink_reset_proc(before_reset_procs, node))
    unlink_reset_proc(after_reset_procs, node);
}

void perform_reset_procs(DeviceResetProc *first, bool full)
{
  // next is read after the procedure returns; a node that the procedure adds goes to the head and
  // so is not run in this walk.
  for (DeviceResetProc *p = first; p; p = p->next)
    if (p->proc)
    {
      logdbg("perform reset func: %s", p->name ? p->name : "");
      p->proc(full);
    }
}

void perform_before_reset_procs(bool full)
{
  // The listener is told after the whole list has run, as it is in the after-reset pass.
  perform_reset_procs(before_reset_procs, full);
  if (reset_listener)
    reset_listener->beforeReset(full);
}

void perform_after_reset_procs(bool full)
{
  perform_reset_procs(after_reset_procs, full);
  if (reset_listener)
    reset_listener->afterReset(full);
}

void set_reset_listener(IDeviceResetListener *l) { reset_listener = l; }

void log_driver_error_during_reset(const char *message)
{
  logerr("%s:\n%s (device reset)", message ? message : "", d3d::get_last_error());
}

void set_display_gamma(float gamma)
{
  display_gamma = gamma;
  d3d::set_gamma(gamma);
}

float get_display_gamma() { return display_gamma; }
