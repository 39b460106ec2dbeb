/*
 * Runs the external dump tool on sources and dump files kept in one temporary directory per
 * process, and gives tests the resulting bytes. Small helpers copy those bytes into aligned memory
 * or read and patch 32-bit values in them.
 */
#include "shTestDump.h"

#include <memory/vx_memBase.h>
#include <vxRunCommand.h>

#include <fstream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shtest
{

std::string rich_source()
{
  std::ifstream f(SHADER_TEST_DATA "/rich.shsrc.blk");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

namespace
{
std::vector<uint8_t> read_all(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}
// Shared by build_dump() and list_dump(), so every call gets new file names, such as src0 and then
// list1.
int counter = 0;
} // namespace

std::string temp_dir()
{
  static std::string dir;
  if (dir.empty())
  {
    // A writable array, because mkdtemp() replaces the X characters in place.
    char pattern[] = "/tmp/vxshtest.XXXXXX";
    dir = mkdtemp(pattern);
    // Registered after dir was constructed, so at exit the handler runs before dir is destroyed
    // and can still read the path.
    atexit([] { system(("rm -rf '" + dir + "'").c_str()); });
  }
  return dir;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> build_dump(const std::string &source, bool packed, std::string *err)
{
  const std::string dir = temp_dir();
  const std::string base = dir + "/src" + std::to_string(counter++);
  write_file(base + ".blk", std::vector<uint8_t>(source.begin(), source.end()));
  // The GLSL files are rewritten beside the source on each call, under fixed names.
  for (const char *name : {"test.vert", "test.frag"})
  {
    std::ifstream f(std::string(SHADER_TEST_DATA "/") + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    write_file(dir + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  int rc = 0;
  const std::string out = vxtest::command_output(
    std::string(SHDUMP_EXE) + " build '" + base + ".blk' '" + base + ".bin'" + (packed ? " -pack" : ""), &rc);
  if (rc != 0)
  {
    if (err)
      *err = out;
    // An empty vector means the build failed.
    return {};
  }
  return read_all(base + ".bin");
}

int list_dump(const std::vector<uint8_t> &file, std::string &out)
{
  const std::string path = temp_dir() + "/list" + std::to_string(counter++) + ".bin";
  write_file(path, file);
  int rc = 0;
  out = vxtest::command_output(std::string(SHDUMP_EXE) + " list '" + path + "'", &rc);
  return rc;
}

AlignedImage::AlignedImage(const std::vector<uint8_t> &bytes)
{
  // raw receives the pointer the destructor must free; data is the one to use. The 16 spare bytes
  // are not initialised and not counted in size.
  data = static_cast<uint8_t *>(default_allocator->allocAligned(bytes.size() + 16, 16, &raw));
  memcpy(data, bytes.data(), bytes.size());
  size = int(bytes.size());
}
AlignedImage::~AlignedImage() { default_allocator->free(raw); }

// memcpy allows any offset, aligned or not, in the host's byte order; the caller ensures at + 4
// does not pass the end.
uint32_t get_u32(const std::vector<uint8_t> &b, size_t at)
{
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}
void put_u32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
} // namespace shtest
