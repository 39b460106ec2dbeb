#pragma once
// Result objects the session hands to its callers. Each belongs to its receiver, who frees it
// with its release operation (or with kyRelease, which also takes null). None of them
// changes after it was made, and none refers back to the session.

#include <foundation/IKyvane2Strings.h> // IKyvane2String, IKyvane2Strings, kyRelease

#include <cstddef>
#include <cstdint>

class IKyvane2Binary
{
public:
  virtual void release() = 0;
  virtual int32_t getSize() const = 0;
  virtual const uint8_t *getData() const = 0;

protected:
  ~IKyvane2Binary() = default;
};

class IKyvane2ItemInfoBase
{
public:
  virtual const char *getId() const = 0;
  virtual const char *getTitle() const = 0;
  virtual const char *getUrl() const = 0;
  virtual const char *getShortDesc() const = 0;
  virtual float getPrice() const = 0;
  // Bit 0: the item may be bought more than once.
  virtual uint32_t getFlags() const = 0;

protected:
  ~IKyvane2ItemInfoBase() = default;
};

class IKyvane2ItemInfo : public IKyvane2ItemInfoBase
{
public:
  virtual void release() = 0;

protected:
  ~IKyvane2ItemInfo() = default;
};

class IKyvane2ItemsInfo
{
public:
  virtual void release() = 0;
  // Stored under exactly that identifier; part of this set, never released on its own.
  virtual const IKyvane2ItemInfo *getItem(const char *id) const = 0;
  virtual uint32_t getCount() const = 0;
  // In ascending byte order; null past the end.
  virtual const char *getIdAt(int32_t index) const = 0;

protected:
  ~IKyvane2ItemsInfo() = default;
};

class IKyvane2ItemPurchases
{
public:
  virtual void release() = 0;
  // 0 when absent.
  virtual int32_t getPurchCount(const char *id) const = 0;
  virtual uint32_t getCount() const = 0;
  virtual const char *getIdAt(int32_t index) const = 0;

protected:
  ~IKyvane2ItemPurchases() = default;
};

class IKyvane2UserBase
{
public:
  virtual int64_t getUserId() const = 0;
  virtual const char *getNick() const = 0;
  virtual const char *getToken() const = 0;
  // A new list in ascending byte order, owned by the caller.
  virtual IKyvane2Strings *getTags() const = 0;
  // Payment kinds the user pays automatically (the purchase's payment kind bits).
  virtual uint32_t getAutopayFlags() const = 0;

protected:
  ~IKyvane2UserBase() = default;
};

class IKyvane2UserInfo : public IKyvane2UserBase
{
public:
  virtual void release() = 0;

protected:
  ~IKyvane2UserInfo() = default;
};
