// Saving BLK files: a save that cannot complete (full disk, file size limit) answers false,
// keeps the old file and leaves no temporary; saves of one file at once never mix; a save keeps
// the old file's permissions; temporaries of killed saves are removed by the next save.
#include "blkioTestUtil.h"
#include "childProcess.h"

#include <osApiWrappers/vx_basePath.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <set>
#include <thread>

using namespace blktest;

namespace
{
// The names in a folder, but for "." and "..", in order.
std::set<std::string> names_in(const std::string &folder)
{
  std::set<std::string> names;
  if (DIR *d = opendir(folder.c_str()))
  {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class BlkSave : public BlkTest
{
protected:
  std::vector<std::string> entries() const
  {
    const std::set<std::string> names = names_in(dir);
    return std::vector<std::string>(names.begin(), names.end());
  }
};

struct SaveKind
{
  const char *what;
  std::function<bool(const DataBlock &, const char *)> save;
};

const SaveKind saveKinds[] = {
  {"text", [](const DataBlock &b, const char *p) { return b.saveToTextFile(p); }},
  {"binary", [](const DataBlock &b, const char *p) { return b.saveToBinaryFile(p); }},
};

// A tree whose text and binary forms are about 200 KB.
void fill_big(DataBlock &b)
{
  std::string v(190, 'x');
  for (int i = 0; i < 1000; i++)
    b.addStr("s", (v + std::to_string(i)).c_str());
}

// The save of a big tree over a small old file must fail cleanly: false, the old file as it
// was, nothing else in the folder. Returns "" or what went wrong.
std::string failing_save_keeps_old(const SaveKind &k, const std::string &folder, const std::string &target,
  const std::set<std::string> &expectedNames)
{
  DataBlock big;
  fill_big(big);
  const std::string old = "old:i=1\n";
  {
    FILE *f = fopen(target.c_str(), "wb");
    fwrite(old.data(), 1, old.size(), f);
    fclose(f);
  }
  std::string err;
  if (k.save(big, target.c_str()))
    err += std::string(k.what) + ": the save said it succeeded; ";
  FILE *f = fopen(target.c_str(), "rb");
  char buf[64] = {};
  size_t n = f ? fread(buf, 1, sizeof(buf) - 1, f) : 0;
  if (f)
    fclose(f);
  if (std::string(buf, n) != old)
    err += std::string(k.what) + ": the old file changed; ";
  if (names_in(folder) != expectedNames)
    err += std::string(k.what) + ": the folder holds other files (a temporary left?); ";
  return err;
}

TEST_F(BlkSave, SaveOverTheFileSizeLimitKeepsTheOldFile)
{
  for (const SaveKind &k : saveKinds)
  {
    const std::string p = path("limited.blk");
    std::string r = run_in_child([&] {
      signal(SIGXFSZ, SIG_IGN); // writes past the limit fail with EFBIG instead
      rlimit lim{16 << 10, 16 << 10};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
        return std::string("setrlimit failed");
      return failing_save_keeps_old(k, dir, p, {"limited.blk"});
    });
    EXPECT_EQ(r, "") << k.what;
  }
}

TEST_F(BlkSave, SaveOnAFullDiskKeepsTheOldFile)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  const std::string mnt = path("mnt");
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  std::string r = run_in_child([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: no mount namespace";
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
      return "skip: no tmpfs";
    std::string err;
    for (const SaveKind &k : saveKinds)
    {
      // everything but 16 KiB is taken by a filler file
      const std::string filler = mnt + "/filler";
      unlink(filler.c_str());
      unlink((mnt + "/cfg.blk").c_str());
      struct statvfs vs;
      statvfs(mnt.c_str(), &vs);
      const uint64_t freeBytes = uint64_t(vs.f_bavail) * vs.f_bsize;
      if (freeBytes > (16 << 10))
      {
        std::string fill(size_t(freeBytes - (16 << 10)), 'f');
        FILE *f = fopen(filler.c_str(), "wb");
        fwrite(fill.data(), 1, fill.size(), f);
        fclose(f);
      }
      err += failing_save_keeps_old(k, mnt, mnt + "/cfg.blk", {"cfg.blk", "filler"});
      // with room again the same save goes through
      unlink(filler.c_str());
      DataBlock big;
      fill_big(big);
      DataBlock back;
      if (!k.save(big, (mnt + "/cfg.blk").c_str()) || !back.load((mnt + "/cfg.blk").c_str()) || !back.isEqual(&big))
        err += std::string(k.what) + ": the save with room failed; ";
    }
    return err;
  });
  if (r.rfind("skip:", 0) == 0)
    GTEST_SKIP() << r;
  EXPECT_EQ(r, "");
}

TEST_F(BlkSave, SavesOfOneFileAtOnceNeverMix)
{
  // Each save writes its own temporary; the file always holds one whole tree.
  DataBlock a, b;
  for (int i = 0; i < 3000; i++)
  {
    a.addInt("a", i);
    b.addStr("b", std::to_string(i).c_str());
  }
  for (const SaveKind &k : saveKinds)
  {
    const std::string p = path("shared.blk");
    std::atomic<int> failures{0};
    auto saver = [&](const DataBlock &t) {
      for (int i = 0; i < 20; i++)
        if (!k.save(t, p.c_str()))
          failures++;
    };
    std::thread t1(saver, std::cref(a)), t2(saver, std::cref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(failures, 0) << k.what;
    DataBlock back;
    ASSERT_TRUE(back.load(p.c_str())) << k.what;
    EXPECT_TRUE(back.isEqual(&a) || back.isEqual(&b)) << k.what;
    EXPECT_EQ(entries(), std::vector<std::string>{"shared.blk"}) << k.what;
    unlink(p.c_str());
  }
}

TEST_F(BlkSave, SaveKeepsTheOldFilesPermissions)
{
  DataBlock b;
  b.addInt("v", 7);
  const mode_t oldMask = umask(022);
  for (const SaveKind &k : saveKinds)
  {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)})
    {
      const std::string p = path("perm.blk");
      writeFile("perm.blk", "old:i=1\n");
      ASSERT_EQ(chmod(p.c_str(), mode), 0);
      ASSERT_TRUE(k.save(b, p.c_str())) << k.what;
      struct stat st;
      ASSERT_EQ(stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << k.what;
      unlink(p.c_str());
    }
    // a new file gets the usual permissions, not a temporary's private ones
    const std::string p = path("new.blk");
    ASSERT_TRUE(k.save(b, p.c_str())) << k.what;
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0644)) << k.what;
    unlink(p.c_str());
  }
  umask(oldMask);
}

