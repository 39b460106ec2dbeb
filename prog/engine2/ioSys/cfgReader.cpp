/*
 * Parses INI-style text into named sections of key and value strings, then answers typed look-ups
 * by key. A file is read whole into memory and handed to parseText, which appends entries in text
 * order and sorts the sections at the end, because find searches sorted entries. The index current
 * is shared state: parsing resets it to -1, so a section has to be selected after each load.
 * INCLUDE lines are merely recorded during parsing; processIncludes loads the files they name and
 * merges them into the same sections.
 */
#include <ioSys/vx_cfgReader.h>
#include <generic/vx_sort.h>
#include <generic/vx_tabSorted.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_files.h>
#include <util/vx_fileName.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr int MAX_LINE = 511;

// The result comes from string_allocator and belongs to the caller; CfgSection gives its names,
// keys and values back to the same allocator.
char *copy_str(const char *s, size_t n)
{
  char *p = (char *)string_allocator->alloc(n + 1);
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A; }
// Blanks and '=' are interchangeable between key and value, so "a 1", "a=1" and "a = 1" parse
// alike.
bool is_separator(char c) { return is_blank(c) || c == '='; }

int cmp_entry(const CfgSection::Entry *a, const CfgSection::Entry *b) { return str_icmp(a->key, b->key); }

// Splits at commas into up to n pieces; false when fewer than n.
template <typename T, typename Conv>
bool read_pieces(const char *v, T *out, int n, Conv conv)
{
  if (!v || !*v)
    return false;
  int got = 0;
  const char *p = v;
  while (got < n)
  {
    const char *comma = strchr(p, ',');
    std::string piece(p, comma ? size_t(comma - p) : strlen(p));
    out[got++] = conv(piece.c_str());
    if (!comma)
      break;
    p = comma + 1;
  }
  return got == n;
}

float to_float(const char *s) { return (float)strtod(s, nullptr); }
// Base 0 lets the text choose its radix: "0x10" is 16 and "010" is 8. Text that is no number gives
// 0.
int to_int(const char *s) { return (int)strtol(s, nullptr, 0); }

// Names compare as str_icmp compares them.
std::string folded(const char *s)
{
  std::string f(s);
  str_to_upper(f.data());
  return f;
}

CfgSection &empty_section()
{
  // Never freed: getters may run from destructors at exit.
  static CfgSection *shared = new (secondary_allocator->alloc(sizeof(CfgSection))) CfgSection(nullptr);
  shared->clear();
  return *shared;
}
} // namespace

CfgSection::CfgSection(const char *n) : name(n ? copy_str(n, strlen(n)) : nullptr) {}

CfgSection::~CfgSection()
{
  clear();
  if (name)
    string_allocator->free(name);
}

void CfgSection::clear()
{
  for (Entry &e : entries)
  {
    string_allocator->free(e.key);
    string_allocator->free(e.value);
  }
  entries.clear();
}

void CfgSection::sort()
{
  // A stable sort keeps entries with equal keys in the order they were added.
  if (entries.size() > 1)
    std::stable_sort(entries.begin(), entries.end(),
      [](const Entry &a, const Entry &b) { return str_icmp(a.key, b.key) < 0; });
}

const CfgSection::Entry *CfgSection::find(const char *key) const
{
  if (!key || entries.empty())
    return nullptr;
  // The cast just fills the probe; cmp_entry reads the key and changes nothing.
  Entry probe{(char *)key, nullptr};
  return tab_find_sorted(entries, probe, cmp_entry);
}

const char *CfgSection::getStr(const char *key, const char *def) const
{
  const Entry *e = find(key);
  return e ? e->value : def;
}

bool CfgSection::getBool(const char *key, bool def) const
{
  const Entry *e = find(key);
  if (!e)
    return def;
  for (const char *t : {"on", "yes", "true"})
    if (str_icmp(e->value, t) == 0)
      return true;
  for (const char *f : {"off", "no", "false"})
    if (str_icmp(e->value, f) == 0)
      return false;
  // Any other text is taken as a number, so "2" is true, while an unknown word such as "maybe"
  // converts to 0 and gives false rather than def.
  return strtol(e->value, nullptr, 0) != 0;
}

int CfgSection::getInt(const char *key, int def) const
{
  const Entry *e = find(key);
  return e ? to_int(e->value) : def;
}

float CfgSection::getReal(const char *key, float def) const
{
  const Entry *e = find(key);
  return e ? to_float(e->value) : def;
}

Point2 CfgSection::getPoint2(const char *key, const Point2 &def) const
{
  const Entry *e = find(key);
  float v[2];
  return e && read_pieces(e->value, v, 2, to_float) ? Point2(v[0], v[1]) : def;
}

Point3 CfgSection::getPoint3(const char *key, const Point3 &def) const
{
  const Entry *e = find(key);
  float v[3];
  return e && read_pieces(e->value, v, 3, to_float) ? Point3(v[0], v[1], v[2]) : def;
}

