// Style sheets into a scene: CSS text, sheet files in both forms (text and CSS data blocks), and
// the CSS data block written back (the rule table) or turned into text.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>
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
// The compounds one selector of a CSS data block chains at most (the sheet reader's selectors
// are far shorter).
constexpr int MAX_SCENE_CSS_CHAIN = 64;

bool ends_with_nocase(const char *s, const char *suffix)
{
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && str_icmp(s + n - k, suffix) == 0;
}

} // namespace

bool ObjScene::loadCssText(const char *text, IFileNotify *notify, const char *file_name)
{
  if (!text)
    return true;
  Entry lock(*this);
  CssErrorInformer informer(this);
  ParserCss parser(&informer, this, notify);
  parse_css_text(&parser, text, nullptr, file_name);
  parser.reportUnknownConstants();
  return true;
}

bool ObjScene::loadCssFile(const char *path, IFileNotify *notify)
{
  if (!path)
    return true;
  Entry lock(*this);
  if (ends_with_nocase(path, ".css"))
  {
    CssErrorInformer informer(this);
    ParserCss parser(&informer, this, notify);
    include_css_file(&parser, path, nullptr);
    parser.reportUnknownConstants();
    return true;
  }
  DataBlock blk;
  if (!file_exists(path) || !blk.load(path, scene_read_options(true)))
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
      CssRule *rule = new CssRule(strTable);
      if (!loadCssBlk(rule, *b))
      {
        delete rule;
        continue;
      }
      if (css.size() == css.capacity())
        css.reserve((css.size() / 128 + 1) * 128);
      css.push_back(rule);
    }
    else if (name && strcmp(name, "constant") == 0)
      loadCssConstBlk(*b);
    else
      reportError(REPORT_ERROR, "not supported block name in CSS file");
  }
  if (notify)
    notify->onFileLoaded(path);
  return true;
}

bool ObjScene::loadCssBlk(CssRule *rule, const DataBlock &blk)
{
  // A declaration that is not text refuses the whole rule (a skin is data: reported, not fatal).
  for (int i = 0; i < blk.paramCount(); i++)
    if (blk.getParamType(i) != DataBlock::TYPE_STRING)
    {
      reportError(REPORT_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
      return false;
    }
  std::vector<int> seen;
  for (int i = 0; i < blk.paramCount(); i++)
  {
    int id = add_name_id(blk.getParamName(i));
    // A rule names each of its behaviours in a parameter of its own.
    if (id == PROP_BEHAVIOUR)
    {
      rule->props.setPropText(id, blk.getStrAt(i));
      continue;
    }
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
    bool typed = false;
    for (int i = 0; i < c->paramCount(); i++)
      typed = typed || c->getParamType(i) != DataBlock::TYPE_STRING;
    if (typed)
    {
      reportError(REPORT_ERROR, "not supported parametr type in 'condition'");
      continue;
    }
    readCssCondBlk(rule, rule->addSelector(), *c, 0);
  }
  return true;
}

void ObjScene::readCssCondBlk(CssRule *rule, CssCond *cond, const DataBlock &blk, int depth)
{
  for (int i = 0; i < blk.paramCount(); i++)
  {
    if (blk.getParamType(i) != DataBlock::TYPE_STRING)
      continue;
    const char *name = blk.getParamName(i);
    if (str_icmp(name, "modif") == 0)
    {
      if (!parse_state_modifier(cond, blk.getStrAt(i)))
        reportError(REPORT_ERROR, "unsupported modifier: '%s'", blk.getStrAt(i));
      continue;
    }
    cond->props.setStr(add_name_id(name), blk.getStrAt(i));
  }
  // The compound to test next, on an ancestor, the parent or the previous sibling.
  for (int k = 0; k < blk.blockCount(); k++)
  {
    const DataBlock *n = blk.getBlock(k);
    const char *name = n->getBlockName();
    uint32_t comb;
    if (name && strcmp(name, "ancestor") == 0)
      comb = CSS_COMB_DESCENDANT;
    else if (name && strcmp(name, "parent") == 0)
      comb = 0;
    else if (name && strcmp(name, "sibling") == 0)
      comb = CSS_COMB_SIBLING;
    else
    {
      reportError(REPORT_ERROR, "not supported block name in CSS");
      continue;
    }
    if (depth >= MAX_SCENE_CSS_CHAIN)
    {
      reportError(REPORT_ERROR, "selector chain longer than %d compounds, cut", MAX_SCENE_CSS_CHAIN);
      return;
    }
    readCssCondBlk(rule, rule->addLinked(cond, comb), *n, depth + 1);
    break; // one compound follows each
  }
}

void ObjScene::loadCssConstBlk(const DataBlock &blk)
{
  Entry lock(*this);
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

bool ObjScene::saveCssBlk(const Tab<CssRule *> &rules, const char *path)
{
  if (!path)
    return false;
  // The data block writer quotes and escapes every name and value, so any text reads back as
  // written (a quote, a backslash, a line end, a name with a colon), and it replaces the file
  // only once the new one is whole.
  DataBlock out;
  for (const CssRule *r : rules)
  {
    DataBlock *css = out.addNewBlock("css");
    for (const CssCond *head : r->selectors)
    {
      // A compound, its state modifiers, then the compound it is tested against next.
      DataBlock *cond = css->addNewBlock("condition");
      int depth = 0;
      for (const CssCond *c = head; c && depth <= MAX_SCENE_CSS_CHAIN; c = c->next, depth++)
      {
        for (const StProps::Prop &p : c->props.props)
        {
          const char *name = get_name_by_id(p.id);
          cond->addStr(name ? name : "", p.str ? p.str : "");
        }
        for (uint32_t bit = 1; bit; bit <<= 1)
          if (c->stateMask & bit)
            if (const char *m = state_modifier_name(bit))
              cond->addStr("modif", m);
        if (const CssCond *n = c->next)
          cond = cond->addNewBlock(n->combinator == CSS_COMB_SIBLING      ? "sibling"
                                   : n->combinator == CSS_COMB_DESCENDANT ? "ancestor"
                                                                          : "parent");
      }
    }
    for (const StProps::Prop &p : r->props.props)
    {
      const char *name = get_name_by_id(p.id);
      css->addStr(name ? name : "", p.str ? p.str : "");
    }
    for (int32_t b : r->props.bhvIds)
    {
      const char *bn = get_behaviour_name_by_id(b);
      css->addStr("behaviour", bn ? bn : "");
    }
  }
  return out.saveToTextFile(path);
}

bool convert_css_blk_to_text(const char *blk_path, const char *out_path)
{
  if (!blk_path || !out_path || !file_exists(blk_path))
    return false;
  DataBlock blk;
  if (!blk.load(blk_path, scene_read_options(true)))
    return false;
  std::string out;
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *b = blk.getBlock(i);
    const char *name = b->getBlockName();
    if (name && strcmp(name, "constant") == 0)
    {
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
      for (int p = 0; p < c->paramCount(); p++)
        if (c->getParamType(p) == DataBlock::TYPE_STRING && !strcmp(c->getParamName(p), "modif"))
          one += std::string(":") + c->getStrAt(p);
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
    out += (selector.empty() ? std::string("*") : selector) + " {\n";
    for (int k = b->paramCount() - 1; k >= 0; k--)
      if (b->getParamType(k) == DataBlock::TYPE_STRING)
        out += std::string("  ") + b->getParamName(k) + ":" + b->getStrAt(k) + ";\n";
    out += "}\n\n";
  }
  return FileReplacement::replaceWhole(out_path, out.data(), out.size());
}
} // namespace vxgui
