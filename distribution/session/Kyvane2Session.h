#pragma once
// The account session: sign-in of every kind, tokens and logged-in addresses (IKyvane2Session),
// user data and tags (IKyvane2UserProc), items, purchases, game versions and package
// descriptions (IKyvane2ItemProc). One object behind all three; it ends with release().
//
// Every operation returns a result code (Kyvane2Codes.h). A blocking form waits for its
// request and hands out its result on code 0. An asynchronous form returns 0 once its request
// runs, writes the action's handle into the call record, and reports (callback id, handle,
// code, result) to the record's callback later, on the thread that finished the request (for a
// few kinds during the call itself). A result object passed to a callback belongs to the
// receiver; with no callback the session frees it.
//
// Strings are zero-terminated; a required one gives code 2 when null or empty. At most one
// action of a kind runs at a time: another call of that kind gives code 1.

#include <session/Kyvane2Results.h>

#include <cstdint>

class IKyvane2SessionCB
{
public:
  // result: the result object (or, for purchase count, version check and payment value, a
  // pointer to the value, valid only during the call), or null.
  virtual void onActionDone(int32_t callbackId, void *handle, uint32_t code, void *result) = 0;

protected:
  ~IKyvane2SessionCB() = default;
};

// The caller's record of one asynchronous call; it need stay valid only during the call.
struct Kyvane2AsyncCall
{
  IKyvane2SessionCB *callback = nullptr; // may be null: the action then reports to nobody
  void *handle = nullptr;                // written on code 0; valid until the next call of any kind
};

