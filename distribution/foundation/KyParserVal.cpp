#include <foundation/KyParserVal.h>
#include "internal/KyNumberConv.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using KyNumberConv::narrowToFloat;
using KyNumberConv::truncToInt;

// The string's text up to its first zero byte, as the C library's conversions see it.
std::string cText(const KyParserVal::Bytes &b)
{
  const void *z = b.empty() ? nullptr : memchr(b.data(), 0, b.size());
  size_t n = z ? static_cast<size_t>(static_cast<const uint8_t *>(z) - b.data()) : b.size();
  return std::string(reinterpret_cast<const char *>(b.data()), n);
}
} // namespace

class KyParserVal::ValueI final : public KyParserVal::Value
{
public:
  explicit ValueI(int64_t v) : val(v) {}
  bool isInt() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override { return val; }
  float getFloat() const override { return static_cast<float>(val); }
  std::string toString() const override
  {
    char buf[32];
    snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(val));
    return buf;
  }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isInt())
      return false;
    val = o->getInt();
    return true;
  }
  void setInt(int64_t v) override { val = v; }

private:
  int64_t val;
};

class KyParserVal::ValueF final : public KyParserVal::Value
{
public:
  explicit ValueF(float v) : val(v) {}
  bool isFloat() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override { return truncToInt(val); }
  float getFloat() const override { return val; }
  std::string toString() const override
  {
    char buf[64];
    snprintf(buf, sizeof(buf), "%g", static_cast<double>(val));
    return buf;
  }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isFloat())
      return false;
    val = o->getFloat();
    return true;
  }
  void setFloat(float v) override { val = v; }

private:
  float val;
};

class KyParserVal::ValueB final : public KyParserVal::Value
{
public:
  explicit ValueB(bool v) : val(v) {}
  bool isBool() const override { return true; }
  bool isNull() const override { return false; }
  bool getBool() const override { return val; }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isBool())
      return false;
    val = o->getBool();
    return true;
  }
  void setBool(bool v) override { val = v; }

private:
  bool val;
};

class KyParserVal::ValueS final : public KyParserVal::Value
{
public:
  explicit ValueS(BytesPtr b) : bytes(std::move(b)) {}
  bool isString() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override
  {
    if (bytes->empty())
      return 0;
    std::string t = cText(*bytes);
    return strtoll(t.c_str(), nullptr, 10); // saturates where atoll would be undefined
  }
  float getFloat() const override
  {
    if (bytes->empty())
      return 0.f;
    std::string t = cText(*bytes);
    return narrowToFloat(strtod(t.c_str(), nullptr));
  }
  std::string toString() const override { return std::string(bytes->begin(), bytes->end()); }
  const Bytes &getString() const override { return *bytes; }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isString())
      return false;
    if (o != this)
      bytes = static_cast<const ValueS *>(o)->bytes;
    return true;
  }
  // The copying setters write into the shared bytes: every sharer sees the new text.
  void setString(const std::string &t) override { bytes->assign(t.begin(), t.end()); }
  void setString(const Bytes &b) override
  {
    if (&b != bytes.get())
      *bytes = b;
  }
  void setString(const void *d, size_t n) override
  {
    const uint8_t *p = static_cast<const uint8_t *>(d);
    Bytes copy(p, p + n); // the range may lie inside the shared bytes themselves
    bytes->swap(copy);
  }
  void setString(const BytesPtr &b) override { bytes = b ? b : std::make_shared<Bytes>(); }

  BytesPtr bytes;
};

class KyParserVal::ValueD final : public KyParserVal::Value
{
public:
  explicit ValueD(DictPtr d) : dict(std::move(d)) {}
  bool isDict() const override { return true; }
  bool isNull() const override { return false; }
  const Dict &getDict() const override { return *dict; }
  Dict &getDict() override { return *dict; }
  bool hasKey(const std::string &k) const override { return dict->count(k) != 0; }
  const KyParserVal &findChild(const std::string &k) const override
  {
    auto it = dict->find(k);
    return it == dict->end() ? nullValue() : it->second;
  }
  void removeKey(const std::string &k) override { dict->erase(k); }
  const KyParserVal &childOrCreate(const std::string &k) const override { return entry(k); }
  KyParserVal &entry(const std::string &k) const { return (*dict)[k]; }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isDict())
      return false;
    if (o != this)
      dict = static_cast<const ValueD *>(o)->dict;
    return true;
  }
  void setDict(const Dict &d) override { dict = std::make_shared<Dict>(d); }
  void setDict(const DictPtr &d) override { dict = d ? d : std::make_shared<Dict>(); }

  DictPtr dict;
};

class KyParserVal::ValueA final : public KyParserVal::Value
{
public:
  explicit ValueA(ArrayPtr a) : arr(std::move(a)) {}
  bool isArray() const override { return true; }
  bool isNull() const override { return false; }
  const Array &getArray() const override { return *arr; }
  Array &getArray() override { return *arr; }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isArray())
      return false;
    if (o != this)
      arr = static_cast<const ValueA *>(o)->arr;
    return true;
  }
  void setArray(const Array &a) override { arr = std::make_shared<Array>(a); }
  void setArray(const ArrayPtr &a) override { arr = a ? a : std::make_shared<Array>(); }

  ArrayPtr arr;
};

