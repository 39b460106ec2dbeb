/*
 * Gives each test a known global state and turns block trees into text, bytes or JSON and back in
 * memory. The fixture saves the global switches, installs a log hook and makes a folder before the
 * test, then undoes this afterwards. The hook fills one process-wide list of lines, which the
 * fixture's log queries search. The conversion helpers do not depend on the fixture.
 */
#pragma once
// Shared helpers of the BLK reader and writer tests: the fatal switches off, captured log
// lines, a fresh folder per test, text and binary conversions through memory streams.
#include <vxTempDir.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <debug/vx_log.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace blktest
{
typedef std::vector<unsigned char> Bytes;

struct LogLine
{
  uint32_t level;
  std::string text;
};

// The hook is a plain function without a context pointer, so the lines live in a static that
// outlasts each test; SetUp empties it.
inline std::vector<LogLine> &captured()
{
  static std::vector<LogLine> lines;
  return lines;
}

inline int capture_hook(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
{
  // Formats at once and stores an own copy of the text, so the list does not depend on the
  // caller's arguments living on.
  String s;
  s.printf(0, format, args, count);
  captured().push_back({value, s.str()});
  return 0;
}

// Every test: switches as the launcher sets them, log lines captured, a temp folder.
class BlkTest : public ::testing::Test
{
protected:
  std::unique_ptr<VxTempDir> tmp;
  std::string dir;
  log_filter_hook_t oldHook = nullptr;
  // The index order must be the same in SetUp and TearDown, or one switch would get another's
  // value; index 4, for example, is allowTypeChange in both.
  bool saved[7];

  void SetUp() override
  {
    saved[0] = DataBlock::fatalOnLoadError, saved[1] = DataBlock::fatalOnFileMissing;
    saved[2] = DataBlock::fatalOnTypeConflict, saved[3] = DataBlock::fatalOnParamMissing;
    saved[4] = DataBlock::allowTypeChange, saved[5] = DataBlock::allowUntypedParams, saved[6] = DataBlock::multiLineStrings;
    DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
    DataBlock::allowTypeChange = false;
    DataBlock::allowUntypedParams = false;
    DataBlock::multiLineStrings = true;
    // Cleared before the hook goes in, so a test sees no lines from an earlier one.
    captured().clear();
    oldHook = set_log_filter_hook(capture_hook);
    tmp = std::make_unique<VxTempDir>();
    dir = tmp->path();
  }
  void TearDown() override
  {
    set_log_filter_hook(oldHook);
    DataBlock::fatalOnLoadError = saved[0], DataBlock::fatalOnFileMissing = saved[1];
    DataBlock::fatalOnTypeConflict = saved[2], DataBlock::fatalOnParamMissing = saved[3];
    DataBlock::allowTypeChange = saved[4], DataBlock::allowUntypedParams = saved[5], DataBlock::multiLineStrings = saved[6];
    // The resolver and the notify callback are reset to null rather than to an earlier value, so
    // one set by a test does not reach the next.
    DataBlock::installIncludeResolver(nullptr);
    DataBlock::setFileNotify(nullptr);
    tmp.reset();
  }

  std::string path(const std::string &name) const { return dir + "/" + name; }
  void writeFile(const std::string &name, const std::string &data) const
  {
    std::string p = path(name);
    // Names may contain subfolders: for "a/b.blk" the folder "a" is created first. path() puts a
    // slash in front of the name, so rfind finds one.
    std::string d = p.substr(0, p.rfind('/'));
    (void)!system(("mkdir -p '" + d + "'").c_str());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::string readFile(const std::string &name) const
  {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  // All captured lines joined, one per line.
  static std::string logText()
  {
    std::string s;
    for (const LogLine &l : captured())
      s += l.text + "\n";
    return s;
  }
  static int errorCount()
  {
    int n = 0;
    // Counts lines whose level is exactly LOGLEVEL_ERR; the comparison adds 0 or 1.
    for (const LogLine &l : captured())
      n += l.level == LOGLEVEL_ERR;
    return n;
  }
  // Looks inside single lines of any level, so a part that spans two lines is not found; search
  // logText() for that.
  static bool logged(const std::string &part)
  {
    for (const LogLine &l : captured())
      if (l.text.find(part) != std::string::npos)
        return true;
    return false;
  }
};

inline bool parse(DataBlock &b, const std::string &text, const char *fname = "test.blk")
{
  return b.loadFromText(text.data(), int(text.size()), fname);
}

inline std::string to_text(const DataBlock &b)
{
  DynamicMemGeneralSaveCB cb(default_allocator);
  b.saveToTextStream(cb);
  // The length is passed explicitly, so the result does not rely on a terminating zero in the
  // stream's memory.
  return std::string((const char *)cb.getData(), (size_t)cb.getSize());
}

inline Bytes to_binary(const DataBlock &b, bool native = true)
{
  DynamicMemGeneralSaveCB cb(default_allocator);
  b.saveToBinaryStream(cb, native);
  return Bytes(cb.getData(), cb.getData() + cb.getSize());
}

// The stream is built over the vector's own size, so a test can pass a shortened vector to try
// truncated input.
inline bool from_bytes(DataBlock &b, const Bytes &bytes, const char *fname = "test.bin")
{
  MemGeneralLoadCB cb(bytes.data(), int(bytes.size()));
  return b.loadFromStream(cb, fname, 128);
}

inline std::string to_json(const DataBlock &b, bool bare, int pl, int bl)
{
  DynamicMemGeneralSaveCB cb(default_allocator);
  b.writeJsonText(cb, bare, pl, bl);
  return std::string((const char *)cb.getData(), (size_t)cb.getSize());
}

// The terminating zero is left out, and the text ends at its first zero byte.
inline Bytes text_bytes_of(const char *s) { return Bytes(s, s + strlen(s)); }

inline Bytes concat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads up to two hex digits per byte, with optional spaces between: "0a ff1" gives 0a, ff, 01. It
// stops without an error at the first thing that is not hex, so a typo yields a shorter result.
inline Bytes hex(const char *s)
{
  Bytes out;
  unsigned v;
  int n;
  while (sscanf(s, " %2x%n", &v, &n) == 1)
  {
    out.push_back((unsigned char)v);
    // n also counts the skipped spaces, so the next scan starts right after the digits just read.
    s += n;
  }
  return out;
}
} // namespace blktest
