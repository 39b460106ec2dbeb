#pragma once
// Work handed to the main thread. Any thread queues actions or plain callbacks; the main
// thread performs them in order with perform_delayed_actions (once per frame), within a time
// quota per pass. The queue owns a queued action and deletes it after it ran.
// Beside it: the pump callbacks, which the platform's event pump runs on every call.

class DelayedAction
{
public:
  // Asked under the queue lock: must be quick and must not block.
  virtual bool precondition() { return true; }
  virtual ~DelayedAction() = default;
  virtual void performAction() = 0;
};

typedef void (*delayed_callback_t)(void *arg);

// A null name gives "DelayedAction"; the name is not copied.
void add_delayed_action(DelayedAction *action, const char *name = nullptr);
// Into the buffered list, which joins the main list when the current or next pass ends.
void add_delayed_action_buffered(DelayedAction *action, const char *name = nullptr);
void add_delayed_callback(delayed_callback_t cb, void *arg, const char *name = nullptr);
void add_delayed_callback_buffered(delayed_callback_t cb, void *arg, const char *name = nullptr);
// Takes the first queued entry of that action out without deleting it.
void remove_delayed_action(DelayedAction *action);
// Microseconds per pass (4000000 at start).
void set_delayed_actions_quota(int usec);
int get_delayed_actions_quota();
// Main thread: one pass over the queue.
void perform_delayed_actions();
// Entries waiting in the main and buffered lists.
int get_delayed_actions_count(bool buffered = false);

// Off the main thread: queues the action and sleeps until the main thread performed it
// (checking at least every wait_quantum_ms). On the main thread: with run_queued, runs passes
// until it was performed after everything queued before it; otherwise performs it at once.
// The action is deleted after it ran.
void execute_delayed_action_on_main_thread(DelayedAction *action, bool run_queued = false, int wait_quantum_ms = 10);

// Called after another thread queued an entry, from that thread and outside the queue's lock:
// the main thread, waiting for its window's events, wakes for the work (null: no call).
void set_delayed_action_wake(void (*wake)());
// Pump callbacks stay registered and run at every event pump; pairs are unique.
void add_pump_callback(delayed_callback_t cb, void *arg);
void remove_pump_callback(delayed_callback_t cb, void *arg);
void run_pump_callbacks();
