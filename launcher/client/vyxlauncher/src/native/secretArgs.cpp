#include <native/secretArgs.h>

#include <strings.h>

namespace
{
// Option names whose values are credentials. Matched whole: a name that merely holds one of
// them (a folder option, a path) keeps its value visible.
const char *const secretOptionNames[] = {"token", "rqx_token", "onetime_token", "short_token", "stoken", "service_token",
  "password", "passwd", "login", "jwt", "secret"};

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

bool is_secret_option_name(const std::string &name)
{
  for (const char *s : secretOptionNames)
    if (strcasecmp(name.c_str(), s) == 0)
      return true;
  return false;
}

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

std::vector<std::string> mask_secret_command_line(const std::vector<std::string> &argv)
{
  if (argv.empty())
    return argv;
  std::vector<std::string> out(argv);
  bool hides = false;
  for (size_t i = 1; i < out.size(); i++)
    hides = mask_secret_argument(out[i], hides);
  return out;
}
