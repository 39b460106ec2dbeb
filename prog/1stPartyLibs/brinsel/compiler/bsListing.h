#pragma once
// Readable listings of compiled prototypes, for the script runner's --dump and for tests
// that check what the compiler emitted.

#include <string>

#include <bsfuncproto.h>

// One line per instruction: "NAME A B C D", with the interpreter's opcode names.
std::string bs_listing_code(const BSFunctionProto *f);
// A literal, parameter or local value as text: strings quoted, numbers in decimal.
std::string bs_listing_value(const HBSOBJECT &o);
// Everything of a prototype (header, literals, parameters, captured values, locals, line
// table, default-parameter slots, code), then its nested prototypes, indented.
std::string bs_listing(const BSFunctionProto *f, int indent = 0);
