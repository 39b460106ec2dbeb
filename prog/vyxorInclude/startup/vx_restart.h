#pragma once
// Start-up procedures: engine services started after the window and driver exist, stopped
// before the process ends and possibly restarted in between. The registry keeps them in
// descending priority (registration order among equals); it does not own them. Main thread only.
#include <stdint.h>

class RestartProc
{
public:
  explicit RestartProc(int prio) : priority(prio) {}
  virtual ~RestartProc() = default;
  RestartProc(const RestartProc &) = delete;
  RestartProc &operator=(const RestartProc &) = delete;

  virtual void release() = 0;
  virtual void startUp(unsigned flags) = 0;
  virtual void shutDown(unsigned flags) = 0;
  virtual const char *getName() = 0;

  int priority;
};

// Flag bits: 0..29 select procedure classes; in a shut-down RESTART_FLAG_REMOVE also takes
// each shut-down procedure out of the registry; RESTART_FLAG_PENDING marks a requested restart.
inline constexpr unsigned RESTART_ALL = 0x3FFFFFFFu;
inline constexpr unsigned RESTART_FLAG_REMOVE = 0x40000000u;
inline constexpr unsigned RESTART_FLAG_PENDING = 0x80000000u;

class SRestartProc : public RestartProc
{
public:
  SRestartProc(unsigned flags_, int prio) : RestartProc(prio), flags(flags_) {}
  ~SRestartProc() override {}

  // Stops a started procedure without flag test or log line.
  void release() override;
  // Start when stopped and the flags share a bit; logs "  * <name> initialized" on "RSRT".
  void startUp(unsigned call_flags) override;
  // Stop when started and the flags share a bit; logs "  * <name> uninitialized".
  void shutDown(unsigned call_flags) override;

  virtual void onStartUp() = 0;
  virtual void onShutDown() = 0;

  unsigned flags;
  int state = 0; // 0 stopped, 1 started, -1 while its own start-up or shut-down runs
};

// Null is ignored; a registered procedure is moved to the place its priority gives now.
void add_restart_proc(RestartProc *proc);
bool remove_restart_proc(RestartProc *proc);
// Takes the procedure out and calls its release(); false (no release) when not registered.
bool del_restart_proc(RestartProc *proc);
bool is_restart_proc_registered(RestartProc *proc);
int get_restart_proc_count();

typedef void (*restart_proc_cb_t)(const char *name);
void startup_restart_procs(unsigned flags, restart_proc_cb_t before = nullptr, restart_proc_cb_t after = nullptr);
void shutdown_restart_procs(unsigned flags);

// The pending-restart word.
void set_restart_flags(unsigned bits);
int is_restart_flag_set(unsigned mask);

// The frame loop's check: when a restart was requested, shuts down and starts again the
// procedures it names (logging around it); true when it restarted.
bool perform_pending_restart();