TEST_F(BlkSave, StaleTemporariesOfTheTargetGoOnTheNextSave)
{
  DataBlock b;
  b.addInt("v", 7);
  writeFile("cfg.blk.k3x9qa.~tmp", "left by a killed save");
  writeFile("cfg.blk.zz0000.~tmp", "left by another");
  writeFile("cfg.blk.short.~tmp", "not a temporary's name");
  writeFile("other.blk.k3x9qa.~tmp", "another file's");
  // a save still writing holds its temporary locked: it stays
  writeFile("cfg.blk.live00.~tmp", "being written");
  int live = open(path("cfg.blk.live00.~tmp").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  ASSERT_TRUE(b.saveToTextFile(path("cfg.blk").c_str()));
  EXPECT_EQ(entries(),
    (std::vector<std::string>{"cfg.blk", "cfg.blk.live00.~tmp", "cfg.blk.short.~tmp", "other.blk.k3x9qa.~tmp"}));
  close(live);
  ASSERT_TRUE(b.saveToBinaryFile(path("cfg.blk").c_str()));
  EXPECT_EQ(entries(), (std::vector<std::string>{"cfg.blk", "cfg.blk.short.~tmp", "other.blk.k3x9qa.~tmp"}));
}

TEST_F(BlkSave, RelativeNamesAreSavedAlongTheBasePaths)
{
  // as df_open's writes: the first base path whose folder takes the file
  DataBlock b;
  b.addInt("v", 7);
  writeFile("second/keep", "");
  reset_base_paths();
  add_base_path((dir + "/missing/").c_str());
  add_base_path((dir + "/second/").c_str());
  EXPECT_TRUE(b.saveToTextFile("rel.blk"));
  reset_base_paths();
  DataBlock back;
  ASSERT_TRUE(back.load(path("second/rel.blk").c_str()));
  EXPECT_EQ(back.getInt("v", 0), 7);
}
} // namespace
