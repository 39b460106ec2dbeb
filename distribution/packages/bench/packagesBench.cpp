// Package layer benchmark (release build, not a test). Each pair runs in one process,
// alternating ours and the reference, at several sizes; the median of each side gives the ratio.
//  - Fast check of an install of small files (page cache warm) against a bare stat walk of the
//    same tree (opendir, readdir, fstatat). Goal: at most 1.2 times the walk.
//  - Reading a package description against libtorrent's torrent_info on the same bytes.
//    Reported only.
// An argument "read" or "check" runs one of the two.

#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include "internal/KydProject.h"
#include <packages/KydTorrent.h>

#include <foundation/KyBencode.h>
#include <foundation/KyLog.h>

#include "benchCompare.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
// A run that went wrong: the program ends with status 1, as its figures cannot be trusted.
bool failed = false;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes its own copy because it sorts. v must hold at least one value. With 15 rounds the result
// is element 7 of the sorted values; with an even count it is the upper of the two middle ones,
// not their mean.
double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A goal of 0 means there is none. A missed goal is only printed and does not touch the failed
// flag.
void ratioLine(const char *what, double ours, const char *refName, double ref, double goal)
{
  const double r = ours / ref;
  if (goal > 0)
    printf("ratio %s: kyvane %.2f ms, %s %.2f ms, kyvane/%s %.2f (goal <= %.2f: %s)\n", what, ours, refName, ref, refName, r,
      goal, r <= goal ? "met" : "NOT met");
  else
    printf("ratio %s: kyvane %.2f ms, %s %.2f ms, kyvane/%s %.2f (reported only)\n", what, ours, refName, ref, refName, r);
  fflush(stdout);
}

// ---- fast check against a stat walk

size_t statWalk(int dirFd)
{
  // The stream takes over the descriptor, so closedir below closes it and callers must not.
  DIR *dir = fdopendir(dirFd);
  if (!dir)
    return 0;
  size_t n = 0;
  while (dirent *e = readdir(dir))
  {
    // Must skip "." and "..", or the walk would recurse into itself without end. Hidden entries
    // are left out of the count as well.
    if (e->d_name[0] == '.')
      continue;
    struct stat st;
    // The lookup is relative to the open folder, so no path strings are built. A symbolic link is
    // not followed and counts as one file.
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
    {
      // A folder that cannot be opened adds nothing, so the total comes out short and fastCheck
      // notices it.
      const int sub = openat(dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub >= 0)
        n += statWalk(sub);
    }
    else
      n++;
  }
  closedir(dir);
  return n;
}

size_t statWalk(const std::string &root)
{
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? 0 : statWalk(fd);
}

// Turns the project's end-of-check callbacks into a blocking call. The order for each check is
// arm(), start, wait().
class Waiter : public KydNullProjectCB
{
public:
  void onCheckDone(const IKyvane2Strings *files) override
  {
    // This is the member, not the namespace flag of the same name. A null list counts as one
    // failed file. It is written before done() takes the mutex, so a caller returning from wait()
    // sees it.
    failed = files ? files->getCount() : 1;
    done();
  }
  void onCheckPassed() override { done(); }

