// The one file of the natives benchmark that includes Lua's headers.
#include "refLuaNatives.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace reflua_natives
{
struct State
{
  lua_State *L;
};

namespace
{
// The C function's part is what our thunk does for a native without parameters: take the
// native's address from the upvalue (checked), call it, push its result.
int call_native(lua_State *L)
{
  void *p = lua_touserdata(L, lua_upvalueindex(1));
  if (!p)
    return luaL_error(L, "Incorrect function argument");
  int32_t (*fn)() = *static_cast<int32_t (**)()>(p);
  lua_pushinteger(L, lua_Integer(fn()));
  return 1;
}
} // namespace

State *begin(int32_t (*native)())
{
  lua_State *L = luaL_newstate();
  void *slot = lua_newuserdatauv(L, sizeof(native), 0);
  *static_cast<int32_t (**)()>(slot) = native;
  lua_pushcclosure(L, call_native, 1);
  lua_setglobal(L, "get_progress");
  if (luaL_loadstring(L, "local n = ... local f = get_progress local s = 0 for i = 1, n do s = s + f() end return s") !=
      LUA_OK)
    lua_error(L);
  lua_setglobal(L, "loop");
  return new State{L};
}

void end(State *s)
{
  lua_close(s->L);
  delete s;
}

int64_t call_loop(State *s, int64_t n)
{
  lua_State *L = s->L;
  lua_settop(L, 0);
  lua_getglobal(L, "loop");
  lua_pushinteger(L, lua_Integer(n));
  lua_call(L, 1, 1);
  const int64_t r = int64_t(lua_tointeger(L, -1));
  lua_settop(L, 0);
  return r;
}
} // namespace reflua_natives
