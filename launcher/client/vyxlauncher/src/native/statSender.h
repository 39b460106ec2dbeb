#pragma once
// The launcher's one statistics sender. It sets the statsd client up on a short-lived thread
// of its own (so a slow host-name look-up never holds up the start) and then sends lists of
// named values as counters, timings and gauges, one plain datagram each. Sends before the
// set-up has run, and after shutdown, are dropped silently. Fire and forget: failures are
// logged by the client and swallowed.
#include <foundation/KyMutex.h>
#include <foundation/KyThread.h>

#include <atomic>
#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

struct StatEntry
{
  enum Type
  {
    COUNTER = 0,
    TIMING = 1,
    GAUGE = 2,
    GAUGE_INCREMENT = 3,
  };
  std::string bucket; // the full metric name; the client adds its prefix
  int64_t value = 0;
  int32_t type = COUNTER;
};

class StatsLogger;

class StatSender
{
public:
  StatSender();
  ~StatSender();
  StatSender(const StatSender &) = delete;
  StatSender &operator=(const StatSender &) = delete;

  // What the set-up uses: the launcher's application id (it chooses the circuit word) and the
  // statistics server. Set before init.
  void configure(const std::string &app_id, const std::string &server, int port);
  // Called on the set-up thread once sends go out (after init); set before init.
  void setReadyHook(void (*hook)(StatSender &sender)) { readyHook = hook; }
  // Starts the set-up thread unless the set-up has run; returns at once. False when the
  // thread could not be started.
  bool init();
  // Callers on any thread.
  void sendStat(const std::vector<StatEntry> &entries);
  // Asks the set-up thread to end and waits for it at most SHUTDOWN_WAIT_MS (a thread still
  // inside its host-name look-up is left to finish on its own, and then undoes its set-up),
  // then closes the statsd client.
  void shutdown();
  bool isInitialized() const { return initialized.load(); }

  // "dev" when the application id holds "Dev", "dev" or "DEV", else "production".
  static const char *circuitWord(const std::string &app_id);

  static constexpr int SHUTDOWN_WAIT_MS = 1000;

private:
  class InitSender;
  friend class InitSender;
  void runSetup();

  KyMutex mutex; // guards the fields below against the set-up thread
  std::unique_ptr<InitSender> initSender;
  std::atomic<bool> initialized{false};
  bool shutDown = false;
  void (*readyHook)(StatSender &) = nullptr;
  std::unique_ptr<StatsLogger> logger;
  std::string appId, server;
  int port = 0;
};

// The process's one sender.
StatSender &get_stat_sender();
// The sender the application layer started, null before and after (the crash count checks).
StatSender *get_app_stat_sender();
void set_app_stat_sender(StatSender *sender);
