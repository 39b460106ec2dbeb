// Case tables and case-insensitive compares. The tables are built at compile time, so names
// compare correctly even in static constructors that run before the engine's start-up.
#include <util/vx_fileName.h>

#include <string.h>

namespace
{
struct CaseTables
{
  unsigned char upper[256];
  unsigned char lower[256];
};

constexpr CaseTables make_case_tables()
{
  CaseTables t{};
  for (int i = 0; i < 256; i++)
  {
    int u = i, l = i;
    if (i >= 'a' && i <= 'z')
      u = i - 'a' + 'A';
    if (i >= 'A' && i <= 'Z')
      l = i - 'A' + 'a';
    t.upper[i] = (unsigned char)u;
    t.lower[i] = (unsigned char)l;
  }
  return t;
}

constinit const CaseTables case_tables = make_case_tables();

inline unsigned up(const void *p) { return case_tables.upper[*static_cast<const unsigned char *>(p)]; }
} // namespace

const unsigned char *const upper_case_table = case_tables.upper;
const unsigned char *const lower_case_table = case_tables.lower;

// The tables are complete from the start; nothing is left to fill (and no other thread's
// reads can race with a rewrite).
void init_case_tables() {}

int to_upper_char(int ch) { return (signed char)case_tables.upper[(unsigned char)ch]; }
int to_lower_char(int ch) { return (signed char)case_tables.lower[(unsigned char)ch]; }

char *str_to_upper(char *s)
{
  if (s)
    for (unsigned char *p = (unsigned char *)s; *p; p++)
      *p = case_tables.upper[*p];
  return s;
}

char *str_to_lower(char *s)
{
  if (s)
    for (unsigned char *p = (unsigned char *)s; *p; p++)
      *p = case_tables.lower[*p];
  return s;
}

int str_icmp(const char *a, const char *b)
{
  for (;; a++, b++)
  {
    unsigned ca = up(a), cb = up(b);
    if (ca != cb)
      return int(ca) - int(cb);
    if (!ca)
      return 0;
  }
}

int str_nicmp(const char *a, const char *b, int n)
{
  for (; n > 0; n--, a++, b++)
  {
    unsigned ca = up(a), cb = up(b);
    if (ca != cb)
      return int(ca) - int(cb);
    if (!ca)
      return 0;
  }
  return 0;
}

int mem_icmp(const void *a, const void *b, int n)
{
  const unsigned char *pa = static_cast<const unsigned char *>(a), *pb = static_cast<const unsigned char *>(b);
  for (; n > 0; n--, pa++, pb++)
  {
    unsigned ca = up(pa), cb = up(pb);
    if (ca != cb)
      return int(ca) - int(cb);
  }
  return 0;
}
