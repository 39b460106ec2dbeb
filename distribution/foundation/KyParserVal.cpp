/*
 * Implements a variant value as a pointer to one leaf object per kind, with no leaf meaning null.
 * Assigning a string, dictionary or array shares its storage instead of copying it, so later edits
 * in place show up in the other sharers. Such a leaf may also start out pending: it then holds
 * only a source and a position, and the first access that needs the storage builds it under one
 * common lock. Readers may run in parallel, but a writer needs the tree to itself. Setters reuse a
 * leaf of the right kind and otherwise swap in a new one.
 */
#include <foundation/KyParserVal.h>
#include "internal/KyNumberConv.h"
#include "internal/KyParserLazy.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
using KyNumberConv::narrowToFloat;
using KyNumberConv::truncToInt;

// The string's text up to its first zero byte, as the C library's conversions see it.
std::string cText(const uint8_t *p, size_t len)
{
  // An empty range may come with a null pointer, which memchr must not get. For the five bytes
  // "12", zero, "34" the result is "12".
  const void *z = len ? memchr(p, 0, len) : nullptr;
  size_t n = z ? static_cast<size_t>(static_cast<const uint8_t *>(z) - p) : len;
  return std::string(reinterpret_cast<const char *>(p), n);
}

// Lazy leaves make their storage under this lock, so readers on several threads (allowed
// while nobody writes) never build it twice; it is taken once per leaf at most.
std::mutex &lazyLock()
{
  // One lock serves every leaf and is not recursive, so a fill running under it must not read
  // another pending leaf.
  static std::mutex m;
  return m;
}

// The part every lazy leaf has: the source it reads from until its storage is made. Only
// writers (which need the tree to themselves) drop the source, so a reader that saw the leaf
// pending may go on reading the source while another thread makes the storage.
struct Lazy
{
  KyParserLazySource::Ptr src;
  uint32_t at = 0, len = 0; // container index, or string offset and length
  mutable std::atomic<bool> pending{false};

  Lazy() = default;
  Lazy(KyParserLazySource::Ptr s, uint32_t a, uint32_t l) : src(std::move(s)), at(a), len(l), pending(true) {}
  // Acquire pairs with the release store in ensure: a thread that sees false here also sees the
  // finished storage.
  bool isPending() const { return pending.load(std::memory_order_acquire); }
  // Runs make() once, under the lock, if the storage is not made yet.
  template <class Make>
  void ensure(Make &&make) const
  {
    if (!isPending())
      return;
    std::lock_guard<std::mutex> g(lazyLock());
    // Another thread may have built the storage while this one waited for the lock.
    if (!pending.load(std::memory_order_relaxed))
      return;
    // If make throws, pending stays true and the next access tries again. The flag must fall only
    // after make, or readers on the lock-free path would use unfinished storage.
    make();
    pending.store(false, std::memory_order_release);
  }
  // A writer replaces the storage: the source is no longer needed.
  void drop()
  {
    pending.store(false, std::memory_order_relaxed);
    src.reset();
  }
};

// The shared storage of a string, dictionary or array leaf: given, or made from its source
// on first use by make(lazy, storage).
template <class C>
class SharedStore
{
public:
  using Ptr = std::shared_ptr<C>;

  // With storage given, lazy stays default-built and not pending, so get returns at once. The
  // pointer is stored as it is, so it must not be null.
  explicit SharedStore(Ptr p) : store(std::move(p)) {}
  SharedStore(KyParserLazySource::Ptr src, uint32_t at, uint32_t len) : lazy(std::move(src), at, len) {}

  template <class Make>
  const Ptr &get(Make &&make) const
  {
    lazy.ensure([&] {
      auto c = std::make_shared<C>();
      make(lazy, *c);
      // Published only once filled, so a failed fill leaves no half-built container behind.
      store = std::move(c);
    });
    return store;
  }
  // A writer's new storage (null: a new empty one).
  void set(Ptr p)
  {
    // Replacing null by an empty container keeps the rule that storage which is not pending can be
    // dereferenced.
    store = p ? std::move(p) : std::make_shared<C>();
    lazy.drop();
  }
  const Lazy &source() const { return lazy; }
  // The storage as it is, when made (not pending).
  const C &made() const { return *store; }

private:
  mutable Ptr store;
  Lazy lazy;
};

// The shared pointer goes along with the call because a nested lazy leaf needs its own share of
// the source.
void fillDict(const Lazy &l, KyParserVal::Dict &d) { l.src->fillDict(l.at, d, l.src); }
void fillArray(const Lazy &l, KyParserVal::Array &a) { l.src->fillArray(l.at, a, l.src); }
void copyBytes(const Lazy &l, KyParserVal::Bytes &b)
{
  const uint8_t *p = l.src->bytes() + l.at;
  b.assign(p, p + l.len);
}
} // namespace

