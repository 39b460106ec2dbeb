#pragma once
// The script language's benchmark halves; each prints its table with ratios and goals and
// answers whether every goal was met.
#include <string>

bool compile_speed_bench(const std::string &runner, const std::string &dir);
