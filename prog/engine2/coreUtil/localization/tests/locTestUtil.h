#pragma once
// Shared pieces of the localization tests: log capture, fatal messages on standard error
// for death tests, scoped environment variables and scratch files.
#include <vxLogCapture.h>
#include <vxTempDir.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <util/vx_localization.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace loctest
{
// The engine log's one capture while a LocFixture test runs.
inline std::unique_ptr<VxLogCapture> &loc_log()
{
  static std::unique_ptr<VxLogCapture> capture;
  return capture;
}

inline std::vector<CapturedLine> captured() { return loc_log() ? loc_log()->lines() : std::vector<CapturedLine>(); }
inline void clear_captured()
{
  if (loc_log())
    loc_log()->clear();
}

// Lines logged that contain part.
inline int count_logged(const std::string &part) { return loc_log() ? loc_log()->count(part) : 0; }

// Captures the log and leaves no localization state behind.
struct LocFixture : ::testing::Test
{
  void SetUp() override
  {
    loc_log() = std::make_unique<VxLogCapture>();
    loc_log()->passThrough = getenv("VX_TEST_LOG") != nullptr; // quiet unless asked for
  }
  void TearDown() override
  {
    shutdown_localization();
    clear_default_loc_texts();
    set_forced_language(nullptr);
    loc_log().reset();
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
