// Plural rules by language: a count gives the index of the plural form to show.
#include <util/vx_localization.h>

#include <string.h>

namespace
{
// Remainders are those of signed division (truncating towards zero), as the texts expect.
int one_other(int n) { return n == 1 ? 0 : 1; }

bool few(int n) { return n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 10 && n % 100 <= 19); }

int east_slavic(int n)
{
  if (n % 10 == 1 && n % 100 != 11)
    return 0;
  return few(n) ? 1 : 2;
}

int polish(int n)
{
  if (n == 1)
    return 0;
  return few(n) ? 1 : 2;
}

int czech(int n)
{
  if (n == 1)
    return 0;
  return unsigned(n) - 2u <= 2u ? 1 : 2;
}

int romanian(int n)
{
  if (n == 1)
    return 0;
  return n == 0 || (n % 100 >= 1 && n % 100 <= 19) ? 1 : 2;
}

struct RuleOf
{
  const char *lang;
  LocPluralRule rule;
};
const RuleOf RULES[] = {
  {"English", one_other},
  {"French", one_other},
  {"Italian", one_other},
  {"German", one_other},
  {"Spanish", one_other},
  {"Turkish", one_other},
  {"Portuguese", one_other},
  {"Hungarian", one_other},
  {"Georgian", one_other},
  {"Greek", one_other},
  {"Russian", east_slavic},
  {"Serbian", east_slavic},
  {"Ukrainian", east_slavic},
  {"Belarusian", east_slavic},
  {"Croatian", east_slavic},
  {"Polish", polish},
  {"Czech", czech},
  {"Romanian", romanian},
};
} // namespace

LocPluralRule get_plural_rule_for_language(const char *lang)
{
  if (!lang)
    return nullptr;
  for (const RuleOf &r : RULES)
    if (strcmp(r.lang, lang) == 0)
      return r.rule;
  return nullptr;
}
