#pragma once
// What the text-entry and value-control behaviours share: UTF-8 steps over byte offsets, the
// paste filter, keyword tests, deleting the parts they made, and the object an edit field is
// linked to (kept as its handle, never as an address).
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <string>

namespace vxgui
{
namespace bhv
{
// The byte length of the character at s (at most avail; a broken sequence ends early).
int utf8_len_at(const char *s, int avail);
// The byte length of the character that ends at pos (0 at pos 0).
int utf8_len_before(const char *s, int pos);
int utf8_count(const char *s, int len);
// The bytes of the first `chars` characters of the len bytes at s.
int utf8_prefix_bytes(const char *s, int len, int chars);
// What a paste inserts of clip: line breaks stay as they are in a multi-line field, each CR and
// each LF is a space in a one-line field, characters the mask refuses are dropped, and whole
// characters are taken while they fit room_bytes and room_chars (-1: no character limit).
std::string edit_paste_text(const char *clip, bool multiline, const char *char_mask, int room_bytes, int room_chars);

// A keyword property: "yes" (any case), or the text given.
inline bool is_yes_prop(const StProps &p, int id) { return p.isStrOfs(id, KW_YES) || p.isStrNoCase(id, "yes"); }
inline bool is_prop(const StProps &p, int id, const char *text) { return p.isStrNoCase(id, text); }

// Deletes every child, the last first, as the value controls drop the parts they made.
inline void delete_children(Object *o)
{
  while (Object *c = o->takeChildAt(int(o->children.size()) - 1))
    ObjScene::destroyObject(c);
  if (o->scene)
    o->scene->flags |= SF_CHANGED;
}

// The composites' number check: decimal digits, a "-" allowed first; an absent text passes.
bool is_int_text(const char *t);

// A wheel event offered to o's behaviours as the scene offers one (last to first, stopping on
// one that took it): not to a hidden, disabled or modal-blocked object. Its input transparency
// is for hit tests, not for this hand-over from its owner.
inline int offer_wheel(Object *o, int x, int y, bool up, uint32_t buttons)
{
  if ((o->stateFlags() & (OS_HIDE | OS_NONE | OS_ANY_DISABLED)) || o->modalCounter > 0)
    return 0;
  for (int64_t i = o->behaviours.size() - 1; i >= 0; i--)
  {
    IBehaviour *b = o->behaviours[i];
    if (!(b->eventMask & BM_MOUSE_WHEEL))
      continue;
    if (int res = b->onMouseWheel(o, x, y, up, buttons); res & (BR_TAKEN | BR_STOP))
      return res;
  }
  return 0;
}

// The object linked through the numeric "obj" (its handle), null when none or gone.
inline Object *linked_object(const Object *o) { return held_object(o, PROP_OBJ); }
inline void link_object(Object *o, const Object *to)
{
  if (to)
    o->dynProps.set(PROP_OBJ, int64_t(to->handle().bits()));
  else
    o->dynProps.remove(PROP_OBJ);
}
} // namespace bhv
} // namespace vxgui
