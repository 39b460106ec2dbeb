#pragma once
// What the natives of the scripted GUI share: the frame of one binding call (the script error
// raised during it, the busy count that keeps freed memory off the stack) and the readers of
// script arguments.
#include <brinsel.h>
#include <brinselObject.h>

#include <stdint.h>

class DataBlock;
namespace vxgui
{
struct Object;
}

namespace vxguibs
{
// Counts the GUI calls in progress (binding calls, acts, event dispatch). Scenes closed or
// destroyed meanwhile are only taken out of use; retire_later frees them once the count is
// back at zero.
class GuiBusy
{
public:
  GuiBusy();
  ~GuiBusy();
  GuiBusy(const GuiBusy &) = delete;
  GuiBusy &operator=(const GuiBusy &) = delete;
};
// Frees p with free_fn now when no GUI call is running, else when the last one ends.
void retire_later(void (*free_fn)(void *), void *p);
bool gui_busy();

// One native call from a script. Errors raised while it runs (gui_bs_raise_script_error) are
// kept, the first one winning, and finish returns them as the native's error.
class ScriptCall
{
public:
  explicit ScriptCall(HBRINSELVM v);
  ~ScriptCall();
  ScriptCall(const ScriptCall &) = delete;
  ScriptCall &operator=(const ScriptCall &) = delete;

  void raise(const char *text);
  bool failed() const { return hasError; }
  // The argument error ("Incorrect function argument").
  BSInteger badArgument();
  // result, or the raised error.
  BSInteger finish(BSInteger result);

  HBRINSELVM vm;

private:
  GuiBusy busy;
  ScriptCall *outer;
  bool hasError = false;
  char error[512];
};

// The call in progress, null outside binding calls.
ScriptCall *current_script_call();

// Argument readers: idx counts `this` as 1; last is the last argument's slot (bs_gettop).
inline bool has_arg(HBRINSELVM v, BSInteger idx) { return idx <= bs_gettop(v); }
inline BSObjectType arg_type(HBRINSELVM v, BSInteger idx) { return has_arg(v, idx) ? bs_gettype(v, idx) : OT_NULL; }
// The string at idx, null for any other value or a missing argument.
const char *string_arg(HBRINSELVM v, BSInteger idx);
// An integer or a float (truncated); false for other values or a missing argument.
bool int_arg(HBRINSELVM v, BSInteger idx, int64_t &out);
bool float_arg(HBRINSELVM v, BSInteger idx, float &out);
// The truth value of null, an integer, a float or a bool; false for other values.
bool bool_arg(HBRINSELVM v, BSInteger idx, bool &out);
// The value at idx (null when missing).
BrinselObject value_arg(HBRINSELVM v, BSInteger idx);
// The block of the DataBlock instance at idx, null otherwise.
DataBlock *block_arg(HBRINSELVM v, BSInteger idx);

// Property arguments: a string is looked up with get_name_id, an integer taken as the id.
enum : int
{
  PROP_ARG_BAD_TYPE = -1000, // logged "bad propName_type=%X"
};
int prop_arg(HBRINSELVM v, BSInteger idx);

// Pushes [a, b].
void push_int_pair(HBRINSELVM v, int a, int b);
} // namespace vxguibs
