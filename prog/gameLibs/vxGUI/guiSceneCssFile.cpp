// Style sheets into a scene: CSS text, sheet files in both forms (text and CSS data blocks), and
// the CSS data block written back (the rule table) or turned into text.
#include <vxGuiCssParser.h>
#include <vxGuiNames.h>
#include <vxGuiScene.h>
#include <vxGuiSceneFiles.h>
#include "internal/guiBlkRead.h"

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_fileReplace.h>
#include <util/vx_fileName.h>

#include <string.h>
#include <string>
#include <vector>

namespace vxgui
{
namespace
{
// The length test comes first so that s + n - k stays inside the string: for "a.css" the
// comparison starts at index 1, while "css", shorter than ".css", is refused without comparing.
bool ends_with_nocase(const char *s, const char *suffix)
{
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && str_icmp(s + n - k, suffix) == 0;
}

// Appends one text parameter in data block form, such as tag:t = "button". An id without a name,
// or a null value, is written as empty text, so the line keeps its form.
void append_quoted_param(std::string &out, int id, const char *value)
{
  const char *name = get_name_by_id(id);
  out += name ? name : "";
  out += ":t = \"";
  out += value ? value : "";
  out += '"';
}
} // namespace

// The result is true in every case, for a null text as well, and what the parser returns is not
// looked at. A caller can't tell from it whether the sheet was good.
bool ObjScene::loadCssText(const char *text, IFileNotify *notify)
{
  if (!text)
    return true;
  WinAutoLock lock(sceneLock);
  CssErrorInformer informer(this);
  ParserCss parser(&informer, this, notify);
  parse_css_text(&parser, text, nullptr, nullptr);
  return true;
}

// The ending of the path picks the reader: ".css" in either case goes to the text parser,
// everything else is loaded as a data block. True is returned even when the load fails, so the
// failure shows only through reportError.
bool ObjScene::loadCssFile(const char *path, IFileNotify *notify)
{
  if (!path)
    return true;
  WinAutoLock lock(sceneLock);
  if (ends_with_nocase(path, ".css"))
  {
    CssErrorInformer informer(this);
    ParserCss parser(&informer, this, notify);
    include_css_file(&parser, path, nullptr);
    return true;
  }
  DataBlock blk;
  bool ok = file_exists(path);
  if (ok)
  {
    // The read mode object lives just for this load and is destroyed at the closing brace, before
    // the failure is reported or the blocks are walked.
    BlkReadMode mode(true);
    ok = blk.load(path);
  }
  if (!ok)
  {
    reportError(REPORT_ERROR, "couldn't load CSS data block: '%s'", path);
    return true;
  }
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *b = blk.getBlock(i);
    const char *name = b->getBlockName();
    if (name && strcmp(name, "css") == 0)
    {
      // The rule belongs to this loop until it is pushed into css. If loadCssBlk refuses it, it
      // has to be deleted here, and the loop goes on with the next block.
      CssRule *rule = new CssRule(strTable);
      if (!loadCssBlk(rule, *b))
      {
        delete rule;
        continue;
      }
      // Room grows in steps of 128 entries: an empty list reserves 128, and a full one of 128
      // reserves (128 / 128 + 1) * 128 = 256.
      if (css.size() == css.capacity())
        css.reserve((css.size() / 128 + 1) * 128);
      css.push_back(rule);
    }
    else if (name && strcmp(name, "constant") == 0)
      loadCssConstBlk(*b);
    else
      reportError(REPORT_ERROR, "not supported block name in CSS file");
  }
  // Only data block sheets get here. For a text sheet the notifier was handed to the parser and
  // the method has already returned.
  if (notify)
    notify->onFileLoaded(path);
  return true;
}

