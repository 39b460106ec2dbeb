// State-code functions on registers and on constant argument records.
#include <shaders/vx_shFunc.h>
#include <shaders/vx_shaderVars.h>

#include <debug/vx_fatal.h>

#include <math.h>
#include <strings.h>

namespace
{
// One row of the function table. The id is the row index, args says how many argument pointers the
// callers fill, and result picks an output width of one or four floats.
struct FuncInfo
{
  const char *name, *scriptName;
  int args;
  int result; // 0 real, 1 vector
};
// Row order must follow the BF_ ids, because lookups index this table directly. No row may need
// more than four arguments, since both run functions hold a four-entry pointer array.
const FuncInfo funcs[BF_COUNT] = {
  {"BF_TIME_PHASE", "time_phase", 2, 0},
  {"BF_SIN", "sin", 1, 0},
  {"BF_COS", "cos", 1, 0},
  {"BF_POW", "pow", 2, 0},
  {"BF_FSEL", "fsel", 3, 0},
  {"BF_SQRT", "sqrt", 1, 0},
  {"BF_MIN", "min", 2, 0},
  {"BF_MAX", "max", 2, 0},
  {"BF_ANIM_FRAME", "anim_frame", 4, 1},
  {"BF_WIND_COEFF", "wind_coeff", 2, 1},
  {"BF_FADE_VAL", "fade_val", 4, 0},
  {"BF_VECPOW", "vecpow", 2, 1},
  {"BF_SRGBREAD", "sRGBread", 1, 1},
};
// Twelve boundaries cut 0..1 into eleven segments. Segment k runs from wind_start[k] to
// wind_end[k], and wind_end[k] equals wind_start[k + 1], so the curve has no jumps.
const float wind_knots[12] = {0.f, 0.10660981f, 0.17697228f, 0.26226014f, 0.36886996f, 0.43923244f, 0.5245203f, 0.6311301f,
  0.70149255f, 0.7867804f, 0.89339024f, 1.0f};
const float wind_start[11] = {1.0f, 1.0f, 1.5f, 1.25f, 1.0f, 1.5f, 1.25f, 1.0f, 1.5f, 1.25f, 1.0f};
const float wind_end[11] = {1.0f, 1.5f, 1.25f, 1.0f, 1.5f, 1.25f, 1.0f, 1.5f, 1.25f, 1.0f, 1.0f};

bool valid(int id) { return id >= 0 && id < BF_COUNT; }

// One formula for both paths: a[i] points at argument i (a vector is four floats).
void compute(int id, const float *const *a, float *out, bool constant)
{
  switch (id)
  {
    case BF_TIME_PHASE: out[0] = get_shader_time_phase(a[0][0], a[1][0]); break;
    case BF_SIN: out[0] = sinf(a[0][0]); break;
    case BF_COS: out[0] = cosf(a[0][0]); break;
    case BF_POW: out[0] = powf(a[0][0], a[1][0]); break;
    // Zero selects the second argument; the third is taken just for values below zero.
    case BF_FSEL: out[0] = a[0][0] < 0.f ? a[2][0] : a[1][0]; break;
    case BF_SQRT:
      if (constant && a[0][0] < 0.f)
        VX_FATAL("invalid arguments in shader function 'sqrt(%.4f)'", a[0][0]);
      // In the register path a negative input gives 0 instead of NaN.
      out[0] = a[0][0] > 0.f ? sqrtf(a[0][0]) : 0.f;
      break;
    case BF_MIN: out[0] = a[0][0] < a[1][0] ? a[0][0] : a[1][0]; break;
    case BF_MAX: out[0] = a[0][0] > a[1][0] ? a[0][0] : a[1][0]; break;
    case BF_ANIM_FRAME:
    {
      const int c = int(a[1][0]), w = int(a[2][0]), n = int(a[3][0]);
      if (!c || !w || !n)
        VX_FATAL("invalid arguments in shader function 'anim_frame(%.4f, %d, %d, %d)'", a[0][0], c, w, n);
      // Scaling by n - 1 keeps an input of 1.0 on the last index: with n = 16, 0.5 gives int(7.5)
      // = 7 and 1.0 gives 15.
      const int g = int(a[0][0] * float(n - 1));
      out[0] = float(g % c) / float(c);
      out[1] = float(g / w) / float(w);
      out[2] = out[3] = 0.f;
      break;
    }
    case BF_WIND_COEFF:
    {
      const float t = get_shader_time_phase(a[0][0], a[1][0]);
      int k = 0;
      // Stopping at k = 10 keeps k + 1 inside the twelve knots. For t = 0.2 the scan ends at k =
      // 2, u is about 0.27, and the second output is 1.5 * 0.73 + 1.25 * 0.27, about 1.43.
      if (t <= 1.0f)
        while (k < 10 && wind_knots[k + 1] < t)
          k++;
      const float u = (t - wind_knots[k]) / (wind_knots[k + 1] - wind_knots[k]);
      out[0] = u;
      out[1] = wind_start[k] * (1.f - u) + wind_end[k] * u;
      out[2] = out[3] = 0.f;
      break;
    }
    case BF_FADE_VAL:
    {
      const float x = get_shader_time_phase(a[0][0], a[1][0]);
      // Rises from 0 to 1 at x = 0.5 and falls back to 0 at x = 1. With x = 0.25 and a third
      // argument of 0.2, s is 0.25 and the result is 0.8 * 0.75 + 0.2 = 0.8.
      const float s = x > 0.5f ? (2.f - 2.f * x) * (2.f - 2.f * x) : (2.f * x) * (2.f * x);
      out[0] = (1.f - a[2][0]) * (1.f - s) + a[2][0];
      break;
    }
    case BF_VECPOW:
    {
      float r[4];
      for (int i = 0; i < 4; i++)
        r[i] = powf(a[0][i], a[1][0]);
      for (int i = 0; i < 4; i++)
        out[i] = r[i];
      break;
    }
    case BF_SRGBREAD:
    {
      // The fourth channel passes through without the power.
      const float r[4] = {powf(a[0][0], 2.2f), powf(a[0][1], 2.2f), powf(a[0][2], 2.2f), a[0][3]};
      for (int i = 0; i < 4; i++)
        out[i] = r[i];
      break;
    }
    default:
      if (constant)
        VX_FATAL("evaluate - no code for evaluate: id=%d name='%s'", id, "<?}");
      VX_FATAL("Invalid stcode function id %d", id);
  }
}
} // namespace

