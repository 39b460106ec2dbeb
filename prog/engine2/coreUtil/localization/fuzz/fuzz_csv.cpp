// Localization tables in CSV from outside: the column and the multi-language parsers, the
// header search and the table loaders from memory and from files read any bytes without a
// crash, a hang or unbounded memory. Each parser hands out buffers of exactly the sizes it
// measured, the two parsers read the same text for each key and column, a language a header
// cell names is found again by its name, and every key loaded looks up its own text.
//
// A key over 255 bytes is fatal by design, as a repeated key is in the stand-alone column
// loader (left out here): inputs where any record could start with such a key are skipped.
#include <vxFuzzSupport.h>

#include <util/vx_locCsv.h>
#include <util/vx_locMarkers.h>
#include <util/vx_localization.h>

#include <fstream>
#include <map>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

using fuzzsupport::check;

namespace
{
constexpr size_t MAX_KEY = 255;

// Raw length of the field at p: quoted up to a quote that is not doubled, else up to ';' or a
// line end. Escapes only shorten a field, so this bounds its length once unescaped.
size_t raw_field_length(const char *p, const char *end)
{
  const char *s = p;
  if (p < end && *p == '"')
  {
    for (p++; p < end; p++)
      if (*p == '"')
      {
        if (p + 1 < end && p[1] == '"')
          p++;
        else
          break;
      }
    return size_t(p - s);
  }
  while (p < end && *p != ';' && *p != '\r' && *p != '\n')
    p++;
  return size_t(p - s);
}

// A record starts at the data's start (or after a byte-order mark) or after a line end; the
// parsers never start one elsewhere, so no key can be longer than the longest field there.
bool may_hold_long_key(const char *data, size_t size)
{
  const char *end = data + size;
  if (raw_field_length(data, end) > MAX_KEY || (size >= 3 && raw_field_length(data + 3, end) > MAX_KEY))
    return true;
  for (const char *p = data; p < end; p++)
    if ((*p == '\n' || *p == '\r') && raw_field_length(p + 1, end) > MAX_KEY)
      return true;
  return false;
}

// Texts by key and slot, in buffers of exactly the size asked for (so a write past one shows).
class Recorder final : public ICsvParserCB
{
public:
  std::vector<std::string> keys;
  std::map<std::pair<int, int>, std::string> texts;

