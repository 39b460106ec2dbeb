/*
 * Defines one global flag that is true from start-up on.
 */
#include <osApiWrappers/vx_appActive.h>

bool application_active = true;
