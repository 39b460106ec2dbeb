// The methods of IKyvane2ItemProc: argument checks and copies, then the action's run.

#include "internal/KyItemActions.h"
#include "internal/KySessionRun.h"

using namespace Kyvane2;
using namespace KySessionArgs;

namespace
{
auto noTake = [](auto &) {};

// Where a blocking call keeps its out-argument, or the call record of an asynchronous one.
bool outOrCall(Kyvane2AsyncCall *call, const void *out, bool async) { return async ? call != nullptr : out != nullptr; }
} // namespace

// ---- purchases

uint32_t KySession::purchCount(const char *item, int32_t *count)
{
  return doPurchCount(item, count, nullptr, Form::blocking);
}

uint32_t KySession::purchCountAsync(const char *item, Kyvane2AsyncCall *call)
{
  return doPurchCount(item, nullptr, call, Form::async);
}

uint32_t KySession::doPurchCount(const char *i, int32_t *out, Kyvane2AsyncCall *call, Form form)
{
  if (!given(i) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string item(i), token = loginToken();
  return run<PurchCountAction>(
    kindPurchCount, call, form, [&](PurchCountAction &a) { return a.start(token, item); },
    [&](PurchCountAction &a) { *out = a.count; });
}

uint32_t KySession::multiPurchCount(const char *const *items, uint32_t count, IKyvane2ItemPurchases **purchases)
{
  return doMultiPurchCount(items, count, purchases, nullptr, Form::blocking);
}

uint32_t KySession::multiPurchCountAsync(const char *const *items, uint32_t count, Kyvane2AsyncCall *call)
{
  return doMultiPurchCount(items, count, nullptr, call, Form::async);
}

uint32_t KySession::doMultiPurchCount(const char *const *items, uint32_t count, IKyvane2ItemPurchases **out,
  Kyvane2AsyncCall *call, Form form)
{
  StringSet set;
  if (!toSet(items, count, set) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string token = loginToken();
  return run<MultiPurchCountAction>(
    kindMultiPurchCount, call, form, [&](MultiPurchCountAction &a) { return a.start(token, set); },
    [&](MultiPurchCountAction &a) { takeObject(a, out); });
}

uint32_t KySession::purchase(const char *item, uint32_t payKind)
{
  return doPurchase(item, payKind, nullptr, Form::blocking);
}

uint32_t KySession::purchaseAsync(const char *item, uint32_t payKind, Kyvane2AsyncCall *call)
{
  return doPurchase(item, payKind, call, Form::async);
}

uint32_t KySession::doPurchase(const char *i, uint32_t payKind, Kyvane2AsyncCall *call, Form form)
{
  if (!given(i) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string item(i), token = loginToken();
  return run<PurchaseAction>(
    kindPurchase, call, form, [&](PurchaseAction &a) { return a.start(token, item, payKind); }, noTake);
}

// ---- item infos and pages

uint32_t KySession::itemInfo(const char *item, IKyvane2ItemInfo **info)
{
  return doItemInfo(item, info, nullptr, Form::blocking);
}

uint32_t KySession::itemInfoAsync(const char *item, Kyvane2AsyncCall *call)
{
  return doItemInfo(item, nullptr, call, Form::async);
}

uint32_t KySession::doItemInfo(const char *i, IKyvane2ItemInfo **out, Kyvane2AsyncCall *call, Form form)
{
  if (!given(i) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string item(i), token = loginToken();
  return run<ItemInfoAction>(
    kindItemInfo, call, form, [&](ItemInfoAction &a) { return a.start(item, token); },
    [&](ItemInfoAction &a) { takeObject(a, out); });
}

uint32_t KySession::openItemPage(const char *item) { return doOpenItemPage(item, nullptr, Form::blocking); }

uint32_t KySession::openItemPageAsync(const char *item, Kyvane2AsyncCall *call)
{
  return doOpenItemPage(item, call, Form::async);
}

uint32_t KySession::doOpenItemPage(const char *i, Kyvane2AsyncCall *call, Form form)
{
  if (!given(i) || (form == Form::async && !call))
    return codeBadArgument;
  const std::string item(i), token = loginToken();
  return run<OpenItemPageAction>(
    kindOpenItemPage, call, form, [&](OpenItemPageAction &a) { return a.start(item, token); }, noTake);
}

uint32_t KySession::multiItemInfo(const char *const *items, uint32_t count, IKyvane2ItemsInfo **infos)
{
  return doMultiItemInfo(items, count, infos, nullptr, Form::blocking);
}

uint32_t KySession::multiItemInfoAsync(const char *const *items, uint32_t count, Kyvane2AsyncCall *call)
{
  return doMultiItemInfo(items, count, nullptr, call, Form::async);
}

uint32_t KySession::doMultiItemInfo(const char *const *items, uint32_t count, IKyvane2ItemsInfo **out,
  Kyvane2AsyncCall *call, Form form)
{
  StringSet set;
  if (!toSet(items, count, set) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string token = loginToken();
  return run<MultiItemInfoAction>(
    kindMultiItemInfo, call, form, [&](MultiItemInfoAction &a) { return a.start(set, token); },
    [&](MultiItemInfoAction &a) { takeObject(a, out); });
}

// ---- versions and package descriptions

uint32_t KySession::checkVersionAsync(const char *folder, const char *project, Kyvane2AsyncCall *call)
{
  return doCheckVersion(folder, project, "", false, nullptr, call, Form::async);
}

uint32_t KySession::checkVersion(const char *folder, const char *project, bool *differs)
{
  return doCheckVersion(folder, project, "", false, differs, nullptr, Form::blocking);
}

uint32_t KySession::checkVersionAsync(const char *folder, const char *project, const char *tag, Kyvane2AsyncCall *call)
{
  return doCheckVersion(folder, project, tag, true, nullptr, call, Form::async);
}

uint32_t KySession::checkVersion(const char *folder, const char *project, const char *tag, bool *differs)
{
  return doCheckVersion(folder, project, tag, true, differs, nullptr, Form::blocking);
}

uint32_t KySession::doCheckVersion(const char *folder, const char *p, const char *t, bool tagRequired, bool *out,
  Kyvane2AsyncCall *call, Form form)
{
  if (!given(folder) || !isPlainName(p) || (tagRequired && !given(t)) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string project(p), tag = text(t);
  bool exists = false;
  const std::string path = findLocalKyp(folder, project, exists);
  if (!exists)
    return codeNotFound;
  return run<CheckVersionAction>(
    kindCheckVersion, call, form, [&](CheckVersionAction &a) { return a.start(path, project, tag); },
    [&](CheckVersionAction &a) { *out = a.getResult() != nullptr; });
}

uint32_t KySession::getKypVersionAsync(const char *folder, const char *project, Kyvane2AsyncCall *call)
{
  return doGetKypVersion(folder, project, nullptr, call, Form::async);
}

uint32_t KySession::getKypVersion(const char *folder, const char *project, IKyvane2Binary **version)
{
  return doGetKypVersion(folder, project, version, nullptr, Form::blocking);
}

uint32_t KySession::doGetKypVersion(const char *folder, const char *project, IKyvane2Binary **out, Kyvane2AsyncCall *call,
  Form form)
{
  if (!given(folder) || !isPlainName(project) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  bool exists = false;
  const std::string path = findLocalKyp(folder, project, exists);
  if (!exists)
    return codeNotFound;
  return run<GetKypVersionAction>(
    kindGetKypVersion, call, form, [&](GetKypVersionAction &a) { return a.run(path); },
    [&](GetKypVersionAction &a) { takeObject(a, out); });
}

uint32_t KySession::getKypAsync(const char *project, Kyvane2AsyncCall *call)
{
  return doGetKyp(project, "", false, nullptr, call, Form::async);
}

uint32_t KySession::getKyp(const char *project, IKyvane2Binary **kyp)
{
  return doGetKyp(project, "", false, kyp, nullptr, Form::blocking);
}

uint32_t KySession::getKypAsync(const char *project, const char *tag, Kyvane2AsyncCall *call)
{
  return doGetKyp(project, tag, true, nullptr, call, Form::async);
}

uint32_t KySession::getKyp(const char *project, const char *tag, IKyvane2Binary **kyp)
{
  return doGetKyp(project, tag, true, kyp, nullptr, Form::blocking);
}

uint32_t KySession::doGetKyp(const char *p, const char *t, bool tagRequired, IKyvane2Binary **out, Kyvane2AsyncCall *call,
  Form form)
{
  if (!isPlainName(p) || (tagRequired && !given(t)) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string project(p), tag = text(t);
  return run<GetKypAction>(
    kindGetKyp, call, form, [&](GetKypAction &a) { return a.start(project, tag); },
    [&](GetKypAction &a) { takeObject(a, out); });
}

uint32_t KySession::checkNewerKypAsync(const char *folder, const char *project, const char *tag, Kyvane2AsyncCall *call)
{
  return doCheckNewerKyp(folder, project, tag, nullptr, call, Form::waitWithoutCall);
}

uint32_t KySession::checkNewerKyp(const char *folder, const char *project, const char *tag, IKyvane2Binary **kyp)
{
  return doCheckNewerKyp(folder, project, tag, kyp, nullptr, Form::blocking);
}

uint32_t KySession::doCheckNewerKyp(const char *folder, const char *p, const char *t, IKyvane2Binary **out,
  Kyvane2AsyncCall *call, Form form)
{
  if (!given(folder) || !isPlainName(p) || (form == Form::blocking && !out))
    return codeBadArgument;
  const std::string project(p), tag = text(t);
  bool exists = false;
  const std::string path = findLocalKyp(folder, project, exists); // missing: sent with an empty version
  return run<CheckNewerKypAction>(
    kindCheckNewerKyp, call, form, [&](CheckNewerKypAction &a) { return a.start(path, project, tag); },
    [&](CheckNewerKypAction &a) { takeObject(a, out); });
}

uint32_t KySession::getVersionAsync(const char *project, const char *tag, Kyvane2AsyncCall *call)
{
  return doGetVersion(project, tag, nullptr, call, Form::async);
}

uint32_t KySession::getVersion(const char *project, const char *tag, IKyvane2String **version)
{
  return doGetVersion(project, tag, version, nullptr, Form::blocking);
}

uint32_t KySession::doGetVersion(const char *p, const char *t, IKyvane2String **out, Kyvane2AsyncCall *call, Form form)
{
  if (!isPlainName(p) || !outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  const std::string project(p), tag = text(t);
  return run<GetVersionAction>(
    kindGetVersion, call, form, [&](GetVersionAction &a) { return a.start(project, tag); },
    [&](GetVersionAction &a) { takeObject(a, out); });
}

// ---- partner payments

uint32_t KySession::sarnothBuyGoldAsync(uint32_t amount, Kyvane2AsyncCall *call)
{
  return doSarnothBuyGold(amount, call, Form::async);
}

uint32_t KySession::sarnothBuyGold(uint32_t amount) { return doSarnothBuyGold(amount, nullptr, Form::blocking); }

uint32_t KySession::doSarnothBuyGold(uint32_t amount, Kyvane2AsyncCall *call, Form form)
{
  if (!amount || (form == Form::async && !call))
    return codeBadArgument;
  const std::string token = loginToken();
  return run<SarnothBuyGoldAction>(
    kindSarnothBuyGold, call, form, [&](SarnothBuyGoldAction &a) { return a.start(token, amount); }, noTake);
}

uint32_t KySession::sarnothPaymentConfAsync(Kyvane2AsyncCall *call)
{
  return doSarnothPaymentConf(nullptr, call, Form::async);
}

uint32_t KySession::sarnothPaymentConf(float *value) { return doSarnothPaymentConf(value, nullptr, Form::blocking); }

uint32_t KySession::doSarnothPaymentConf(float *out, Kyvane2AsyncCall *call, Form form)
{
  if (!outOrCall(call, out, form == Form::async))
    return codeBadArgument;
  return run<SarnothPaymentConfAction>(
    kindSarnothPaymentConf, call, form, [](SarnothPaymentConfAction &a) { return a.start(); },
    [&](SarnothPaymentConfAction &a) { *out = *static_cast<float *>(a.getResult()); });
}
