/*
 * Wraps the platform's sockets and socket addresses behind the engine's own family, protocol and
 * error codes. Calls that fail return -1 or another failure value and leave the reason in a
 * per-thread slot, which os_socket_last_error reads. Platform results pass through checked(),
 * while arguments refused here go through fail(). The address functions work on a caller's buffer
 * and its length, and most of them first let family_of() decide whether the length suits the
 * stored family. An address must therefore have its family set, by parsing text or with
 * os_socket_addr_set_family, before its port or IP is touched.
 */
#include <osApiWrappers/vx_sockets.h>
#include <osApiWrappers/vx_threadTls.h>
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Index of the thread-local slot that holds each thread's last error, -1 until it has been
// reserved.
int64_t error_slot = -1;
// Balances init and shutdown calls. No socket function looks at it.
int socket_users = 0;

// Reserves the slot during static initialisation, so that errors can be recorded without a call to
// os_sockets_init.
struct ReserveErrorSlot
{
  ReserveErrorSlot() { alloc_tls_slot(&error_slot, 4); }
} reserve_error_slot;

// The IP minimums are the sizes of sockaddr_in and sockaddr_in6. The local one is 2 bytes of
// family plus 104 of path.
constexpr int MIN_LEN_IPV4 = 16;
constexpr int MIN_LEN_IPV6 = 28;
constexpr int MIN_LEN_LOCAL = 106;
constexpr int LOCAL_PATH_MAX = 104;

void set_error(int code)
{
  // Both platform names for "try again" become one engine code, so callers have a single value to
  // test.
  if (code == EAGAIN || code == EWOULDBLOCK)
    code = OS_SOCKET_ERR_WOULDBLOCK;
  // Without a slot the code is dropped, and the caller still gets its failure result.
  if (int *slot = get_tls_slot<int>(error_slot))
    *slot = code;
}

int fail(int code)
{
  set_error(code);
  return -1;
}

// The result of a platform call: on failure the errno goes to the slot.
int checked(int r)
{
  if (r < 0)
    set_error(errno);
  return r;
}

// Returns the engine's family, 0 for an unspecified one, or a negated errno, which callers negate
// again for fail(). A result that is not negative means the buffer is long enough for the fields
// of that family.
int family_of(const os_socket_addr *addr, int len)
{
  // The family field must lie inside the buffer before it is read.
  if (!addr || len < (int)sizeof(sa_family_t) + 1)
    return -EINVAL;
  switch (((const sockaddr *)addr)->sa_family)
  {
    case AF_UNSPEC: return 0;
    case AF_INET: return len >= MIN_LEN_IPV4 ? OSAF_IPV4 : -EINVAL;
    case AF_INET6: return len >= MIN_LEN_IPV6 ? OSAF_IPV6 : -EINVAL;
    case AF_UNIX: return len >= MIN_LEN_LOCAL ? OSAF_LOCAL : -EINVAL;
    default: return -EAFNOSUPPORT;
  }
}

// Fills in the IP for a host given as a number or a name. A numeric address is written in place
// with no lookup. For a name, the first result replaces the whole address, port included, so the
// caller must write the port afterwards.
int resolve(int family, const char *host, os_socket_addr *addr)
{
  int af = family == OSAF_IPV4 ? AF_INET : AF_INET6;
  void *ip = af == AF_INET ? (void *)&((sockaddr_in *)addr)->sin_addr : (void *)&((sockaddr_in6 *)addr)->sin6_addr;
  if (inet_pton(af, host, ip) == 1)
    return 0;
  addrinfo hints = {};
  hints.ai_family = af;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo *res = nullptr;
  int r = getaddrinfo(host, nullptr, &hints, &res);
  // With only loopback up, AI_ADDRCONFIG hides even "localhost": ask again without it.
  if (r != 0 && r != EAI_SYSTEM)
  {
    hints.ai_flags = 0;
    r = getaddrinfo(host, nullptr, &hints, &res);
  }
  if (r != 0 || !res)
  {
    int err = r == EAI_SYSTEM ? errno : (errno ? errno : EINVAL);
    if (res)
      freeaddrinfo(res);
    return fail(err);
  }
  // The hints ask for one family only, so the result has the size copied here.
  memcpy(addr, res->ai_addr, af == AF_INET ? MIN_LEN_IPV4 : MIN_LEN_IPV6);
  freeaddrinfo(res);
  return 0;
}

