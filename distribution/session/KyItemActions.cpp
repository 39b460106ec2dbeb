#include "internal/KyAccountActions.h"
#include "internal/KyItemActions.h"
#include "internal/KyResults.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyHttpBody.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyStringUtils.h>

using namespace Kyvane2;

namespace
{
// "token" (sent also when empty) and one "guids[i]" per item, numbered in byte order.
KyHttp::StringMap itemSetFields(const std::string &token, const KySession::StringSet &items)
{
  KyHttp::StringMap fields = {{"token", token}};
  KyHttp::addArrayField(fields, "guids", items);
  return fields;
}

// The result object of an "OK" reply about a set of items; the code alone otherwise.
template <class Object, class Interface>
void completeItemSet(KySession::AsyncAction &action, const KySession::Bytes &body, const KySession::StringSet &items)
{
  KyParserVal root;
  uint32_t code;
  if (!KySession::parseStatus(body, root, code) || code != codeOk)
    action.complete(code);
  else
    action.completeWith<Interface>(codeOk, new Object(root, items));
}
} // namespace

// ---- purchases

bool KySession::PurchCountAction::start(const std::string &token, const std::string &it)
{
  event.reset();
  item = it;
  const KyHttp::StringMap fields = {{"guid", item}, {"token", token}};
  return postForm(KyService::checkPurchaseUrl, fields);
}

void KySession::PurchCountAction::onReply(const std::string &, const Bytes &body)
{
  // the count cell goes with every reply, read or not
  complete(parseReply(body, item, count), &count);
}

uint32_t KySession::PurchCountAction::parseReply(const Bytes &body, const std::string &item, int32_t &count)
{
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code) || code != codeOk)
    return code;
  count = 0;
  for (const auto &entry : root.findChild("items").getDict())
    if (KyResults::sameItemId(entry.first, item))
    {
      count = int32_t(uint32_t(uint64_t(entry.second.getInt())));
      break;
    }
  return codeOk;
}

bool KySession::MultiPurchCountAction::start(const std::string &token, const StringSet &ids)
{
  event.reset();
  items = ids;
  return postForm(KyService::checkPurchaseUrl, itemSetFields(token, items));
}

void KySession::MultiPurchCountAction::onReply(const std::string &, const Bytes &body)
{
  completeItemSet<KyItemPurchases, IKyvane2ItemPurchases>(*this, body, items);
}

const char *KySession::PurchaseAction::payWord(uint32_t payKind)
{
  switch (payKind)
  {
    case payQiwi: return "qiwi";
    case payYam: return "yam";
    case payPp: return "pp";
    case payWm: return "wm";
    case payAmzn: return "amzn";
  }
  return nullptr;
}

bool KySession::PurchaseAction::start(const std::string &token, const std::string &item, uint32_t payKind)
{
  event.reset();
  KyHttp::StringMap fields = {{"guid", item}, {"token", token}};
  if (const char *pay = payWord(payKind))
    fields["pay"] = pay;
  return postForm(KyService::itemPurchaseUrl, fields);
}

// ---- item infos

bool KySession::ItemInfoAction::start(const std::string &item, const std::string &token)
{
  event.reset();
  KyHttp::StringMap fields = {{"guid", item}};
  if (!token.empty())
    fields["token"] = token;
  return postForm(KyService::itemInfoUrl, fields);
}

void KySession::ItemInfoAction::onReply(const std::string &, const Bytes &body)
{
  IKyvane2ItemInfo *info = nullptr;
  const uint32_t code = parseReply(body, info);
  completeWith(code, info);
}

uint32_t KySession::ItemInfoAction::parseReply(const Bytes &body, IKyvane2ItemInfo *&info)
{
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code) || code != codeOk)
    return code;
  const KyParserVal::Dict &items = root.findChild("items").getDict();
  if (items.empty())
    return codeNoResult;
  KyItemInfo *one = new KyItemInfo;
  one->fill(items.begin()->first, items.begin()->second);
  info = one;
  return codeOk;
}

bool KySession::MultiItemInfoAction::start(const StringSet &ids, const std::string &token)
{
  event.reset();
  items = ids;
  return postForm(KyService::itemInfoUrl, itemSetFields(token, items));
}

void KySession::MultiItemInfoAction::onReply(const std::string &, const Bytes &body)
{
  completeItemSet<KyItemsInfo, IKyvane2ItemsInfo>(*this, body, items);
}

