#pragma once
// The account session object behind the three public interfaces. Every operation is an
// action (KySessionActions.h) that occupies the slot of its kind while it exists.

#include "internal/KyServiceAddresses.h"

#include <session/Kyvane2Session.h>

#include <foundation/KyMutex.h>
#include <foundation/KyParserVal.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class KySession final : public IKyvane2Session, public IKyvane2UserProc, public IKyvane2ItemProc
{
public:
  using Bytes = std::vector<uint8_t>;
  using StringSet = std::set<std::string>;

  class AsyncAction;
  class AsyncHttpAction;
  class FailbackAction;
  class CommonLoginAction;
  class CommonVersionAction;
  class KypmasterAction;
  class LoginAction;
  class TwoStepLoginAction;
  class GetTwoStepCodeAction;
  class TokenLoginAction;
  class StokenLoginAction;
  class SsoStokenLoginAction;
  class NSwitchLoginAction;
  class PsnLoginAction;
  class SteamLoginAction;
  class RqxLoginAction;
  class XboxLoginAction;
  class XboxLinkAction;
  class SteamLinkTokenAction;
  class SarnothLoginAction;
  class BasicUserinfoAction;
  class RenewTokenAction;
  class GetStokenAction;
  class LoggedUrlAction;
  class SsoLoggedUrlAction;
  class PurchCountAction;
  class MultiPurchCountAction;
  class PurchaseAction;
  class ItemInfoAction;
  class MultiItemInfoAction;
  class OpenItemPageAction;
  class TagUserAction;
  class SarnothBuyGoldAction;
  class SarnothPaymentConfAction;
  class GetVersionAction;
  class CheckVersionAction;
  class GetKypVersionAction;
  class GetKypAction;
  class CheckNewerKypAction;

  // One slot per kind; 14 is not used.
  enum Kind : int
  {
    kindLogin = 0,
    kindBasicUserinfo = 1,
    kindPurchCount = 2,
    kindCheckVersion = 3,
    kindGetKyp = 4,
    kindGetKypVersion = 5,
    kindPurchase = 6,
    kindRenewToken = 7,
    kindItemInfo = 8,
    kindMultiItemInfo = 9,
    kindMultiPurchCount = 10,
    kindUserinfo = 11,
    kindOpenItemPage = 12,
    kindTokenLogin = 13,
    kindLoggedUrl = 15,
    kindPsnLogin = 16,
    kindGetStoken = 17,
    kindStokenLogin = 18,
    kindTwoStepLogin = 19,
    kindTagUser = 20,
    kindSarnothLogin = 21,
    kindGetVersion = 22,
    kindSteamLogin = 23,
    kindSarnothBuyGold = 24,
    kindSarnothPaymentConf = 25,
    kindSteamLinkToken = 26,
    kindRqxLogin = 27,
    kindCheckNewerKyp = 28,
    kindTwoStepCode = 29,
    kindSsoStokenLogin = 30,
    kindXboxLogin = 31,
    kindXboxLink = 32,
    kindSsoLoggedUrl = 33,
    kindNSwitchLogin = 34,
    kindCount = 35
  };

  // Which failback pair a kind's retry uses.
  enum class Failback
  {
    none,
    account,  // failbackEnabled with failbackAddress
    kypmaster // kypmasterFailbackEnabled with kypmasterFailbackAddress
  };
  struct KindInfo
  {
    int32_t callbackId;
    bool needsSignIn;
    Failback failback;
    bool refuseRestricted;
  };
  static const KindInfo &kindInfo(int kind);

  explicit KySession(const char *userAgentSuffix);

  // ---- IKyvane2Session
  void release() override;
  IKyvane2UserProc *getUserProc() override { return this; }
  IKyvane2ItemProc *getItemProc() override { return this; }
  uint32_t getState() override;
  uint32_t setIntOption(uint32_t kind, int32_t value) override;
  uint32_t setStringOption(uint32_t kind, const char *text) override;
  uint32_t setListOption(uint32_t kind, const char *const *list, uint32_t count) override;
  uint32_t login(const char *login, const char *password, bool client) override;
  uint32_t loginAsync(const char *login, const char *password, bool client, Kyvane2AsyncCall *call) override;
  uint32_t getTwoStepCodeAsync(Kyvane2AsyncCall *call) override;
  uint32_t getTwoStepCode(IKyvane2String **message) override;
  uint32_t twoStepLogin(const char *login, const char *password, const char *code, bool client) override;
  uint32_t twoStepLoginAsync(const char *login, const char *password, const char *code, bool client,
    Kyvane2AsyncCall *call) override;
  uint32_t psnLogin(const char *authCode, const char *game, int32_t issuer, const char *lang) override;
  uint32_t psnLoginAsync(const char *authCode, const char *game, int32_t issuer, const char *lang,
    Kyvane2AsyncCall *call) override;
  uint32_t nswitchLogin(const char *nintendoToken, const char *nick, const char *game) override;
  uint32_t nswitchLoginAsync(const char *nintendoToken, const char *nick, const char *game, Kyvane2AsyncCall *call) override;
  uint32_t steamLogin(bool link, const void *ticket, uint32_t ticketLen, int32_t appId, const char *nick, const char *lang,
    bool known) override;
  uint32_t steamLoginAsync(bool link, const void *ticket, uint32_t ticketLen, int32_t appId, const char *nick,
    const char *lang, bool known, Kyvane2AsyncCall *call) override;
  uint32_t rqxLogin(bool link, const char *rqxId, const char *rqxToken, const char *appId) override;
  uint32_t rqxLoginAsync(bool link, const char *rqxId, const char *rqxToken, const char *appId,
    Kyvane2AsyncCall *call) override;
  uint32_t xboxLogin(const char *xblToken, const char *game) override;
  uint32_t xboxLoginAsync(const char *xblToken, const char *game, Kyvane2AsyncCall *call) override;
  uint32_t tokenLogin(const char *token) override;
  uint32_t tokenLoginAsync(const char *token, Kyvane2AsyncCall *call) override;
  uint32_t stokenLogin(const char *stoken) override;
  uint32_t stokenLoginAsync(const char *stoken, Kyvane2AsyncCall *call) override;
  uint32_t ssoStokenLogin(const char *stoken) override;
  uint32_t ssoStokenLoginAsync(const char *stoken, Kyvane2AsyncCall *call) override;
  uint32_t sarnothLogin() override;
  uint32_t sarnothLoginAsync(Kyvane2AsyncCall *call) override;
  uint32_t getAuxValue() override;
  IKyvane2String *getAuxText() override;
  uint32_t steamLinkToken(const void *ticket, uint32_t ticketLen, int32_t appId, IKyvane2String **token) override;
  uint32_t steamLinkTokenAsync(const void *ticket, uint32_t ticketLen, int32_t appId, Kyvane2AsyncCall *call) override;
  uint32_t xboxLink(const char *login, const char *xblToken, const char *game) override;
  uint32_t xboxLinkAsync(const char *login, const char *xblToken, const char *game, Kyvane2AsyncCall *call) override;
  IKyvane2String *getToken() override;
  int64_t getTokenExpireTime() override;
  int64_t getTokenLifetime() override;
  uint32_t renewToken() override;
  uint32_t renewTokenAsync(Kyvane2AsyncCall *call) override;
  uint32_t getLoggedUrl(const char *retUrl, IKyvane2String **url, const char *host) override;
  uint32_t getLoggedUrlAsync(const char *retUrl, Kyvane2AsyncCall *call, const char *host) override;
  uint32_t getSsoLoggedUrl(const char *retUrl, IKyvane2String **url, const char *second, const char *service) override;
  uint32_t getSsoLoggedUrlAsync(const char *retUrl, Kyvane2AsyncCall *call, const char *second,
    const char *service) override;
  uint32_t getStoken(IKyvane2String **stoken) override;
  uint32_t getStokenAsync(Kyvane2AsyncCall *call) override;

  // ---- IKyvane2UserProc
  uint32_t getBasicUserinfo(IKyvane2UserInfo **info) override;
  uint32_t getBasicUserinfoAsync(Kyvane2AsyncCall *call) override;
  uint32_t getUserinfo(IKyvane2UserInfo **info) override;
  uint32_t getUserinfoAsync(Kyvane2AsyncCall *call) override;
  uint32_t tagUser(const char *tag) override;
  uint32_t tagUserAsync(const char *tag, Kyvane2AsyncCall *call) override;
  uint32_t tagUser(const char *const *tags, uint32_t count) override;
  uint32_t tagUserAsync(const char *const *tags, uint32_t count, Kyvane2AsyncCall *call) override;

  // ---- IKyvane2ItemProc
  uint32_t purchCount(const char *item, int32_t *count) override;
  uint32_t purchCountAsync(const char *item, Kyvane2AsyncCall *call) override;
  uint32_t multiPurchCount(const char *const *items, uint32_t count, IKyvane2ItemPurchases **purchases) override;
  uint32_t multiPurchCountAsync(const char *const *items, uint32_t count, Kyvane2AsyncCall *call) override;
  uint32_t purchase(const char *item, uint32_t payKind) override;
  uint32_t purchaseAsync(const char *item, uint32_t payKind, Kyvane2AsyncCall *call) override;
  uint32_t itemInfo(const char *item, IKyvane2ItemInfo **info) override;
  uint32_t itemInfoAsync(const char *item, Kyvane2AsyncCall *call) override;
  uint32_t openItemPage(const char *item) override;
  uint32_t openItemPageAsync(const char *item, Kyvane2AsyncCall *call) override;
  uint32_t multiItemInfo(const char *const *items, uint32_t count, IKyvane2ItemsInfo **infos) override;
  uint32_t multiItemInfoAsync(const char *const *items, uint32_t count, Kyvane2AsyncCall *call) override;
  uint32_t checkVersionAsync(const char *folder, const char *project, Kyvane2AsyncCall *call) override;
  uint32_t checkVersion(const char *folder, const char *project, bool *differs) override;
  uint32_t checkVersionAsync(const char *folder, const char *project, const char *tag, Kyvane2AsyncCall *call) override;
  uint32_t checkVersion(const char *folder, const char *project, const char *tag, bool *differs) override;
  uint32_t getKypVersionAsync(const char *folder, const char *project, Kyvane2AsyncCall *call) override;
  uint32_t getKypVersion(const char *folder, const char *project, IKyvane2Binary **version) override;
  uint32_t getKypAsync(const char *project, Kyvane2AsyncCall *call) override;
  uint32_t getKyp(const char *project, IKyvane2Binary **kyp) override;
  uint32_t getKypAsync(const char *project, const char *tag, Kyvane2AsyncCall *call) override;
  uint32_t getKyp(const char *project, const char *tag, IKyvane2Binary **kyp) override;
  uint32_t checkNewerKypAsync(const char *folder, const char *project, const char *tag, Kyvane2AsyncCall *call) override;
  uint32_t checkNewerKyp(const char *folder, const char *project, const char *tag, IKyvane2Binary **kyp) override;
  uint32_t getVersionAsync(const char *project, const char *tag, Kyvane2AsyncCall *call) override;
  uint32_t getVersion(const char *project, const char *tag, IKyvane2String **version) override;
  uint32_t sarnothBuyGoldAsync(uint32_t amount, Kyvane2AsyncCall *call) override;
  uint32_t sarnothBuyGold(uint32_t amount) override;
  uint32_t sarnothPaymentConfAsync(Kyvane2AsyncCall *call) override;
  uint32_t sarnothPaymentConf(float *value) override;

  // ---- operations the actions use (each takes the mutex)
  void storeLogin(const std::string &login, const std::string &nick, const std::string &userId, const std::string &token,
    const std::string &tags, const std::string &lang, int64_t lifetime);
  void storeRenewedToken(const std::string &token, int64_t lifetime);
  void setTags(const std::string &tags);
  void setTwoStepIds(const std::string &requestId, const std::string &userId);
  void twoStepIds(std::string &requestId, std::string &userId);
  void setSarnothPaymentConf(float value);
  float *sarnothPaymentConfCell() { return &sarnothPaymentConfValue; }
  float sarnothPaymentConfNow();
  // The address an option or its host gives now.
  std::string address(KyService::Address id);
  bool failbackOn(Failback which);
  std::string loginToken();

  // Discards every finished action nobody waits for.
  void reapFinishedActions();

  // ---- reply and address helpers
  static uint32_t statusWordToCode(const std::string &word);
  static uint32_t transportErrorToCode(int32_t curlCode);
  // The retry address: https on the failback address, then the action's path.
  static std::string makeFailbackUrl(const std::string &path, const std::string &address);
  // url with its host (and port) replaced by a failback "host[:port]": one port, never two.
  static std::string replaceHostAndPort(const std::string &url, const std::string &address);
  // folder/project.kyp; exists tells whether the file is there.
  static std::string findLocalKyp(const std::string &folder, const std::string &project, bool &exists);
  // A project name that may become part of a path: not empty, no '/' or '\', no leading '.'.
  static bool isPlainName(const char *name);
  // Reply words of the version and package master services.
  static constexpr uint32_t noWord = 0xfffe;
  static uint32_t plainReplyCode(const Bytes &reply);
  static uint32_t plainReplyText(const Bytes &reply, std::string &text);
  static std::string readLocalKypVersion(const std::string &path);
  static uint32_t compareVersionReply(const Bytes &reply, const std::string &localPath, bool &differs);
  // The parsed JSON reply and the code of its "status"; false when the bytes are no JSON.
  static bool parseStatus(const Bytes &reply, KyParserVal &root, uint32_t &code);

  KyMutex mutex;

private:
  ~KySession();

  template <class A>
  uint32_t create(Kind kind, IKyvane2SessionCB *callback, A *&out);
  enum class Form
  {
    blocking,
    async,
    waitWithoutCall // asynchronous with a record, else blocking without a result
  };
  template <class A, class Start, class Take>
  uint32_t run(Kind kind, Kyvane2AsyncCall *call, Form form, Start &&start, Take &&take);
  template <class A, class Start>
  uint32_t runAsync(Kind kind, Kyvane2AsyncCall *call, Start &&start);
  void discard(AsyncAction *action);

  // the bodies shared by the overloads and forms
  uint32_t doLogin(const char *login, const char *password, bool client, Kyvane2AsyncCall *call, Form form);
  uint32_t doTwoStepLogin(const char *login, const char *password, const char *code, bool client, Kyvane2AsyncCall *call,
    Form form);
  uint32_t doPsnLogin(const char *authCode, const char *game, int32_t issuer, const char *lang, Kyvane2AsyncCall *call,
    Form form);
  uint32_t startNSwitchLogin(Kyvane2AsyncCall *call, const std::string &nintendoToken, const std::string &game,
    const std::string &nick, const std::string &lang);
  uint32_t doSteamLogin(bool link, const void *ticket, uint32_t ticketLen, int32_t appId, const char *nick, const char *lang,
    bool known, Kyvane2AsyncCall *call, Form form);
  uint32_t doRqxLogin(bool link, const char *rqxId, const char *rqxToken, const char *appId, Kyvane2AsyncCall *call,
    Form form);
  uint32_t doXboxLogin(const char *xblToken, const char *game, Kyvane2AsyncCall *call, Form form);
  template <class A>
  uint32_t doTokenKindLogin(Kind kind, const char *token, Kyvane2AsyncCall *call, Form form);
  uint32_t doSarnothLogin(Kyvane2AsyncCall *call, Form form);
  uint32_t doSteamLinkToken(const void *ticket, uint32_t ticketLen, int32_t appId, IKyvane2String **token,
    Kyvane2AsyncCall *call, Form form);
  uint32_t doXboxLink(const char *login, const char *xblToken, const char *game, Kyvane2AsyncCall *call, Form form);
  uint32_t doRenewToken(Kyvane2AsyncCall *call, Form form);
  uint32_t doLoggedUrl(const char *retUrl, IKyvane2String **url, const char *host, Kyvane2AsyncCall *call, Form form);
  uint32_t doSsoLoggedUrl(const char *retUrl, IKyvane2String **url, const char *second, const char *service,
    Kyvane2AsyncCall *call, Form form);
  uint32_t doGetStoken(IKyvane2String **stoken, Kyvane2AsyncCall *call, Form form);
  uint32_t doUserinfo(Kind kind, IKyvane2UserInfo **info, Kyvane2AsyncCall *call, Form form);
  uint32_t doTagUser(const char *const *tags, uint32_t count, Kyvane2AsyncCall *call, Form form);
  uint32_t doPurchCount(const char *item, int32_t *count, Kyvane2AsyncCall *call, Form form);
  uint32_t doMultiPurchCount(const char *const *items, uint32_t count, IKyvane2ItemPurchases **purchases,
    Kyvane2AsyncCall *call, Form form);
  uint32_t doPurchase(const char *item, uint32_t payKind, Kyvane2AsyncCall *call, Form form);
  uint32_t doItemInfo(const char *item, IKyvane2ItemInfo **info, Kyvane2AsyncCall *call, Form form);
  uint32_t doOpenItemPage(const char *item, Kyvane2AsyncCall *call, Form form);
  uint32_t doMultiItemInfo(const char *const *items, uint32_t count, IKyvane2ItemsInfo **infos, Kyvane2AsyncCall *call,
    Form form);
  uint32_t doCheckVersion(const char *folder, const char *project, const char *tag, bool tagRequired, bool *differs,
    Kyvane2AsyncCall *call, Form form);
  uint32_t doGetKypVersion(const char *folder, const char *project, IKyvane2Binary **version, Kyvane2AsyncCall *call,
    Form form);
  uint32_t doGetKyp(const char *project, const char *tag, bool tagRequired, IKyvane2Binary **kyp, Kyvane2AsyncCall *call,
    Form form);
  uint32_t doCheckNewerKyp(const char *folder, const char *project, const char *tag, IKyvane2Binary **kyp,
    Kyvane2AsyncCall *call, Form form);
  uint32_t doGetVersion(const char *project, const char *tag, IKyvane2String **version, Kyvane2AsyncCall *call, Form form);
  uint32_t doSarnothBuyGold(uint32_t amount, Kyvane2AsyncCall *call, Form form);
  uint32_t doSarnothPaymentConf(float *value, Kyvane2AsyncCall *call, Form form);

  AsyncAction *actions[kindCount] = {};
  std::string userAgentSuffix;
  std::string loginName;
  std::string nick;
  std::string userId;
  std::string token;
  std::string tags;
  std::string lang;
  int64_t tokenExpireTime = 0;
  int64_t tokenLifetime = 0;
  // address settings: an address set on its own, else its host's
  std::string hosts[KyService::hostCount];
  std::string addresses[KyService::addressCount];
  bool addressSet[KyService::addressCount] = {};
  std::string auxText;
  std::string twoStepRequestId;
  std::string twoStepUserId;
  uint32_t state = 0;
  uint32_t auxValue = 0;
  float sarnothPaymentConfValue = 0;
  int32_t sessionConnectTimeout = 0;
  int32_t sessionTotalTimeout = 0;
  bool failbackEnabled = true;
  bool kypmasterFailbackEnabled = true;
};
