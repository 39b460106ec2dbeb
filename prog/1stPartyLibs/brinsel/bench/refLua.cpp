// The one file that includes Lua's headers.
#include "refLua.h"
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace reflua
{
struct State
{
  lua_State *L;
};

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
    lua_rawseti(L, 1, i++);
  }
  return int64_t(lua_rawlen(L, 1));
}
} // namespace reflua
