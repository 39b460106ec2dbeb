#pragma once
// State-code functions (CALL_FUNCTION): animation by shader time, trigonometry, powers,
// selection and colour conversion, on state-code registers or on constant argument records.
#include <generic/vx_tab.h>

#include <stdint.h>

enum
{
  BF_TIME_PHASE = 0,
  BF_SIN,
  BF_COS,
  BF_POW,
  BF_FSEL,
  BF_SQRT,
  BF_MIN,
  BF_MAX,
  BF_ANIM_FRAME,
  BF_WIND_COEFF,
  BF_FADE_VAL,
  BF_VECPOW,
  BF_SRGBREAD,
  BF_COUNT
};

enum
{
  STCODE_ARG_REAL = 0,
  STCODE_ARG_VECTOR = 1,
};

struct StcodeFuncArg
{
  float v[4];
  int32_t kind; // STCODE_ARG_*
};

// The name lookup ignores case ("time_phase", "anim_frame" ...).
bool get_stcode_function_id(const char *name, int &id);
const char *get_stcode_function_name(int id); // "<?}" outside 0-12
int get_stcode_function_arg_count(int id);    // 0 outside 0-12
int get_stcode_function_result_type(int id);  // 0 real, 1 vector, -1 outside 0-12
bool is_stcode_function_time_dependent(int id);
// The kind of argument i (STCODE_ARG_*), -1 outside.
int get_stcode_function_arg_kind(int id, int i);
int init_stcode_function_args(int id, StcodeFuncArg *args);
void prepare_stcode_function_args(int id, Tab<StcodeFuncArg> &args);
// Registers: out is the output register, args the argument register numbers. Returns the
// first component written.
float run_stcode_function(int id, int out, const uint32_t *args, float *regs);
bool evaluate_stcode_function(int id, float *out4, const StcodeFuncArg *args);
