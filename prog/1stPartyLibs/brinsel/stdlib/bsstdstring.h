#pragma once
// The script string functions (format, printf, strip, split, escape, prefix and suffix tests)
// and the regexp class.
#include <brinsel.h>

// Adds the class "regexp" and the string functions to the table at the stack top.
BSRESULT bsstd_register_stringlib(HBRINSELVM v);
// Formats the values after the format string at the index; the text lies zero-terminated in
// the VM's scratch pad until its next use. 0, or the raised error's result.
BSRESULT bsstd_format(HBRINSELVM v, BSInteger nformatstringidx, BSInteger *outlen, BSChar **output);
// Host helper: pushes the formatted text as a string, or null when formatting fails.
void bsstd_pushstringf(HBRINSELVM v, const BSChar *fmt, ...) __attribute__((format(printf, 2, 3)));
