#pragma once
// Numbers of the session's interface: result codes, option kinds and callback ids.

#include <cstdint>

namespace Kyvane2
{
// ---- result codes of every session method and report
constexpr uint32_t codeOk = 0;
constexpr uint32_t codeBusy = 1;        // an action of that kind still runs or is not taken back
constexpr uint32_t codeBadArgument = 2; // also an option kind outside the table
constexpr uint32_t codeLoginError = 3;
constexpr uint32_t codeNotSignedIn = 4;
constexpr uint32_t codeNoItem = 5;
constexpr uint32_t codeAlready = 6;
constexpr uint32_t codeNotFound = 7; // also: no local package description
constexpr uint32_t codeForbidden = 8;
constexpr uint32_t codeExpired = 9;
constexpr uint32_t codeNoMoney = 10;
constexpr uint32_t codeFrozen = 11;
constexpr uint32_t codeBruteforce = 12;
constexpr uint32_t codeNotOwner = 13;
constexpr uint32_t codeErased = 14;
constexpr uint32_t codePsnUnknown = 15;
constexpr uint32_t codePsnRestricted = 16;
constexpr uint32_t codeNoEula = 17;
constexpr uint32_t codeTwoStep = 18;
constexpr uint32_t codeBadPayment = 19;
constexpr uint32_t codeTwoStepError = 22;
constexpr uint32_t codeTimeout = 23;
constexpr uint32_t codeHostUnresolved = 24;
constexpr uint32_t codeCertUnknownCa = 25;
constexpr uint32_t codeCaFileBad = 26;
constexpr uint32_t codeTlsFailed = 27;
constexpr uint32_t codePayLimit = 28;
constexpr uint32_t codeBadDomain = 29;
constexpr uint32_t codeWrongEmail = 30;
constexpr uint32_t codeDoiIncomplete = 31;
constexpr uint32_t codeNoResult = 0xffff; // no request, no reply, or a reply that said nothing usable

// Name of a result code ("OK", "LOGINERROR", "BUSY", "TIMEOUT" ...), "UNKNOWN" for others.
const char *codeName(uint32_t code);

// ---- integer options (setIntOption)
constexpr uint32_t intConnectTimeout = 1; // seconds, manager default and the session's own
// seconds, manager default (60 until set, 0: none), the session's own, and the limit of package
// description downloads (none until set)
constexpr uint32_t intTotalTimeout = 2;
constexpr uint32_t intSessionConnectTimeout = 3; // the session's own only
constexpr uint32_t intSessionTotalTimeout = 4;
constexpr uint32_t intVerbose = 5;
constexpr uint32_t intFailbackEnabled = 16;
constexpr uint32_t intKypmasterFailbackEnabled = 18;
constexpr uint32_t intKypmasterTimeout = 28; // total seconds of package master file requests

// ---- string options (setStringOption): full service addresses; null or empty restores the default
constexpr uint32_t strLoginUrl = 6;
constexpr uint32_t strTokenLoginUrl = 7;
constexpr uint32_t strPsnLoginUrl = 8;
constexpr uint32_t strGameVersionUrl = 9;
constexpr uint32_t strKypDownloadUrl = 10;
constexpr uint32_t strShortTokenUrl = 11;
constexpr uint32_t strShortTokenLoginUrl = 12;
constexpr uint32_t strTagUserUrl = 13;
constexpr uint32_t strFailbackAddress = 17; // host[:port]; empty turns the retry off
constexpr uint32_t strKypmasterFailbackAddress = 19;
constexpr uint32_t strSteamLoginUrl = 20;
constexpr uint32_t strSteamLinkUrl = 21;
constexpr uint32_t strSarnothBuyGoldUrl = 22;
constexpr uint32_t strSarnothPaymentConfUrl = 23;
constexpr uint32_t strRqxLoginUrl = 24;
constexpr uint32_t strKypVersionCheckUrl = 25;
constexpr uint32_t strTwoStepCodeUrl = 26;
constexpr uint32_t strSsoShortTokenLoginUrl = 27;
// Service hosts, "host[:port]", always spoken to over https. Every address of that host that
// was not set on its own follows its host.
constexpr uint32_t strLoginHost = 29;
constexpr uint32_t strApiHost = 30;
constexpr uint32_t strKypmasterHost = 31;
constexpr uint32_t strSsoHost = 32;
constexpr uint32_t strStoreHost = 33;

// ---- list options (setListOption)
constexpr uint32_t listCaFile = 14;     // host name, CA file path
constexpr uint32_t listDnsServers = 15; // servers for host lookups

// ---- payment kinds of purchase(), also the autopay flag bits of the user info
constexpr uint32_t payQiwi = 1;
constexpr uint32_t payYam = 2;
constexpr uint32_t payPp = 4;
constexpr uint32_t payWm = 8;
constexpr uint32_t payAmzn = 16;

// ---- callback ids of the reports
constexpr int32_t cbLogin = 1;
constexpr int32_t cbBasicUserinfo = 2;
constexpr int32_t cbPurchCount = 3;
constexpr int32_t cbCheckVersion = 8;
constexpr int32_t cbGetKyp = 9;
constexpr int32_t cbGetKypVersion = 10;
constexpr int32_t cbPurchase = 11;
constexpr int32_t cbRenewToken = 12;
constexpr int32_t cbItemInfo = 13;
constexpr int32_t cbMultiItemInfo = 14;
constexpr int32_t cbMultiPurchCount = 15;
constexpr int32_t cbUserinfo = 16;
constexpr int32_t cbOpenItemPage = 17;
constexpr int32_t cbTokenLogin = 18;
constexpr int32_t cbLoggedUrl = 20;
constexpr int32_t cbPsnLogin = 21;
constexpr int32_t cbStoken = 22; // the service token and the service token login share it
constexpr int32_t cbTwoStepLogin = 23;
constexpr int32_t cbTagUser = 24;
constexpr int32_t cbSarnothLogin = 25;
constexpr int32_t cbGetVersion = 26;
constexpr int32_t cbSteamLogin = 27;
constexpr int32_t cbSarnothBuyGold = 28;
constexpr int32_t cbSarnothPaymentConf = 29;
constexpr int32_t cbSteamLinkToken = 30;
constexpr int32_t cbRqxLogin = 31;
constexpr int32_t cbCheckNewerKyp = 32;
constexpr int32_t cbTwoStepCode = 33;
constexpr int32_t cbSsoStokenLogin = 34;
constexpr int32_t cbXboxLogin = 35;
constexpr int32_t cbXboxLink = 36;
constexpr int32_t cbSsoLoggedUrl = 37;
constexpr int32_t cbNSwitchLogin = 38;
} // namespace Kyvane2
