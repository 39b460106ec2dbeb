#pragma once
// Localization tables in CSV: one record per text key, one column per language.
//
// Format: UTF-8 bytes taken as they stand, a leading byte-order mark skipped. Records end
// with LF, CR or CR LF; the last record is read also without a line end. Fields are
// separated by ';'. A field starting with '"' is quoted up to the next '"' that is not
// doubled ("" stands for one quote; ';' and line ends are ordinary inside). In every field
// \n, \r and \t stand for LF, CR and TAB; any other backslash is an ordinary character.
// Column 0 is the key (at most 255 bytes: a longer one is fatal); text column k is file
// column k + 1. An optional header record names the language of each text column, as
// "<English>" or "English". A record that ends early gives its missing columns empty texts.
//
// The parsers make one counting pass and one reading pass; every key and text is measured
// first and handed to the consumer in a buffer of exactly its size.
#include <generic/vx_tab.h>

class NameMap;

// Consumer of the parsers. Texts of a key go to the single-language table (slot -1) or to
// a language slot of the multi-language table ("full" set).
class ICsvParserCB
{
public:
  // Room for count texts (not called by the parsers).
  virtual void reserveTexts(int count) = 0;
  // Keys held by the single-language or, with full, the multi-language table (not called).
  virtual int getKeyCount(bool full) = 0;
  // A buffer of at least size bytes for a new key; id is the -1 getKeyId just gave.
  virtual char *allocKey(int id, int size) = 0;
  // Id (from 0) of a known key, or -1.
  virtual int getKeyId(const char *key, bool full) = 0;
  // Registers the key held in a buffer from allocKey and takes the buffer over.
  virtual void addKey(int id, char *key, bool full) = 0;
  // A buffer of at least size bytes that becomes the text of key id for lang_slot (-1: the
  // single-language table).
  virtual char *getTextBuffer(int id, int size, int lang_slot) = 0;
  // The text (zero-terminated) has been written into the buffer.
  virtual void onText(int id, char *text) = 0;
  // Called once by parseCsvV2Full with the number of data records before the first one.
  virtual void reserveRows(int rows) = 0;

  virtual ~ICsvParserCB() = default;
};

// Reads text column col of every record. With skip_header the first record is the header
// and is not read; data holding nothing after it gives false. A later record with a known
// key replaces its text; records with an empty key are ignored.
bool parseCsvColumn(const char *data, int len, int col, ICsvParserCB &cb, bool skip_header);

// Reads several text columns per record in one pass: cols[k] is the text column of language
// slot k (-1: none). When two slots name one column the higher slot gets it. False (and an
// error line) when no slot has a column.
bool parseCsvV2Full(const char *data, int len, const int *cols, int slot_count, ICsvParserCB &cb, bool skip_header);

// Text column whose header cell names lang: the text after the cell's first '<' begins with
// lang, or the cell itself does (case-sensitive). -1 when none does.
int find_csv_language_column(const char *data, int len, const char *lang);

// The language named by the header cell of text column col ("<English>" and "English" both
// give "English"), cut to out_size - 1 bytes. False (and out empty) without such a cell.
bool get_csv_column_language(const char *data, int len, int col, char *out, int out_size);

// Reads text column col of a header-less CSV file into keys (a NameMap) and a parallel
// array of texts, which the caller then owns (free them through string_allocator).
// A key repeated in the file is fatal. False when the file cannot be read.
bool load_col_from_csv(const char *fname, int col, NameMap *keys, Tab<char *> *texts);
