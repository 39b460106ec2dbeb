#pragma once
// Assertions report "assert"/"verify" failures at the error level and continue.
//
// The kernel and the stream and data-block layer use none of them: a broken invariant there
// is unrecoverable and goes to the fatal path instead (VX_FATAL and fatal_error_at in
// vx_fatal.h), which reports it and ends the process. These are for code above that layer
// that wants a failed check logged with its condition while the program goes on.
#include <debug/vx_log.h>

// Logs "<assert|verify> failed in file:line,func() :\n\"cond\"" (plus "\n\n" and the message
// when given, formatted with args) at the error level; returns false.
bool report_assert_failure(bool is_verify, const char *file, int line, const char *func, const char *cond,
  const char *message, const SafeFmtArg *args, int count);

template <typename... A>
inline bool vx_assert_failed(bool is_verify, const char *file, int line, const char *func, const char *cond,
  const char *message, const A &...a)
{
  if constexpr (sizeof...(A) == 0)
    return report_assert_failure(is_verify, file, line, func, cond, message, nullptr, 0);
  else
  {
    const SafeFmtArg args[] = {SafeFmtArg(a)...};
    return report_assert_failure(is_verify, file, line, func, cond, message, args, int(sizeof...(A)));
  }
}

// G_VERIFY always evaluates its expression; the G_ASSERT family compiles away with
// VX_NO_ASSERTS (the condition is then not evaluated).
#define G_VERIFY(c) ((c) ? true : report_assert_failure(true, __FILE__, __LINE__, __func__, #c, nullptr, nullptr, 0))

#ifdef VX_NO_ASSERTS
#define G_ASSERT(c) ((void)0)
#define G_ASSERTF(c, ...) ((void)0)
#define G_ASSERT_RETURN(c, ret) \
  do                            \
  {                             \
  } while (0)
#define G_ASSERT_CONTINUE(c) \
  do                         \
  {                          \
  } while (0)
#else
#define G_ASSERT(c) \
  ((c) ? (void)0 : (void)report_assert_failure(false, __FILE__, __LINE__, __func__, #c, nullptr, nullptr, 0))
// G_ASSERTF(cond, "format", args...): the message is formatted with the arguments.
#define G_ASSERTF(c, ...) ((c) ? (void)0 : (void)vx_assert_failed(false, __FILE__, __LINE__, __func__, #c, __VA_ARGS__))
#define G_ASSERT_RETURN(c, ret)                                                            \
  do                                                                                       \
  {                                                                                        \
    if (!(c))                                                                              \
    {                                                                                      \
      report_assert_failure(false, __FILE__, __LINE__, __func__, #c, nullptr, nullptr, 0); \
      return ret;                                                                          \
    }                                                                                      \
  } while (0)
#define G_ASSERT_CONTINUE(c)                                                             \
  if (!(c))                                                                              \
  {                                                                                      \
    report_assert_failure(false, __FILE__, __LINE__, __func__, #c, nullptr, nullptr, 0); \
    continue;                                                                            \
  }
#endif
