#pragma once
// The walk shared by the JSON and bencode writers (private to the library). A syntax supplies
// how scalars, separators and keys are spelt; the walk decides what can be written at all and
// how deep, so both writers refuse the same values with the same kind of message.

#include <foundation/KyLog.h>
#include <foundation/KyParser.h>

#include <charconv>
#include <string>

namespace KyTreeWriter
{
template <typename N>
void appendDecimal(std::string &out, N n)
{
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), n);
  out.append(buf, res.ptr);
}

// Syntax: name (for the messages); writeInt, writeBool, writeString, writeKey (each appending to
// out); the list and dictionary brackets; the separator between elements.
template <class Syntax>
bool write(std::string &out, const KyParserVal &value, int depth)
{
  const KyParserVal::Value *n = value.get();
  if (!n || n->isFloat())
  {
    KyLog::print("Value type incompatible with %s", Syntax::name);
    return false;
  }
  if (n->isInt())
    Syntax::writeInt(out, n->getInt());
  else if (n->isBool())
    Syntax::writeBool(out, n->getBool());
  else if (n->isString())
    Syntax::writeString(out, n->getString());
  else if (depth >= KyParser::maxDepth)
  {
    // Trees made in code can be deeper than any reader accepts, or even cyclic.
    KyLog::print("Value nesting too deep for %s", Syntax::name);
    return false;
  }
  else if (n->isArray())
  {
    out += Syntax::listOpen;
    bool first = true;
    for (const KyParserVal &e : n->getArray())
    {
      if (!first)
        out += Syntax::separator;
      first = false;
      if (!write<Syntax>(out, e, depth + 1))
        return false;
    }
    out += Syntax::listClose;
  }
  else if (n->isDict())
  {
    out += Syntax::dictOpen;
    bool first = true;
    for (const auto &kv : n->getDict())
    {
      if (!first)
        out += Syntax::separator;
      first = false;
      Syntax::writeKey(out, kv.first);
      if (!write<Syntax>(out, kv.second, depth + 1))
        return false;
    }
    out += Syntax::dictClose;
  }
  else
  {
    KyLog::print("Value type incompatible with %s", Syntax::name);
    return false;
  }
  return true;
}
} // namespace KyTreeWriter
