#pragma once
// Shared helpers of the stream tests: a fresh folder per test, file bytes, external tools,
// and death tests that see the fatal path's message on standard error.
#include <vxTempDir.h>
#include "fatalToStderr.h"
#include <ioSys/vx_genIo.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

typedef std::vector<unsigned char> Bytes;

class TempFolder
{
  VxTempDir dir;

public:
  std::string path = dir.path();
  std::string file(const std::string &name) const { return path + "/" + name; }
};

inline Bytes read_bytes(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const Bytes &b)
{
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char *)b.data(), std::streamsize(b.size()));
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes text_bytes(const char *s) { return Bytes(s, s + strlen(s)); }

// Compressible but not trivial: words from a small table in a pseudo-random order, with
// some random bytes mixed in.
inline Bytes sample_data(size_t size, uint32_t seed = 1)
{
  static const char *words[] = {"stream ", "block ", "zlib ", "frame ", "vyxor ", "kalvorn ", "\n", "data=", "0123 "};
  Bytes out;
  out.reserve(size);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < size)
  {
    x = x * 1664525u + 1013904223u;
    if ((x >> 28) == 0)
      out.push_back(uint8_t(x >> 8));
    else
      for (const char *w = words[(x >> 16) % 9]; *w && out.size() < size; w++)
        out.push_back(uint8_t(*w));
  }
  return out;
}

// Runs a shell command; true when it exits with 0.
inline bool run_command(const std::string &cmd)
{
  int st = system(cmd.c_str());
  return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Packs in with a python3 one-liner body that reads `d` and sets `out`.
inline Bytes python_pack(const TempFolder &tmp, const Bytes &in, const std::string &body)
{
  std::string src = tmp.file("py_in.bin"), dst = tmp.file("py_out.bin");
  write_bytes(src, in);
  std::string script =
    "import sys, zlib, lzma\nd = open(sys.argv[1], 'rb').read()\n" + body + "\nopen(sys.argv[2], 'wb').write(out)\n";
  std::string py = tmp.file("pack.py");
  std::ofstream(py) << script;
  EXPECT_TRUE(run_command("python3 '" + py + "' '" + src + "' '" + dst + "'"));
  return read_bytes(dst);
}

// A regular expression matching text literally.
inline std::string quote_re(const std::string &text)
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

// The statement must end the process through the fatal path with a message starting with text.
#define EXPECT_FATAL_PREFIX(statement, text) \
  EXPECT_EXIT(                               \
    {                                        \
      fatal_handler = fatal_to_stderr;       \
      statement;                             \
    },                                       \
    testing::ExitedWithCode(1), "FATAL<" + quote_re(text))

// ... and with exactly text.
#define EXPECT_FATAL_TEXT(statement, text) \
  EXPECT_EXIT(                             \
    {                                      \
      fatal_handler = fatal_to_stderr;     \
      statement;                           \
    },                                     \
    testing::ExitedWithCode(1), "FATAL<" + quote_re(text) + ">")