class KyParserVal::ValueI final : public KyParserVal::Value
{
public:
  explicit ValueI(int64_t v) : val(v) {}
  bool isInt() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override { return val; }
  // Integers beyond 24 significant bits are rounded: 16777217 becomes 16777216.
  float getFloat() const override { return static_cast<float>(val); }
  std::string toString() const override
  {
    char buf[32];
    snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(val));
    return buf;
  }
  // In every leaf, false means the kinds differ and nothing changed; KyParserVal's assignment then
  // builds a new leaf instead.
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
  // A plain cast would be undefined for NaN or a value outside the int64_t range.
  int64_t getInt() const override { return truncToInt(val); }
  float getFloat() const override { return val; }
  std::string toString() const override
  {
    char buf[64];
    // Six significant digits at most: 1234567 gives "1.23457e+06", so the text does not always
    // convert back to the same float.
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

// String leaf. Number conversions and toString read through view and leave a pending leaf pending;
// getString and the sharing paths build the bytes.
class KyParserVal::ValueS final : public KyParserVal::Value
{
public:
  explicit ValueS(BytesPtr b) : bytes(std::move(b)) {}
  ValueS(KyParserLazySource::Ptr src, uint32_t ofs, uint32_t len) : bytes(std::move(src), ofs, len) {}
  bool isString() const override { return true; }
  bool isNull() const override { return false; }
  int64_t getInt() const override
  {
    auto [p, n] = view();
    if (!n)
      return 0;
    std::string t = cText(p, n);
    // Parsing stops at the first character that does not fit: "12abc" gives 12 and "abc" gives 0.
    return strtoll(t.c_str(), nullptr, 10); // saturates where atoll would be undefined
  }
  float getFloat() const override
  {
    auto [p, n] = view();
    if (!n)
      return 0.f;
    std::string t = cText(p, n);
    return narrowToFloat(strtod(t.c_str(), nullptr));
  }
  std::string toString() const override
  {
    auto [p, n] = view();
    // Keeps zero bytes inside the text, unlike the number conversions, which stop at the first
    // one.
    return std::string(reinterpret_cast<const char *>(p), n);
  }
  const Bytes &getString() const override { return *shared(); }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isString())
      return false;
    // The cast holds only as long as ValueS is the sole leaf that answers true to isString. From
    // here on both leaves use the same bytes.
    if (o != this)
      bytes.set(static_cast<const ValueS *>(o)->shared());
    return true;
  }
  // The copying setters write into the shared bytes: every sharer sees the new text.
  void setString(const std::string &t) override { own().assign(t.begin(), t.end()); }
  void setString(const Bytes &b) override
  {
    if (&b != shared().get())
      own() = b;
  }
  void setString(const void *d, size_t n) override
  {
    const uint8_t *p = static_cast<const uint8_t *>(d);
    Bytes copy(p, p + n); // the range may lie inside the shared bytes themselves
    // Swapping the contents keeps the same Bytes object, so sharers see the new text too.
    own().swap(copy);
  }
  // Rebinds this leaf alone: former sharers keep the old bytes, and null gives a new empty string.
  void setString(const BytesPtr &b) override { bytes.set(b); }

  const BytesPtr &shared() const { return bytes.get(copyBytes); }

private:
  // The text without making the storage.
  std::pair<const uint8_t *, size_t> view() const
  {
    const Lazy &l = bytes.source();
    // The pointer stays good even if another reader builds the storage meanwhile, since only a
    // writer drops the source.
    if (l.isPending())
      return {l.src->bytes() + l.at, l.len};
    return {bytes.made().data(), bytes.made().size()};
  }
  Bytes &own()
  {
    // The local copy keeps the bytes alive across set; afterwards the store holds the same object,
    // so the returned reference outlives b.
    BytesPtr b = shared();
    bytes.set(b); // made now, the source is no longer needed
    return *b;
  }

  SharedStore<Bytes> bytes;
};

class KyParserVal::ValueD final : public KyParserVal::Value
{
public:
  explicit ValueD(DictPtr d) : dict(std::move(d)) {}
  ValueD(KyParserLazySource::Ptr src, uint32_t at) : dict(std::move(src), at, 0) {}
  bool isDict() const override { return true; }
  bool isNull() const override { return false; }
  const Dict &getDict() const override { return *shared(); }
  // Hands out the shared map itself, so edits through it reach every value that shares it.
  Dict &getDict() override { return *shared(); }
  bool hasKey(const std::string &k) const override { return shared()->count(k) != 0; }
  const KyParserVal &findChild(const std::string &k) const override
  {
    const Dict &d = *shared();
    auto it = d.find(k);
    // A missing key yields the common null value and inserts nothing, in contrast to entry.
    return it == d.end() ? nullValue() : it->second;
  }
  void removeKey(const std::string &k) override { shared()->erase(k); }
  // Const, yet it adds a null entry for a missing key, so it counts as a write and must not run
  // beside readers.
  const KyParserVal &childOrCreate(const std::string &k) const override { return entry(k); }
  KyParserVal &entry(const std::string &k) const { return (*shared())[k]; }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isDict())
      return false;
    if (o != this)
      dict.set(static_cast<const ValueD *>(o)->shared());
    return true;
  }
  // The copy is complete before the old map is released, so d may be this leaf's own map. Sharers
  // keep the old map, whereas the copying string setters change it for all.
  void setDict(const Dict &d) override { dict.set(std::make_shared<Dict>(d)); }
  void setDict(const DictPtr &d) override { dict.set(d); }

  const DictPtr &shared() const { return dict.get(fillDict); }

