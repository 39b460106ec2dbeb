/*
 * Holds the built-in update host table and looks up services texts, answering def when the block
 * or blk is missing.
 */
#include <native/launcherAddresses.h>

#include <ioSys/vx_dataBlock.h>

const char *const DISTRIBUTION_HOSTS[DISTRIBUTION_HOST_COUNT] = {
  "update1.kalvorn.example",
  "update2.kalvorn.example",
  "update3.kalvorn.example",
  "update4.kalvorn.example",
};

std::string get_launcher_service(const DataBlock *blk, const char *key, const char *def)
{
  const DataBlock *services = blk ? blk->getBlockByName(SERVICES_BLOCK) : nullptr;
  const char *v = services ? services->getStr(key, def) : def;
  // With a null def and nothing found, v is null, from which no std::string may be built.
  return v ? v : "";
}
