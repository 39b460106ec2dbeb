#pragma once
// One HTTP request as callers describe it: method, URL, the source of its body (form fields,
// multipart parts or raw bytes), extra headers, an optional TLS client certificate, time limits
// and the callback that receives the outcome. Made once, performed once, destroyed.

#include <foundation/KyHttpCallback.h>

#include <cstdint>
#include <map>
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

class HttpReq
{
public:
  HttpReq(const std::string &url, Method method, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *callback);
  HttpReq(const std::string &url, const StringMap &fields, Method method, int32_t connectTimeout,
    int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const StringMap &fields, Method method, int32_t connectTimeout,
    int32_t totalTimeout, int32_t lowSpeedTime, IHttpCallback *callback);
  HttpReq(const std::string &url, const PartMap &parts, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *callback);
  HttpReq(const std::string &url, const Bytes &body, int32_t connectTimeout, int32_t totalTimeout,
    IHttpCallback *callback);
  HttpReq(const std::string &url, const StringMap &fields, const StringMap &headers, Method method,
    int32_t connectTimeout, int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const PartMap &parts, const StringMap &headers, int32_t connectTimeout,
    int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const std::string &url, const Bytes &body, const StringMap &headers, int32_t connectTimeout,
    int32_t totalTimeout, IHttpCallback *callback);
  HttpReq(const HttpReq &) = delete;
  HttpReq &operator=(const HttpReq &) = delete;

  // Asked before sending and inside the transfer's callbacks; another thread may set it.
  virtual bool isCancelled() const { return false; }
  virtual ~HttpReq() = default;

  // onStart, the transfer when it returned true, then onFinished.
  void run();
  // One transfer; every outcome goes to the callback. Empties fields, parts and body.
  void perform();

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
  int32_t connectTimeout; // seconds, 0: libcurl's default
  int32_t totalTimeout;   // seconds, 0: none
  int32_t lowSpeedTime = 10; // seconds below 64 bytes per second that abort the transfer
};
} // namespace KyHttp
