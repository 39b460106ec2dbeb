#pragma once
// A TCP endpoint of a peer (IPv4 address and port), as the forced-peer sets hold it; ordered
// by address, then port.

#include <cstdint>
#include <set>

struct KydEndpoint
{
  uint32_t address = 0; // host order
  uint16_t port = 0;

  bool operator<(const KydEndpoint &o) const { return address != o.address ? address < o.address : port < o.port; }
  bool operator==(const KydEndpoint &o) const { return address == o.address && port == o.port; }
};

using KydEndpointSet = std::set<KydEndpoint>;
