/*
 * Gives each log test its own temporary folder and puts process-wide log settings back after it,
 * so that tests in one process do not meet each other's files or filters. SetUp fills dir, a test
 * starts the log there with startAt, and mainText and body flush before they read, since buffered
 * lines would be absent from the file. TearDown closes the log before it releases the folder. The
 * free functions turn file contents into lines, counts and pattern results.
 */
#pragma once
// Shared helpers of the log and fatal-path tests: a fresh folder per test and file reading.
#include <vxTempDir.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex.h>
#include <sstream>
#include <stdlib.h>
#include <string.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

inline std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Whole-text match of a POSIX extended pattern; "\\d" stands for a digit.
inline bool full_match(const std::string &text, std::string pattern)
{
  for (size_t p; (p = pattern.find("\\d")) != std::string::npos;)
    pattern.replace(p, 2, "[0-9]");
  // A pattern that brings its own "^" is left alone, so it must also bring "$" where the whole
  // text has to match. Otherwise the brackets keep alternatives together: "a|b" becomes "^(a|b)$".
  if (pattern.empty() || pattern[0] != '^')
    pattern = "^(" + pattern + ")$";
  regex_t re;
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
    return false;
  bool ok = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return ok;
}

// The regex-quoted form of a literal text.
inline std::string re_quote(const std::string &text)
{
  std::string out;
  for (char c : text)
  {
    if (strchr(".[]()*+?{}|^$\\", c))
      out += '\\';
    out += c;
  }
  return out;
}

inline bool file_present(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

inline std::vector<std::string> split_lines(const std::string &text)
{
  std::vector<std::string> out;
  std::string cur;
  for (char c : text)
    if (c == '\n')
      out.push_back(cur), cur.clear();
    else
      cur += c;
  // A final newline adds no empty element, but empty lines inside the text are kept: "a\n\nb\n"
  // gives "a", "" and "b".
  if (!cur.empty())
    out.push_back(cur);
  return out;
}

inline int count_of(const std::string &text, const std::string &what)
{
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
    n++;
  return n;
}

class LogFolderTest : public ::testing::Test
{
protected:
  std::unique_ptr<VxTempDir> tmp;
  std::string dir;

  void SetUp() override
  {
    set_main_thread();
    tmp = std::make_unique<VxTempDir>();
    ASSERT_FALSE(tmp->path().empty());
    dir = tmp->path();
  }
  void TearDown() override
  {
    close_log_files();
    set_log_filter_hook(nullptr);
    set_log_channel_filters(nullptr, nullptr, nullptr);
    set_log_thread_ids(false);
    set_log_always_flush(false);
    set_log_copy_to_level_files(true);
    tmp.reset();
  }
  // The main file at a fixed name (the path form).
  std::string startAt(const std::string &name, bool append = false)
  {
    std::string path = dir + "/" + name;
    start_log_files(path.c_str(), true, false, 0, append);
    return path;
  }
  std::string mainText()
  {
    flush_log_files();
    return read_file(get_main_log_file_path());
  }
  // The main file without its build header.
  std::string body()
  {
    std::string t = mainText();
    size_t p = t.find("\n\n");
    return p == std::string::npos ? t : t.substr(p + 2);
  }
};
