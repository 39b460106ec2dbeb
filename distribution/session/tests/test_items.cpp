// Items, purchases, tags and partner payments against the fake store.

#include "SessionTestEnv.h"

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Keys = std::vector<std::string>;

namespace
{
std::string tokenOf(IKyvane2Session *s) { return takeText(s->getToken()); }

demo::Item item(const std::string &id, double price, bool multi = false)
{
  demo::Item i;
  i.id = id;
  i.title = "Title of " + id;
  i.url = "https://pages.example/" + id;
  i.shortDesc = "about " + id;
  i.price = price;
  i.multiPurch = multi;
  return i;
}

} // namespace

class ItemTest : public SessionTest
{
protected:
  void SetUp() override
  {
    SessionTest::SetUp();
    services().addItem(item("tank", 10));
    services().addItem(item("plane", 30, true));
    services().addItem(item("gold", 1000));
  }
};

TEST_F(ItemTest, PurchaseCounts)
{
  int32_t count = -1;
  EXPECT_EQ(items()->purchCount("tank", &count), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(items()->purchCount("tank", nullptr), Kyvane2::codeBadArgument);
  signIn();
  services().edit([](demo::Data &d) { return d.accounts["alice"].purchases["tank"] = 2; });
  ASSERT_EQ(items()->purchCount("tank", &count), 0u);
  EXPECT_EQ(count, 2);
  const testhttp::Request r = only("/check_purchase.php");
  EXPECT_EQ(r.line(), "POST /check_purchase.php HTTP/1.1");
  EXPECT_EQ(formPairs(r.body), (Pairs{{"guid", "tank"}, {"token", tokenOf(session)}}));

  const std::pair<const char *, int32_t> replies[] = {{R"({"status":"OK","items":{"TANK":"7"}})", 7},
    {R"({"status":"OK","items":{"other":4}})", 0}, {R"({"status":"OK"})", 0},
    {R"({"status":"OK","items":{"tank":4294967297}})", 1}};
  for (const auto &rep : replies)
  {
    services().answer("/check_purchase.php", textReply(rep.first), 1);
    count = -1;
    ASSERT_EQ(items()->purchCount("tank", &count), 0u) << rep.first;
    EXPECT_EQ(count, rep.second) << rep.first;
  }
  services().answerStatus("/check_purchase.php", "LOGINERROR", demo::Json(), 1);
  count = -1;
  EXPECT_EQ(items()->purchCount("tank", &count), Kyvane2::codeLoginError);
  EXPECT_EQ(count, -1);

  services().clearRequests();
  const char *ids[] = {"tank", "plane", "tank"};
  IKyvane2ItemPurchases *p = nullptr;
  ASSERT_EQ(items()->multiPurchCount(ids, 3, &p), 0u);
  EXPECT_EQ(formPairs(only("/check_purchase.php").body),
    (Pairs{{"guids[0]", "plane"}, {"guids[1]", "tank"}, {"token", tokenOf(session)}}));
  // byte for byte: the array keys go out unencoded
  EXPECT_EQ(only("/check_purchase.php").body, "guids[0]=plane&guids[1]=tank&token=" + tokenOf(session));
  EXPECT_EQ(p->getCount(), 2u);
  EXPECT_EQ(p->getPurchCount("tank"), 2);
  EXPECT_EQ(p->getPurchCount("plane"), 0);
  p->release();
  const char *withEmpty[] = {"tank", ""};
  EXPECT_EQ(items()->multiPurchCount(withEmpty, 2, &p), Kyvane2::codeBadArgument);
  EXPECT_EQ(items()->multiPurchCount(ids, 0, &p), Kyvane2::codeBadArgument);
  EXPECT_EQ(items()->multiPurchCount(nullptr, 1, &p), Kyvane2::codeBadArgument);
  EXPECT_EQ(services().requestsTo("/check_purchase.php").size(), 1u);
}

TEST_F(ItemTest, EachAsynchronousCountHasItsOwnCell)
{
  signIn();
  services().edit([](demo::Data &d) { return d.accounts["alice"].purchases["tank"] = 5; });
  Recorder rec;
  std::vector<void *> cells;
  rec.reader = [&](int32_t, void *r) {
    cells.push_back(r);
    return std::to_string(*static_cast<int32_t *>(r));
  };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(items()->purchCountAsync("tank", &call), 0u);
  ASSERT_TRUE(rec.waitFor(1));
  services().edit([](demo::Data &d) { return d.accounts["alice"].purchases["tank"] = 6; });
  int32_t count = 0;
  ASSERT_EQ(whenFree([&] { return items()->purchCount("tank", &count); }), 0u); // the old action is discarded
  EXPECT_EQ(count, 6);
  ASSERT_EQ(items()->purchCountAsync("tank", &call), 0u);
  ASSERT_TRUE(rec.waitFor(2));
  const std::vector<Report> r = rec.all();
  EXPECT_EQ(r[0].callbackId, Kyvane2::cbPurchCount);
  EXPECT_EQ(r[0].result, "5");
  EXPECT_EQ(r[1].result, "6");
}

TEST_F(ItemTest, PurchasesNameThePaymentKind)
{
  EXPECT_EQ(items()->purchase("tank", 1), Kyvane2::codeNotSignedIn);
  signIn();
  const std::pair<uint32_t, const char *> kinds[] = {{1, "qiwi"}, {2, "yam"}, {4, "pp"}, {8, "wm"}, {16, "amzn"},
    {3, nullptr}, {0, nullptr}, {32, nullptr}};
  for (const auto &k : kinds)
  {
    services().clearRequests();
    services().answerStatus("/item_purchase.php", "OK", demo::Json(), 1);
    ASSERT_EQ(items()->purchase("tank", k.first), 0u);
    Pairs expected = {{"guid", "tank"}, {"token", tokenOf(session)}};
    if (k.second)
      expected.insert(expected.begin() + 1, {"pay", k.second});
    EXPECT_EQ(formPairs(only("/item_purchase.php").body), expected) << k.first;
  }
  EXPECT_EQ(items()->purchase("tank", 0), 0u);
  EXPECT_EQ(items()->purchase("tank", 0), Kyvane2::codeAlready);
  EXPECT_EQ(items()->purchase("plane", 0), 0u);
  EXPECT_EQ(items()->purchase("plane", 0), 0u) << "may be bought again";
  EXPECT_EQ(items()->purchase("gold", 0), Kyvane2::codeNoMoney);
  EXPECT_EQ(items()->purchase("nothing", 0), Kyvane2::codeNoItem);
  int32_t count = 0;
  ASSERT_EQ(items()->purchCount("plane", &count), 0u);
  EXPECT_EQ(count, 2);
}

TEST_F(ItemTest, ItemInfos)
{
  IKyvane2ItemInfo *info = nullptr;
  ASSERT_EQ(items()->itemInfo("plane", &info), 0u) << "no sign-in needed";
  EXPECT_EQ(formPairs(only("/item_info.php").body), (Pairs{{"guid", "plane"}}));
  EXPECT_STREQ(info->getId(), "plane");
  EXPECT_STREQ(info->getTitle(), "Title of plane");
  EXPECT_STREQ(info->getShortDesc(), "about plane");
  EXPECT_STREQ(info->getUrl(), "https://pages.example/plane");
  EXPECT_FLOAT_EQ(info->getPrice(), 30);
  EXPECT_EQ(info->getFlags(), 1u);
  info->release();
  EXPECT_EQ(items()->itemInfo("nothing", &info), Kyvane2::codeNoItem);
  services().answer("/item_info.php", textReply(R"({"status":"OK","items":{}})"), 1);
  EXPECT_EQ(items()->itemInfo("plane", &info), Kyvane2::codeNoResult) << "an empty item list";
  services().answer("/item_info.php", textReply(R"({"status":"OK","items":{"a":{"title":"A"},"b":{}}})"), 1);
  ASSERT_EQ(items()->itemInfo("zzz", &info), 0u);
  EXPECT_STREQ(info->getId(), "a") << "the reply's first entry, under its own key";
  info->release();

  services().clearRequests();
  const char *ids[] = {"tank", "nothing", "plane"};
  IKyvane2ItemsInfo *infos = nullptr;
  ASSERT_EQ(items()->multiItemInfo(ids, 3, &infos), 0u);
  EXPECT_EQ(formPairs(only("/item_info.php").body),
    (Pairs{{"guids[0]", "nothing"}, {"guids[1]", "plane"}, {"guids[2]", "tank"}, {"token", ""}}));
  EXPECT_EQ(infos->getCount(), 2u);
  EXPECT_EQ(infos->getItem("nothing"), nullptr);
  EXPECT_STREQ(infos->getItem("tank")->getTitle(), "Title of tank");
  infos->release();

  signIn();
  ASSERT_EQ(items()->itemInfo("tank", &info), 0u);
  EXPECT_EQ(keysOf(formPairs(only("/item_info.php").body)), (Keys{"guid", "token"}));
  info->release();
}

TEST_F(ItemTest, ItemPage)
{
  Recorder rec;
  rec.reader = [](int32_t, void *r) { return takeText(static_cast<IKyvane2String *>(r)); };
  Kyvane2AsyncCall call = rec.call();
  EXPECT_EQ(items()->openItemPage("nothing"), Kyvane2::codeNoItem);
  services().clearRequests();
  ASSERT_EQ(items()->openItemPageAsync("tank", &call), 0u);
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.all()[0].callbackId, Kyvane2::cbOpenItemPage);
  EXPECT_EQ(rec.all()[0].result, "https://pages.example/tank") << "not signed in: the page itself";
  EXPECT_EQ(services().requests().size(), 1u);

  signIn();
  ASSERT_EQ(whenFree([&] { return items()->openItemPageAsync("tank", &call); }), 0u);
  ASSERT_TRUE(rec.waitFor(2));
  const std::string page = rec.all()[1].result;
  const std::string store = "https://" + services().host() + "/kyvane/token_login.php?stoken=";
  EXPECT_EQ(page.compare(0, store.size(), store), 0) << "the token goes to the configured store: " << page;
  const std::string ret = "&ret=https%3a%2f%2fpages.example%2ftank";
  ASSERT_GT(page.size(), ret.size());
  EXPECT_EQ(page.substr(page.size() - ret.size()), ret) << page;
  EXPECT_EQ(services().requestsTo("/item_info.php").size(), 1u);
  EXPECT_EQ(services().requestsTo("/user_stoken.php").size(), 1u);

  services().answer("/item_info.php", textReply(R"({"status":"OK","items":{"tank":{"url":""}}})"), 1);
  EXPECT_EQ(whenFree([&] { return items()->openItemPage("tank"); }), Kyvane2::codeNoResult);
  services().answer("/item_info.php", textReply(R"({"status":"OK","items":{"TANK":{"url":"u"}}})"), 1);
  EXPECT_EQ(items()->openItemPage("tank"), Kyvane2::codeNoResult) << "the page key is exact";
  services().answerStatus("/user_stoken.php", "PSN_RESTRICTED", demo::Json(), 1);
  EXPECT_EQ(items()->openItemPage("tank"), Kyvane2::codePsnRestricted);
  services().answerStatus("/user_stoken.php", "EXPIRED", demo::Json(), 1);
  EXPECT_EQ(items()->openItemPage("tank"), 0u) << "without a service token the page still opens";
  services().answerHttpStatus("/user_stoken.php", 500, 1);
  EXPECT_EQ(items()->openItemPage("tank"), 0u);
}