// Accepts decimal 0 to 65535, and empty text as port 0. "8080" passes, "65536" and "80x" do not.
bool parse_port(const char *text, int &port)
{
  if (!*text)
  {
    port = 0;
    return true;
  }
  char *end = nullptr;
  // strtoul reports overflow only through errno, so an old value has to be cleared first.
  errno = 0;
  unsigned long v = strtoul(text, &end, 10);
  // strtoul itself would accept a sign or a leading space, hence the tests on the first character.
  if (errno || *end || v > 65535 || *text == '-' || *text == '+' || *text == ' ')
    return false;
  port = (int)v;
  return true;
}
} // namespace

int os_sockets_init()
{
  socket_users++;
  return 0;
}

int os_sockets_shutdown()
{
  // Extra shutdown calls leave the counter at zero.
  if (socket_users > 0)
    socket_users--;
  return 0;
}

// Opens stream and datagram sockets for IPv4 and local addresses. Any other combination, IPv6
// included, fails with EINVAL.
os_socket_t os_socket_open(int family, int proto)
{
  int af, type;
  if (family == OSAF_IPV4 && (proto == OSSP_STREAM || proto == OSSP_DATAGRAM))
    af = AF_INET, type = proto == OSSP_STREAM ? SOCK_STREAM : SOCK_DGRAM;
  else if (family == OSAF_LOCAL && (proto == OSSP_STREAM || proto == OSSP_DATAGRAM))
    af = AF_UNIX, type = proto == OSSP_STREAM ? SOCK_STREAM : SOCK_DGRAM;
  else
    return fail(EINVAL);
  // Close-on-exec keeps the descriptor from leaking into programs started later.
  return checked(socket(af, type | SOCK_CLOEXEC, 0));
}

int os_socket_close(os_socket_t s) { return checked(close(s)); }

// On a non-blocking socket a connection still in progress is reported as -1 with EINPROGRESS,
// which is not folded into the would-block code.
int os_socket_connect(os_socket_t s, const os_socket_addr *addr, int len)
{
  return checked(connect(s, (const sockaddr *)addr, (socklen_t)len));
}

static int send_flags(int flags)
{
  // No SIGPIPE for a peer that went away: the caller gets EPIPE instead.
  return ((flags & OS_SOCKET_SEND_DONTROUTE) ? MSG_DONTROUTE : 0) | ((flags & OS_SOCKET_SEND_OOB) ? MSG_OOB : 0) |
         MSG_NOSIGNAL;
}

// May send less than asked on a stream. The result is the number of bytes taken, so the caller has
// to send the rest.
int os_socket_send(os_socket_t s, const void *data, int len, int flags)
{
  return checked((int)send(s, data, (size_t)len, send_flags(flags)));
}

int os_socket_sendto(os_socket_t s, const void *data, int len, int flags, const os_socket_addr *addr, int addr_len)
{
  return checked((int)sendto(s, data, (size_t)len, send_flags(flags), (const sockaddr *)addr, (socklen_t)addr_len));
}

int os_socket_recvfrom(os_socket_t s, void *buffer, int size, int flags, os_socket_addr *addr, int *addr_len)
{
  // On input addr_len is the capacity of addr, on success it becomes the sender's address length.
  // After a failure it keeps its old value.
  socklen_t alen = addr_len ? (socklen_t)*addr_len : 0;
  int r = checked((int)recvfrom(s, buffer, (size_t)size, flags, (sockaddr *)addr, addr_len ? &alen : nullptr));
  if (r >= 0 && addr_len)
    *addr_len = (int)alen;
  return r;
}

int os_socket_bind(os_socket_t s, const os_socket_addr *addr, int len)
{
  return checked(bind(s, (const sockaddr *)addr, (socklen_t)len));
}

// A negative backlog selects 128.
int os_socket_listen(os_socket_t s, int backlog) { return checked(listen(s, backlog < 0 ? 128 : backlog)); }

os_socket_t os_socket_accept(os_socket_t s, os_socket_addr *addr, int *addr_len)
{
  socklen_t alen = addr_len ? (socklen_t)*addr_len : 0;
  // The accepted socket is close-on-exec too. It starts out blocking even if the listener is not,
  // because Linux does not pass that flag on.
  int r = checked(accept4(s, (sockaddr *)addr, addr_len ? &alen : nullptr, SOCK_CLOEXEC));
  if (r >= 0 && addr_len)
    *addr_len = (int)alen;
  return r;
}

