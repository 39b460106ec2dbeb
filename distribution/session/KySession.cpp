#include "internal/KySession.h"
#include "internal/KyResults.h"
#include "internal/KySessionActions.h"
#include "internal/KypmasterGetFile.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyFileUtils.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyLog.h>
#include <foundation/KyPath.h>
#include <foundation/KySystem.h>
#include <foundation/KyUrl.h>

#include <ctime>

using namespace Kyvane2;

const KySession::KindInfo &KySession::kindInfo(int kind)
{
  using F = Failback;
  // callback id, needs sign-in, failback pair, refuses restricted accounts; by kind
  static const KindInfo kinds[kindCount] = {
    {cbLogin, false, F::account, true},               // 0 login
    {cbBasicUserinfo, true, F::none, false},          // 1 basic user info
    {cbPurchCount, true, F::none, false},             // 2
    {cbCheckVersion, false, F::kypmaster, false},     // 3
    {cbGetKyp, false, F::none, false},                // 4
    {cbGetKypVersion, false, F::none, false},         // 5
    {cbPurchase, true, F::none, false},               // 6
    {cbRenewToken, true, F::account, false},          // 7
    {cbItemInfo, false, F::none, false},              // 8
    {cbMultiItemInfo, false, F::none, false},         // 9
    {cbMultiPurchCount, true, F::none, false},        // 10
    {cbUserinfo, true, F::none, false},               // 11 user info
    {cbOpenItemPage, false, F::none, false},          // 12
    {cbTokenLogin, false, F::account, false},         // 13
    {0, false, F::none, false},                       // 14 not used
    {cbLoggedUrl, true, F::none, false},              // 15
    {cbPsnLogin, false, F::account, false},           // 16
    {cbStoken, true, F::none, false},                 // 17 service token
    {cbStoken, false, F::none, false},                // 18 service token login
    {cbTwoStepLogin, false, F::account, true},        // 19
    {cbTagUser, true, F::account, false},             // 20
    {cbSarnothLogin, false, F::none, false},          // 21
    {cbGetVersion, false, F::kypmaster, false},       // 22
    {cbSteamLogin, false, F::account, false},         // 23
    {cbSarnothBuyGold, true, F::account, false},      // 24
    {cbSarnothPaymentConf, false, F::account, false}, // 25
    {cbSteamLinkToken, true, F::account, false},      // 26
    {cbRqxLogin, false, F::account, false},           // 27
    {cbCheckNewerKyp, false, F::none, false},         // 28
    {cbTwoStepCode, false, F::none, false},           // 29
    {cbSsoStokenLogin, false, F::none, false},        // 30
    {cbXboxLogin, false, F::none, false},             // 31
    {cbXboxLink, false, F::none, false},              // 32
    {cbSsoLoggedUrl, true, F::none, false},           // 33
    {cbNSwitchLogin, false, F::account, false},       // 34
  };
  return kinds[kind];
}

KySession::KySession(const char *suffix)
{
  for (int h = 0; h < KyService::hostCount; h++)
    hosts[h] = KyService::hostBase(KyService::hostRow(KyService::Host(h)).builtIn);
  if (suffix)
    userAgentSuffix = suffix;
}

KySession::~KySession() = default;

void KySession::release()
{
  {
    KyMutexLock g(mutex);
    for (int k = 0; k < kindCount; k++)
      if (actions[k] && actions[k]->isRunning())
      {
        KyLog::print("Action %d is active, stop it", k);
        actions[k]->cancel();
      }
  }
  for (;;)
  {
    bool allDone = true;
    {
      KyMutexLock g(mutex);
      for (int k = 0; k < kindCount; k++)
      {
        AsyncAction *a = actions[k];
        if (!a)
          continue;
        // an action a method still holds is freed by that method
        if (a->isRunning() || a->owned)
        {
          KyLog::print("Action %d is still active, waiting more", k);
          allDone = false;
        }
        else
        {
          actions[k] = nullptr;
          delete a;
        }
      }
    }
    if (allDone)
      break;
    KySys::sleepMs(100);
  }
  delete this;
}

void KySession::reapFinishedActions()
{
  KyMutexLock g(mutex);
  for (int k = 0; k < kindCount; k++)
  {
    AsyncAction *a = actions[k];
    if (a && !a->owned && !a->isRunning())
    {
      actions[k] = nullptr;
      delete a;
    }
  }
}

void KySession::discard(AsyncAction *action)
{
  {
    KyMutexLock g(mutex);
    actions[action->kind] = nullptr;
  }
  delete action;
}

