// The base library: its root functions and the members of the default delegates. The
// registration lists are filled as the library grows; the shared state builds its eleven
// delegates from them.
#include "bsstate.h"
#include "bsvm.h"

#define BS_EMPTY_LIST(name) const BSRegFunction name[] = {{nullptr, nullptr, 0, nullptr}}
BS_EMPTY_LIST(bs_table_delegate_funcz);
BS_EMPTY_LIST(bs_array_delegate_funcz);
BS_EMPTY_LIST(bs_string_delegate_funcz);
BS_EMPTY_LIST(bs_number_delegate_funcz);
BS_EMPTY_LIST(bs_closure_delegate_funcz);
BS_EMPTY_LIST(bs_generator_delegate_funcz);
BS_EMPTY_LIST(bs_thread_delegate_funcz);
BS_EMPTY_LIST(bs_class_delegate_funcz);
BS_EMPTY_LIST(bs_instance_delegate_funcz);
BS_EMPTY_LIST(bs_weakref_delegate_funcz);
BS_EMPTY_LIST(bs_userdata_delegate_funcz);
#undef BS_EMPTY_LIST

BSRESULT bs_register_baselib(HBRINSELVM) { return BS_OK; }
