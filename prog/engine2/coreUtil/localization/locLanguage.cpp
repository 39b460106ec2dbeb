// Which language the system shows: a forced language (with aliases from the engine
// settings) or the system's, the translation choice by settings, and locale codes.
#include <util/vx_localization.h>

#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_miscApi.h>
#include <startup/vx_settings.h>
#include <util/vx_fileName.h>
#include <util/vx_string.h>

#include <ctype.h>
#include <string.h>

namespace
{
// Resolves the language name the system shows, picks the translation language from settings and
// maps names to locale codes. A forced name goes through the settings' aliases; without one, the
// system code is looked up in a table. The translation choice builds on that result and checks it
// against the settings' list. Function-local statics hold the forced name and the last computed
// result, so a returned pointer may lie in a buffer that a later call rewrites.
String &forced_language()
{
  static String s;
  return s;
}
String &preferred_copy()
{
  static String s;
  return s;
}

struct CodeName
{
  const char *code, *name;
};
// Spell names exactly as the plural rules do, since those are matched case-sensitively.
const CodeName SYSTEM_CODES[] = {
  {"ru", "Russian"},
  {"en", "English"},
  {"ja", "Japanese"},
  {"fr", "French"},
  {"es", "Spanish"},
  {"it", "Italian"},
  {"zh", "Chinese"},
  {"ko", "Korean"},
  {"pl", "Polish"},
  {"cs", "Czech"},
  {"de", "German"},
  {"ro", "Romanian"},
  {"pt", "Portuguese"},
  {"tr", "Turkish"},
  {"hu", "Hungarian"},
  {"vi", "Vietnamese"},
  {"be", "Belarusian"},
  {"uk", "Ukrainian"},
  {"sr", "Serbian"},
};

// Searched by name, so two names may share a code: Chinese and HChinese both give zh-CN.
const CodeName LOCALE_CODES[] = {
  {"es-ES", "Spanish"},
  {"en-US", "English"},
  {"de-DE", "German"},
  {"fr-FR", "French"},
  {"nl-NL", "Dutch"},
  {"pt-PT", "Portuguese"},
  {"zh-CN", "Chinese"},
  {"zh-SG", "TChinese"},
  {"da-DK", "Danish"},
  {"fi-FI", "Finnish"},
  {"it-IT", "Italian"},
  {"ja-JP", "Japanese"},
  {"no-NO", "Norwegian"},
  {"pl-PL", "Polish"},
  {"ru-RU", "Russian"},
  {"ko-KR", "Korean"},
  {"sv-SE", "Swedish"},
  {"tr-TR", "Turkish"},
  {"zh-CN", "HChinese"},
  {"cs-CZ", "Czech"},
  {"vi-VN", "Vietnamese"},
  {"uk-UA", "Ukrainian"},
  {"sr-RS", "Serbian"},
  {"hu-HU", "Hungarian"},
  {"be-BY", "Belarusian"},
  {"ro-RO", "Romanian"},
};
} // namespace

void set_forced_language(const char *name) { forced_language().setStr(name && *name ? name : nullptr); }

bool has_forced_language() { return !forced_language().empty(); }

const char *get_preferred_language()
{
  String &copy = preferred_copy();
  if (has_forced_language())
  {
    const char *forced = forced_language().str();
    const char *alias = forced;
    const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
    if (const DataBlock *aliases = settings ? settings->getBlockByName("langAlias") : nullptr)
      alias = aliases->getStr(forced, forced);
    copy.setStr(alias);
    // Only a name that no alias changed is capitalised, and only its first letter: forced
    // "english" gives "English", while a differing alias is used as written.
    if (!copy.empty() && strcmp(copy.str(), forced) == 0 && !isupper((unsigned char)copy[0]))
      copy[0] = char(toupper((unsigned char)copy[0]));
    return copy.str();
  }
  const char *code = get_locale_language();
  for (const CodeName &c : SYSTEM_CODES)
    if (strcmp(c.code, code) == 0)
      return c.name;
  // An unlisted code is returned as it is, so "sv" stays "sv".
  copy.setStr(code);
  return copy.str();
}

const char *select_translation_language(const DataBlock &settings)
{
  const char *current = get_preferred_language();
  const DataBlock *list = settings.getBlockByName("full_translation");
  // A sub-block for the platform replaces the general list entirely; the two are not merged.
  if (list)
    if (const DataBlock *sub = list->getBlockByName(get_platform_name()))
      list = sub;
  if (list)
  {
    int langId = list->getNameId("lang");
    for (int i = 0; langId >= 0 && i < list->paramCount(); i++)
      if (list->getParamNameId(i) == langId && list->getParamType(i) == DataBlock::TYPE_STRING &&
          str_icmp(list->getStrAt(i), current) == 0)
        return current;
  }
  return settings.getStr("default_lang", "English");
}

const char *get_language_locale_code(const char *lang)
{
  // Null and unknown names both end at the en-US fallback.
  if (lang)
    for (const CodeName &c : LOCALE_CODES)
      if (str_icmp(c.name, lang) == 0)
        return c.code;
  return "en-US";
}