uint32_t KySession::getState()
{
  KyMutexLock g(mutex);
  return state;
}

uint32_t KySession::getAuxValue()
{
  KyMutexLock g(mutex);
  return auxValue;
}

IKyvane2String *KySession::getAuxText()
{
  KyMutexLock g(mutex);
  return new KySessionString(auxText);
}

IKyvane2String *KySession::getToken()
{
  KyMutexLock g(mutex);
  return new KySessionString(token);
}

int64_t KySession::getTokenExpireTime()
{
  KyMutexLock g(mutex);
  return tokenExpireTime;
}

int64_t KySession::getTokenLifetime()
{
  KyMutexLock g(mutex);
  return tokenLifetime;
}

// ---- options

uint32_t KySession::setIntOption(uint32_t kind, int32_t value)
{
  KyMutexLock g(mutex);
  KyHttp::Manager *m = nullptr;
  if (kind == intConnectTimeout || kind == intTotalTimeout || kind == intVerbose)
    m = &KyHttp::Manager::instance();
  switch (kind)
  {
    case intConnectTimeout:
      m->connectTimeout = value;
      sessionConnectTimeout = value;
      break;
    case intTotalTimeout:
      m->totalTimeout = value;
      sessionTotalTimeout = value;
      KypmasterGetFile::setFileTimeout(value);
      break;
    case intSessionConnectTimeout: sessionConnectTimeout = value; break;
    case intSessionTotalTimeout: sessionTotalTimeout = value; break;
    case intVerbose: m->verbose = value != 0; break;
    case intFailbackEnabled: failbackEnabled = value != 0; break;
    case intKypmasterFailbackEnabled: kypmasterFailbackEnabled = value != 0; break;
    case intKypmasterTimeout: KypmasterGetFile::setTotalTimeout(value); break;
    default: return codeBadArgument;
  }
  return codeOk;
}

uint32_t KySession::setStringOption(uint32_t kind, const char *text)
{
  KyMutexLock g(mutex);
  const bool given = text && *text;
  if (const KyService::HostRow *h = KyService::hostForOption(kind))
  {
    hosts[h->id] = KyService::hostBase(given ? text : h->builtIn);
    KyLog::print(h->label, hosts[h->id].c_str());
    return codeOk;
  }
  const KyService::AddressRow *row = KyService::addressForOption(kind);
  if (!row)
    return codeBadArgument;
  addressSet[row->id] = given;
  addresses[row->id] = given ? std::string(text) : std::string();
  const std::string now = address(row->id);
  KyLog::print(row->label, now.c_str());
  return codeOk;
}

uint32_t KySession::setListOption(uint32_t kind, const char *const *list, uint32_t count)
{
  if (!list)
    return codeBadArgument;
  KyHttp::Manager &m = KyHttp::Manager::instance();
  if (kind == listDnsServers)
  {
    std::set<std::string> servers;
    for (uint32_t i = 0; i < count; i++)
    {
      if (!list[i] || !*list[i])
        return codeBadArgument;
      servers.insert(list[i]);
    }
    m.setDnsServers(servers);
    return codeOk;
  }
  if (kind == listCaFile)
  {
    if (count < 2 || !list[0] || !*list[0])
      return codeBadArgument;
    m.setCaFile(list[0], KyPath(list[1]).str());
    return codeOk;
  }
  return codeBadArgument;
}

std::string KySession::address(KyService::Address id)
{
  KyMutexLock g(mutex);
  if (addressSet[id])
    return addresses[id];
  const KyService::Host h = KyService::addressRow(id).host;
  return h == KyService::noHost ? std::string() : KyService::builtInAddress(id, hosts[h]);
}

bool KySession::failbackOn(Failback which)
{
  KyMutexLock g(mutex);
  switch (which)
  {
    case Failback::account: return failbackEnabled;
    case Failback::kypmaster: return kypmasterFailbackEnabled;
    case Failback::none: break;
  }
  return false;
}

std::string KySession::loginToken()
{
  KyMutexLock g(mutex);
  return token;
}

// ---- what the actions store

void KySession::storeLogin(const std::string &l, const std::string &n, const std::string &id, const std::string &t,
  const std::string &tg, const std::string &lg, int64_t lifetime)
{
  KyMutexLock g(mutex);
  state |= 1;
  loginName = l;
  nick = n;
  userId = id;
  token = t;
  tags = tg;
  lang = lg;
  tokenLifetime = lifetime;
  tokenExpireTime = int64_t(time(nullptr)) + lifetime;
}

