#include <foundation/KyConfig.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>
#include <foundation/KyPath.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
const std::string emptyString;
const KyConfig::Values emptyValues;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; }
bool isKeyChar(char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ',';
}
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

bool equalsFolded(const std::string &a, const char *b)
{
  size_t i = 0;
  for (; i < a.size() && b[i]; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
      return false;
  return i == a.size() && !b[i];
}

std::string optionKey(const char *arg) { return std::string(arg + (arg[1] == '-' ? 2 : 1)); }
} // namespace

bool KyConfig::parseCommandLine(const char *const *argv, int argc, int first)
{
  std::string pending;
  bool ok = true;
  for (int i = first; i < argc; i++)
  {
    const char *arg = argv[i] ? argv[i] : "";
    if (arg[0] == '-')
    {
      if (!pending.empty())
        add(pending, "1");
      pending = optionKey(arg);
    }
    else if (!pending.empty())
    {
      add(pending, arg);
      pending.clear();
    }
    else
    {
      // skipped rather than ending the parse, so one stray argument hides no later option
      KyLog::print("Unexpected parameter %s", KyLog::maskSecrets(arg).c_str());
      ok = false;
    }
  }
  if (!pending.empty())
    add(pending, "1");
  return ok;
}

bool KyConfig::parseKeyValueArgs(const char *const *argv, int argc, int first)
{
  std::string pending;
  for (int i = first; i < argc; i++)
  {
    const std::string arg = argv[i] ? argv[i] : "";
    const size_t colon = arg.find(':');
    if (colon != std::string::npos)
    {
      if (!pending.empty())
        add(pending, "1");
      pending.clear();
      add(arg.substr(0, colon), arg.substr(colon + 1));
    }
    else if (!arg.empty() && arg[0] == '-')
    {
      if (!pending.empty())
        add(pending, "1");
      pending = arg.substr(1);
    }
    else if (!pending.empty())
    {
      add(pending, arg);
      pending.clear();
    }
    else
      KyLog::print("KyConfig: Skipping unexpected parameter '%s'", KyLog::maskSecrets(arg).c_str());
  }
  if (!pending.empty())
    add(pending, "1");
  return true;
}

bool KyConfig::loadFile(const std::string &path)
{
  std::string text;
  if (!KyFile::readFile(path, text))
    return false;
  clear();
  KyConfigParser parser;
  parser.enterFile(path);
  return parser.parse(text.data(), text.size(), *this, KyPath(path).getFolder());
}

bool KyConfig::loadFileWithDefines(const std::string &path, const std::set<std::string> &defines)
{
  clear();
  for (const std::string &name : defines)
    add(name, "1");
  std::string text;
  if (!KyFile::readFile(path, text))
    return false;
  KyConfigParser parser;
  parser.enterFile(path);
  return parser.parse(text.data(), text.size(), *this, KyPath(path).getFolder());
}

bool KyConfig::loadBuffer(const std::string &text, const std::string &baseFolder, bool clearFirst)
{
  if (clearFirst)
    clear();
  KyConfigParser parser;
  return parser.parse(text.data(), text.size(), *this, baseFolder);
}

bool KyConfig::loadBuffer(const std::string &text, bool clearFirst) { return loadBuffer(text, std::string(), clearFirst); }

const std::string &KyConfig::getString(const std::string &key) const
{
  auto it = entries.find(key);
  return it == entries.end() || it->second.empty() ? emptyString : *it->second.begin();
}

std::string KyConfig::getStringOr(const std::string &key, const std::string &defaultValue) const
{
  auto it = entries.find(key);
  return it == entries.end() || it->second.empty() ? defaultValue : *it->second.begin();
}

const KyConfig::Values &KyConfig::getValues(const std::string &key) const
{
  auto it = entries.find(key);
  return it == entries.end() ? emptyValues : it->second;
}

int KyConfig::getInt(const std::string &key, int defaultValue) const
{
  const std::string &v = getString(key);
  return v.empty() ? defaultValue : atoi(v.c_str());
}

