// demo_services: the fake services as a program, for the demo and for trying the command-line
// driver by hand. Serves on 127.0.0.1 over HTTPS until SIGINT or SIGTERM.
//   demo_services --dir DIR [--port-file FILE] [--account LOGIN] [--package PROJECT[@TAG]=VERSION]...
//                 [--item ID=TITLE:PRICE]... [--swarm PROJECT=VERSION [--swarm-files N] [--swarm-bytes N]
//                 [--swarm-rate BYTES_PER_SECOND]]
// With --swarm it also serves a generated demo game (a few hundred files, some megabytes, one zip
// pack) from a tracker, an nginx HTTP seed and an independent seeder on 127.0.0.1, and prints
// how to download it with kyDownload. --swarm-rate holds the seeder's upload (and each HTTP
// seed request) to that many bytes per second, and leaves the HTTP seed out of the CDN
// configuration, so that a launcher's download can be watched.
// The news page for the launcher is at /news.blk.
// An account's password is read from the environment variable DEMO_PASSWORD (a fake's, never
// on the command line). The CA certificate that clients must trust is DIR/ca/ca.pem.

#include "DemoServices.h"
#include "swarmMode.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
const char usage_text[] = "usage: demo_services --dir DIR [--port-file FILE] [--account LOGIN]"
                          " [--package PROJECT[@TAG]=VERSION]... [--item ID=TITLE:PRICE]..."
                          " [--swarm PROJECT=VERSION [--swarm-files N] [--swarm-bytes N]"
                          " [--swarm-rate BYTES_PER_SECOND]]\n"
                          "       demo_services --help\n";

int usage()
{
  fputs(usage_text, stderr);
  return 2;
}
} // namespace

int main(int argc, char **argv)
{
  std::string dir, portFile, swarm;
  demo::SwarmSetup swarmSetup;
  std::vector<std::string> accounts, packages, items;
  for (int i = 1; i < argc; i++)
  {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h")
      return fputs(usage_text, stdout), 0;
    if (i + 1 >= argc)
      return usage();
    const std::string v = argv[++i];
    if (a == "--dir")
      dir = v;
    else if (a == "--port-file")
      portFile = v;
    else if (a == "--account")
      accounts.push_back(v);
    else if (a == "--package")
      packages.push_back(v);
    else if (a == "--item")
      items.push_back(v);
    else if (a == "--swarm")
      swarm = v;
    else if (a == "--swarm-files")
      swarmSetup.game.files = atoi(v.c_str());
    else if (a == "--swarm-bytes")
      swarmSetup.game.totalBytes = atoll(v.c_str());
    else if (a == "--swarm-rate")
      swarmSetup.rate = atoll(v.c_str());
    else
      return usage();
  }
  if (dir.empty())
    return usage();

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // before any thread exists

  demo::Services services;
  const char *password = getenv("DEMO_PASSWORD");
  for (const std::string &login : accounts)
    services.addAccount(login, password ? password : "");
  for (const std::string &p : packages)
  {
    const size_t eq = p.find('=');
    if (eq == std::string::npos)
      return usage();
    const std::string name = p.substr(0, eq);
    const size_t at = name.find('@');
    services.addPackage(name.substr(0, at), at == std::string::npos ? "" : name.substr(at + 1), p.substr(eq + 1));
  }
  for (const std::string &it : items)
  {
    const size_t eq = it.find('=');
    const size_t colon = it.rfind(':');
    if (eq == std::string::npos || colon == std::string::npos || colon < eq)
      return usage();
    demo::Item item;
    item.id = it.substr(0, eq);
    item.title = it.substr(eq + 1, colon - eq - 1);
    item.price = atof(it.substr(colon + 1).c_str());
    services.addItem(item);
  }
  if (!services.start(dir))
  {
    fprintf(stderr, "demo_services: %s\n", services.error().c_str());
    return 1;
  }
  demo::ServedPackage served;
  if (!swarm.empty())
  {
    const size_t eq = swarm.find('=');
    if (eq == std::string::npos || eq == 0)
      return usage();
    swarmSetup.project = swarm.substr(0, eq);
    swarmSetup.version = swarm.substr(eq + 1);
    std::string howTo, error;
    if (!demo::startSwarm(services, dir, swarmSetup, served, howTo, error))
    {
      fprintf(stderr, "demo_services: %s\n", error.c_str());
      return 1;
    }
    printf("%s", howTo.c_str());
  }
  printf("serving at %s\nCA certificate: %s\n", services.url("/").c_str(), services.caFile().c_str());
  fflush(stdout);
  if (!portFile.empty())
    std::ofstream(portFile) << services.port() << "\n";
  int sig = 0;
  sigwait(&stopSignals, &sig);
  served.stop();
  services.stop();
  return 0;
}
