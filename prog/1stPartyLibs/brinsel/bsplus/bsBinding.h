#pragma once
// What every native binding shares: the script error of a native called with a wrong or
// missing argument, and the registration of native functions into the table or class at the
// stack top.
#include <brinsel.h>
#include <bsstdaux.h> // bsstd_add_natives: a whole registration list

// The one text of that error.
inline constexpr const BSChar *BSPLUS_BAD_ARGUMENT = "Incorrect function argument";

// Raises it; a native returns the result as it is.
inline BSInteger bsplus_bad_argument(HBRINSELVM v) { return bs_throwerror(v, BSPLUS_BAD_ARGUMENT); }

// One native closure under its name, with its parameter check (nparams counts `this`; mask
// null: no type check) and its closure name.
void bsplus_add_native(HBRINSELVM v, const BSChar *name, BSFUNCTION f, BSInteger nparams, const BSChar *mask);