class IKyvane2UserProc
{
public:
  virtual uint32_t getBasicUserinfo(IKyvane2UserInfo **info) = 0;
  virtual uint32_t getBasicUserinfoAsync(Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getUserinfo(IKyvane2UserInfo **info) = 0;
  virtual uint32_t getUserinfoAsync(Kyvane2AsyncCall *call) = 0;
  virtual uint32_t tagUser(const char *tag) = 0;
  virtual uint32_t tagUserAsync(const char *tag, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t tagUser(const char *const *tags, uint32_t count) = 0;
  virtual uint32_t tagUserAsync(const char *const *tags, uint32_t count, Kyvane2AsyncCall *call) = 0;

protected:
  ~IKyvane2UserProc() = default;
};

class IKyvane2ItemProc
{
public:
  virtual uint32_t purchCount(const char *item, int32_t *count) = 0;
  virtual uint32_t purchCountAsync(const char *item, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t multiPurchCount(const char *const *items, uint32_t count, IKyvane2ItemPurchases **purchases) = 0;
  virtual uint32_t multiPurchCountAsync(const char *const *items, uint32_t count, Kyvane2AsyncCall *call) = 0;
  // payKind: one of Kyvane2::pay*; any other value buys without naming a payment.
  virtual uint32_t purchase(const char *item, uint32_t payKind) = 0;
  virtual uint32_t purchaseAsync(const char *item, uint32_t payKind, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t itemInfo(const char *item, IKyvane2ItemInfo **info) = 0;
  virtual uint32_t itemInfoAsync(const char *item, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t openItemPage(const char *item) = 0;
  virtual uint32_t openItemPageAsync(const char *item, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t multiItemInfo(const char *const *items, uint32_t count, IKyvane2ItemsInfo **infos) = 0;
  virtual uint32_t multiItemInfoAsync(const char *const *items, uint32_t count, Kyvane2AsyncCall *call) = 0;

  // ---- the game update road. A project is a plain name (no '/', not starting with '.'); its
  // local package description is folder/project.kyp.
  // Whether the package master's current version differs from the local description's.
  virtual uint32_t checkVersionAsync(const char *folder, const char *project, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t checkVersion(const char *folder, const char *project, bool *differs) = 0;
  virtual uint32_t checkVersionAsync(const char *folder, const char *project, const char *tag, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t checkVersion(const char *folder, const char *project, const char *tag, bool *differs) = 0;
  // The version written in the local package description; no request.
  virtual uint32_t getKypVersionAsync(const char *folder, const char *project, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getKypVersion(const char *folder, const char *project, IKyvane2Binary **version) = 0;
  // The current package description, fetched through the package master and checked by MD5.
  virtual uint32_t getKypAsync(const char *project, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getKyp(const char *project, IKyvane2Binary **kyp) = 0;
  virtual uint32_t getKypAsync(const char *project, const char *tag, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getKyp(const char *project, const char *tag, IKyvane2Binary **kyp) = 0;
  // A package description newer than the local one (tag may be null; a null call waits).
  virtual uint32_t checkNewerKypAsync(const char *folder, const char *project, const char *tag, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t checkNewerKyp(const char *folder, const char *project, const char *tag, IKyvane2Binary **kyp) = 0;
  // The current version text of a project on a tag (null or empty: the default tag).
  virtual uint32_t getVersionAsync(const char *project, const char *tag, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getVersion(const char *project, const char *tag, IKyvane2String **version) = 0;

  virtual uint32_t sarnothBuyGoldAsync(uint32_t amount, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t sarnothBuyGold(uint32_t amount) = 0;
  virtual uint32_t sarnothPaymentConfAsync(Kyvane2AsyncCall *call) = 0;
  virtual uint32_t sarnothPaymentConf(float *value) = 0;

protected:
  ~IKyvane2ItemProc() = default;
};

class IKyvane2Session
{
public:
  // Stops what runs, waits for it and frees the session. Not from inside a report: the report's
  // own action would be waited for.
  virtual void release() = 0;
  virtual IKyvane2UserProc *getUserProc() = 0;
  virtual IKyvane2ItemProc *getItemProc() = 0;
  // Bit 0: signed in.
  virtual uint32_t getState() = 0;
  virtual uint32_t setIntOption(uint32_t kind, int32_t value) = 0;
  virtual uint32_t setStringOption(uint32_t kind, const char *text) = 0;
  virtual uint32_t setListOption(uint32_t kind, const char *const *list, uint32_t count) = 0;

  // client: name the device-id field "client" (else "declient").
  virtual uint32_t login(const char *login, const char *password, bool client) = 0;
  virtual uint32_t loginAsync(const char *login, const char *password, bool client, Kyvane2AsyncCall *call) = 0;
  // Asks the service to send the two-step code a login reply asked for (null call: waits).
  virtual uint32_t getTwoStepCodeAsync(Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getTwoStepCode(IKyvane2String **message) = 0;
  virtual uint32_t twoStepLogin(const char *login, const char *password, const char *code, bool client) = 0;
  virtual uint32_t twoStepLoginAsync(const char *login, const char *password, const char *code, bool client,
    Kyvane2AsyncCall *call) = 0;
  virtual uint32_t psnLogin(const char *authCode, const char *game, int32_t issuer, const char *lang) = 0;
  virtual uint32_t psnLoginAsync(const char *authCode, const char *game, int32_t issuer, const char *lang,
    Kyvane2AsyncCall *call) = 0;
  // The token and nick must not be null but may be empty.
  virtual uint32_t nswitchLogin(const char *nintendoToken, const char *nick, const char *game) = 0;
  virtual uint32_t nswitchLoginAsync(const char *nintendoToken, const char *nick, const char *game,
    Kyvane2AsyncCall *call) = 0;
  // link: send the session's login token along.
  virtual uint32_t steamLogin(bool link, const void *ticket, uint32_t ticketLen, int32_t appId, const char *nick,
    const char *lang, bool known) = 0;
  virtual uint32_t steamLoginAsync(bool link, const void *ticket, uint32_t ticketLen, int32_t appId, const char *nick,
    const char *lang, bool known, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t rqxLogin(bool link, const char *rqxId, const char *rqxToken, const char *appId) = 0;
  virtual uint32_t rqxLoginAsync(bool link, const char *rqxId, const char *rqxToken, const char *appId,
    Kyvane2AsyncCall *call) = 0;
  virtual uint32_t xboxLogin(const char *xblToken, const char *game) = 0;
  virtual uint32_t xboxLoginAsync(const char *xblToken, const char *game, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t tokenLogin(const char *token) = 0;
  virtual uint32_t tokenLoginAsync(const char *token, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t stokenLogin(const char *stoken) = 0;
  virtual uint32_t stokenLoginAsync(const char *stoken, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t ssoStokenLogin(const char *stoken) = 0;
  virtual uint32_t ssoStokenLoginAsync(const char *stoken, Kyvane2AsyncCall *call) = 0;
  // Not offered by the services: always code 0xffff.
  virtual uint32_t sarnothLogin() = 0;
  virtual uint32_t sarnothLoginAsync(Kyvane2AsyncCall *call) = 0;
  virtual uint32_t getAuxValue() = 0;
  virtual IKyvane2String *getAuxText() = 0;
  virtual uint32_t steamLinkToken(const void *ticket, uint32_t ticketLen, int32_t appId, IKyvane2String **token) = 0;
  virtual uint32_t steamLinkTokenAsync(const void *ticket, uint32_t ticketLen, int32_t appId, Kyvane2AsyncCall *call) = 0;
  virtual uint32_t xboxLink(const char *login, const char *xblToken, const char *game) = 0;
  virtual uint32_t xboxLinkAsync(const char *login, const char *xblToken, const char *game, Kyvane2AsyncCall *call) = 0;
  virtual IKyvane2String *getToken() = 0;
  virtual int64_t getTokenExpireTime() = 0;
  virtual int64_t getTokenLifetime() = 0;
  virtual uint32_t renewToken() = 0;
  virtual uint32_t renewTokenAsync(Kyvane2AsyncCall *call) = 0;
  // A web store address that signs the user in and goes on to retUrl. The service token in it
  // goes only to the configured store host: a host argument (may be null) or a return URL that
  // names another host never moves it elsewhere.
  virtual uint32_t getLoggedUrl(const char *retUrl, IKyvane2String **url, const char *host) = 0;
  virtual uint32_t getLoggedUrlAsync(const char *retUrl, Kyvane2AsyncCall *call, const char *host) = 0;
  virtual uint32_t getSsoLoggedUrl(const char *retUrl, IKyvane2String **url, const char *second, const char *service) = 0;
  virtual uint32_t getSsoLoggedUrlAsync(const char *retUrl, Kyvane2AsyncCall *call, const char *second,
    const char *service) = 0;
  virtual uint32_t getStoken(IKyvane2String **stoken) = 0;
  virtual uint32_t getStokenAsync(Kyvane2AsyncCall *call) = 0;

protected:
  ~IKyvane2Session() = default;
};

// A new session; a non-empty suffix is added to the user agent of every request.
IKyvane2Session *kyvane2CreateSession(const char *userAgentSuffix);
// Ends the HTTP layer: stops every request. Sessions are released before.
void kyvane2Shutdown();
