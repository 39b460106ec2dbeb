#pragma once
// One launcher per installation: the first start holds an exclusive lock on a file beside the
// launcher's registry for as long as it runs (the system drops the lock when the process ends,
// however it ends); a second start finds the lock held, tells the player that the launcher is
// already running and ends before it starts any service, so it never downloads.
#include <string>

// The lock file of the installation (empty: no test, no lock).
void set_single_instance_lock_path(const std::string &path);
// Takes the lock when it is free (the process's own pid is written into the file, for the
// log); true when another process holds it. Taken once: later calls answer false.
bool is_another_instance_running();
// The pid the holder wrote into the file (0 when unknown).
int single_instance_holder();
// Gives the lock back (the application layer's shutdown).
void release_single_instance();

// What tells the player (the localized "launcher/already_running" with the launcher's caption):
// by default an information message box, which before the window exists only the log sees; the
// shell installs one that the desktop shows.
typedef void (*AnotherInstanceNotifier)(const char *text, const char *caption);
void set_another_instance_notifier(AnotherInstanceNotifier notifier);
void notify_another_instance_running();
