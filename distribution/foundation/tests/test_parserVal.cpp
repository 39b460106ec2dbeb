#include <foundation/KyParserVal.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using Bytes = KyParserVal::Bytes;

namespace
{
enum Kind
{
  kNull,
  kInt,
  kFloat,
  kBool,
  kString,
  kDict,
  kArray
};

Kind kindOf(const KyParserVal &v)
{
  int tests = v.isNull() + v.isInt() + v.isFloat() + v.isBool() + v.isString() + v.isDict() + v.isArray();
  EXPECT_EQ(tests, 1) << "each kind answers exactly one kind test";
  if (v.isInt())
    return kInt;
  if (v.isFloat())
    return kFloat;
  if (v.isBool())
    return kBool;
  if (v.isString())
    return kString;
  if (v.isDict())
    return kDict;
  if (v.isArray())
    return kArray;
  return kNull;
}

KyParserVal make(const std::function<void(KyParserVal &)> &f)
{
  KyParserVal v;
  f(v);
  return v;
}
} // namespace

TEST(KyParserVal, GettersAnswerForEveryKind)
{
  struct Case
  {
    const char *name;
    KyParserVal value;
    Kind kind;
    int64_t i;
    float f;
    bool b;
    std::string s;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Case cases[] = {
    {"null", KyParserVal(), kNull, 0, 0.f, false, ""},
    {"int 42", make([](KyParserVal &v) { v.setInt(42); }), kInt, 42, 42.f, false, "42"},
    {"int 1 is no bool", make([](KyParserVal &v) { v.setInt(1); }), kInt, 1, 1.f, false, "1"},
    {"int 16777217", make([](KyParserVal &v) { v.setInt(16777217); }), kInt, 16777217, 16777216.f, false, "16777217"},
    {"int min", make([](KyParserVal &v) { v.setInt(INT64_MIN); }), kInt, INT64_MIN, -9.223372e18f, false,
      "-9223372036854775808"},
    {"float -2.7", make([](KyParserVal &v) { v.setFloat(-2.7f); }), kFloat, -2, -2.7f, false, "-2.7"},
    {"float 1e30 saturates", make([](KyParserVal &v) { v.setFloat(1e30f); }), kFloat, INT64_MAX, 1e30f, false, "1e+30"},
    {"float -1e30 saturates", make([](KyParserVal &v) { v.setFloat(-1e30f); }), kFloat, INT64_MIN, -1e30f, false, "-1e+30"},
    {"float nan", make([&](KyParserVal &v) { v.setFloat(nan); }), kFloat, 0, nan, false, "nan"},
    {"bool true", make([](KyParserVal &v) { v.setBool(true); }), kBool, 0, 0.f, true, ""},
    {"bool false", make([](KyParserVal &v) { v.setBool(false); }), kBool, 0, 0.f, false, ""},
    {"string 12abc", make([](KyParserVal &v) { v.setString("12abc"); }), kString, 12, 12.f, false, "12abc"},
    {"string empty", make([](KyParserVal &v) { v.setString(""); }), kString, 0, 0.f, false, ""},
    {"string abc", make([](KyParserVal &v) { v.setString("abc"); }), kString, 0, 0.f, false, "abc"},
    {"string true", make([](KyParserVal &v) { v.setString("true"); }), kString, 0, 0.f, false, "true"},
    {"string 0.1", make([](KyParserVal &v) { v.setString("0.1"); }), kString, 0, 0.1f, false, "0.1"},
    {"string stops at zero byte", make([](KyParserVal &v) {
       v.setString("7\0"
                   "9",
         3);
     }),
      kString, 7, 7.f, false,
      std::string("7\0"
                  "9",
        3)},
    {"string too large saturates", make([](KyParserVal &v) { v.setString("99999999999999999999999"); }), kString, INT64_MAX,
      1e23f, false, "99999999999999999999999"},
    {"string 1e300 is inf", make([](KyParserVal &v) { v.setString("1e300"); }), kString, 1, HUGE_VALF, false, "1e300"},
    {"string 3.4028235e38 is FLT_MAX", make([](KyParserVal &v) { v.setString("3.4028235e38"); }), kString, 3, FLT_MAX, false,
      "3.4028235e38"},
    {"string -3.4028235e38 is -FLT_MAX", make([](KyParserVal &v) { v.setString("-3.4028235e38"); }), kString, -3, -FLT_MAX,
      false, "-3.4028235e38"},
    {"string 3.4028236e38 is inf", make([](KyParserVal &v) { v.setString("3.4028236e38"); }), kString, 3, HUGE_VALF, false,
      "3.4028236e38"},
    {"dict", make([](KyParserVal &v) { v["k"].setInt(5); }), kDict, 0, 0.f, false, ""},
    {"array", make([](KyParserVal &v) { v.setArray(KyParserVal::Array(2)); }), kArray, 0, 0.f, false, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kindOf(c.value), c.kind);
    EXPECT_EQ(c.value.getInt(), c.i);
    if (std::isnan(c.f))
      EXPECT_TRUE(std::isnan(c.value.getFloat()));
    else
      EXPECT_EQ(c.value.getFloat(), c.f);
    EXPECT_EQ(c.value.getBool(), c.b);
    EXPECT_EQ(c.value.toString(), c.s);
    EXPECT_EQ(c.value.getString().empty(), c.kind != kString || c.s.empty());
    EXPECT_EQ(c.value.getDict().empty(), c.kind != kDict);
    EXPECT_EQ(c.value.getArray().empty(), c.kind != kArray);
    EXPECT_EQ(c.value.hasKey("k"), c.kind == kDict);
    EXPECT_TRUE(c.value.findChild("missing").isNull());
  }
}

TEST(KyParserVal, AssignmentKeepsTheSourceKind)
{
  struct Case
  {
    const char *name;
    std::function<void(KyParserVal &)> target, source;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
    {"bool onto int", [](KyParserVal &v) { v.setInt(5); }, [](KyParserVal &v) { v.setBool(true); }, kBool, ""},
    {"int onto int", [](KyParserVal &v) { v.setInt(5); }, [](KyParserVal &v) { v.setInt(9); }, kInt, "9"},
    {"float onto string", [](KyParserVal &v) { v.setString("x"); }, [](KyParserVal &v) { v.setFloat(0.5f); }, kFloat, "0.5"},
    {"string onto dict", [](KyParserVal &v) { v["a"].setInt(1); }, [](KyParserVal &v) { v.setString("s"); }, kString, "s"},
    {"null onto string", [](KyParserVal &v) { v.setString("x"); }, [](KyParserVal &) {}, kNull, ""},
    {"array onto null", [](KyParserVal &) {}, [](KyParserVal &v) { v.setArray(KyParserVal::Array(1)); }, kArray, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    KyParserVal target, source;
    c.target(target);
    c.source(source);
    target = source;
    EXPECT_EQ(kindOf(target), c.kind);
    EXPECT_EQ(target.toString(), c.text);
    KyParserVal copy(source);
    EXPECT_EQ(kindOf(copy), c.kind);
  }
}

TEST(KyParserVal, CopiesShareContainersAndStrings)
{
  KyParserVal a;
  a["k"].setInt(1);
  KyParserVal b = a;
  b["x"].setInt(2); // through the shared map
  EXPECT_TRUE(a.hasKey("x"));
  EXPECT_EQ(a.findChild("x").getInt(), 2);

  // Reading a missing key through a copy inserts a null entry the original sees.
  const KyParserVal &cb = b;
  EXPECT_TRUE(cb["status"].isNull());
  EXPECT_TRUE(a.hasKey("status"));
  EXPECT_TRUE(a.findChild("status").isNull());

  // setDict with a map gives the copy its own storage.
  KyParserVal::Dict fresh;
  fresh["only"].setBool(true);
  b.setDict(fresh);
  EXPECT_FALSE(a.hasKey("only"));
  EXPECT_TRUE(b.hasKey("only"));
  EXPECT_FALSE(b.hasKey("k"));

  // The shared form shares the given map.
  auto shared = std::make_shared<KyParserVal::Dict>();
  b.setDict(shared);
  (*shared)["late"].setInt(3);
  EXPECT_EQ(b.findChild("late").getInt(), 3);

  KyParserVal s1;
  s1.setString("old");
  KyParserVal s2 = s1;
  s2.setString("new"); // copying setters write into the shared bytes
  EXPECT_EQ(s1.toString(), "new");
  s2.setString(std::make_shared<Bytes>(Bytes{'o', 'w', 'n'}));
  EXPECT_EQ(s1.toString(), "new");
  EXPECT_EQ(s2.toString(), "own");

  KyParserVal arr;
  arr.setArray(KyParserVal::Array(1));
  KyParserVal arr2 = arr;
  arr2.getArray().emplace_back();
  EXPECT_EQ(arr.getArray().size(), 2u);
}

TEST(KyParserVal, ReadingThroughNonDictionaryInsertsNothing)
{
  const KyParserVal cases[] = {
    KyParserVal(),
    make([](KyParserVal &v) { v.setInt(3); }),
    make([](KyParserVal &v) { v.setString("s"); }),
    make([](KyParserVal &v) { v.setArray(KyParserVal::Array(1)); }),
  };
  for (const KyParserVal &v : cases)
  {
    EXPECT_TRUE(v["k"].isNull());
    EXPECT_EQ(&v["k"], &KyParserVal::nullValue());
    EXPECT_FALSE(v.hasKey("k"));
  }
  EXPECT_TRUE(KyParserVal::nullValue().isNull());
}

TEST(KyParserVal, NullHandle)
{
  KyParserVal v;
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(v.getDict().empty());
  EXPECT_FALSE(v.hasKey("k"));
  v.removeKey("k");
  EXPECT_TRUE(v.isNull());
  v["k"];
  ASSERT_TRUE(v.isDict());
  ASSERT_EQ(v.getDict().size(), 1u);
  EXPECT_TRUE(v.getDict().begin()->second.isNull());
  v.removeKey("k");
  EXPECT_TRUE(v.getDict().empty());
  v.clear();
  EXPECT_TRUE(v.isNull());
}

TEST(KyParserVal, WritesThroughTheModifiableEmptyFormsAreDropped)
{
  KyParserVal n, i;
  i.setInt(1);
  n.getDict()["leak"].setInt(1);
  i.getArray().emplace_back();
  EXPECT_TRUE(KyParserVal::emptyDict().empty());
  EXPECT_TRUE(KyParserVal::emptyArray().empty());
  EXPECT_TRUE(n.getDict().empty());
  EXPECT_TRUE(i.getArray().empty());
  EXPECT_FALSE(n.hasKey("leak"));
}

TEST(KyParserVal, KeysOrderByUnsignedBytes)
{
  KyParserVal v;
  for (const char *k : {"ab", "\xC3\xA9", "a", "B"})
    v[k].setInt(1);
  std::string zeroKey("a\0b", 3);
  v[zeroKey].setInt(2);
  std::vector<std::string> order;
  for (const auto &kv : v.getDict())
    order.push_back(kv.first);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", zeroKey, "ab", "\xC3\xA9"}));
}

TEST(KyParserVal, OperatorIndexReplacesOtherKinds)
{
  KyParserVal v;
  v.setString("text");
  v["a"]["b"].setInt(7);
  EXPECT_EQ(v["a"]["b"].getInt(), 7);
  EXPECT_TRUE(v.isDict());
  // Assigning a child of the own tree to its root keeps the child alive.
  v = v.findChild("a");
  EXPECT_EQ(v.findChild("b").getInt(), 7);
  KyParserVal s;
  s.setString("hello");
  s.setString(s.getString().data() + 1, 3); // a range inside its own bytes
  EXPECT_EQ(s.toString(), "ell");
}

TEST(KyParserVal, SharedStorageCountsAreAtomic)
{
  KyParserVal root;
  root["list"].setArray(KyParserVal::Array(4));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&root] {
      const KyParserVal &r = root;
      for (int i = 0; i < 2000; ++i)
      {
        KyParserVal copy = r.findChild("list");
        ASSERT_EQ(copy.getArray().size(), 4u);
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(root.findChild("list").getArray().size(), 4u);
}
