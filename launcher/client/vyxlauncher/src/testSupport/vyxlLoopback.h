#pragma once
// Clients of the launcher's tests for its servers on 127.0.0.1: a plain HTTP request and a
// websocket (RFC 6455: the handshake, masked text frames out, frames in), written here on
// plain sockets so the server's library is not checked by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vyxltest
{
// A TCP connection to address:port, -1 when refused.
inline int connect_to(const char *address, int port)
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
  {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what arrives within ms (until the peer closes, or until want bytes are there).
inline bool read_some(int fd, std::string &out, int ms, size_t want = SIZE_MAX)
{
  while (out.size() < want)
  {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
      return false;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0)
      return false;
    out.append(buf, size_t(n));
  }
  return true;
}

struct HttpAnswer
{
  int status = 0;
  std::string headers, body;
};

// Sends the request text as it is and reads the answer until the server closes (or 5 s pass).
inline HttpAnswer http_exchange(int port, const std::string &request, const char *address = "127.0.0.1")
{
  HttpAnswer a;
  const int fd = connect_to(address, port);
  if (fd < 0)
    return a;
  if (write(fd, request.data(), request.size()) != ssize_t(request.size()))
  {
    close(fd);
    return a;
  }
  std::string all;
  read_some(fd, all, 5000);
  close(fd);
  const size_t end = all.find("\r\n\r\n");
  if (all.compare(0, 9, "HTTP/1.1 ") == 0 || all.compare(0, 9, "HTTP/1.0 ") == 0)
    a.status = atoi(all.c_str() + 9);
  a.headers = all.substr(0, end);
  a.body = end == std::string::npos ? std::string() : all.substr(end + 4);
  return a;
}

// One request with "Connection: close", addressed to the server by its own name and port.
inline HttpAnswer http_get(int port, const std::string &target, const char *address = "127.0.0.1")
{
  return http_exchange(port,
    "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n", address);
}

class WebSocketClient
{
public:
  ~WebSocketClient() { closeSocket(); }

  // Opens the socket on path; false when the server does not switch protocols. extraHeaders
  // are whole lines ("Origin: ...\r\n").
  bool open(int port, const std::string &path, const std::string &extraHeaders = "")
  {
    fd = connect_to("127.0.0.1", port);
    if (fd < 0)
      return false;
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                            extraHeaders + "\r\n";
    if (write(fd, req.data(), req.size()) != ssize_t(req.size()))
      return false;
    while (pending.find("\r\n\r\n") == std::string::npos)
      if (!read_some(fd, pending, 5000, pending.size() + 1))
        return false;
    const size_t end = pending.find("\r\n\r\n");
    status = pending.compare(0, 9, "HTTP/1.1 ") == 0 ? atoi(pending.c_str() + 9) : 0;
    const bool switched = status == 101;
    pending.erase(0, end + 4);
    return switched;
  }

  bool sendText(const std::string &text)
  {
    std::string frame;
    frame += char(0x81);
    const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (text.size() < 126)
      frame += char(0x80 | text.size());
    else
    {
      frame += char(0x80 | 126);
      frame += char(text.size() >> 8);
      frame += char(text.size() & 0xff);
    }
    frame.append(reinterpret_cast<const char *>(mask), 4);
    for (size_t i = 0; i < text.size(); i++)
      frame += char(text[i] ^ mask[i % 4]);
    return write(fd, frame.data(), frame.size()) == ssize_t(frame.size());
  }

  struct Frame
  {
    int opcode = -1; // -1: nothing came (the socket closed or the time ran out)
    std::string payload;
  };

  // The next frame from the server (unmasked, as servers send them).
  Frame readFrame(int ms = 5000)
  {
    Frame f;
    if (!need(2, ms))
      return f;
    const uint8_t b0 = uint8_t(pending[0]), b1 = uint8_t(pending[1]);
    size_t header = 2;
    uint64_t len = b1 & 0x7f;
    if (len == 126)
    {
      if (!need(4, ms))
        return f;
      len = (uint64_t(uint8_t(pending[2])) << 8) | uint8_t(pending[3]);
      header = 4;
    }
    else if (len == 127)
    {
      if (!need(10, ms))
        return f;
      len = 0;
      for (int i = 0; i < 8; i++)
        len = (len << 8) | uint8_t(pending[2 + i]);
      header = 10;
    }
    if (!need(header + len, ms))
      return f;
    f.opcode = b0 & 0x0f;
    f.payload = pending.substr(header, len);
    pending.erase(0, header + len);
    return f;
  }

  int status = 0; // of the handshake's answer

  void closeSocket()
  {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }

private:
  bool need(size_t n, int ms) { return pending.size() >= n || read_some(fd, pending, ms, n); }
  int fd = -1;
  std::string pending;
};
} // namespace vyxltest
