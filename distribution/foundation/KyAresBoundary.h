#pragma once
// Our only door to c-ares: IPv4 addresses of the hosts of some URLs from given DNS servers,
// as libcurl resolve entries "host:port:address".

#include <set>
#include <string>
#include <vector>

namespace KyHttp
{
// Empty when either set is empty or nothing resolved. The port comes from the URL's scheme
// (443 when the service is unknown), not from a port written in the URL.
std::vector<std::string> resolveHosts(const std::set<std::string> &urls, const std::set<std::string> &dnsServers);
} // namespace KyHttp
