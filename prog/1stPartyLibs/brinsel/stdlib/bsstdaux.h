#pragma once
// Error services of the standard library: the script call-stack dump with the locals of the
// innermost frames, the default compiler and run-time error handlers that print through the
// VM's error print function, and printf-style script errors for native functions; and the
// registration of native lists, which the modules and the bindings use.
#include <brinsel.h>

// The dump through the VM's error print function; nothing without one.
void bsstd_printcallstack(HBRINSELVM v);
// The dump as one text from the C allocator (the caller frees it), or null.
BSChar *bsstd_formatcallstack(HBRINSELVM v);
// Native function: pushes the dump as a string (null when it could not be made).
BSInteger bsstd_aux_getcallstack(HBRINSELVM v);
// Installs the two handlers below into the VM.
void bsstd_seterrorhandlers(HBRINSELVM v);
void bsstd_aux_compiler_error(HBRINSELVM v, const BSChar *msg, const BSChar *source, BSInteger line, BSInteger column);
// Run-time error handler (the error is its second stack value); prints the error and the dump.
BSInteger bsstd_aux_printerror(HBRINSELVM v);
// Formats the text with the C library and raises it as the VM's error; answers the raise's
// result, which a native function returns as it is.
BSRESULT bsstd_throwerrorf(HBRINSELVM v, const BSChar *fmt, ...) __attribute__((format(printf, 2, 3)));

// Adds the native closures of a list (ended by a null name), each with its parameter check
// and, when named, its closure name, to the table or class at the stack top.
void bsstd_add_natives(HBRINSELVM v, const BSRegFunction *fns, bool named);
