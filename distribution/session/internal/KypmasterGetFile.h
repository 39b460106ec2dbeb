#pragma once
// A package description fetched in two stages: the package master names the file's MD5 and an
// address, then the file is downloaded and handed over only when its MD5 matches. A failed
// download asks the package master again with the failed addresses listed as ignored, up to
// the maximum attempts; a package master that cannot be used is replaced once by the failback
// host.
//
// Once started the object owns itself: every request it makes reports to it, it counts the
// requests in flight, and the report that ends the last of them after the final result hands
// onFinished to the caller and deletes the object. So no report can delete it twice, whichever
// worker thread comes last.

#include <foundation/KyEvent.h>
#include <foundation/KyHttpCallback.h>
#include <foundation/KyHttpReq.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace KyHttp
{
class HttpReqAsync;
}

class KypmasterGetFile : public IHttpCallback
{
public:
  // Codes given to the caller's onError besides libcurl's.
  static constexpr int32_t codeNoItem = 78;
  static constexpr int32_t codeBadReply = 94;
  static constexpr int32_t codeAttemptsUsed = 95;

  explicit KypmasterGetFile(int32_t maxAttempts, const std::string &failbackAddress = std::string());
  // Only for an object that was never started, or whose start failed.
  virtual ~KypmasterGetFile();
  KypmasterGetFile(const KypmasterGetFile &) = delete;
  KypmasterGetFile &operator=(const KypmasterGetFile &) = delete;

  // The total time limit of every request, in seconds (0: the HTTP manager's); process-wide,
  // read when a request object starts.
  static void setTotalTimeout(int32_t seconds);
  static int32_t totalTimeoutSetting();
  // The total limit of the file download: none (KyHttp::noTimeLimit) until a caller sets the
  // limit of every request (the session's total time-out option), then that one.
  static void setFileTimeout(int32_t seconds);
  static int32_t fileTimeoutSetting();

  bool startGet(const std::string &address, const KyHttp::StringMap &form, IHttpCallback *callback);
  bool startPost(const std::string &address, const KyHttp::StringMap &form, IHttpCallback *callback);
  // False, with nothing sent and nothing reported, without a callback or when already started.
  bool start(const std::string &address, const KyHttp::StringMap &form, IHttpCallback *callback, bool usePost);
  // Ends the request with the cancelled code; no further request is made.
  void cancel();

  bool onStart(const std::string &url) override;
  void onData(const std::string &url, const std::vector<uint8_t> &body) override;
  void onError(const std::string &url, int32_t code) override;
  void onFinished(const std::string &url) override;
  void onProgress(const std::string &url, int32_t percent) override;
  bool onHeaders(const std::string &url, const std::map<std::string, std::string> &headers) override;

  bool checkStart(IHttpCallback *callback);

  // Set once the final result was handed to the callback.
  KyEvent done;

protected:
  // Asks the package master (the attempt counts) or ends with 95 when the attempts are used up.
  virtual void sendRequest();
  virtual void onMasterReply(const std::string &url, const std::vector<uint8_t> &body);
  // Switches to the failback host once; false when there is none or it was used.
  bool failback(const std::string &url);
  void downloadFile();
  // Hands the caller its one error.
  void finalError(const std::string &url, int32_t code);
  // Sends through the HTTP manager, counting the request while it runs; false when the object
  // was cancelled (the final error was then handed over).
  bool launch(bool downloading, const std::function<KyHttp::HttpReqAsync *()> &make);

  // All below are shared between the worker threads of successive requests.
  std::mutex lock;
  IHttpCallback *callback = nullptr;
  KyHttp::HttpReqAsync *current = nullptr;
  bool usePost = true;
  int32_t totalTimeout = 0;
  std::string failbackAddress;
  std::string address;
  KyHttp::StringMap form;
  std::map<std::string, std::string> fileHeaders;
  int32_t maxAttempts;
  int32_t attempts = 0;
  bool downloadStage = false;
  bool finished = false;
  bool failbackUsed = false;
  bool cancelled = false;
  std::string fileAddress;
  std::string expectedHash;
  std::set<std::string> ignored;
  int inFlight = 0;    // requests sent and not yet finished, plus one while start runs
  uint64_t newest = 0; // which launch `current` belongs to
};

// Takes every mirror address of the package master's reply and moves on among them at random
// instead of asking the package master again.
class KypmasterGetFileEx : public KypmasterGetFile
{
public:
  using KypmasterGetFile::KypmasterGetFile;

protected:
  void sendRequest() override;
  void onMasterReply(const std::string &url, const std::vector<uint8_t> &body) override;

  std::set<std::string> mirrors;
};
