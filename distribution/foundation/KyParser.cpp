/*
 * Funnels the buffer and string entry points into one size-checked call of the reader's
 * parseValue, and logs a finished tree through KyLog by walking it depth first. Scalars print
 * their kind and value, while containers print brackets and recurse one level deeper; a null value
 * prints nothing.
 */
#include <foundation/KyParser.h>

#include <foundation/KyLog.h>

#include <cinttypes>

bool KyParser::parse(const void *data, size_t len)
{
  // The remaining count is 32 bits wide: a larger buffer cannot be read in one pass.
  if (!data || len == 0 || len > UINT32_MAX)
    return false;
  const uint8_t *cursor = static_cast<const uint8_t *>(data);
  uint32_t remaining = static_cast<uint32_t>(len);
  // Passing result directly relies on parseValue leaving it untouched on failure. Bytes left over
  // after the value do not make the parse fail.
  return parseValue(cursor, remaining, result);
}

bool KyParser::parse(const Bytes &data) { return parse(data.data(), data.size()); }

bool KyParser::parseText(const std::string &text) { return parse(text.data(), text.size()); }

void KyParser::dump() const { dumpValue(result, 0); }

namespace
{
// Below a credential key (KyLog::isSecretKey) every scalar shows only its kind and size.
void dumpTree(const KyParserVal &value, int depth, bool hidden)
{
  std::string indent(static_cast<size_t>(depth < 0 ? 0 : depth) * 2, ' ');
  const char *ind = indent.c_str();
  if (hidden && (value.isInt() || value.isFloat() || value.isBool() || value.isString()))
  {
    const char kind = value.isInt() ? 'i' : value.isFloat() ? 'f' : value.isBool() ? 'b' : 's';
    // Numbers count their printed characters, so 1234 under a hidden key logs as [i] [4 bytes].
    const size_t size = value.isString() ? value.getString().size() : value.isBool() ? 1 : value.toString().size();
    KyLog::print("%s [%c] [%zu bytes]", ind, kind, size);
  }
  else if (value.isInt())
    KyLog::print("%s [i] %lld", ind, static_cast<long long>(value.getInt()));
  else if (value.isFloat())
    KyLog::print("%s [f] %g", ind, static_cast<double>(value.getFloat()));
  else if (value.isBool())
    KyLog::print("%s [b] %i", ind, value.getBool() ? 1 : 0);
  else if (value.isString())
    KyLog::print("%s [s] %s", ind, KyLog::maskSecrets(value.toString()).c_str());
  else if (value.isDict())
  {
    KyLog::print("%s{", ind);
    for (const auto &kv : value.getDict())
    {
      KyLog::print("%s  %s:", ind, kv.first.c_str());
      // Once set, hidden stays set for the whole subtree, so a harmless key inside a credential's
      // dictionary cannot reveal its value.
      dumpTree(kv.second, depth + 1, hidden || KyLog::isSecretKey(kv.first.data(), uint32_t(kv.first.size())));
    }
    KyLog::print("%s}", ind);
  }
  else if (value.isArray())
  {
    KyLog::print("%s[", ind);
    for (const auto &e : value.getArray())
      dumpTree(e, depth + 1, hidden);
    KyLog::print("%s]", ind);
  }
}
} // namespace

void KyParser::dumpValue(const KyParserVal &value, int depth) { dumpTree(value, depth, false); }
