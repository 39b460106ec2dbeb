#pragma once
// Small services that touch the operating system directly.

#include <cstdint>
#include <string>

namespace KySys
{
// Sleeps for ms milliseconds; 0 (or less) sleeps 30 microseconds.
void sleepMs(int32_t ms);
// Milliseconds of the monotonic clock, for measuring waits.
uint64_t monotonicMs();

// "mac_" and a stable machine identifier in the form of a platform UUID. It is derived by hashing
// /etc/machine-id (or /var/lib/dbus/machine-id), so the raw machine id never leaves the host.
// "mac_" alone when no machine id can be read.
std::string getDeviceId();
// The same from a given machine-id text (surrounding blanks ignored); "mac_" alone for an empty one.
std::string deviceIdFromMachineId(const std::string &machineId);
} // namespace KySys
