#pragma once
// BrinselObject: native code's handle of one script value. While it lives it holds one
// strong reference in the current VM's reference table, so a value that only native code
// reaches is not collected. Every operation works on the VM that BrinselVM holds.
#include <brinsel.h>
#include <stdint.h>

class BrinselObject
{
public:
  BrinselObject();
  BrinselObject(const BrinselObject &o);
  explicit BrinselObject(const HBSOBJECT &o);
  virtual ~BrinselObject();
  BrinselObject &operator=(const BrinselObject &o);

  // The value at a VM stack index (negative: from the top).
  void setFromStack(BSInteger idx);
  void assignInt(BSInteger i);
  // A shallow clone of a table or array; a null handle for any other type.
  BrinselObject clone() const;
  // Drops the value (and its reference).
  void reset();

  const HBSOBJECT &handle() const { return o; }
  BSObjectType getType() const { return o._type; }
  bool isNull() const { return o._type == OT_NULL; }
  bool isNumeric() const { return (o._type & BSOBJECT_NUMERIC) != 0; }
  // Size of a string, array or table; 0 for any other type.
  BSInteger len() const;
  // The characters of a string handle, null otherwise.
  const BSChar *getStringValue() const;
  BSInteger toInt() const;
  BSFloat toFloat() const;
  bool toBool() const;
  // The type tag of a class, userdata or instance; false for other types.
  bool getTypeTag(BSUserPointer *tag) const;
  // The type name of the bound variable record of that name; null when there is none.
  const char *getVarTypeName(const char *name) const;

  // Keyed writes: a raw set (a missing table key is created); the stack is left as found.
  bool setValueByIndex(BSInteger idx, const BrinselObject &v);
  bool setIntByIndex(BSInteger idx, int32_t v);
  bool setInt64ByIndex(BSInteger idx, int64_t v);
  bool setFloatByIndex(BSInteger idx, float v);
  bool setStringByIndex(BSInteger idx, const char *v);
  bool setBoolByIndex(BSInteger idx, bool v);
  bool setUserPointerByIndex(BSInteger idx, BSUserPointer v);
  bool setValue(const char *key, const BrinselObject &v);
  bool setInt(const char *key, int32_t v);
  bool setInt64(const char *key, int64_t v);
  bool setFloat(const char *key, float v);
  bool setString(const char *key, const char *v);
  bool setBool(const char *key, bool v);
  bool setUserPointer(const char *key, BSUserPointer v);
  bool setValueByKey(const BrinselObject &key, const BrinselObject &v);
  // The key set to a new userdata of that size (typed first when tag is not null).
  bool newUserData(const char *key, BSInteger size, BSUserPointer tag);
  // The key set to a new blob of that size (the standard library's blob class must exist).
  bool newBlob(BSInteger idx, BSInteger size);
  bool newBlob(const char *key, BSInteger size);

  // Keyed reads, with delegates and metamethods; a miss answers the default and leaves the
  // VM's last error set.
  BrinselObject getValue(BSInteger idx) const;
  BrinselObject getValue(const char *key) const;
  BSInteger getInt(BSInteger idx) const;
  BSFloat getFloat(BSInteger idx) const;
  const BSChar *getString(BSInteger idx) const;
  bool getBool(BSInteger idx) const;
  BSInteger getInt(const char *key, BSInteger def) const;
  BSFloat getFloat(const char *key, BSFloat def) const;
  const BSChar *getString(const char *key, const BSChar *def) const;
  bool getBool(const char *key, bool def) const;
  bool exists(const char *key) const;
  BSUserPointer getUserPointer(BSInteger idx) const;
  BSUserPointer getUserPointer(const char *key) const;
  bool getUserData(const char *key, BSUserPointer *payload, BSUserPointer *tag) const;
  // The same without delegates or metamethods.
  bool rawGetUserData(const char *key, BSUserPointer *payload, BSUserPointer *tag) const;
  bool getBlob(BSInteger idx, BSUserPointer *data, BSInteger *size = nullptr) const;
  bool getBlob(const char *key, BSUserPointer *data, BSInteger *size = nullptr) const;
  // Pushes this object and the key's value, both left for the caller (one value on a miss).
  bool pushSlot(BSInteger idx) const;
  bool pushSlot(const char *key) const;
  bool rawPushSlot(const char *key) const;

  // Arrays: appends do nothing on other types.
  void arrayAppend(const BrinselObject &v);
  void arrayAppend(bool v);
  void arrayAppend(int32_t v);
  void arrayAppend(int64_t v);
  void arrayAppend(float v);
  void arrayAppend(const char *v);
  bool arrayResize(BSInteger size);
  bool arrayReverse();
  bool arrayExtend(BSInteger count);
  BrinselObject arrayPop(bool return_value);

  // Delegates of tables and userdata.
  bool setDelegate(const BrinselObject &delegate);
  BrinselObject getDelegate() const;

  // The native pointer of an instance whose class chain carries the tag (any instance for a
  // null tag); null otherwise, with the VM's last error cleared.
  BSUserPointer getInstanceUP(BSUserPointer tag) const;
  bool setInstanceUP(BSUserPointer p);

  // Iteration over an array, class or table: beginIteration pushes this object and the
  // iterator, next fills key and value, endIteration pops both.
  bool beginIteration() const;
  bool next(BrinselObject &key, BrinselObject &value) const;
  void endIteration() const;

private:
  // Takes the value at the stack index: a reference to the new value first, then the old one
  // dropped.
  void take(const HBSOBJECT &n);
  template <typename PushKey, typename PushValue>
  bool rawSet(PushKey push_key, PushValue push_value);
  template <typename PushKey>
  bool get(PushKey push_key, bool raw) const;

  HBSOBJECT o;
};
