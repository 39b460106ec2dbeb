#pragma once
// Key/value configuration in which every key holds a set of text values, filled from
// command-line arguments or from configuration text with a small preprocessor
// (#include, #undef, #ifdef, #ifndef, #elif, #else, #endif).

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class KyConfig
{
public:
  using Values = std::set<std::string>;
  using Map = std::map<std::string, Values>;

  KyConfig() = default;
  KyConfig(const KyConfig &) = default;
  KyConfig &operator=(const KyConfig &) = default;

  // -key value, --key value and bare -flag ("1"). An argument that is not an option and follows
  // no pending key is logged and skipped; the result is then false, but every argument is read.
  bool parseCommandLine(const char *const *argv, int argc, int first);
  // key:value, -flag and -key value; stray words are logged and skipped.
  bool parseKeyValueArgs(const char *const *argv, int argc, int first);

  // Clears and parses the file, includes relative to its folder; untouched when unreadable.
  bool loadFile(const std::string &path);
  // Clears, defines every name as "1", then reads the file as loadFile does.
  bool loadFileWithDefines(const std::string &path, const std::set<std::string> &defines);
  bool loadBuffer(const std::string &text, const std::string &baseFolder, bool clearFirst);
  bool loadBuffer(const std::string &text, bool clearFirst);

  // First (smallest) value, or a shared empty string.
  const std::string &getString(const std::string &key) const;
  std::string getStringOr(const std::string &key, const std::string &defaultValue) const;
  const Values &getValues(const std::string &key) const;
  int getInt(const std::string &key, int defaultValue = 0) const;
  // "1", or "true", "yes", "on" in any case.
  bool getBool(const std::string &key, bool defaultValue = false) const;
  void dump() const;

  bool has(const std::string &key) const { return entries.count(key) != 0; }
  void add(const std::string &key, const std::string &value) { entries[key].insert(value); }
  void remove(const std::string &key) { entries.erase(key); }
  void clear() { entries.clear(); }
  const Map &all() const { return entries; }

private:
  Map entries;
};

// The state of one parse of configuration text.
class KyConfigParser
{
public:
  // Includes nest at most this deep. A file that is already being read (one that includes
  // itself, directly or through others) is not read again.
  static constexpr int maxIncludeDepth = 32;
  // The work of one load: included text, each include also counted with a fixed cost for its
  // file access, may reach 4 MiB plus 64 times the text read once (the top text and every
  // distinct included file), so files that include each other twice cannot multiply.
  static constexpr uint64_t includeBudgetFloor = uint64_t(4) << 20;
  static constexpr uint64_t includeBudgetFactor = 64;
  static constexpr uint64_t includeCost = 1024;
  struct IncludeBudget
  {
    uint64_t readOnce = 0, included = 0;
    std::set<std::string> seen; // real paths of the files read so far
  };

  explicit KyConfigParser(int includeDepth = 0) : depth(includeDepth) {}

  bool parse(const char *text, size_t len, KyConfig &config, const std::string &baseFolder);
  bool processDirective(const std::string &line, KyConfig &config, const std::string &baseFolder);
  void include(const std::string &name, KyConfig &config, const std::string &baseFolder);
  // Words end at every space and tab, so two in a row give an empty word.
  static std::vector<std::string> splitWords(const std::string &line);

  int32_t tokenizerState = 1;
  int32_t conditionalState = 0;
  size_t position = 0;

private:
  friend class KyConfig;

  bool storing() const { return conditionalState == 0 || conditionalState == 1; }
  // Marks a file as being read by this parse; false when it already is.
  bool enterFile(const std::string &path);

  int depth;
  // Real paths of the file this parse reads and of every file that includes it.
  std::vector<std::string> reading;
  // Shared by every parse of one load; the outermost parse owns it.
  IncludeBudget *budget = nullptr;
};
