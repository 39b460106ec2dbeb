/*
 * Reads the text in one pass, with a stack of open parents and the last object made. A word
 * directly followed by '=' is a property of that last object; any other word makes a child of the
 * top parent. The first error ends the read, and the objects made before it stay in the scene and
 * in the returned tree.
 */
#include <guiTestKit.h>
#include <guiTestTree.h>
#include <vxGUI/vxGuiNames.h>

#include <stdlib.h>
#include <vector>

namespace vxgui_test
{
using namespace vxgui;

namespace
{
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';'; }
bool ends_word(char c) { return !c || is_blank(c) || c == '{' || c == '}'; }
} // namespace

TestTree build_tree(ObjScene &scene, Object *parent, const char *text)
{
  TestTree tree;
  std::vector<Object *> parents{parent};
  Object *last = nullptr;
  const char *p = text;
  auto fail = [&](const std::string &why) {
    tree.error = why + " at offset " + std::to_string(p - text);
    return tree;
  };
  while (*p)
  {
    if (is_blank(*p))
    {
      p++;
      continue;
    }
    if (*p == '{')
    {
      if (!last)
        return fail("'{' without an object");
      parents.push_back(last);
      last = nullptr;
      p++;
      continue;
    }
    if (*p == '}')
    {
      if (parents.size() == 1)
        return fail("unbalanced '}'");
      // The owner of the closed braces is current again: in "a { b } x=1" the property x goes to
      // a.
      last = parents.back();
      parents.pop_back();
      p++;
      continue;
    }
    const char *word = p;
    while (!ends_word(*p) && *p != '=')
      p++;
    std::string name(word, p);
    if (*p != '=')
    {
      last = add_child(scene, parents.back(), name.c_str());
      tree.all.push_back(last);
      continue;
    }
    if (!last)
      return fail("property '" + name + "' before any object");
    p++;
    std::string value;
    if (*p == '\'')
    {
      const char *q = ++p;
      while (*p && *p != '\'')
        p++;
      if (!*p)
        return fail("unclosed quote");
      // The value stops before the closing quote, and p steps past it.
      value.assign(q, p++);
    }
    else
    {
      const char *q = p;
      while (!ends_word(*p))
        p++;
      value.assign(q, p);
    }
    if (name == "lineN")
      last->lineN = int16_t(atoi(value.c_str()));
    else if (name == "colN")
      last->colN = int16_t(atoi(value.c_str()));
    else
    {
      last->setPropText(add_name_id(name.c_str()), value.c_str());
      // With a repeated id the later object wins.
      if (name == "id")
        tree.byId[value] = last;
    }
  }
  if (parents.size() != 1)
    return fail("unclosed '{'");
  return tree;
}
} // namespace vxgui_test