Point4 CfgSection::getPoint4(const char *key, const Point4 &def) const
{
  const Entry *e = find(key);
  float v[4];
  return e && read_pieces(e->value, v, 4, to_float) ? Point4(v[0], v[1], v[2], v[3]) : def;
}

IPoint2 CfgSection::getIPoint2(const char *key, const IPoint2 &def) const
{
  const Entry *e = find(key);
  int v[2];
  return e && read_pieces(e->value, v, 2, to_int) ? IPoint2(v[0], v[1]) : def;
}

IPoint3 CfgSection::getIPoint3(const char *key, const IPoint3 &def) const
{
  const Entry *e = find(key);
  int v[3];
  return e && read_pieces(e->value, v, 3, to_int) ? IPoint3(v[0], v[1], v[2]) : def;
}

E3DCOLOR CfgSection::getE3dcolor(const char *key, E3DCOLOR def) const
{
  const Entry *e = find(key);
  if (!e)
    return def;
  // Alpha stays 255 when the text holds three numbers.
  int r = 0, g = 0, b = 0, a = 255;
  int n = sscanf(e->value, " %i , %i , %i , %i", &r, &g, &b, &a);
  if (n < 3)
    return def;
  // Clamping comes before the narrowing to a byte, which would otherwise wrap: 300 becomes 255,
  // not 44, and -5 becomes 0.
  auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return E3DCOLOR(clamp(r), clamp(g), clamp(b), clamp(a));
}

CfgReader::CfgReader() = default;

CfgReader::CfgReader(const char *file_name, const char *section_name) { readFile(file_name, section_name); }

CfgReader::~CfgReader() { forget(); }

// Emptying fileName matters as well: loadFile skips a file whose name matches it, so a stale name
// would block a reload after the sections are gone.
void CfgReader::forget()
{
  current = -1;
  includeCount = 0;
  sections.clear();
  fileName.setStr("");
}

void CfgReader::clear() { forget(); }

int CfgReader::findSection(const char *name) const
{
  if (!name)
    return -1;
  for (int i = 0; i < (int)sections.size(); i++)
    if (str_icmp(sections[i].getName(), name) == 0)
      return i;
  return -1;
}

// A null or unknown name leaves nothing selected; getCurrentSection then returns the empty
// section, whose getters give their defaults.
bool CfgReader::selectSection(const char *section_name)
{
  current = findSection(section_name);
  return current >= 0;
}

const CfgSection &CfgReader::getCurrentSection() const
{
  if (current < 0 || current >= (int)sections.size())
    return empty_section();
  return sections[current];
}