void KySession::storeRenewedToken(const std::string &t, int64_t lifetime)
{
  KyMutexLock g(mutex);
  token = t;
  tokenLifetime = lifetime;
  tokenExpireTime = int64_t(time(nullptr)) + lifetime;
}

void KySession::setTags(const std::string &t)
{
  KyMutexLock g(mutex);
  tags = t;
}

void KySession::setTwoStepIds(const std::string &requestId, const std::string &user)
{
  KyMutexLock g(mutex);
  twoStepRequestId = requestId;
  twoStepUserId = user;
}

void KySession::twoStepIds(std::string &requestId, std::string &user)
{
  KyMutexLock g(mutex);
  requestId = twoStepRequestId;
  user = twoStepUserId;
}

void KySession::setSarnothPaymentConf(float value)
{
  KyMutexLock g(mutex);
  sarnothPaymentConfValue = value;
}

float KySession::sarnothPaymentConfNow()
{
  KyMutexLock g(mutex);
  return sarnothPaymentConfValue;
}

// ---- address and path helpers

std::string KySession::makeFailbackUrl(const std::string &path, const std::string &addr)
{
  std::string url = addr;
  KyUrl::setScheme(url, "https");
  return KyUrl::appendPath(url, path);
}

std::string KySession::replaceHostAndPort(const std::string &url, const std::string &addr)
{
  std::string out = url;
  if (KyUrl::findPort(addr).found())
  {
    // the failback names its own port: the old one goes with the old host
    const KyUrl::Span port = KyUrl::findPort(out);
    if (port.found())
      out.erase(size_t(port.start - 1), size_t(port.end - port.start + 1));
  }
  return KyUrl::replaceHost(out, addr);
}

bool KySession::isPlainName(const char *name)
{
  if (!name || !*name || name[0] == '.')
    return false;
  for (const char *p = name; *p; p++)
    if (*p == '/' || *p == '\\')
      return false;
  return true;
}

std::string KySession::findLocalKyp(const std::string &folder, const std::string &project, bool &exists)
{
  KyPath path(folder);
  path /= project;
  path.replaceExtension("kyp");
  exists = KyFile::exists(path.str());
  return path.str();
}

// ---- library entry points

IKyvane2Session *kyvane2CreateSession(const char *userAgentSuffix)
{
  if (userAgentSuffix && *userAgentSuffix)
    KyHttp::Manager::instance().setUserAgentSuffix(userAgentSuffix);
  return new KySession(userAgentSuffix);
}

void kyvane2Shutdown() { KyHttp::Manager::destroyInstance(); }

const char *Kyvane2::codeName(uint32_t code)
{
  switch (code)
  {
    case codeOk: return "OK";
    case codeBusy: return "BUSY";
    case codeBadArgument: return "BADARGUMENT";
    case codeLoginError: return "LOGINERROR";
    case codeNotSignedIn: return "NOTSIGNEDIN";
    case codeNoItem: return "NOITEM";
    case codeAlready: return "ALREADY";
    case codeNotFound: return "NOTFOUND";
    case codeForbidden: return "FORBIDDEN";
    case codeExpired: return "EXPIRED";
    case codeNoMoney: return "NOMONEY";
    case codeFrozen: return "FROZEN";
    case codeBruteforce: return "BRUTEFORCE";
    case codeNotOwner: return "NOTOWNER";
    case codeErased: return "ERASED";
    case codePsnUnknown: return "PSNUNKNOWN";
    case codePsnRestricted: return "PSN_RESTRICTED";
    case codeNoEula: return "NOEULA";
    case codeTwoStep: return "2STEP";
    case codeBadPayment: return "BADPAYMENT";
    case codeTwoStepError: return "2STEPERROR";
    case codeTimeout: return "TIMEOUT";
    case codeHostUnresolved: return "HOSTUNRESOLVED";
    case codeCertUnknownCa: return "CERTUNKNOWNCA";
    case codeCaFileBad: return "CAFILEBAD";
    case codeTlsFailed: return "TLSFAILED";
    case codePayLimit: return "PAYLIMIT";
    case codeBadDomain: return "BADDOMAIN";
    case codeWrongEmail: return "WRONGEMAIL";
    case codeDoiIncomplete: return "DOIINCOMPLETE";
    case codeNoResult: return "NORESULT";
  }
  return "UNKNOWN";
}
