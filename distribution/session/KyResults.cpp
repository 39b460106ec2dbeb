#include "internal/KyResults.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyStringUtils.h>

#include <cstdlib>

namespace
{
const char *idAt(const auto &map, int32_t index)
{
  if (index < 0 || size_t(index) >= map.size())
    return nullptr;
  auto it = map.begin();
  std::advance(it, index);
  return it->first.c_str();
}

// Calls fn(entry value, requested id) for every reply entry that matches a requested identifier.
template <class Fn>
void forMatches(const KyParserVal &reply, const std::set<std::string> &requested, Fn fn)
{
  const KyParserVal &items = reply.findChild("items");
  for (const auto &entry : items.getDict())
    for (const std::string &id : requested)
      if (KyResults::sameItemId(entry.first, id))
        fn(entry.second, id);
}
} // namespace

bool KyResults::sameItemId(const std::string &a, const std::string &b) { return KyStr::equalNoCase(a, b); }

KyBinary::KyBinary(const void *data, size_t len)
{
  bytes.reserve(len);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (len)
    bytes.assign(p, p + len);
}

bool KyItemInfo::fill(const std::string &itemId, const KyParserVal &item)
{
  id = itemId;
  flags = 0;
  const float p = item.findChild("price").getFloat();
  price = p > 0.01f ? p : 0.f;
  title = item.findChild("title").toString();
  url = item.findChild("url").toString();
  shortDesc = item.findChild("short_desc").toString();
  const KyParserVal &multi = item.findChild("multi_purch");
  if (multi.isBool() && multi.getBool())
    flags |= 1;
  return true;
}

KyItemsInfo::KyItemsInfo(const KyParserVal &reply, const std::set<std::string> &requested)
{
  forMatches(reply, requested, [&](const KyParserVal &value, const std::string &id) { items[id].fill(id, value); });
}

const IKyvane2ItemInfo *KyItemsInfo::getItem(const char *id) const
{
  if (!id)
    return nullptr;
  auto it = items.find(id);
  return it == items.end() ? nullptr : &it->second;
}

const char *KyItemsInfo::getIdAt(int32_t index) const { return idAt(items, index); }

KyItemPurchases::KyItemPurchases(const KyParserVal &reply, const std::set<std::string> &requested)
{
  for (const std::string &id : requested)
    counts[id] = 0;
  forMatches(reply, requested,
    [&](const KyParserVal &value, const std::string &id) { counts[id] = int32_t(uint32_t(uint64_t(value.getInt()))); });
}

int32_t KyItemPurchases::getPurchCount(const char *id) const
{
  if (!id)
    return 0;
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

const char *KyItemPurchases::getIdAt(int32_t index) const { return idAt(counts, index); }

KyBasicUserInfo::KyBasicUserInfo(const std::string &id, const std::string &n, const std::string &t,
  const std::string &tagText) :
  userId(strtoll(id.c_str(), nullptr, 10)), nick(n), token(t), tags(KyStr::splitToSet(tagText, ','))
{
  static const struct
  {
    const char *tag;
    uint32_t bit;
  } autopayTags[] = {{"autopay_qiwi", Kyvane2::payQiwi}, {"autopay_yam", Kyvane2::payYam}, {"autopay_pp", Kyvane2::payPp},
    {"autopay_wm", Kyvane2::payWm}, {"autopay_amzn", Kyvane2::payAmzn}};
  for (const auto &a : autopayTags)
    if (tags.count(a.tag))
      autopay |= a.bit;
}

IKyvane2Strings *KyBasicUserInfo::getTags() const
{
  return new KySessionStrings(std::vector<std::string>(tags.begin(), tags.end()));
}
