#pragma once
// A thin layer over BSD sockets. Failing calls return their failure value and leave a
// portable error code in a per-thread slot (would-block always reads as 11).
#include <stddef.h>
#include <stdint.h>

typedef int os_socket_t;
inline constexpr os_socket_t OS_SOCKET_INVALID = -1;

enum OsSocketFamily
{
  OSAF_IPV4 = 1,
  OSAF_IPV6 = 2,
  OSAF_LOCAL = 3,
};
enum OsSocketProto
{
  OSSP_STREAM = 0,
  OSSP_DATAGRAM = 1,
};
enum OsSocketOption
{
  OSO_NONBLOCK = 0,
};
// The layer's send flag bits.
enum
{
  OS_SOCKET_SEND_DONTROUTE = 1,
  OS_SOCKET_SEND_OOB = 2,
};
inline constexpr int OS_SOCKET_ERR_WOULDBLOCK = 11;

// Address records are the platform's own; callers pass them with their size.
typedef void os_socket_addr;

int os_sockets_init();
int os_sockets_shutdown();
os_socket_t os_socket_open(int family, int proto);
int os_socket_close(os_socket_t s);
int os_socket_connect(os_socket_t s, const os_socket_addr *addr, int len);
int os_socket_send(os_socket_t s, const void *data, int len, int flags = 0);
int os_socket_sendto(os_socket_t s, const void *data, int len, int flags, const os_socket_addr *addr, int addr_len);
int os_socket_recvfrom(os_socket_t s, void *buffer, int size, int flags, os_socket_addr *addr, int *addr_len);
int os_socket_bind(os_socket_t s, const os_socket_addr *addr, int len);
int os_socket_listen(os_socket_t s, int backlog = -1);
os_socket_t os_socket_accept(os_socket_t s, os_socket_addr *addr, int *addr_len);
int os_socket_set_option(os_socket_t s, int option, int value);
int os_socket_last_error();
char *os_socket_error_str(int code, char *buffer, int size);

int os_socket_addr_from_string(int family, const char *text, os_socket_addr *addr, int len);
int os_socket_addr_set_port(os_socket_addr *addr, int len, int port);
int os_socket_addr_get_port(const os_socket_addr *addr, int len);
int os_socket_addr_set_family(os_socket_addr *addr, int len, int family);
int os_socket_addr_get_family(const os_socket_addr *addr, int len);
int os_socket_addr_set_ip(os_socket_addr *addr, int len, const void *bytes);
int os_socket_addr_get_ip(const os_socket_addr *addr, int len, void *bytes);
int os_socket_addr_to_string(const os_socket_addr *addr, int len, char *buffer, int size);

uint32_t os_htonl(uint32_t v);
uint32_t os_ntohl(uint32_t v);
uint16_t os_htons(uint16_t v);
uint16_t os_ntohs(uint16_t v);

char *os_get_host_name(char *buffer, int size, const char *fallback = nullptr);
