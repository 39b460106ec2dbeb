// Localization benchmark: loading a generated 20-language CSV table (the launcher's
// single-language loader and the multi-language loader) and 1,000,000 lookups, against
// python3 reading the same file with its csv module into a dict and looking the same keys
// up in it. The two sides alternate, run by run, at three table sizes; python times its own
// work (its start-up is not counted). Prints python time / our time per pair; the goal is
// 5x for the loads.
#include <util/vx_localization.h>

#include "benchCompare.h"

#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_files.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The header is built from this list but each row's cells are counted by LANG_COUNT, so the two
// must agree: a mismatch would give rows more or fewer columns than the header names.
const char *const LANGS[] = {"English", "Russian", "German", "French", "Polish", "Czech", "Spanish", "Italian", "Portuguese",
  "Turkish", "Hungarian", "Romanian", "Ukrainian", "Serbian", "Belarusian", "Japanese", "Chinese", "Korean", "Vietnamese",
  "Greek"};
constexpr int LANG_COUNT = 20;
const int LOOKUPS = bench::full_or(1000000, 10000);
const int RUNS = bench::rounds(5);
const char *const CHOSEN = "German"; // the single-language loader's column

// The arguments are the table path, the language and the key file. The keys are read before t0, so
// that read is not timed. The six printed values must keep the order in which main scans them.
const char *const PYTHON = R"PY(
import csv, sys, time
path, lang, keys_path = sys.argv[1], sys.argv[2], sys.argv[3]
with open(keys_path, encoding='utf-8') as f:
    keys = f.read().split('\n')
t0 = time.perf_counter()
with open(path, encoding='utf-8', newline='') as f:
    r = csv.reader(f, delimiter=';', quotechar='"')
    header = next(r)
    col = next(i for i, c in enumerate(header) if c.strip('<>') == lang)
    one = {row[0]: (row[col] if len(row) > col else '') for row in r if row and row[0]}
t1 = time.perf_counter()
with open(path, encoding='utf-8', newline='') as f:
    r = csv.reader(f, delimiter=';', quotechar='"')
    header = next(r)
    n = len(header) - 1
    full = {row[0]: row[1:n + 1] for row in r if row and row[0]}
t2 = time.perf_counter()
total = 0
for k in keys:
    total += len(one[k])
t3 = time.perf_counter()
print(t1 - t0, t2 - t1, t3 - t2, len(one), len(full), total)
)PY";

// A quoted or plain text of 10 to 60 bytes, sometimes with ';', a doubled quote or a
// line break inside quotes, in Latin or Cyrillic letters.
std::string make_text(std::mt19937 &rng, int row, int lang)
{
  // The index in the loop below is taken modulo 12, the number of entries here, so a change to the
  // list must change that number too.
  static const char *const words[] = {"update", "download", "файлы", "проверка", "Spiel", "fichier", "pobieranie", "soubor",
    "error", "ready", "настройки", "launcher"};
  // Each ending closes the quote opened at the start of the text; quotes meant as content are
  // doubled. Entry 1 therefore reads back as the word quoted in plain quotes, followed by the
  // closing quote.
  static const char *const endings[] = {"; more\"", " \"\"quoted\"\"\"", "\r\nsecond line\""};
  // Values 0 to 2 pick a quoted form and index endings directly; 3 to 9 leave the text plain, so
  // about three cells in ten are quoted.
  unsigned form = rng() % 10;
  std::string t;
  if (form < 3)
    t.push_back('"');
  int n = 2 + int(rng() % 8);
  for (int i = 0; i < n; i++)
  {
    if (i)
      t.push_back(' ');
    t.append(words[rng() % 12]);
  }
  // Row and column numbers make every cell's text distinct.
  t.append(" ").append(std::to_string(row)).append("/").append(std::to_string(lang));
  if (form < 3)
    t.append(endings[form]);
  return t;
}

std::string make_csv(size_t bytes, std::vector<std::string> &keys)
{
  // A fixed seed gives the same table for the same size on every start, so results can be compared
  // between starts.
  std::mt19937 rng(18);
  std::string csv = "<ID|readonly|noverify>";
  for (const char *l : LANGS)
    csv.append(";<").append(l).append(">");
  csv += "\r\n";
  // Whole rows are added until the size is reached, so the table may exceed it by part of a row.
  for (int row = 0; csv.size() < bytes; row++)
  {
    std::string key = "section_";
    // The row number keeps keys unique, which the later key count check relies on. Row 100 gives
    // section_3/item_100/text.
    key.append(std::to_string(row % 97)).append("/item_").append(std::to_string(row)).append("/text");
    keys.push_back(key);
    csv += keys.back();
    for (int l = 0; l < LANG_COUNT; l++)
      csv.append(";").append(make_text(rng, row, l));
    csv += "\r\n";
  }
  return csv;
}

bool write_file(const std::string &path, const std::string &bytes)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write, and a
  // failed final flush is reported as well.
  return fclose(f) == 0 && ok;
}

double now_ms()
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The launcher's way: the file into a memory stream, then the loader.
bool load_single(const std::string &path)
{
  // Opening and reading the file fall inside the measured time, as they do on the python side.
  FullFileLoadCB f(path.c_str());
  if (!f.fileHandle)
    return false;
  int len = df_length(f.fileHandle);
  std::string bytes(size_t(len), '\0');
  f.read(bytes.data(), len);
  MemGeneralLoadCB cb(bytes.data(), len);
  return load_localization_csv(cb, CHOSEN);
}