// Matches the script name, ignoring case. A null or unknown name returns false and leaves id
// untouched.
bool get_stcode_function_id(const char *name, int &id)
{
  for (int i = 0; i < BF_COUNT; i++)
    if (name && !strcasecmp(name, funcs[i].scriptName))
    {
      id = i;
      return true;
    }
  return false;
}
const char *get_stcode_function_name(int id) { return valid(id) ? funcs[id].name : "<?}"; }
int get_stcode_function_arg_count(int id) { return valid(id) ? funcs[id].args : 0; }
int get_stcode_function_result_type(int id) { return valid(id) ? funcs[id].result : -1; }
// These are the functions that go through get_shader_time_phase in compute.
bool is_stcode_function_time_dependent(int id) { return id == BF_TIME_PHASE || id == BF_WIND_COEFF || id == BF_FADE_VAL; }
int get_stcode_function_arg_kind(int id, int i)
{
  if (!valid(id) || i < 0 || i >= funcs[id].args)
    return -1;
  if ((id == BF_VECPOW || id == BF_SRGBREAD) && i == 0)
    return STCODE_ARG_VECTOR;
  return STCODE_ARG_REAL;
}
int init_stcode_function_args(int id, StcodeFuncArg *args)
{
  if (!valid(id))
    return -1;
  for (int i = 0; i < funcs[id].args; i++)
    args[i].kind = get_stcode_function_arg_kind(id, i);
  return funcs[id].args;
}
void prepare_stcode_function_args(int id, Tab<StcodeFuncArg> &args)
{
  args.resize(get_stcode_function_arg_count(id));
  // An invalid id leaves args empty, so taking &args[0] must be skipped.
  if (valid(id))
    init_stcode_function_args(id, &args[0]);
}

float run_stcode_function(int id, int out, const uint32_t *argRegs, float *regs)
{
  const float *a[4] = {};
  const int n = valid(id) ? funcs[id].args : 0;
  for (int i = 0; i < n; i++)
    a[i] = regs + argRegs[i];
  // Results go to a local first, so the output registers may overlap the argument registers.
  float res[4];
  compute(id, a, res, false);
  const int width = funcs[id].result ? 4 : 1;
  for (int i = 0; i < width; i++)
    regs[out + i] = res[i];
  return res[0];
}

bool evaluate_stcode_function(int id, float *out4, const StcodeFuncArg *args)
{
  const float *a[4] = {};
  const int n = valid(id) ? funcs[id].args : 0;
  for (int i = 0; i < n; i++)
    a[i] = args[i].v;
  float res[4];
  compute(id, a, res, true);
  // A real result writes out4[0] and leaves the other three floats as they were.
  const int width = funcs[id].result ? 4 : 1;
  for (int i = 0; i < width; i++)
    out4[i] = res[i];
  return true;
}
