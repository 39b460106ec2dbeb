#include <native/secretArgs.h>

#include <foundation/KyLog.h>

namespace
{
// The option's name (after "-", "--" or "/") and where its value starts (npos: no value).
bool split_option(const std::string &arg, std::string &name, size_t &value_at)
{
  size_t start;
  if (arg.compare(0, 2, "--") == 0)
    start = 2;
  else if (!arg.empty() && (arg[0] == '-' || arg[0] == '/'))
    start = 1;
  else
    return false;
  size_t sep = arg.find_first_of("=:", start);
  name = arg.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
  value_at = sep == std::string::npos ? std::string::npos : sep + 1;
  return !name.empty();
}
} // namespace

// The distribution library's one list of secret names.
bool is_secret_option_name(const std::string &name) { return KyLog::isSecretKey(name.c_str()); }

std::string mask_text(const std::string &text) { return std::string(text.size(), '*'); }

bool mask_secret_argument(std::string &arg, bool previous_hides)
{
  // The value of a secret option may look like an option itself (a token starting with '/').
  if (previous_hides)
  {
    arg = mask_text(arg);
    return false;
  }
  std::string name;
  size_t value_at;
  if (!split_option(arg, name, value_at) || !is_secret_option_name(name))
    return false;
  if (value_at == std::string::npos)
    return true;
  arg = arg.substr(0, value_at) + mask_text(arg.substr(value_at));
  return false;
}

std::vector<std::string> mask_secret_arguments(const std::vector<std::string> &args)
{
  std::vector<std::string> out(args);
  bool hides = false;
  for (std::string &a : out)
    hides = mask_secret_argument(a, hides);
  return out;
}
