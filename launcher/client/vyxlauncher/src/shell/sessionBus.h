#pragma once
// The desktop session's message bus (D-Bus) as the window's start meets it. The platform's
// video start (SDL, for input methods) connects to the session bus and waits for its answer
// without a bound, while the watchdog, not pinged before the main loop, ends a start that takes
// over 30 s: a bus that is being launched, or one that hangs, ended the launcher there. Before
// the window, the launcher asks the bus itself, with a bound; a bus that stays silent is taken as
// absent for this process (and the programs it starts), so the window comes up without it.

#include <string>

inline constexpr int SESSION_BUS_ANSWER_MS = 5000;
// What the platform's start is pointed at instead of a silent bus: it gives up at once.
inline constexpr const char *NO_SESSION_BUS_ADDRESS = "unix:path=/nonexistent/vx-no-session-bus";

enum class SessionBusState
{
  Answers, // it answered the authentication preamble (or is of a kind not asked here)
  Absent,  // nothing listens there: the platform's start gives up at once
  Silent,  // it took the connection but said nothing within the bound
};

// The socket the session bus address names (DBUS_SESSION_BUS_ADDRESS's form: the first
// "unix:path=" or "unix:abstract=" entry, values unescaped; an abstract name starts with a NUL
// character), or, for an empty address, the default "$XDG_RUNTIME_DIR/bus" when it exists.
// Empty when there is no such entry.
std::string session_bus_socket(const char *address, const char *runtime_dir);

// Connects to that socket and sends the authentication preamble; waits at most ms for a reply.
SessionBusState probe_session_bus(const char *address, const char *runtime_dir, int ms);

// Before the window: probes the session bus of the environment; a silent one is replaced by
// NO_SESSION_BUS_ADDRESS (and logged). True when it was. Main thread, before other threads start.
bool avoid_a_silent_session_bus(int ms = SESSION_BUS_ANSWER_MS);
