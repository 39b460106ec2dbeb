// The string table's regather: a new pool receives what every holder of the scene still uses.
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>

#include <algorithm>

namespace vxgui
{
namespace
{
constexpr uint32_t VXUI_TAG = make_log_tag('V', 'X', 'U', 'I');
} // namespace

bool ObjScene::reinternHolders()
{
  // Every live object (in the tree, registered, awaiting destruction, held by a loader or made
  // and not yet inserted, the tooltip's too) with its saved property levels.
  bool ok = true;
  live_table::for_each_of_scene(this, [&](Object *o) { ok = ok && o->reinternOwnLists(); });
  if (!ok)
    return false;
  for (CssRule *r : css)
    if (!reintern_css_rule(r))
      return false;
  // The tag offsets refer to the pool of the outermost regather until they are converted, once.
  if (!tags.empty() && tagSourcePool)
  {
    Tab<TagRecord> converted(tags);
    for (TagRecord &t : converted)
    {
      const char *s = strTable->addString(tagSourcePool->bytes() + t.tagOfs);
      if (!s)
        return false;
      t.tagOfs = strTable->ofsOf(s);
    }
    std::sort(converted.begin(), converted.end(),
      [](const TagRecord &a, const TagRecord &b) { return a.tagOfs < b.tagOfs; });
    tags = std::move(converted);
    tagSourcePool = nullptr;
  }
  return true;
}

void ObjScene::regatherStrTable(int request)
{
  Entry lock(*this);
  logmessage(VXUI_TAG, "%p.regatherStrTable, used=%d, size=%d", this, strTable->usedSize(), strTable->capacity());
  if (request)
  {
    int s = strTableSize;
    strTableSize = s > request ? s * 2 : ((request + s + 8191) & ~8191);
    logmessage(VXUI_TAG, "not enough mem (%d), switch to %d", request, strTableSize);
  }
  if (strTable->usedSize() > maxStrTableUsed)
    maxStrTableUsed = strTable->usedSize();
  bool outermost = regatherDepth == 0;
  regatherDepth++;
  StrPool *old = strTable->renewPool(strTableSize);
  if (outermost)
    tagSourcePool = old;
  // A failed walk leaves holders in both pools: a larger regather redoes it from there.
  if (reinternHolders())
    calc->onStrTableRegathered();
  else
    regatherStrTable(8192);
  regatherDepth--;
  if (outermost)
    tagSourcePool = nullptr;
  StrTable::retirePool(old);
  if (strTable->usedSize() > maxUsefulStrTableUsed)
    maxUsefulStrTableUsed = strTable->usedSize();
  logmessage(VXUI_TAG, "%p.regatherStrTable done: used=%d, size=%d", this, strTable->usedSize(), strTable->capacity());
}
} // namespace vxgui
