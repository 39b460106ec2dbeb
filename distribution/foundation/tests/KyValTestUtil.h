#pragma once
// Helpers shared by the value-tree, JSON and bencode tests: log capture, temp folders,
// running an outside program.

#include <foundation/KyLog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kyval_test
{
inline std::vector<std::string> &logLines()
{
  static std::vector<std::string> lines;
  return lines;
}

inline void captureSink(const char *text)
{
  if (std::string(text) != "\n")
    logLines().push_back(text);
}

// Captures the library log for one test; the system log stays quiet meanwhile.
class LogCapture
{
public:
  LogCapture()
  {
    logLines().clear();
    prevPrimary = KyLog::setPrimaryCallback(nullptr);
    prevSecond = KyLog::setCallback(captureSink);
  }
  ~LogCapture()
  {
    KyLog::setCallback(prevSecond);
    KyLog::setPrimaryCallback(prevPrimary);
  }
  const std::vector<std::string> &lines() const { return logLines(); }

private:
  KyLog::Callback prevPrimary, prevSecond;
};

class TempDir
{
public:
  TempDir()
  {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kyval-XXXXXX").string();
    if (mkdtemp(tmpl.data()))
      dir = tmpl;
  }
  ~TempDir()
  {
    std::error_code ec;
    if (!dir.empty())
      std::filesystem::remove_all(dir, ec);
  }
  std::string path(const std::string &name) const { return (dir / name).string(); }
  bool ok() const { return !dir.empty(); }

private:
  std::filesystem::path dir;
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
