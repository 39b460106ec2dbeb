#pragma once
// The swarm mode of demo_services: a generated demo game served by a tracker, an nginx HTTP
// seed and an independent seeder, and known to the fake package master, so that a whole
// download runs on one machine.

#include "DemoServices.h"

#include <DemoGame.h>
#include <DemoSwarm.h>

#include <string>

namespace demo
{
struct SwarmSetup
{
  std::string project;
  std::string version;
  GameOptions game;
  // Above 0: the seeder's upload and each HTTP seed request are held to this many bytes per
  // second, and the CDN configuration names no HTTP seed (see startSwarm).
  int64_t rate = 0;
};

// Makes the game and its description below dir, serves it, and registers it with the package
// master, whose CDN configuration for the project names the tracker and the HTTP seed. howTo
// gets the lines that tell how to download it.
bool startSwarm(Services &services, const std::string &dir, const SwarmSetup &setup, ServedPackage &served,
  std::string &howTo, std::string &error);
} // namespace demo
