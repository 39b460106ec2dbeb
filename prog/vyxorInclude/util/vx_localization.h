#pragma once
// The process's localization table: every key with its text in the current language (the
// single-language table), optionally every key with a text per language of a list (the
// multi-language table), and the plural rules of those languages.
//
// Threads: loading, shutdown and the missing-key bookkeeping take the localization lock.
// Lookups take none: tables are loaded at start-up on the main thread before other threads
// ask for texts, and are only read afterwards.
#include <stdint.h>

#include <generic/vx_tab.h>

class DataBlock;
class MemGeneralLoadCB;

// ---- Lookups ---------------------------------------------------------------------------

// A text handle: 0 for none. It follows its key's slot, so it shows the text the slot holds;
// it stays valid until the table is next loaded into or shut down.
typedef uintptr_t LocTextHandle;

// Handle of the key's text (or of its default text), 0 when neither exists. A miss is
// logged once per key ("[LANG] error: no key '%s' in localization table", debug level).
LocTextHandle get_localized_text_handle(const char *key, bool ignore_case = false);
// The same without logging.
LocTextHandle find_localized_text_handle(const char *key, bool ignore_case = false);
// The text of a handle; "" for 0 or when no table exists.
const char *get_localized_text_by_handle(LocTextHandle handle);
// A permanent copy of the key (the same pointer for equal keys) to show in place of a
// missing text; null for null.
const char *get_missing_loc_key_text(const char *key);
// The key's text in the single-language table, or the key itself when it has none: what
// every shown text goes through. Null for a null key.
const char *get_localized_text(const char *key);
// The key's text in the named language of the multi-language table; null when the key or
// the language is absent or that language had no column.
const char *get_localized_text_for_language(const char *key, const char *lang);

// ---- Plural forms ----------------------------------------------------------------------

// Form index for a count, or -1 when the language has no plural forms.
typedef int (*LocPluralRule)(int n);
// Rule of a language by exact name ("English", "Russian", "Polish", ...); null for a
// language without plural forms.
LocPluralRule get_plural_rule_for_language(const char *lang);
// By the single-language table's rule; -1 without a rule or a table.
int get_plural_form(int n);
// By a language of the multi-language table; -1 when the language is not listed.
int get_plural_form_for_language(const char *lang, int n);

// ---- Default texts, contents, shutdown -------------------------------------------------

// Gives key a default text, used while the single-language table lacks the key. An existing
// default is kept.
void add_default_loc_text(const char *key, const char *text);
// The same for every string parameter of the block (name = key, value = text).
void add_default_loc_texts(const DataBlock &blk);
void clear_default_loc_texts();
// Every key of the single-language table and its text, in key id order (both empty without
// a table). The pointers belong to the table.
void get_loc_table_contents(Tab<const char *> &keys, Tab<const char *> &texts);
// Texts are stored together in large blocks. Packing (the loaders do it after loading) moves
// every text into one new block when texts replaced by later loads waste much of that room.
void pack_loc_texts();
// Destroys the table and the interned missing keys. Keys already reported missing are not
// reported again after a reload; default texts are kept.
void shutdown_localization();

// ---- Loading ---------------------------------------------------------------------------
// Every loader adds to the table (created when none exists): keys already present get the
// new texts, other keys stay. A language that no header names falls back to the preferred
// language's column, then to the first text column. Loaders that read a header set the
// table's plural rule to that of the language of the column read.

// The launcher's loader: a CSV with a header held in memory; lang null means
// get_preferred_language().
bool load_localization_csv(const MemGeneralLoadCB &stream, const char *lang);
// Header-less data, one text column by index.
bool load_loc_table_file(const char *fname, int col);
bool load_loc_table_stream(const MemGeneralLoadCB &stream, int col);
// A file with a header, its column found by language name (null: the preferred language).
bool load_loc_table_file_for_language(const char *fname, const char *lang);

// Settings-driven loaders. Keys of settings: "locTable" (string parameters "file":
// single-language tables), "locTableFull" ("file": multi-language tables), "text_translation"
// (the multi-language table's languages, in its "macosx" sub-block or itself), "reverseLoad"
// (load the "file" entries from last to first). False when a file failed (each failure is
// logged; the other files still load).
bool startup_localization(const DataBlock &settings, int col);
// lang null means select_translation_language(settings).
bool startup_localization_full(const DataBlock &settings, const char *lang);

// ---- Language choice -------------------------------------------------------------------

// The preferred language when "full_translation" (its "macosx" sub-block or itself) lists it
// as a "lang" parameter (any letter case), else the settings' "default_lang" ("English").
const char *select_translation_language(const DataBlock &settings);
// The forced language (through the engine settings' "langAlias" block, first letter
// upper-cased when no alias applies), else the system language mapped from its code ("ru"
// -> "Russian"; an unknown code such as "en-US" is returned as it is). Never null; valid
// until the next call.
const char *get_preferred_language();
// A private copy of name; null or "" clears it.
void set_forced_language(const char *name);
bool has_forced_language();
// "Russian" -> "ru-RU" (any letter case); "en-US" for unknown names.
const char *get_language_locale_code(const char *lang);
