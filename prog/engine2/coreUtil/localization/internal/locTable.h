#pragma once
// The localization table and the process-wide state around it, shared by the lookups, the
// loaders and the tests of this folder.
#include "internal/locKeyMap.h"

#include <util/vx_locCsv.h>
#include <util/vx_localization.h>

class CriticalSection;

// Keys from the CSV parsers are at most this long.
constexpr int LOC_MAX_KEY_LEN = 255;

struct LocTable
{
  LocTable();
  LocTable(const LocTable &) = delete;
  LocTable &operator=(const LocTable &) = delete;
  ~LocTable();

  // Handle of key's slot, else of its default text, else 0 (no logging, no lock).
  LocTextHandle findTextHandle(const char *key, bool ignore_case) const;
  // Replaces the multi-language table's language list (with a rule per language). Texts
  // already loaded move to the new slots of their languages; those of dropped languages go.
  void setLanguages(const Tab<const char *> &langs);
  int languageCount() const { return languages.nameCount(); }

  Tab<char *> texts; // single-language text of each key id
  LocKeyMap keys;    // key -> id in texts
  LocPluralRule pluralRule = nullptr;
  LocKeyMap lowerKeys;                // lower-cased key -> lower id
  Tab<int> lowerToKey;                // lower id -> key id (the first key loaded wins)
  Tab<char *> fullTexts;              // [slot + id * languageCount()]
  LocKeyMap fullKeys;                 // key -> id of the multi-language table
  LocKeyMap languages;                // language name -> slot
  Tab<LocPluralRule> fullPluralRules; // by slot
};

// Fills a LocTable from the CSV parsers.
class LocTableParserCB final : public ICsvParserCB
{
public:
  explicit LocTableParserCB(LocTable &t) : table(t) {}

  void reserveTexts(int) override {}
  int getKeyCount(bool full) override;
  char *allocKey(int id, int size) override;
  int getKeyId(const char *key, bool full) override;
  void addKey(int id, char *key, bool full) override;
  char *getTextBuffer(int id, int size, int lang_slot) override;
  void onText(int, char *) override {}
  void reserveRows(int rows) override;

private:
  LocTable &table;
};

// The table (null until created) and the recursive localization lock.
LocTable *loc_table();
LocTable &loc_table_create();
CriticalSection &loc_lock();
// Allocator of the table's texts, keys and arrays.
IMemAlloc *loc_allocator();
// Room for a text of the table; it lives until packing compacts the table or shutdown.
char *loc_alloc_text(size_t size);
// Counts a text the table no longer refers to as waste for the next packing.
void loc_drop_text(const char *text);

// A file's bytes, read whole.
struct FileBytes
{
  char *data = nullptr;
  int len = 0;
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes();
};
// False when the file does not open or has no length; a short read is false as well, or an
// error on the stream's fatal path when asked.
bool read_whole_file(const char *fname, FileBytes &buf, bool short_read_is_fatal = false);
