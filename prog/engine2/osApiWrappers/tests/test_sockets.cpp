/*
 * Exercises the socket wrappers with real sockets on the loopback address and with address records
 * held in plain byte buffers. Address text is parsed into a record, which then goes to bind or
 * connect, and getsockname fills a record with the port the system chose. Failing calls return -1
 * and leave their reason in a per-thread slot, so a test reads the error right after the call that
 * failed. The length passed with a record matters: 16 bytes fit an IPv4 address and 28 an IPv6
 * one.
 */
#include <osApiWrappers/vx_sockets.h>
#include <gtest/gtest.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <string.h>
#include <string>
#include <thread>

namespace
{
// Raw storage for an address of any family used here. The alignment allows the casts to sockaddr
// types, and the zero fill makes a fresh record read as having no family.
struct Addr
{
  alignas(8) unsigned char b[128] = {};
};

// Binds to port 0, which lets the system pick a free port, then reads the choice back so that
// parallel runs do not collide. It uses EXPECT because the ASSERT macros need a function returning
// void.
int bound_udp_port(os_socket_t s)
{
  Addr a;
  EXPECT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1:0", a.b, 16), 0);
  EXPECT_EQ(os_socket_bind(s, a.b, 16), 0);
  socklen_t len = sizeof(a.b);
  getsockname(s, (sockaddr *)a.b, &len);
  return os_socket_addr_get_port(a.b, 16);
}
} // namespace

TEST(Sockets, OpenFamiliesAndErrors)
{
  // Opening an IPv6 socket is refused, although IPv6 addresses can still be parsed and stored.
  EXPECT_EQ(os_socket_open(OSAF_IPV6, OSSP_STREAM), -1);
  EXPECT_EQ(os_socket_last_error(), EINVAL);
  EXPECT_EQ(os_socket_open(OSAF_IPV4, 7), -1);
  for (int proto : {OSSP_STREAM, OSSP_DATAGRAM})
    for (int fam : {OSAF_IPV4, OSAF_LOCAL})
    {
      os_socket_t s = os_socket_open(fam, proto);
      ASSERT_GE(s, 0);
      EXPECT_EQ(os_socket_close(s), 0);
    }
  EXPECT_EQ(os_socket_set_option(0, 5, 1), -1);
  EXPECT_EQ(os_socket_last_error(), EINVAL);

  // The error slot is per thread.
  std::thread([] { EXPECT_EQ(os_socket_last_error(), 0); }).join();
}

TEST(Sockets, AddressParsing)
{
  // len is the record size handed to the parser. Failing rows leave ip and port unused, since the
  // loop moves on after checking the error.
  struct Case
  {
    const char *name;
    int family;
    const char *text;
    int len;
    int result;
    int error;
    const char *ip;
    int port;
  } cases[] = {
    {"ipv4 with port", OSAF_IPV4, "127.0.0.1:8125", 16, 0, 0, "127.0.0.1", 8125},
    {"record too short", OSAF_IPV4, "127.0.0.1:8125", 15, -1, EINVAL, nullptr, 0},
    {"port too big", OSAF_IPV4, "127.0.0.1:65536", 16, -1, EINVAL, nullptr, 0},
    {"port with letters", OSAF_IPV4, "127.0.0.1:80x", 16, -1, EINVAL, nullptr, 0},
    {"empty port", OSAF_IPV4, "127.0.0.1:", 16, 0, 0, "127.0.0.1", 0},
    {"no port", OSAF_IPV4, "10.1.2.3", 16, 0, 0, "10.1.2.3", 0},
    {"localhost by name", OSAF_IPV4, "localhost:53", 16, 0, 0, "127.0.0.1", 53},
    {"ipv6 bracketed", OSAF_IPV6, "[::1]:80", 28, 0, 0, "::1", 80},
    {"ipv6 bare", OSAF_IPV6, "::1", 28, 0, 0, "::1", 0},
    {"empty text", OSAF_IPV4, "", 16, -1, EINVAL, nullptr, 0},
    {"unknown family", 9, "1.2.3.4", 16, -1, EAFNOSUPPORT, nullptr, 0},
  };
  for (const Case &c : cases)
  {
    Addr a;
    int r = os_socket_addr_from_string(c.family, c.text, a.b, c.len);
    EXPECT_EQ(r, c.result) << c.name;
    if (r != 0)
    {
      EXPECT_EQ(os_socket_last_error(), c.error) << c.name;
      continue;
    }
    char text[64];
    ASSERT_EQ(os_socket_addr_to_string(a.b, c.len, text, sizeof(text)), 0) << c.name;
    EXPECT_STREQ(text, c.ip) << c.name;
    EXPECT_EQ(os_socket_addr_get_port(a.b, c.len), c.port) << c.name;
    EXPECT_EQ(os_socket_addr_get_family(a.b, c.len), c.family) << c.name;
  }

  // Network order in the record.
  Addr a;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1:8125", a.b, 16), 0);
  unsigned char ip[4];
  ASSERT_EQ(os_socket_addr_get_ip(a.b, 16, ip), 0);
  EXPECT_EQ(ip[0], 127);
  EXPECT_EQ(ip[3], 1);
  // The port is stored high byte first: 8125 is 0x1FBD, kept as 1F BD, and os_ntohs turns it back
  // into the host's order.
  EXPECT_EQ(os_ntohs(((const sockaddr_in *)a.b)->sin_port), 8125);

  // A local path longer than 104 characters keeps its first 104.
  std::string path(110, 'p');
  ASSERT_EQ(os_socket_addr_from_string(OSAF_LOCAL, path.c_str(), a.b, sizeof(a.b)), 0);
  // Large enough for all 110 characters, so a result of 104 shows that the path was cut in the
  // record and not by this buffer.
  char text[200];
  ASSERT_EQ(os_socket_addr_to_string(a.b, sizeof(a.b), text, sizeof(text)), 0);
  EXPECT_EQ(strlen(text), 104u);
  EXPECT_EQ(os_socket_addr_get_family(a.b, sizeof(a.b)), OSAF_LOCAL);
  EXPECT_EQ(os_socket_addr_set_port(a.b, sizeof(a.b), 99), 0); // accepted, ignored

  Addr e;
  EXPECT_EQ(os_socket_addr_get_family(e.b, 16), 0); // unset
  // Null gives the same 0 as an unset record, so the error slot is checked as well.
  EXPECT_EQ(os_socket_addr_get_family(nullptr, 16), 0);
  EXPECT_EQ(os_socket_last_error(), EINVAL);
  // The length is checked against the family: 16 bytes cannot hold an IPv6 address. The family is
  // set before the port because the record's family decides whether a port is kept.
  EXPECT_EQ(os_socket_addr_set_family(e.b, 16, OSAF_IPV6), -1);
  EXPECT_EQ(os_socket_addr_set_family(e.b, 28, OSAF_IPV6), 0);
  EXPECT_EQ(os_socket_addr_set_port(e.b, 28, 4242), 0);
  EXPECT_EQ(os_socket_addr_get_port(e.b, 28), 4242);
}

