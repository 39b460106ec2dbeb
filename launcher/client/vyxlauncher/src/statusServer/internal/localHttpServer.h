#pragma once
// The launcher's door to civetweb: a small HTTP server that listens on 127.0.0.1 only, hands
// every plain request to one handler and every websocket message (on any path) to another.
// A request the handler does not answer gets 404; no file is ever served from disk.
//
// Any web page the user opens can make the browser talk to it, so it answers only requests
// addressed to it by name (Host 127.0.0.1:port or localhost:port: a foreign name is a DNS
// rebinding), takes websockets only from its own pages or from clients that name no origin,
// answers GET and HEAD only (405 for the rest), closes connections that stay idle, and keeps
// more workers than a page can plausibly hold open.
#include <atomic>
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
    // A websocket close frame with its status code and reason (at most 123 bytes).
    int websocketClose(uint16_t code, const std::string &reason);

  private:
    void *conn;
  };

  struct Request
  {
    std::string path; // without the query, decoded whole (a %00 stays a byte of it)
    bool hasQuery = false;
    std::string query; // as sent
    bool head = false; // HEAD: the answer's headers only
  };

  // Workers: each connection, idle or websocket, holds one while it lasts.
  static constexpr int WORKER_THREADS = 192;
  // Websockets open at once; further ones are refused (503).
  static constexpr int MAX_WEBSOCKETS = 64;
  // A connection that has not sent its whole request within this is closed.
  static constexpr int IDLE_MS = 2000;
  // A websocket that sends nothing for this long is closed (the page asks every second).
  static constexpr int WEBSOCKET_IDLE_MS = 10000;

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
  static int websocketConnect(const void *conn, void *self);
  static void websocketClose(const void *conn, void *self);
  static int websocketData(void *conn, int bits, char *data, size_t size, void *self);
  // Host names this server, and Origin (when given) is one of its own pages.
  bool addressedToUs(const char *host) const;
  bool ownOrigin(const char *origin) const;

  void *context = nullptr;
  std::atomic<int> listeningPort{0};
  std::atomic<int> websockets{0};
  RequestHandler onRequest;
  WebsocketHandler onWebsocket;
};
