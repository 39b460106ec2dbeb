// The root-table slots of typed natives.
#include <brinsel/bindBrinsel/bsNativeThunks.h>

#include <brinselVM.h>

#include <stdio.h>

namespace
{
// Natives run on the thread of the VM that calls them: one pending error per thread.
thread_local bool error_raised = false;
thread_local char raised_error[256];
} // namespace

namespace bsnative
{
void raise_error(const char *text)
{
  if (error_raised)
    return;
  snprintf(raised_error, sizeof(raised_error), "%s", text ? text : "");
  error_raised = true;
}

bool take_raised_error(char *buf, size_t size)
{
  if (!error_raised)
    return false;
  error_raised = false;
  snprintf(buf, size, "%s", raised_error);
  return true;
}

void bind(const char *name, BSFUNCTION thunk, void *function) { bind(BrinselVM::GetVMPtr(), name, thunk, function); }

void bind(HBRINSELVM v, const char *name, BSFUNCTION thunk, void *function)
{
  if (!v || !name)
    return;
  bs_pushroottable(v);
  bs_pushstring(v, name, -1);
  void **slot = static_cast<void **>(bs_newuserdata(v, sizeof(void *)));
  *slot = function;
  bs_newclosure(v, thunk, 1);
  bs_setnativeclosurename(v, -1, name);
  bs_newslot(v, -3, BSFalse);
  bs_poptop(v);
}
} // namespace bsnative
