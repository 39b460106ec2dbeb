#pragma once
// The frame of every session action: one result code and result object, a report to the
// caller's callback, and an event that is set while the action is not running.
//
// Requests report on their worker threads. An HTTP action counts the requests it sent (a retry
// or a second step is sent from inside the first request's report) and sets its event only when
// the last of them has finished, so nothing reaches an action after a waiter was woken and
// may have destroyed it.

#include "internal/KySession.h"

#include <foundation/KyEvent.h>
#include <foundation/KyHttpCallback.h>
#include <foundation/KyHttpManager.h>
#include <foundation/KyHttpReq.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Release functions of the result objects, for complete().
template <class Interface>
void releaseResult(void *result)
{
  static_cast<Interface *>(result)->release();
}

class KySession::AsyncAction
{
public:
  using ResultFree = void (*)(void *result);

  AsyncAction(KySession &session, int kind, IKyvane2SessionCB *callback);
  // Frees a result object that nobody took (an asynchronous call without callback).
  virtual ~AsyncAction();
  AsyncAction(const AsyncAction &) = delete;
  AsyncAction &operator=(const AsyncAction &) = delete;

  virtual void cancel() = 0;
  bool isRunning() const { return !event.isSet(); }
  void wait() { event.wait(-1); }

  // Stores code and result, then reports them. Only the first completion counts; a result that
  // comes with a later one is freed.
  void complete(uint32_t code, void *result = nullptr, ResultFree free = nullptr);
  // complete() with a result object that the receiver releases through its interface I.
  template <class I>
  void completeWith(uint32_t code, I *object)
  {
    complete(code, object, object ? &releaseResult<I> : nullptr);
  }
  bool isCompleted() const { return completed.load(); }
  uint32_t getCode() const { return code.load(); }
  void *getResult() const { return result; }
  // The blocking caller takes the result object over.
  void *takeResult();
  // The identity handed to callers and reports.
  void *handle() { return this; }

  KySession &session;
  const int kind;
  const int32_t callbackId;
  IKyvane2SessionCB *const callback;
  KyEvent event;
  // A public method still holds the action (between the factory and its hand-over or take-back):
  // discarding skips it. Guarded by the session mutex.
  bool owned = true;

private:
  std::atomic<bool> completed{false};
  std::atomic<uint32_t> code{0xffff};
  void *result = nullptr;
  ResultFree resultFree = nullptr;
};

class KySession::AsyncHttpAction : public AsyncAction, public IHttpCallback
{
public:
  using AsyncAction::AsyncAction;
  ~AsyncHttpAction() override = default;

  void cancel() override;

  bool onStart(const std::string &url) override;
  void onData(const std::string &url, const std::vector<uint8_t> &body) override { onReply(url, body); }
  // The transport error's code, no result.
  void onError(const std::string &url, int32_t code) override;
  void onFinished(const std::string &url) override;

  // The JSON "status" word's code, no result.
  virtual void onReply(const std::string &url, const Bytes &body);

protected:
  // Counts the request before the manager sees it (its report may come before make returns)
  // and keeps it for cancel. False when the manager gave no request.
  bool send(const std::function<KyHttp::HttpReqAsync *()> &make);
  // The start's way out when nothing could be sent: the action is finished.
  bool notStarted();
  // Sends make(manager, the address's URL) and returns true, or finishes the action: the tail
  // of every start.
  template <class Make>
  bool launch(KyService::Address address, Make make)
  {
    const std::string url = session.address(address);
    if (!send([&] { return make(KyHttp::Manager::instance(), url); }))
      return notStarted();
    return true;
  }
  // The common request: a url-encoded form POST.
  bool postForm(KyService::Address address, const KyHttp::StringMap &fields)
  {
    return launch(address, [&](KyHttp::Manager &m, const std::string &url) { return m.postForm(url, fields, this); });
  }

  std::mutex requestLock;
  KyHttp::HttpReqAsync *request = nullptr; // the newest request, for cancel
  int sent = 0;
  int ended = 0;
  bool cancelled = false;
};

class KySession::FailbackAction : public AsyncHttpAction
{
public:
  FailbackAction(KySession &session, int kind, IKyvane2SessionCB *callback);

  // Retries once through the failback address (not after a cancel, not for a retry).
  void onError(const std::string &url, int32_t code) override;
  void onReply(const std::string &url, const Bytes &body) override;

  std::atomic<bool> inFailback{false};
  bool failbackAllowed = false;
  KyService::Address failbackAddress = KyService::failbackAddress;
  std::string failbackPath;
  KyHttp::StringMap formFields;
  KyHttp::PartMap multipartParts;
  bool post = true;

protected:
  bool sendRetry(const std::string &where);
};

class KySession::CommonLoginAction : public FailbackAction
{
public:
  using FailbackAction::FailbackAction;

  void onReply(const std::string &url, const Bytes &body) override;
  // The status code; on "OK" the user is signed in with the reply's data.
  virtual uint32_t parseLoginReply(const Bytes &body);
  // "FROZEN" with an "error" naming a brute-force lock gives 12.
  virtual uint32_t onLoginFailure(const KyParserVal &reply, uint32_t code);
  virtual void onLoggedIn() {}

  bool refuseRestricted = false;

protected:
  // A form POST of formFields to the address, retried on failbackPath.
  bool postLogin(KyService::Address address, const char *path);
};

// Marks the two version actions; they take the package master's failback pair.
class KySession::CommonVersionAction
{};