  // Has to come before the check starts: clearing the flag afterwards could wipe out an end
  // already reported, and wait() would then block forever.
  void arm()
  {
    std::lock_guard<std::mutex> g(m);
    finished = false;
  }
  void wait()
  {
    std::unique_lock<std::mutex> g(m);
    // Testing the flag covers both a check that ended before this call and a spurious wakeup.
    cv.wait(g, [&] { return finished; });
  }
  uint32_t failed = 0;

private:
  void done()
  {
    {
      std::lock_guard<std::mutex> g(m);
      finished = true;
    }
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
};

void fastCheck(size_t files, int rounds)
{
  // The process id keeps runs going on at the same time out of each other's tree.
  const std::string root = (std::filesystem::temp_directory_path() / ("kydbench." + std::to_string(getpid()))).string();
  const std::string folder = root + "/game";
  std::filesystem::remove_all(root);
  char data[64];
  memset(data, 'k', sizeof(data));
  for (size_t i = 0; i < files; i++)
  {
    // One hundred files per folder: file 250 becomes d2/f250.bin, and d2 is created when i is 200.
    const std::string dir = folder + "/d" + std::to_string(i / 100);
    if (i % 100 == 0)
      std::filesystem::create_directories(dir);
    const std::string path = dir + "/f" + std::to_string(i) + ".bin";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Varies the first byte so that neighbouring files differ; the contents repeat after 256
    // files.
    data[0] = char(i);
    if (fd < 0 || write(fd, data, sizeof(data)) != ssize_t(sizeof(data)))
    {
      printf("cannot write %s\n", path.c_str());
      failed = true;
      return;
    }
    close(fd);
  }
  KydTorrent::KypOptions o;
  o.folder = folder;
  o.project = "game";
  o.version = "1";
  o.padFiles = false;
  std::vector<uint8_t> kyp;
  std::string error;
  if (!KydTorrent::makeKyp(o, kyp, error) || !KyFile::saveBuffer(folder + "/game.kyp", kyp))
  {
    printf("cannot describe the install: %s\n", error.c_str());
    failed = true;
    return;
  }

  // Declared outside the block so that it outlives the project, which holds a pointer to it. The
  // block also ends the project before its folder is removed.
  Waiter cb;
  {
    KydProject project(nullptr, "game", KyPath(folder), &cb);
    auto check = [&] {
      cb.arm();
      const Clock::time_point t = Clock::now();
      project.startFastCheck();
      cb.wait();
      return msSince(t);
    };
    check(); // reads the description and warms the cache
    if (cb.failed)
    {
      printf("the check failed on %u files\n", cb.failed);
      failed = true;
    }
    std::vector<double> ours, walk;
    for (int r = 0; r < rounds; r++)
    {
      ours.push_back(check());
      const Clock::time_point t = Clock::now();
      const size_t n = statWalk(folder);
      walk.push_back(msSince(t));
      // The extra file is game.kyp, saved into the folder after the install was described: 10000
      // files give a count of 10001.
      if (n != files + 1)
      {
        printf("the walk saw %zu files\n", n);
        failed = true;
      }
    }
    const std::string what = "fast check " + std::to_string(files) + " files";
    ratioLine(what.c_str(), median(ours), "stat walk", median(walk), 1.2);
  }
  std::filesystem::remove_all(root);
}

// ---- description reading against libtorrent

std::vector<uint8_t> description(size_t files)
{
  // The fixed seed yields the same description for a given size on every run, so figures can be
  // compared between runs.
  std::mt19937 rng(11);
  KyParserVal root;
  root["created by"].setString("kypMaker");
  root["kyp"]["project"].setString("game");
  root["kyp"]["version"].setString("2.41.0.17");
  root["kyp"]["folder"].setString("game");
  root["kyp"]["kyp_version"].setInt(2);
  KyParserVal mac;
  mac.setArray({[] {
    KyParserVal v;
    v.setString("content/pack0*/*");
    return v;
  }()});
  root["kyp"]["tags"]["pack_hd"]["mac"] = mac;
  mac.getArray()[0].setString("*.exe");
  root["kyp"]["tags"]["exe"]["mac"] = mac;
  mac.getArray()[0].setString("*.zip");
  root["kyp"]["tags"]["bin"]["mac"] = mac;
  KyParserVal &info = root["info"];
  info["name"].setString("game");
  const int64_t pieceLength = 1 << 16;
  info["piece length"].setInt(pieceLength);
  KyParserVal::Array list;
  int64_t total = 0;
  char name[64];
  for (size_t i = 0; i < files; i++)
  {
    KyParserVal f;
    // Lengths run from 1 to 200000, so no entry is empty.
    const int64_t len = 1 + int64_t(rng() % 200000);
    f["length"].setInt(len);
    f["mtime"].setInt(1700000000 + int64_t(i));
    // Names cycle through pack00 to pack39, of which pack00 to pack09 fit the pack_hd pattern, a
    // quarter of the folders.
    snprintf(name, sizeof(name), "pack%02zu", i % 40);
    KyParserVal p;
    KyParserVal::Array parts(3);
    parts[0].setString("content");
    parts[1].setString(name);
    snprintf(name, sizeof(name), "file%06zu.%s", i, i % 50 == 0 ? "zip" : "bin");
    parts[2].setString(name);
    p.setArray(parts);
    f["path"] = p;
    // Twenty bytes is the length of a SHA-1. Random bytes will do, as there is no file content to
    // compare them with.
    std::string sha1(20, '\0');
    for (char &c : sha1)
      c = char(rng());
    f["sha1"].setString(sha1);
    list.push_back(f);
    total += len;
    // pad to the next piece, as kypMaker does
    const int64_t pad = (pieceLength - total % pieceLength) % pieceLength;
    // The last file gets no pad, since nothing follows it that needs aligning.
    if (pad && i + 1 < files)
    {
      KyParserVal padEntry;
      padEntry["attr"].setString("p");
      padEntry["length"].setInt(pad);
      KyParserVal pp;
      KyParserVal::Array pparts(2);
      pparts[0].setString(".pad");
      pparts[1].setString(std::to_string(pad));
      pp.setArray(pparts);
      padEntry["path"] = pp;
      list.push_back(padEntry);
      total += pad;
    }
  }
  info["files"].setArray(list);
  // Rounds up to whole pieces, with 20 bytes for each: a total of 131073 gives 3 pieces and 60
  // bytes. The count has to agree with the file lengths for the metainfo to be consistent.
  std::string pieces(size_t((total + pieceLength - 1) / pieceLength) * 20, '\0');
  for (char &c : pieces)
    c = char(rng());
  info["pieces"].setString(pieces);
  std::string out;
  KyBencoder::writeValue(out, root);
  return std::vector<uint8_t>(out.begin(), out.end());
}

void parse(size_t files, int rounds)
{
  const std::vector<uint8_t> bytes = description(files);
  std::vector<double> ours, lt;
  for (int r = 0; r < rounds; r++)
  {
    // A new description each round, so no round gains from memory that an earlier one allocated.
    KydKypDescription d;
    Clock::time_point t = Clock::now();
    const bool ok = KydFiles::parseKyp(bytes, d, KydFiles::kypKeepPieces);
    ours.push_back(msSince(t));
    size_t ltFiles = 0;
    std::string error;
    t = Clock::now();
    const bool ltOk = KydTorrent::readMetainfo(bytes, ltFiles, error);
    lt.push_back(msSince(t));
    // The bytes also list pad entries, yet d.files must equal the number of real files, so pads
    // may not show up there. One failure ends this size without a ratio line.
    if (!ok || d.files.size() != files || !ltOk)
    {
      printf("read failed: ours %d (%zu files), libtorrent %d (%s)\n", ok, d.files.size(), ltOk, error.c_str());
      failed = true;
      return;
    }
  }
  const std::string what =
    "read description " + std::to_string(files) + " files (" + std::to_string(bytes.size() / 1024) + " KiB)";
  ratioLine(what.c_str(), median(ours), "torrent_info", median(lt), 0);
}
} // namespace

// With an argument, "read" or "check" runs only that pair.
int main(int argc, char **argv)
{
  const std::string only = argc > 1 ? argv[1] : "";
  // the log would go to the system log; the benchmark measures the work, not the logging
  KyLog::setPrimaryCallback(nullptr);
  KyLog::setCallback(nullptr);
  if (only.empty() || only == "read")
    for (size_t n : bench::sizes<size_t>({5000, 20000, 50000}))
      parse(n, bench::rounds(15));
  if (only.empty() || only == "check")
    for (size_t n : bench::sizes<size_t>({10000, 30000, 100000}))
      fastCheck(n, bench::rounds(9));
  return failed ? 1 : 0;
}
