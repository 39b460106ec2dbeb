/*
 * Runs civetweb on the loopback address and filters what reaches the two handlers. Each request
 * first passes beginRequest, which checks Host, then the method, then either lets a websocket
 * upgrade go on to civetweb or calls the request handler. Accepted websockets are counted on
 * connect and on close, and their data frames go to the websocket handler. The handlers run on
 * civetweb's worker threads, so several calls may overlap; the port and the websocket count are
 * atomic for that reason.
 */
#include "internal/localHttpServer.h"

#include <debug/vx_log.h>

#include <civetweb.h>

#include <string.h>
#include <strings.h>
#include <vector>

namespace
{
// A websocket upgrade is left to civetweb, which hands its frames to the websocket handler.
bool is_websocket_upgrade(mg_connection *conn)
{
  const char *upgrade = mg_get_header(conn, "Upgrade");
  return upgrade && strcasecmp(upgrade, "websocket") == 0;
}

// A short answer that closes the connection; HEAD gets its headers only.
void answer(mg_connection *conn, int status, const char *reason, const char *extraHeaders, bool head)
{
  const std::string body = std::string(reason) + "\n";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                     extraHeaders + "Connection: close\r\n\r\n";
  if (!head)
    text += body;
  mg_write(conn, text.data(), text.size());
}

// "name:port" against the expected name, the name without regard to case.
bool names(const char *text, size_t len, const char *name, const std::string &port)
{
  const size_t n = strlen(name);
  return len == n + 1 + port.size() && strncasecmp(text, name, n) == 0 && text[n] == ':' &&
         memcmp(text + n + 1, port.data(), port.size()) == 0;
}

// The path decoded with its length: civetweb is told not to decode, since its C strings would
// end a path at a decoded NUL.
std::string decoded_path(const char *raw)
{
  if (!raw)
    return std::string();
  const int len = int(strlen(raw));
  // Decoding never lengthens a text, so the raw length plus a terminator is enough room.
  std::vector<char> out(size_t(len) + 1);
  const int n = mg_url_decode(raw, len, out.data(), int(out.size()), 0);
  // The string is built from the returned length, so a decoded NUL does not cut it: "/%00a" stays
  // three bytes and cannot pass for "/".
  return n < 0 ? std::string() : std::string(out.data(), size_t(n));
}
} // namespace

int LocalHttpServer::Connection::write(const void *data, size_t size)
{
  return mg_write(static_cast<mg_connection *>(conn), data, size);
}

