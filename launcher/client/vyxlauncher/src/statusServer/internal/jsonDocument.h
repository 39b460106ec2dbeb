#pragma once
// The launcher's door to jsoncpp: a JSON document built member by member and written in
// jsoncpp's compact form, object keys in ascending byte order.
#include <memory>
#include <stdint.h>
#include <string>

class JsonDocument
{
public:
  // An object inside the document, valid while the document is neither cleared nor destroyed.
  class Object
  {
  public:
    void setInt(const char *key, int64_t value);
    void setUInt(const char *key, uint64_t value);
    void setReal(const char *key, double value);
    void setText(const char *key, const std::string &value);
    // Appends a new object to the array under key (made when missing).
    Object appendObject(const char *key);

  private:
    friend class JsonDocument;
    explicit Object(void *value) : value(value) {}
    void *value;
  };

  JsonDocument();
  ~JsonDocument();
  JsonDocument(const JsonDocument &) = delete;
  JsonDocument &operator=(const JsonDocument &) = delete;

  // The document becomes an array (when it is not) and gets a new object at its end.
  Object appendRootObject();
  std::string writeCompact() const;
  void clear();

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
