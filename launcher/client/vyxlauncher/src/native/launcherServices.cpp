/*
 * Answers service texts from the run's own app properties, which may still be null.
 */
#include <native/launcherAddresses.h>
#include <native/launcherServices.h>

std::string LauncherServices::service(const char *key, const char *def) const
{
  return get_launcher_service(appPropertiesBlk, key, def);
}
