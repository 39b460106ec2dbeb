#pragma once
// Lenient JSON reader (skips bytes that cannot start a value, needs no commas or colons,
// ignores what follows the first value) and a compact writer.

#include <foundation/KyParser.h>

#include <memory>
#include <string>

class KyJson : public KyParser
{
public:
  bool parseValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out) override;

  bool parseNumber(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseString(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseObject(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseArray(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  // Standalone forms of what parseValue and parseString do inline.
  bool parseNull(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseBool(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseUnicodeEscape(const uint8_t *&cursor, uint32_t &remaining, KyParserVal::Bytes &out);

  // Append the JSON text; false (output partly written, one log line) at a null or float.
  static bool writeValue(std::string &out, const KyParserVal &value);
  static void writeString(std::string &out, const void *data, size_t len);
  bool write(std::string &out) const { return writeValue(out, result); }
  // Writes nothing unless the whole text could be built.
  bool writeFile(const std::string &path) const;

private:
  // During one parse, the text of every string read goes into one shared store and its leaf
  // points there (see internal/KyParserLazy.h), instead of each string getting storage of its own.
  class StringStore;
  std::shared_ptr<StringStore> strings;
  bool parseAny(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
};
