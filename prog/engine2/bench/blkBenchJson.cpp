// The only file of the benchmark that includes jsoncpp.
#include "blkBenchJson.h"

#include <json/json.h>

#include <chrono>
#include <memory>
#include <sstream>

// json_parse fills this tree and json_write and json_value_count read it, so json_parse must run
// first; json_parse_ms leaves it alone.
static Json::Value doc;

bool json_parse(const std::string &text)
{
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  // Frees the previous tree before parsing, so two large documents are never held at once.
  doc = Json::Value();
  return r->parse(text.data(), text.data() + text.size(), &doc, &errs);
}

double json_parse_ms(const std::string &text, bool &ok)
{
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  std::string errs;
  // Destroyed only after the return value is computed, so freeing the tree stays out of the time.
  Json::Value v;
  auto t0 = std::chrono::steady_clock::now();
  ok = r->parse(text.data(), text.data() + text.size(), &v, &errs);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

size_t json_write()
{
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, doc).size();
}

static size_t count(const Json::Value &v)
{
  // Counts the value itself, so {"a":[1,2]} gives 4: root, array and two numbers.
  size_t n = 1;
  if (v.isObject() || v.isArray())
    for (const Json::Value &c : v)
      n += count(c);
  return n;
}

size_t json_value_count() { return count(doc); }
