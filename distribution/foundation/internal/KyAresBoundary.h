#pragma once
// Our only door to c-ares: IPv4 addresses of the hosts of some URLs from given DNS servers,
// as libcurl resolve entries "host:port:address".

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace KyHttp
{
// Empty when either set is empty or nothing resolved. The port comes from the URL's scheme
// (443 when the service is unknown), not from a port written in the URL. A server may name
// its port ("127.0.0.1:5353"). `stopped`, when given, is asked several times a second and
// ends the lookups early when it answers true.
std::vector<std::string> resolveHosts(const std::set<std::string> &urls, const std::set<std::string> &dnsServers,
  const std::function<bool()> &stopped = {});
} // namespace KyHttp
