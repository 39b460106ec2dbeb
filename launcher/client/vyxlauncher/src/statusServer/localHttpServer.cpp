#include "internal/localHttpServer.h"

#include <debug/vx_log.h>

#include <civetweb.h>

#include <string.h>
#include <strings.h>

namespace
{
// A websocket upgrade is left to civetweb, which hands its frames to the websocket handler.
bool is_websocket_upgrade(mg_connection *conn)
{
  const char *upgrade = mg_get_header(conn, "Upgrade");
  return upgrade && strcasecmp(upgrade, "websocket") == 0;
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

bool LocalHttpServer::start(int port, RequestHandler request, WebsocketHandler websocket)
{
  if (context)
    return true;
  onRequest = std::move(request);
  onWebsocket = std::move(websocket);
  mg_callbacks callbacks;
  memset(&callbacks, 0, sizeof(callbacks));
  callbacks.begin_request = [](mg_connection *conn) { return beginRequest(conn); };
  // Only 127.0.0.1 and no document root: nothing but what the handlers answer.
  const std::string ports = "127.0.0.1:" + std::to_string(port);
  const char *options[] = {"listening_ports", ports.c_str(), "num_threads", "8", "enable_directory_listing", "no", nullptr};
  mg_context *ctx = mg_start(&callbacks, this, options);
  if (!ctx)
  {
    logdbg("Status web server: couldn't listen on %s", ports);
    return false;
  }
  mg_set_websocket_handler(
    ctx, "**", nullptr, nullptr,
    [](mg_connection *conn, int bits, char *data, size_t size, void *self) {
      return websocketData(conn, bits, data, size, self);
    },
    nullptr, this);
  mg_server_port listening[4];
  memset(listening, 0, sizeof(listening));
  const int n = mg_get_server_ports(ctx, 4, listening);
  listeningPort = n > 0 ? listening[0].port : port;
  context = ctx;
  return true;
}

void LocalHttpServer::stop()
{
  if (!context)
    return;
  mg_stop(static_cast<mg_context *>(context));
  context = nullptr;
  listeningPort = 0;
}

int LocalHttpServer::beginRequest(void *c)
{
  mg_connection *conn = static_cast<mg_connection *>(c);
  if (is_websocket_upgrade(conn))
    return 0;
  LocalHttpServer *self = static_cast<LocalHttpServer *>(mg_get_user_data(mg_get_context(conn)));
  const mg_request_info *info = mg_get_request_info(conn);
  Request r;
  r.path = info && info->local_uri ? info->local_uri : "";
  r.hasQuery = info && info->query_string;
  r.query = r.hasQuery ? info->query_string : "";
  Connection connection(conn);
  if (self && self->onRequest && self->onRequest(connection, r))
    return 200;
  static const char notFound[] = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n"
                                 "Connection: close\r\n\r\nnot found\n";
  mg_write(conn, notFound, sizeof(notFound) - 1);
  return 404;
}

int LocalHttpServer::websocketData(void *c, int bits, char *data, size_t size, void *s)
{
  LocalHttpServer *self = static_cast<LocalHttpServer *>(s);
  // Control frames (close, ping, pong) are civetweb's own business.
  if ((bits & 0x0f) >= 0x8)
    return (bits & 0x0f) == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE ? 0 : 1;
  Connection connection(c);
  return self && self->onWebsocket && self->onWebsocket(connection, bits, data, size) ? 1 : 0;
}