int os_socket_set_option(os_socket_t s, int option, int value)
{
  if (option != OSO_NONBLOCK)
    return fail(EINVAL);
  // Reads the flags first so that only O_NONBLOCK changes and the others survive.
  int fl = fcntl(s, F_GETFL, 0);
  if (fl < 0)
    return fail(errno);
  fl = value ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return fcntl(s, F_SETFL, fl) < 0 ? fail(errno) : 0;
}

// Success does not clear the slot, so the value means something only right after a failure on the
// same thread.
int os_socket_last_error()
{
  int *slot = get_tls_slot<int>(error_slot);
  return slot ? *slot : 0;
}

char *os_socket_error_str(int code, char *buffer, int size)
{
  if (!buffer || size <= 0)
    return buffer;
  // The engine's would-block code is unknown to the platform and is turned back into EAGAIN for
  // the lookup. The fallback text prints the code as the caller passed it.
  int platform_code = code == OS_SOCKET_ERR_WOULDBLOCK ? EAGAIN : code;
  const char *text = strerrordesc_np(platform_code);
  if (text)
    snprintf(buffer, (size_t)size, "%s", text);
  else
    snprintf(buffer, (size_t)size, "Unknown error %d", code);
  return buffer;
}

int os_socket_addr_from_string(int family, const char *text, os_socket_addr *addr, int len)
{
  if (!text || !addr || !*text)
    return fail(EINVAL);
  if (family != OSAF_IPV4 && family != OSAF_IPV6 && family != OSAF_LOCAL)
    return fail(EAFNOSUPPORT);
  if (len <= 0)
    return fail(EINVAL);
  // From here on the old contents are gone, even if parsing fails later.
  memset(addr, 0, (size_t)len);
  if (family == OSAF_LOCAL)
  {
    if (len < MIN_LEN_LOCAL)
      return fail(EINVAL);
    sockaddr_un *un = (sockaddr_un *)addr;
    un->sun_family = AF_UNIX;
    size_t n = strnlen(text, LOCAL_PATH_MAX);
    memcpy(un->sun_path, text, n);
    un->sun_path[n] = 0;
    return 0;
  }

  char host[256];
  const char *port_text = "";
  size_t host_len;
  if (family == OSAF_IPV4)
  {
    if (len < MIN_LEN_IPV4)
      return fail(EINVAL);
    ((sockaddr_in *)addr)->sin_family = AF_INET;
    const char *colon = strchr(text, ':');
    host_len = colon ? size_t(colon - text) : strlen(text);
    if (colon)
      port_text = colon + 1;
  }
  else
  {
    if (len < MIN_LEN_IPV6)
      return fail(EINVAL);
    ((sockaddr_in6 *)addr)->sin6_family = AF_INET6;
    // Colons also separate IPv6 groups, so a port is recognised only after "]:". In "[::1]:8080"
    // the opening bracket is skipped, leaving the 3 characters "::1". A bare "::1" is all host,
    // with port 0.
    const char *close = strstr(text, "]:");
    if (close)
    {
      if (*text == '[')
        text++;
      host_len = size_t(close - text);
      port_text = close + 2;
    }
    else
      host_len = strlen(text);
  }
  // At most 255 characters, so the terminator still fits.
  if (host_len >= sizeof(host))
    return fail(EINVAL);
  int port = 0;
  if (!parse_port(port_text, port))
    return fail(EINVAL);
  memcpy(host, text, host_len);
  host[host_len] = 0;
  if (resolve(family, host, addr) != 0)
    return -1;
  // A lookup result carries its own port field: the text's port is the one that counts.
  if (family == OSAF_IPV4)
    ((sockaddr_in *)addr)->sin_port = htons((uint16_t)port);
  else
    ((sockaddr_in6 *)addr)->sin6_port = htons((uint16_t)port);
  return 0;
}

// The port is given in host byte order. A local address has none: the call succeeds and changes
// nothing.
int os_socket_addr_set_port(os_socket_addr *addr, int len, int port)
{
  int f = family_of(addr, len);
  if (f < 0)
    return fail(-f);
  if (port < 0 || port > 65535)
    return fail(EINVAL);
  if (f == OSAF_IPV4)
    ((sockaddr_in *)addr)->sin_port = htons((uint16_t)port);
  else if (f == OSAF_IPV6)
    ((sockaddr_in6 *)addr)->sin6_port = htons((uint16_t)port);
  else if (f != OSAF_LOCAL)
    return fail(EAFNOSUPPORT);
  return 0;
}

