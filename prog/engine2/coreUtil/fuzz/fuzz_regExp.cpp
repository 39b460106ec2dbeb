// Regular expressions from outside: the first line is the pattern, the second its attribute
// letters, the rest the subject. Any pattern compiles or is refused, and a test ends within its
// step budget, also for patterns that backtrack without end.
#include <vxFuzzKernel.h>

#include <util/vx_regExp.h>
#include <memory/vx_memBase.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init_kernel();
  (void)ready;
  if (size > (64 << 10))
    return 0;
  const std::string in((const char *)data, size);
  const size_t a = in.find('\n');
  const size_t b = a == std::string::npos ? a : in.find('\n', a + 1);
  const std::string pattern = in.substr(0, a);
  const std::string attrs = a == std::string::npos ? "" : in.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  const std::string subject = b == std::string::npos ? "" : in.substr(b + 1);
  RegExp re;
  if (!re.compile(pattern.c_str(), attrs.c_str()))
    return 0;
  for (int start = 0; start < 3 && re.test(subject.c_str(), start); start++)
  {
    for (unsigned g = 0; g < re.getGroupCount(); g++)
    {
      const RegExp::Match &m = re.getMatch(g);
      if (m.start >= 0 && (m.start > m.end || size_t(m.end) > subject.size()))
        __builtin_trap(); // a group outside the subject
    }
    if (char *r = re.replace("[\\0|\\1]"))
      string_allocator->free(r);
    if (char *r = re.replaceDollar("<$0$1$$>"))
      string_allocator->free(r);
  }
  return 0;
}
