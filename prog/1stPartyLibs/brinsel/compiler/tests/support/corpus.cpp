/*
 * Turns a folder of scripts into CorpusScript records and derives damaged variants of source text
 * from a seed. load_corpus takes each name ending in ".brn" and reads the files beside it that
 * share its stem, with read_file for contents and exists where presence itself matters. mutate is
 * independent of the folder: it draws its choices from an Rng seeded by the caller, so a failing
 * variant can be rebuilt from the source and the seed.
 */
#include "corpus.h"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

std::string corpus_dir() { return std::string(VX_SOURCE_ROOT) + "/prog/1stPartyLibs/brinsel/compiler/tests/corpus"; }

// A file that can't be opened gives an empty string, so a missing .out reads like an empty one.
std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

static bool exists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<CorpusScript> load_corpus() { return load_corpus(corpus_dir()); }

std::vector<CorpusScript> load_corpus(const std::string &dir)
{
  std::vector<CorpusScript> out;
  DIR *d = opendir(dir.c_str());
  if (!d)
    return out;
  while (dirent *e = readdir(d))
  {
    std::string n = e->d_name;
    // The size test keeps n.size() - 4 from wrapping and demands a character before ".brn".
    if (n.size() < 5 || n.compare(n.size() - 4, 4, ".brn") != 0)
      continue;
    CorpusScript s;
    s.name = n;
    s.path = dir + "/" + n;
    s.source = read_file(s.path);
    std::string stem = s.path.substr(0, s.path.size() - 4);
    s.expected_out = read_file(stem + ".out");
    if (exists(stem + ".err"))
    {
      std::istringstream err(read_file(stem + ".err"));
      for (std::string line; std::getline(err, line);)
        if (!line.empty())
          s.expected_err.push_back(line);
    }
    if (exists(stem + ".needs"))
    {
      std::istringstream needs(read_file(stem + ".needs"));
      for (std::string line; std::getline(needs, line);)
        if (!line.empty())
          s.needs.push_back(line);
    }
    s.stream_ok = !exists(stem + ".nostream");
    out.push_back(s);
  }
  closedir(d);
  // readdir promises no order, so the sort makes runs comparable.
  std::sort(out.begin(), out.end(), [](const CorpusScript &a, const CorpusScript &b) { return a.name < b.name; });
  return out;
}

namespace
{
// splitmix64: small, fast and the same everywhere.
struct Rng
{
  uint64_t s;
  uint64_t next()
  {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n ? (size_t)(next() % n) : 0; }
};

const char *const fragments[] = {"{", "}", "(", ")", "[", "]", "\"", "'", "$\"", "$\"{", "{x}", "@@\"", "@\"", "#",
  "#pos:", "#strict", "/*", "//", "\\", ";", ",", ".", "..", "...", "?.", "??", "?[", "?(", "::", "<-", "=", "+=", "++",
  "--", "<=>", ">>>", "0x", "08", "1e", "1.5", "9223372036854775808", "'\\u00e9'", "\n", "local ", "function ", "class ",
  "extends ", "base", "this", "return ", "yield ", "try ", "catch ", "throw ", "if ", "else ", "while ", "for ", "foreach ",
  "in ", "switch ", "case ", "default:", "break ", "continue ", "const ", "enum ", "global ", "static ", "constructor",
  "delete ", "rawcall", "typeof ", "clone ", "resume ", "null", "true", "@(x) x", "function(a = 1, ...) {}", "{a = 1}",
  "[1, 2]", "local {a} = b", "\x01", "\xff", "\t", "\r"};
} // namespace

std::string mutate(const std::string &src, uint64_t seed)
{
  Rng r{seed};
  std::string s = src;
  int n = 1 + (int)r.below(3);
  for (int k = 0; k < n; k++)
  {
    // pos may equal s.size(), which erase, insert and substr accept without throwing.
    size_t pos = r.below(s.size() + 1);
    size_t len = 1 + r.below(8);
    switch (r.below(6))
    {
      case 0: s.erase(pos, len); break;
      case 1: s.insert(pos, s.substr(pos, len)); break;
      case 2: s.insert(pos, fragments[r.below(sizeof(fragments) / sizeof(fragments[0]))]); break;
      case 3:
        // 1 + below(255) gives 1 to 255: a zero byte would end the source early for StringReader.
        if (!s.empty())
          s[r.below(s.size())] = (char)(1 + r.below(255));
        break;
      case 4:
      {
        size_t other = r.below(s.size() + 1);
        std::string a = s.substr(pos, len), b = s.substr(other, len);
        // Swaps only when the first piece ends before the second begins, else s stays as it is.
        // With "abcdef", pos 1, len 2 and other 4, the result is "aefdbc".
        if (pos < other && pos + a.size() <= other)
          s = s.substr(0, pos) + b + s.substr(pos + a.size(), other - pos - a.size()) + a + s.substr(other + b.size());
        break;
      }
      default: s.resize(pos); break;
    }
  }
  return s;
}
