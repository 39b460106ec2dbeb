// CSV readers of the localization tables: record counting, field unescaping, the column and
// multi-language parsers, the header search and the stand-alone column loader.
#include "internal/locKeyMap.h"
#include "internal/locTable.h"

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_nameMap.h>

#include <algorithm>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Longest key shown in the message of a fatal too-long key.
constexpr int MAX_SHOWN_KEY = 4096;

inline bool is_eol(char c) { return c == '\n' || c == '\r'; }

const char *skip_bom(const char *p, const char *end)
{
  if (end - p >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF)
    return p + 3;
  return p;
}

// The first byte in [p, end) that is one of C..., or end: sixteen bytes at a time with SSE2,
// else eight at a time in a machine word (in each word mask only bytes above its lowest match
// can be false hits, so the lowest bit of the combined mask is always a real one).
constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;
inline uint64_t bytes_equal(uint64_t w, unsigned char c)
{
  uint64_t v = w ^ (ONES * c);
  return (v - ONES) & ~v & HIGHS;
}

template <char... C>
const char *find_first(const char *p, const char *end)
{
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16)
  {
    __m128i v = _mm_loadu_si128((const __m128i *)p);
    if (int m = _mm_movemask_epi8((_mm_cmpeq_epi8(v, _mm_set1_epi8(C)) | ...)))
      return p + __builtin_ctz(unsigned(m));
  }
#endif
  for (; end - p >= 8; p += 8)
  {
    uint64_t w;
    memcpy(&w, p, 8);
    if (uint64_t m = (bytes_equal(w, (unsigned char)C) | ...))
      return p + (__builtin_ctzll(m) >> 3);
  }
  for (; p < end; p++)
    if (((*p == C) || ...))
      return p;
  return end;
}

inline bool is_escape_letter(char c) { return c == 'n' || c == 'r' || c == 't'; }
inline char unescaped(char c) { return c == 'n' ? '\n' : c == 'r' ? '\r' : '\t'; }

// One field as it stands in the data: its raw bytes, where the data goes on after it and
// its length once unescaped.
struct Field
{
  const char *raw, *rawEnd, *next;
  int64_t len;
  bool quoted, plain; // plain: the raw bytes are the text
};

// A quoted field runs from a '"' at its start to the next '"' that is not doubled; an
// unquoted one to the next ';' or line end. In both, \n, \r and \t are escapes.
Field scan_field(const char *p, const char *end)
{
  Field f;
  int64_t dropped = 0;
  f.quoted = p < end && *p == '"';
  if (f.quoted)
  {
    f.raw = ++p;
    for (;;)
    {
      p = find_first<'"', '\\'>(p, end);
      if (p >= end)
      {
        f.rawEnd = f.next = end;
        break;
      }
      if (*p == '"')
      {
        if (p + 1 < end && p[1] == '"')
        {
          dropped++;
          p += 2;
          continue;
        }
        f.rawEnd = p;
        f.next = p + 1;
        break;
      }
      if (p + 1 < end && is_escape_letter(p[1]))
      {
        dropped++;
        p += 2;
      }
      else
        p++;
    }
  }
  else
  {
    f.raw = p;
    for (;;)
    {
      p = find_first<';', '\r', '\n', '\\'>(p, end);
      if (p < end && *p == '\\')
      {
        if (p + 1 < end && is_escape_letter(p[1]))
        {
          dropped++;
          p += 2;
        }
        else
          p++;
        continue;
      }
      f.rawEnd = f.next = p;
      break;
    }
  }
  f.len = (f.rawEnd - f.raw) - dropped;
  f.plain = dropped == 0;
  return f;
}

// Writes the first min(f.len, cap) unescaped bytes of the field into out.
void copy_field(const Field &f, char *out, int64_t cap)
{
  if (f.plain)
  {
    memcpy(out, f.raw, size_t(std::min(f.len, cap)));
    return;
  }
  char *o = out, *oEnd = out + std::min(f.len, cap);
  for (const char *p = f.raw; p < f.rawEnd && o < oEnd;)
  {
    const char *s = f.quoted ? find_first<'"', '\\'>(p, f.rawEnd) : find_first<'\\'>(p, f.rawEnd);
    size_t n = size_t(std::min<int64_t>(s - p, oEnd - o));
    memcpy(o, p, n);
    o += n;
    p = s;
    if (p >= f.rawEnd || o >= oEnd)
      break;
    if (*p == '"') // inside the raw bytes every quote is the first of a doubled pair
    {
      *o++ = '"';
      p += 2;
    }
    else if (p + 1 < f.rawEnd && is_escape_letter(p[1]))
    {
      *o++ = unescaped(p[1]);
      p += 2;
    }
    else
      *o++ = *p++;
  }
}

