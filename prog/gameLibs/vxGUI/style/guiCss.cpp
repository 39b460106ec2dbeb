// Style rules, the selector matcher and the inline declaration list.
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <util/vx_fileName.h>

#include <string.h>

namespace vxgui
{
namespace
{
// Decides whether a style rule's selectors fit an object, and cuts declaration text into name and
// value pairs. Each entry of a rule's selectors is the subject of one alternative, and its further
// compounds hang from next, so css_cond_matches starts at the object and works outwards through
// parents and siblings. Property tests compare string addresses, so the rule and the object must
// draw their strings from the same table. On the text side, parse_css_string cuts at ";",
// split_css_decl takes each piece apart and the parser's onParam receives the result, which
// ParserCssStyle writes to its target.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_decl_separator(char c) { return c == '\t' || c == '\n' || c == ' ' || c == ':' || c == '='; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// The copy comes from string_allocator and belongs to the caller, who must free it there. An empty
// range gives an empty string, not null.
char *copy_range(const char *b, const char *e)
{
  size_t n = size_t(e - b);
  char *s = (char *)string_allocator->alloc(n + 1);
  memcpy(s, b, n);
  s[n] = 0;
  return s;
}

// The bits are joined by AND: the first one the object fails ends the test, and a zero mask holds.
bool state_holds(uint32_t mask, const Object *o)
{
  uint32_t sf = o->dynProps.stateFlags, cs = o->dynProps.cssState;
  if ((mask & CSSM_HOVER) && !(cs & 0x80000000u))
    return false;
  if ((mask & CSSM_PUSHED) && !(cs & 0x40000000u))
    return false;
  if ((mask & CSSM_DRAG) && !(cs & 0x20000000u))
    return false;
  if ((mask & CSSM_FOCUS) && !(sf & OS_SELECTED))
    return false;
  if ((mask & CSSM_DISABLED) && !(sf & OS_ANY_DISABLED))
    return false;
  if ((mask & CSSM_CHECKED) && !(cs & 0x10000000u))
    return false;
  if ((mask & CSSM_FOCUSABLE) && !(sf & OS_TAB_STOP))
    return false;
  if ((mask & CSSM_POPUP) && !(sf & OS_ORDER_POPUP))
    return false;
  if ((mask & CSSM_CURRENT) && !o->finalProps().getStr(PROP_SELECTED))
    return false;
  if ((mask & CSSM_EXPANDED) && !(cs & 0x200000u))
    return false;
  // Needs 0x100000 set and 0x200000 clear: a cssState of 0x300000 is expanded, 0x100000 is
  // collapsed and 0 is neither.
  if ((mask & CSSM_COLLAPSED) && !((cs & 0x100000u) && !(cs & 0x200000u)))
    return false;
  if ((mask & CSSM_CHILD_FOCUS) && !(cs & 0x80000u))
    return false;
  if ((mask & CSSM_CHILD_HOVER) && !(cs & 0x20000u))
    return false;
  if ((mask & CSSM_UNDER_MOUSE) && !(cs & 0x40000u))
    return false;
  if ((mask & CSSM_NOT_CURRENT) && o->finalProps().getStr(PROP_SELECTED))
    return false;
  return true;
}

// Equal text at another address does not match. A requirement whose string is any_value accepts
// whatever value is there, but the property must be present.
bool props_hold(const CssCond *c, const Object *o, const char *any_value)
{
  for (const StProps::Prop &req : c->props.props)
  {
    const char *have = o->finalProps().getStr(req.id);
    if (!have || (have != req.str && req.str != any_value))
      return false;
  }
  return true;
}

bool list_holds(const StProps &list, const StProps::Prop &req, const char *any_value)
{
  const char *have = list.getStr(req.id);
  return have && (have == req.str || req.str == any_value);
}

// The table is indexed by property id, and an id outside it counts as not declared.
bool rule_declares(const Tab<uint8_t> &declared, int id) { return id >= 0 && id < declared.size() && declared[id]; }

struct ModifierName
{
  const char *name;
  uint32_t bit;
};
// Order matters for state_modifier_name, which takes the first entry with a bit: CSSM_PUSHED reads
// back as "pushed", not "active" or "pressed".
const ModifierName modifier_names[] = {{"hover", CSSM_HOVER}, {"pushed", CSSM_PUSHED}, {"active", CSSM_PUSHED},
  {"pressed", CSSM_PUSHED}, {"drag", CSSM_DRAG}, {"focus", CSSM_FOCUS}, {"disabled", CSSM_DISABLED},
  {"checked", CSSM_CHECKED}, {"focusable", CSSM_FOCUSABLE}, {"popup", CSSM_POPUP}, {"current", CSSM_CURRENT},
  {"expanded", CSSM_EXPANDED}, {"collapsed", CSSM_COLLAPSED}, {"childFocus", CSSM_CHILD_FOCUS},
  {"childHover", CSSM_CHILD_HOVER}, {"underMouse", CSSM_UNDER_MOUSE}, {"^current", CSSM_NOT_CURRENT}};
} // namespace

// Linked compounds are deleted through conds alone; following next from the heads as well would
// delete them twice.
CssRule::~CssRule()
{
  for (CssCond *c : selectors)
    delete c;
  for (CssCond *c : conds)
    delete c;
}

CssCond *CssRule::addSelector()
{
  CssCond *c = new CssCond(props.strTable);
  selectors.push_back(c);
  return c;
}

// When after is null, conds still owns the new compound but no chain leads to it.
CssCond *CssRule::addLinked(CssCond *after, uint32_t combinator)
{
  CssCond *c = new CssCond(props.strTable);
  c->combinator = combinator;
  conds.push_back(c);
  if (after)
    after->next = c;
  return c;
}

bool css_cond_matches(const CssCond *cond, const Object *obj, const char *any_value)
{
  for (const Object *o = obj; o; o = o->parent)
  {
    if ((!cond->stateMask || state_holds(cond->stateMask, o)) && props_hold(cond, o, any_value))
    {
      if (!cond->next)
        return true;
      const Object *p = o->parent;
      if (!p)
        return false;
      // The link kind is stored on the compound it leads to, so it is read from next. A sibling
      // may stand anywhere among the parent's children.
      if (cond->next->combinator & CSS_COMB_SIBLING)
      {
        for (int64_t i = p->children.size() - 1; i >= 0; i--)
          if (css_cond_matches(cond->next, p->children[i], any_value))
            return true;
        return false;
      }
      return css_cond_matches(cond->next, p, any_value);
    }
    // Only a descendant link may climb. In "panel > row text", row is sought upwards from text's
    // parent, while panel, linked with 0, must be the parent of the row found.
    if (!(cond->combinator & CSS_COMB_DESCENDANT))
      return false;
  }
  return false;
}

// False is a firm no, while true only means possible: a property some rule declares may still
// change, and stateMask is not looked at.
bool css_compound_may_hold(const CssCond *cond, const Object *obj, const char *any_value, const Tab<uint8_t> &declared)
{
  // Settled, its final list is what the siblings matched against; a rebuild to come starts
  // from the own list, the inline style and the style list.
  const bool rebuilt = obj->dynProps.stateFlags & OS_APPLY_NEEDED;
  // The inline style still to be applied could set the required property, so nothing can be ruled
  // out.
  if (rebuilt && obj->ownProps().getStr(PROP_STYLE))
    return true;
  for (const StProps::Prop &req : cond->props.props)
    if (!rule_declares(declared, req.id) && !list_holds(obj->finalProps(), req, any_value) &&
        (!rebuilt || (!list_holds(obj->ownProps(), req, any_value) && !list_holds(obj->styleProps(), req, any_value))))
      return false;
  return true;
}

// The firm yes to match css_compound_may_hold: states, pending rebuilds and properties that rules
// declare can all change the answer, so each of them gives false.
bool css_compound_holds_settled(const CssCond *cond, const Object *obj, const char *any_value, const Tab<uint8_t> &declared)
{
  if (cond->stateMask || (obj->dynProps.stateFlags & OS_APPLY_NEEDED))
    return false;
  for (const StProps::Prop &req : cond->props.props)
    if (rule_declares(declared, req.id) || !list_holds(obj->finalProps(), req, any_value))
      return false;
  return true;
}

// Stops at the first list that fails, so after false the rule may be only partly done.
bool reintern_css_rule(CssRule *rule)
{
  if (!rule->props.reintern())
    return false;
  for (CssCond *head : rule->selectors)
    for (CssCond *c = head; c; c = c->next)
      if (!c->props.reintern())
        return false;
  for (CssCond *c : rule->conds)
    if (!c->props.reintern())
      return false;
  return true;
}

const char *state_modifier_name(uint32_t bit)
{
  for (const ModifierName &m : modifier_names)
    if (m.bit == bit)
      return m.name;
  return nullptr;
}

bool parse_state_modifier(CssCond *cond, const char *name)
{
  if (!name)
    return false;
  for (const ModifierName &m : modifier_names)
    if (str_icmp(m.name, name) == 0)
    {
      cond->stateMask |= m.bit;
      return true;
    }
  return false;
}

void CssParser::reportErrorArgs(int level, const char *format, const SafeFmtArg *args, int count)
{
  if (!errorHandler)
    return;
  char buf[256];
  format_to_buffer(buf, sizeof(buf), format, args, count);
  errorHandler->reportAt(level, buf, placeFile, placeLine, placeColumn);
}

void CssErrorInformer::report(int level, const char *text) { reportAt(level, text, nullptr, 0, 0); }

void CssErrorInformer::reportAt(int level, const char *text, const char *file, int line, int column)
{
  if (!scene)
    return;
  // The text travels as an argument, so a "%" inside it is not read as a format.
  const SafeFmtArg arg(text);
  scene->reportAtArgs(file && *file ? file : nullptr, line, column, level < 4 ? level : REPORT_ERROR, "[CSS] %s", &arg, 1);
}

void ParserCssStyle::onParam(const char *name, const char *value, bool)
{
  if (!name || !target)
    return;
  // The value can be null here, as "color:" yields a name without one.
  target->setPropText(add_name_id(name), value);
}

// False does not mean nothing was read: "margin: 1 2" gives "margin" and "1 2" but returns false,
// because an unquoted value holds a separator. Either output may be set on false, so the caller
// frees both.
bool split_css_decl(const char *text, int len, char **out_name, char **out_value)
{
  *out_name = nullptr;
  *out_value = nullptr;
  if (!text || len <= 0)
    return false;
  const char *b = text, *e = text + len;
  while (b < e && (*b == ',' || is_space(*b)))
    b++;
  while (e > b && is_space(e[-1]))
    e--;
  if (b == e)
    return false;
  const char *sep = b;
  while (sep < e && !is_decl_separator(*sep))
    sep++;
  if (sep == e)
    return false;
  *out_name = copy_range(b, sep);
  const char *v = sep;
  while (v < e && is_decl_separator(*v))
    v++;
  if (v == e)
    return false;
  bool quoted = is_quote(*v);
  const char *start = quoted ? v + 1 : v;
  const char *close = nullptr;
  bool separator_seen = false;
  for (const char *p = start; p < e; p++)
  {
    // A quote after a backslash does not close the value, except at its very start, where the
    // character before is not part of it.
    if (is_quote(*p) && (p == start || p[-1] != '\\'))
    {
      close = p;
      break;
    }
    if (is_decl_separator(*p))
      separator_seen = true;
  }
  if (close && close == e - 1)
  {
    *out_value = copy_range(start, close);
    return true;
  }
  // When more text follows the closing quote, start - 1 brings the opening quote back, so "a" "b"
  // stays whole.
  if (close)
    *out_value = copy_range(start - 1, e);
  else
    *out_value = copy_range(start, e);
  return !separator_seen;
}

void parse_css_string(CssParser *parser, const char *text)
{
  if (!text)
  {
    VX_LOG_AT(LOGLEVEL_DEBUG, "CSS[!]: no text to parse");
    return;
  }
  const char *p = text;
  for (;;)
  {
    const char *end = strchr(p, ';');
    int len = end ? int(end - p) : int(strlen(p));
    char *name = nullptr, *value = nullptr;
    bool formatted = split_css_decl(p, len, &name, &value);
    // A piece without a name ends the reading, which is how the empty piece after a final ";"
    // stops the loop.
    if (!name)
    {
      string_allocator->free(value);
      break;
    }
    // Both strings are freed right after the call, so onParam must copy what it keeps.
    parser->onParam(name, value, formatted);
    string_allocator->free(name);
    string_allocator->free(value);
    if (!end)
      break;
    p = end + 1;
  }
}
} // namespace vxgui