TEST_F(ItemTest, UserTags)
{
  EXPECT_EQ(user()->tagUser("a"), Kyvane2::codeNotSignedIn);
  signIn();
  const char *tags[] = {"vip", "autopay_pp", "vip"};
  ASSERT_EQ(user()->tagUser(tags, 3), 0u);
  EXPECT_EQ(formPairs(only("/tag.php").body),
    (Pairs{{"tags[0]", "autopay_pp"}, {"tags[1]", "vip"}, {"token", tokenOf(session)}}));
  EXPECT_EQ(only("/tag.php").body, "tags[0]=autopay%5fpp&tags[1]=vip&token=" + tokenOf(session));
  IKyvane2UserInfo *info = nullptr;
  ASSERT_EQ(user()->getUserinfo(&info), 0u);
  EXPECT_EQ(info->getAutopayFlags(), Kyvane2::payPp);
  info->release();

  services().answerStatus("/tag.php", "OK", demo::Json(), 1);
  ASSERT_EQ(user()->tagUser("x"), 0u);
  ASSERT_EQ(user()->getBasicUserinfo(&info), 0u);
  IKyvane2Strings *list = info->getTags();
  EXPECT_EQ(list->getCount(), 0u) << "a reply without tags clears them";
  list->release();
  info->release();
  EXPECT_EQ(user()->tagUser(nullptr), Kyvane2::codeBadArgument);
  EXPECT_EQ(user()->tagUser(tags, 0), Kyvane2::codeBadArgument);
}

