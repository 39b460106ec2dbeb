#pragma once
// Handle to one node of the library's value tree (JSON replies, bencoded package
// descriptions). A handle owns its node alone; string, dictionary and array storage is
// reference counted and shared between copies, so copying a handle never copies a tree.
// Every getter answers for every kind with a neutral value.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KyParserLazy
{
struct Access;
}

class KyParserVal
{
public:
  using Bytes = std::vector<uint8_t>;
  using BytesPtr = std::shared_ptr<Bytes>;
  // std::string compares as unsigned bytes, a prefix first: the order bencode requires.
  using Dict = std::map<std::string, KyParserVal>;
  using DictPtr = std::shared_ptr<Dict>;
  using Array = std::vector<KyParserVal>;
  using ArrayPtr = std::shared_ptr<Array>;

  // The base class is the null kind; each leaf overrides only what its kind answers.
  class Value
  {
  public:
    virtual ~Value() = default;

    virtual bool isInt() const { return false; }
    virtual bool isFloat() const { return false; }
    virtual bool isBool() const { return false; }
    virtual bool isString() const { return false; }
    virtual bool isDict() const { return false; }
    virtual bool isArray() const { return false; }
    virtual bool isNull() const { return true; }

    virtual int64_t getInt() const { return 0; }
    virtual float getFloat() const { return 0.f; }
    virtual bool getBool() const { return false; }
    virtual std::string toString() const { return std::string(); }
    virtual const Bytes &getString() const { return emptyString(); }
    virtual const Dict &getDict() const { return emptyDict(); }
    virtual Dict &getDict();
    virtual const Array &getArray() const { return emptyArray(); }
    virtual Array &getArray();

    virtual bool hasKey(const std::string &) const { return false; }
    virtual const KyParserVal &findChild(const std::string &) const { return nullValue(); }
    virtual void removeKey(const std::string &) {}
    // Inserts a null entry when a dictionary lacks the key; other kinds give nullValue.
    virtual const KyParserVal &childOrCreate(const std::string &) const { return nullValue(); }

    virtual bool assignFrom(const Value *) { return false; }

    virtual void setInt(int64_t) {}
    virtual void setFloat(float) {}
    virtual void setBool(bool) {}
    virtual void setString(const std::string &) {}
    virtual void setString(const Bytes &) {}
    virtual void setString(const void *, size_t) {}
    virtual void setString(const BytesPtr &) {}
    virtual void setDict(const Dict &) {}
    virtual void setDict(const DictPtr &) {}
    virtual void setArray(const Array &) {}
    virtual void setArray(const ArrayPtr &) {}
  };

  class ValueI;
  class ValueF;
  class ValueB;
  class ValueS;
  class ValueD;
  class ValueA;

  // Read-only shared objects, built on first use.
  static const Value &nullObject();
  static const Bytes &emptyString();
  static const Dict &emptyDict();
  static const Array &emptyArray();
  static const KyParserVal &nullValue();

  KyParserVal() = default;
  KyParserVal(const KyParserVal &other) { *this = other; }
  KyParserVal(KyParserVal &&other) noexcept : node(other.node) { other.node = nullptr; }
  ~KyParserVal() { clear(); }
  KyParserVal &operator=(const KyParserVal &other);
  KyParserVal &operator=(KyParserVal &&other) noexcept;

  void clear();

  bool isInt() const { return v().isInt(); }
  bool isFloat() const { return v().isFloat(); }
  bool isBool() const { return v().isBool(); }
  bool isString() const { return v().isString(); }
  bool isDict() const { return v().isDict(); }
  bool isArray() const { return v().isArray(); }
  bool isNull() const { return v().isNull(); }

  int64_t getInt() const { return v().getInt(); }
  float getFloat() const { return v().getFloat(); }
  bool getBool() const { return v().getBool(); }
  std::string toString() const { return v().toString(); }
  const Bytes &getString() const { return v().getString(); }
  const Dict &getDict() const { return v().getDict(); }
  // On a non-dictionary this is a scratch map, emptied on every such call: writes to it
  // are dropped instead of leaking into every later lookup.
  Dict &getDict();
  const Array &getArray() const { return v().getArray(); }
  Array &getArray();

  bool hasKey(const std::string &key) const { return v().hasKey(key); }
  const KyParserVal &findChild(const std::string &key) const { return v().findChild(key); }
  void removeKey(const std::string &key);
  // The readers' lookup: a dictionary gains a null entry for a missing key (seen by every
  // handle sharing the map); any other kind gives nullValue and changes nothing.
  const KyParserVal &childOrCreate(const std::string &key) const { return v().childOrCreate(key); }
  const KyParserVal &operator[](const std::string &key) const { return childOrCreate(key); }
  // Makes this handle a dictionary (dropping any other value), then childOrCreate.
  KyParserVal &operator[](const std::string &key);

  void setInt(int64_t value);
  void setFloat(float value);
  void setBool(bool value);
  void setString(const std::string &text);
  void setString(const Bytes &bytes);
  void setString(const void *data, size_t len);
  void setString(const BytesPtr &shared);
  void setDict(const Dict &dict);
  void setDict(const DictPtr &shared);
  void setArray(const Array &array);
  void setArray(const ArrayPtr &shared);

  // The node itself (null for the null value); for code that needs the leaf classes.
  const Value *get() const { return node; }

private:
  const Value &v() const { return node ? *node : nullObject(); }
  void reset(Value *n);
  // Readers that fill leaves on first access (internal/KyParserLazy.h) install their own leaves.
  friend struct KyParserLazy::Access;

  Value *node = nullptr;
};
