#pragma once
// The session's service addresses: which host each lives on, its path, the option that
// replaces it and the line logged when it is replaced. The built-in hosts are in
// KyServiceAddresses.cpp.

#include <cstdint>
#include <string>

namespace KyService
{
enum Host : int
{
  loginHost,
  apiHost,
  kypmasterHost,
  ssoHost,
  storeHost,
  hostCount,
  noHost = hostCount // an address of its own (failback addresses, partner addresses)
};

enum Address : int
{
  loginUrl,
  tokenLoginUrl,
  psnLoginUrl,
  gameVersionUrl,
  kypDownloadUrl,
  shortTokenUrl,
  ssoShortTokenUrl,
  shortTokenLoginUrl,
  tagUserUrl,
  failbackAddress,
  kypmasterFailbackAddress,
  steamLoginUrl,
  steamLinkUrl,
  sarnothBuyGoldUrl,
  sarnothPaymentConfUrl,
  rqxLoginUrl,
  kypVersionCheckUrl,
  twoStepCodeUrl,
  ssoShortTokenLoginUrl,
  xboxLoginUrl,
  xboxLinkUrl,
  nswitchLoginUrl,
  // addresses no string option replaces; they follow their host
  checkPurchaseUrl,
  itemPurchaseUrl,
  itemInfoUrl,
  onlineStoreUrl, // base of logged-in store addresses
  ssoUrl,         // base of single-sign-on logged-in addresses
  addressCount
};

struct AddressRow
{
  Address id;
  uint32_t option; // 0: none
  Host host;
  const char *path;
  const char *label; // "Overrided ...: %s"; null without an option
};

struct HostRow
{
  Host id;
  uint32_t option;
  const char *builtIn; // host name (placeholder under example)
  const char *label;
};

const AddressRow &addressRow(Address id);
const HostRow &hostRow(Host id);
// Null when the option kind names no address or host.
const AddressRow *addressForOption(uint32_t option);
const HostRow *hostForOption(uint32_t option);

// "https://" + a host setting, whatever scheme it was written with, without a trailing '/'.
std::string hostBase(const std::string &host);
// The built-in value of an address for a host base (empty for those without a host).
std::string builtInAddress(Address id, const std::string &base);
} // namespace KyService
