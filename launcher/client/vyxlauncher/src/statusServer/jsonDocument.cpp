/*
 * Wraps a jsoncpp value tree behind untyped pointers, so that users of the header do not need
 * jsoncpp. The root becomes an array as objects are appended, and each Object points straight at a
 * node inside that tree, through which its setters write. Clearing replaces the root and ends the
 * life of those nodes.
 */
#include "internal/jsonDocument.h"

#include <json/json.h>

struct JsonDocument::Impl
{
  Json::Value root;
};

namespace
{
Json::Value &as_value(void *v) { return *static_cast<Json::Value *>(v); }
} // namespace

void JsonDocument::Object::setInt(const char *key, int64_t v) { as_value(value)[key] = Json::Int64(v); }
void JsonDocument::Object::setUInt(const char *key, uint64_t v) { as_value(value)[key] = Json::UInt64(v); }
void JsonDocument::Object::setReal(const char *key, double v) { as_value(value)[key] = v; }
void JsonDocument::Object::setText(const char *key, const std::string &v) { as_value(value)[key] = v; }

JsonDocument::Object JsonDocument::Object::appendObject(const char *key)
{
  Json::Value &array = as_value(value)[key];
  if (!array.isArray())
    array = Json::Value(Json::arrayValue);
  return Object(&array.append(Json::Value(Json::objectValue)));
}

JsonDocument::JsonDocument() : impl(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
JsonDocument::~JsonDocument() = default;

JsonDocument::Object JsonDocument::appendRootObject()
{
  if (!impl->root.isArray())
    impl->root = Json::Value(Json::arrayValue);
  return Object(&impl->root.append(Json::Value(Json::objectValue)));
}

std::string JsonDocument::writeCompact() const
{
  Json::StreamWriterBuilder builder;
  // An empty indentation makes jsoncpp write everything on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, impl->root);
}

void JsonDocument::clear() { impl->root = Json::Value(); }