inline bool at_record_end(const char *p, const char *end) { return p >= end || is_eol(*p); }

// Moves p to the start of field number `fields` after the current one (a field that ends at
// the record end leaves p there, so missing fields read as empty).
void skip_fields(const char *&p, const char *end, int64_t fields)
{
  for (int64_t i = 0; i < fields && !at_record_end(p, end); i++)
  {
    if (*p == ';')
      p++;
    p = scan_field(p, end).next;
  }
}

// Past the end of the current record: a '"' that is not doubled toggles the quoted state,
// CR and LF end the record only outside it (CR LF is one end).
const char *skip_record(const char *p, const char *end)
{
  bool quoted = false;
  for (;;)
  {
    p = quoted ? find_first<'"'>(p, end) : find_first<'"', '\r', '\n'>(p, end);
    if (p >= end)
      return end;
    char c = *p++;
    if (c == '"')
    {
      if (p < end && *p == '"')
        p++;
      else
        quoted = !quoted;
      continue;
    }
    if (c == '\r' && p < end && *p == '\n')
      p++;
    return p;
  }
}

struct RecordCount
{
  int64_t records = 0;
  const char *second = nullptr; // start of the second record (end when there is none)
};

// Counts records: every line end outside quoted sections ends one, and a last record
// without a line end counts as well.
RecordCount count_records(const char *p, const char *end)
{
  RecordCount rc;
  const char *recordStart = p;
  for (;;)
  {
    p = find_first<'"', '\r', '\n'>(p, end);
    if (p >= end)
      break;
    char c = *p++;
    if (c == '"')
    {
      if (p >= end)
        break;
      if (*p == '"')
      {
        p++;
        continue;
      }
      for (;; p += 2) // to the closing quote; a doubled one does not close
      {
        p = find_first<'"'>(p, end);
        if (p + 1 >= end || p[1] != '"')
          break;
      }
      if (p < end)
        p++;
      continue;
    }
    if (c == '\r' && p < end && *p == '\n')
      p++;
    rc.records++;
    if (!rc.second)
      rc.second = p;
    recordStart = p;
  }
  if (recordStart < end)
  {
    rc.records++;
    if (!rc.second)
      rc.second = end;
  }
  return rc;
}

// Sets up a parse: the data range after the byte-order mark (and the header), and the number
// of records to read. False when the header is to be skipped and nothing follows it.
bool begin_parse(const char *data, int len, bool skip_header, const char *&p, const char *&end, int64_t &records)
{
  p = data;
  end = data && len > 0 ? data + len : data;
  records = 0;
  if (p)
    p = skip_bom(p, end);
  RecordCount rc = p ? count_records(p, end) : RecordCount{};
  records = rc.records;
  if (skip_header)
  {
    if (!rc.second || rc.second >= end)
      return false;
    p = rc.second;
    records--;
  }
  return true;
}

// Data never ends the process: a key over the limit is reported and its record skipped.
void too_long_key(const Field &f)
{
  if (f.len > MAX_SHOWN_KEY)
  {
    logerr("key longer than 4096 bytes in CSV");
    return;
  }
  char shown[MAX_SHOWN_KEY];
  copy_field(f, shown, MAX_SHOWN_KEY - 1);
  shown[std::min<int64_t>(f.len, MAX_SHOWN_KEY - 1)] = 0;
  logerr("Too long key in CSV, len = %d, key = %s", int(f.len), shown);
}

// The key of the record at p, unescaped into key (LOC_MAX_KEY_LEN + 1 bytes); p moves past it.
// -1 for a key over the limit (reported): the caller skips the record.
int read_key(const char *&p, const char *end, char *key)
{
  Field f = scan_field(p, end);
  p = f.next;
  if (f.len > LOC_MAX_KEY_LEN)
  {
    too_long_key(f);
    return -1;
  }
  copy_field(f, key, f.len);
  key[f.len] = 0;
  return int(f.len);
}

