// Objects found by selector text: the nearest matching ancestor, and every matching object of a
// subtree. The selector is read into a rule of the query's own.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiScene.h>

#include <string.h>
#include <string>

namespace vxgui
{
namespace
{
// The query rule holds interned texts the regather walk does not know: the pool gets room for
// every text the selector can intern first, so reading it moves nothing.
void read_query_rule(ObjScene &scene, CssRule &rule, const std::string &selector)
{
  StrTable *t = scene.strTable;
  uint64_t need = uint64_t(selector.size()) * 2 + 16;
  if (uint64_t(t->capacity()) < t->usedSize() + need)
    t->reserve(int(need));
  CssErrorInformer informer(&scene);
  ParserCssCond parser(&informer, &rule);
  parse_css_selector(&parser, selector.c_str(), int(selector.size()));
}

bool any_alternative(const CssRule &rule, const Object *o, const char *any)
{
  for (int64_t i = rule.selectors.size() - 1; i >= 0; i--)
    if (css_cond_matches(rule.selectors[i], o, any))
      return true;
  return false;
}

void collect(const CssRule &rule, Object *o, const char *any, Tab<Object *> &out)
{
  for (int64_t i = 0; i < o->children.size(); i++)
    collect(rule, o->children[i], any, out);
  if (any_alternative(rule, o, any))
    out.push_back(o);
}
} // namespace

Object *Object::findAncestorBySelector(const char *selector) const
{
  if (!selector || !scene)
    return nullptr;
  ObjScene::Entry lock(*scene);
  std::string text = selector;
  CssRule rule(scene->strTable);
  read_query_rule(*scene, rule, text);
  const char *any = scene->anyValue();
  for (Object *a = parent; a; a = a->parent)
    if (any_alternative(rule, a, any))
      return a;
  return nullptr;
}

void ObjScene::selectObjectsByCss(const char *selector, Tab<Object *> &out, Object *subtree)
{
  Entry lock(*this);
  Object *start = subtree ? subtree : root;
  if (!selector || !start)
    return;
  std::string text = selector;
  CssRule rule(strTable);
  read_query_rule(*this, rule, text);
  collect(rule, start, anyValue(), out);
}
} // namespace vxgui
