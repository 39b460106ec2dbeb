#pragma once
// Coordinate expressions: every scene has one calculator that compiles property texts ("pw-20",
// "50%ph", "sh/2, 10") once into coordinates and caches them by the text's interned address.
// Compiling the expression language itself is the expression layer's (Calculator::compileItem);
// until it is there, every item gives no coordinate.
#include <generic/vx_tab.h>

#include <stdint.h>

namespace vxgui
{
struct Object;
struct ObjScene;

// One level of an ancestor chain: factors of an element's geometry.
struct CalcNode
{
  float width = 0, height = 0, posX = 0, posY = 0;
  float padding[4] = {0, 0, 0, 0};
  float margin[4] = {0, 0, 0, 0};
  CalcNode *next = nullptr;
};

// One compiled expression: a constant plus factors of the quantities it names.
struct CalcCoord
{
  enum : uint32_t
  {
    USES_W = 0x1,
    USES_H = 0x2,
    USES_PW = 0x4,
    USES_PH = 0x8,
    USES_FW = 0x10,
    USES_FH = 0x20,
    HAS_CHAIN = 0x40,
    CHAIN_FROM_SELF = 0x80,
  };
  float wFactor = 0, hFactor = 0;
  float pwFactor = 0, phFactor = 0;
  float fwFactor = 0, fhFactor = 0;
  float constant = 0;
  uint32_t flags = 0;
  CalcNode *chain = nullptr;

  // The value for obj (null: every term that needs an object counts 0).
  float eval(const Object *obj) const;
};

class Calculator
{
public:
  struct CacheEntry
  {
    const char *key;
    int16_t ids[4];
  };

  explicit Calculator(ObjScene *owner) : scene(owner) {}
  ~Calculator() { clear(); }
  Calculator(const Calculator &) = delete;
  Calculator &operator=(const Calculator &) = delete;

  // The cache entry of an interned text, made (compiled) on its first use.
  const CacheEntry &getCoord(const char *interned_text);
  const CalcCoord *coord(int id) const { return id >= 0 && id < coords.size() ? coords[id] : nullptr; }
  // The root's size changed: reports it and empties the cache ("sw" and "sh" are compiled in).
  void onRootSizeChanged();
  // After a regather: keys are looked up in the new pool without adding; texts no longer there
  // are dropped, the others take the new address; sorted again.
  void onStrTableRegathered();
  void clear();

  Tab<CalcCoord *> coords;
  Tab<CacheEntry> cache;
  ObjScene *scene;
  int32_t rootWidth = 0, rootHeight = 0;

private:
  // One item of a text (between ",", ":" and ";") into a coordinate id, -1 for none.
  int compileItem(const char *begin, const char *end);
};
} // namespace vxgui
