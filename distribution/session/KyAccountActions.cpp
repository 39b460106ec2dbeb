#include "internal/KyAccountActions.h"
#include "internal/KyResults.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyHttpManager.h>
#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KySystem.h>
#include <foundation/KyUrl.h>

using namespace Kyvane2;
using KyService::Address;

namespace
{
KyHttp::FormPart textPart(const std::string &text)
{
  return KyHttp::FormPart{std::string(), KyHttp::Bytes(text.begin(), text.end())};
}

// The text under key of a reply that said "OK"; the code, or 0xffff when the text is empty.
uint32_t readOkText(const KySession::Bytes &body, const char *key, std::string &text)
{
  KyParserVal root;
  uint32_t code;
  if (!KySession::parseStatus(body, root, code))
    return codeNoResult;
  if (code != codeOk)
    return code;
  text = root[key].toString();
  return text.empty() ? codeNoResult : codeOk;
}

IKyvane2String *newString(const std::string &text) { return new KySessionString(text); }
} // namespace

// ---- password and two-step sign-in

bool KySession::LoginAction::start(const std::string &login, const std::string &password, bool client)
{
  event.reset();
  session.setTwoStepIds(std::string(), std::string());
  formFields = {{client ? "client" : "declient", KySys::getDeviceId()}, {"login", login}, {"nojwt", "1"},
    {"password", password}, {"v", "2"}};
  return postLogin(KyService::loginUrl, "/login.php");
}

uint32_t KySession::LoginAction::parseLoginReply(const Bytes &body)
{
  KyParserVal root;
  uint32_t code;
  if (parseStatus(body, root, code) && code == codeTwoStep && root.hasKey("userId") && root.hasKey("requestId"))
    session.setTwoStepIds(root["requestId"].toString(), root["userId"].toString());
  return CommonLoginAction::parseLoginReply(body);
}

bool KySession::TwoStepLoginAction::start(const std::string &login, const std::string &password, const std::string &code,
  bool client)
{
  event.reset();
  formFields = {{"2step", code}, {client ? "client" : "declient", KySys::getDeviceId()}, {"login", login}, {"nojwt", "1"},
    {"password", password}};
  return postLogin(KyService::loginUrl, "/login.php");
}

bool KySession::GetTwoStepCodeAction::start()
{
  event.reset();
  std::string requestId, userId;
  session.twoStepIds(requestId, userId);
  if (requestId.empty() || userId.empty())
    return notStarted();
  const KyHttp::StringMap fields = {{"requestId", requestId}, {"userId", userId}};
  return launch(KyService::twoStepCodeUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.getFormLowSpeed(url, fields, 60, 60, 60, this); });
}

void KySession::GetTwoStepCodeAction::onReply(const std::string &, const Bytes &body)
{
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code) || !root.hasKey("Message"))
  {
    complete(codeNoResult);
    return;
  }
  const std::string message = root["Message"].toString();
  KyLog::print("%s", message.c_str());
  completeWith<IKyvane2String>(codeOk, newString(message));
}

// ---- token kinds

bool KySession::TokenLoginAction::start(const std::string &token)
{
  event.reset();
  formFields = {{"token", token}};
  return postLogin(KyService::tokenLoginUrl, "/login_token.php");
}

bool KySession::StokenLoginAction::start(const std::string &stoken)
{
  event.reset();
  formFields = {{"stoken", stoken}};
  return postLogin(KyService::shortTokenLoginUrl, "");
}

bool KySession::SsoStokenLoginAction::start(const std::string &stoken)
{
  event.reset();
  formFields = {{"format", "auth"}, {"stoken", stoken}};
  return postLogin(KyService::ssoShortTokenLoginUrl, "");
}

// ---- platform sign-in

bool KySession::NSwitchLoginAction::start(const std::string &nintendoToken, const std::string &game, const std::string &nick,
  const std::string &lang)
{
  event.reset();
  failbackPath = "/login_nintendo.php";
  formFields = {{"game", game}, {"lang", lang}, {"nick", nick}};
  const KyHttp::StringMap headers = {{"Authorization", "Bearer " + nintendoToken}};
  return launch(KyService::nswitchLoginUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.postFormWithHeaders(url, formFields, headers, this); });
}

