#pragma once
// Helpers shared by the value-tree, JSON and bencode tests: the folder's log capture and temp
// folders under their names here, running an outside program.

#include <KyLogCapture.h>
#include <KyTempDir.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kyval_test
{
// Captures the library log for one test; the system log stays quiet meanwhile.
using LogCapture = ::KyLogCapture;

// A fresh folder per test; path(name) names an entry in it.
class TempDir : public ::KyTempDir
{
public:
  using KyTempDir::path;
  std::string path(const std::string &name) const { return *this / name; }
  bool ok() const { return !path().empty(); }
};

// Runs a shell command (arguments quoted by the caller); gives its exit code and stdout.
inline int run(const std::string &cmd, std::string *out = nullptr)
{
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return -1;
  char buf[4096];
  size_t n;
  std::string text;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    text.append(buf, n);
  int rc = pclose(p);
  if (out)
    *out = text;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string quote(const std::string &s)
{
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::vector<uint8_t> bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }
inline std::string text(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }
} // namespace kyval_test