// Registers a new key or finds a known one; returns its id and whether its texts are taken.
int take_key(ICsvParserCB &cb, const char *key, int len, bool full, bool &take)
{
  int id = cb.getKeyId(key, full);
  take = len > 0;
  if (id == -1 && len > 0)
  {
    char *buf = cb.allocKey(-1, len + 1);
    memcpy(buf, key, size_t(len) + 1);
    cb.addKey(-1, buf, full);
    id = cb.getKeyId(key, full);
  }
  return id;
}

// Reads the field at p as the text of key id for a language slot.
void read_text(const char *&p, const char *end, ICsvParserCB &cb, int id, int slot)
{
  Field f = scan_field(p, end);
  char *buf = cb.getTextBuffer(id, int(f.len + 1), slot);
  copy_field(f, buf, f.len);
  buf[f.len] = 0;
  cb.onText(id, buf);
  p = f.next;
}

// The first record's end (before its line end, or the data end) and the start of its second
// cell.
bool header_cells(const char *data, int len, const char *&p, const char *&rec_end)
{
  if (!data || len <= 0)
    return false;
  const char *end = data + len;
  p = skip_bom(data, end);
  rec_end = skip_record(p, end);
  while (rec_end > p && is_eol(rec_end[-1]))
    rec_end--;
  if (rec_end <= p)
    return false;
  p = scan_field(p, rec_end).next; // the key column's cell
  return true;
}

// The next header cell, unescaped into cell (at most LOC_MAX_KEY_LEN bytes kept); false at
// the record end. A stray quote can make the record run on past a line end, where an unquoted
// cell stops without moving: the cells end there, as a data record's fields do.
bool next_header_cell(const char *&p, const char *rec_end, char *cell, int &cell_len)
{
  if (p >= rec_end || is_eol(*p))
    return false;
  if (*p == ';')
    p++;
  Field f = scan_field(p, rec_end);
  cell_len = int(std::min<int64_t>(f.len, LOC_MAX_KEY_LEN));
  copy_field(f, cell, cell_len);
  cell[cell_len] = 0;
  p = f.next;
  return true;
}
} // namespace

bool parseCsvColumn(const char *data, int len, int col, ICsvParserCB &cb, bool skip_header)
{
  const char *p, *end;
  int64_t records;
  if (!begin_parse(data, len, skip_header, p, end, records))
    return false;
  char key[LOC_MAX_KEY_LEN + 1];
  for (int64_t read = 0; read < records && p < end; read++)
  {
    int klen = read_key(p, end, key);
    if (klen < 0)
    {
      p = skip_record(p, end);
      continue;
    }
    bool take;
    int id = take_key(cb, key, klen, false, take);
    skip_fields(p, end, col);
    if (p < end && *p == ';')
      p++;
    if (take)
      read_text(p, end, cb, id, -1);
    p = skip_record(p, end);
  }
  return true;
}

bool parseCsvV2Full(const char *data, int len, const int *cols, int slot_count, ICsvParserCB &cb, bool skip_header)
{
  // (column, slot) pairs by column; of two slots naming one column the higher one stays
  struct ColSlot
  {
    int col, slot;
  };
  Tab<ColSlot> wanted(default_allocator);
  for (int k = 0; cols && k < slot_count; k++)
    if (cols[k] >= 0)
      wanted.push_back(ColSlot{cols[k], k});
  if (slot_count < 1 || wanted.empty())
  {
    logerr("parseCsvV2Full found no required translations");
    return false;
  }
  std::stable_sort(wanted.begin(), wanted.end(), [](const ColSlot &a, const ColSlot &b) { return a.col < b.col; });
  Tab<ColSlot> unique(default_allocator);
  for (const ColSlot &w : wanted)
    if (!unique.empty() && unique.back().col == w.col)
      unique.back().slot = w.slot;
    else
      unique.push_back(w);

  const char *p, *end;
  int64_t records;
  if (!begin_parse(data, len, skip_header, p, end, records))
    return false;
  cb.reserveRows(int(std::min<int64_t>(records, INT32_MAX)));
  char key[LOC_MAX_KEY_LEN + 1];
  for (int64_t read = 0; read < records && p < end; read++)
  {
    int klen = read_key(p, end, key);
    if (klen < 0)
    {
      p = skip_record(p, end);
      continue;
    }
    bool take;
    int id = take_key(cb, key, klen, true, take);
    int at = 0; // text column at p
    for (const ColSlot &u : unique)
    {
      skip_fields(p, end, u.col - at);
      if (p < end && *p == ';')
        p++;
      at = u.col + 1;
      if (take)
        read_text(p, end, cb, id, u.slot);
      else
        p = scan_field(p, end).next;
    }
    p = skip_record(p, end);
  }
  return true;
}

