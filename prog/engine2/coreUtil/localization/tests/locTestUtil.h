#pragma once
// Shared pieces of the localization tests: log capture, fatal messages on standard error
// for death tests, scoped environment variables and scratch files.
#include <vxTempDir.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <util/vx_localization.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace loctest
{
struct LogLine
{
  uint32_t level;
  std::string text;
};

inline std::vector<LogLine> &captured()
{
  static std::vector<LogLine> lines;
  return lines;
}

inline int capture_hook(uint32_t value, const char *fmt, const SafeFmtArg *args, int count, const char *, int)
{
  String s;
  s.setPrintf(0, fmt, args, count);
  captured().push_back(LogLine{value, s.str()});
  return getenv("VX_TEST_LOG") ? 1 : 0; // quiet unless asked for
}

// Lines logged that contain part.
inline int count_logged(const std::string &part)
{
  int n = 0;
  for (const LogLine &l : captured())
    if (l.text.find(part) != std::string::npos)
      n++;
  return n;
}

// Captures the log and leaves no localization state behind.
struct LocFixture : ::testing::Test
{
  void SetUp() override
  {
    captured().clear();
    set_log_filter_hook(capture_hook);
  }
  void TearDown() override
  {
    shutdown_localization();
    clear_default_loc_texts();
    set_forced_language(nullptr);
    set_log_filter_hook(nullptr);
  }
};

inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  fflush(stderr);
  return false;
}

// Sets (or, for null, removes) variables for the scope's life.
class ScopedEnv
{
public:
  ~ScopedEnv()
  {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
  }
  void set(const char *name, const char *value)
  {
    const char *old = getenv(name);
    saved.push_back(Saved{name, old ? old : "", old != nullptr});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Only `var` decides the system language.
  void onlyLanguageVar(const char *var, const char *value)
  {
    for (const char *v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
      set(v, strcmp(v, var) == 0 ? value : nullptr);
  }

private:
  struct Saved
  {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved;
};

// A scratch folder removed with its files at the end.
class ScratchDir
{
  VxTempDir dir;

public:
  std::string write(const std::string &name, const std::string &bytes)
  {
    std::string full = path + "/" + name;
    FILE *f = fopen(full.c_str(), "wb");
    EXPECT_TRUE(f) << full;
    if (f)
    {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    return full;
  }
  std::string path = dir.path();
};

inline std::string read_file(const std::string &path)
{
  std::string out;
  if (FILE *f = fopen(path.c_str(), "rb"))
  {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
      out.append(buf, n);
    fclose(f);
  }
  return out;
}
} // namespace loctest
