#pragma once
// Script access to the environment, commands, clocks, calendar dates and file removal and
// renaming.
#include <brinsel.h>

// Adds the system functions to the table at the stack top.
BSRESULT bsstd_register_systemlib(HBRINSELVM v);