int find_csv_language_column(const char *data, int len, const char *lang)
{
  const char *p, *recEnd;
  if (!lang || !header_cells(data, len, p, recEnd))
    return -1;
  size_t langLen = strlen(lang);
  char cell[LOC_MAX_KEY_LEN + 1];
  int cellLen = 0;
  for (int index = 0; next_header_cell(p, recEnd, cell, cellLen); index++)
  {
    const char *lt = (const char *)memchr(cell, '<', size_t(cellLen));
    if (lt && size_t(cell + cellLen - (lt + 1)) >= langLen && memcmp(lt + 1, lang, langLen) == 0)
      return index;
    if (size_t(cellLen) >= langLen && memcmp(cell, lang, langLen) == 0)
      return index;
  }
  return -1;
}

bool get_csv_column_language(const char *data, int len, int col, char *out, int out_size)
{
  if (out && out_size > 0)
    out[0] = 0;
  const char *p, *recEnd;
  if (!out || out_size <= 0 || col < 0 || !header_cells(data, len, p, recEnd))
    return false;
  char cell[LOC_MAX_KEY_LEN + 1];
  int cellLen = 0;
  for (int index = 0; next_header_cell(p, recEnd, cell, cellLen); index++)
    if (index == col)
    {
      const char *name = cell, *nameEnd = cell + cellLen;
      if (const char *lt = (const char *)memchr(cell, '<', size_t(cellLen)))
      {
        name = lt + 1;
        if (const char *gt = (const char *)memchr(name, '>', size_t(nameEnd - name)))
          nameEnd = gt;
      }
      size_t n = std::min<size_t>(size_t(nameEnd - name), size_t(out_size - 1));
      memcpy(out, name, n);
      out[n] = 0;
      return true;
    }
  return false;
}

namespace
{
// Consumer of load_col_from_csv: keys into the caller's NameMap, texts into its array.
class LoadColParserCB final : public ICsvParserCB
{
public:
  LoadColParserCB(NameMap *k, Tab<char *> *t) : keys(k), texts(t), seen(1024, default_allocator)
  {
    for (int i = 0; i < keys->nameCount(); i++)
      if (const char *n = keys->getName(i))
        seen.addNameId(n);
  }

  void reserveTexts(int count) override { texts->reserve(count); }
  int getKeyCount(bool) override { return int(texts->size()); }
  char *allocKey(int, int size) override { return (char *)string_allocator->alloc(size_t(size)); }
  int getKeyId(const char *, bool) override { return -1; } // every key is new: repeats are fatal
  void addKey(int, char *key, bool) override
  {
    if (seen.getNameId(key) >= 0)
      VX_FATAL("Duplicate localization table entry '%s'", key);
    seen.addNameId(key);
    keys->addNameId(key);
    string_allocator->free(key);
  }
  char *getTextBuffer(int, int size, int) override { return (char *)string_allocator->alloc(size_t(size)); }
  void onText(int, char *text) override { texts->push_back(text); }
  void reserveRows(int) override {}

private:
  NameMap *keys;
  Tab<char *> *texts;
  LocKeyMap seen; // the map's names, for a duplicate check in constant time
};
} // namespace

bool load_col_from_csv(const char *fname, int col, NameMap *keys, Tab<char *> *texts)
{
  if (!keys || !texts)
    return false;
  WinAutoLock lock(loc_lock());
  FileBytes buf;
  if (!read_whole_file(fname, buf, true))
    return false;
  LoadColParserCB parser(keys, texts);
  bool ok = parseCsvColumn(buf.data, buf.len, col, parser, false);
  return ok;
}
