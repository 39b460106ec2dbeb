#pragma once
// Records every text the log hands to its primary callback (the system log is kept out of tests).

#include <foundation/KyLog.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class KyLogCapture
{
public:
  KyLogCapture()
  {
    {
      std::lock_guard<std::mutex> g(lock());
      texts().clear();
    }
    // Not under our lock: record() takes it under the log mutex, the other order.
    oldPrimary = KyLog::setPrimaryCallback(&record);
    oldSecond = KyLog::setCallback(nullptr);
  }
  ~KyLogCapture()
  {
    KyLog::setPrimaryCallback(oldPrimary);
    KyLog::setCallback(oldSecond);
  }

  // Every text received, the separate "\n" calls included.
  std::vector<std::string> all()
  {
    std::lock_guard<std::mutex> g(lock());
    return texts();
  }
  // Texts without the separate line ends.
  std::vector<std::string> lines()
  {
    std::vector<std::string> out;
    for (const std::string &t : all())
      if (t != "\n")
        out.push_back(t);
    return out;
  }
  bool has(const std::string &line)
  {
    for (const std::string &t : all())
      if (t == line)
        return true;
    return false;
  }
  // Waits until the line has been logged, at most ms milliseconds.
  bool waitFor(const std::string &line, int ms = 5000)
  {
    std::unique_lock<std::mutex> g(lock());
    return cond().wait_for(g, std::chrono::milliseconds(ms), [&] {
      for (const std::string &t : texts())
        if (t == line)
          return true;
      return false;
    });
  }
  void clear()
  {
    std::lock_guard<std::mutex> g(lock());
    texts().clear();
  }

private:
  static std::mutex &lock()
  {
    static std::mutex m;
    return m;
  }
  static std::condition_variable &cond()
  {
    static std::condition_variable c;
    return c;
  }
  static std::vector<std::string> &texts()
  {
    static std::vector<std::string> t;
    return t;
  }
  static void record(const char *text)
  {
    {
      std::lock_guard<std::mutex> g(lock());
      texts().push_back(text);
    }
    cond().notify_all();
  }

  KyLog::Callback oldPrimary;
  KyLog::Callback oldSecond;
};
