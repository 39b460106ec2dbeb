#pragma once
// Common base of the library's document readers: owns the result tree and the entry points
// over a byte buffer, a string or a file. Each reader supplies parseValue.

#include <foundation/KyParserVal.h>

#include <cstdint>
#include <string>

class KyParser
{
public:
  using Bytes = KyParserVal::Bytes;

  // Containers nested deeper than this make a parse fail, so hostile input cannot exhaust
  // the stack (each level is a few recursive calls).
  static constexpr int maxDepth = 256;

  KyParser() = default;
  KyParser(const KyParser &) = delete;
  KyParser &operator=(const KyParser &) = delete;
  virtual ~KyParser() { result.clear(); }

  // Parses one value at cursor, advancing cursor and lowering remaining by exactly the bytes
  // consumed; false on malformed input, out then untouched.
  virtual bool parseValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal &out) = 0;

  // Assign result only when a value was parsed; a failed parse keeps the old result.
  bool parse(const Bytes &data);
  bool parse(const void *data, size_t len);
  bool parseText(const std::string &text);
  bool parseFile(const std::string &path);

  void dump() const;
  static void dumpValue(const KyParserVal &value, int depth);

  KyParserVal result;

protected:
  // Counts container levels while a reader descends; enter() fails past maxDepth.
  class DepthGuard
  {
  public:
    explicit DepthGuard(KyParser &p) : parser(p), ok(++p.depth <= maxDepth) {}
    ~DepthGuard() { --parser.depth; }
    bool entered() const { return ok; }

  private:
    KyParser &parser;
    bool ok;
  };

private:
  int depth = 0;
};