// Parameters become properties of the rule and each "condition" block becomes one selector. All
// parameter types are checked before the first is stored, so a false result leaves the rule as it
// came. A bad nested block costs just that block, and the result is still true.
bool ObjScene::loadCssBlk(CssRule *rule, const DataBlock &blk)
{
  // A declaration that is not text refuses the whole rule (a skin is data: reported, not fatal).
  for (int i = 0; i < blk.paramCount(); i++)
    if (blk.getParamType(i) != DataBlock::TYPE_STRING)
    {
      reportError(REPORT_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
      return false;
    }
  // Of parameters with the same name id the first one counts: color "a" followed by color "b"
  // leaves "a". Without this list the later setPropText call would be made for the same id too.
  std::vector<int> seen;
  for (int i = 0; i < blk.paramCount(); i++)
  {
    int id = add_name_id(blk.getParamName(i));
    bool repeated = false;
    for (int s : seen)
      repeated = repeated || s == id;
    if (repeated)
      continue;
    seen.push_back(id);
    rule->props.setPropText(id, blk.getStrAt(i));
  }
  for (int k = 0; k < blk.blockCount(); k++)
  {
    const DataBlock *c = blk.getBlock(k);
    const char *name = c->getBlockName();
    if (!name || strcmp(name, "condition") != 0)
    {
      reportError(REPORT_ERROR, "not supported block name in CSS");
      continue;
    }
    // The whole condition is checked before addSelector is called, so a refused one doesn't leave
    // a half-filled selector in the rule.
    bool typed = false;
    for (int i = 0; i < c->paramCount(); i++)
      typed = typed || c->getParamType(i) != DataBlock::TYPE_STRING;
    if (typed)
    {
      reportError(REPORT_ERROR, "not supported parametr type in 'condition'");
      continue;
    }
    CssCond *cond = rule->addSelector();
    for (int i = 0; i < c->paramCount(); i++)
      cond->props.setStr(add_name_id(c->getParamName(i)), c->getStrAt(i));
  }
  return true;
}

// loadCssFile calls this with sceneLock already held, so the lock must let the same thread take it
// twice. A constant that is not text is reported and skipped, and the others are still added.
void ObjScene::loadCssConstBlk(const DataBlock &blk)
{
  WinAutoLock lock(sceneLock);
  // From the last to the first, so that of equal names the first is found.
  for (int i = blk.paramCount() - 1; i >= 0; i--)
  {
    if (blk.getParamType(i) != DataBlock::TYPE_STRING)
    {
      reportError(REPORT_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
      continue;
    }
    addCssConstant(blk.getParamName(i), blk.getStrAt(i));
  }
}

// The complete text is built in memory and written by one call at the end, whose result is
// returned. A null path gives false, and an empty rule table still writes an empty file.
bool ObjScene::saveCssBlk(const Tab<CssRule *> &rules, const char *path)
{
  if (!path)
    return false;
  std::string out;
  for (const CssRule *r : rules)
  {
    out += "css {\n";
    for (const CssCond *c : r->selectors)
    {
      out += "  condition {";
      for (const StProps::Prop &p : c->props.props)
      {
        append_quoted_param(out, p.id, p.str);
        out += ';';
      }
      out += "}\n";
    }
    out += '\n';
    for (const StProps::Prop &p : r->props.props)
    {
      out += "  ";
      append_quoted_param(out, p.id, p.str);
      out += '\n';
    }
    // Behaviours are held as ids in a list apart from the text properties, so they are turned back
    // into names here, one line for each id.
    for (int32_t b : r->props.bhvIds)
    {
      out += "  behaviour:t = \"";
      const char *bn = get_behaviour_name_by_id(b);
      out += bn ? bn : "";
      out += "\"\n";
    }
    out += "\n}\n\n";
  }
  return FileReplacement::replaceWhole(path, out.data(), out.size());
}

// Works without a scene: null paths, a missing input or a failed load give false before anything
// is written. After that the result is that of the final write, even if some blocks were skipped.
bool convert_css_blk_to_text(const char *blk_path, const char *out_path)
{
  if (!blk_path || !out_path || !file_exists(blk_path))
    return false;
  DataBlock blk;
  {
    BlkReadMode mode(true);
    if (!blk.load(blk_path))
      return false;
  }
  std::string out;
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *b = blk.getBlock(i);
    const char *name = b->getBlockName();
    if (name && strcmp(name, "constant") == 0)
    {
      // Goes from the last to the first, the order in which loadCssConstBlk adds constants, so the
      // first of equal names is written last.
      for (int k = b->paramCount() - 1; k >= 0; k--)
        if (b->getParamType(k) == DataBlock::TYPE_STRING)
          out += std::string("@const ") + b->getParamName(k) + ":" + b->getStrAt(k) + ";\n";
      out += '\n';
      continue;
    }
    if (!name || strcmp(name, "css") != 0)
    {
      // A damaged sheet loses that block only.
      logerr("invalid CSS DataBlock!");
      continue;
    }
    // Each condition gives one compound in the order tag, class, modif, other attributes, and
    // commas join the compounds. With tag "button", class "wide", modif "hover" and id "ok" the
    // result is button.wide:hover[id="ok"]. A condition without text parameters becomes "*".
    std::string selector;
    for (int k = 0; k < b->blockCount(); k++)
    {
      const DataBlock *c = b->getBlock(k);
      if (!c->getBlockName() || strcmp(c->getBlockName(), "condition") != 0)
        continue;
      std::string one;
      if (const char *t = c->getStr("tag", nullptr))
        one += t;
      if (const char *cl = c->getStr("class", nullptr))
        one += std::string(".") + cl;
      if (const char *m = c->getStr("modif", nullptr))
        one += std::string(":") + m;
      std::string attrs;
      for (int p = 0; p < c->paramCount(); p++)
      {
        const char *pn = c->getParamName(p);
        if (c->getParamType(p) != DataBlock::TYPE_STRING || !strcmp(pn, "tag") || !strcmp(pn, "class") ||
            !strcmp(pn, "modif"))
          continue;
        if (!attrs.empty())
          attrs += ", ";
        attrs += std::string(pn) + "=\"" + c->getStrAt(p) + "\"";
      }
      if (!attrs.empty())
        one += "[" + attrs + "]";
      if (one.empty())
        one.push_back('*');
      if (!selector.empty())
        selector += ", ";
      selector += one;
    }
    // A block without any condition gets "*", since a rule in CSS text can't stand without a
    // selector.
    out += (selector.empty() ? std::string("*") : selector) + " {\n";
    // A block keeps the first of equal names, as loadCssBlk does, while in CSS text the last
    // declaration wins. Writing in reverse keeps the same winner: a "1", a "2" comes out as a:2;
    // a:1;.
    for (int k = b->paramCount() - 1; k >= 0; k--)
      if (b->getParamType(k) == DataBlock::TYPE_STRING)
        out += std::string("  ") + b->getParamName(k) + ":" + b->getStrAt(k) + ";\n";
    out += "}\n\n";
  }
  return FileReplacement::replaceWhole(out_path, out.data(), out.size());
}
} // namespace vxgui