TEST_F(ItemTest, PartnerPayments)
{
  EXPECT_EQ(items()->sarnothBuyGold(5), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(items()->sarnothBuyGold(0), Kyvane2::codeBadArgument);
  signIn();
  EXPECT_EQ(items()->sarnothBuyGold(5), Kyvane2::codeNoResult) << "no partner address by default";
  ASSERT_EQ(session->setStringOption(Kyvane2::strSarnothBuyGoldUrl, services().url("/purchase_gold.php").c_str()), 0u);
  ASSERT_EQ(items()->sarnothBuyGold(4000000000u), 0u);
  EXPECT_EQ(formPairs(only("/purchase_gold.php").body), (Pairs{{"gold", "4000000000"}, {"token", tokenOf(session)}}));

  float value = 0;
  ASSERT_EQ(session->setStringOption(Kyvane2::strSarnothPaymentConfUrl, services().url("/payment_conf.php").c_str()), 0u);
  ASSERT_EQ(items()->sarnothPaymentConf(&value), 0u) << "no sign-in needed";
  EXPECT_FLOAT_EQ(value, 1.5f);
  const testhttp::Request conf = only("/payment_conf.php");
  EXPECT_EQ(conf.line(), "GET /payment_conf.php HTTP/1.1");

  Recorder rec;
  std::vector<void *> cells;
  rec.reader = [&](int32_t, void *r) {
    cells.push_back(r);
    return std::to_string(*static_cast<float *>(r));
  };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(items()->sarnothPaymentConfAsync(&call), 0u);
  ASSERT_EQ(rec.all().size(), 1u) << "a known value is reported during the call";
  ASSERT_EQ(whenFree([&] { return items()->sarnothPaymentConfAsync(&call); }), 0u);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], cells[1]);
  EXPECT_EQ(services().requestsTo("/payment_conf.php").size(), 1u) << "asked once";
}

