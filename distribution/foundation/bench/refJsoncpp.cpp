/*
 * Parses JSON text into one jsoncpp tree and writes that tree back as text. The reader and writer
 * are built once in the constructor, so repeated calls on one object leave their set-up out of the
 * cost.
 */
#include "refs.h"

#include <json/json.h>

#include <sstream>

struct ref::JsonDoc::Impl
{
  Json::Value root;
  std::unique_ptr<Json::CharReader> reader;
  std::unique_ptr<Json::StreamWriter> writer;
};

ref::JsonDoc::JsonDoc() : impl(std::make_unique<Impl>())
{
  Json::CharReaderBuilder rb;
  impl->reader.reset(rb.newCharReader());
  Json::StreamWriterBuilder wb;
  // An empty indentation makes jsoncpp leave out line breaks and indents, which gives the compact
  // form.
  wb["indentation"] = "";
  impl->writer.reset(wb.newStreamWriter());
}

ref::JsonDoc::~JsonDoc() = default;

bool ref::JsonDoc::parse(const char *data, size_t len)
{
  std::string errs;
  return impl->reader->parse(data, data + len, &impl->root, &errs);
}

std::string ref::JsonDoc::write() const
{
  std::ostringstream os;
  impl->writer->write(impl->root, &os);
  return os.str();
}

size_t ref::JsonDoc::topLevelSize() const { return impl->root.size(); }
