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

// Result codes a request reports besides libcurl's own. The first two are libcurl's numbers for
// the same thing, so libcurl's texts name them.
constexpr int32_t codeTimedOut = 28;      // the total limit ended the transfer, or the stall rule did
constexpr int32_t codeReplyTooLarge = 63; // the reply body passed the cap; what it had is freed
// A request that carries credentials was redirected to another scheme, host or port: it is not
// followed and nothing goes to that address.
constexpr int32_t codeRedirectRefused = 1001;

// libcurl's text for its codes, ours for codeRedirectRefused.
const char *resultText(int32_t code);

// Time limits: a total of 0 given to a factory takes the manager's default (which serves
// requests with small replies); noTimeLimit asks for none (file downloads), leaving the stall
// rule: less than stallBytesPerSecond for lowSpeedTime seconds ends the transfer.
constexpr int32_t defaultTotalTimeout = 60;
constexpr int32_t noTimeLimit = -1;
constexpr int32_t stallBytesPerSecond = 64;
// The default cap of a reply body kept in memory, far above any reply the services send.
constexpr uint64_t defaultMaxReplyBody = 64ull << 20;

struct FormPart
{
  std::string filename; // empty: a plain form field; else a file upload of that name
  Bytes data;
};
using PartMap = std::map<std::string, FormPart>;

// What a transfer takes from whoever runs it, read as the transfer starts. Whoever hands them
// over sets libcurl up when the transfer asks (prepareLibrary, before its first call into the
// library); the HTTP manager is the one that runs the library's requests.
class TransferSettings
{
public:
  // libcurl opened and set up; false when it cannot be (the transfer ends with failedInit).
  virtual bool prepareLibrary() { return true; }
  virtual std::string getUserAgentSuffix() = 0;
  // Keyed by the URL's host as KyUrl::getHost gives it; empty: libcurl's own CA store.
  virtual std::string getCaFile(const std::string &host) = 0;
  // Empty: the system resolver.
  virtual std::set<std::string> getDnsServers() = 0;
  // Traces libcurl's exchange into the log.
  virtual bool isVerbose() = 0;
  // Bytes a reply body may hold; 0: no cap.
  virtual uint64_t getMaxReplyBody() = 0;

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
  int32_t connectTimeout;     // seconds, 0: libcurl's default
  int32_t totalTimeout;       // seconds, 0 or less: none
  int32_t lowSpeedTime = 10;  // seconds below 64 bytes per second that abort the transfer
  uint64_t maxReplyBytes = 0; // cap of replyBody; 0: the settings' cap, read when the transfer starts
  // Also found from the fields, parts, headers and URL (credential names, a user part in the
  // URL); a raw body that holds one says so here. Such a request never follows a redirect to
  // another scheme, host or port.
  bool carriesCredentials = false;

  // What the transport notes while the reply comes in.
  struct ReplyState
  {
    std::string origin;          // scheme, host and port of the URL asked for; set when redirects are guarded
    std::string current;         // the URL the reply being read answers
    int32_t status = 0;          // of the reply being read
    bool tooLarge = false;       // the body passed maxReplyBytes
    std::string refusedRedirect; // a redirect not followed (guarded request)
  } reply;

  // Credentials in the request as it stands (before perform empties it).
  bool hasCredentials() const;

private:
  // A stop asked for before sending: logged and reported as libcurl's callback abort.
  bool endIfCancelled();
};
} // namespace KyHttp
