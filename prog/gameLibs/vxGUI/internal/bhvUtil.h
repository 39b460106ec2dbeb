#pragma once
// What the standard behaviours share: writing a property into the own and the final list at
// once, the restyle and change marks, the scene's capture, raising object events, the
// "isChanged" trace and the answer to commands a class does not know.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
namespace bhv
{
// The origin a value change reports with "change_value" (its data).
enum ChangeOrigin : int
{
  CHANGE_BY_USER = 1,
  CHANGE_BY_COMMAND = 2,
  CHANGE_AT_ATTACH = 3,
};

// Own and final `id` = text (null removes), through the object's setters (Object::setProp):
// marked only when either list changed. True then.
bool set_prop(Object *o, int id, const char *text);
bool set_prop_kw(Object *o, int id, int keyword_ofs);
bool set_prop_int(Object *o, int id, int value);
bool set_prop_point(Object *o, int id, int x, int y);

// Another object kept in o's numeric list under id by its handle: null when none is kept or
// it is gone. hold keeps target in place of what id held (null forgets it), unhold forgets it.
Object *held(const Object *o, int id);
void hold(Object *o, int id, Object *target);
inline void unhold(Object *o, int id) { hold(o, id, nullptr); }

// Each shortcut property ids[i] (its final text, or defaults[i] when unset) as the scene's
// hotkey id in the object's dynamic value of the same id; unregister_shortcuts removes them.
void register_shortcuts(Object *o, const int32_t *ids, const char *const *defaults, int count);
void unregister_shortcuts(Object *o, const int32_t *ids, int count);

// The object's final properties are rebuilt on the scene's next pass; mark_changed also sets
// the scene's change mark.
inline void restyle(Object *o) { o->markForApply(); }
inline void scene_changed(Object *o)
{
  if (o->scene)
    o->scene->flags |= SF_CHANGED;
}
inline void mark_changed(Object *o)
{
  restyle(o);
  scene_changed(o);
}

// The note "isChanged: [tag][text]" of the own tag and text.
void trace_changed(Object *o);
// The warning "behaviour: '<name>' unsupported cmd: <cmd>, type: <type>"; false.
bool unsupported(const IBehaviour *b, Object *o, const BhvCommand &c);

// The pending capture the scene takes after the call that sets it.
inline void capture(Object *o) { o->scene->captureRequest = o; }
inline void release_capture(Object *o)
{
  if (o->scene->captureRequest == o)
    o->scene->captureRequest = nullptr;
}
inline bool has_capture(const Object *o) { return o->scene && o->scene->capturedObj == o; }

// An object event to the object's own behaviours, its handler ancestor and the scene's
// user-event receiver (user_event: the id the receiver hears, -1 the same).
void raise(Object *o, int event, int data, void *param = nullptr, int user_event = -1);

// True while o is in its scene's tree (its parents hold it up to the root): an object torn down
// with its parent is not.
bool in_tree(const Object *o);

// The one mark a behaviour keeps for an object it serves (a first layout to wait for, a format
// to redo), in the object's slot for that behaviour: never a bit of a shared state word.
struct PendingMark : BhvData
{
  bool on = false;
};
inline bool is_pending(const Object *o, const IBehaviour *b)
{
  const PendingMark *m = o->findBhvData<PendingMark>(b);
  return m && m->on;
}
inline void set_pending(Object *o, const IBehaviour *b, bool on)
{
  if (on)
    o->bhvState<PendingMark>(b).on = true;
  else if (PendingMark *m = o->findBhvData<PendingMark>(b))
    m->on = false;
}

// A motion a behaviour runs for an object (an animation, a slide, a scroll) and its axis, in the
// same slot as the pending mark, so the record is one: a slot that holds only the pending mark
// grows into it on the first start and keeps the mark.
struct Motion : PendingMark
{
  bool running = false;
  bool vertical = false;
};
inline const Motion *motion_of(const Object *o, const IBehaviour *b)
{
  return dynamic_cast<const Motion *>(o->findBhvData<BhvData>(b));
}
inline bool in_motion(const Object *o, const IBehaviour *b)
{
  const Motion *m = motion_of(o, b);
  return m && m->running;
}
inline bool motion_vertical(const Object *o, const IBehaviour *b)
{
  const Motion *m = motion_of(o, b);
  return m && m->vertical;
}
// Starts (running) or ends the motion; an end where none ran makes no record.
inline void set_motion(Object *o, const IBehaviour *b, bool running)
{
  if (Motion *m = const_cast<Motion *>(motion_of(o, b)))
  {
    m->running = running;
    return;
  }
  if (!running)
    return;
  const PendingMark *old = dynamic_cast<const PendingMark *>(o->findBhvData<BhvData>(b));
  bool pending = old && old->on;
  o->dropBhvData(b);
  Motion &m = o->bhvState<Motion>(b);
  m.on = pending;
  m.running = true;
}
inline void set_motion_vertical(Object *o, const IBehaviour *b, bool vertical)
{
  if (Motion *m = const_cast<Motion *>(motion_of(o, b)))
    m->vertical = vertical;
  else if (vertical)
  {
    set_motion(o, b, true);
    Motion *n = const_cast<Motion *>(motion_of(o, b));
    n->running = false;
    n->vertical = true;
  }
}

// The handle a class keeps of the one object it works on: get() is null once it died.
struct WeakSlot
{
  ObjHandle handle;

  Object *get() const { return resolve(handle); }
  void set(Object *o) { handle = handle_of(o); }
  void reset() { handle = ObjHandle{}; }
};
} // namespace bhv
} // namespace vxgui