private:
  SharedStore<Dict> dict;
};

class KyParserVal::ValueA final : public KyParserVal::Value
{
public:
  explicit ValueA(ArrayPtr a) : arr(std::move(a)) {}
  ValueA(KyParserLazySource::Ptr src, uint32_t at) : arr(std::move(src), at, 0) {}
  bool isArray() const override { return true; }
  bool isNull() const override { return false; }
  const Array &getArray() const override { return *shared(); }
  Array &getArray() override { return *shared(); }
  bool assignFrom(const Value *o) override
  {
    if (!o || !o->isArray())
      return false;
    if (o != this)
      arr.set(static_cast<const ValueA *>(o)->shared());
    return true;
  }
  void setArray(const Array &a) override { arr.set(std::make_shared<Array>(a)); }
  void setArray(const ArrayPtr &a) override { arr.set(a); }

  const ArrayPtr &shared() const { return arr.get(fillArray); }

private:
  SharedStore<Array> arr;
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

// Returned by reference for missing children, so one object serves all lookups and must stay null.
const KyParserVal &KyParserVal::nullValue()
{
  static const KyParserVal obj;
  return obj;
}

void KyParserVal::reset(Value *n)
{
  Value *old = node;
  // The new leaf is in place before the old one is deleted, because that deletion may tear down a
  // whole subtree.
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
  // Same kind: the existing leaf takes over the value or shares the storage, with no new leaf
  // allocated.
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
    n = new ValueS(static_cast<const ValueS *>(src)->shared());
  else if (src->isDict())
    n = new ValueD(static_cast<const ValueD *>(src)->shared());
  else if (src->isArray())
    n = new ValueA(static_cast<const ValueA *>(src)->shared());
  // For v = v["a"] with a string at "a", the new leaf already shares the bytes when the old
  // dictionary goes. A source of no listed kind leaves n null, and so this value too.
  reset(n);
  return *this;
}

KyParserVal &KyParserVal::operator=(KyParserVal &&other) noexcept
{
  if (this != &other)
  {
    Value *n = other.node;
    // Detached before reset, since other may sit inside the tree that reset deletes, which would
    // take n along with it.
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
  // Any other kind is discarded: indexing the integer 5 with "a" turns it into a dictionary
  // holding a null "a".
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
  // An existing string is overwritten in its shared bytes: after a = b, with both already strings,
  // a.setString("x") changes b as well. A value of another kind gets bytes of its own.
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
    // The bytes are copied before reset frees the old leaf, so data may point into the tree being
    // replaced.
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
  // Either branch ends with a separate map, so later changes to dict itself do not add or remove
  // keys here.
  if (node && node->isDict())
    node->setDict(dict);
  else
    reset(new ValueD(std::make_shared<Dict>(dict)));
}

void KyParserVal::setDict(const DictPtr &shared)
{
  // Shares the caller's map instead of copying it. Null is passed on here because SharedStore::set
  // handles it, while a new leaf needs the check below.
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

struct KyParserLazy::Access
{
  // Passes ownership of the leaf to out and deletes what out held; other sharers of the old
  // storage are unaffected.
  static void install(KyParserVal &out, KyParserVal::Value *leaf) { out.reset(leaf); }
};

void KyParserLazy::setDict(KyParserVal &out, const KyParserLazySource::Ptr &src, uint32_t at)
{
  // Records just the source and the container index; fillDict runs on first access to the map.
  Access::install(out, new KyParserVal::ValueD(src, at));
}

void KyParserLazy::setArray(KyParserVal &out, const KyParserLazySource::Ptr &src, uint32_t at)
{
  Access::install(out, new KyParserVal::ValueA(src, at));
}

void KyParserLazy::setString(KyParserVal &out, const KyParserLazySource::Ptr &src, uint32_t ofs, uint32_t len)
{
  // The range must lie within the source's bytes, as nothing checks it later: ofs 10 and len 3
  // read bytes 10 to 12.
  Access::install(out, new KyParserVal::ValueS(src, ofs, len));
}
