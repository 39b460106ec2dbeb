// The system functions over the C library. Names and commands reach it as the script wrote
// them; a zero byte inside one would make it name something else, so such a text is refused.
#include "bsstdsystem.h"
#include "internal/bsstdinternal.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace
{
// The string at idx when it holds no zero byte.
bool whole_text(HBRINSELVM v, BSInteger idx, const BSChar *&s)
{
  BSInteger len = 0;
  s = "";
  return BS_SUCCEEDED(bs_getstringandsize(v, idx, &s, &len)) && strlen(s) == size_t(len);
}

BSInteger sys_getenv(HBRINSELVM v)
{
  const BSChar *name;
  const BSChar *value = whole_text(v, 2, name) ? getenv(name) : nullptr;
  if (value)
    bs_pushstring(v, value, -1);
  else
    bs_pushnull(v);
  return 1;
}

BSInteger sys_system(HBRINSELVM v)
{
  const BSChar *command;
  if (!whole_text(v, 2, command))
    return bs_throwerror(v, "wrong param");
  bs_pushinteger(v, system(command));
  return 1;
}

BSInteger sys_clock(HBRINSELVM v)
{
  bs_pushfloat(v, BSFloat(double(clock()) / 1000000.0));
  return 1;
}

BSInteger sys_time(HBRINSELVM v)
{
  bs_pushinteger(v, BSInteger(time(nullptr)));
  return 1;
}

BSInteger sys_date(HBRINSELVM v)
{
  time_t t = time(nullptr);
  BSInteger format = 'l';
  if (bs_gettop(v) > 1)
  {
    BSInteger it = 0;
    bs_getinteger(v, 2, &it);
    t = time_t(it);
    if (bs_gettop(v) > 2)
      bs_getinteger(v, 3, &format);
  }
  struct tm date;
  if (!(format == 'u' ? gmtime_r(&t, &date) : localtime_r(&t, &date)))
    return bs_throwerror(v, "crt api failure");
  bs_newtable(v);
  bsstd_setinteger(v, "sec", date.tm_sec);
  bsstd_setinteger(v, "min", date.tm_min);
  bsstd_setinteger(v, "hour", date.tm_hour);
  bsstd_setinteger(v, "day", date.tm_mday);
  bsstd_setinteger(v, "month", date.tm_mon);
  bsstd_setinteger(v, "year", BSInteger(date.tm_year) + 1900);
  bsstd_setinteger(v, "wday", date.tm_wday);
  bsstd_setinteger(v, "yday", date.tm_yday);
  return 1;
}

BSInteger sys_remove(HBRINSELVM v)
{
  const BSChar *path;
  if (!whole_text(v, 2, path) || remove(path) != 0)
    return bs_throwerror(v, "remove() failed");
  return 0;
}

BSInteger sys_rename(HBRINSELVM v)
{
  const BSChar *from, *to;
  if (!whole_text(v, 2, from) || !whole_text(v, 3, to) || rename(from, to) != 0)
    return bs_throwerror(v, "rename() failed");
  return 0;
}

const BSRegFunction systemlib_funcs[] = {
  {"getenv", sys_getenv, 2, ".s"},
  {"system", sys_system, 2, ".s"},
  {"clock", sys_clock, 0, nullptr},
  {"time", sys_time, 1, nullptr},
  {"date", sys_date, -1, ".nn"},
  {"remove", sys_remove, 2, ".s"},
  {"rename", sys_rename, 3, ".ss"},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

BSRESULT bsstd_register_systemlib(HBRINSELVM v)
{
  bsstd_add_natives(v, systemlib_funcs, true);
  return BS_OK;
}
