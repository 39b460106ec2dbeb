/*
 * Registers one native function by wrapping it in a null-terminated list of one entry.
 */
#include "bsBinding.h"

void bsplus_add_native(HBRINSELVM v, const BSChar *name, BSFUNCTION f, BSInteger nparams, const BSChar *mask)
{
  const BSRegFunction one[] = {{name, f, nparams, mask}, {nullptr, nullptr, 0, nullptr}};
  bsstd_add_natives(v, one, true);
}
