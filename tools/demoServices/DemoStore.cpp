// The store endpoints (purchase counts, purchases, item infos) and the partner's gold purchase
// and payment configuration.

#include "DemoServices.h"

#include <cstdlib>

namespace demo
{
namespace
{
using Reply = testhttp::Reply;

// "guid", or every "guids[i]".
std::vector<std::string> requestedItems(const Services::Call &c)
{
  if (c.fields.count("guid"))
    return {c.field("guid")};
  return arrayField(c.fields, "guids");
}

// An id the account has not bought is answered with 0 rather than left out, and it is looked up
// with find so that asking adds no entry to purchases.
Reply checkPurchase(const Services::Call &c)
{
  Services &s = c.services;
  return s.forToken(c, [&](Account &a) {
    Json items;
    for (const std::string &id : requestedItems(c))
    {
      auto it = a.purchases.find(id);
      items.integer(id, it == a.purchases.end() ? 0 : it->second);
    }
    return s.json(Json().str("status", "OK").object("items", items));
  });
}

Reply itemPurchase(const Services::Call &c)
{
  Services &s = c.services;
  return s.forToken(c, [&](Account &a) {
    auto it = s.data.items.find(c.field("guid"));
    if (it == s.data.items.end())
      return s.status("NOITEM");
    const Item &item = it->second;
    // The reference writes through to the account. operator[] creates a zero count on a first
    // request, even if a refusal below follows; checkPurchase reports such an entry like an absent
    // one, as 0.
    int32_t &owned = a.purchases[item.id];
    if (owned > 0 && !item.multiPurch)
      return s.status("ALREADY");
    // Both refusals come before the balance changes, so a refused request costs nothing. An exact
    // balance is enough: 5 against a price of 5 leaves 0.
    if (a.balance < item.price)
      return s.status("NOMONEY");
    a.balance -= item.price;
    owned++;
    return s.status("OK");
  });
}

Reply itemInfo(const Services::Call &c)
{
  Services &s = c.services;
  // Taken here because this handler reads s.data directly, without forToken and so without an
  // account.
  std::lock_guard<std::mutex> g(s.lock);
  Json items;
  // Unknown ids are skipped. Asking for one known and one unknown id gives OK with one entry;
  // NOITEM comes only when nothing matched, an empty request included.
  bool any = false;
  for (const std::string &id : requestedItems(c))
  {
    auto it = s.data.items.find(id);
    if (it == s.data.items.end())
      continue;
    const Item &item = it->second;
    items.object(id, Json()
                       .str("title", item.title)
                       .str("url", item.url)
                       .str("short_desc", item.shortDesc)
                       .num("price", item.price)
                       .boolean("multi_purch", item.multiPurch));
    any = true;
  }
  if (!any)
    return s.status("NOITEM");
  return s.json(Json().str("status", "OK").object("items", items));
}

Reply buyGold(const Services::Call &c)
{
  Services &s = c.services;
  return s.forToken(c, [&](Account &) {
    // atoll gives 0 for text that does not start with a number, so that is WRONG as well. An
    // accepted amount is only acknowledged: the account is left unchanged.
    if (atoll(c.field("gold").c_str()) <= 0)
      return s.status("WRONG");
    return s.status("OK");
  });
}

Reply paymentConf(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  return s.json(Json().str("status", "OK").num("itc_zerrins", s.data.paymentConf));
}
} // namespace

void addStoreEndpoints(Services &s)
{
  s.addEndpoints({
    {"/check_purchase.php", &checkPurchase},
    {"/item_purchase.php", &itemPurchase},
    {"/item_info.php", &itemInfo},
    {"/purchase_gold.php", &buyGold},
    {"/payment_conf.php", &paymentConf},
  });
}
} // namespace demo
