#pragma once
// The temporary-folder helper of every test: a fresh folder, removed with everything in it
// afterwards (links are not followed).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class VxTempDir
{
public:
  VxTempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "vxtest.XXXXXX").string();
    if (mkdtemp(pattern.data()))
      dir = pattern;
  }
  ~VxTempDir()
  {
    std::error_code ec;
    // a test may leave folders without write permission behind
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
  }
  VxTempDir(const VxTempDir &) = delete;
  VxTempDir &operator=(const VxTempDir &) = delete;

  const std::string &path() const { return dir; }
  std::string operator/(const std::string &name) const { return dir + "/" + name; }

  // Writes a file below the folder, creating its parents.
  std::string write(const std::string &name, const std::string &text) const
  {
    const std::string p = *this / name;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string read(const std::string &p)
  {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

private:
  std::string dir;
};
