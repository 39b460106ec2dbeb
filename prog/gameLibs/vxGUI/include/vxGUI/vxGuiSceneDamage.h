#pragma once
// Where on the screen the scene's next draw differs from its last one: what a window that keeps
// its last picture redraws (scissored) instead of the whole scene. Taken around each update:
// before() records the shown objects' boxes, after() compares them with the updated ones and
// adds the boxes of every object the update took marks from. A change that no box bounds (a
// whole-scene change, a rotated object, a timed change no mark names) makes the damage whole.
// Damage gathers over several updates until take() hands it to a draw. Nothing marked: neither
// call walks the tree.
#include <vxGUI/vxGuiHandle.h>

#include <generic/vx_tab.h>

#include <stdint.h>
#include <unordered_map>
#include <vector>

namespace vxgui
{
struct ObjScene;
struct Object;

class SceneDamage
{
public:
  // A screen box, ends excluded.
  struct Box
  {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };

  void before(ObjScene &scene);
  void after(ObjScene &scene);
  // Everything is to be drawn again (a new scene, a new size, a picture that came late).
  void markWhole() { whole = true; }
  // What gathered since the last take: whole, or a box (empty: nothing of the scene changed).
  bool takeWhole(Box &out);
  // The same, with the box as the separate boxes it is made of (at most MAX_BOXES; they may
  // overlap). out is the union; boxes is empty when whole or when nothing changed.
  bool takeWhole(Box &out, std::vector<Box> &boxes);
  static constexpr size_t MAX_BOXES = 8;

private:
  // A shown object (compared, never followed: it may be gone after the update) and its box.
  struct Shown
  {
    const Object *obj;
    Box box;
    bool transformed;
  };
  void snapshot(const ObjScene &scene, std::vector<Shown> &out) const;
  // Adds the boxes that differ between was and now from index from on, where the trees part.
  bool compareRest(size_t from);
  void add(const Box &b);
  void noteFocus(const ObjScene &scene);
  // What it was last drawn with is no longer where it drew (it moved, came or went).
  void forget(const Object *o);

  bool whole = true;
  // An update ran since the last take (its own paint request is no news).
  bool pending = false;
  bool walking = false;
  // The scene's update count after the last update seen.
  bool known = false;
  uint32_t knownUpdates = 0;
  // The focused object last seen (compared, never followed).
  const Object *focus = nullptr;
  Box area;
  // The boxes area unites: none within another, few enough to draw each by itself.
  std::vector<Box> parts;
  // The shown objects in draw order before and after the update: while the tree keeps its shape
  // both lists name the same objects in the same places, and compare side by side.
  std::vector<Shown> was, now;
  Tab<ObjHandle> updated;
  // The ink each leaf was last drawn with, as seen at its last change (compared, never
  // followed; an object gone leaves a record that only ever adds damage).
  std::unordered_map<const Object *, Box> inkDrawn;
  // The same for fills: the fill last drawn and the rest of the look it was drawn with.
  struct FillDrawn
  {
    Box box;
    uint64_t look;
  };
  std::unordered_map<const Object *, FillDrawn> fillDrawn;
};
} // namespace vxgui