bool KyConfig::getBool(const std::string &key, bool defaultValue) const
{
  const std::string &v = getString(key);
  if (v.empty())
    return defaultValue;
  return v == "1" || equalsFolded(v, "true") || equalsFolded(v, "yes") || equalsFolded(v, "on");
}

void KyConfig::dump() const
{
  for (const auto &[key, values] : entries)
    for (const std::string &v : values)
    {
      // Credentials given on the command line or in files never reach the log in the clear.
      if (KyLog::isSecretKey(key.c_str()))
        KyLog::print("%s = [%u bytes]", key.c_str(), (unsigned)v.size());
      else
        KyLog::print("%s = %s", key.c_str(), KyLog::maskSecrets(v).c_str());
    }
}

std::vector<std::string> KyConfigParser::splitWords(const std::string &line)
{
  std::vector<std::string> words;
  std::string word;
  for (char c : line)
  {
    if (c == ' ' || c == '\t')
    {
      words.push_back(word);
      word.clear();
    }
    else
      word += c;
  }
  words.push_back(word);
  return words;
}

bool KyConfigParser::parse(const char *text, size_t len, KyConfig &config, const std::string &baseFolder)
{
  if (!text || len == 0)
    return true;
  IncludeBudget own;
  struct Owner
  {
    IncludeBudget *&budget;
    bool owns;
    ~Owner()
    {
      if (owns)
        budget = nullptr;
    }
  } owner{budget, budget == nullptr};
  if (owner.owns)
  {
    budget = &own;
    own.readOnce = len;
    if (!reading.empty())
      own.seen.insert(reading.back());
  }
  size_t mark = 0; // start of the current key, value or directive
  std::string key;
  for (position = 0; position < len; position++)
  {
    const char c = text[position];
    switch (tokenizerState)
    {
      case 1:
        if (isBlank(c))
          break;
        if (c == '#' || c == ';')
        {
          mark = position;
          tokenizerState = 0;
        }
        else if (isKeyChar(c))
        {
          mark = position;
          tokenizerState = 2;
        }
        else
        {
          KyLog::print("Unexpected character %c in state %d", c, tokenizerState);
          return false;
        }
        break;
      case 2:
        if (isKeyChar(c))
          break;
        if (isBlank(c) || c == '=')
        {
          key.assign(text + mark, position - mark);
          tokenizerState = c == '=' ? 4 : 3;
        }
        else
        {
          KyLog::print("Unexpected character %c in state %d", c, tokenizerState);
          return false;
        }
        break;
      case 3:
        if (isBlank(c))
          break;
        if (c != '=')
        {
          KyLog::print("Unexpected character %c in state %d", c, tokenizerState);
          return false;
        }
        tokenizerState = 4;
        break;
      case 4:
        if (isBlank(c))
          break;
        mark = position;
        tokenizerState = 5;
        break;
      case 5:
        if (isLineEnd(c))
        {
          size_t end = position;
          while (end > mark && isBlank(text[end - 1]))
            end--;
          if (storing())
            config.add(key, std::string(text + mark, end - mark));
          key.clear();
          tokenizerState = 1;
        }
        break;
      case 0:
        if (isLineEnd(c))
        {
          if (!processDirective(std::string(text + mark, position - mark), config, baseFolder))
            return false;
          tokenizerState = 1;
        }
        break;
    }
  }
  switch (tokenizerState)
  {
    case 0:
      if (!processDirective(std::string(text + mark, len - mark), config, baseFolder))
        return false;
      break;
    case 4:
      if (storing())
        config.add(key, std::string());
      break;
    case 5:
    {
      size_t end = len;
      while (end > mark && isBlank(text[end - 1]))
        end--;
      if (storing())
        config.add(key, std::string(text + mark, end - mark));
      break;
    }
    case 2:
    case 3: KyLog::print("Unexpected end of buffer in state %d", tokenizerState); return false;
    default: break;
  }
  tokenizerState = 1;
  if (conditionalState != 0)
  {
    KyLog::print("Closing #endif lost");
    return false;
  }
  return true;
}

