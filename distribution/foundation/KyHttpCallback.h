#pragma once
// How an HTTP request reports its outcome, and the two ready-made callbacks of blocking calls.
// Every operation receives first the request's URL. onFinished always comes last.

#include <foundation/KyEvent.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IHttpCallback
{
public:
  // False skips the transfer (onFinished still follows).
  virtual bool onStart(const std::string &url) = 0;
  // Once, after a reply with status 200 that onHeaders accepted.
  virtual void onData(const std::string &url, const std::vector<uint8_t> &body) = 0;
  // Once on failure: libcurl's code (KyHttpResults.h names those the libraries act on):
  // statusNotOk for a status other than 200, abortedByCallback or writeError when cancelled,
  // failedInit when no transfer could be made.
  virtual void onError(const std::string &url, int32_t code) = 0;
  virtual void onFinished(const std::string &url) = 0;
  virtual void onProgress(const std::string &url, int32_t percent);
  // After a reply with status 200, before onData; false suppresses onData.
  virtual bool onHeaders(const std::string &url, const std::map<std::string, std::string> &headers);

protected:
  // Callbacks are owned by their users, never deleted through this interface.
  ~IHttpCallback() = default;
};

// Blocking calls: the reply body goes to a caller's byte vector.
class KyHttpSimpleCb : public IHttpCallback
{
public:
  explicit KyHttpSimpleCb(std::vector<uint8_t> *out) : out(out) {}
  virtual ~KyHttpSimpleCb() = default;

  bool onStart(const std::string &url) override;
  void onData(const std::string &url, const std::vector<uint8_t> &body) override;
  void onError(const std::string &url, int32_t code) override;
  void onFinished(const std::string &url) override;

  bool ok = false;
  std::vector<uint8_t> *out;
  uint32_t code = 0;
  KyEvent done;
};

// Blocking calls: the reply body goes, bytes as they are, to a caller's string.
class KyHttpSimpleCbString : public IHttpCallback
{
public:
  explicit KyHttpSimpleCbString(std::string *out) : out(out) {}
  virtual ~KyHttpSimpleCbString() = default;

  bool onStart(const std::string &url) override;
  void onData(const std::string &url, const std::vector<uint8_t> &body) override;
  void onError(const std::string &url, int32_t code) override;
  void onFinished(const std::string &url) override;

  bool ok = false;
  std::string *out;
  KyEvent done;
};
