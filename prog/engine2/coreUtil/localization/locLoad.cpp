// Loading CSV tables into the localization table: from memory or files, by column or by
// language name, and driven by the settings block.
#include "internal/locTable.h"

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>

#include <string.h>

namespace
{
// Text column of lang in the header: lang's, else the preferred language's, else the first.
int language_column(const char *data, int len, const char *lang)
{
  // With a header of English and French, asking for Danish while French is preferred gives the
  // French column; if neither is found, column 0 still supplies texts.
  int col = find_csv_language_column(data, len, lang);
  if (col < 0)
    col = find_csv_language_column(data, len, get_preferred_language());
  return col < 0 ? 0 : col;
}

// The table's plural rule follows the language of the column that was read, so plural
// choices match the texts shown.
void set_plural_rule_of_column(LocTable &table, const char *data, int len, int col)
{
  char lang[LOC_MAX_KEY_LEN + 1];
  get_csv_column_language(data, len, col, lang, sizeof(lang));
  table.pluralRule = get_plural_rule_for_language(lang);
}

// Reads the header-less single-language data at column col.
bool parse_column(LocTable &table, const char *data, int len, int col)
{
  LocTableParserCB cb(table);
  return parseCsvColumn(data, len, col, cb, false);
}

// Reads data with a header, its column chosen by language.
bool parse_for_language(LocTable &table, const char *data, int len, const char *lang)
{
  int col = language_column(data, len, lang);
  LocTableParserCB cb(table);
  if (!parseCsvColumn(data, len, col, cb, true))
    return false;
  // Done only after a successful parse, so a file that fails to parse leaves the previous rule in
  // place.
  set_plural_rule_of_column(table, data, len, col);
  return true;
}

bool read_loc_table_file(LocTable &table, const char *fname, int col)
{
  // The file's bytes are freed when buf goes out of scope; the parser callback gives the texts
  // their own space in the table's arena.
  FileBytes buf;
  return read_whole_file(fname, buf) && parse_column(table, buf.data, buf.len, col);
}

bool read_loc_table_file_for_language(LocTable &table, const char *fname, const char *lang)
{
  FileBytes buf;
  return read_whole_file(fname, buf) && parse_for_language(table, buf.data, buf.len, lang);
}

bool read_full_loc_table_file(LocTable &table, const char *fname)
{
  FileBytes buf;
  if (!read_whole_file(fname, buf))
    return false;
  // One column per language slot, in slot order. A language absent from this header keeps its
  // place with a negative column, so later slots do not shift.
  Tab<int> cols(loc_allocator());
  for (int k = 0; k < table.languageCount(); k++)
    cols.push_back(find_csv_language_column(buf.data, buf.len, table.languages.getName(k)));
  LocTableParserCB cb(table);
  return parseCsvV2Full(buf.data, buf.len, cols.data(), int(cols.size()), cb, true);
}

// The values of the string parameters named "file" of blk, in order (reversed on request).
Tab<const char *> file_entries(const DataBlock *blk, bool reverse)
{
  Tab<const char *> files(loc_allocator());
  if (!blk)
    return files;
  int fileId = blk->getNameId("file");
  for (int i = 0; fileId >= 0 && i < blk->paramCount(); i++)
    if (blk->getParamNameId(i) == fileId && blk->getParamType(i) == DataBlock::TYPE_STRING)
      files.push_back(blk->getStrAt(i));
  // Swaps from both ends: a, b, c becomes c, b, a. For an empty list j starts at -1 and nothing is
  // swapped.
  if (reverse)
    for (int64_t i = 0, j = files.size() - 1; i < j; i++, j--)
      std::swap(files[i], files[j]);
  return files;
}

// The platform's sub-block of blk, or blk itself.
const DataBlock *platform_block(const DataBlock *blk)
{
  if (!blk)
    return nullptr;
  const DataBlock *sub = blk->getBlockByName(get_platform_name());
  return sub ? sub : blk;
}
} // namespace

