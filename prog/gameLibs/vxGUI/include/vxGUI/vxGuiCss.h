#pragma once
// Style rules in memory and the selector matcher; the parser's callback interface with the
// error path, and the inline declaration list ("style" texts) read into a string list.
#include <generic/vx_tab.h>
#include <util/vx_safeArg.h>
#include <vxGUI/vxGuiProps.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace vxgui
{
struct Object;
struct ObjScene;

// State-modifier bits of a compound selector.
enum CssModifier : uint32_t
{
  CSSM_HOVER = 0x1,
  CSSM_PUSHED = 0x2,
  CSSM_DRAG = 0x4,
  CSSM_FOCUS = 0x8,
  CSSM_DISABLED = 0x10,
  CSSM_CHECKED = 0x20,
  CSSM_FOCUSABLE = 0x40,
  CSSM_POPUP = 0x80,
  CSSM_CURRENT = 0x100,
  CSSM_EXPANDED = 0x200,
  CSSM_COLLAPSED = 0x400,
  CSSM_CHILD_FOCUS = 0x800,
  CSSM_CHILD_HOVER = 0x1000,
  CSSM_UNDER_MOUSE = 0x2000,
  CSSM_NOT_CURRENT = 0x4000,
};

// One compound selector: state modifiers, required property values, and the compound to test
// next (the one to its left): on an ancestor (combinator bit 0) or a sibling (bit 1).
struct CssCond
{
  explicit CssCond(StrTable *table) : props(table) {}
  CssCond(const CssCond &) = delete;
  CssCond &operator=(const CssCond &) = delete;

  uint32_t stateMask = 0;
  uint32_t combinator = 0;
  StProps props;
  CssCond *next = nullptr;
};
enum : uint32_t
{
  CSS_COMB_DESCENDANT = 0x1,
  CSS_COMB_SIBLING = 0x2,
};

// One rule: a head compound per selector alternative, the further compounds of their chains
// (both owned), and the declarations.
struct CssRule
{
  explicit CssRule(StrTable *table) : props(table) {}
  ~CssRule();
  CssRule(const CssRule &) = delete;
  CssRule &operator=(const CssRule &) = delete;

  CssCond *addSelector();
  // A further compound linked as next of after.
  CssCond *addLinked(CssCond *after, uint32_t combinator);

  Tab<CssCond *> selectors;
  Tab<CssCond *> conds;
  StProps props;
};

// Whether obj satisfies the chain that starts at cond; any_value is the scene's interned "*".
bool css_cond_matches(const CssCond *cond, const Object *obj, const char *any_value);
// One compound alone, for the marks of a child-list change (declared: per property id, whether
// some rule's declarations set it). May hold: obj holds its properties, or can come to at a
// restyle it has pending (a value a rule or an inline style may give counts as held); its
// states are not asked, as they change without telling the siblings. Holds settled: obj holds
// it and keeps holding it until a change that marks its siblings (no state asked, no value a
// rule gives, no restyle pending).
bool css_compound_may_hold(const CssCond *cond, const Object *obj, const char *any_value, const Tab<uint8_t> &declared);
bool css_compound_holds_settled(const CssCond *cond, const Object *obj, const char *any_value, const Tab<uint8_t> &declared);
// Copies the rule's strings into the current pool; false when the pool is full.
bool reintern_css_rule(CssRule *rule);
// Sets the bit of a modifier name (case ignored); false for an unknown name.
bool parse_state_modifier(CssCond *cond, const char *name);
// The first name of one modifier bit; null for a bit no name sets.
const char *state_modifier_name(uint32_t bit);

class CssErrorHandler
{
public:
  virtual void report(int level, const char *text) = 0;
  // The same with the place the reader was at (file null when it has none).
  virtual void reportAt(int level, const char *text, const char * /*file*/, int /*line*/, int /*column*/)
  {
    report(level, text);
  }

protected:
  ~CssErrorHandler() = default;
};

// The parser's callbacks (empty by default); texts live only for the call.
class CssParser
{
public:
  explicit CssParser(CssErrorHandler *handler = nullptr) : errorHandler(handler) {}
  virtual ~CssParser() = default;

  virtual void onRuleBegin(const char * /*sel_begin*/, const char * /*sel_end*/) {}
  virtual void onCondition(const char * /*name*/, const char * /*value*/) {}
  virtual void onSelectorBegin() {}
  virtual void onParam(const char * /*name*/, const char * /*value*/, bool /*formatted*/) {}
  virtual void onConstant(const char * /*name*/, const char * /*value*/) {}
  virtual void onAncestor(bool /*descendant*/) {}
  virtual void onSibling() {}
  virtual void onFileDone(const char * /*path*/) {}

  // Formats into 256 bytes and hands the text to the error handler (none: dropped).
  template <typename... A>
  void reportError(int level, const char *format, const A &...a)
  {
    if constexpr (sizeof...(A) == 0)
      reportErrorArgs(level, format, nullptr, 0);
    else
    {
      const SafeFmtArg args[] = {SafeFmtArg(a)...};
      reportErrorArgs(level, format, args, int(sizeof...(A)));
    }
  }
  void reportErrorArgs(int level, const char *format, const SafeFmtArg *args, int count);

  CssErrorHandler *errorHandler;
  // Where the reader is: the sheet's name (null for a text without one) and the line and column
  // (from 1) of what it hands over or reports now; the reader keeps them current.
  const char *placeFile = nullptr;
  int placeLine = 0, placeColumn = 0;
  // The files include_css_file is reading, outermost first: it bounds the nesting and refuses
  // a file that is already open, so a sheet that includes itself ends.
  std::vector<std::string> includeStack;
};

// Passes texts to the scene's error report as "[CSS] %s" (levels of 4 and above as 2).
class CssErrorInformer : public CssErrorHandler
{
public:
  explicit CssErrorInformer(ObjScene *s) : scene(s) {}
  void report(int level, const char *text) override;
  void reportAt(int level, const char *text, const char *file, int line, int column) override;
  ObjScene *scene;
};

// Fills one string list from an inline declaration list.
class ParserCssStyle : public CssParser
{
public:
  ParserCssStyle(CssErrorHandler *handler, StProps *target_props) : CssParser(handler), target(target_props) {}
  void onParam(const char *name, const char *value, bool formatted) override;
  StProps *target;
};

// Splits one declaration of len characters into a name and a value (new allocations on the
// string allocator, freed by the caller; either may be null). Returns the formatted flag.
bool split_css_decl(const char *text, int len, char **out_name, char **out_value);
// An inline declaration list "name: value; name: value".
void parse_css_string(CssParser *parser, const char *text);
} // namespace vxgui
