// The rule builders the style sheet reader feeds: the scene's (rules, constants, files read) and
// the query rule's (one selector), and the packed constant blocks.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiPropTable.h>
#include <vxGUI/vxGuiNames.h>

#include <memory/vx_memBase.h>
#include <util/vx_fileName.h>

#include <ctype.h>
#include <string.h>
#include <vector>

namespace vxgui
{
namespace
{
const char *block_name(const char *block) { return block + 1; }
const char *block_value(const char *block) { return block + 2 + uint8_t(block[0]); }

// Links a further compound into the chain of the current alternative: the link the reader
// issues before the conditions of an ancestor or sibling compound.
template <typename P>
void link_compound(P &p, CssRule *rule, CssCond *head, uint32_t combinator)
{
  if (!rule || !head)
  {
    p.reportError(2, "parsing error: sequence is violated");
    return;
  }
  CssCond *after = p.chainStarted && p.tail ? p.tail : head;
  CssCond *c = rule->addLinked(after, combinator);
  p.tail = c;
  p.chainStarted = true;
  p.chainCount++;
}

template <typename P>
void add_condition(P &p, CssCond *head, const char *name, const char *value)
{
  if (!name || !*name)
  {
    p.reportError(2, "parsing error: no cond but value='%s'", value);
    return;
  }
  CssCond *target = head;
  if (p.chainStarted)
  {
    target = p.tail;
    if (!target)
    {
      p.reportError(2, "parsing error: sequence is violated");
      return;
    }
  }
  if (!target)
  {
    p.reportError(2, "parsing error: sequence is violated");
    return;
  }
  if (str_icmp(name, "modif") == 0)
  {
    if (!parse_state_modifier(target, value))
      p.reportError(2, "unsupported modifier: '%s'", value);
    return;
  }
  target->props.setStr(add_name_id(name), value);
}
} // namespace

const char *find_css_constant(const Tab<char *> &constants, const char *name)
{
  if (!name)
    return nullptr;
  for (int64_t i = constants.size() - 1; i >= 0; i--)
    if (strcmp(block_name(constants[i]), name) == 0)
      return block_value(constants[i]);
  return nullptr;
}

void add_css_constant(Tab<char *> &constants, const char *name, const char *value)
{
  if (!name || !value)
    return;
  size_t n = strlen(name);
  if (n > 255)
    n = 255;
  size_t v = strlen(value);
  char *block = (char *)string_allocator->alloc(n + v + 3);
  block[0] = char(uint8_t(n));
  memcpy(block + 1, name, n);
  block[n + 1] = 0;
  memcpy(block + n + 2, value, v + 1);
  if (constants.size() == constants.capacity())
    constants.reserve(constants.size() + 64);
  constants.push_back(block);
}

ParserCss::ParserCss(CssErrorHandler *handler, ObjScene *scene, ObjScene::IFileNotify *notify) :
  CssParser(handler),
  rules(&scene->css),
  constants(&scene->cssConstants),
  fileNotify(notify),
  strTable(scene->strTable),
  owner(scene)
{}

void ParserCss::onRuleBegin(const char *, const char *)
{
  if (rules->size() == rules->capacity())
    rules->reserve((rules->size() / 128 + 1) * 128);
  rule = new CssRule(strTable);
  rules->push_back(rule);
  head = nullptr;
  tail = nullptr;
  chainCount = 0;
  chainStarted = false;
}

void ParserCss::onSelectorBegin()
{
  if (!rule)
  {
    reportError(2, "parsing error: sequence is violated");
    return;
  }
  head = rule->addSelector();
  tail = nullptr;
  chainCount = 0;
  chainStarted = false;
}

void ParserCss::onAncestor(bool descendant)
{
  link_compound(*this, rule, head, descendant ? uint32_t(CSS_COMB_DESCENDANT) : 0u);
}

void ParserCss::onSibling() { link_compound(*this, rule, head, CSS_COMB_SIBLING); }

void ParserCss::onCondition(const char *name, const char *value) { add_condition(*this, head, name, value); }

void ParserCss::onParam(const char *name, const char *value, bool)
{
  if (!name || !value)
  {
    reportError(2, "parsing error: param='%s', value='%s'", name, value);
    return;
  }
  if (!rule)
  {
    reportError(2, "parsing error: sequence is violated");
    return;
  }
  // Checked only when someone hears the answer.
  if (owner && owner->errorHandler)
  {
    if (!property_is_sound(name, value, owner))
      reportError(1, "%s", check_property(name, value, owner));
    const char *v = value;
    while (*v == ' ' || *v == '\t')
      v++;
    if (v[0] == '@')
    {
      const char *e = v + 1;
      while (isalnum((unsigned char)*e) || *e == '_')
        e++;
      const char *rest = e;
      while (*rest == ' ' || *rest == '\t')
        rest++;
      // Only a value that is one name: "@edge, ph-56" is an expression, read where it is used.
      if (e > v + 1 && !*rest)
        constantUses.push_back(
          {std::string(v + 1, e), placeFile ? placeFile : "", placeFile != nullptr, placeLine, placeColumn});
    }
  }
  rule->props.setPropText(add_name_id(name), value);
}

void ParserCss::onConstant(const char *name, const char *value)
{
  if (!name || !value)
    return;
  if (strlen(name) > 255)
  {
    reportError(2, "constant name longer than 255 characters: '%.64s'", name);
    return;
  }
  // A value naming a constant takes that constant's value, through further references; any
  // reference not found, a name met twice or too many steps keep the value as written.
  const char *resolved = value;
  if (value[0] == '@')
  {
    std::vector<const char *> seen;
    const char *cur = value;
    while (cur && cur[0] == '@')
    {
      const char *ref = cur + 1;
      bool repeated = int(seen.size()) >= MAX_CSS_CONST_STEPS;
      for (const char *s : seen)
        repeated = repeated || strcmp(s, ref) == 0;
      if (repeated)
      {
        reportError(2, "constant cycle: '%s'", name);
        cur = nullptr;
        break;
      }
      seen.push_back(ref);
      cur = findConstant(ref);
    }
    resolved = cur ? cur : value;
  }
  add_css_constant(*constants, name, resolved);
}

const char *ParserCss::findConstant(const char *name)
{
  // Entries appended since the last lookup (by this parser or anyone) join the index in order,
  // so a later definition replaces an earlier one.
  for (; constIndexed < constants->size(); constIndexed++)
  {
    const char *block = (*constants)[constIndexed];
    constIndex[block_name(block)] = block_value(block);
  }
  auto it = constIndex.find(name);
  return it == constIndex.end() ? nullptr : it->second;
}

void ParserCss::onFileDone(const char *path)
{
  if (fileNotify && path)
    fileNotify->onFileLoaded(path);
}

void ParserCss::reportUnknownConstants()
{
  const char *file = placeFile;
  const int line = placeLine, column = placeColumn;
  for (const ConstantUse &use : constantUses)
  {
    if (owner->getConstantValue(use.name.c_str()))
      continue;
    placeFile = use.hasFile ? use.file.c_str() : nullptr;
    placeLine = use.line;
    placeColumn = use.column;
    reportError(1, "unknown constant '@%s'", use.name);
  }
  constantUses.clear();
  placeFile = file;
  placeLine = line;
  placeColumn = column;
}

void ParserCssCond::onSelectorBegin()
{
  if (!target)
    return;
  head = target->addSelector();
  tail = nullptr;
  chainCount = 0;
  chainStarted = false;
}

// The query rule owns its further compounds too (in conds), so they go with it.
void ParserCssCond::onAncestor(bool descendant)
{
  link_compound(*this, target, head, descendant ? uint32_t(CSS_COMB_DESCENDANT) : 0u);
}

void ParserCssCond::onSibling() { link_compound(*this, target, head, CSS_COMB_SIBLING); }

void ParserCssCond::onCondition(const char *name, const char *value) { add_condition(*this, head, name, value); }
} // namespace vxgui
