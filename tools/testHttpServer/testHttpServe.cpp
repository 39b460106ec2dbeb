// test_http_serve: the test server as a program, for demos and manual checks. Serves the files
// below a folder on 127.0.0.1 (GET and HEAD), over HTTPS with a freshly made test CA when asked,
// until SIGINT or SIGTERM.
//   test_http_serve --root DIR [--tls-dir DIR] [--port-file FILE]
// With --tls-dir the CA certificate is DIR/ca.pem (clients trust it with --cacert) and the
// server's certificate names localhost and 127.0.0.1.

#include "TestCa.h"
#include "TestHttpServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Names from the request line may only reach files below the root.
bool safeRelative(const std::string &path)
{
  if (path.empty() || path[0] != '/')
    return false;
  size_t start = 1;
  while (start <= path.size())
  {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == ".." || part.find('\0') != std::string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

const char usage_text[] = "usage: test_http_serve --root DIR [--tls-dir DIR] [--port-file FILE]\n"
                          "       test_http_serve --help\n";

int usage()
{
  fputs(usage_text, stderr);
  return 2;
}
} // namespace

int main(int argc, char **argv)
{
  std::string root, tlsDir, portFile;
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h")
      return fputs(usage_text, stdout), 0;
    if (i + 1 >= argc)
      return usage();
    if (a == "--root")
      root = argv[++i];
    else if (a == "--tls-dir")
      tlsDir = argv[++i];
    else if (a == "--port-file")
      portFile = argv[++i];
    else
      return usage();
  }
  if (root.empty())
    return usage();

  testhttp::Server::Options options;
  testhttp::TestCa ca;
  if (!tlsDir.empty())
  {
    if (!ca.create(tlsDir))
    {
      fprintf(stderr, "test CA: %s\n", ca.error().c_str());
      return 1;
    }
    const testhttp::CertFiles cert = ca.issue("server", {{"localhost"}, {"127.0.0.1"}, false, ""});
    if (cert.combined.empty())
    {
      fprintf(stderr, "server certificate: %s\n", ca.error().c_str());
      return 1;
    }
    options.certFile = cert.combined;
  }

  // Block the stop signals before the server's threads exist, so only sigwait sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  testhttp::Server server;
  server.setFallback([root](const testhttp::Request &req) {
    testhttp::Reply reply;
    const std::string path = req.path();
    if (req.method != "GET" && req.method != "HEAD")
      reply.status = 400;
    else if (!safeRelative(path))
      reply.status = 403;
    else
    {
      std::ifstream in(root + path, std::ios::binary);
      if (!in)
        reply.status = 404;
      else
        reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (reply.status != 200)
      reply.body = std::to_string(reply.status);
    return reply;
  });
  if (!server.start(options))
  {
    fprintf(stderr, "server: %s\n", server.error().c_str());
    return 1;
  }
  printf("serving %s at %s\n", root.c_str(), server.url("/").c_str());
  if (!tlsDir.empty())
    printf("CA certificate: %s\n", ca.caFile().c_str());
  fflush(stdout);
  if (!portFile.empty())
    std::ofstream(portFile) << server.port() << "\n";

  int sig = 0;
  sigwait(&stopSignals, &sig);
  server.stop();
  return 0;
}
