#pragma once
// Items, purchases, user tags and partner payments; game versions and package descriptions.

#include "internal/KySessionActions.h"

#include <cstdint>
#include <set>
#include <string>

class KypmasterGetFile;

class KySession::PurchCountAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &token, const std::string &item);
  void onReply(const std::string &url, const Bytes &body) override;
  // The count of the first "items" entry that names the item (ASCII case folded); 0 without one.
  static uint32_t parseReply(const Bytes &body, const std::string &item, int32_t &count);

  std::string item;
  int32_t count = 0; // the result points here: each call has its own
};

class KySession::MultiPurchCountAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &token, const StringSet &items);
  void onReply(const std::string &url, const Bytes &body) override;

  StringSet items;
};

class KySession::PurchaseAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &token, const std::string &item, uint32_t payKind);
  // "qiwi", "yam", "pp", "wm", "amzn"; null for a kind outside the table.
  static const char *payWord(uint32_t payKind);
};

class KySession::ItemInfoAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &item, const std::string &token);
  void onReply(const std::string &url, const Bytes &body) override;
  static uint32_t parseReply(const Bytes &body, IKyvane2ItemInfo *&info);
};

class KySession::MultiItemInfoAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const StringSet &items, const std::string &token);
  void onReply(const std::string &url, const Bytes &body) override;

  StringSet items;
};

// Finds an item's store page and, when the user is signed in, a service token for it; the
// report carries the page address (signed in through the store when a token came).
class KySession::OpenItemPageAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  bool start(const std::string &item, const std::string &token);
  void onReply(const std::string &url, const Bytes &body) override;
  void onError(const std::string &url, int32_t code) override;
  uint32_t parseItemReply(const Bytes &body);
  uint32_t parseTokenReply(const Bytes &body);
  // The configured store's token-login address that goes on to the item address.
  std::string makeLoggedAddress() const;

  int step = 0; // 0: item info, 1: service token, 2: done
  std::string item;
  std::string token;
  std::string stoken;
  std::string itemAddress;

private:
  void finish(uint32_t code, const std::string &page);
};

class KySession::TagUserAction : public FailbackAction
{
public:
  using FailbackAction::FailbackAction;
  bool start(const std::string &token, const StringSet &tags);
  void onReply(const std::string &url, const Bytes &body) override;
};

class KySession::SarnothBuyGoldAction : public FailbackAction
{
public:
  using FailbackAction::FailbackAction;
  bool start(const std::string &token, uint32_t amount);
  void onReply(const std::string &url, const Bytes &body) override;
};

class KySession::SarnothPaymentConfAction : public FailbackAction
{
public:
  using FailbackAction::FailbackAction;
  // Completes at once when the value is already known.
  bool start();
  void onReply(const std::string &url, const Bytes &body) override;
};

class KySession::GetVersionAction : public CommonVersionAction, public FailbackAction
{
public:
  using FailbackAction::FailbackAction;
  bool start(const std::string &project, const std::string &tag);
  void onReply(const std::string &url, const Bytes &body) override;

protected:
  bool sendVersionRequest(const std::string &project, const std::string &tag, bool alwaysTag);
};

class KySession::CheckVersionAction : public GetVersionAction
{
public:
  using GetVersionAction::GetVersionAction;
  bool start(const std::string &localPath, const std::string &project, const std::string &tag);
  void onReply(const std::string &url, const Bytes &body) override;

  std::string localPath;
  bool differs = false;
};

class KySession::GetKypVersionAction : public AsyncAction
{
public:
  using AsyncAction::AsyncAction;
  void cancel() override {}
  // Complete when it returns.
  bool run(const std::string &localPath);
};

// Fetches a package description through a package master request, which owns itself once
// started and reports to this action.
class KySession::KypmasterAction : public AsyncHttpAction
{
public:
  using AsyncHttpAction::AsyncHttpAction;
  void cancel() override;
  void onReply(const std::string &url, const Bytes &body) override;
  void onFinished(const std::string &url) override;
  bool startRequest(const std::string &address, const KyHttp::StringMap &fields);

private:
  KypmasterGetFile *kypmaster = nullptr; // guarded by requestLock; forgotten when it reports its end
};

class KySession::GetKypAction : public KypmasterAction
{
public:
  using KypmasterAction::KypmasterAction;
  bool start(const std::string &project, const std::string &tag);
};

class KySession::CheckNewerKypAction : public KypmasterAction
{
public:
  using KypmasterAction::KypmasterAction;
  bool start(const std::string &localPath, const std::string &project, const std::string &tag);
};
