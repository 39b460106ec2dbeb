#pragma once
// What the package tests share: an install folder with its description made by kypMaker, zip
// packs made by python's zipfile, external commands, and a callback that records what a
// project reports.

#include <KyLogCapture.h>
#include <KyTempDir.h>

#include <packages/IKyvane2DownloaderProject.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>
#include <vector>

namespace kydtest
{
// Single quotes for the shell.
inline std::string quote(const std::string &s)
{
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output goes to out. Returns the exit status.
inline int run(const std::string &cmd, std::string *out = nullptr)
{
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    text.append(buf, n);
  const int st = pclose(p);
  if (out)
    *out = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// kypMaker over folder; args are further options, already quoted where needed.
inline void makeKyp(const std::string &folder, const std::string &project, const std::string &version,
  const std::string &out, const std::string &args = "")
{
  std::string log;
  const std::string cmd = std::string(KYP_MAKER) + " --folder " + quote(folder) + " --project " + quote(project) +
                          " --version " + quote(version) + " --out " + quote(out) + " " + args + " 2>&1";
  ASSERT_EQ(run(cmd, &log), 0) << cmd << "\n" << log;
}

struct ZipItem
{
  std::string name;
  std::string data;
  // local time as python's zipfile stores it (the tests pin TZ)
  int year = 2024, month = 5, day = 17, hour = 10, minute = 20, second = 30;
  bool stored = false; // no compression
};

// A zip archive written by python's zipfile.
inline void makeZip(const std::string &path, const std::vector<ZipItem> &items)
{
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
  for (size_t i = 0; i < items.size(); i++)
  {
    const ZipItem &it = items[i];
    script += "i=zipfile.ZipInfo(" + quote(it.name) + ",(" + std::to_string(it.year) + "," + std::to_string(it.month) + "," +
              std::to_string(it.day) + "," + std::to_string(it.hour) + "," + std::to_string(it.minute) + "," +
              std::to_string(it.second) + "))\n";
    script += std::string("i.compress_type=zipfile.") + (it.stored ? "ZIP_STORED" : "ZIP_DEFLATED") + "\n";
    script += "z.writestr(i,open(sys.argv[" + std::to_string(i + 2) + "],'rb').read())\n";
  }
  script += "z.close()\n";
  KyTempDir parts;
  std::string cmd = "python3 -c " + quote(script) + " " + quote(path);
  for (size_t i = 0; i < items.size(); i++)
    cmd += " " + quote(parts.write("part" + std::to_string(i), items[i].data));
  std::string log;
  ASSERT_EQ(run(cmd + " 2>&1", &log), 0) << log;
}

// The time python's zipfile stores for an item, as the archive reader gives it back.
inline time_t zipTime(const ZipItem &it)
{
  tm t{};
  t.tm_year = it.year - 1900;
  t.tm_mon = it.month - 1;
  t.tm_mday = it.day;
  t.tm_hour = it.hour;
  t.tm_min = it.minute;
  t.tm_sec = it.second & ~1; // two-second steps
  t.tm_isdst = -1;
  return mktime(&t);
}

inline void setTime(const std::string &path, int64_t seconds)
{
  utimbuf t{time_t(seconds), time_t(seconds)};
  ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

inline int64_t fileTime(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

inline bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline std::string join(const IKyvane2Strings *list)
{
  if (!list)
    return "null";
  std::string out;
  for (uint32_t i = 0; i < list->getCount(); i++)
    out += (i ? "," : "") + std::string(list->get(i));
  return out;
}

// Records every notification as one line of text, in order.
class Recorder : public IKyvane2DownloaderProjectCB
{
public:
  explicit Recorder(bool polling = false) : polling(polling) {}

  void onStateChanged(int32_t n, int32_t p) override { add("state " + std::to_string(n) + " " + std::to_string(p)); }
  void onProgress(float percent) override
  {
    char buf[32];
    snprintf(buf, sizeof(buf), "progress %g", percent);
    add(buf);
  }
  void onNetStatus(const KydDownloadStats &) override { add("net"); }
  void onPackComplete(const char *name) override { add(std::string("pack ") + name); }
  void onTerminated() override { add("terminated"); }
  void onCheckDone(const IKyvane2Strings *files) override { add("checkDone " + join(files)); }
  void onCheckPassed() override { add("checkPassed"); }
  void onDownloadDone() override { add("downloadDone"); }
  void onUninstallDone() override { add("uninstallDone"); }
  void onPurifyDone() override { add("purifyDone"); }
  void onError(int32_t code) override { add("error " + std::to_string(code)); }
  void onTorrentPause(bool paused) override { add(paused ? "paused" : "resumed"); }
  void onFilesToDownload(const IKyvane2Strings *files) override { add("filesToDownload " + join(files)); }
  void onCompareDone(const IKyvane2Strings *files) override { add("compareDone " + join(files)); }
  bool wantsPolling() override { return polling; }

  std::vector<std::string> events()
  {
    std::lock_guard<std::mutex> g(m);
    return list;
  }
  // Events without progress lines.
  std::vector<std::string> milestones()
  {
    std::vector<std::string> out;
    for (const std::string &e : events())
      if (e.rfind("progress", 0) != 0)
        out.push_back(e);
    return out;
  }
  bool waitFor(const std::string &event, int ms = 10000)
  {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::milliseconds(ms), [&] {
      for (const std::string &e : list)
        if (e == event)
          return true;
      return false;
    });
  }
  // Waits for an event that begins with prefix and returns it ("" on time-out).
  std::string waitForPrefix(const std::string &prefix, int ms = 10000)
  {
    std::unique_lock<std::mutex> g(m);
    std::string found;
    cv.wait_for(g, std::chrono::milliseconds(ms), [&] {
      for (const std::string &e : list)
        if (e.rfind(prefix, 0) == 0)
        {
          found = e;
          return true;
        }
      return false;
    });
    return found;
  }
  void clear()
  {
    std::lock_guard<std::mutex> g(m);
    list.clear();
  }

protected:
  void add(const std::string &e)
  {
    {
      std::lock_guard<std::mutex> g(m);
      list.push_back(e);
    }
    cv.notify_all();
  }

private:
  bool polling;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> list;
};
} // namespace kydtest
