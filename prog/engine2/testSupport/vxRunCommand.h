#pragma once
// A command run through the shell for a test: what it printed (standard error joined to its
// output) and its exit status, -1 when it could not be run or did not exit.
#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace vxtest
{
struct CommandRun
{
  int status = -1;
  std::string out;
};

inline CommandRun run_command(const std::string &cmd)
{
  CommandRun r;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p)
    return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
    r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The output alone, the status into *status when asked.
inline std::string command_output(const std::string &cmd, int *status = nullptr)
{
  CommandRun r = run_command(cmd);
  if (status)
    *status = r.status;
  return r.out;
}
} // namespace vxtest
