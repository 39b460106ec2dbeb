// The only file that includes civetweb's header.
#include "TestHttpServer.h"

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int testHttpSslCompatPresent(void);

namespace testhttp
{
// Gives the text after the first question mark: "/a?b=1?c" gives "b=1?c". No question mark gives
// an empty string.
std::string Request::query() const
{
  const size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Names compare without regard to case and the first match wins. An absent header and one with an
// empty value both give an empty string; headerCount tells them apart.
std::string Request::header(const std::string &name) const
{
  for (const Header &h : headers)
    if (strcasecmp(h.name.c_str(), name.c_str()) == 0)
      return h.value;
  return std::string();
}

size_t Request::headerCount(const std::string &name) const
{
  return size_t(std::count_if(headers.begin(), headers.end(),
    [&](const Header &h) { return strcasecmp(h.name.c_str(), name.c_str()) == 0; }));
}

// Shared by civetweb's worker threads and the thread that drives the server. The lock guards the
// fields from stopping to active; ctx, port, tls and error are handled without it by start and
// stop, so those two must not run at the same time.
struct Server::Impl
{
  mg_context *ctx = nullptr;
  uint16_t port = 0;
  bool tls = false;
  std::string error;

  mutable std::mutex lock;
  // One condition variable serves new requests, holds, releases and stopping. Each waiter
  // therefore tests its own condition, and wake-ups must use notify_all.
  mutable std::condition_variable changed;
  bool stopping = false;
  std::map<std::string, Handler> handlers;
  Handler fallback;
  std::vector<Request> requests;
  int held = 0;
  // A counter and not a flag: a held reply waits for a change from the number it saw, so one
  // release frees all replies waiting then and doesn't let later ones through.
  uint64_t releases = 0;
  int active = 0;

  // Waits up to ms or until the server stops; false when it stops.
  bool pause(int ms)
  {
    std::unique_lock<std::mutex> g(lock);
    // wait_for returns the final state of its condition, so the negation gives true when the time
    // ran out and false on a stop.
    return !changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  static int onRequest(mg_connection *conn);
  void serve(mg_connection *conn);
};

namespace
{
constexpr uint64_t maxPiece = 256 << 10;

int quietLog(const mg_connection *, const char *) { return 1; }

// mg_write may accept less than it was given, so the loop moves on by what was really written.
// False means that the connection failed, and the callers then drop the reply.
bool writeAll(mg_connection *conn, const char *data, size_t len)
{
  while (len > 0)
  {
    const size_t piece = std::min<size_t>(len, 1 << 20);
    const int n = mg_write(conn, data, piece);
    if (n <= 0)
      return false;
    data += n;
    len -= size_t(n);
  }
  return true;
}

const char *reasonOf(int status)
{
  switch (status)
  {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
  }
  // Codes not listed still get a phrase, which keeps the status line well formed.
  return "Status";
}

// Binds to port 0 so that the system picks a free port, reads the number back and closes the
// socket. Another process may take the port before civetweb binds it, which is why Server::start
// tries again with a new one. Returns 0 on failure.
uint16_t freePort()
{
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0)
    return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}
} // namespace

// Counts the reply as active around serve, which has many early returns; counting here covers them
// all. A nonzero result tells civetweb that the request has been answered.
int Server::Impl::onRequest(mg_connection *conn)
{
  Impl *self = static_cast<Impl *>(mg_get_request_info(conn)->user_data);
  {
    std::lock_guard<std::mutex> g(self->lock);
    self->active++;
  }
  self->serve(conn);
  {
    std::lock_guard<std::mutex> g(self->lock);
    self->active--;
  }
  self->changed.notify_all();
  return 200;
}

// Reads the entire request, records it, picks a handler and sends the reply in pieces. An early
// return simply ends the reply where it is, and the client sees the connection close.
void Server::Impl::serve(mg_connection *conn)
{
  const mg_request_info *ri = mg_get_request_info(conn);
  Request req;
  req.method = ri->request_method ? ri->request_method : "";
  req.target = ri->request_uri ? ri->request_uri : "";
  // civetweb delivers the query separately; joining it again makes target what the client asked
  // for, which query() takes apart.
  if (ri->query_string)
    req.target += std::string("?") + ri->query_string;
  req.version = ri->http_version ? ri->http_version : "";
  for (int i = 0; i < ri->num_headers; i++)
    req.headers.push_back(Header{ri->http_headers[i].name, ri->http_headers[i].value});
  req.tls = ri->is_ssl != 0;
  req.clientCert = ri->client_cert != nullptr;
  // civetweb leaves "Expect: 100-continue" to request handlers; without an answer the client
  // waits a second before it sends the body
  const char *expect = mg_get_header(conn, "Expect");
  if (expect && strcasecmp(expect, "100-continue") == 0 && req.version == "1.1")
    mg_printf(conn, "HTTP/1.1 100 Continue\r\n\r\n");
  // civetweb's worker stacks are small: buffers live on the heap
  std::vector<char> buf(65536);
  for (;;)
  {
    const int n = mg_read(conn, buf.data(), buf.size());
    // Zero is the end of the body and a negative value an error; either way the bytes read so far
    // are kept with the request.
    if (n <= 0)
      break;
    req.body.append(buf.data(), size_t(n));
  }

  // The handler is copied under the lock but called after it is let go, so it may call Server
  // methods that take the lock, and a slow one doesn't hold up other requests.
  Handler handler;
  {
    std::lock_guard<std::mutex> g(lock);
    // Recorded before the handler runs, so waitForRequests can return while the reply is still to
    // be sent.
    requests.push_back(req);
    auto it = handlers.find(req.path());
    handler = it != handlers.end() ? it->second : fallback;
  }
  changed.notify_all();
  Reply reply;
  if (handler)
    reply = handler(req);
  else
  {
    reply.status = 404;
    reply.body = "not found";
  }

  // The delay comes before the first byte of the head; a stop during it ends the request with no
  // reply.
  if (reply.delayMs > 0 && !pause(reply.delayMs))
    return;
  // A nonzero generatedSize takes precedence over the body text.
  const uint64_t size = reply.generatedSize ? reply.generatedSize : reply.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
  for (const Header &h : reply.headers)
    head += h.name + ": " + h.value + "\r\n";
  if (!reply.location.empty())
    head += "Location: " + reply.location + "\r\n";
  if (reply.bigHeaderBytes)
    head += "X-Big: " + std::string(reply.bigHeaderBytes, 'a') + "\r\n";
  // The announced length affects only this header. A 5-byte body with announcedLength 10 is sent
  // as 5 bytes under "Content-Length: 10", which lets a test act out a cut transfer.
  if (!reply.noLength)
    head +=
      "Content-Length: " + std::to_string(reply.announcedLength >= 0 ? uint64_t(reply.announcedLength) : size) + "\r\n";
  head += "Connection: close\r\n\r\n";
  // A HEAD request gets the same head, length included, and no body.
  if (!writeAll(conn, head.data(), head.size()) || req.method == "HEAD")
    return;

  // generated bodies are sent from one buffer holding a period and a piece of the pattern
  static const std::string pattern = [] {
    // A piece starts less than one period into the buffer and is at most maxPiece long, so this
    // size covers each possible piece. It is built once and then shared by the workers.
    std::string p(size_t(patternPeriod + maxPiece), ' ');
    for (size_t i = 0; i < p.size(); i++)
      p[i] = patternByte(i);
    return p;
  }();
  uint64_t sent = 0;
  while (sent < size)
  {
    uint64_t n = std::min<uint64_t>(size - sent, maxPiece);
    if (reply.trickleBytes)
      n = std::min<uint64_t>(n, reply.trickleBytes);
    // Cuts the piece so that sending stops exactly at the hold point. With size 600000, holdAfter
    // 300000 and no trickle the pieces are 262144 and 37856, then the hold, then 262144 and 37856
    // again.
    if (sent < reply.holdAfter)
      n = std::min<uint64_t>(n, reply.holdAfter - sent);
    const char *from = reply.generatedSize ? pattern.data() + sent % patternPeriod : reply.body.data() + sent;
    if (!writeAll(conn, from, size_t(n)))
      return;
    sent += n;
    // holdAfter 0 never holds, since at least one byte has been sent by now; neither does a hold
    // point at the very end.
    if (sent == reply.holdAfter && sent < size)
    {
      std::unique_lock<std::mutex> g(lock);
      held++;
      // Read under the same lock that announces the hold, so a release that follows the
      // announcement can't be missed.
      const uint64_t seen = releases;
      changed.notify_all();
      // Unless released, the reply goes on by itself after 30 seconds, so a forgotten release
      // doesn't block it forever.
      changed.wait_for(g, std::chrono::seconds(30), [&] { return stopping || releases != seen; });
      if (stopping)
        return;
    }
    if (reply.trickleBytes && reply.trickleMs > 0 && sent < size && !pause(reply.trickleMs))
      return;
  }
}

Server::Server() : impl(new Impl) {}

// The workers use a bare pointer to impl, so they must have ended before it is freed.
Server::~Server() { stop(); }

bool Server::start(const Options &options)
{
  // Library set-up is done once per process, however many servers are started.
  static std::once_flag once;
  std::call_once(once, [] {
    (void)testHttpSslCompatPresent();
    mg_init_library(MG_FEATURES_TLS);
  });
  // Starting again ends the running server first. Handlers and recorded requests are kept, but the
  // port is chosen anew.
  stop();
  impl->tls = !options.certFile.empty();
  mg_callbacks callbacks{};
  callbacks.begin_request = &Impl::onRequest;
  callbacks.log_message = &quietLog;
  const std::string threads = std::to_string(options.threads);
  for (int attempt = 0; attempt < 20 && !impl->ctx; attempt++)
  {
    const uint16_t port = freePort();
    if (!port)
      continue;
    // The "s" after the port number makes civetweb speak TLS on it.
    const std::string listen = "127.0.0.1:" + std::to_string(port) + (impl->tls ? "s" : "");
    // The list holds bare pointers into listen, threads and options, so those strings must live
    // until mg_start returns.
    std::vector<const char *> opts = {"listening_ports", listen.c_str(), "num_threads", threads.c_str(), "enable_keep_alive",
      "no", "request_timeout_ms", "30000"};
    if (impl->tls)
    {
      opts.insert(opts.end(), {"ssl_certificate", options.certFile.c_str(), "ssl_default_verify_paths", "no"});
      // Naming a client CA also makes a client certificate compulsory.
      if (!options.clientCaFile.empty())
        opts.insert(opts.end(), {"ssl_ca_file", options.clientCaFile.c_str(), "ssl_verify_peer", "yes"});
    }
    opts.push_back(nullptr);
    {
      std::lock_guard<std::mutex> g(impl->lock);
      // Cleared before mg_start, because a request can arrive at once and would otherwise be cut
      // short by a stop flag left from an earlier run.
      impl->stopping = false;
    }
    impl->ctx = mg_start(&callbacks, impl.get(), opts.data());
    if (impl->ctx)
      impl->port = port;
  }
  if (!impl->ctx)
  {
    impl->error = "civetweb did not start";
    return false;
  }
  return true;
}

// The flag goes up first to wake replies that are delayed, trickling or held; mg_stop waits for
// the workers and would otherwise wait for those pauses as well. Without a running server nothing
// happens.
void Server::stop()
{
  if (!impl->ctx)
    return;
  {
    std::lock_guard<std::mutex> g(impl->lock);
    impl->stopping = true;
  }
  impl->changed.notify_all();
  // civetweb's listener notices the stop only when its poll wakes (every two seconds): empty
  // connections wake it at once; any it still accepts close straight away
  std::atomic<bool> stopped{false};
  const uint16_t port = impl->port;
  std::thread poke([&] {
    while (!stopped)
    {
      const int s = socket(AF_INET, SOCK_STREAM, 0);
      if (s >= 0)
      {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        (void)connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        close(s);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  mg_stop(impl->ctx);
  // Set only after mg_stop has returned, since the listener may need waking until then. The join
  // must follow, because the thread uses local variables by reference.
  stopped = true;
  poke.join();
  // Makes a second stop do nothing and lets start enter its loop again.
  impl->ctx = nullptr;
}

uint16_t Server::port() const { return impl->port; }

bool Server::isTls() const { return impl->tls; }

std::string Server::url(const std::string &path, const std::string &host) const
{
  // The path is appended as it stands, so it should begin with a slash.
  return std::string(impl->tls ? "https://" : "http://") + host + ":" + std::to_string(impl->port) + path;
}

const std::string &Server::error() const { return impl->error; }

void Server::setReply(const std::string &path, const Reply &reply)
{
  // The handler keeps its own copy of the reply, so later changes to the caller's object have no
  // effect.
  setHandler(path, [reply](const Request &) { return reply; });
}

// Replaces an earlier handler for the path; a request that has already copied the old one finishes
// with it.
void Server::setHandler(const std::string &path, Handler handler)
{
  std::lock_guard<std::mutex> g(impl->lock);
  impl->handlers[path] = std::move(handler);
}

void Server::setFallback(Handler handler)
{
  std::lock_guard<std::mutex> g(impl->lock);
  impl->fallback = std::move(handler);
}

std::vector<Request> Server::requests() const
{
  std::lock_guard<std::mutex> g(impl->lock);
  return impl->requests;
}

size_t Server::requestCount() const
{
  std::lock_guard<std::mutex> g(impl->lock);
  return impl->requests.size();
}

// Counts what was recorded since the last clearRequests and returns true at once if that is
// already enough, so a request that came before the call isn't missed.
bool Server::waitForRequests(size_t count, int ms) const
{
  std::unique_lock<std::mutex> g(impl->lock);
  return impl->changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return impl->requests.size() >= count; });
}

void Server::clearRequests()
{
  std::lock_guard<std::mutex> g(impl->lock);
  impl->requests.clear();
}

bool Server::waitForHold(int ms) const
{
  std::unique_lock<std::mutex> g(impl->lock);
  return impl->changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return impl->held > 0; });
}

// Frees the replies held at this moment. A call with none waiting doesn't free a later hold, so a
// test should see waitForHold return true first.
void Server::release()
{
  {
    std::lock_guard<std::mutex> g(impl->lock);
    impl->releases++;
    impl->held = 0;
  }
  impl->changed.notify_all();
}

// Counts requests from their arrival until serve returns, including the time spent in a delay or a
// hold.
int Server::activeReplies() const
{
  std::lock_guard<std::mutex> g(impl->lock);
  return impl->active;
}
} // namespace testhttp
