// The calculator's cache of compiled coordinates, keyed by interned address.
#include <vxGuiCalc.h>
#include <vxGuiObject.h>
#include <vxGuiScene.h>

#include <algorithm>

namespace vxgui
{
namespace
{
bool is_item_separator(char c) { return c == ',' || c == ':' || c == ';'; }

void free_chain(CalcNode *n)
{
  while (n)
  {
    CalcNode *next = n->next;
    delete n;
    n = next;
  }
}
} // namespace

// Without an object or its element the result is the bare constant. Otherwise, with constant 10,
// wFactor 0.5, hFactor 0 and a 200 wide element, it is 110.
float CalcCoord::eval(const Object *obj) const
{
  float v = constant;
  if (obj && obj->re)
    v += float(obj->re->w) * wFactor + float(obj->re->h) * hFactor;
  return v;
}

// The cache is kept sorted by key address, so equal text at two addresses takes two entries. The
// returned reference points into the cache, and a later insertion can move it.
const Calculator::CacheEntry &Calculator::getCoord(const char *text)
{
  auto less = [](const CacheEntry &e, const char *k) { return std::less<const char *>()(e.key, k); };
  CacheEntry *b = cache.data(), *e = b + cache.size();
  CacheEntry *it = std::lower_bound(b, e, text, less);
  if (it != e && it->key == text)
    return *it;
  // The position is kept as an index because the insert may reallocate the array that the pointers
  // refer to.
  int64_t pos = it - b;
  CacheEntry entry{text, {-1, -1, -1, -1}};
  if (text)
  {
    const char *p = text;
    for (int item = 0; item < 4 && *p; item++)
    {
      const char *end = p;
      while (*end && !is_item_separator(*end))
        end++;
      entry.ids[item] = int16_t(compileItem(p, end));
      if (!*end)
        break;
      p = end + 1;
    }
  }
  cache.insert(pos, entry);
  return cache[pos];
}

int Calculator::compileItem(const char *, const char *) { return -1; }

void Calculator::onRootSizeChanged()
{
  if (scene)
    scene->reportError(REPORT_NOTE, "onRootSizeChanged(%d,%d)", rootWidth, rootHeight);
  cache.clear();
}

void Calculator::onStrTableRegathered()
{
  if (!scene || !scene->strTable)
    return;
  // Walking backwards lets erase shift only entries that were already handled.
  for (int64_t i = cache.size() - 1; i >= 0; i--)
  {
    const char *now = scene->strTable->find(cache[i].key);
    if (now)
      cache[i].key = now;
    else
      cache.erase(i);
  }
  // The new addresses may have another order, and the binary search in getCoord needs them
  // ascending.
  std::sort(cache.begin(), cache.end(),
    [](const CacheEntry &a, const CacheEntry &b) { return std::less<const char *>()(a.key, b.key); });
}

void Calculator::clear()
{
  for (CalcCoord *c : coords)
  {
    free_chain(c->chain);
    delete c;
  }
  coords.reset();
  cache.reset();
}
} // namespace vxgui
