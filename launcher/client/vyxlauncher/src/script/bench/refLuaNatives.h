#pragma once
// The reference side of the natives benchmark: Lua 5.4 calling a launcher native as a C
// function (its address in an upvalue, as our thunk keeps it in a free variable).
#include <stdint.h>

namespace reflua_natives
{
struct State;
State *begin(int32_t (*native)());
void end(State *s);
// A Lua loop calling the native n times through a local alias; the sum of its results.
int64_t call_loop(State *s, int64_t n);
} // namespace reflua_natives
