#pragma once
// The launcher's door to civetweb: a small HTTP server that listens on 127.0.0.1 only, hands
// every plain request to one handler and every websocket message (on any path) to another.
// A request the handler does not answer gets 404; no file is ever served from disk.
#include <functional>
#include <stddef.h>
#include <stdint.h>
#include <string>

class LocalHttpServer
{
public:
  // One connection, valid during a handler's call.
  class Connection
  {
  public:
    explicit Connection(void *conn) : conn(conn) {}
    // The bytes written, 0 when the connection was closed, negative on error.
    int write(const void *data, size_t size);
    int writeText(const std::string &text) { return write(text.data(), text.size()); }
    // One websocket text frame.
    int websocketText(const std::string &text);

  private:
    void *conn;
  };

  struct Request
  {
    std::string path; // without the query
    bool hasQuery = false;
    std::string query;
  };

  // True when it answered the request; false makes the server answer 404.
  using RequestHandler = std::function<bool(Connection &, const Request &)>;
  // True keeps the websocket open.
  using WebsocketHandler = std::function<bool(Connection &, int bits, const char *data, size_t size)>;

  LocalHttpServer() = default;
  ~LocalHttpServer() { stop(); }
  LocalHttpServer(const LocalHttpServer &) = delete;
  LocalHttpServer &operator=(const LocalHttpServer &) = delete;

  // Listens on 127.0.0.1:port (0: a free port). False, with a log line, when it cannot.
  bool start(int port, RequestHandler onRequest, WebsocketHandler onWebsocketData);
  // Returns once every handler call has ended.
  void stop();
  bool isRunning() const { return context != nullptr; }
  // The port listened on; 0 when not running.
  int port() const { return listeningPort; }

private:
  static int beginRequest(void *conn);
  static int websocketData(void *conn, int bits, char *data, size_t size, void *self);

  void *context = nullptr;
  int listeningPort = 0;
  RequestHandler onRequest;
  WebsocketHandler onWebsocket;
};
