#pragma once
// A compact, unambiguous text of a value tree, so reader tests can state the expected tree
// in one table cell: null, i:N, f:G, true/false, s:"..." (bytes outside 0x20..0x7e as \xHH),
// [a,b] and {key=value,...} in key order.

#include <foundation/KyParserVal.h>

#include <cstdio>
#include <string>

namespace kyval_test
{
inline std::string escapeBytes(const std::string &s)
{
  std::string o;
  for (unsigned char c : s)
  {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
    {
      char b[8];
      snprintf(b, sizeof(b), "\\x%02x", c);
      o += b;
    }
    else
      o += static_cast<char>(c);
  }
  return o;
}

inline std::string describe(const KyParserVal &v)
{
  if (v.isInt())
    return "i:" + std::to_string(v.getInt());
  if (v.isFloat())
  {
    char b[32];
    snprintf(b, sizeof(b), "f:%g", static_cast<double>(v.getFloat()));
    return b;
  }
  if (v.isBool())
    return v.getBool() ? "true" : "false";
  if (v.isString())
    return "s:\"" + escapeBytes(v.toString()) + "\"";
  if (v.isArray())
  {
    std::string o = "[";
    for (const auto &e : v.getArray())
      o += (o.size() > 1 ? "," : "") + describe(e);
    return o + "]";
  }
  if (v.isDict())
  {
    std::string o = "{";
    for (const auto &kv : v.getDict())
      o += (o.size() > 1 ? "," : "") + escapeBytes(kv.first) + "=" + describe(kv.second);
    return o + "}";
  }
  return "null";
}
} // namespace kyval_test
