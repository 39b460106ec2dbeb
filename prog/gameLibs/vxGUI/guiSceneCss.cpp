// The scene's style tables: the tag index over the rules, the constants and their references.
#include <vxGuiCssParser.h>
#include <vxGuiScene.h>

#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

#include <string.h>
#include <string_view>
#include <unordered_map>

namespace vxgui
{
namespace
{
// A constant is one block: a length byte, the name, its terminator, then the value. For "red" the
// length is 3, the name starts at 1 and the value at 5.
const char *const_name(const char *block) { return block + 1; }
const char *const_value(const char *block) { return block + 2 + uint8_t(block[0]); }

// Expects the records in ascending tagOfs order, as buildCssByTag leaves them. Up to four are
// scanned in turn, more are searched by halving. Returns -1 when the tag has no record.
int find_tag(const Tab<ObjScene::TagRecord> &tags, int ofs)
{
  int n = int(tags.size());
  if (n <= 4)
  {
    for (int i = 0; i < n; i++)
      if (tags[i].tagOfs == ofs)
        return i;
    return -1;
  }
  int lo = 0, hi = n;
  while (lo < hi)
  {
    int mid = (lo + hi) >> 1;
    if (tags[mid].tagOfs < ofs)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < n && tags[lo].tagOfs == ofs ? lo : -1;
}

// One condition without a tag, or with the any tag, is enough to make the rule a candidate for
// every tag.
bool is_common(const CssRule *r)
{
  for (const CssCond *c : r->selectors)
  {
    int ofs = c->props.getStrOfs(PROP_TAG);
    if (ofs < 0 || ofs == KW_ANY)
      return true;
  }
  return false;
}

bool names_tag(const CssRule *r, int ofs)
{
  for (const CssCond *c : r->selectors)
    if (c->props.getStrOfs(PROP_TAG) == ofs)
      return true;
  return false;
}
} // namespace

// A known tag's run already contains the common rules, so one range is enough. Unknown tags get
// the common run alone, and with no tags indexed the whole rule list is returned. The pointer
// refers to the scene's tables and is stale after the next buildCssByTag.
void ObjScene::candidateRules(int tag_ofs, CssRule *const *&rules, int &count) const
{
  if (tags.empty())
  {
    rules = css.data();
    count = int(css.size());
    return;
  }
  int t = tag_ofs >= 0 ? find_tag(tags, tag_ofs) : -1;
  if (t >= 0)
  {
    rules = cssByTag.data() + tags[t].first;
    count = tags[t].count;
  }
  else
  {
    rules = cssByTag.data();
    count = cssCommonCount;
  }
}

// Lays out the common rules first and then a run per tag, each in the order of css. With A and C
// common, B for tag p and D for tag q, the runs are A C, then A B C, then A C D.
void ObjScene::buildCssByTag()
{
  cssByTag.clear();
  tags.clear();
  cssCommonCount = 0;
  if (!css.empty() && cssByTag.capacity() < 20 * css.size())
    cssByTag.reserve(20 * css.size());
  for (CssRule *r : css)
  {
    bool common = false;
    for (const CssCond *c : r->selectors)
    {
      int ofs = c->props.getStrOfs(PROP_TAG);
      if (ofs < 0 || ofs == KW_ANY)
      {
        common = true;
        continue;
      }
      int64_t at = 0;
      // Inserting at the sorted place keeps the tags unique and ascending, which the search in
      // find_tag depends on.
      while (at < tags.size() && tags[at].tagOfs < ofs)
        at++;
      if (at == tags.size() || tags[at].tagOfs != ofs)
        tags.insert(at, TagRecord{ofs, 0, 0});
    }
    if (common)
      cssByTag.push_back(r);
  }
  cssCommonCount = int32_t(cssByTag.size());

  auto same_range = [this](const TagRecord &a, int64_t first, int64_t count) {
    return a.count == count &&
           memcmp(cssByTag.data() + a.first, cssByTag.data() + first, size_t(count) * sizeof(CssRule *)) == 0;
  };
  for (int64_t t = 0; t < tags.size(); t++)
  {
    TagRecord &rec = tags[t];
    int64_t first = cssByTag.size();
    // The common rules are merged in while walking css, not copied as a group, so their order
    // relative to the tag's own rules is kept.
    for (CssRule *r : css)
      if (names_tag(r, rec.tagOfs) || is_common(r))
        cssByTag.push_back(r);
    int64_t count = cssByTag.size() - first;
    rec.first = int32_t(first);
    rec.count = int32_t(count);
    if (t == 0)
      continue;
    int64_t shared = -1;
    if (same_range(tags[t - 1], first, count))
      shared = t - 1;
    else
    {
      int32_t prev_first = -1;
      for (int64_t k = 0; k < t && shared < 0; k++)
      {
        // Neighbouring tags that already share a run have the same first, and comparing that run
        // once is enough.
        if (tags[k].first == prev_first)
          continue;
        prev_first = tags[k].first;
        if (same_range(tags[k], first, count))
          shared = k;
      }
    }
    if (shared >= 0)
    {
      // The tag points at the equal run found earlier, and the copy just appended is cut off
      // again. This happens, for example, when two tags are named only by the same rules.
      rec.first = tags[shared].first;
      cssByTag.resize(first);
    }
  }
  if (cssByTag.empty())
    cssByTag.reset();
  else
    cssByTag.shrink_to_fit();
  logmessage(make_log_tag('V', 'X', 'U', 'I'), "cssByTag: %d, css: %d, tags: %d", int(cssByTag.size()), int(css.size()),
    int(tags.size()));
}

void ObjScene::addCssConstant(const char *name, const char *value) { add_css_constant(cssConstants, name, value); }

const char *ObjScene::getConstantValue(const char *name) const { return find_css_constant(cssConstants, name); }

// With a = red defined before b = @a, the value @b becomes @a and then red. A value naming a
// constant defined after its own stays unresolved.
void ObjScene::resolveConstRefsIn(StProps &props)
{
  for (int i = 0; i < props.count(); i++)
  {
    const char *cur = props.props[i].str;
    if (cur[0] != '@')
      continue;
    // From the last constant to the first: a value that names an earlier constant resolves on.
    for (int64_t k = cssConstants.size() - 1; k >= 0 && cur[0] == '@'; k--)
      if (strcmp(cur + 1, const_name(cssConstants[k])) == 0)
        cur = props.setStrAtIndex(i, const_value(cssConstants[k]));
  }
}

void ObjScene::resolveConstRefs(Object *obj)
{
  resolveConstRefsIn(obj->ownProps);
  resolveConstRefsIn(obj->finalProps);
  resolveConstRefsIn(obj->styleProps);
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    resolveConstRefs(obj->children[i]);
}

void ObjScene::finishCss()
{
  // The map below keeps views into the constants' blocks, so these must stay in place while the
  // rules are substituted.
  WinAutoLock lock(sceneLock);
  // Later definitions win; the names are looked up exactly.
  std::unordered_map<std::string_view, const char *> consts;
  consts.reserve(size_t(cssConstants.size()));
  for (const char *block : cssConstants)
    consts[std::string_view(const_name(block), uint8_t(block[0]))] = const_value(block);
  auto substitute = [&consts](StProps &props) {
    for (int i = 0; i < props.count(); i++)
    {
      const char *v = props.props[i].str;
      if (v[0] != '@')
        continue;
      // One step only: if the constant's value is itself a reference, the rule keeps that
      // reference, and resolveConstRefs can follow it later on the objects.
      auto it = consts.find(std::string_view(v + 1));
      if (it != consts.end())
        props.setStr(props.props[i].id, it->second);
    }
  };
  if (!consts.empty())
    for (CssRule *r : css)
    {
      for (CssCond *c : r->selectors)
        substitute(c->props);
      substitute(r->props);
    }
  buildCssByTag();
  if (!root)
    return;
  // Attachments still waiting are reported and dropped, from the end so that erasing does not
  // shift the ones left.
  for (int64_t i = pendingAttach.size() - 1; i >= 0; i--)
  {
    reportAttach(pendingAttach, i);
    pendingAttach.erase(i);
  }
  delete tooltip;
  tooltip = createTooltipObject();
  delete transitionMgr;
  transitionMgr = new TransitionMgr;
  Object *t = tooltip->object;
  t->applyProps(true, false);
  // Set before recalcSize, which would otherwise add the object's timer behaviours to the scene's
  // act handlers.
  t->dynProps.stateFlags |= OS_NO_TIMER;
  // The tooltip object is styled, sized and placed by hand here, at the origin.
  t->recalcSize(false);
  t->recalcPos(IPoint2i{0, 0}, -1, -1, false);
}

void ObjScene::applyCssToTree()
{
  WinAutoLock lock(sceneLock);
  // finishCss takes sceneLock again, so the lock has to allow re-entry by the same thread. It must
  // run first because it rebuilds the tag index and puts the constants into the rules before the
  // tree is styled.
  finishCss();
  if (root)
  {
    applyStyleTree(root);
    resolveConstRefs(root);
    // The rules changed: every object takes them at the next recalculation.
    root->invalidateProps();
    flags |= SF_CHANGED;
  }
  // The tooltip is handled apart from the walk that starts at root.
  if (tooltip && tooltip->object)
    resolveConstRefs(tooltip->object);
}
} // namespace vxgui
