#pragma once
// Auto-reset event: one set wakes one waiter and is consumed by the first wait that sees it;
// sets made before a wait are not counted.
#include <pthread.h>
#include <errno.h>

struct OsEvent
{
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  int signalled;
};

// Time-out values of os_event_wait.
constexpr unsigned OS_WAIT_INFINITE = 0;    // waits for ever
constexpr unsigned OS_WAIT_IMMEDIATE = ~0u; // only polls
constexpr int OS_EVENT_TIMEOUT = ETIMEDOUT; // result of a wait that expired or a failed poll

// Failure to create is fatal.
void os_event_create(OsEvent *ev, const char *name = nullptr);
// 0, or -1 (null or condition not destroyed), -2 (mutex not destroyed).
int os_event_destroy(OsEvent *ev);
// 0, -1 for null, or the POSIX error of locking.
int os_event_set(OsEvent *ev);
// 0 when the event was (or became) set, OS_EVENT_TIMEOUT on expiry, -1 for null, else a POSIX error.
int os_event_wait(OsEvent *ev, unsigned timeout_ms);
