#include "internal/KySessionActions.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyHttpManager.h>
#include <foundation/KyHttpResults.h>
#include <foundation/KyJson.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

#include <cstring>

using namespace Kyvane2;

// ---- AsyncAction

KySession::AsyncAction::AsyncAction(KySession &s, int k, IKyvane2SessionCB *cb) :
  session(s), kind(k), callbackId(KySession::kindInfo(k).callbackId), callback(cb)
{
  event.set(); // not running until its start
}

KySession::AsyncAction::~AsyncAction()
{
  if (result && resultFree)
    resultFree(result);
}

void KySession::AsyncAction::complete(uint32_t c, void *r, ResultFree free)
{
  if (completed.exchange(true))
  {
    if (r && free)
      free(r);
    return;
  }
  code = c;
  result = r;
  resultFree = free;
  if (callback)
  {
    callback->onActionDone(callbackId, handle(), c, r);
    resultFree = nullptr; // the receiver owns it now
  }
}

void *KySession::AsyncAction::takeResult()
{
  void *r = result;
  result = nullptr;
  resultFree = nullptr;
  return r;
}

// ---- AsyncHttpAction

void KySession::AsyncHttpAction::cancel()
{
  std::lock_guard<std::mutex> g(requestLock);
  cancelled = true;
  if (request)
    KyHttp::Manager::instance().cancel(request);
}

bool KySession::AsyncHttpAction::onStart(const std::string &) { return true; }

void KySession::AsyncHttpAction::onError(const std::string &, int32_t c) { complete(transportErrorToCode(c)); }

void KySession::AsyncHttpAction::onFinished(const std::string &)
{
  {
    std::lock_guard<std::mutex> g(requestLock);
    if (++ended < sent)
      return; // a later request of this action still runs
    request = nullptr;
  }
  // every request reports once before it finishes; this only covers a request that said nothing
  complete(codeNoResult);
  event.set(); // the last touch: a waiter may destroy the action now
}

void KySession::AsyncHttpAction::onReply(const std::string &, const Bytes &body)
{
  KyParserVal root;
  uint32_t c = codeNoResult;
  parseStatus(body, root, c);
  complete(c);
}

bool KySession::AsyncHttpAction::send(const std::function<KyHttp::HttpReqAsync *()> &make)
{
  {
    std::lock_guard<std::mutex> g(requestLock);
    sent++;
  }
  KyHttp::HttpReqAsync *req = make();
  std::lock_guard<std::mutex> g(requestLock);
  if (!req)
  {
    sent--;
    return false;
  }
  if (ended < sent)
  {
    request = req;
    if (cancelled)
      KyHttp::Manager::instance().cancel(req); // a cancel that came while it was being made
  }
  return true;
}

bool KySession::AsyncHttpAction::notStarted()
{
  event.set();
  return false;
}

// ---- FailbackAction

KySession::FailbackAction::FailbackAction(KySession &s, int k, IKyvane2SessionCB *cb) : AsyncHttpAction(s, k, cb)
{
  const Failback which = kindInfo(k).failback;
  failbackAllowed = s.failbackOn(which);
  failbackAddress = which == Failback::kypmaster ? KyService::kypmasterFailbackAddress : KyService::failbackAddress;
}

void KySession::FailbackAction::onReply(const std::string &, const Bytes &) { inFailback = false; }

void KySession::FailbackAction::onError(const std::string &, int32_t c)
{
  bool wasCancelled;
  {
    std::lock_guard<std::mutex> g(requestLock);
    wasCancelled = cancelled;
  }
  if (c == 42 || wasCancelled)
  {
    inFailback = false;
    complete(codeNoResult);
    return;
  }
  // without a failback address the retry is off
  const std::string where = failbackAllowed && !inFailback ? session.address(failbackAddress) : std::string();
  if (where.empty())
  {
    inFailback = false;
    complete(transportErrorToCode(c));
    return;
  }
  KyLog::print("Couldn't work with %s, doing failback call", failbackPath.c_str());
  inFailback = true;
  if (!sendRetry(where))
  {
    inFailback = false;
    complete(codeNoResult);
  }
}

