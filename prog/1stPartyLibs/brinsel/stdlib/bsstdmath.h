#pragma once
// The script math functions and constants, computed in 32-bit float.
#include <brinsel.h>

// Adds the functions and "RAND_MAX", "PI" and "FLT_MAX" to the table at the stack top.
BSRESULT bsstd_register_mathlib(HBRINSELVM v);
