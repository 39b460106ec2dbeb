#pragma once
// Sign-in of every kind, the account links, the two-step code, token renewal, service tokens
// and logged-in addresses.

#include "internal/KySessionActions.h"

#include <cstdint>
#include <string>

class KySession::LoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &login, const std::string &password, bool client);
  // Keeps the two-step ids of a "2STEP" reply before the common handling.
  uint32_t parseLoginReply(const Bytes &body) override;
};

class KySession::TwoStepLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &login, const std::string &password, const std::string &code, bool client);
};

class KySession::GetTwoStepCodeAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  // False without a request when no two-step ids are stored.
  bool start();
  void onReply(const std::string &url, const Bytes &body) override;
};

class KySession::TokenLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &token);
};

class KySession::StokenLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &stoken);
};

class KySession::SsoStokenLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &stoken);
};

class KySession::NSwitchLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &nintendoToken, const std::string &game, const std::string &nick, const std::string &lang);
};

class KySession::PsnLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &authCode, const std::string &game, int32_t issuer, const std::string &lang,
    int32_t connectTimeout, int32_t totalTimeout);
};

class KySession::SteamLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &token, const Bytes &ticket, int32_t appId, const std::string &nick, const std::string &lang,
    bool known);
};

class KySession::RqxLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &token, const std::string &rqxId, const std::string &rqxToken, const std::string &appId);
};

class KySession::XboxLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  bool start(const std::string &xblToken, const std::string &game);
};

class KySession::XboxLinkAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &login, const std::string &xblToken, const std::string &game);
};

class KySession::SteamLinkTokenAction : public FailbackAction
{
public:
  using FailbackAction::FailbackAction;
  bool start(const std::string &token, const Bytes &ticket, int32_t appId);
  void onReply(const std::string &url, const Bytes &body) override;
  static uint32_t parseReply(const Bytes &body, IKyvane2String *&token);
};

class KySession::SarnothLoginAction : public CommonLoginAction
{
public:
  using CommonLoginAction::CommonLoginAction;
  // The partner sign-in is not offered: reports 0xffff and returns false.
  bool start();
};

class KySession::BasicUserinfoAction : public AsyncAction
{
public:
  using AsyncAction::AsyncAction;
  void cancel() override {}
  // Complete when it returns.
  bool run(const std::string &userId, const std::string &nick, const std::string &token, const std::string &tags);
};

class KySession::RenewTokenAction : public FailbackAction
{
public:
  using FailbackAction::FailbackAction;
  bool start(const std::string &token);
  void onReply(const std::string &url, const Bytes &body) override;
  static uint32_t parseReply(const Bytes &body, std::string &token, int64_t &lifetime);
};

class KySession::GetStokenAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &token);
  void onReply(const std::string &url, const Bytes &body) override;
  static uint32_t parseReply(const Bytes &body, IKyvane2String *&stoken);
};

class KySession::LoggedUrlAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &token, const std::string &retUrl, const std::string &host);
  void onReply(const std::string &url, const Bytes &body) override;
  static uint32_t buildUrl(LoggedUrlAction &action, const Bytes &body, IKyvane2String *&url);

  std::string retUrl;
  std::string host;
};

class KySession::SsoLoggedUrlAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &token, const std::string &retUrl, const std::string &second, const std::string &service);
  void onReply(const std::string &url, const Bytes &body) override;
  static uint32_t buildUrl(SsoLoggedUrlAction &action, const Bytes &body, IKyvane2String *&url);

  std::string retUrl;
  std::string second; // kept; no step uses it
  std::string service;
};

namespace KyTokenLogin
{
// "/kyvane/token_login.php?stoken=<token>&ret=<return address>", both encoded.
std::string path(const std::string &stoken, const std::string &retUrl);
// The store address that signs in with the service token and goes on to the return address.
// The token goes only to the configured store: requested names another host, it is not used.
std::string storeAddress(const std::string &configuredStore, const std::string &requestedHost, const std::string &stoken,
  const std::string &retUrl);
} // namespace KyTokenLogin
