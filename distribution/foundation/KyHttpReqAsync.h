#pragma once
// A request with a worker thread of its own. Its stop event is the request's cancel flag.
// Made by the HTTP manager's factories; deleting it stops and waits for its thread.

#include <foundation/KyHttpReq.h>
#include <foundation/KyThread.h>

namespace KyHttp
{
class HttpReqAsync : public HttpReq, public KyBetterThread
{
public:
  // One constructor per request kind, with the arguments of HttpReq's; the thread is named after the URL.
  template <typename... Args>
  explicit HttpReqAsync(const std::string &url, Args &&...args) :
    HttpReq(url, std::forward<Args>(args)...), KyBetterThread(url.c_str())
  {}
  ~HttpReqAsync() override;

  // Handed over by the manager that starts the request; null: the process's manager's.
  TransferSettings *settings = nullptr;

  bool isCancelled() const override { return isStopRequested(); }
  // The worker thread: onStart, the transfer, onFinished.
  void run() override;
  // When the thread could not be created: tells the callback (onError 2, then onFinished) on
  // the calling thread, so nobody waits for a request that never runs.
  void reportStartFailure();
};
} // namespace KyHttp
