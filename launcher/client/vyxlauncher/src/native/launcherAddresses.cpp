#include <native/launcherAddresses.h>

const char *const DISTRIBUTION_HOSTS[DISTRIBUTION_HOST_COUNT] = {
  "update1.kalvorn.example",
  "update2.kalvorn.example",
  "update3.kalvorn.example",
  "update4.kalvorn.example",
};
