/*
 * Runs a fake HTTPS server that passes requests through a table of handlers, and keeps the
 * accounts, packages and tokens those handlers work on. start() fills the table from the standard
 * modules, makes the certificates and opens the server, whose fallback is dispatch(). That tries a
 * set answer first, then an exact path, then a prefix, and gives the handler a Call to build its
 * reply from. The mutex lock guards the data and tableLock the table, answers and JSON type; where
 * both are held, lock is taken first.
 */
#include "DemoServices.h"

namespace demo
{
namespace
{
// The modules every fake starts with; later services add a row here.
void (*const standardModules[])(
  Services &) = {&addAccountEndpoints, &addStoreEndpoints, &addPackageMasterEndpoints, &addCdnEndpoints, &addNewsEndpoints};
} // namespace

Services::Services() = default;

// The server must stop before the members go: the tables and tableLock are declared after it and
// so are destroyed before it, while its fallback still uses them through this.
Services::~Services() { stop(); }

// Endpoints and fallback are in place before the server listens, so the first request finds them.
// The modules assign their rows here, replacing a handler set earlier for the same path; to take
// over a standard path, add the handler after start().
bool Services::start(const std::string &folder)
{
  for (auto module : standardModules)
    module(*this);
  if (!ca.create(folder + "/ca"))
  {
    problem = ca.error();
    return false;
  }
  const testhttp::CertFiles cert = ca.issue("services", {{"localhost"}, {"127.0.0.1"}, false, ""});
  // An empty combined path is how a failed issue shows; the reason is then in the CA's error.
  if (cert.combined.empty())
  {
    problem = ca.error();
    return false;
  }
  server.setFallback([this](const testhttp::Request &r) { return dispatch(r); });
  testhttp::Server::Options options;
  options.certFile = cert.combined;
  if (!server.start(options))
  {
    problem = server.error();
    return false;
  }
  return true;
}

void Services::stop() { server.stop(); }

std::string Services::host(const std::string &name) const { return name + ":" + std::to_string(server.port()); }

std::string Services::url(const std::string &path, const std::string &name) const { return server.url(path, name); }

void Services::addEndpoint(const std::string &path, Handler handler)
{
  std::lock_guard<std::mutex> g(tableLock);
  exact[path] = std::move(handler);
}

void Services::addPrefixEndpoint(const std::string &prefix, Handler handler)
{
  std::lock_guard<std::mutex> g(tableLock);
  prefixes[prefix] = std::move(handler);
}

// Takes tableLock anew for each row through addEndpoint, so it must not be called with that mutex
// held. Of two rows with the same path the later one stays.
void Services::addEndpoints(std::initializer_list<Endpoint> rows)
{
  for (const Endpoint &row : rows)
    addEndpoint(row.path, row.handler);
}

std::string Services::Call::field(const std::string &name) const
{
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// Replaces an answer already set for the path, with its remaining count. With times 0 dispatch()
// passes over the entry and the endpoint answers as usual.
void Services::answer(const std::string &path, const testhttp::Reply &reply, int times)
{
  std::lock_guard<std::mutex> g(tableLock);
  answers[path] = Answer{reply, times};
}

void Services::answerStatus(const std::string &path, const std::string &word, const Json &more, int times)
{
  Json body = Json().str("status", word);
  const std::string extra = more.text();
  // splice the extra members in after "status"
  std::string text = body.text();
  // An empty object's text is the two characters "{}", which adds nothing. Otherwise the closing
  // brace of the first text and the opening one of the second give way to a comma: {"status":"X"}
  // and {"a":1} become {"status":"X","a":1}.
  if (extra.size() > 2)
    text = text.substr(0, text.size() - 1) + "," + extra.substr(1);
  testhttp::Reply reply;
  {
    // The block ends before answer() is called, which locks the same non-recursive mutex. The
    // content type is fixed here, so a later setJsonType does not change this answer.
    std::lock_guard<std::mutex> g(tableLock);
    reply.headers.push_back({"Content-Type", jsonType});
  }
  reply.body = text;
  answer(path, reply, times);
}

void Services::answerHttpStatus(const std::string &path, int code, int times)
{
  testhttp::Reply reply;
  reply.status = code;
  reply.body = "status " + std::to_string(code);
  answer(path, reply, times);
}

void Services::clearAnswers()
{
  std::lock_guard<std::mutex> g(tableLock);
  answers.clear();
}

void Services::setJsonType(const std::string &type)
{
  std::lock_guard<std::mutex> g(tableLock);
  jsonType = type;
}

std::vector<testhttp::Request> Services::requestsTo(const std::string &path) const
{
  std::vector<testhttp::Request> out;
  for (const testhttp::Request &r : server.requests())
    if (r.path() == path)
      out.push_back(r);
  return out;
}

testhttp::Reply Services::dispatch(const testhttp::Request &request)
{
  const std::string path = request.path();
  // The handler is copied out under tableLock and called after its release. Handlers build replies
  // with json(), which takes that mutex itself and would deadlock if it were still held.
  Handler handler;
  {
    std::lock_guard<std::mutex> g(tableLock);
    auto a = answers.find(path);
    if (a != answers.end() && a->second.times != 0)
    {
      testhttp::Reply reply = a->second.reply;
      // A positive count goes down with each use and the entry goes at zero; a negative one never
      // changes. With times 2, two requests get the answer and the third reaches the endpoint. The
      // reply was copied above because the erase destroys it.
      if (a->second.times > 0 && --a->second.times == 0)
        answers.erase(a);
      return reply;
    }
    // An exact path beats a prefix. The prefix loop has no break, so the last match stays; in the
    // map's order a longer prefix follows the shorter one it extends, so the longest match wins.
    auto e = exact.find(path);
    if (e != exact.end())
      handler = e->second;
    else
      for (const auto &p : prefixes)
        if (path.compare(0, p.first.size(), p.first) == 0)
          handler = p.second;
  }
  if (!handler)
  {
    testhttp::Reply reply;
    reply.status = 404;
    reply.body = "not found";
    return reply;
  }
  // Call holds references to this local and to the request, so a handler must not keep the Call
  // after it returns.
  const Fields fields = requestFields(request);
  return handler(Call{request, fields, *this});
}

// ---- data

Account &Services::addAccount(const std::string &login, const std::string &password)
{
  std::lock_guard<std::mutex> g(lock);
  Account &a = data.accounts[login];
  // Adding a login again resets the account to its defaults.
  a = Account();
  a.login = login;
  a.password = password;
  a.nick = login;
  // The entry already exists at this point and is counted, so the first account gets 1001.
  // signedIn sends this text as a bare JSON number, so it must stay numeric.
  a.userId = std::to_string(1000 + data.accounts.size());
  return a;
}

void Services::addItem(const Item &item)
{
  std::lock_guard<std::mutex> g(lock);
  data.items[item.id] = item;
}

std::string Services::addPackage(const std::string &project, const std::string &tag, const std::string &version,
  size_t mirrorCount)
{
  return addPackageWith(project, tag, version, makeKyp(project, version), mirrorCount);
}

void Services::addPackageKyp(const std::string &project, const std::string &tag, const std::string &version,
  const std::string &kyp)
{
  addPackageWith(project, tag, version, kyp, 1);
}

std::string Services::addPackageWith(const std::string &project, const std::string &tag, const std::string &version,
  const std::string &kyp, size_t mirrorCount)
{
  Package p;
  p.project = project;
  p.tag = tag;
  p.version = version;
  p.kyp = kyp;
  std::string base = project;
  if (!tag.empty())
    base += "-" + tag;
  base += "-" + version + ".kyp";
  // At least one mirror is made even for a count of 0, as the package master reads the first one
  // unconditionally. Project game, tag beta, version 1.2 gives "m0/game-beta-1.2.kyp", then
  // "m1/..." and so on.
  for (size_t i = 0; i < std::max<size_t>(mirrorCount, 1); i++)
  {
    std::string path(1, 'm');
    path += std::to_string(i);
    path += '/';
    p.mirrors.push_back(Mirror{path + base, Mirror::good});
  }
  std::lock_guard<std::mutex> g(lock);
  // One package per project and tag: a new version takes the old one's place, and its mirrors all
  // start as good again.
  for (Package &old : data.packages)
    if (old.project == project && old.tag == tag)
    {
      old = p;
      return p.kyp;
    }
  data.packages.push_back(p);
  return p.kyp;
}

// An unknown package or a mirror index past the end changes nothing and is not reported.
void Services::setMirrorState(const std::string &project, const std::string &tag, size_t mirror, Mirror::State state)
{
  std::lock_guard<std::mutex> g(lock);
  for (Package &p : data.packages)
    if (p.project == project && p.tag == tag && mirror < p.mirrors.size())
      p.mirrors[mirror].state = state;
}

void Services::setCdnConf(const std::string &project, const std::string &tag, const CdnConf &conf)
{
  std::lock_guard<std::mutex> g(lock);
  // The key must be built as the CDN endpoint builds it for its lookup: the project alone, or
  // "project@tag".
  data.cdn[tag.empty() ? project : project + "@" + tag] = conf;
}

void Services::linkExternal(const std::string &key, const std::string &login)
{
  std::lock_guard<std::mutex> g(lock);
  data.external[key] = login;
}

// ---- replies

testhttp::Reply Services::json(const Json &body) const
{
  testhttp::Reply reply;
  {
    std::lock_guard<std::mutex> g(tableLock);
    reply.headers.push_back({"Content-Type", jsonType});
  }
  reply.body = body.text();
  return reply;
}

testhttp::Reply Services::status(const std::string &word) const { return json(Json().str("status", word)); }

testhttp::Reply Services::plain(const std::string &text)
{
  testhttp::Reply reply;
  reply.headers.push_back({"Content-Type", "text/plain"});
  reply.body = text;
  return reply;
}

// The caller holds lock, since a token is added to data. Earlier tokens of the account stay valid,
// so it can have several at once.
testhttp::Reply Services::signedIn(Account &a)
{
  const std::string token = randomHex(16);
  data.tokens[token] = a.login;
  Json body;
  body.str("status", "OK").str("login", a.login).str("nick", a.nick).raw("user_id", a.userId).str("token", token);
  body.str("tags", a.tags).str("lang", a.lang);
  if (!a.omitTokenLifetime)
    body.integer("token_exp", a.tokenLifetime);
  return json(body);
}

// The caller holds lock. Null covers an empty token, an unknown one, and one whose login has no
// account.
Account *Services::byToken(const std::string &token)
{
  auto t = data.tokens.find(token);
  if (token.empty() || t == data.tokens.end())
    return nullptr;
  auto a = data.accounts.find(t->second);
  return a == data.accounts.end() ? nullptr : &a->second;
}
} // namespace demo

namespace demo
{
// f runs with lock held, so it may change the account and data freely but must not call
// addAccount, edit() or anything else that takes lock again. For a bad token f is not called.
testhttp::Reply Services::forToken(const Call &call, const std::function<testhttp::Reply(Account &)> &f)
{
  std::lock_guard<std::mutex> g(lock);
  Account *a = byToken(call.field("token"));
  return a ? f(*a) : status("LOGINERROR");
}
} // namespace demo
