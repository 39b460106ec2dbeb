// The layered quad batcher: quads join the earliest layer of their state behind which nothing
// they overlap was drawn, so text and images interleaved without overlap draw in few commands.
#include "internal/guiRenderCache.h"

#include <string.h>

namespace StdGuiRender
{
namespace
{
// A box without area covers nothing on screen, so it must not hold back a later quad.
bool box_empty(const QuadLayerBatcher::Box &b) { return b.x0 >= b.x1 || b.y0 >= b.y1; }

bool overlaps(const QuadLayerBatcher::Box &a, const QuadLayerBatcher::Box &b)
{
  if (box_empty(a) || box_empty(b))
    return false;
  // The comparisons are strict, so boxes that only share an edge do not overlap: x ranges 0..10
  // and 10..20 leave both quads free to reorder.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}
} // namespace

QuadLayerBatcher::QuadLayerBatcher()
{
  VertexPage *p = new VertexPage;
  p->quads = new GuiVertex[PAGE_QUADS * 4];
  pagePool.push_back(p);
}

QuadLayerBatcher::~QuadLayerBatcher()
{
  for (VertexPage *p : pagePool)
  {
    delete[] p->quads;
    delete p;
  }
  for (Tab<Box> *b : boxPool)
    delete b;
}

void QuadLayerBatcher::reset()
{
  layers.clear();
  for (int i = 0; i < pagesUsed; i++)
    pagePool[i]->count = 0;
  pagesUsed = 0;
  boxListsUsed = 0;
}

// Pages and box lists come from pools that outlive the layer, and reset() only rewinds their use
// counts. The returned reference points into layers, so another newLayer() or a flush invalidates
// it.
QuadLayerBatcher::Layer &QuadLayerBatcher::newLayer(const GuiRenderState &state)
{
  if (pagesUsed >= pagePool.size())
  {
    VertexPage *p = new VertexPage;
    p->quads = new GuiVertex[PAGE_QUADS * 4];
    pagePool.push_back(p);
  }
  if (boxListsUsed >= boxPool.size())
    boxPool.push_back(new Tab<Box>);
  Layer l;
  l.key = state;
  l.page = pagePool[pagesUsed++];
  l.page->count = 0;
  l.boxes = boxPool[boxListsUsed++];
  l.boxes->clear();
  layers.push_back(l);
  return layers.back();
}

// Returns the earliest layer the box may join, or -1 when a new one is needed. With layers T0 I1
// T2 I3 and a T box, T2 is a candidate if I3 is clear of the box; T0 then needs I1 and T2 clear as
// well. Since limit drops to each candidate, no layer's boxes are tested twice.
int QuadLayerBatcher::findLayer(const GuiRenderState &state, const Box &box) const
{
  int n = int(layers.size());
  if (!n)
    return -1;
  if (layers[n - 1].key.keyEquals(state))
    return n - 1;
  int candidate = -1;
  int limit = n - 1; // last layer examined for the next candidate
  for (int i = n - 2; i >= 0; i--)
  {
    if (!layers[i].key.keyEquals(state))
      continue;
    bool blocked = false;
    for (int j = i + 1; j <= limit && !blocked; j++)
      for (const Box &b : *layers[j].boxes)
        if (overlaps(b, box))
        {
          blocked = true;
          break;
        }
    if (blocked)
      break;
    candidate = i;
    limit = i;
  }
  return candidate;
}

void QuadLayerBatcher::add_quads_boxed(const GuiVertex *quads, int n)
{
  if (n <= 0)
    return;
  // One box spans all n quads, so gaps between them count as covered; this can cost a layer but
  // never breaks the drawing order.
  Box b = {quads[0].x, quads[0].y, quads[0].x, quads[0].y};
  for (int i = 1; i < 4 * n; i++)
  {
    const GuiVertex &v = quads[i];
    if (v.x < b.x0)
      b.x0 = v.x;
    if (v.x > b.x1)
      b.x1 = v.x;
    if (v.y < b.y0)
      b.y0 = v.y;
    if (v.y > b.y1)
      b.y1 = v.y;
  }
  add_quads(currentState, b, quads, n);
}

void QuadLayerBatcher::add_quads(const GuiRenderState &state, const Box &box, const GuiVertex *quads, int n)
{
  GuiRenderState st = state; // state may be currentState, which a flush keeps
  while (n > PAGE_QUADS)
  {
    Layer &l = newLayer(st);
    memcpy(l.page->quads, quads, sizeof(GuiVertex) * 4 * PAGE_QUADS);
    l.page->count = PAGE_QUADS;
    l.boxes->push_back(box);
    // The full page is the newest layer, so everything queued earlier is emitted before it.
    flush();
    quads += 4 * PAGE_QUADS;
    n -= PAGE_QUADS;
  }
  if (n <= 0)
    return;
  // When the chosen page lacks room, the flush empties the layers and the second pass starts a
  // fresh one.
  for (int attempt = 0; attempt < 2; attempt++)
  {
    int li = findLayer(st, box);
    Layer *l = li >= 0 ? &layers[li] : &newLayer(st);
    if (l->page->count + uint32_t(n) <= l->page->capacity)
    {
      memcpy(l->page->quads + 4 * l->page->count, quads, sizeof(GuiVertex) * 4 * n);
      l->page->count += n;
      l->boxes->push_back(box);
      return;
    }
    flush();
  }
}

void QuadLayerBatcher::flush()
{
  if (layers.empty())
    return;
  GuiRenderCache &c = *owner;
  const GuiRenderState *lastKey = nullptr;
  for (Layer &l : layers)
  {
    if (!l.page->count)
      continue;
    // Fields outside the key come from the current state. The entry is pushed before add_command,
    // which refers to the newest render state.
    GuiRenderState rs = currentState;
    rs.copyKeyFrom(l.key);
    c.renderStates.push_back(rs);
    lastKey = &l.key;
    if (c.curSlot >= 0 && c.slots[c.curSlot].append_quads(l.page->quads, int(l.page->count)))
      c.add_command(GuiRenderCache::ADD_QUADS, int(l.page->count));
  }
  // Commands recorded after the flush use the last entry, so the current state has to be on top
  // again.
  if (lastKey && !lastKey->keyEquals(currentState))
    c.renderStates.push_back(currentState);
  reset();
}
} // namespace StdGuiRender
