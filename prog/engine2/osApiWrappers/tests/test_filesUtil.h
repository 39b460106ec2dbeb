#pragma once
// Fixtures shared by the file layer's tests: a fresh temporary folder per test, file
// helpers, images built in memory and a capture of log lines.
#include <vxLogCapture.h>
#include <vxTempDir.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filestest
{
// A fresh folder (the tests' one helper), named with a final slash.
class TempDir
{
public:
  TempDir() : root(dir.path() + "/") { EXPECT_FALSE(dir.path().empty()); }
  std::string path(const std::string &rel) const { return root + rel; }

private:
  VxTempDir dir;

public:
  std::string root;
};

inline void write_file(const std::string &path, const std::string &data)
{
  std::ofstream f(path, std::ios::binary);
  f << data;
  ASSERT_TRUE(f.good()) << path;
}

inline std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void make_dir(const std::string &path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }

// Base path list set for one test, reset at its end.
class BasePaths
{
public:
  explicit BasePaths(std::initializer_list<std::string> paths)
  {
    reset_base_paths();
    for (const std::string &p : paths)
      EXPECT_TRUE(add_base_path(p.c_str()));
  }
  ~BasePaths() { reset_base_paths(); }
};

// Runs in a folder for one test (the empty base path means the current folder).
class InFolder
{
public:
  explicit InFolder(const std::string &dir)
  {
    char buf[4096];
    old = getcwd(buf, sizeof(buf)) ? buf : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(chdir(old.c_str()), 0); }

private:
  std::string old;
};

// An image in one block laid out as the loaders leave it: head, directory root, names
// table, data table, names, then the contents (dump) or the pack's path (pack).
class ImageBuilder
{
public:
  ImageBuilder &add(const std::string &name, const std::string &contents)
  {
    files.push_back({name, contents});
    return *this;
  }

  // Dump: data pairs point into the block.
  VromfsImage *dump() { return build(nullptr, {}); }
  // Pack: data pairs are the given absolute offsets into pack_path.
  VromfsImage *pack(const std::string &pack_path, const std::vector<int64_t> &offsets) { return build(&pack_path, offsets); }

  ~ImageBuilder()
  {
    for (VromfsImage *img : built)
      ::free(img);
  }

private:
  VromfsImage *build(const std::string *pack_path, const std::vector<int64_t> &offsets)
  {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); i++)
      order[i] = i;
    std::sort(order.begin(), order.end(),
      [&](size_t a, size_t b) { return strcmp(files[a].first.c_str(), files[b].first.c_str()) < 0; });

    size_t n = files.size();
    size_t tablesSize = n * sizeof(const char *) + n * sizeof(VromfsFileData);
    size_t stringsSize = 0, contentsSize = 0;
    for (auto &f : files)
    {
      stringsSize += f.first.size() + 1;
      contentsSize += f.second.size();
    }
    size_t tail = pack_path ? pack_path->size() + 1 : contentsSize;
    auto *img = static_cast<VromfsImage *>(::calloc(1, sizeof(VromfsImage) + tablesSize + stringsSize + tail));
    built.push_back(img);
    img->mtime = 1234;
    img->preferImage = 1;

    char *after = reinterpret_cast<char *>(img + 1);
    auto **names = reinterpret_cast<const char **>(after);
    auto *data = reinterpret_cast<VromfsFileData *>(after + n * sizeof(const char *));
    char *str = after + tablesSize;
    char *contents = str + stringsSize;
    for (size_t k = 0; k < n; k++)
    {
      auto &f = files[order[k]];
      memcpy(str, f.first.c_str(), f.first.size() + 1);
      names[k] = str;
      str += f.first.size() + 1;
      if (pack_path)
        data[k] = {intptr_t(offsets[order[k]]), int64_t(f.second.size())};
      else
      {
        memcpy(contents, f.second.data(), f.second.size());
        data[k] = {f.second.empty() ? 1 : reinterpret_cast<intptr_t>(contents), int64_t(f.second.size())};
        contents += f.second.size();
      }
    }
    img->dir.names = n ? names : nullptr;
    img->dir.namesCount = n;
    img->dir.data = n ? data : nullptr;
    img->dir.dataCount = n;
    img->dir.dirSize = int32_t(contents - reinterpret_cast<char *>(&img->dir));
    if (pack_path)
    {
      memcpy(contents, pack_path->c_str(), pack_path->size() + 1);
      img->dir.packInfo = contents;
    }
    return img;
  }

  std::vector<std::pair<std::string, std::string>> files;
  std::vector<VromfsImage *> built;
};

// Unmounts every image at the end of a test.
class MountGuard
{
public:
  ~MountGuard()
  {
    int n = 0;
    VromfsImage *const *list = get_mounted_vromfs_list(n);
    while (n > 0)
    {
      remove_vromfs(list[0]);
      get_mounted_vromfs_list(n);
    }
  }
};
} // namespace filestest