bool KySession::PsnLoginAction::start(const std::string &authCode, const std::string &game, int32_t issuer,
  const std::string &lang, int32_t connectTimeout, int32_t totalTimeout)
{
  event.reset();
  failbackPath = "/login_psn.php";
  formFields = {{"code", authCode}, {"game", game}, {"issuer", KyStr::format("%d", issuer)}, {"lang", lang}};
  return launch(KyService::psnLoginUrl, [&](KyHttp::Manager &m, const std::string &url) {
    return m.postFormTimed(url, formFields, connectTimeout, totalTimeout, this);
  });
}

bool KySession::SteamLoginAction::start(const std::string &token, const Bytes &ticket, int32_t appId,
  const std::string &nick, const std::string &lang, bool known)
{
  event.reset();
  failbackPath = "/login_steam.php";
  multipartParts = {{"app_id", textPart(KyStr::format("%d", appId))}, {"code", KyHttp::FormPart{std::string(), ticket}},
    {"lang", textPart(lang)}, {"nick", textPart(nick)}, {"token", textPart(token)}};
  if (known)
    multipartParts["known"] = textPart("1");
  return launch(KyService::steamLoginUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.postMultipart(url, multipartParts, this); });
}

bool KySession::RqxLoginAction::start(const std::string &token, const std::string &rqxId, const std::string &rqxToken,
  const std::string &appId)
{
  event.reset();
  formFields = {{"app_id", appId}, {"rqx_id", rqxId}, {"rqx_token", rqxToken}, {"token", token}};
  return postLogin(KyService::rqxLoginUrl, "/login_rqx.php");
}

bool KySession::XboxLoginAction::start(const std::string &xblToken, const std::string &game)
{
  event.reset();
  failbackPath = "/login_live.php";
  formFields = {{"game", game}};
  const KyHttp::StringMap headers = {{"xbl-authz-actor-10", xblToken}};
  return launch(KyService::xboxLoginUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.postFormWithHeaders(url, formFields, headers, this); });
}

bool KySession::XboxLinkAction::start(const std::string &login, const std::string &xblToken, const std::string &game)
{
  event.reset();
  const KyHttp::StringMap fields = {{"game", game}, {"login", login}};
  const KyHttp::StringMap headers = {{"xbl-authz-actor-10", xblToken}};
  return launch(KyService::xboxLinkUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.postFormWithHeaders(url, fields, headers, this); });
}

bool KySession::SteamLinkTokenAction::start(const std::string &token, const Bytes &ticket, int32_t appId)
{
  event.reset();
  failbackPath = "/steam_link.php";
  multipartParts = {{"app_id", textPart(KyStr::format("%d", appId))}, {"code", KyHttp::FormPart{std::string(), ticket}},
    {"token", textPart(token)}};
  return launch(KyService::steamLinkUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.postMultipart(url, multipartParts, this); });
}

void KySession::SteamLinkTokenAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  IKyvane2String *token = nullptr;
  const uint32_t code = parseReply(body, token);
  completeWith(code, token);
}

uint32_t KySession::SteamLinkTokenAction::parseReply(const Bytes &body, IKyvane2String *&token)
{
  std::string text;
  const uint32_t code = readOkText(body, "token", text);
  if (code == codeOk)
    token = newString(text);
  return code;
}

bool KySession::SarnothLoginAction::start()
{
  event.reset();
  complete(codeNoResult);
  return notStarted();
}

bool KySession::BasicUserinfoAction::run(const std::string &userId, const std::string &nick, const std::string &token,
  const std::string &tags)
{
  event.reset();
  completeWith<IKyvane2UserInfo>(codeOk, new KyBasicUserInfo(userId, nick, token, tags));
  event.set();
  return true;
}

// ---- token renewal, service tokens, logged-in addresses

bool KySession::RenewTokenAction::start(const std::string &token)
{
  event.reset();
  failbackPath = "/login_token.php";
  formFields = {{"token", token}};
  return postForm(KyService::tokenLoginUrl, formFields);
}