// With clearing false the text is merged into the sections already held: a repeated key gets the
// new value and other entries stay.
bool CfgReader::parseText(const char *text, bool clearing)
{
  if (clearing)
    forget();
  if (!text)
    return false;
  current = -1;
  // Sections and keys are found through indexes while the text is read (the first of a name
  // wins, as in the searches): a search per line made a long text cost quadratic time.
  std::unordered_map<std::string, int> sectionOf;
  for (int i = 0; i < (int)sections.size(); i++)
    sectionOf.emplace(folded(sections[i].getName()), i);
  std::vector<std::unordered_map<std::string, int64_t>> keysOf(sections.size());
  std::vector<bool> keysIndexed(sections.size(), false);
  auto keys = [&](int sec) -> std::unordered_map<std::string, int64_t> & {
    // The key index of an older section is built on its first use, so sections the text doesn't
    // touch cost nothing.
    if (!keysIndexed[sec])
    {
      const Tab<CfgSection::Entry> &e = sections[sec].entries;
      for (int64_t i = 0; i < e.size(); i++)
        keysOf[sec].emplace(folded(e[i].key), i);
      keysIndexed[sec] = true;
    }
    return keysOf[sec];
  };
  auto set = [&](const char *key, const char *value, bool always_add) {
    CfgSection &sec = sections[current];
    // The index stored for a new key is the position push_back gives it below. These positions
    // hold until the sort, which therefore waits until all lines are read.
    auto found = keys(current).emplace(folded(key), sec.entries.size());
    if (!found.second && !always_add)
    {
      CfgSection::Entry &e = sec.entries[found.first->second];
      // The last value wins, while the entry keeps the first spelling of its key.
      string_allocator->free(e.value);
      e.value = copy_str(value, strlen(value));
      return;
    }
    sec.entries.push_back(CfgSection::Entry{copy_str(key, strlen(key)), copy_str(value, strlen(value))});
  };
  char line[MAX_LINE + 1];
  const char *p = text;
  while (*p)
  {
    // One line, cut to 511 characters; the rest of it is dropped.
    const char *eol = p;
    while (*eol && *eol != '\n' && *eol != '\r')
      eol++;
    size_t n = std::min<size_t>(size_t(eol - p), MAX_LINE);
    memcpy(line, p, n);
    line[n] = 0;
    // A line ends at LF, CR or a CR LF pair.
    if (*eol == '\r' && eol[1] == '\n')
      p = eol + 2;
    else
      p = *eol ? eol + 1 : eol;

    char *s = line;
    while (*s && is_blank(*s))
      s++;
    // Comments are recognised at the start of a line alone: "a=1 ; x" stores "1 ; x".
    if (!*s || *s == '#' || *s == ';' || *s == '/' || *s == '\'')
      continue;
    if (*s == '[')
    {
      s++;
      while (*s && is_blank(*s))
        s++;
      char *end = strchr(s, ']');
      if (!end)
        end = s + strlen(s);
      while (end > s && is_blank(end[-1]))
        end--;
      *end = 0;
      if (!*s)
      {
        // After an empty header such as "[]", keys are dropped until the next named one.
        current = -1;
        continue;
      }
      // A header seen before, in any letter case, reopens its section instead of adding a second.
      auto found = sectionOf.emplace(folded(s), (int)sections.size());
      current = found.first->second;
      if (found.second)
      {
        sections.push_back(CfgSection(s));
        keysOf.emplace_back();
        keysIndexed.push_back(true); // a new section has no keys yet
      }
      continue;
    }
    if (current < 0)
      continue;
    char *key = s;
    char *k = s + 1;
    while (*k && !is_separator(*k))
      k++;
    // "key" alone is skipped here, but "key=" goes on and stores an empty value.
    if (!*k)
      continue; // a key without a value
    *k++ = 0;
    while (*k && is_separator(*k))
      k++;
    char *value = k;
    char quote = 0;
    if (*value == '"' || *value == '\'')
      quote = *value++;
    // Blanks are trimmed before the closing quote is removed, so those inside the quotes survive:
    // "x " in quotes keeps its space.
    char *vend = value + strlen(value);
    while (vend > value && is_blank(vend[-1]))
      vend--;
    if (quote && vend > value && vend[-1] == quote)
      vend--;
    *vend = 0;
    if (strcmp(key, "INCLUDE") == 0)
    {
      char numbered[32];
      // Numbering gives each INCLUDE line its own key, where a shared key would keep just the last
      // one. The count runs on across merged files.
      snprintf(numbered, sizeof(numbered), "INCLUDE%d", includeCount++);
      set(numbered, value, true);
    }
    else
      set(key, value, false);
  }
  for (CfgSection &sec : sections)
    sec.sort();
  return true;
}

bool CfgReader::loadFile(const char *file_name, bool clearing)
{
  if (!file_name)
    return false;
  // The file loaded last is not read again; the call merely deselects the section.
  if (str_icmp(file_name, fileName.str()) == 0)
  {
    current = -1;
    return true;
  }
  // The old content goes before the file is opened, so a failed open leaves the reader empty.
  if (clearing)
    forget();
  file_ptr_t h = df_open(file_name, DF_READ);
  if (!h)
    return false;
  int len = df_length(h);
  if (len < 0)
  {
    df_close(h);
    return false;
  }
  char *text = (char *)string_allocator->alloc((size_t)len + 1);
  int got = df_read(h, text, len);
  df_close(h);
  if (got != len)
  {
    string_allocator->free(text);
    return false;
  }
  text[len] = 0;
  bool ok = parseText(text, clearing);
  // This must follow parseText, which empties fileName when clearing.
  fileName.setStr(file_name);
  string_allocator->free(text);
  return ok;
}

bool CfgReader::readFile(const char *file_name, const char *section_name)
{
  if (!loadFile(file_name, true))
    return false;
  current = -1;
  // False can also mean that the file was loaded but lacks the section; its sections then remain
  // available.
  return selectSection(section_name);
}

bool CfgReader::readSection(const char *text, const char *section_name)
{
  if (!parseText(text, true))
    return false;
  current = -1;
  return selectSection(section_name);
}

void CfgReader::processIncludes()
{
  std::set<std::string> done;
  // Both bounds are read anew each round because loading can raise them: if the file named by
  // INCLUDE0 has an INCLUDE line of its own, that becomes INCLUDE1 and is handled in the next
  // round.
  for (int i = 0; i < includeCount; i++)
    for (int s = 0; s < (int)sections.size(); s++)
    {
      char key[32];
      snprintf(key, sizeof(key), "INCLUDE%d", i);
      const char *name = sections[s].getStr(key, nullptr);
      if (!name)
        continue;
      std::string folded = name;
      for (char &c : folded)
        c = to_lower_char(c);
      if (!done.insert(folded).second)
        continue;              // read once already: a cycle
      std::string copy = name; // the section array may grow while it loads
      int keep = current;
      // Compared before loading, since loadFile replaces fileName.
      bool same_as_last = str_icmp(copy.c_str(), fileName.str()) == 0;
      loadFile(copy.c_str(), false);
      // Parsing reset current. The saved index is still valid because merging appends sections and
      // never reorders them.
      current = same_as_last ? -1 : keep;
    }
}
