// The sign-in, link and token methods of IKyvane2Session and the user methods of
// IKyvane2UserProc: argument checks and copies, then the action's run.

#include "internal/KyAccountActions.h"
#include "internal/KyItemActions.h"
#include "internal/KySessionRun.h"

using namespace Kyvane2;
using namespace KySessionArgs;

namespace
{
auto noTake = [](auto &) {};
} // namespace

bool KySessionArgs::toSet(const char *const *list, uint32_t count, std::set<std::string> &out)
{
  if (!list || count == 0)
    return false;
  for (uint32_t i = 0; i < count; i++)
  {
    if (!given(list[i]))
      return false;
    out.insert(list[i]);
  }
  return true;
}

// ---- password and two-step sign-in

uint32_t KySession::login(const char *l, const char *p, bool client)
{
  return doLogin(l, p, client, nullptr, Form::blocking);
}

uint32_t KySession::loginAsync(const char *l, const char *p, bool client, Kyvane2AsyncCall *call)
{
  return doLogin(l, p, client, call, Form::async);
}

uint32_t KySession::doLogin(const char *l, const char *p, bool client, Kyvane2AsyncCall *call, Form form)
{
  if (!given(l) || !given(p) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string name(l), password(p);
  return run<LoginAction>(
    kindLogin, call, form, [&](LoginAction &a) { return a.start(name, password, client); }, noTake);
}

uint32_t KySession::getTwoStepCodeAsync(Kyvane2AsyncCall *call)
{
  return run<GetTwoStepCodeAction>(
    kindTwoStepCode, call, Form::waitWithoutCall, [](GetTwoStepCodeAction &a) { return a.start(); }, noTake);
}

uint32_t KySession::getTwoStepCode(IKyvane2String **message)
{
  if (!message)
    return codeBadArgument;
  return run<GetTwoStepCodeAction>(
    kindTwoStepCode, nullptr, Form::blocking, [](GetTwoStepCodeAction &a) { return a.start(); },
    [&](GetTwoStepCodeAction &a) { takeObject(a, message); });
}

uint32_t KySession::twoStepLogin(const char *l, const char *p, const char *code, bool client)
{
  return doTwoStepLogin(l, p, code, client, nullptr, Form::blocking);
}

uint32_t KySession::twoStepLoginAsync(const char *l, const char *p, const char *code, bool client, Kyvane2AsyncCall *call)
{
  return doTwoStepLogin(l, p, code, client, call, Form::async);
}

uint32_t KySession::doTwoStepLogin(const char *l, const char *p, const char *c, bool client, Kyvane2AsyncCall *call,
  Form form)
{
  if (!given(l) || !given(p) || !given(c) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string name(l), password(p), code(c);
  return run<TwoStepLoginAction>(
    kindTwoStepLogin, call, form, [&](TwoStepLoginAction &a) { return a.start(name, password, code, client); }, noTake);
}

// ---- platform sign-in

uint32_t KySession::psnLogin(const char *authCode, const char *game, int32_t issuer, const char *lang)
{
  return doPsnLogin(authCode, game, issuer, lang, nullptr, Form::blocking);
}

uint32_t KySession::psnLoginAsync(const char *authCode, const char *game, int32_t issuer, const char *lang,
  Kyvane2AsyncCall *call)
{
  return doPsnLogin(authCode, game, issuer, lang, call, Form::async);
}

uint32_t KySession::doPsnLogin(const char *authCode, const char *g, int32_t issuer, const char *l, Kyvane2AsyncCall *call,
  Form form)
{
  if (!given(authCode) || !given(g) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string code(authCode), game(g), lang = text(l);
  int32_t connect, total;
  {
    KyMutexLock guard(mutex);
    connect = sessionConnectTimeout;
    total = sessionTotalTimeout;
  }
  return run<PsnLoginAction>(
    kindPsnLogin, call, form, [&](PsnLoginAction &a) { return a.start(code, game, issuer, lang, connect, total); }, noTake);
}

uint32_t KySession::nswitchLogin(const char *nintendoToken, const char *nick, const char *game)
{
  if (!nintendoToken || !nick || !given(game))
    return codeBadArgument;
  return startNSwitchLogin(nullptr, nintendoToken, game, nick, "en-US");
}

uint32_t KySession::nswitchLoginAsync(const char *nintendoToken, const char *nick, const char *game, Kyvane2AsyncCall *call)
{
  if (!nintendoToken || !nick || !given(game) || !call)
    return codeBadArgument;
  return startNSwitchLogin(call, nintendoToken, game, nick, "en-US");
}

uint32_t KySession::startNSwitchLogin(Kyvane2AsyncCall *call, const std::string &nintendoToken, const std::string &game,
  const std::string &nick, const std::string &lang)
{
  return run<NSwitchLoginAction>(
    kindNSwitchLogin, call, Form::waitWithoutCall,
    [&](NSwitchLoginAction &a) { return a.start(nintendoToken, game, nick, lang); }, noTake);
}

uint32_t KySession::steamLogin(bool link, const void *ticket, uint32_t len, int32_t appId, const char *nick,
  const char *lang, bool known)
{
  return doSteamLogin(link, ticket, len, appId, nick, lang, known, nullptr, Form::blocking);
}

uint32_t KySession::steamLoginAsync(bool link, const void *ticket, uint32_t len, int32_t appId, const char *nick,
  const char *lang, bool known, Kyvane2AsyncCall *call)
{
  return doSteamLogin(link, ticket, len, appId, nick, lang, known, call, Form::async);
}

uint32_t KySession::doSteamLogin(bool link, const void *ticket, uint32_t len, int32_t appId, const char *n, const char *l,
  bool known, Kyvane2AsyncCall *call, Form form)
{
  if (!ticket || !len || !given(n) || !given(l) || (form == Form::async && !call))
    return codeBadArgument;
  const Bytes bytes(static_cast<const uint8_t *>(ticket), static_cast<const uint8_t *>(ticket) + len);
  const std::string nick(n), lang(l);
  const std::string linkToken = link ? loginToken() : std::string();
  return run<SteamLoginAction>(
    kindSteamLogin, call, form, [&](SteamLoginAction &a) { return a.start(linkToken, bytes, appId, nick, lang, known); },
    noTake);
}

uint32_t KySession::rqxLogin(bool link, const char *rqxId, const char *rqxToken, const char *appId)
{
  return doRqxLogin(link, rqxId, rqxToken, appId, nullptr, Form::blocking);
}

uint32_t KySession::rqxLoginAsync(bool link, const char *rqxId, const char *rqxToken, const char *appId,
  Kyvane2AsyncCall *call)
{
  return doRqxLogin(link, rqxId, rqxToken, appId, call, Form::async);
}

uint32_t KySession::doRqxLogin(bool link, const char *i, const char *t, const char *app, Kyvane2AsyncCall *call, Form form)
{
  if (!given(i) || !given(t) || !given(app) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string rqxId(i), rqxToken(t), appId(app);
  const std::string linkToken = link ? loginToken() : std::string();
  return run<RqxLoginAction>(
    kindRqxLogin, call, form, [&](RqxLoginAction &a) { return a.start(linkToken, rqxId, rqxToken, appId); }, noTake);
}

uint32_t KySession::xboxLogin(const char *xblToken, const char *game)
{
  return doXboxLogin(xblToken, game, nullptr, Form::blocking);
}

uint32_t KySession::xboxLoginAsync(const char *xblToken, const char *game, Kyvane2AsyncCall *call)
{
  return doXboxLogin(xblToken, game, call, Form::async);
}

uint32_t KySession::doXboxLogin(const char *t, const char *g, Kyvane2AsyncCall *call, Form form)
{
  if (!t || !given(g) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string xbl(t), game(g);
  return run<XboxLoginAction>(
    kindXboxLogin, call, form, [&](XboxLoginAction &a) { return a.start(xbl, game); }, noTake);
}

// ---- token kinds

template <class A>
uint32_t KySession::doTokenKindLogin(Kind kind, const char *t, Kyvane2AsyncCall *call, Form form)
{
  if (!given(t) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string value(t);
  return run<A>(
    kind, call, form, [&](A &a) { return a.start(value); }, noTake);
}

uint32_t KySession::tokenLogin(const char *t)
{
  return doTokenKindLogin<TokenLoginAction>(kindTokenLogin, t, nullptr, Form::blocking);
}

uint32_t KySession::tokenLoginAsync(const char *t, Kyvane2AsyncCall *call)
{
  return doTokenKindLogin<TokenLoginAction>(kindTokenLogin, t, call, Form::async);
}

uint32_t KySession::stokenLogin(const char *t)
{
  return doTokenKindLogin<StokenLoginAction>(kindStokenLogin, t, nullptr, Form::blocking);
}

uint32_t KySession::stokenLoginAsync(const char *t, Kyvane2AsyncCall *call)
{
  return doTokenKindLogin<StokenLoginAction>(kindStokenLogin, t, call, Form::async);
}

uint32_t KySession::ssoStokenLogin(const char *t)
{
  return doTokenKindLogin<SsoStokenLoginAction>(kindSsoStokenLogin, t, nullptr, Form::blocking);
}

uint32_t KySession::ssoStokenLoginAsync(const char *t, Kyvane2AsyncCall *call)
{
  return doTokenKindLogin<SsoStokenLoginAction>(kindSsoStokenLogin, t, call, Form::async);
}

uint32_t KySession::sarnothLogin() { return doSarnothLogin(nullptr, Form::blocking); }

uint32_t KySession::sarnothLoginAsync(Kyvane2AsyncCall *call) { return doSarnothLogin(call, Form::waitWithoutCall); }

uint32_t KySession::doSarnothLogin(Kyvane2AsyncCall *call, Form form)
{
  return run<SarnothLoginAction>(
    kindSarnothLogin, call, form, [](SarnothLoginAction &a) { return a.start(); }, noTake);
}

// ---- links

uint32_t KySession::steamLinkToken(const void *ticket, uint32_t len, int32_t appId, IKyvane2String **token)
{
  return doSteamLinkToken(ticket, len, appId, token, nullptr, Form::blocking);
}

uint32_t KySession::steamLinkTokenAsync(const void *ticket, uint32_t len, int32_t appId, Kyvane2AsyncCall *call)
{
  return doSteamLinkToken(ticket, len, appId, nullptr, call, Form::async);
}

uint32_t KySession::doSteamLinkToken(const void *ticket, uint32_t len, int32_t appId, IKyvane2String **out,
  Kyvane2AsyncCall *call, Form form)
{
  if ((!ticket && len) || (form == Form::async ? !call : !out))
    return codeBadArgument;
  const Bytes bytes =
    ticket ? Bytes(static_cast<const uint8_t *>(ticket), static_cast<const uint8_t *>(ticket) + len) : Bytes();
  const std::string token = loginToken();
  return run<SteamLinkTokenAction>(
    kindSteamLinkToken, call, form, [&](SteamLinkTokenAction &a) { return a.start(token, bytes, appId); },
    [&](SteamLinkTokenAction &a) { takeObject(a, out); });
}

uint32_t KySession::xboxLink(const char *l, const char *xblToken, const char *game)
{
  return doXboxLink(l, xblToken, game, nullptr, Form::blocking);
}

uint32_t KySession::xboxLinkAsync(const char *l, const char *xblToken, const char *game, Kyvane2AsyncCall *call)
{
  return doXboxLink(l, xblToken, game, call, Form::async);
}

uint32_t KySession::doXboxLink(const char *l, const char *t, const char *g, Kyvane2AsyncCall *call, Form form)
{
  if (!given(l) || !t || !given(g) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string name(l), xbl(t), game(g);
  return run<XboxLinkAction>(
    kindXboxLink, call, form, [&](XboxLinkAction &a) { return a.start(name, xbl, game); }, noTake);
}

// ---- token renewal, service tokens, logged-in addresses

uint32_t KySession::renewToken() { return doRenewToken(nullptr, Form::blocking); }

uint32_t KySession::renewTokenAsync(Kyvane2AsyncCall *call) { return doRenewToken(call, Form::waitWithoutCall); }

uint32_t KySession::doRenewToken(Kyvane2AsyncCall *call, Form form)
{
  const std::string token = loginToken();
  return run<RenewTokenAction>(
    kindRenewToken, call, form, [&](RenewTokenAction &a) { return a.start(token); }, noTake);
}

uint32_t KySession::getLoggedUrl(const char *retUrl, IKyvane2String **url, const char *host)
{
  return doLoggedUrl(retUrl, url, host, nullptr, Form::blocking);
}

uint32_t KySession::getLoggedUrlAsync(const char *retUrl, Kyvane2AsyncCall *call, const char *host)
{
  return doLoggedUrl(retUrl, nullptr, host, call, Form::async);
}

uint32_t KySession::doLoggedUrl(const char *r, IKyvane2String **out, const char *h, Kyvane2AsyncCall *call, Form form)
{
  if (!given(r) || (form == Form::async ? !call : !out))
    return codeBadArgument;
  const std::string retUrl(r), host = text(h), token = loginToken();
  return run<LoggedUrlAction>(
    kindLoggedUrl, call, form, [&](LoggedUrlAction &a) { return a.start(token, retUrl, host); },
    [&](LoggedUrlAction &a) { takeObject(a, out); });
}

uint32_t KySession::getSsoLoggedUrl(const char *retUrl, IKyvane2String **url, const char *second, const char *service)
{
  return doSsoLoggedUrl(retUrl, url, second, service, nullptr, Form::blocking);
}

uint32_t KySession::getSsoLoggedUrlAsync(const char *retUrl, Kyvane2AsyncCall *call, const char *second, const char *service)
{
  return doSsoLoggedUrl(retUrl, nullptr, second, service, call, Form::async);
}

uint32_t KySession::doSsoLoggedUrl(const char *r, IKyvane2String **out, const char *s, const char *svc,
  Kyvane2AsyncCall *call, Form form)
{
  if (!given(r) || (form == Form::async ? !call : !out))
    return codeBadArgument;
  const std::string retUrl(r), second = text(s), service = text(svc), token = loginToken();
  return run<SsoLoggedUrlAction>(
    kindSsoLoggedUrl, call, form, [&](SsoLoggedUrlAction &a) { return a.start(token, retUrl, second, service); },
    [&](SsoLoggedUrlAction &a) { takeObject(a, out); });
}

uint32_t KySession::getStoken(IKyvane2String **stoken) { return doGetStoken(stoken, nullptr, Form::blocking); }

uint32_t KySession::getStokenAsync(Kyvane2AsyncCall *call) { return doGetStoken(nullptr, call, Form::async); }

uint32_t KySession::doGetStoken(IKyvane2String **out, Kyvane2AsyncCall *call, Form form)
{
  if (form == Form::async ? !call : !out)
    return codeBadArgument;
  const std::string token = loginToken();
  return run<GetStokenAction>(
    kindGetStoken, call, form, [&](GetStokenAction &a) { return a.start(token); },
    [&](GetStokenAction &a) { takeObject(a, out); });
}

// ---- IKyvane2UserProc

uint32_t KySession::getBasicUserinfo(IKyvane2UserInfo **info)
{
  return doUserinfo(kindBasicUserinfo, info, nullptr, Form::blocking);
}

uint32_t KySession::getBasicUserinfoAsync(Kyvane2AsyncCall *call)
{
  return doUserinfo(kindBasicUserinfo, nullptr, call, Form::async);
}

uint32_t KySession::getUserinfo(IKyvane2UserInfo **info) { return doUserinfo(kindUserinfo, info, nullptr, Form::blocking); }

uint32_t KySession::getUserinfoAsync(Kyvane2AsyncCall *call) { return doUserinfo(kindUserinfo, nullptr, call, Form::async); }

uint32_t KySession::doUserinfo(Kind kind, IKyvane2UserInfo **out, Kyvane2AsyncCall *call, Form form)
{
  if (form == Form::async ? !call : !out)
    return codeBadArgument;
  return run<BasicUserinfoAction>(
    kind, call, form,
    [&](BasicUserinfoAction &a) {
      std::string id, n, t, tg;
      {
        KyMutexLock g(mutex);
        id = userId;
        n = nick;
        t = token;
        tg = tags;
      }
      return a.run(id, n, t, tg);
    },
    [&](BasicUserinfoAction &a) { takeObject(a, out); });
}

uint32_t KySession::tagUser(const char *tag) { return doTagUser(&tag, 1, nullptr, Form::blocking); }

uint32_t KySession::tagUserAsync(const char *tag, Kyvane2AsyncCall *call) { return doTagUser(&tag, 1, call, Form::async); }

uint32_t KySession::tagUser(const char *const *list, uint32_t count)
{
  return doTagUser(list, count, nullptr, Form::blocking);
}

uint32_t KySession::tagUserAsync(const char *const *list, uint32_t count, Kyvane2AsyncCall *call)
{
  return doTagUser(list, count, call, Form::async);
}

uint32_t KySession::doTagUser(const char *const *list, uint32_t count, Kyvane2AsyncCall *call, Form form)
{
  StringSet set;
  if (!toSet(list, count, set) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string token = loginToken();
  return run<TagUserAction>(
    kindTagUser, call, form, [&](TagUserAction &a) { return a.start(token, set); }, noTake);
}