TEST_F(ItemTest, AZeroPaymentValueIsAskedForAgain)
{
  services().edit([](demo::Data &d) { return d.paymentConf = 0; });
  ASSERT_EQ(session->setStringOption(Kyvane2::strSarnothPaymentConfUrl, services().url("/payment_conf.php").c_str()), 0u);
  float value = -1;
  ASSERT_EQ(items()->sarnothPaymentConf(&value), 0u);
  EXPECT_EQ(value, 0.f);
  ASSERT_EQ(items()->sarnothPaymentConf(&value), 0u);
  EXPECT_EQ(services().requestsTo("/payment_conf.php").size(), 2u);
  services().edit([](demo::Data &d) { return d.paymentConf = 1.5f; });
}

TEST_F(ItemTest, EveryStatusWordOfAReply)
{
  signIn();
  const std::pair<const char *, uint32_t> words[] = {{"OK", 0}, {"ERROR", 0xffff}, {"LOGINERROR", 3}, {"EXPIRED", 9},
    {"NOMONEY", 10}, {"NOITEM", 5}, {"FROZEN", 11}, {"NOTOWNER", 13}, {"ERASED", 14}, {"PSNUNKNOWN", 15},
    {"PSN_RESTRICTED", 16}, {"NOEULA", 17}, {"2STEP", 18}, {"BADPAYMENT", 19}, {"2STEPERROR", 22}, {"ALREADY", 6},
    {"PAYLIMIT", 28}, {"NOTFOUND", 7}, {"BADDOMAIN", 29}, {"WRONGEMAIL", 30}, {"LOGININUSE", 6}, {"DOIINCOMPLETE", 31},
    {"Ok", 0xffff}, {"", 0xffff}};
  for (const auto &w : words)
  {
    services().answerStatus("/item_purchase.php", w.first, demo::Json(), 1);
    EXPECT_EQ(items()->purchase("tank", 1), w.second) << w.first;
  }
}
