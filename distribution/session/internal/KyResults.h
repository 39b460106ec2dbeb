#pragma once
// The result objects behind the public result interfaces. Each frees itself in release().

#include <session/Kyvane2Results.h>

#include <foundation/KyParserVal.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class KySessionString final : public IKyvane2String
{
public:
  explicit KySessionString(std::string text) : text(std::move(text)) {}
  void release() override { delete this; }
  size_t getLength() const override { return text.size(); }
  const char *getText() const override { return text.c_str(); }

private:
  ~KySessionString() = default;
  std::string text;
};

class KySessionStrings final : public IKyvane2Strings
{
public:
  explicit KySessionStrings(std::vector<std::string> texts) : texts(std::move(texts)) {}
  void release() override { delete this; }
  uint32_t getCount() const override { return uint32_t(texts.size()); }
  const char *get(uint32_t index) const override { return index < texts.size() ? texts[index].c_str() : nullptr; }

private:
  ~KySessionStrings() = default;
  std::vector<std::string> texts;
};

class KyBinary final : public IKyvane2Binary
{
public:
  KyBinary(const void *data, size_t len);
  void release() override { delete this; }
  int32_t getSize() const override { return int32_t(bytes.size()); }
  const uint8_t *getData() const override { return bytes.data(); }
  size_t capacity() const { return bytes.capacity(); }

private:
  ~KyBinary() = default;
  std::vector<uint8_t> bytes;
};

class KyItemInfo final : public IKyvane2ItemInfo
{
public:
  KyItemInfo() = default;
  // Reads "price", "title", "url", "short_desc" and "multi_purch" of an item's dictionary.
  bool fill(const std::string &id, const KyParserVal &item);

  void release() override { delete this; }
  const char *getId() const override { return id.c_str(); }
  const char *getTitle() const override { return title.c_str(); }
  const char *getUrl() const override { return url.c_str(); }
  const char *getShortDesc() const override { return shortDesc.c_str(); }
  float getPrice() const override { return price; }
  uint32_t getFlags() const override { return flags; }

  // Public only so that a set can hold its entries by value.
  ~KyItemInfo() = default;

private:
  std::string id, title, url, shortDesc;
  float price = 0;
  uint32_t flags = 0;
};

// Entries of a reply's "items" dictionary matched to the requested identifiers (ASCII case
// folded) and stored under the identifier as requested.
class KyItemsInfo final : public IKyvane2ItemsInfo
{
public:
  KyItemsInfo(const KyParserVal &reply, const std::set<std::string> &requested);
  void release() override { delete this; }
  const IKyvane2ItemInfo *getItem(const char *id) const override;
  uint32_t getCount() const override { return uint32_t(items.size()); }
  const char *getIdAt(int32_t index) const override;

private:
  ~KyItemsInfo() = default;
  std::map<std::string, KyItemInfo> items;
};

class KyItemPurchases final : public IKyvane2ItemPurchases
{
public:
  KyItemPurchases(const KyParserVal &reply, const std::set<std::string> &requested);
  void release() override { delete this; }
  int32_t getPurchCount(const char *id) const override;
  uint32_t getCount() const override { return uint32_t(counts.size()); }
  const char *getIdAt(int32_t index) const override;

private:
  ~KyItemPurchases() = default;
  std::map<std::string, int32_t> counts;
};

class KyBasicUserInfo final : public IKyvane2UserInfo
{
public:
  KyBasicUserInfo(const std::string &userId, const std::string &nick, const std::string &token, const std::string &tags);
  void release() override { delete this; }
  int64_t getUserId() const override { return userId; }
  const char *getNick() const override { return nick.c_str(); }
  const char *getToken() const override { return token.c_str(); }
  IKyvane2Strings *getTags() const override;
  uint32_t getAutopayFlags() const override { return autopay; }

private:
  ~KyBasicUserInfo() = default;
  int64_t userId = 0;
  std::string nick, token;
  std::set<std::string> tags;
  uint32_t autopay = 0;
};

namespace KyResults
{
// The entry of a reply's "items" dictionary, visited in key order, whose key equals id with
// ASCII case folded.
bool sameItemId(const std::string &a, const std::string &b);
} // namespace KyResults
