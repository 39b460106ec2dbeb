#include <foundation/KySystem.h>
#include <foundation/KyDigest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

namespace KySys
{
void sleepMs(int32_t ms)
{
  // Whole nanoseconds in 64 bits: a long sleep neither wraps nor turns negative.
  timespec ts;
  if (ms <= 0)
  {
    ts.tv_sec = 0;
    ts.tv_nsec = 30000;
  }
  else
  {
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
  }
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
  {}
}

uint64_t monotonicMs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

std::string deviceIdFromMachineId(const std::string &machineId)
{
  size_t b = machineId.find_first_not_of(" \t\r\n");
  size_t e = machineId.find_last_not_of(" \t\r\n");
  if (b == std::string::npos)
    return "mac_";
  const std::string id = machineId.substr(b, e - b + 1);
  // Hashed with a fixed application prefix (as systemd advises for application-specific ids), so
  // the identifier sent to servers cannot be turned back into the host's machine id.
  const std::string keyed = "kyvane2 device id:" + id;
  uint8_t d[KyDigest::sha1Size];
  if (!KyDigest::sha1(keyed.data(), keyed.size(), d))
    return "mac_";
  char uuid[40];
  snprintf(uuid, sizeof(uuid), "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", d[0], d[1], d[2],
    d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
  return std::string("mac_") + uuid;
}

std::string getDeviceId()
{
  for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
  {
    std::ifstream in(path, std::ios::binary);
    if (!in)
      continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find_first_not_of(" \t\r\n") != std::string::npos)
      return deviceIdFromMachineId(text);
  }
  return "mac_";
}
} // namespace KySys
