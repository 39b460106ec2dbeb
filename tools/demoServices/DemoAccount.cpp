// The account and single-sign-on endpoints: sign-in of every kind, two-step codes, tokens,
// service tokens, account links and user tags.

#include "DemoServices.h"

#include <cstring>

namespace demo
{
namespace
{
using Reply = testhttp::Reply;

// Callers hold s.lock, for the lookup and for as long as they use the pointer, which leads into
// the accounts map itself.
Account *byLogin(Services &s, const std::string &login)
{
  auto it = s.data.accounts.find(login);
  return it == s.data.accounts.end() ? nullptr : &it->second;
}

// Two lookups: credential key to login, then login to account. A link whose login has no account
// gives null, just like a key that was never linked.
Account *byExternal(Services &s, const std::string &key)
{
  auto it = s.data.external.find(key);
  return it == s.data.external.end() ? nullptr : byLogin(s, it->second);
}

// A platform sign-in: the account the credential is linked to, or the given word.
Reply externalSignIn(Services &s, const std::string &key, const char *unknownWord)
{
  Account *a = byExternal(s, key);
  return a ? s.signedIn(*a) : s.status(unknownWord);
}

// The checks run in a fixed order: password, frozen state, two-step code. An unknown login and a
// wrong password get the same word, and a frozen account is reported only to a caller with the
// right password.
Reply passwordLogin(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  Account *a = byLogin(s, c.field("login"));
  if (!a || a->password != c.field("password"))
    return s.status("LOGINERROR");
  if (!a->frozenError.empty())
    return s.json(Json().str("status", "FROZEN").str("error", a->frozenError));
  if (!a->twoStepCode.empty())
  {
    // Tests for the field's presence, not its content: an absent "2step" opens a request and
    // returns its id, while an empty one goes on to the comparison and gives 2STEPERROR. The
    // second round must carry login and password again, since the checks above run each time.
    if (!c.fields.count("2step"))
    {
      const std::string requestId = randomHex(8);
      s.data.twoStepRequests[requestId] = a->userId;
      return s.json(Json().str("status", "2STEP").str("userId", a->userId).str("requestId", requestId));
    }
    if (c.field("2step") != a->twoStepCode)
      return s.status("2STEPERROR");
  }
  return s.signedIn(*a);
}

// Accepts a request id from passwordLogin only together with the user id it was stored for. The
// entry is kept, so the same id can ask again. The code to enter is the account's fixed
// twoStepCode.
Reply twoStepCode(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.data.twoStepRequests.find(c.field("requestId"));
  if (it == s.data.twoStepRequests.end() || it->second != c.field("userId"))
    return s.status("NOTFOUND");
  return s.json(Json().str("Message", "Code sent"));
}

// The token login and the token renewal: a new login token for a valid one.
Reply tokenLogin(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  const std::string old = c.field("token");
  Account *a = s.byToken(old);
  if (!a)
    return s.status("EXPIRED");
  // The old token is dropped before signedIn issues the next, so renewing with it a second time
  // answers EXPIRED. The account pointer stays good, as it leads into accounts and not into
  // tokens.
  s.data.tokens.erase(old);
  return s.signedIn(*a);
}

// The member pointer picks the map in Data that receives the new token, and key names the reply
// field that carries it. The login token that pays for it stays valid.
Reply serviceToken(const Services::Call &c, std::map<std::string, std::string> Data::*table, const char *key)
{
  Services &s = c.services;
  return s.forToken(c, [&](Account &a) {
    const std::string value = randomHex(12);
    (s.data.*table)[value] = a.login;
    return s.json(Json().str("status", "OK").str(key, value));
  });
}

Reply serviceTokenLogin(const Services::Call &c, std::map<std::string, std::string> Data::*table)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  auto &tokens = s.data.*table;
  auto it = tokens.find(c.field("stoken"));
  if (it == tokens.end())
    return s.status("EXPIRED");
  // Copied out first, because the erase destroys the string the iterator leads to. The token is
  // spent even when its login no longer has an account and the answer is NOTFOUND.
  const std::string login = it->second;
  tokens.erase(it); // a service token serves once
  Account *a = byLogin(s, login);
  return a ? s.signedIn(*a) : s.status("NOTFOUND");
}

Reply psnLogin(const Services::Call &c)
{
  std::lock_guard<std::mutex> g(c.services.lock);
  return externalSignIn(c.services, "psn:" + c.field("code"), "PSNUNKNOWN");
}

// An existing link wins: the login token is looked at only when the ticket is unknown. With a
// valid token the new link is stored first, so the sign-in below finds it at once; without one the
// answer is NOTFOUND.
Reply steamLogin(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  const std::string key = "steam:" + c.field("code");
  if (!byExternal(s, key))
    if (Account *a = s.byToken(c.field("token")))
      s.data.external[key] = a->login; // signed in already: the ticket is linked to the account
  return externalSignIn(s, key, "NOTFOUND");
}

// Unlike steamLogin, this overwrites a link the ticket already has, moving it to the token's
// account.
Reply steamLink(const Services::Call &c)
{
  Services &s = c.services;
  return s.forToken(c, [&](Account &a) {
    s.data.external["steam:" + c.field("code")] = a.login;
    const std::string linkToken = randomHex(12);
    return s.json(Json().str("status", "OK").str("token", linkToken));
  });
}

// Id and token form one key, so both must match the link: id 7 with token ab looks for "rqx:7:ab".
Reply rqxLogin(const Services::Call &c)
{
  std::lock_guard<std::mutex> g(c.services.lock);
  return externalSignIn(c.services, "rqx:" + c.field("rqx_id") + ":" + c.field("rqx_token"), "NOTFOUND");
}

// The credential comes from a request header here, not from a field. xboxLink builds its key the
// same way; the two must stay alike or links would not be found.
Reply xboxLogin(const Services::Call &c)
{
  std::lock_guard<std::mutex> g(c.services.lock);
  return externalSignIn(c.services, "xbox:" + c.request.header("xbl-authz-actor-10"), "NOTFOUND");
}

Reply xboxLink(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  if (!byLogin(s, c.field("login")))
    return s.status("NOTFOUND");
  s.data.external["xbox:" + c.request.header("xbl-authz-actor-10")] = c.field("login");
  return s.status("OK");
}

Reply nintendoLogin(const Services::Call &c)
{
  const std::string auth = c.request.header("Authorization");
  // The seven characters compared are "Bearer " with its space, in that exact case: "Bearer abc"
  // gives the key "nintendo:abc". Any other header, or none, leaves the bare key "nintendo:".
  const std::string bearer = strncmp(auth.c_str(), "Bearer ", 7) == 0 ? auth.substr(7) : std::string();
  std::lock_guard<std::mutex> g(c.services.lock);
  return externalSignIn(c.services, "nintendo:" + bearer, "NOTFOUND");
}

// Replaces the account's whole tag list: a and b are stored as "a,b", and a request without tags
// clears it. The next sign-in reply carries the new list.
Reply tagUser(const Services::Call &c)
{
  Services &s = c.services;
  return s.forToken(c, [&](Account &a) {
    std::string tags;
    for (const std::string &t : arrayField(c.fields, "tags"))
      tags += (tags.empty() ? "" : ",") + t;
    a.tags = tags;
    return s.json(Json().str("status", "OK").str("tags", tags));
  });
}
} // namespace

