#pragma once
// A UDP socket bound to 127.0.0.1 on a free port, for tests that check the datagrams a sender
// writes. Receives wait at most the given time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class UdpListener
{
public:
  UdpListener()
  {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, (sockaddr *)&a, sizeof(a)) == 0)
    {
      socklen_t len = sizeof(a);
      getsockname(fd, (sockaddr *)&a, &len);
      boundPort = ntohs(a.sin_port);
    }
  }
  ~UdpListener()
  {
    if (fd >= 0)
      ::close(fd);
  }
  UdpListener(const UdpListener &) = delete;
  UdpListener &operator=(const UdpListener &) = delete;

  int port() const { return boundPort; }

  // One datagram, or false when none came within ms milliseconds.
  bool receive(std::string &out, int ms = 2000)
  {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
      return false;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n < 0)
      return false;
    out.assign(buf, size_t(n));
    return true;
  }
  // Every datagram that arrives until none has come for quiet_ms milliseconds.
  std::vector<std::string> receiveAll(int quiet_ms = 200)
  {
    std::vector<std::string> out;
    std::string d;
    while (receive(d, quiet_ms))
      out.push_back(d);
    return out;
  }

private:
  int fd = -1;
  int boundPort = 0;
};
