// The only file that includes c-ares's headers.
#include "internal/KyAresBoundary.h"

#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KyUrl.h>

#include <ares.h>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace KyHttp
{
namespace
{
// ares_library_init and ares_library_cleanup are not thread-safe; transfers run on many threads.
std::mutex &libraryLock()
{
  static std::mutex m;
  return m;
}

struct Lookup
{
  std::string url;
  std::vector<std::string> *entries;
};

// The host libcurl connects to: a user part in front of it is not the host.
std::string hostOf(const std::string &url) { return KyUrl::getHost(KyUrl::removeUserPart(url)).substr(0, 255); }

int portOfScheme(const std::string &url)
{
  const size_t sep = url.find("://");
  std::string scheme = sep == std::string::npos ? "https" : url.substr(0, std::min<size_t>(sep, 15));
  struct servent entry, *found = nullptr;
  char buf[1024];
  if (getservbyname_r(scheme.c_str(), "tcp", &entry, buf, sizeof(buf), &found) == 0 && found)
    return ntohs(uint16_t(found->s_port));
  return 443;
}
} // namespace

// The c-ares host callback of one URL.
void addResolveEntries(void *arg, int status, int, struct hostent *host)
{
  const Lookup *l = static_cast<const Lookup *>(arg);
  if (status != ARES_SUCCESS)
  {
    KyLog::print("%s: %s", KyLog::maskSecrets(l->url).c_str(), ares_strerror(status));
    return;
  }
  if (!host || !host->h_addr_list)
    return;
  const std::string name = hostOf(l->url);
  const int port = portOfScheme(l->url);
  for (char **a = host->h_addr_list; *a; a++)
  {
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(host->h_addrtype, *a, text, sizeof(text)))
      continue;
    std::string line = KyStr::format("%s:%d:%s", name.c_str(), port, text);
    if (line.size() > 511)
      line.resize(511);
    l->entries->push_back(line);
  }
}

std::vector<std::string> resolveHosts(const std::set<std::string> &urls, const std::set<std::string> &dnsServers,
  const std::function<bool()> &stopped)
{
  std::vector<std::string> entries;
  if (urls.empty() || dnsServers.empty())
    return entries;
  {
    std::lock_guard<std::mutex> g(libraryLock());
    if (ares_library_init(ARES_LIB_INIT_ALL) != ARES_SUCCESS)
      return entries;
  }
  const std::string servers = KyStr::joinSetWithChar(dnsServers, ',');
  ares_channel channel;
  std::vector<Lookup> lookups;
  lookups.reserve(urls.size());
  if (ares_init(&channel) == ARES_SUCCESS)
  {
    // the ports form: the plain one drops a ":port" and asks port 53 instead
    if (ares_set_servers_ports_csv(channel, servers.c_str()) == ARES_SUCCESS)
    {
      for (const std::string &url : urls)
      {
        lookups.push_back(Lookup{url, &entries});
        ares_gethostbyname(channel, hostOf(url).c_str(), AF_INET, addResolveEntries, &lookups.back());
      }
      // poll rather than select: a busy process may hold descriptors above FD_SETSIZE
      for (;;)
      {
        ares_socket_t socks[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
        struct pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t n = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++)
        {
          short events = 0;
          if (ARES_GETSOCK_READABLE(mask, i))
            events |= POLLIN;
          if (ARES_GETSOCK_WRITABLE(mask, i))
            events |= POLLOUT;
          if (events)
            fds[n++] = pollfd{socks[i], events, 0};
        }
        if (n == 0 || (stopped && stopped()))
          break;
        struct timeval tv, *tvp = ares_timeout(channel, nullptr, &tv);
        int ms = tvp ? int(tvp->tv_sec * 1000 + (tvp->tv_usec + 999) / 1000) : 1000;
        // c-ares's own retries can take over a minute: a stop must not wait for them
        if (stopped)
          ms = std::min(ms, 100);
        const int ready = poll(fds, n, ms);
        if (ready < 0)
        {
          if (errno == EINTR)
            continue;
          break;
        }
        if (ready == 0)
        {
          ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // time-outs and retries
          continue;
        }
        for (nfds_t i = 0; i < n; i++)
          ares_process_fd(channel, (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD,
            (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD);
      }
    }
    ares_destroy(channel);
  }
  {
    std::lock_guard<std::mutex> g(libraryLock());
    ares_library_cleanup();
  }
  return entries;
}
} // namespace KyHttp