// The lambdas fix the token table and reply field, so one function can serve several paths.
// Handlers run without s.lock held and take it themselves, directly or through forToken.
void addAccountEndpoints(Services &s)
{
  s.addEndpoints({
    {"/login.php", &passwordLogin},
    {"/api/auth/requestTwoStep", &twoStepCode},
    {"/login_token.php", &tokenLogin},
    {"/user_stoken.php", [](const Services::Call &c) { return serviceToken(c, &Data::stokens, "stoken"); }},
    {"/login_stoken.php", [](const Services::Call &c) { return serviceTokenLogin(c, &Data::stokens); }},
    {"/en/sso/getShortToken", [](const Services::Call &c) { return serviceToken(c, &Data::shortTokens, "short_token"); }},
    {"/sso/LoginByStoken", [](const Services::Call &c) { return serviceTokenLogin(c, &Data::stokens); }},
    {"/login_psn.php", &psnLogin},
    {"/login_steam.php", &steamLogin},
    {"/steam_link.php", &steamLink},
    {"/login_rqx.php", &rqxLogin},
    {"/login_live.php", &xboxLogin},
    {"/live_link.php", &xboxLink},
    {"/login_nintendo.php", &nintendoLogin},
    {"/tag.php", &tagUser},
  });
}
} // namespace demo