double median(std::vector<double> v)
{
  // The list is a copy, so the caller's order stays. It must not be empty. Five values give the
  // third smallest; an even count gives the upper of the two middle ones.
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void ratio(const char *what, double ours, double python, double goal)
{
  // Above 1 means ours is faster: 10 ms against python's 50 ms gives 5.00x, which just meets a
  // goal of 5. A goal of 0 prints no verdict.
  double r = python / ours;
  printf("  %-24s ours %9.2f ms   python %9.2f ms   ratio %6.2fx", what, ours, python, r);
  if (goal > 0)
    printf("   goal %.0fx %s\n", goal, r >= goal ? "met" : "MISSED");
  else
    printf("   (no goal)\n");
}
} // namespace

int main()
{
  DataBlock::fatalOnLoadError = false;
  char dirTemplate[] = "/tmp/loc_bench_XXXXXX";
  // mkdtemp writes the final name over the X characters, so the template has to be a writable
  // array.
  if (!mkdtemp(dirTemplate))
    return 1;
  const std::string dir = dirTemplate;
  const std::string script = dir + "/ref.py", csvPath = dir + "/table.csv", keysPath = dir + "/keys.txt";
  if (!write_file(script, PYTHON))
    return 1;
  bool allMet = true;

  for (size_t size : bench::sizes({size_t(512) << 10, size_t(1) << 20, size_t(5) << 20}))
  {
    std::vector<std::string> keys;
    std::string csv = make_csv(size, keys);
    std::mt19937 rng(7);
    // These pointers refer to strings owned by keys, which must not be changed until the last run
    // of this size is over.
    std::vector<const char *> lookups(LOOKUPS);
    std::string keyText;
    for (int i = 0; i < LOOKUPS; i++)
    {
      const std::string &k = keys[rng() % keys.size()];
      lookups[i] = k.c_str();
      // The newline goes between keys, never after the last: python would split off an empty key
      // there and fail to find it in its dict.
      keyText += (i ? "\n" : "") + k;
    }
    if (!write_file(csvPath, csv) || !write_file(keysPath, keyText))
      return 1;
    DataBlock full;
    full.addBlock("locTableFull")->addStr("file", csvPath.c_str());
    DataBlock *langs = full.addBlock("text_translation");
    for (const char *l : LANGS)
      langs->addStr("lang", l);

    std::vector<double> ourSingle, ourFull, ourLookups, pySingle, pyFull, pyLookups;
    for (int run = 0; run < RUNS; run++)
    {
      double t0 = now_ms();
      bool ok = load_single(csvPath);
      double t1 = now_ms();
      size_t total = 0;
      // These lookups run against the single-language table, so they have to come before the
      // shutdown below.
      for (const char *k : lookups)
        total += (unsigned char)get_localized_text(k)[0];
      double t2 = now_ms();
      shutdown_localization();
      double t3 = now_ms();
      ok &= startup_localization_full(full, CHOSEN);
      double t4 = now_ms();
      // Untimed check that loading reached the end of the table: the last row's key in the last
      // column, whose generated text is never empty.
      ok &= strcmp(get_localized_text_for_language(keys.back().c_str(), "Greek"), "") != 0;
      shutdown_localization();
      if (!ok)
      {
        printf("a load failed\n");
        return 1;
      }
      ourSingle.push_back(t1 - t0);
      ourLookups.push_back(t2 - t1);
      ourFull.push_back(t4 - t3);

      std::string cmd = "python3 '" + script + "' '" + csvPath + "' " + CHOSEN + " '" + keysPath + "'";
      FILE *p = popen(cmd.c_str(), "r");
      double a = 0, b = 0, c = 0;
      size_t one = 0, all = 0, pyTotal = 0;
      int got = p ? fscanf(p, "%lf %lf %lf %zu %zu %zu", &a, &b, &c, &one, &all, &pyTotal) : 0;
      // The null test comes first so that pclose only gets a real stream. A non-zero exit of
      // python counts as a failure even if all six values were read.
      if (!p || pclose(p) != 0 || got != 6)
      {
        printf("python3 reference failed\n");
        return 1;
      }
      // Both python dicts must hold every generated key; otherwise quoted separators or line
      // breaks were split differently and the times would compare unequal work.
      if (one != keys.size() || all != keys.size())
      {
        printf("python3 read %zu keys, the table has %zu\n", one, keys.size());
        return 1;
      }
      (void)total;
      (void)pyTotal; // python counts code points, we count bytes
      // Python reports seconds; our times are in milliseconds.
      pySingle.push_back(a * 1000);
      pyFull.push_back(b * 1000);
      pyLookups.push_back(c * 1000);
    }
    printf("table %.1f MB, %d languages, %zu keys (median of %d runs):\n", double(csv.size()) / (1 << 20), LANG_COUNT,
      keys.size(), RUNS);
    double goal = 5.0;
    ratio("load one language", median(ourSingle), median(pySingle), goal);
    ratio("load all languages", median(ourFull), median(pyFull), goal);
    char lookupsWhat[32];
    snprintf(lookupsWhat, sizeof(lookupsWhat), "%d lookups", LOOKUPS);
    ratio(lookupsWhat, median(ourLookups), median(pyLookups), 0);
    // One miss at any size keeps the final verdict negative. Lookups have no goal and do not
    // count.
    allMet &= median(pySingle) / median(ourSingle) >= goal && median(pyFull) / median(ourFull) >= goal;
  }
  // rmdir removes only an empty directory, so the three files go first.
  unlink(script.c_str());
  unlink(csvPath.c_str());
  unlink(keysPath.c_str());
  rmdir(dir.c_str());
  printf("load goal (5x) %s at every size\n", allMet ? "met" : "NOT met");
  return 0;
}