TEST(Sockets, DatagramOverLoopbackAndWouldBlock)
{
  os_socket_t rx = os_socket_open(OSAF_IPV4, OSSP_DATAGRAM);
  os_socket_t tx = os_socket_open(OSAF_IPV4, OSSP_DATAGRAM);
  ASSERT_GE(rx, 0);
  ASSERT_GE(tx, 0);
  int port = bound_udp_port(rx);
  ASSERT_GT(port, 0);
  // Non-blocking mode makes the read from the still empty socket return at once instead of hanging
  // the test.
  ASSERT_EQ(os_socket_set_option(rx, OSO_NONBLOCK, 1), 0);

  char buf[64];
  Addr from;
  int from_len = sizeof(from.b);
  EXPECT_EQ(os_socket_recvfrom(rx, buf, sizeof(buf), 0, from.b, &from_len), -1);
  EXPECT_EQ(os_socket_last_error(), OS_SOCKET_ERR_WOULDBLOCK);
  char err[128];
  EXPECT_STREQ(os_socket_error_str(OS_SOCKET_ERR_WOULDBLOCK, err, sizeof(err)), strerror(EAGAIN));
  EXPECT_STREQ(os_socket_error_str(123456, err, sizeof(err)), "Unknown error 123456");

  Addr to;
  std::string text = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, text.c_str(), to.b, 16), 0);
  // Connecting a datagram socket exchanges no packets; it just fixes the destination, so the send
  // below needs no address.
  ASSERT_EQ(os_socket_connect(tx, to.b, 16), 0);
  ASSERT_EQ(os_socket_send(tx, "gauge:1|g", 9, 0), 9);
  // Waits up to five seconds for the datagram, since a non-blocking read made too early would
  // report WOULDBLOCK again.
  pollfd pfd = {rx, POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  // The length is both input and output, so it is set to the full capacity again before the second
  // read.
  from_len = sizeof(from.b);
  ASSERT_EQ(os_socket_recvfrom(rx, buf, sizeof(buf), 0, from.b, &from_len), 9);
  // The nine bytes arrive without a terminator, hence the explicit length.
  EXPECT_EQ(std::string(buf, 9), "gauge:1|g");
  EXPECT_EQ(os_socket_addr_get_family(from.b, from_len), OSAF_IPV4);

  os_socket_close(tx);
  os_socket_close(rx);
}

// One thread can play both sides: once the server listens, the system completes the connection and
// queues it, so connect returns before accept is called.
TEST(Sockets, StreamListenAcceptAndHostName)
{
  os_socket_t srv = os_socket_open(OSAF_IPV4, OSSP_STREAM);
  ASSERT_GE(srv, 0);
  Addr a;
  ASSERT_EQ(os_socket_addr_from_string(OSAF_IPV4, "127.0.0.1:0", a.b, 16), 0);
  ASSERT_EQ(os_socket_bind(srv, a.b, 16), 0);
  ASSERT_EQ(os_socket_listen(srv, -1), 0);
  socklen_t len = sizeof(a.b);
  // Replaces port 0 in the record with the real one; the client then connects using this same
  // record.
  getsockname(srv, (sockaddr *)a.b, &len);

  os_socket_t cl = os_socket_open(OSAF_IPV4, OSSP_STREAM);
  ASSERT_EQ(os_socket_connect(cl, a.b, 16), 0);
  Addr peer;
  int peer_len = sizeof(peer.b);
  os_socket_t conn = os_socket_accept(srv, peer.b, &peer_len);
  ASSERT_GE(conn, 0);
  EXPECT_EQ(os_socket_send(cl, "ping", 4), 4);
  char buf[8];
  // The sender's address may be left out by passing null for both the record and its length.
  EXPECT_EQ(os_socket_recvfrom(conn, buf, sizeof(buf), 0, nullptr, nullptr), 4);
  os_socket_close(conn);
  os_socket_close(cl);
  os_socket_close(srv);

  char host[256];
  EXPECT_NE(os_get_host_name(host, sizeof(host), "fallback"), nullptr);
  EXPECT_EQ(os_sockets_init(), 0);
  EXPECT_EQ(os_sockets_shutdown(), 0);
  // A second shutdown with no init in between still succeeds.
  EXPECT_EQ(os_sockets_shutdown(), 0);
}