int os_socket_addr_get_port(const os_socket_addr *addr, int len)
{
  int f = family_of(addr, len);
  if (f < 0)
    return fail(-f);
  if (f == OSAF_IPV4)
    return ntohs(((const sockaddr_in *)addr)->sin_port);
  if (f == OSAF_IPV6)
    return ntohs(((const sockaddr_in6 *)addr)->sin6_port);
  return fail(EAFNOSUPPORT);
}

// Changes the family field only and converts nothing else. It does not consult family_of, so it
// also works on an address whose family is not set yet.
int os_socket_addr_set_family(os_socket_addr *addr, int len, int family)
{
  if (!addr)
    return fail(EINVAL);
  if (family == OSAF_IPV4 && len >= MIN_LEN_IPV4)
    ((sockaddr *)addr)->sa_family = AF_INET;
  else if (family == OSAF_IPV6 && len >= MIN_LEN_IPV6)
    ((sockaddr *)addr)->sa_family = AF_INET6;
  else
    return fail(EINVAL);
  return 0;
}

// 0 stands for an unspecified family as well as for an error, and only the error writes to the
// slot.
int os_socket_addr_get_family(const os_socket_addr *addr, int len)
{
  int f = family_of(addr, len);
  if (f < 0)
  {
    set_error(-f);
    return 0;
  }
  return f;
}

// Copies 4 bytes for IPv4 or 16 for IPv6, in network byte order and without conversion. The source
// must hold that many.
int os_socket_addr_set_ip(os_socket_addr *addr, int len, const void *bytes)
{
  int f = family_of(addr, len);
  if (f < 0)
    return fail(-f);
  if (!bytes)
    return fail(EINVAL);
  if (f == OSAF_IPV4)
    memcpy(&((sockaddr_in *)addr)->sin_addr, bytes, 4);
  else if (f == OSAF_IPV6)
    memcpy(&((sockaddr_in6 *)addr)->sin6_addr, bytes, 16);
  else
    return fail(EAFNOSUPPORT);
  return 0;
}

// The destination needs room for 16 bytes unless the family is known to be IPv4.
int os_socket_addr_get_ip(const os_socket_addr *addr, int len, void *bytes)
{
  int f = family_of(addr, len);
  if (f < 0)
    return fail(-f);
  if (!bytes)
    return fail(EINVAL);
  if (f == OSAF_IPV4)
    memcpy(bytes, &((const sockaddr_in *)addr)->sin_addr, 4);
  else if (f == OSAF_IPV6)
    memcpy(bytes, &((const sockaddr_in6 *)addr)->sin6_addr, 16);
  else
    return fail(EAFNOSUPPORT);
  return 0;
}

// Writes the IP without its port, or the path of a local address.
int os_socket_addr_to_string(const os_socket_addr *addr, int len, char *buffer, int size)
{
  int f = family_of(addr, len);
  if (f < 0)
    return fail(-f);
  if (!buffer || size <= 0)
    return fail(EINVAL);
  if (f == OSAF_LOCAL)
  {
    // The precision stops the read after 104 bytes, since a path may fill its field with no
    // terminator.
    snprintf(buffer, (size_t)size, "%.*s", LOCAL_PATH_MAX, ((const sockaddr_un *)addr)->sun_path);
    return 0;
  }
  const void *ip = f == OSAF_IPV4 ? (const void *)&((const sockaddr_in *)addr)->sin_addr
                                  : (const void *)&((const sockaddr_in6 *)addr)->sin6_addr;
  if (f != OSAF_IPV4 && f != OSAF_IPV6)
    return fail(EAFNOSUPPORT);
  // A buffer too small for the text fails with ENOSPC instead of cutting the address short.
  if (!inet_ntop(f == OSAF_IPV4 ? AF_INET : AF_INET6, ip, buffer, (socklen_t)size))
    return fail(errno);
  return 0;
}

uint32_t os_htonl(uint32_t v) { return htonl(v); }
uint32_t os_ntohl(uint32_t v) { return ntohl(v); }
uint16_t os_htons(uint16_t v) { return htons(v); }
uint16_t os_ntohs(uint16_t v) { return ntohs(v); }

char *os_get_host_name(char *buffer, int size, const char *fallback)
{
  if (!buffer || size <= 0)
    return nullptr;
  // A name that was cut off may lack its terminator, so one is looked for before the text is used.
  // An empty name counts as a failure too.
  if (gethostname(buffer, (size_t)size) == 0 && memchr(buffer, 0, (size_t)size) && buffer[0])
    return buffer;
  // Without a fallback the result is null, and the buffer should not be read.
  if (!fallback)
    return nullptr;
  snprintf(buffer, (size_t)size, "%s", fallback);
  return buffer;
}
