// The error reporter, the frame of a binding call with its raised script error, the busy count
// with the deferred frees, and the argument readers.
#include <vxGUIBs/vxGuiBsErrors.h>
#include "internal/guiBsCall.h"

#include <bsBinding.h>
#include <bsplus.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>

#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

void gui_bs_fatal_error_reporter(const char *text) { VX_FATAL("%s", text ? text : ""); }

void gui_bs_script_error_reporter(const char *text)
{
  logerr("%s", text ? text : "");
  gui_bs_raise_script_error(text);
}

// Scripts and skins are data: by default a misuse is reported and the process goes on.
GuiBsErrorReporter gui_bs_error_reporter = &gui_bs_script_error_reporter;

void gui_bs_raise_script_error(const char *text)
{
  if (vxguibs::ScriptCall *c = vxguibs::current_script_call())
    c->raise(text);
}

namespace vxguibs
{
namespace
{
int busy_depth = 0;
bool flushing = false;
std::vector<std::pair<void (*)(void *), void *>> &retired()
{
  static std::vector<std::pair<void (*)(void *), void *>> list;
  return list;
}
ScriptCall *current_call = nullptr;

// Frees what was retired; a free may retire more (a scene that held the last reference of
// another), which the same loop frees.
void flush_retired()
{
  if (flushing)
    return;
  flushing = true;
  while (!retired().empty())
  {
    std::pair<void (*)(void *), void *> r = retired().back();
    retired().pop_back();
    busy_depth++;
    r.first(r.second);
    busy_depth--;
  }
  flushing = false;
}
} // namespace

GuiBusy::GuiBusy() { busy_depth++; }
GuiBusy::~GuiBusy()
{
  if (--busy_depth == 0 && !retired().empty())
    flush_retired();
}

bool gui_busy() { return busy_depth > 0; }

void retire_later(void (*free_fn)(void *), void *p)
{
  retired().emplace_back(free_fn, p);
  if (busy_depth == 0)
    flush_retired();
}

ScriptCall::ScriptCall(HBRINSELVM v) : vm(v), outer(current_call)
{
  error[0] = 0;
  current_call = this;
}

ScriptCall::~ScriptCall() { current_call = outer; }

void ScriptCall::raise(const char *text)
{
  if (hasError)
    return;
  hasError = true;
  snprintf(error, sizeof(error), "%s", text ? text : "");
}

BSInteger ScriptCall::badArgument()
{
  raise(BSPLUS_BAD_ARGUMENT);
  return finish(0);
}

BSInteger ScriptCall::finish(BSInteger result)
{
  if (!hasError)
    return result;
  return bs_throwerror(vm, error);
}

ScriptCall *current_script_call() { return current_call; }

const char *string_arg(HBRINSELVM v, BSInteger idx)
{
  const BSChar *s = nullptr;
  if (!has_arg(v, idx) || bs_gettype(v, idx) != OT_STRING || BS_FAILED(bs_getstring(v, idx, &s)))
    return nullptr;
  return s;
}

bool int_arg(HBRINSELVM v, BSInteger idx, int64_t &out)
{
  BSInteger n = 0;
  if (!has_arg(v, idx) || !(bs_gettype(v, idx) & BSOBJECT_NUMERIC) || BS_FAILED(bs_getinteger(v, idx, &n)))
    return false;
  out = n;
  return true;
}

bool float_arg(HBRINSELVM v, BSInteger idx, float &out)
{
  BSFloat f = 0;
  if (!has_arg(v, idx) || !(bs_gettype(v, idx) & BSOBJECT_NUMERIC) || BS_FAILED(bs_getfloat(v, idx, &f)))
    return false;
  out = f;
  return true;
}

bool bool_arg(HBRINSELVM v, BSInteger idx, bool &out)
{
  if (!has_arg(v, idx) || !(bs_gettype(v, idx) & BSOBJECT_CANBEFALSE))
    return false;
  BSBool b = BSFalse;
  bs_tobool(v, idx, &b);
  out = b != 0;
  return true;
}

BrinselObject value_arg(HBRINSELVM v, BSInteger idx)
{
  HBSOBJECT h;
  if (!has_arg(v, idx) || BS_FAILED(bs_getstackobj(v, idx, &h)))
    return BrinselObject();
  return BrinselObject(h);
}

DataBlock *block_arg(HBRINSELVM v, BSInteger idx)
{
  if (!has_arg(v, idx))
    return nullptr;
  return static_cast<DataBlock *>(bsplus_get_checked_ptr(v, idx, bsplus_class_tag<DataBlock>()));
}

namespace
{
// The built-in names keep their ids for the process's life (every later name gets an id past
// them): the exact texts scripts use for them are remembered, so the common property names
// skip the locked search of the name map.
struct NameCacheEntry
{
  char text[24];
  int id;
};
NameCacheEntry name_cache[64];

int cached_name_id(const char *name)
{
  size_t n = strlen(name);
  if (n == 0 || n >= sizeof(name_cache[0].text))
    return vxgui::get_name_id(name);
  NameCacheEntry &e = name_cache[(n * 31 + uint8_t(name[0]) * 7 + uint8_t(name[n - 1])) & 63];
  if (memcmp(e.text, name, n + 1) == 0)
    return e.id;
  int id = vxgui::get_name_id(name);
  if (id >= 0 && id < vxgui::BUILTIN_PROP_ID_END)
  {
    memcpy(e.text, name, n + 1);
    e.id = id;
  }
  return id;
}
} // namespace

int prop_arg(HBRINSELVM v, BSInteger idx)
{
  BSObjectType t = arg_type(v, idx);
  if (t == OT_STRING)
    return cached_name_id(string_arg(v, idx));
  if (t == OT_INTEGER)
  {
    int64_t n = 0;
    int_arg(v, idx, n);
    return n == int64_t(int32_t(n)) ? int(n) : -1;
  }
  logerr("bad propName_type=%X", uint32_t(t));
  return PROP_ARG_BAD_TYPE;
}

void push_int_pair(HBRINSELVM v, int a, int b)
{
  bs_newarray(v, 0);
  bs_pushinteger(v, a);
  bs_arrayappend(v, -2);
  bs_pushinteger(v, b);
  bs_arrayappend(v, -2);
}
} // namespace vxguibs
