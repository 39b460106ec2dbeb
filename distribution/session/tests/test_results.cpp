// The result objects: what they keep of a reply, how identifiers match, and release.

#include "internal/KyResults.h"

#include <session/Kyvane2Codes.h>

#include <foundation/KyJson.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
KyParserVal json(const std::string &text)
{
  KyJson j;
  EXPECT_TRUE(j.parseText(text)) << text;
  return j.result;
}

std::string tagsOf(const IKyvane2UserInfo *u)
{
  IKyvane2Strings *tags = u->getTags();
  std::string out;
  for (uint32_t i = 0; i < tags->getCount(); i++)
    out += std::string(i ? "," : "") + tags->getAt(i);
  EXPECT_EQ(tags->getAt(tags->getCount()), nullptr);
  tags->release();
  return out;
}
} // namespace

TEST(Results, StringsAndBinariesCopyTheirBytes)
{
  std::string text = "abc";
  IKyvane2String *s = new KySessionString(text);
  text[0] = 'x';
  EXPECT_STREQ(s->getText(), "abc");
  EXPECT_EQ(s->getLength(), 3u);
  s->release();

  const char raw[] = {'a', 0, 'b'};
  KyBinary *b = new KyBinary(raw, 3);
  EXPECT_EQ(b->getSize(), 3);
  EXPECT_EQ(b->capacity(), 3u);
  EXPECT_EQ(b->getData()[1], 0);
  b->release();

  IKyvane2Binary *empty = new KyBinary(nullptr, 0);
  EXPECT_EQ(empty->getSize(), 0);
  empty->release();
}

TEST(Results, ReleaseOfNullIsAPlainFunction)
{
  IKyvane2String *none = nullptr;
  kyRelease(none); // no virtual call through null
  IKyvane2ItemsInfo *noInfos = nullptr;
  kyRelease(noInfos);
  kyRelease(static_cast<IKyvane2String *>(new KySessionString("x")));
}

TEST(Results, ItemInfoFields)
{
  const struct
  {
    const char *item;
    float price;
    uint32_t flags;
  } cases[] = {{R"({"price":0.01})", 0.f, 0}, {R"({"price":0.02})", 0.02f, 0}, {R"({})", 0.f, 0},
    {R"({"price":-3})", 0.f, 0}, {R"({"price":"2.5"})", 2.5f, 0}, {R"({"multi_purch":1})", 0.f, 0},
    {R"({"multi_purch":true})", 0.f, 1}, {R"({"multi_purch":"true"})", 0.f, 0}};
  for (const auto &c : cases)
  {
    KyItemInfo *i = new KyItemInfo;
    i->fill("id1", json(c.item));
    EXPECT_FLOAT_EQ(i->getPrice(), c.price) << c.item;
    EXPECT_EQ(i->getFlags(), c.flags) << c.item;
    EXPECT_STREQ(i->getId(), "id1");
    i->release();
  }
  KyItemInfo *i = new KyItemInfo;
  i->fill("x", json(R"({"title":"Tank","url":"https://s/x","short_desc":7,"price":12.5})"));
  EXPECT_STREQ(i->getTitle(), "Tank");
  EXPECT_STREQ(i->getUrl(), "https://s/x");
  EXPECT_STREQ(i->getShortDesc(), "7");
  i->release();
}

TEST(Results, PurchasesMatchRequestedIdsIgnoringCaseAndStoreThemAsRequested)
{
  const std::set<std::string> requested = {"Tank", "missing"};
  IKyvane2ItemPurchases *p = new KyItemPurchases(json(R"({"status":"OK","items":{"TANK":3,"other":9}})"), requested);
  EXPECT_EQ(p->getCount(), 2u);
  EXPECT_EQ(p->getPurchCount("Tank"), 3);
  EXPECT_EQ(p->getPurchCount("TANK"), 0); // lookups are exact
  EXPECT_EQ(p->getPurchCount("missing"), 0);
  EXPECT_EQ(p->getPurchCount(nullptr), 0);
  EXPECT_STREQ(p->getIdAt(0), "Tank");
  EXPECT_STREQ(p->getIdAt(1), "missing");
  EXPECT_EQ(p->getIdAt(2), nullptr);
  EXPECT_EQ(p->getIdAt(-1), nullptr);
  p->release();

  // a later matching entry wins; a count given as text of digits is read as a number
  IKyvane2ItemPurchases *q = new KyItemPurchases(json(R"({"items":{"A":"4","a":5}})"), {"a"});
  EXPECT_EQ(q->getPurchCount("a"), 5);
  q->release();
  IKyvane2ItemPurchases *r = new KyItemPurchases(json(R"({"items":[1,2]})"), {"a"});
  EXPECT_EQ(r->getCount(), 1u);
  EXPECT_EQ(r->getPurchCount("a"), 0);
  r->release();
}

TEST(Results, ItemsInfoHoldsOnlyMatchedItems)
{
  IKyvane2ItemsInfo *infos =
    new KyItemsInfo(json(R"({"items":{"tank":{"title":"T","price":5},"PLANE":{"title":"P"}}})"), {"Plane", "tank", "ship"});
  EXPECT_EQ(infos->getCount(), 2u);
  ASSERT_NE(infos->getItem("Plane"), nullptr);
  EXPECT_STREQ(infos->getItem("Plane")->getTitle(), "P");
  EXPECT_STREQ(infos->getItem("Plane")->getId(), "Plane");
  EXPECT_EQ(infos->getItem("PLANE"), nullptr);
  EXPECT_EQ(infos->getItem("ship"), nullptr);
  EXPECT_EQ(infos->getItem(nullptr), nullptr);
  EXPECT_STREQ(infos->getIdAt(0), "Plane");
  EXPECT_STREQ(infos->getIdAt(1), "tank");
  EXPECT_EQ(infos->getIdAt(2), nullptr);
  infos->release();
}

TEST(Results, BasicUserInfo)
{
  const struct
  {
    const char *userId;
    int64_t id;
    const char *tags;
    const char *set;
    uint32_t autopay;
  } cases[] = {{"123", 123, "autopay_pp,x,autopay_pp", "autopay_pp,x", Kyvane2::payPp}, {"123abc", 123, "", "", 0},
    {"", 0, "AUTOPAY_PP", "AUTOPAY_PP", 0},
    {"99999999999999999999", INT64_MAX, "autopay_qiwi,autopay_yam,autopay_wm,autopay_amzn",
      "autopay_amzn,autopay_qiwi,autopay_wm,autopay_yam", 1 | 2 | 8 | 16}};
  for (const auto &c : cases)
  {
    IKyvane2UserInfo *u = new KyBasicUserInfo(c.userId, "nick", "tok", c.tags);
    EXPECT_EQ(u->getUserId(), c.id) << c.userId;
    EXPECT_EQ(tagsOf(u), c.set) << c.tags;
    EXPECT_EQ(u->getAutopayFlags(), c.autopay) << c.tags;
    EXPECT_STREQ(u->getNick(), "nick");
    EXPECT_STREQ(u->getToken(), "tok");
    IKyvane2Strings *tags = u->getTags();
    u->release(); // the tag list lives on its own
    EXPECT_EQ(tags->getAt(tags->getCount()), nullptr);
    tags->release();
  }
}
