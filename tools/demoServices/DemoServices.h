#pragma once
// Local fake services of the maker, for tests and the demo: the account, store, single-sign-on
// and partner endpoints, the package master with its file host, on one HTTPS server at
// 127.0.0.1 with a test CA of its own (certificates for "localhost" and "127.0.0.1").
//
// Every endpoint is a row in a table of handlers: the standard modules add theirs at start,
// and more can be added with addEndpoint (a path) or addPrefixEndpoint (a path prefix). Every
// request is recorded (line, headers, body). A test may make any path answer something else
// for a while: a status word, an HTTP status, or any reply.

#include "DemoWire.h"

#include <TestCa.h>
#include <TestHttpServer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace demo
{
struct Account
{
  std::string login;
  std::string password;
  std::string nick;
  std::string userId;
  std::string tags; // comma-separated
  std::string lang = "en";
  int64_t tokenLifetime = 3600;
  bool omitTokenLifetime = false;
  std::string twoStepCode; // not empty: the password alone answers "2STEP"
  std::string frozenError; // not empty: sign-in answers "FROZEN" with this "error"
  double balance = 100;
  std::map<std::string, int32_t> purchases; // item id -> count
};

struct Item
{
  std::string id;
  std::string title;
  std::string url;
  std::string shortDesc;
  double price = 0;
  bool multiPurch = false;
};

// Where the file host keeps one copy of a package description.
struct Mirror
{
  enum State
  {
    good,
    corrupt, // served with one byte changed: its MD5 does not match
    broken   // answers HTTP 500
  };
  std::string path; // below /files/
  State state = good;
};

struct Package
{
  std::string project;
  std::string tag; // empty: the default tag
  std::string version;
  std::string kyp; // the description's bytes
  std::vector<Mirror> mirrors;
};

// What the package master's CDN configuration names for one project and tag.
struct CdnConf
{
  std::vector<std::string> trackers;
  std::vector<std::string> highSeeds;
  std::vector<std::pair<int64_t, std::string>> seeds; // tier, URL
  int64_t speedMin = -1;                              // negative: left out of the reply
  int64_t speedGood = -1;
};

struct Data
{
  std::map<std::string, Account> accounts; // by login
  std::map<std::string, Item> items;       // by id
  std::vector<Package> packages;
  // sign-in with platform credentials: "psn:<code>", "steam:<ticket>", "rqx:<id>:<token>",
  // "xbox:<token>", "nintendo:<token>" -> login
  std::map<std::string, std::string> external;
  std::map<std::string, std::string> tokens;          // login token -> login
  std::map<std::string, std::string> stokens;         // service token -> login (used once)
  std::map<std::string, std::string> shortTokens;     // single-sign-on token -> login
  std::map<std::string, std::string> twoStepRequests; // request id -> user id
  std::map<std::string, std::string> files;           // other files below /files/
  std::map<std::string, CdnConf> cdn;                 // by "<project>" or "<project>@<tag>"
  float paymentConf = 1.5f;
};

class Services
{
public:
  struct Call
  {
    const testhttp::Request &request;
    const Fields &fields;
    Services &services;
    // A field of the query or body; empty when absent.
    std::string field(const std::string &name) const;
  };
  using Handler = std::function<testhttp::Reply(const Call &)>;
  struct Endpoint
  {
    const char *path;
    Handler handler;
  };

  Services();
  ~Services();
  Services(const Services &) = delete;
  Services &operator=(const Services &) = delete;

  // Makes the CA and the server certificate in folder and starts listening. False with error().
  bool start(const std::string &folder);
  void stop();
  const std::string &error() const { return problem; }
  const std::string &caFile() const { return ca.caFile(); }
  uint16_t port() const { return server.port(); }
  // "localhost:port" (or another host name or address for the same server).
  std::string host(const std::string &name = "localhost") const;
  std::string url(const std::string &path, const std::string &name = "localhost") const;

  // ---- the endpoint table
  void addEndpoint(const std::string &path, Handler handler);
  void addPrefixEndpoint(const std::string &prefix, Handler handler);
  void addEndpoints(std::initializer_list<Endpoint> rows);

  // ---- answers in place of an endpoint's own: the next `times` requests (-1: every one)
  void answer(const std::string &path, const testhttp::Reply &reply, int times = -1);
  // A JSON reply {"status":word} plus the given members.
  void answerStatus(const std::string &path, const std::string &word, const Json &more = Json(), int times = -1);
  void answerHttpStatus(const std::string &path, int status, int times = -1);
  void clearAnswers();
  // The Content-Type of JSON replies: "application/json" (default) or, say, "text/html".
  void setJsonType(const std::string &type);

  // ---- what was asked
  std::vector<testhttp::Request> requests() const { return server.requests(); }
  std::vector<testhttp::Request> requestsTo(const std::string &path) const;
  bool waitForRequests(size_t count, int ms) const { return server.waitForRequests(count, ms); }
  void clearRequests() { server.clearRequests(); }
  testhttp::Server &http() { return server; }

  // ---- the data behind the endpoints; edit() runs f under the data lock
  template <class F>
  auto edit(F f)
  {
    std::lock_guard<std::mutex> g(lock);
    return f(data);
  }
  Account &addAccount(const std::string &login, const std::string &password);
  void addItem(const Item &item);
  // A package with one good mirror; returns the description's bytes.
  std::string addPackage(const std::string &project, const std::string &tag, const std::string &version,
    size_t mirrorCount = 1);
  void setMirrorState(const std::string &project, const std::string &tag, size_t mirror, Mirror::State state);
  void linkExternal(const std::string &key, const std::string &login);
  // The CDN configuration of a project and tag (an empty tag is the default one).
  void setCdnConf(const std::string &project, const std::string &tag, const CdnConf &conf);
  // A package whose description is given whole (a real one, made of the game's files).
  void addPackageKyp(const std::string &project, const std::string &tag, const std::string &version, const std::string &kyp);

  // ---- replies the modules build (callers hold the data lock)
  testhttp::Reply json(const Json &body) const;
  testhttp::Reply status(const std::string &word) const;
  static testhttp::Reply plain(const std::string &text);
  // The sign-in reply of an account, with a new login token.
  testhttp::Reply signedIn(Account &account);
  Account *byToken(const std::string &token);
  // Under the data lock: f(the account the request's "token" names), or "LOGINERROR".
  testhttp::Reply forToken(const Call &call, const std::function<testhttp::Reply(Account &)> &f);

  std::mutex lock; // guards data
  Data data;

private:
  testhttp::Reply dispatch(const testhttp::Request &request);
  std::string addPackageWith(const std::string &project, const std::string &tag, const std::string &version,
    const std::string &kyp, size_t mirrorCount);

  struct Answer
  {
    testhttp::Reply reply;
    int times;
  };
  testhttp::TestCa ca;
  testhttp::Server server;
  std::string problem;
  std::string jsonType = "application/json";
  std::map<std::string, Handler> exact;
  std::map<std::string, Handler> prefixes;
  std::map<std::string, Answer> answers;
  mutable std::mutex tableLock; // guards the tables, answers and jsonType
};

// The standard modules; start() adds them.
void addAccountEndpoints(Services &services);
void addStoreEndpoints(Services &services);
void addPackageMasterEndpoints(Services &services);
void addCdnEndpoints(Services &services);
void addNewsEndpoints(Services &services);
} // namespace demo
