#pragma once
// The style sheet reader: whole sheets with their rules, constants ("@const") and includes
// ("@import"), selectors, and the two rule builders that take what it reads: ParserCss fills a
// scene's rule and constant tables, ParserCssCond the selector of one query rule.
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiScene.h>

#include <stdint.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxgui
{
// Includes nest at most this deep (the sheet include_css_file reads first counts as one).
inline constexpr int MAX_CSS_INCLUDE_DEPTH = 16;
// A constant whose value names another constant is followed at most this many steps.
inline constexpr int MAX_CSS_CONST_STEPS = 16;
// A style sheet file larger than this is not read.
inline constexpr int MAX_CSS_FILE_SIZE = 64 << 20;

// A whole zero-terminated sheet (not modified). base_folder (may be null) is tried first for
// included paths; file_name (may be null) is used in messages only.
void parse_css_text(CssParser *parser, const char *text, const char *base_folder, const char *file_name);
// One selector of len characters.
void parse_css_selector(CssParser *parser, const char *text, int len);
// Reads a sheet file (beside base_folder first, then as given) and parses it.
void include_css_file(CssParser *parser, const char *path, const char *base_folder);

// The scene's rule builder: rules go to the scene's css table, constants to cssConstants, every
// file read to the file-notify target.
class ParserCss : public CssParser
{
public:
  ParserCss(CssErrorHandler *handler, ObjScene *scene, ObjScene::IFileNotify *notify);

  void onRuleBegin(const char *sel_begin, const char *sel_end) override;
  void onCondition(const char *name, const char *value) override;
  void onSelectorBegin() override;
  void onParam(const char *name, const char *value, bool formatted) override;
  void onConstant(const char *name, const char *value) override;
  void onAncestor(bool descendant) override;
  void onSibling() override;
  void onFileDone(const char *path) override;
  // After the whole read (its includes too): a value that names a constant no sheet of the
  // scene defines is a warning at the declaration, as a misspelt property is (only when the
  // scene hears warnings).
  void reportUnknownConstants();

  int32_t chainCount = 0;
  bool chainStarted = false;
  Tab<CssRule *> *rules;
  Tab<char *> *constants;
  ObjScene::IFileNotify *fileNotify;
  CssCond *tail = nullptr;
  StrTable *strTable;
  // The scene the rules are for: declarations are checked against the property table with its
  // constants.
  ObjScene *owner;

private:
  const char *findConstant(const char *name);
  CssRule *rule = nullptr; // the rule being built
  CssCond *head = nullptr; // its current alternative
  // The constants by name (the last definition), made on the first lookup and kept up to date
  // with the definitions this parser adds.
  std::unordered_map<std::string, const char *> constIndex;
  int64_t constIndexed = 0;
  // Declarations whose whole value is "@name": checked once everything is read, since a sheet
  // may define its constants after their use.
  struct ConstantUse
  {
    std::string name, file;
    bool hasFile;
    int line, column;
  };
  std::vector<ConstantUse> constantUses;
};

// The selector of one rule made for a query (findAncestorBySelector, selectObjectsByCss).
class ParserCssCond : public CssParser
{
public:
  ParserCssCond(CssErrorHandler *handler, CssRule *target_rule) : CssParser(handler), target(target_rule) {}

  void onCondition(const char *name, const char *value) override;
  void onSelectorBegin() override;
  void onAncestor(bool descendant) override;
  void onSibling() override;

  CssRule *target;
  int32_t chainCount = 0;
  bool chainStarted = false;
  CssCond *tail = nullptr;

private:
  CssCond *head = nullptr;
};

// The packed constant blocks of a constant table: the value of the last entry named name, or
// null; and a new entry appended (the table grows by 64 entries).
const char *find_css_constant(const Tab<char *> &constants, const char *name);
void add_css_constant(Tab<char *> &constants, const char *name, const char *value);
} // namespace vxgui
