#include "internal/KyServiceAddresses.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyUrl.h>

namespace KyService
{
namespace
{
// The built-in service hosts: placeholders that no machine answers for. Real deployments and
// tests set every host through its option; the failback addresses stay empty (no retry) until
// an option gives one.
constexpr const char builtInLoginHost[] = "login.kalvorn.example";
constexpr const char builtInApiHost[] = "api.kalvorn.example";
constexpr const char builtInKypmasterHost[] = "kypmaster.kalvorn.example";
constexpr const char builtInSsoHost[] = "sso.kalvorn.example";
constexpr const char builtInStoreHost[] = "store.kalvorn.example";

const HostRow hosts[hostCount] = {
  {loginHost, Kyvane2::strLoginHost, builtInLoginHost, "Overrided login host: %s"},
  {apiHost, Kyvane2::strApiHost, builtInApiHost, "Overrided API host: %s"},
  {kypmasterHost, Kyvane2::strKypmasterHost, builtInKypmasterHost, "Overrided kypmaster host: %s"},
  {ssoHost, Kyvane2::strSsoHost, builtInSsoHost, "Overrided SSO host: %s"},
  {storeHost, Kyvane2::strStoreHost, builtInStoreHost, "Overrided store host: %s"},
};

const AddressRow addresses[addressCount] = {
  {loginUrl, Kyvane2::strLoginUrl, loginHost, "/login.php", "Overrided login URL: %s"},
  {tokenLoginUrl, Kyvane2::strTokenLoginUrl, loginHost, "/login_token.php", "Overrided token login URL: %s"},
  {psnLoginUrl, Kyvane2::strPsnLoginUrl, loginHost, "/login_psn.php", "Overrided PSN login URL: %s"},
  {gameVersionUrl, Kyvane2::strGameVersionUrl, kypmasterHost, "/kyitem/get_version.php", "Overrided game version URL: %s"},
  {kypDownloadUrl, Kyvane2::strKypDownloadUrl, kypmasterHost, "/kyitem/get_kyp.php", "Overrided .kyp download URL: %s"},
  {shortTokenUrl, Kyvane2::strShortTokenUrl, apiHost, "/user_stoken.php", "Overrided short token URL: %s"},
  {ssoShortTokenUrl, 0, ssoHost, "/en/sso/getShortToken", nullptr},
  {shortTokenLoginUrl, Kyvane2::strShortTokenLoginUrl, apiHost, "/login_stoken.php", "Overrided short token login URL: %s"},
  {tagUserUrl, Kyvane2::strTagUserUrl, loginHost, "/tag.php", "Overrided tag user URL: %s"},
  {failbackAddress, Kyvane2::strFailbackAddress, noHost, "", "Overrided failback IP: %s"},
  {kypmasterFailbackAddress, Kyvane2::strKypmasterFailbackAddress, noHost, "", "Overrided kypmaster failback IP: %s"},
  {steamLoginUrl, Kyvane2::strSteamLoginUrl, loginHost, "/login_steam.php", "Overrided Steam login URL: %s"},
  {steamLinkUrl, Kyvane2::strSteamLinkUrl, loginHost, "/steam_link.php", "Overrided Steam link URL: %s"},
  {sarnothBuyGoldUrl, Kyvane2::strSarnothBuyGoldUrl, noHost, "", "Overrided Sarnoth purchase gold URL: %s"},
  {sarnothPaymentConfUrl, Kyvane2::strSarnothPaymentConfUrl, noHost, "", "Overrided Sarnoth payment conf URL: %s"},
  {rqxLoginUrl, Kyvane2::strRqxLoginUrl, loginHost, "/login_rqx.php", "Overrided RQX login URL: %s"},
  {kypVersionCheckUrl, Kyvane2::strKypVersionCheckUrl, kypmasterHost, "/kyitem/get_version_kyp.php",
    "Overrided .kyp version check URL: %s"},
  {twoStepCodeUrl, Kyvane2::strTwoStepCodeUrl, loginHost, "/api/auth/requestTwoStep", "Overrided two step code URL: %s"},
  {ssoShortTokenLoginUrl, Kyvane2::strSsoShortTokenLoginUrl, ssoHost, "/sso/LoginByStoken",
    "Overrided SSO short token login URL: %s"},
  {xboxLoginUrl, 0, loginHost, "/login_live.php", nullptr},
  {xboxLinkUrl, 0, loginHost, "/live_link.php", nullptr},
  {nswitchLoginUrl, 0, loginHost, "/login_nintendo.php", nullptr},
  {checkPurchaseUrl, 0, storeHost, "/check_purchase.php", nullptr},
  {itemPurchaseUrl, 0, storeHost, "/item_purchase.php", nullptr},
  {itemInfoUrl, 0, storeHost, "/item_info.php", nullptr},
  {onlineStoreUrl, 0, storeHost, "", nullptr},
  {ssoUrl, 0, ssoHost, "/sso", nullptr},
};
} // namespace

const AddressRow &addressRow(Address id) { return addresses[id]; }

const HostRow &hostRow(Host id) { return hosts[id]; }

const AddressRow *addressForOption(uint32_t option)
{
  for (const AddressRow &row : addresses)
    if (row.option && row.option == option)
      return &row;
  return nullptr;
}

const HostRow *hostForOption(uint32_t option)
{
  for (const HostRow &row : hosts)
    if (row.option == option)
      return &row;
  return nullptr;
}

std::string hostBase(const std::string &host)
{
  std::string base = host;
  KyUrl::setScheme(base, "https");
  while (base.size() > 8 && base.back() == '/')
    base.pop_back();
  return base;
}

std::string builtInAddress(Address id, const std::string &base)
{
  const AddressRow &row = addresses[id];
  return row.host == noHost ? std::string() : base + row.path;
}
} // namespace KyService