// ---- item page

bool KySession::OpenItemPageAction::start(const std::string &it, const std::string &tok)
{
  event.reset();
  step = 0;
  item = it;
  token = tok;
  KyHttp::StringMap fields = {{"guid", item}};
  if (!token.empty())
    fields["token"] = token;
  return postForm(KyService::itemInfoUrl, fields);
}

void KySession::OpenItemPageAction::finish(uint32_t code, const std::string &page)
{
  step = 2;
  if (code == codeOk && !page.empty())
    completeWith<IKyvane2String>(code, new KySessionString(page));
  else
    complete(code);
}

void KySession::OpenItemPageAction::onReply(const std::string &, const Bytes &body)
{
  if (step == 0)
  {
    const uint32_t code = parseItemReply(body);
    if (code != codeOk)
      return finish(code, std::string());
    if (token.empty())
      return finish(codeOk, itemAddress);
    step = 1;
    const KyHttp::StringMap fields = {{"token", token}};
    const std::string url = session.address(KyService::shortTokenUrl);
    if (!send([&] { return KyHttp::Manager::instance().postForm(url, fields, this); }))
      finish(codeNoResult, std::string());
    return;
  }
  const uint32_t code = parseTokenReply(body);
  if (code == codePsnRestricted)
    return finish(code, std::string());
  // without a service token the plain item address still serves
  finish(codeOk, code == codeOk ? makeLoggedAddress() : itemAddress);
}

void KySession::OpenItemPageAction::onError(const std::string &, int32_t c)
{
  if (step == 1)
    finish(codeOk, itemAddress);
  else
    finish(transportErrorToCode(c), std::string());
}

uint32_t KySession::OpenItemPageAction::parseItemReply(const Bytes &body)
{
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code) || code != codeOk)
    return code;
  itemAddress = root.findChild("items").findChild(item).findChild("url").toString();
  return itemAddress.empty() ? codeNoResult : codeOk;
}

uint32_t KySession::OpenItemPageAction::parseTokenReply(const Bytes &body)
{
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code) || code != codeOk)
    return code;
  stoken = root["stoken"].toString();
  return stoken.empty() ? codeNoResult : codeOk;
}

std::string KySession::OpenItemPageAction::makeLoggedAddress() const
{
  // on the configured store, never on a host the store's reply named
  return KyTokenLogin::storeAddress(session.address(KyService::onlineStoreUrl), std::string(), stoken, itemAddress);
}

// ---- tags and partner payments

bool KySession::TagUserAction::start(const std::string &token, const StringSet &tags)
{
  event.reset();
  failbackPath = "/tag.php";
  formFields = {{"token", token}};
  KyHttp::addArrayField(formFields, "tags", tags);
  return postForm(KyService::tagUserUrl, formFields);
}

void KySession::TagUserAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  KyParserVal root;
  uint32_t code;
  if (parseStatus(body, root, code) && code == codeOk)
    session.setTags(root["tags"].toString());
  complete(code);
}

bool KySession::SarnothBuyGoldAction::start(const std::string &token, uint32_t amount)
{
  event.reset();
  failbackPath = "/purchase_gold.php";
  formFields = {{"gold", KyStr::format("%u", amount)}, {"token", token}};
  return postForm(KyService::sarnothBuyGoldUrl, formFields);
}

void KySession::SarnothBuyGoldAction::onReply(const std::string &url, const Bytes &body)
{
  inFailback = false;
  AsyncHttpAction::onReply(url, body);
}

bool KySession::SarnothPaymentConfAction::start()
{
  event.reset();
  if (session.sarnothPaymentConfNow() > 0)
  {
    complete(codeOk, session.sarnothPaymentConfCell());
    event.set();
    return true;
  }
  failbackPath = "/payment_conf.php";
  return launch(KyService::sarnothPaymentConfUrl,
    [&](KyHttp::Manager &m, const std::string &url) { return m.get(url, this); });
}

void KySession::SarnothPaymentConfAction::onReply(const std::string &, const Bytes &body)
{
  inFailback = false;
  KyParserVal root;
  uint32_t code;
  if (!parseStatus(body, root, code) || code != codeOk)
  {
    complete(code);
    return;
  }
  session.setSarnothPaymentConf(root["itc_zerrins"].getFloat());
  complete(codeOk, session.sarnothPaymentConfCell());
}