  ~Recorder() override { free(pending); }
  void reserveTexts(int) override {}
  int getKeyCount(bool) override { return int(keys.size()); }
  char *allocKey(int, int size) override
  {
    check(size > 0 && size_t(size) <= MAX_KEY + 1, "a key buffer fits the key limit");
    return static_cast<char *>(malloc(size_t(size)));
  }
  int getKeyId(const char *key, bool) override
  {
    auto it = ids.find(key);
    return it == ids.end() ? -1 : it->second;
  }
  void addKey(int, char *key, bool) override
  {
    ids[key] = int(keys.size());
    keys.push_back(key);
    free(key);
  }
  char *getTextBuffer(int id, int size, int slot) override
  {
    check(id >= 0 && id < int(keys.size()) && size > 0, "a text goes to a known key");
    free(pending);
    pending = static_cast<char *>(malloc(size_t(size)));
    pendingSize = size;
    at = {id, slot};
    return pending;
  }
  void onText(int id, char *text) override
  {
    check(id == at.first && text == pending && text[pendingSize - 1] == 0, "a text fills its buffer");
    texts[at] = std::string(text, size_t(pendingSize - 1));
  }
  void reserveRows(int) override {}

private:
  std::map<std::string, int> ids;
  char *pending = nullptr;
  int pendingSize = 0;
  std::pair<int, int> at;
};

// Language slots of the multi-language parse: slot 1 reads nothing, slots 3 and 4 name one
// column (the higher one gets it).
const int SLOT_COLS[] = {2, -1, 0, 1, 1};
constexpr int SLOTS = int(sizeof(SLOT_COLS) / sizeof(SLOT_COLS[0]));

// Every quote opens a field, closes it right before a separator, a line end or the end, or is
// doubled inside it.
bool quotes_well_formed(const char *p, const char *end)
{
  while (p < end)
  {
    if (*p == '"')
    {
      for (p++;; p += 2)
      {
        p = static_cast<const char *>(memchr(p, '"', size_t(end - p)));
        if (!p)
          return false;
        if (p + 1 >= end || p[1] != '"')
          break;
      }
      p++;
      if (p < end && *p != ';' && *p != '\r' && *p != '\n')
        return false;
    }
    while (p < end && *p != ';' && *p != '\r' && *p != '\n')
      if (*p++ == '"')
        return false;
    if (p < end)
      p++;
  }
  return true;
}

// Each parser goes on to the next record from where it stopped reading the last one, and a
// stray quote changes where a record ends from there: the parsers are compared only on data
// whose quotes are well formed.
void check_parsers_agree(const char *data, int len, bool header)
{
  Recorder full;
  const bool fullOk = parseCsvV2Full(data, len, SLOT_COLS, SLOTS, full, header);
  for (const auto &t : full.texts)
    check(t.first.second != 1 && t.first.second != 3, "a slot without a column of its own gets no text");
  if (!quotes_well_formed(data, data + len))
    return;
  for (int slot : {0, 2, 4})
  {
    Recorder one;
    check(parseCsvColumn(data, len, SLOT_COLS[slot], one, header) == fullOk, "both parsers accept the same data");
    check(one.keys == full.keys, "both parsers read the same keys");
    for (size_t id = 0; id < one.keys.size(); id++)
    {
      auto a = one.texts.find({int(id), -1});
      auto b = full.texts.find({int(id), slot});
      check((a == one.texts.end()) == (b == full.texts.end()) && (a == one.texts.end() || a->second == b->second),
        "both parsers read the same text of each key and column");
    }
  }
}

void check_header(const char *data, int len)
{
  char lang[MAX_KEY + 1];
  for (int col = 0; col < 16 && get_csv_column_language(data, len, col, lang, sizeof(lang)); col++)
  {
    const int found = find_csv_language_column(data, len, lang);
    check(found >= 0 && found <= col, "a column's language is found at that column or before");
  }
}

// Every key of the table looks up its own text (a key cut to nothing by a zero byte is in the
// table but, as the empty key, never looked up).
void check_table()
{
  Tab<const char *> keys(default_allocator), texts(default_allocator);
  get_loc_table_contents(keys, texts);
  check(keys.size() == texts.size(), "a text for every key");
  for (int i = 0; i < int(keys.size()); i++)
  {
    if (!*keys[i])
      continue;
    check(!texts[i] || strcmp(get_localized_text(keys[i]), texts[i]) == 0, "a key looks up its text");
    check(find_localized_text_handle(keys[i], true) != 0, "and is found ignoring case");
  }
  (void)get_plural_form(3);
}

// A file of its own for the settings-driven loaders, in memory where there is such a file
// system (a write per input would otherwise go to the disk), removed at exit.
const std::string &table_file()
{
  static const std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp ? tmp : "/tmp") + "/loc-fuzz.XXXXXX";
    const int fd = mkstemp(pattern.data());
    check(fd >= 0, "a temporary file can be made");
    close(fd);
    return pattern;
  }();
  static const bool removed = (atexit([] { unlink(path.c_str()); }), true);
  (void)removed;
  return path;
}

bool init()
{
  fuzzsupport::init();
  set_forced_language("English");
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
  static const bool ready = init();
  (void)ready;
  const char *data = reinterpret_cast<const char *>(bytes);
  if (size > (1 << 20) || may_hold_long_key(data, size))
    return 0;
  const int len = int(size);
  check_parsers_agree(data, len, false);
  check_parsers_agree(data, len, true);
  check_header(data, len);

  // the launcher's loader and the column loader from memory, then texts with markers
  MemGeneralLoadCB stream(data, len);
  load_localization_csv(stream, nullptr);
  load_loc_table_stream(stream, 1);
  check_table();
  std::string text(data, size);
  Tab<char> expanded(default_allocator);
  expand_loc_markers(text.c_str(), true, expanded);
  shutdown_localization();

  // the settings-driven loaders over the same bytes as a file, with a multi-language table
  std::ofstream(table_file(), std::ios::binary | std::ios::trunc).write(data, long(size));
  const std::string settingsText = "locTable{ file:t=\"" + table_file() + "\"; } locTableFull{ file:t=\"" + table_file() +
                                   "\"; } text_translation{ a:t=\"German\"; b:t=\"English\"; }";
  DataBlock settings;
  check(settings.loadFromText(settingsText.c_str(), int(settingsText.size()), "settings.blk"), "the settings read");
  startup_localization_full(settings, nullptr);
  check_table();
  (void)get_localized_text_for_language(text.substr(0, text.find(';')).c_str(), "German");
  shutdown_localization();
  return 0;
}
