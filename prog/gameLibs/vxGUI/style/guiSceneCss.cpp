// The scene's style tables: the tag index over the rules, the constants and their references.
#include <vxGUI/vxGuiCssParser.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>
#include <memory/vx_memBase.h>

#include <algorithm>
#include <string.h>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vxgui
{
namespace
{
const char *const_name(const char *block) { return block + 1; }
const char *const_value(const char *block) { return block + 2 + uint8_t(block[0]); }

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

// The lower bound of ofs in the sorted tags: a scan of a short list, a halving search else.
int64_t tag_lower_bound(const Tab<ObjScene::TagRecord> &tags, int ofs)
{
  int64_t n = tags.size();
  if (n <= 4)
  {
    int64_t at = 0;
    while (at < n && tags[at].tagOfs < ofs)
      at++;
    return at;
  }
  int64_t lo = 0, hi = n;
  while (lo < hi)
  {
    int64_t mid = (lo + hi) >> 1;
    if (tags[mid].tagOfs < ofs)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

uint64_t range_hash(CssRule *const *p, int64_t n)
{
  uint64_t h = 1469598103934665603ull ^ uint64_t(n);
  for (int64_t i = 0; i < n; i++)
    h = (h ^ uint64_t(uintptr_t(p[i]))) * 1099511628211ull;
  return h;
}
} // namespace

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

void ObjScene::buildCssByTag()
{
  Entry lock(*this);
  cssByTag.clear();
  tags.clear();
  cssCommonCount = 0;
  if (!css.empty() && cssByTag.capacity() < 20 * css.size())
    cssByTag.reserve(20 * css.size());

  // First pass: the tags every head condition names (sorted, each once) and the common rules.
  std::vector<int32_t> common, named;
  for (int64_t r = 0; r < css.size(); r++)
  {
    bool is_common = false;
    for (const CssCond *c : css[r]->selectors)
    {
      int ofs = c->props.getStrOfs(PROP_TAG);
      if (ofs < 0 || ofs == KW_ANY)
        is_common = true;
      else
        named.push_back(ofs);
    }
    if (is_common)
    {
      cssByTag.push_back(css[r]);
      common.push_back(int32_t(r));
    }
  }
  cssCommonCount = int32_t(cssByTag.size());
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  tags.reserve(int64_t(named.size()));
  for (int32_t ofs : named)
    tags.push_back(TagRecord{ofs, 0, 0});

  // The rules naming each tag, in rule order: a tag's range is these merged with the common
  // ones, so the index costs the rules' conditions, not tags times rules.
  std::vector<std::vector<int32_t>> naming(size_t(tags.size()));
  for (int64_t r = 0; r < css.size(); r++)
    for (const CssCond *c : css[r]->selectors)
    {
      int ofs = c->props.getStrOfs(PROP_TAG);
      if (ofs < 0 || ofs == KW_ANY)
        continue;
      std::vector<int32_t> &list = naming[size_t(tag_lower_bound(tags, ofs))];
      if (list.empty() || list.back() != int32_t(r))
        list.push_back(int32_t(r));
    }

  // Identical ranges are stored once: the first tag with that list keeps it, later tags point
  // at it (found through a hash of the list, confirmed entry by entry).
  std::unordered_multimap<uint64_t, int64_t> stored;
  for (int64_t t = 0; t < tags.size(); t++)
  {
    TagRecord &rec = tags[t];
    int64_t first = cssByTag.size();
    const std::vector<int32_t> &own = naming[size_t(t)];
    size_t a = 0, b = 0;
    while (a < common.size() || b < own.size())
    {
      int32_t next;
      if (b == own.size() || (a < common.size() && common[a] <= own[b]))
      {
        next = common[a++];
        if (b < own.size() && own[b] == next)
          b++;
      }
      else
        next = own[b++];
      cssByTag.push_back(css[next]);
    }
    int64_t count = cssByTag.size() - first;
    rec.first = int32_t(first);
    rec.count = int32_t(count);
    uint64_t h = range_hash(cssByTag.data() + first, count);
    int64_t shared = -1;
    auto same = [&](int64_t other) {
      return tags[other].count == count &&
             memcmp(cssByTag.data() + tags[other].first, cssByTag.data() + first, size_t(count) * sizeof(CssRule *)) == 0;
    };
    if (t > 0 && same(t - 1))
      shared = t - 1;
    else
      for (auto [it, end] = stored.equal_range(h); it != end && shared < 0; ++it)
        if (same(it->second))
          shared = it->second;
    if (shared >= 0)
    {
      rec.first = tags[shared].first;
      cssByTag.resize(first);
    }
    else
      stored.emplace(h, t);
  }
  if (cssByTag.empty())
    cssByTag.reset();
  else
    cssByTag.shrink_to_fit();
  logmessage(make_log_tag('V', 'X', 'U', 'I'), "cssByTag: %d, css: %d, tags: %d", int(cssByTag.size()), int(css.size()),
    int(tags.size()));
  buildSelectorUse();
}

void ObjScene::addCssConstant(const char *name, const char *value) { add_css_constant(cssConstants, name, value); }

const char *ObjScene::getConstantValue(const char *name) const { return find_css_constant(cssConstants, name); }

namespace
{
void resolve_list(const Tab<char *> &consts, StProps &props, ObjScene::ConstRefMemo &memo)
{
  for (int i = 0; i < props.count(); i++)
  {
    const char *cur = props.props[i].str;
    if (cur[0] != '@')
      continue;
    if (cur == memo.from && memo.renewals == props.strTable->renewals)
    {
      // Both texts of the pool: setting one interns nothing.
      if (memo.to != cur)
        props.setStrAtIndex(i, memo.to);
      continue;
    }
    const char *from = cur;
    const uint32_t renewals = props.strTable->renewals;
    // From the last constant to the first: a value that names an earlier constant resolves on.
    for (int64_t k = consts.size() - 1; k >= 0 && cur[0] == '@'; k--)
      if (strcmp(cur + 1, const_name(consts[k])) == 0)
        cur = props.setStrAtIndex(i, const_value(consts[k]));
    // An intern above that moved the pool moved every text: nothing of the old one is kept.
    memo = props.strTable->renewals == renewals ? ObjScene::ConstRefMemo{from, cur, renewals} : ObjScene::ConstRefMemo{};
  }
}
} // namespace

void ObjScene::resolveConstRefsIn(StProps &props)
{
  ConstRefMemo memo;
  resolve_list(cssConstants, props, memo);
}

void ObjScene::resolveConstRefsOf(Object *obj, ConstRefMemo &memo)
{
  resolve_list(cssConstants, obj->ownProps_, memo);
  resolve_list(cssConstants, obj->finalProps_, memo);
  resolve_list(cssConstants, obj->styleProps_, memo);
}

void ObjScene::resolveConstRefs(Object *obj)
{
  Entry lock(*this);
  StrTable::LockHeld held(*strTable);
  ConstRefMemo memo;
  auto walk = [this, &memo](auto &self, Object *o) -> void {
    resolveConstRefsOf(o, memo);
    for (int64_t i = o->children.size() - 1; i >= 0; i--)
      self(self, o->children[i]);
  };
  walk(walk, obj);
}

void ObjScene::finishCss()
{
  Entry lock(*this);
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
  t->dynProps.stateFlags |= OS_NO_TIMER;
  t->recalcSize(false);
  t->recalcPos(IPoint2i{0, 0}, -1, -1, false);
  tooltip->initTiming();
}

void ObjScene::applyCssToTree()
{
  Entry lock(*this);
  finishCss();
  if (root)
  {
    applyStyleTree(root);
    resolveConstRefs(root);
    // The rules changed: every object takes them at the next recalculation.
    root->invalidateProps();
    flags |= SF_CHANGED;
  }
  if (tooltip && tooltip->object)
    resolveConstRefs(tooltip->object);
}
} // namespace vxgui
