#pragma once
// Bencode reader (package descriptions, side files) that can take the SHA-1 of the
// top-level "info" value in the same pass, and the writer.

#include <foundation/KyParser.h>

#include <string>

class KyBencode : public KyParser
{
public:
  using KyParser::parse;

  bool parseValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out) override;

  // A top-level dictionary fills *infoDigest (20 bytes) with the SHA-1 of the raw bytes of its
  // "info" value, the last one when repeated; without that key, or when the parse fails, the
  // vector is left as it was. infoDigest may be null.
  bool parse(const Bytes &data, Bytes *infoDigest);
  bool parseFrom(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest);

  bool parseString(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseList(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  bool parseDict(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest);
  bool parseInt(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out);
  // The "<length>:" header of a byte string, checked against the data: str points at its bytes.
  bool parseStringHeader(const uint8_t *&cursor, uint32_t &remaining, const uint8_t *&str, uint32_t &len);

private:
  // Lists and dictionaries are checked whole in one pass, and their contents are made on
  // first access from one shared copy of their bytes (see internal/KyParserLazy.h).
  class LazySource;
  bool parseContainer(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out, Bytes *infoDigest);
};

class KyBencoder : public KyBencode
{
public:
  // Append the bencode; false (output partly written, one log line) at a null or float.
  static bool writeValue(std::string &out, const KyParserVal &value);
  bool write(std::string &out) const { return writeValue(out, result); }
  // Writes nothing unless the whole text could be built.
  bool writeFile(const std::string &path) const;
};