bool KyConfigParser::processDirective(const std::string &line, KyConfig &config, const std::string &baseFolder)
{
  const std::vector<std::string> words = splitWords(line);
  const std::string &word = words[0];
  const bool hasArg = words.size() >= 2;
  const std::string arg = hasArg ? words[1] : std::string();

  if (word == "#ifdef" && hasArg)
  {
    if (conditionalState != 0)
    {
      KyLog::print("Unexpected #ifdef before closing #endif");
      return false;
    }
    conditionalState = config.has(arg) ? 1 : 2;
  }
  else if (word == "#ifndef" && hasArg)
  {
    if (conditionalState != 0)
    {
      KyLog::print("Unexpected #ifndef before closing #endif");
      return false;
    }
    conditionalState = config.has(arg) ? 2 : 1;
  }
  else if (word == "#elif" && hasArg)
  {
    if (conditionalState == 0)
    {
      KyLog::print("Unexpected #elif");
      return false;
    }
    conditionalState = conditionalState == 2 ? (config.has(arg) ? 1 : 2) : 3;
  }
  else if (word == "#else")
  {
    if (conditionalState == 0)
    {
      KyLog::print("Unexpected #else");
      return false;
    }
    conditionalState = conditionalState == 2 ? 1 : 3;
  }
  else if (word == "#endif")
  {
    if (conditionalState == 0)
    {
      KyLog::print("Unexpected #endif");
      return false;
    }
    conditionalState = 0;
  }
  else if (word == "#undef" && hasArg)
  {
    if (storing())
      config.remove(arg);
  }
  else if (word == "#include" && hasArg)
  {
    if (storing())
      include(arg, config, baseFolder);
  }
  // anything else is a comment
  return true;
}

bool KyConfigParser::enterFile(const std::string &path)
{
  // The same file reached by another name (a link, "..") is still the same file.
  char *real = realpath(path.c_str(), nullptr);
  std::string id = real ? real : path;
  free(real);
  if (std::find(reading.begin(), reading.end(), id) != reading.end())
    return false;
  reading.push_back(std::move(id));
  return true;
}

void KyConfigParser::include(const std::string &name, KyConfig &config, const std::string &baseFolder)
{
  std::string file = name;
  if (!file.empty() && (file[0] == '\'' || file[0] == '"') && file.back() == file[0])
    file = file.size() >= 2 ? file.substr(1, file.size() - 2) : std::string();
  if (file.empty())
    return;
  const KyPath path = KyPath(baseFolder) / file;
  if (depth >= maxIncludeDepth)
  {
    // a file that includes itself would otherwise recurse without end
    KyLog::print("Couldn't include config file %s: includes nest deeper than %d", path.c_str(), maxIncludeDepth);
    return;
  }
  KyConfigParser inner(depth + 1);
  inner.reading = reading;
  if (!inner.enterFile(path))
  {
    // Read again, a file that includes itself twice would take 2^32 parses to reach the limit.
    KyLog::print("Couldn't include config file %s: it is already being read", path.c_str());
    return;
  }
  // the size is charged before the file is read, so a refused include costs no reading
  struct stat st;
  if (budget && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
  {
    const uint64_t size = uint64_t(st.st_size);
    if (budget->seen.insert(inner.reading.back()).second)
      budget->readOnce += size;
    budget->included += size + includeCost;
    const uint64_t limit = includeBudgetFloor + includeBudgetFactor * budget->readOnce;
    if (budget->included > limit)
    {
      KyLog::print("Couldn't include config file %s: the includes of one load may read %llu bytes", path.c_str(),
        (unsigned long long)limit);
      return;
    }
  }
  std::string text;
  if (!KyFile::readFile(path, text))
  {
    KyLog::print("Couldn't include config file %s", path.c_str());
    return;
  }
  // errors inside an included file never fail the including text
  inner.budget = budget;
  inner.parse(text.data(), text.size(), config, path.getFolder());
}
