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

  // One log line per scalar and bracket; values below a credential key show only kind and size.
  void dump() const;
  static void dumpValue(const KyParserVal &value, int depth);

  KyParserVal result;

protected:
  // One container level being read: checks the opening byte and the nesting depth, then works
  // on its own cursor (p, r, just past the opening byte), which finish() hands back after the
  // closing byte. A container that fails leaves the caller's cursor where it was.
  class Container
  {
  public:
    Container(KyParser &parser, const uint8_t *cursor, uint32_t remaining, uint8_t open) : owner(parser)
    {
      opened = cursor && remaining && *cursor == open;
      if (!opened)
        return;
      p = cursor + 1;
      r = remaining - 1;
      ok = ++owner.depth <= maxDepth;
    }
    ~Container()
    {
      if (opened)
        --owner.depth;
    }
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    bool entered() const { return ok; }
    // The byte at p closes the container: consume it and hand the cursor back.
    bool finish(const uint8_t *&cursor, uint32_t &remaining)
    {
      cursor = p + 1;
      remaining = r - 1;
      return true;
    }

    const uint8_t *p = nullptr;
    uint32_t r = 0;

  private:
    KyParser &owner;
    bool opened = false;
    bool ok = false;
  };

  // The element step of every list reader: one value, appended.
  bool appendValue(const uint8_t *&cursor, uint32_t &remaining, KyParserVal::Array &array)
  {
    KyParserVal value;
    if (!parseValue(cursor, remaining, value))
      return false;
    array.push_back(std::move(value));
    return true;
  }

  // Both readers keep the later value of a repeated key. Keys mostly come in order: the hint
  // at the end makes that insertion cheap.
  static void storeEntry(KyParserVal::Dict &dict, std::string &&key, KyParserVal &&value)
  {
    const size_t before = dict.size();
    auto it = dict.try_emplace(dict.end(), std::move(key), std::move(value));
    if (dict.size() == before)
      it->second = std::move(value);
  }

private:
  int depth = 0;
};
