#pragma once
// One HTTP request as callers describe it: method, URL, the source of its body (form fields,
// multipart parts or raw bytes), extra headers, an optional TLS client certificate, time limits
// and the callback that receives the outcome. Made once, performed once, destroyed.

#include <foundation/KyHttpCallback.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KyHttp
{
enum Method : int32_t
{
  POST = 0,
  GET = 1,
  HEAD = 2
};
// "POST", "GET", "HEAD"; empty for any other value.
const char *methodName(Method method);

using Bytes = std::vector<uint8_t>;
using StringMap = std::map<std::string, std::string>;

struct FormPart
{
  std::string filename; // empty: a plain form field; else a file upload of that name
  Bytes data;
};
using PartMap = std::map<std::string, FormPart>;

// What a transfer takes from whoever runs it, read as the transfer starts. Whoever hands them
// over has set libcurl up already; the HTTP manager is the one that runs the library's requests.
class TransferSettings
{
public:
  virtual std::string getUserAgentSuffix() = 0;
  // Keyed by the URL's host as KyUrl::getHost gives it; empty: libcurl's own CA store.
  virtual std::string getCaFile(const std::string &host) = 0;
  // Empty: the system resolver.
  virtual std::set<std::string> getDnsServers() = 0;
  // Traces libcurl's exchange into the log.
  virtual bool isVerbose() = 0;

protected:
  ~TransferSettings() = default;
};
// The process's HTTP manager's settings (the manager is made on first use).
TransferSettings &managerSettings();

class HttpReq
{
public:
  HttpReq(const std::string &url, Method method, int32_t connectTimeout, int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const StringMap &fields, Method method, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *callback);
  HttpReq(const std::string &url, const StringMap &fields, Method method, int32_t connectTimeout, int32_t totalTimeout,
    int32_t lowSpeedTime, IHttpCallback *callback);
  HttpReq(const std::string &url, const PartMap &parts, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *callback);
  HttpReq(const std::string &url, const Bytes &body, int32_t connectTimeout, int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const StringMap &fields, const StringMap &headers, Method method, int32_t connectTimeout,
    int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const PartMap &parts, const StringMap &headers, int32_t connectTimeout,
    int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const Bytes &body, const StringMap &headers, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *callback);
  HttpReq(const HttpReq &) = delete;
  HttpReq &operator=(const HttpReq &) = delete;

  // Asked before sending and inside the transfer's callbacks; another thread may set it.
  virtual bool isCancelled() const { return false; }
  virtual ~HttpReq() = default;

  // onStart, the transfer when it returned true, then onFinished.
  void run(TransferSettings &settings = managerSettings());
  // One transfer; every outcome goes to the callback. Empties fields, parts and body.
  void perform(TransferSettings &settings);

  // Header names compare without regard to ASCII case.
  bool hasHeader(const std::string &name) const;
  void removeHeader(const std::string &name);

  Method method;
  std::string url; // a GET's form is appended as its query only at send time
  StringMap fields;
  StringMap headers; // a name or value with CR, LF or NUL fails the request (code 43)
  PartMap parts;
  Bytes body;
  Bytes clientCert; // PEM
  Bytes clientKey;  // PEM; handed to libcurl in memory, never written to a file
  std::string keyPassword;
  IHttpCallback *callback;
  Bytes replyBody;
  Bytes replyHeaders;
  int32_t connectTimeout;    // seconds, 0: libcurl's default
  int32_t totalTimeout;      // seconds, 0: none
  int32_t lowSpeedTime = 10; // seconds below 64 bytes per second that abort the transfer

private:
  // A stop asked for before sending: logged and reported as libcurl's callback abort.
  bool endIfCancelled();
};
} // namespace KyHttp
