// The one file that includes Lua's headers.
#include "refLua.h"
// Does the Lua half of the benchmarks through Lua's C API. A State owns one interpreter from begin
// to end. Stack index 1 carries data between calls: set_int, set_str and make_int_table clear the
// stack and leave their table there, and get_int, get_str and sort_table read it, so the matching
// one must run first on the same State.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace reflua
{
struct State
{
  lua_State *L;
};

// No standard library is opened here; the chunks below need none, and make_int_table loads the one
// that sorting uses.
State *begin() { return new State{luaL_newstate()}; }

void end(State *s)
{
  lua_close(s->L);
  delete s;
}

int64_t set_int(State *s, int64_t n)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  lua_createtable(L, 0, 0);
  for (int64_t i = 0; i < n; i++)
  {
    lua_pushinteger(L, i);
    lua_pushinteger(L, i);
    lua_rawset(L, 1);
  }
  // Key 0 is outside the sequence that Lua measures, so n = 10 gives 9.
  return int64_t(lua_rawlen(L, 1));
}

int64_t get_int(State *s, int64_t n)
{
  lua_State *L = s->L;
  int64_t sum = 0;
  for (int64_t i = 0; i < n; i++)
  {
    lua_pushinteger(L, i);
    lua_rawget(L, 1);
    sum += lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  return sum;
}

int64_t set_str(State *s, const std::vector<std::string> &keys)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  lua_createtable(L, 0, 0);
  int64_t i = 0;
  for (const std::string &k : keys)
  {
    lua_pushlstring(L, k.data(), k.size());
    lua_pushinteger(L, i++);
    lua_rawset(L, 1);
  }
  return i;
}

int64_t get_str(State *s, const std::vector<std::string> &keys)
{
  lua_State *L = s->L;
  int64_t sum = 0;
  for (const std::string &k : keys)
  {
    lua_pushlstring(L, k.data(), k.size());
    lua_rawget(L, 1);
    sum += lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  return sum;
}

int64_t intern(State *s, const std::vector<std::string> &texts)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  lua_createtable(L, 0, 0);
  lua_Integer i = 1;
  for (const std::string &t : texts)
  {
    lua_pushlstring(L, t.data(), t.size());
    // The table keeps each string reachable, so none is collected during the run.
    lua_rawseti(L, 1, i++);
  }
  return int64_t(lua_rawlen(L, 1));
}

namespace
{
int plus_one(lua_State *L)
{
  lua_pushinteger(L, lua_tointeger(L, 1) + 1);
  return 1;
}

// Leaves the chunk's result on the stack.
void load(lua_State *L, const char *chunk)
{
  luaL_loadstring(L, chunk);
  lua_call(L, 0, 1);
}
} // namespace

int64_t call_script(State *s, int64_t n)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  load(L, "return function(x) return x + 1 end");
  int64_t sum = 0;
  for (int64_t i = 0; i < n; i++)
  {
    // lua_call consumes the function it calls, so each round calls a copy and index 1 stays.
    lua_pushvalue(L, 1);
    lua_pushinteger(L, i);
    lua_call(L, 1, 1);
    sum += lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  return sum;
}

int64_t call_native(State *s, int64_t n)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  load(L, "return function(n, f) local s = 0 for i = 0, n - 1 do s = s + f(i) end return s end");
  lua_pushinteger(L, n);
  lua_pushcfunction(L, plus_one);
  // One call from C covers the whole loop: n = 3 returns 1 + 2 + 3 = 6.
  lua_call(L, 2, 1);
  return lua_tointeger(L, -1);
}

void make_int_table(State *s, const std::vector<int64_t> &values)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  // Sets the global that sort_table looks up; the copy left on the stack must go before the array
  // can take index 1.
  luaL_requiref(L, "table", luaopen_table, 1); // table.sort
  lua_settop(L, 0);
  lua_createtable(L, int(values.size()), 0);
  lua_Integer i = 1;
  for (int64_t x : values)
  {
    lua_pushinteger(L, x);
    lua_rawseti(L, 1, i++);
  }
}

int64_t sort_table(State *s)
{
  lua_State *L = s->L;
  lua_getglobal(L, "table");
  lua_getfield(L, -1, "sort");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 0);
  lua_pop(L, 1);
  int64_t sum = 0;
  lua_Integer n = lua_Integer(lua_rawlen(L, 1));
  for (lua_Integer i = 1; i <= n && i <= 1000; i++)
  {
    lua_rawgeti(L, 1, i);
    // The zero-based weight makes order count: 3, 5 gives 5, but 5, 3 gives 3.
    sum += int64_t(i - 1) * lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  return sum;
}
} // namespace reflua