bool KySession::FailbackAction::sendRetry(const std::string &where)
{
  const std::string url = makeFailbackUrl(failbackPath, where);
  KyHttp::Manager &m = KyHttp::Manager::instance();
  IHttpCallback *cb = this;
  return send([&]() -> KyHttp::HttpReqAsync * {
    if (!multipartParts.empty())
      return m.postMultipart(url, multipartParts, cb);
    if (post)
      return m.postForm(url, formFields, cb);
    return m.getForm(url, formFields, cb);
  });
}

// ---- CommonLoginAction

void KySession::CommonLoginAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  complete(parseLoginReply(body));
}

uint32_t KySession::CommonLoginAction::parseLoginReply(const Bytes &body)
{
  KyParserVal root;
  uint32_t c = codeNoResult;
  if (!parseStatus(body, root, c))
    return codeNoResult;
  if (c != codeOk)
    return onLoginFailure(root, c);
  const std::string tagText = root["tags"].toString();
  if (refuseRestricted && KyStr::splitToSet(tagText, ',').count("psnrestricted"))
    return codePsnRestricted;
  session.storeLogin(root["login"].toString(), root["nick"].toString(), root["user_id"].toString(), root["token"].toString(),
    tagText, root["lang"].toString(), root["token_exp"].getInt());
  onLoggedIn();
  return codeOk;
}

uint32_t KySession::CommonLoginAction::onLoginFailure(const KyParserVal &reply, uint32_t c)
{
  if (c != codeFrozen)
    return c;
  return reply["error"].toString().find("Account bruteforce") != std::string::npos ? codeBruteforce : codeFrozen;
}

bool KySession::CommonLoginAction::postLogin(KyService::Address address, const char *path)
{
  failbackPath = path;
  return postForm(address, formFields);
}

// ---- reply codes

uint32_t KySession::statusWordToCode(const std::string &word)
{
  struct Row
  {
    const char *word;
    uint32_t code;
  };
  static const Row rows[] = {{"OK", codeOk}, {"ERROR", codeNoResult}, {"LOGINERROR", codeLoginError},
    {"EXPIRED", codeExpired}, {"NOMONEY", codeNoMoney}, {"NOITEM", codeNoItem}, {"FROZEN", codeFrozen},
    {"NOTOWNER", codeNotOwner}, {"ERASED", codeErased}, {"PSNUNKNOWN", codePsnUnknown},
    {"PSN_RESTRICTED", codePsnRestricted}, {"NOEULA", codeNoEula}, {"2STEP", codeTwoStep}, {"BADPAYMENT", codeBadPayment},
    {"2STEPERROR", codeTwoStepError}, {"ALREADY", codeAlready}, {"PAYLIMIT", codePayLimit}, {"NOTFOUND", codeNotFound},
    {"BADDOMAIN", codeBadDomain}, {"WRONGEMAIL", codeWrongEmail}, {"LOGININUSE", codeAlready},
    {"DOIINCOMPLETE", codeDoiIncomplete}};
  if (word.size() < 2 || word.size() > 14)
    return codeNoResult;
  for (const Row &r : rows)
    if (word == r.word)
      return r.code;
  return codeNoResult;
}

uint32_t KySession::transportErrorToCode(int32_t curlCode)
{
  switch (curlCode)
  {
    case KyHttpResult::peerCertUnverified: return codeCertUnknownCa;
    case KyHttpResult::timedOut: return codeTimeout;
    case KyHttpResult::tlsConnectFailed:
    case KyHttpResult::peerCertRejected: return codeTlsFailed;
    case KyHttpResult::caFileBad: return codeCaFileBad;
    case KyHttpResult::hostUnresolved: return codeHostUnresolved;
    case KyHttpResult::remoteFileMissing: return codeNoItem;
  }
  return codeNoResult;
}

bool KySession::parseStatus(const Bytes &reply, KyParserVal &root, uint32_t &code)
{
  KyJson json;
  if (!json.parse(reply))
  {
    code = codeNoResult;
    return false;
  }
  root = json.result;
  code = statusWordToCode(root["status"].toString());
  return true;
}
