/*
 * Sets up the statsd client on a short-lived thread and passes lists of named values to it. init
 * starts the thread; runSetup copies the settings under the mutex, opens the client without it and
 * then sets initialized, the flag sendStat tests before it sends. When shutdown gives up waiting,
 * runSetup finds shutDown set and closes the client itself. configure and the ready hook must come
 * before init, since runSetup reads their values once.
 */
#include "internal/downloadStatsd.h"
#include <native/launcherPlatform.h>
#include <native/statSender.h>

#include <foundation/KyLog.h>
#include <statsd/statsd.h>

#include <inttypes.h>

// The client's messages go to the distribution library's log.
class StatsLogger final : public statsd::ILogger
{
public:
  void logError(const char *format, va_list args) override { KyLog::printV(format, args); }
  void logInfo(const char *format, va_list args) override { KyLog::printV(format, args); }
};

class StatSender::InitSender final : public KyThread
{
public:
  explicit InitSender(StatSender &s) : KyThread("Stat sender init", false), sender(s) {}
  ~InitSender() override = default;
  void run() override { sender.runSetup(); }

private:
  StatSender &sender;
};

// Defined here and not in the header because the unique_ptr members need InitSender and
// StatsLogger as complete types.
StatSender::StatSender() = default;

StatSender::~StatSender()
{
  // A set-up thread still running at the process's end is left alone; it no longer owns us.
  if (initSender && !initSender->isDone())
    (void)initSender.release();
}

void StatSender::configure(const std::string &app_id, const std::string &server_host, int server_port)
{
  KyMutexLock g(mutex);
  appId = app_id;
  server = server_host;
  port = server_port;
}

const char *StatSender::circuitWord(const std::string &app_id)
{
  // The search is case-sensitive and matches anywhere in the id: "MyDevApp" and "device" give
  // "dev", while "dEv" or an empty id gives "production".
  for (const char *dev : {"Dev", "dev", "DEV"})
    if (app_id.find(dev) != std::string::npos)
      return "dev";
  return "production";
}

bool StatSender::init()
{
  KyMutexLock g(mutex);
  if (initialized || (initSender && !initSender->isDone()))
    return true;
  shutDown = false;
  initSender = std::make_unique<InitSender>(*this);
  if (!initSender->start())
  {
    initSender.reset();
    return false;
  }
  return true;
}

void StatSender::runSetup()
{
  std::string host;
  int serverPort;
  statsd::ILogger *log;
  const char *circuit;
  {
    KyMutexLock g(mutex);
    if (!logger)
      logger = std::make_unique<StatsLogger>();
    log = logger.get();
    // Copied so that the slow host look-up below runs without the mutex, which configure, init and
    // shutdown also take.
    host = server;
    serverPort = port;
    circuit = circuitWord(appId);
  }
  // With the platform "osx" and a non-dev id, the bucket on_crash.occurences goes out as
  // production.launcher.osx.on_crash.occurences.
  const std::string platformPart = std::string("launcher.") + get_platform();
  const char *parts[] = {circuit, platformPart.c_str(), nullptr};
  // Sends find no socket when this fails, and do nothing.
  statsd::init(log, parts, host.c_str(), serverPort);
  void (*ready)(StatSender &) = nullptr;
  {
    KyMutexLock g(mutex);
    if (shutDown)
      statsd::shutdown(); // shutdown gave up waiting for us: undo the set-up it could not see
    else
    {
      // Set before the hook runs, so that stats sent by the hook pass the check in sendStat.
      initialized = true;
      connect_download_statsd(true);
      ready = readyHook;
    }
  }
  if (ready)
    ready(*this);
}

void StatSender::sendStat(const std::vector<StatEntry> &entries)
{
  if (!initialized)
    return;
  for (const StatEntry &e : entries)
  {
    KyLog::print("Sending stat. Bucket: %s; Value: %" PRId64, e.bucket.c_str(), e.value);
    switch (e.type)
    {
      case StatEntry::COUNTER: statsd::counter(e.bucket.c_str(), e.value); break;
      case StatEntry::TIMING: statsd::timing(e.bucket.c_str(), e.value); break;
      case StatEntry::GAUGE: statsd::gauge(e.bucket.c_str(), e.value); break;
      case StatEntry::GAUGE_INCREMENT: statsd::gauge_increment(e.bucket.c_str(), e.value); break;
      default: KyLog::print("Unknown stat type"); break;
    }
  }
}

void StatSender::shutdown()
{
  std::unique_ptr<InitSender> thread;
  {
    KyMutexLock g(mutex);
    shutDown = true;
    // Taken out under the lock but waited for without it: runSetup needs the mutex to finish, so
    // waiting with it held would run into the time limit.
    thread = std::move(initSender);
  }
  if (thread && thread->isStarted())
  {
    thread->requestStop();
    if (!thread->wait(SHUTDOWN_WAIT_MS))
    {
      // Never killed: it ends after its look-up and then sees shutDown.
      KyLog::print("Thread \"%s\" did not end within %d ms; it is left to end on its own", thread->getName(),
        SHUTDOWN_WAIT_MS);
      (void)thread.release();
    }
  }
  KyMutexLock g(mutex);
  if (initialized)
  {
    connect_download_statsd(false);
    statsd::shutdown();
    // Freed after the client is closed, because statsd::init was given a raw pointer to it.
    logger.reset();
    initialized = false;
  }
}

StatSender &get_stat_sender()
{
  static StatSender sender;
  return sender;
}

namespace
{
std::atomic<StatSender *> app_sender{nullptr};
} // namespace

StatSender *get_app_stat_sender() { return app_sender.load(); }
void set_app_stat_sender(StatSender *sender) { app_sender = sender; }
