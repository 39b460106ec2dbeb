// The session bus probe before the window: one unix socket, the authentication preamble of
// the bus protocol, a bounded wait for any answer.
#include <shell/sessionBus.h>

#include <debug/vx_log.h>

#include <chrono>
#include <cstddef>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
int hex_digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A value of the address text: "%XX" stands for the byte XX. Empty for a broken escape.
std::string unescape(const std::string &v)
{
  std::string out;
  for (size_t i = 0; i < v.size(); i++)
  {
    if (v[i] != '%')
    {
      out += v[i];
      continue;
    }
    const int hi = i + 2 < v.size() ? hex_digit(v[i + 1]) : -1;
    const int lo = i + 2 < v.size() ? hex_digit(v[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return std::string();
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The milliseconds left of a wait that started at t0.
int left_ms(std::chrono::steady_clock::time_point t0, int ms)
{
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  return spent >= ms ? 0 : int(ms - spent);
}

// Waits for events on fd within the bound; false when it ran out.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point t0, int ms)
{
  for (;;)
  {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, left_ms(t0, ms));
    if (n > 0)
      return true;
    if (n == 0 || errno != EINTR)
      return false;
  }
}
} // namespace

std::string session_bus_socket(const char *address, const char *runtime_dir)
{
  const std::string text = address ? address : "";
  if (text.empty())
  {
    // The bus library's default when nothing is named: the user's runtime folder.
    if (!runtime_dir || !*runtime_dir)
      return std::string();
    const std::string path = std::string(runtime_dir) + "/bus";
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? path : std::string();
  }
  size_t at = 0;
  while (at <= text.size())
  {
    size_t end = text.find(';', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string entry = text.substr(at, end - at);
    at = end + 1;
    if (entry.compare(0, 5, "unix:") != 0)
      continue;
    size_t k = 5;
    while (k < entry.size())
    {
      size_t comma = entry.find(',', k);
      if (comma == std::string::npos)
        comma = entry.size();
      const std::string pair = entry.substr(k, comma - k);
      k = comma + 1;
      const size_t eq = pair.find('=');
      if (eq == std::string::npos)
        continue;
      const std::string key = pair.substr(0, eq), value = unescape(pair.substr(eq + 1));
      if (value.empty())
        continue;
      if (key == "path")
        return value;
      if (key == "abstract")
        return std::string(1, '\0') + value;
    }
  }
  return std::string();
}

SessionBusState probe_session_bus(const char *address, const char *runtime_dir, int ms)
{
  const std::string path = session_bus_socket(address, runtime_dir);
  if (path.empty())
    return SessionBusState::Answers; // not a socket asked here: left to the bus library
  sockaddr_un sa;
  memset(&sa, 0, sizeof(sa));
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof(sa.sun_path))
    return SessionBusState::Answers;
  memcpy(sa.sun_path, path.data(), path.size());
  const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return SessionBusState::Answers;
  const auto t0 = std::chrono::steady_clock::now();
  SessionBusState state = SessionBusState::Silent;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&sa), len) != 0 && errno != EINPROGRESS && errno != EAGAIN)
    state = SessionBusState::Absent;
  else if (wait_for(fd, POLLOUT, t0, ms))
  {
    int err = 0;
    socklen_t err_len = sizeof(err);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0 || err != 0)
      state = SessionBusState::Absent;
    else
    {
      // The protocol's start: one NUL byte, then the external authentication with the user id
      // in hexadecimal digits of its decimal text. Any line back is an answer.
      char uid[32];
      snprintf(uid, sizeof(uid), "%u", unsigned(getuid()));
      std::string hello(1, '\0');
      hello += "AUTH EXTERNAL ";
      static const char digits[] = "0123456789abcdef";
      for (const char *c = uid; *c; c++)
      {
        hello += digits[(unsigned char)*c >> 4];
        hello += digits[*c & 15];
      }
      hello += "\r\n";
      const ssize_t sent = send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
      char reply[256];
      if (sent != ssize_t(hello.size()))
        state = SessionBusState::Absent;
      else if (wait_for(fd, POLLIN, t0, ms))
        state = recv(fd, reply, sizeof(reply), 0) > 0 ? SessionBusState::Answers : SessionBusState::Absent;
    }
  }
  close(fd);
  return state;
}

bool avoid_a_silent_session_bus(int ms)
{
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string shown = address && *address ? address : "(the default)";
  if (probe_session_bus(address, getenv("XDG_RUNTIME_DIR"), ms) != SessionBusState::Silent)
    return false;
  logdbg("The session bus %s did not answer within %d ms: the window starts without it", shown, ms);
  setenv("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS_ADDRESS, 1);
  return true;
}