namespace
{
thread_local KyParserVal::Dict scratchDict;
thread_local KyParserVal::Array scratchArray;
} // namespace

KyParserVal::Dict &KyParserVal::Value::getDict()
{
  scratchDict.clear();
  return scratchDict;
}

KyParserVal::Array &KyParserVal::Value::getArray()
{
  scratchArray.clear();
  return scratchArray;
}

const KyParserVal::Value &KyParserVal::nullObject()
{
  static const Value obj;
  return obj;
}

const KyParserVal::Bytes &KyParserVal::emptyString()
{
  static const Bytes obj;
  return obj;
}

const KyParserVal::Dict &KyParserVal::emptyDict()
{
  static const Dict obj;
  return obj;
}

const KyParserVal::Array &KyParserVal::emptyArray()
{
  static const Array obj;
  return obj;
}

const KyParserVal &KyParserVal::nullValue()
{
  static const KyParserVal obj;
  return obj;
}

void KyParserVal::reset(Value *n)
{
  Value *old = node;
  node = n;
  delete old;
}

void KyParserVal::clear() { reset(nullptr); }

KyParserVal &KyParserVal::operator=(const KyParserVal &other)
{
  if (this == &other)
    return *this;
  const Value *src = other.node;
  if (!src)
  {
    clear();
    return *this;
  }
  if (node && node->assignFrom(src))
    return *this;
  // The source may live inside a container this node keeps alive: build the new leaf first.
  Value *n = nullptr;
  if (src->isBool())
    n = new ValueB(src->getBool());
  else if (src->isInt())
    n = new ValueI(src->getInt());
  else if (src->isFloat())
    n = new ValueF(src->getFloat());
  else if (src->isString())
    n = new ValueS(static_cast<const ValueS *>(src)->bytes);
  else if (src->isDict())
    n = new ValueD(static_cast<const ValueD *>(src)->dict);
  else if (src->isArray())
    n = new ValueA(static_cast<const ValueA *>(src)->arr);
  reset(n);
  return *this;
}

KyParserVal &KyParserVal::operator=(KyParserVal &&other) noexcept
{
  if (this != &other)
  {
    Value *n = other.node;
    other.node = nullptr;
    reset(n);
  }
  return *this;
}

KyParserVal::Dict &KyParserVal::getDict()
{
  if (node)
    return node->getDict();
  return const_cast<Value &>(nullObject()).getDict(); // the scratch map, never the shared one
}

KyParserVal::Array &KyParserVal::getArray()
{
  if (node)
    return node->getArray();
  return const_cast<Value &>(nullObject()).getArray();
}

void KyParserVal::removeKey(const std::string &key)
{
  if (node)
    node->removeKey(key);
}

KyParserVal &KyParserVal::operator[](const std::string &key)
{
  if (!node || !node->isDict())
    reset(new ValueD(std::make_shared<Dict>()));
  return static_cast<ValueD *>(node)->entry(key);
}

void KyParserVal::setInt(int64_t value)
{
  if (node && node->isInt())
    node->setInt(value);
  else
    reset(new ValueI(value));
}

void KyParserVal::setFloat(float value)
{
  if (node && node->isFloat())
    node->setFloat(value);
  else
    reset(new ValueF(value));
}

void KyParserVal::setBool(bool value)
{
  if (node && node->isBool())
    node->setBool(value);
  else
    reset(new ValueB(value));
}

void KyParserVal::setString(const std::string &text)
{
  if (node && node->isString())
    node->setString(text);
  else
    reset(new ValueS(std::make_shared<Bytes>(text.begin(), text.end())));
}

void KyParserVal::setString(const Bytes &bytes)
{
  if (node && node->isString())
    node->setString(bytes);
  else
    reset(new ValueS(std::make_shared<Bytes>(bytes)));
}

void KyParserVal::setString(const void *data, size_t len)
{
  if (node && node->isString())
    node->setString(data, len);
  else
  {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    reset(new ValueS(std::make_shared<Bytes>(p, p + len)));
  }
}

void KyParserVal::setString(const BytesPtr &shared)
{
  if (node && node->isString())
    node->setString(shared);
  else
    reset(new ValueS(shared ? shared : std::make_shared<Bytes>()));
}

void KyParserVal::setDict(const Dict &dict)
{
  if (node && node->isDict())
    node->setDict(dict);
  else
    reset(new ValueD(std::make_shared<Dict>(dict)));
}

void KyParserVal::setDict(const DictPtr &shared)
{
  if (node && node->isDict())
    node->setDict(shared);
  else
    reset(new ValueD(shared ? shared : std::make_shared<Dict>()));
}

void KyParserVal::setArray(const Array &array)
{
  if (node && node->isArray())
    node->setArray(array);
  else
    reset(new ValueA(std::make_shared<Array>(array)));
}

void KyParserVal::setArray(const ArrayPtr &shared)
{
  if (node && node->isArray())
    node->setArray(shared);
  else
    reset(new ValueA(shared ? shared : std::make_shared<Array>()));
}
