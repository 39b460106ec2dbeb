// Case conversion of String through the engine's case tables.
#include <util/vx_string.h>
#include <util/vx_fileName.h>

String &String::toLower()
{
  if (dcount)
    str_to_lower(dptr);
  return *this;
}

String &String::toUpper()
{
  if (dcount)
    str_to_upper(dptr);
  return *this;
}
