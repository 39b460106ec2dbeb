#pragma once
// Runs a program with arguments and standard input, collecting its output, with a time
// limit after which it is killed.
#include <string>
#include <vector>

struct ProcessResult
{
  int exit_code = -1; // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

ProcessResult run_process(const std::vector<std::string> &argv, const std::string &input = "", double timeout_s = 30,
  const std::vector<std::string> &extra_env = {});