void KySession::RenewTokenAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  std::string token;
  int64_t lifetime = 0;
  const uint32_t code = parseReply(body, token, lifetime);
  if (code == codeOk)
    session.storeRenewedToken(token, lifetime);
  complete(code);
}

uint32_t KySession::RenewTokenAction::parseReply(const Bytes &body, std::string &token, int64_t &lifetime)
{
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code))
    return codeNoResult;
  if (code == codeOk)
  {
    token = root["token"].toString();
    lifetime = root["token_exp"].getInt();
  }
  return code;
}

bool KySession::GetStokenAction::start(const std::string &token)
{
  event.reset();
  const KyHttp::StringMap fields = {{"token", token}};
  return postForm(KyService::shortTokenUrl, fields);
}

void KySession::GetStokenAction::onReply(const std::string &, const Bytes &body)
{
  IKyvane2String *stoken = nullptr;
  const uint32_t code = parseReply(body, stoken);
  completeWith(code, stoken);
}

uint32_t KySession::GetStokenAction::parseReply(const Bytes &body, IKyvane2String *&stoken)
{
  std::string text;
  const uint32_t code = readOkText(body, "stoken", text);
  if (code == codeOk)
    stoken = newString(text);
  return code;
}

bool KySession::LoggedUrlAction::start(const std::string &token, const std::string &ret, const std::string &h)
{
  event.reset();
  retUrl = ret;
  host = h;
  const KyHttp::StringMap fields = {{"token", token}};
  return postForm(KyService::shortTokenUrl, fields);
}

void KySession::LoggedUrlAction::onReply(const std::string &, const Bytes &body)
{
  IKyvane2String *url = nullptr;
  const uint32_t code = buildUrl(*this, body, url);
  completeWith(code, url);
}

uint32_t KySession::LoggedUrlAction::buildUrl(LoggedUrlAction &action, const Bytes &body, IKyvane2String *&url)
{
  std::string stoken;
  const uint32_t code = readOkText(body, "stoken", stoken);
  if (code != codeOk)
    return code;
  url = newString(
    KyTokenLogin::storeAddress(action.session.address(KyService::onlineStoreUrl), action.host, stoken, action.retUrl));
  return codeOk;
}

bool KySession::SsoLoggedUrlAction::start(const std::string &token, const std::string &ret, const std::string &s,
  const std::string &svc)
{
  event.reset();
  retUrl = ret;
  second = s;
  service = svc;
  const KyHttp::StringMap fields = {{"token", token}};
  return postForm(KyService::ssoShortTokenUrl, fields);
}

void KySession::SsoLoggedUrlAction::onReply(const std::string &, const Bytes &body)
{
  IKyvane2String *url = nullptr;
  const uint32_t code = buildUrl(*this, body, url);
  completeWith(code, url);
}

uint32_t KySession::SsoLoggedUrlAction::buildUrl(SsoLoggedUrlAction &action, const Bytes &body, IKyvane2String *&url)
{
  std::string shortToken;
  const uint32_t code = readOkText(body, "short_token", shortToken);
  if (code != codeOk)
    return code;
  std::string path = "/loginByShortToken?short_token=" + KyUrl::encode(shortToken);
  // the service goes encoded, so its text cannot add parameters of its own
  if (!action.service.empty() && action.service != "any")
    path += "&service=" + KyUrl::encode(action.service);
  path += "&return_url=" + KyUrl::encode(action.retUrl);
  std::string address = action.session.address(KyService::ssoUrl);
  url = newString(KyUrl::appendPath(address, path));
  return codeOk;
}

namespace KyTokenLogin
{
std::string path(const std::string &stoken, const std::string &retUrl)
{
  return "/kyvane/token_login.php?stoken=" + KyUrl::encode(stoken) + "&ret=" + KyUrl::encode(retUrl);
}

std::string storeAddress(const std::string &configuredStore, const std::string &requestedHost, const std::string &stoken,
  const std::string &retUrl)
{
  if (!requestedHost.empty() && requestedHost != KyUrl::getHost(configuredStore))
    KyLog::print("Logged URL stays on the configured store host, not %s", requestedHost.c_str());
  std::string address = configuredStore;
  return KyUrl::appendPath(address, path(stoken, retUrl));
}
} // namespace KyTokenLogin