int LocalHttpServer::Connection::websocketText(const std::string &text)
{
  return mg_websocket_write(static_cast<mg_connection *>(conn), MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
}

int LocalHttpServer::Connection::websocketClose(uint16_t code, const std::string &reason)
{
  // A close frame starts with the code, high byte first: 1013 is sent as 0x03 0xf5. With these two
  // bytes the reason may take 123 of the 125 bytes a control frame can carry.
  std::string payload{char(code >> 8), char(code & 0xff)};
  payload += reason.substr(0, 123);
  return mg_websocket_write(static_cast<mg_connection *>(conn), MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, payload.data(),
    payload.size());
}

bool LocalHttpServer::start(int port, RequestHandler request, WebsocketHandler websocket)
{
  // A second start while running keeps the first port and handlers and reports success.
  if (context)
    return true;
  // The handlers are stored before mg_start, since the worker threads may call beginRequest as
  // soon as it returns or earlier.
  onRequest = std::move(request);
  onWebsocket = std::move(websocket);
  websockets = 0;
  mg_callbacks callbacks;
  memset(&callbacks, 0, sizeof(callbacks));
  callbacks.begin_request = [](mg_connection *conn) { return beginRequest(conn); };
  // Only 127.0.0.1 and no document root: nothing but what the handlers answer.
  const std::string ports = "127.0.0.1:" + std::to_string(port);
  const std::string threads = std::to_string(WORKER_THREADS), idle = std::to_string(IDLE_MS),
                    wsIdle = std::to_string(WEBSOCKET_IDLE_MS);
  const char *options[] = {"listening_ports", ports.c_str(), "num_threads", threads.c_str(), "enable_directory_listing",
    "no", "decode_url", "no", "request_timeout_ms", idle.c_str(), "websocket_timeout_ms", wsIdle.c_str(),
    "enable_keep_alive", "no", nullptr};
  mg_context *ctx = mg_start(&callbacks, this, options);
  if (!ctx)
  {
    logdbg("Status web server: couldn't listen on %s", ports);
    return false;
  }
  mg_server_port listening[4];
  memset(listening, 0, sizeof(listening));
  const int n = mg_get_server_ports(ctx, 4, listening);
  // Asked back from civetweb because port 0 lets the system choose. Until this is stored,
  // addressedToUs refuses every request, as it has no port to compare with.
  listeningPort = n > 0 ? listening[0].port : port;
  mg_set_websocket_handler(
    ctx, "**", [](const mg_connection *conn, void *self) { return websocketConnect(conn, self); }, nullptr,
    [](mg_connection *conn, int bits, char *data, size_t size, void *self) {
      return websocketData(conn, bits, data, size, self);
    },
    [](const mg_connection *conn, void *self) { websocketClose(conn, self); }, this);
  context = ctx;
  return true;
}

void LocalHttpServer::stop()
{
  if (!context)
    return;
  // Waits for the worker threads, so the fields are reset only when no handler can still be using
  // them. A caller must not hold a lock that a handler needs.
  mg_stop(static_cast<mg_context *>(context));
  context = nullptr;
  listeningPort = 0;
}

bool LocalHttpServer::addressedToUs(const char *host) const
{
  const int p = listeningPort;
  if (!host || p <= 0)
    return false;
  const std::string port = std::to_string(p);
  const size_t len = strlen(host);
  if (names(host, len, "127.0.0.1", port) || names(host, len, "localhost", port))
    return true;
  // the port may be left out only when it is the scheme's own
  return p == 80 && (strcasecmp(host, "127.0.0.1") == 0 || strcasecmp(host, "localhost") == 0);
}

bool LocalHttpServer::ownOrigin(const char *origin) const
{
  if (!origin)
    return true; // not a browser's page: a browser always names the page's origin
  static const char scheme[] = "http://";
  if (strncasecmp(origin, scheme, sizeof(scheme) - 1) != 0)
    return false;
  return addressedToUs(origin + sizeof(scheme) - 1);
}

// A result other than 0 tells civetweb that the request has been answered here; with 0 it carries
// on itself.
int LocalHttpServer::beginRequest(void *c)
{
  mg_connection *conn = static_cast<mg_connection *>(c);
  LocalHttpServer *self = static_cast<LocalHttpServer *>(mg_get_user_data(mg_get_context(conn)));
  const mg_request_info *info = mg_get_request_info(conn);
  const char *method = info && info->request_method ? info->request_method : "";
  const bool head = strcmp(method, "HEAD") == 0;
  // Checked before everything else, so a request under a foreign host name learns nothing but 403.
  if (!self || !self->addressedToUs(mg_get_header(conn, "Host")))
  {
    answer(conn, 403, "Forbidden", "", head);
    return 403;
  }
  if (!head && strcmp(method, "GET") != 0)
  {
    answer(conn, 405, "Method Not Allowed", "Allow: GET, HEAD\r\n", false);
    return 405;
  }
  if (is_websocket_upgrade(conn))
  {
    if (head || !self->ownOrigin(mg_get_header(conn, "Origin")))
    {
      answer(conn, 403, "Forbidden", "", head);
      return 403;
    }
    // Refuses with a proper 503 while an HTTP answer is still possible; the binding check follows
    // in websocketConnect.
    if (self->websockets.load() >= MAX_WEBSOCKETS)
    {
      answer(conn, 503, "Service Unavailable", "", false);
      return 503;
    }
    return 0; // civetweb makes the handshake
  }
  Request r;
  r.path = decoded_path(info ? info->local_uri_raw : nullptr);
  r.hasQuery = info && info->query_string;
  r.query = r.hasQuery ? info->query_string : "";
  r.head = head;
  Connection connection(conn);
  if (self->onRequest && self->onRequest(connection, r))
    return 200;
  answer(conn, 404, "Not Found", "", head);
  return 404;
}

int LocalHttpServer::websocketConnect(const void *, void *s)
{
  // counted here, where civetweb takes the socket; the check before the handshake may race
  LocalHttpServer *self = static_cast<LocalHttpServer *>(s);
  // The add returns the count before it, so the 64th socket sees 63 and stays, while the next sees
  // 64, takes its own count back and is refused.
  if (self->websockets.fetch_add(1) >= MAX_WEBSOCKETS)
  {
    self->websockets.fetch_sub(1);
    return 1; // civetweb closes it
  }
  return 0;
}

void LocalHttpServer::websocketClose(const void *, void *s) { static_cast<LocalHttpServer *>(s)->websockets.fetch_sub(1); }

int LocalHttpServer::websocketData(void *c, int bits, char *data, size_t size, void *s)
{
  LocalHttpServer *self = static_cast<LocalHttpServer *>(s);
  // Control frames (close, ping, pong) are civetweb's own business.
  if ((bits & 0x0f) >= 0x8)
    return (bits & 0x0f) == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE ? 0 : 1;
  Connection connection(c);
  return self && self->onWebsocket && self->onWebsocket(connection, bits, data, size) ? 1 : 0;
}
