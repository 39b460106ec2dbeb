#pragma once
// Texts and lists of texts that the distribution library hands to its callers. Whoever
// receives one owns it and frees it with release(); the objects have no public destructor,
// so they are never deleted from outside the library that made them.

#include <cstddef>
#include <cstdint>

class IKyvane2String
{
public:
  virtual void release() = 0;
  virtual size_t getLength() const = 0;
  virtual const char *getText() const = 0;

protected:
  ~IKyvane2String() = default;
};

class IKyvane2Strings
{
public:
  virtual void release() = 0;
  virtual uint32_t getCount() const = 0;
  // Null when the index is not below the count.
  virtual const char *get(uint32_t index) const = 0;
  // The session's name for the same operation.
  const char *getAt(uint32_t index) const { return get(index); }

protected:
  ~IKyvane2Strings() = default;
};

// Release that accepts a null object (a virtual call through null would be undefined).
template <class T>
inline void kyRelease(T *object)
{
  if (object)
    object->release();
}