bool load_localization_csv(const MemGeneralLoadCB &stream, const char *lang)
{
  WinAutoLock lock(loc_lock());
  LocTable &table = loc_table_create();
  if (!lang)
    lang = get_preferred_language();
  if (!parse_for_language(table, (const char *)stream.getData(), stream.getSize(), lang))
    return false;
  // Packing takes loc_lock again while it is held here, so that lock has to allow re-entry by the
  // same thread.
  pack_loc_texts();
  return true;
}

// Expects data without a header, so the caller picks the column by number. The plural rule stays
// as it was, and no packing follows.
bool load_loc_table_file(const char *fname, int col)
{
  WinAutoLock lock(loc_lock());
  return read_loc_table_file(loc_table_create(), fname, col);
}

bool load_loc_table_stream(const MemGeneralLoadCB &stream, int col)
{
  WinAutoLock lock(loc_lock());
  return parse_column(loc_table_create(), (const char *)stream.getData(), stream.getSize(), col);
}

// A null lang means the preferred language. A failed read returns before packing, but the table
// has been created by then.
bool load_loc_table_file_for_language(const char *fname, const char *lang)
{
  WinAutoLock lock(loc_lock());
  LocTable &table = loc_table_create();
  if (!lang)
    lang = get_preferred_language();
  if (!read_loc_table_file_for_language(table, fname, lang))
    return false;
  pack_loc_texts();
  return true;
}

// A file that fails is logged and the rest are still loaded, so false means that at least one file
// is missing from the result, not that the table is empty.
bool startup_localization(const DataBlock &settings, int col)
{
  WinAutoLock lock(loc_lock());
  LocTable &table = loc_table_create();
  bool ok = true;
  for (const char *f : file_entries(settings.getBlockByName("locTable"), false))
    if (!read_loc_table_file(table, f, col))
    {
      logerr("can't load localization table from %s", f);
      ok = false;
    }
  // This block is only reported here; its presence does not change the result.
  if (settings.getBlockByName("locTableFull"))
    logerr("%s block not supported for %s", "locTableFull", "startup_localization");
  return ok;
}

bool startup_localization_full(const DataBlock &settings, const char *lang)
{
  WinAutoLock lock(loc_lock());
  LocTable &table = loc_table_create();
  // Unlike the single-file loaders, a null lang goes through the settings' translation list, which
  // can end at the default language.
  if (!lang)
    lang = select_translation_language(settings);
  bool reverse = settings.getBool("reverseLoad", false);
  bool ok = true, anyRead = false;
  // Each file read sets the plural rule from its own column, so the last successful one decides.
  // Reversing the order can therefore change the rule too.
  for (const char *f : file_entries(settings.getBlockByName("locTable"), reverse))
    if (read_loc_table_file_for_language(table, f, lang))
      anyRead = true;
    else
    {
      logerr("can't load localization table from %s", f);
      ok = false;
    }
  if (!anyRead) // otherwise the files' own columns chose the rule
    table.pluralRule = get_plural_rule_for_language(lang);

  const DataBlock *fullBlk = settings.getBlockByName("locTableFull");
  if (fullBlk && fullBlk->paramCount() > 0)
  {
    const DataBlock *list = platform_block(settings.getBlockByName("text_translation"));
    Tab<const char *> langs(loc_allocator());
    // Every string parameter counts as a language here, whatever its name; the file lists accept
    // only "file".
    for (int i = 0; list && i < list->paramCount(); i++)
      if (list->getParamType(i) == DataBlock::TYPE_STRING)
        langs.push_back(list->getStrAt(i));
    // Must come before the full files are read: their columns are looked up per language slot, and
    // the texts are laid out by language count. Texts already held for languages that remain are
    // moved to their new slots.
    table.setLanguages(langs);
    for (const char *f : file_entries(fullBlk, reverse))
      if (!read_full_loc_table_file(table, f))
      {
        logerr("can't load full localization table from %s", f);
        ok = false;
      }
  }
  // Packed once, after both kinds of table are in, so waste from replaced texts is judged over the
  // whole load.
  pack_loc_texts();
  return ok;
}
