#pragma once
// The reference side of the script benchmark: Lua 5.4 through its C API. Every function runs
// one workload on a state made by lua_begin and answers a checksum, so neither side's work
// can be optimised away and both can be compared.
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace reflua
{
struct State;
State *begin();
void end(State *s);

// A new table with keys 0..n-1 (value = key), left in the state for the gets.
int64_t set_int(State *s, int64_t n);
int64_t get_int(State *s, int64_t n);
// Keys from C texts: each text pushed (interned by Lua) and stored with its index.
int64_t set_str(State *s, const std::vector<std::string> &keys);
int64_t get_str(State *s, const std::vector<std::string> &keys);
// Every text made a Lua string and kept in an array.
int64_t intern(State *s, const std::vector<std::string> &texts);

// Calls and sorting through the C API (the script API benchmark):
// a Lua function x + 1 called n times from C, answering the sum of its results;
int64_t call_script(State *s, int64_t n);
// a Lua loop calling a C function (x + 1) n times, answering the loop's sum;
int64_t call_native(State *s, int64_t n);
// a table of the values (keys 1..n) left in the state, then table.sort of it, answering
// the checksum of the order (the sum of index times value over its first 1000 entries).
void make_int_table(State *s, const std::vector<int64_t> &values);
int64_t sort_table(State *s);
} // namespace reflua
