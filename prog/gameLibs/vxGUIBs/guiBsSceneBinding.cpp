// The script face of the scripted scene: the INITIALIZER_ constants, VxguiSceneConfig, the class
// ScriptedGuiScene with its constructor and 47 methods, and the GUI's global functions.
//
// A method that is not raw takes the scene from `this`, tests every argument by kind (the first
// mismatch, a missing argument included, is the script error "Incorrect function argument"
// before anything is done) and then runs the operation. Every method, raw ones included,
// refuses a `this` that is not a scene instance, and a scene that is gone is the script error
// "BrinselError: attempt to use deleted gui scene!".
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include <vxGUIBs/vxGuiBsSceneBinding.h>
#include "internal/guiBsBind.h"
#include "internal/guiBsCall.h"
#include "internal/guiBsScene.h"

#include <3d/vx_drv3d.h>
#include <brinselVM.h>
#include <bsBinding.h>
#include <bsplus.h>
#include <debug/vx_fatal.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiSceneFiles.h>

#include <stddef.h>
#include <string.h>

#include <mutex>
#include <utility>

using vxgui::Object;
using namespace vxguibs;

namespace
{
// The addresses of these two constants serve as type tags; their values are never read here. They
// must stay two separate objects with static lifetime, because the class type table is keyed by
// those addresses and the instance checks take the same pointers.
const char tag_scene = 0;
const char tag_config = 0;
const char *const SCENE_CLASS = "ScriptedGuiScene";
const char *const CONFIG_CLASS = "VxguiSceneConfig";

// ---- instances --------------------------------------------------------------------------------

// The instance that made the scene owns it: its release takes the scene out of use and frees it
// once no GUI call is running.
BSInteger release_owned_scene(BSUserPointer p, BSInteger)
{
  ScriptedGuiSceneHandle *h = static_cast<ScriptedGuiSceneHandle *>(p);
  // The scene pointer is copied out before the handle is released, since h must not be read after
  // that. A null scene here means that the scene is already gone and just the handle count has to
  // drop.
  ScriptedGuiScene *s = h->scene;
  ScriptedGuiScene::releaseHandle(h);
  if (s)
  {
    // shutdown runs at once, while the delete is left to retire_later: a script can drop its last
    // reference to the scene from inside a call that this scene is still running.
    s->shutdown();
    retire_later([](void *q) { delete static_cast<ScriptedGuiScene *>(q); }, s);
  }
  return 0;
}

// Other instances (getScene) only count on the handle.
BSInteger release_scene_view(BSUserPointer p, BSInteger)
{
  ScriptedGuiScene::releaseHandle(static_cast<ScriptedGuiSceneHandle *>(p));
  return 0;
}

// Makes the native scene and ties it to the script instance. The instance stores a handle and not
// the scene itself, so a view that outlives the scene finds a null scene pointer in the handle
// instead of a dangling address.
BSInteger scene_constructor(HBRINSELVM v)
{
  ScriptCall c(v);
  if (!bsplus_is_instance_of(v, 1, scripted_scene_tag()))
    return c.badArgument();
  // A constructor called again keeps the scene the instance has.
  if (bsplus_get_instance_ptr(v, 1))
    return c.finish(0);
  ScriptedGuiScene *s = new ScriptedGuiScene(ScriptedGuiScene::DEFAULT_STRING_TABLE_SIZE);
  bs_setinstanceup(v, 1, s->acquireHandle());
  // This hook deletes the scene, whereas the views made by push_scripted_scene_view get
  // release_scene_view. Giving a view this hook would delete the scene twice.
  bs_setreleasehook(v, 1, &release_owned_scene);
  return c.finish(0);
}

// The handle of the scene instance at idx; null for other values.
ScriptedGuiSceneHandle *scene_handle_at(HBRINSELVM v, BSInteger idx)
{
  // An instance whose constructor has not run has no pointer yet, so it gives null as well, and
  // callers treat it like a value of the wrong type.
  if (!has_arg(v, idx) || !bsplus_is_instance_of(v, idx, scripted_scene_tag()))
    return nullptr;
  return static_cast<ScriptedGuiSceneHandle *>(bsplus_get_instance_ptr(v, idx));
}

// ---- argument kinds ---------------------------------------------------------------------------

template <typename A>
struct Kind;

template <>
struct Kind<bool>
{
  // The test looks at a type bit and not at the bool type alone, so other script types that carry
  // the bit pass too; bool_arg does the conversion in get.
  static bool test(HBRINSELVM v, BSInteger i) { return has_arg(v, i) && (bs_gettype(v, i) & BSOBJECT_CANBEFALSE); }
  static bool get(HBRINSELVM v, BSInteger i)
  {
    bool b = false;
    bool_arg(v, i, b);
    return b;
  }
};

template <>
struct Kind<int>
{
  // Both numeric script types pass, so a float given for an int parameter is converted and not
  // refused.
  static bool test(HBRINSELVM v, BSInteger i) { return has_arg(v, i) && (bs_gettype(v, i) & BSOBJECT_NUMERIC); }
  static int get(HBRINSELVM v, BSInteger i)
  {
    int64_t n = 0;
    int_arg(v, i, n);
    return int(n);
  }
};

template <>
struct Kind<float>
{
  // An integer passes here as well, so a script may write 2 where 2.0 is meant.
  static bool test(HBRINSELVM v, BSInteger i) { return has_arg(v, i) && (bs_gettype(v, i) & BSOBJECT_NUMERIC); }
  static float get(HBRINSELVM v, BSInteger i)
  {
    float f = 0;
    float_arg(v, i, f);
    return f;
  }
};

template <>
struct Kind<const char *>
{
  // A script null is not a string and fails the test, so operations behind the checked methods
  // receive a non-null pointer for this kind.
  static bool test(HBRINSELVM v, BSInteger i) { return string_arg(v, i) != nullptr; }
  static const char *get(HBRINSELVM v, BSInteger i) { return string_arg(v, i); }
};

// An object: null, or a VxGuiObject whose object is alive.
template <>
struct Kind<Object *>
{
  static bool test(HBRINSELVM v, BSInteger i)
  {
    return has_arg(v, i) && (bs_gettype(v, i) == OT_NULL || get_gui_object(v, i) != nullptr);
  }
  // A script null arrives as a null pointer, so the operation has to cope with null. An instance
  // whose object was destroyed never gets this far, because test has turned it away.
  static Object *get(HBRINSELVM v, BSInteger i) { return get_gui_object(v, i); }
};

template <>
struct Kind<const DataBlock &>
{
  static bool test(HBRINSELVM v, BSInteger i) { return block_arg(v, i) != nullptr; }
  // The dereference relies on test having succeeded for the same slot, which SceneMethod::call
  // guarantees by testing all arguments before it reads the first.
  static const DataBlock &get(HBRINSELVM v, BSInteger i) { return *block_arg(v, i); }
};

// Any value, null included, but given.
template <>
struct Kind<const BrinselObject &>
{
  static bool test(HBRINSELVM v, BSInteger i) { return has_arg(v, i); }
  // Returned by value although the kind is a reference. The temporary lives until the operation's
  // call expression ends, so an operation may read it freely but must copy it to keep it, as
  // queueAction does.
  static BrinselObject get(HBRINSELVM v, BSInteger i) { return value_arg(v, i); }
};

// An empty type that exists to pick the push_result overload below; the config itself is global
// and needs no value carried.
struct ConfigResult
{};

void push_result(HBRINSELVM v, bool r) { bs_pushbool(v, r ? BSTrue : BSFalse); }
void push_result(HBRINSELVM v, int r) { bs_pushinteger(v, r); }
// A null pointer becomes a script null, so a script can tell a missing constant from one whose
// text is empty.
void push_result(HBRINSELVM v, const char *r)
{
  if (r)
    bs_pushstring(v, r, -1);
  else
    bs_pushnull(v);
}
void push_result(HBRINSELVM v, Object *r) { push_gui_object(v, r); }
void push_result(HBRINSELVM v, ConfigResult)
{
  // No release hook is given, because the instance points at the static config and does not own
  // it. What a script writes through one instance is seen through all others.
  if (!push_tagged_instance(v, (void *)&tag_config, &vxgui_scene_config(), nullptr))
    VX_FATAL("%s", "exception: BrinselError(_T(\"Push(): could not create INSTANCE of \" \"VxguiSceneConfig\"))");
}

// ---- the thunk of the checked methods ---------------------------------------------------------

template <typename F>
struct SceneMethod;

// The argument kinds are deduced from the operation's own signature. A new operation needs the
// scene as its first parameter and parameter types that have a Kind; another type fails to
// compile.
template <typename R, typename... A>
struct SceneMethod<R (*)(ScriptedGuiScene &, A...)>
{
  using F = R (*)(ScriptedGuiScene &, A...);

  template <size_t... I>
  static BSInteger call(ScriptCall &c, HBRINSELVM v, F f, std::index_sequence<I...>)
  {
    ScriptedGuiSceneHandle *h = scene_handle_at(v, 1);
    if (!h)
      return c.badArgument();
    // The fold stops at the first mismatch, and for an operation without arguments it is true.
    // Arguments beyond the last parameter are not looked at.
    if (!(Kind<A>::test(v, BSInteger(2 + I)) && ...))
      return c.badArgument();
    // Tested after the arguments, so a wrong argument on a deleted scene is reported as a bad
    // argument and not as a deleted scene.
    if (!h->scene)
    {
      c.raise(DELETED_SCENE_ERROR);
      return c.finish(0);
    }
    if constexpr (std::is_void_v<R>)
    {
      f(*h->scene, Kind<A>::get(v, BSInteger(2 + I))...);
      return c.finish(0);
    }
    else
    {
      R r = f(*h->scene, Kind<A>::get(v, BSInteger(2 + I))...);
      // The operation may have run scripts or raised an error itself. In that case no result is
      // pushed, and finish gets a count of 0 to match the stack.
      if (c.failed())
        return c.finish(0);
      push_result(v, r);
      return c.finish(1);
    }
  }

  static BSInteger dispatch(HBRINSELVM v)
  {
    F f;
    // The operation's address is stored as raw bytes in the closure's free variable, which lies on
    // top of the stack during the call. It is copied out with memcpy because the payload's
    // alignment is not known to fit a function pointer.
    memcpy(&f, bsplus_callee_payload(v, bs_gettop(v), sizeof(f)), sizeof(f));
    // The free variable goes: only `this` and the script's arguments stay.
    bs_poptop(v);
    // Built after the pop on purpose: with the free variable still on the stack, a call that lacks
    // its last argument would appear to have one.
    ScriptCall c(v);
    return call(c, v, f, std::index_sequence_for<A...>{});
  }
};

template <typename F>
void add_method(HBRINSELVM v, const char *name, F f)
{
  // F fixes both the bytes stored and the dispatch function that reads them back, so the two
  // cannot disagree on the type. The class being filled must be on top of the VM stack.
  bsplus_register_callee(v, name, &f, sizeof(f), &SceneMethod<F>::dispatch);
}

// ---- the operations behind the checked methods ------------------------------------------------

using Scene = ScriptedGuiScene;
using Any = const BrinselObject &;

// These wrappers turn member functions into plain functions with a fixed signature, from which
// SceneMethod derives the checks. Changing a parameter type here therefore changes what scripts
// are allowed to pass.
void op_set_updates_enabled(Scene &s, bool enabled, bool apply) { s.setUpdatesEnabled(enabled, apply); }
void op_apply_pending(Scene &s, bool force) { s.applyPendingChanges(force); }
void op_load_scene(Scene &s, const char *file, Any handlers) { s.loadScene(file, handlers); }
void op_load_scene_from_text(Scene &s, const char *text, int length, Any handlers)
{
  s.loadSceneFromText(text, length, handlers);
}
void op_close_scene(Scene &s) { s.closeScene(); }
void op_init_cursor(Scene &s, const char *file, const char *name) { s.initCursor(file, name); }
void op_set_cursor_size_mul(Scene &s, float mul) { s.setCursorSizeMul(mul); }
void op_show_cursor(Scene &s, bool show) { s.showCursor(show); }
void op_set_pattern_size_mul(Scene &s, float mul) { s.setPatternSizeMul(mul); }
void op_sleep_key_repeat(Scene &s, bool sleep) { s.sleepKeyRepeat(sleep); }
void op_mouse_click(Scene &s, int x, int y, int b) { s.simulateMouseClick(x, y, b); }
void op_mouse_down(Scene &s, int x, int y, int b) { s.simulateMouseBtnDown(x, y, b); }
void op_mouse_up(Scene &s, int x, int y, int b) { s.simulateMouseBtnUp(x, y, b); }
void op_mark_attached(Scene &s, Object *o) { s.markObjectAttached(o); }
void op_mark_detached(Scene &s, Object *o) { s.markObjectDetached(o); }
// The result is a job id that the script hands to isAsyncJobDone; the scene returns -1 when it
// refuses the object.
int op_load_scene_detached(Scene &s, Object *o, const DataBlock &blk, bool async)
{
  return s.loadSceneDetached(o, blk, async);
}
int op_apply_detached(Scene &s, Object *o, bool async) { return s.applyPendingChangesForDetached(o, async); }
bool op_is_async_job_done(Scene &s, int id) { return s.isAsyncJobDone(id); }
void op_block_input(Scene &s, const char *cursor) { s.blockSceneInput(cursor); }
void op_unblock_input(Scene &s) { s.unblockSceneInput(); }
void op_update_tooltip(Scene &s, Object *o) { s.updateTooltip(o); }
Object *op_create_element_by_object(Scene &s, Object *parent, const char *file, const char *tag, Any handlers)
{
  return s.createElementByObject(parent, file, tag, handlers);
}
Object *op_create_element(Scene &s, Object *parent, const char *tag, Any handlers)
{
  return s.createElement(parent, tag, handlers);
}
Object *op_load_modal(Scene &s, const char *parent_id, const char *file, const char *tag, Any handlers)
{
  return s.loadModal(parent_id, file, tag, handlers);
}
// The bool from destroyElement is dropped here, so a script gets no value back and cannot see that
// an object was refused.
void op_destroy_element(Scene &s, Object *o) { s.destroyElement(o); }
void op_perform_delayed(Scene &s, Any obj, Any fn) { s.performDelayed(obj, fn); }
void op_clear_delayed(Scene &s) { s.clearDelayed(); }
void op_perform_suspended(Scene &s, Any obj, Any fn) { s.performSuspended(obj, fn); }
void op_flush_suspended(Scene &s) { s.flushSuspendedActions(); }
void op_recalc_on_next_frame(Scene &s, Object *o) { s.recalcOnNextFrame(o); }
int op_calc_string(Scene &s, const char *expr, Object *o) { return s.calcString(expr, o); }
const char *op_get_constant_value(Scene &s, const char *name) { return s.getConstantValue(name); }
bool op_add_css_from_file(Scene &s, const char *file) { return s.addCssFromFile(file); }
void op_play_sound(Scene &s, const char *name) { s.playSound(name); }
// The scene is not used, but keeping it as a parameter means that the call still fails on a
// deleted scene like the other methods.
ConfigResult op_get_scene_config(Scene &) { return {}; }

// ---- raw methods ------------------------------------------------------------------------------

// The frame of a raw method: `this` must be a scene instance of a live scene.
struct RawCall : ScriptCall
{
  // The scene member stays null exactly when an error was raised here. Raw methods therefore test
  // it first and leave with finish(0), without raising a second error.
  explicit RawCall(HBRINSELVM v) : ScriptCall(v)
  {
    ScriptedGuiSceneHandle *h = scene_handle_at(v, 1);
    if (!h)
      raise(BSPLUS_BAD_ARGUMENT);
    else if (!h->scene)
      raise(DELETED_SCENE_ERROR);
    else
      scene = h->scene;
  }
  ScriptedGuiScene *scene = nullptr;
};

// The optional handlers argument: a missing one counts as null.
BrinselObject handlers_at(HBRINSELVM v, BSInteger idx) { return has_arg(v, idx) ? value_arg(v, idx) : BrinselObject(); }

BSInteger m_load_scene_from_data_block(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  // Slot 2 holds the block and slot 3 the optional handlers. A missing block is a script error,
  // and nothing has been loaded at that point.
  DataBlock *blk = block_arg(v, 2);
  if (!blk)
    return c.badArgument();
  c.scene->loadSceneFromDataBlock(*blk, handlers_at(v, 3));
  return c.finish(0);
}

BSInteger m_replace_content_from_text(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  // The slots are 2 for the object, 3 for the text, 4 for its length and 5 for the optional
  // handlers.
  const char *text = string_arg(v, 3);
  int64_t length = 0;
  // All required slots are checked before the object is looked up, because getGuiObjectArg reports
  // a failed lookup itself and a malformed call should give just the argument error.
  if (!has_arg(v, 2) || !text || !int_arg(v, 4, length))
    return c.badArgument();
  // The object may be given as an id string or as an instance. When neither leads to an object,
  // the lookup has already reported it, so the method ends without another error.
  if (Object *o = c.scene->getGuiObjectArg(v, 2))
    c.scene->replaceContentFromText(o, text, int(length), handlers_at(v, 5));
  return c.finish(0);
}

BSInteger m_replace_content_from_data_block(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  DataBlock *blk = block_arg(v, 3);
  if (!has_arg(v, 2) || !blk)
    return c.badArgument();
  if (Object *o = c.scene->getGuiObjectArg(v, 2))
    c.scene->replaceContentWithBlock(o, *blk, handlers_at(v, 4));
  return c.finish(0);
}

BSInteger m_replace_content(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  // Here slot 3 is a file name, and the handlers move up to slot 4 because no length is passed.
  const char *file = string_arg(v, 3);
  if (!has_arg(v, 2) || !file)
    return c.badArgument();
  if (Object *o = c.scene->getGuiObjectArg(v, 2))
    c.scene->replaceContentFromFile(o, file, handlers_at(v, 4));
  return c.finish(0);
}

// appendWithBlk and prependWithBlk: a null text does nothing; the handlers are optional.
template <bool PREPEND>
BSInteger m_add_with_blk(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  const char *text = string_arg(v, 3);
  // A null in slot 3 is let through and reaches addBlk as a null pointer, where it ends the call
  // without a change; a number or a table there is an argument error.
  if (!has_arg(v, 2) || (!text && arg_type(v, 3) != OT_NULL))
    return c.badArgument();
  Object *o = c.scene->getGuiObjectArg(v, 2);
  if (!o)
    return c.finish(0);
  BrinselObject handlers = handlers_at(v, 4);
  // The handlers go on as a pointer, null when the argument is missing. It points at the local
  // above, which outlives the call.
  const BrinselObject *h = has_arg(v, 4) ? &handlers : nullptr;
  if (PREPEND)
    c.scene->prependWithBlk(o, text, h);
  else
    c.scene->appendWithBlk(o, text, h);
  return c.finish(0);
}

BSInteger m_is_equal(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  // Compares the scenes behind the handles and not the script instances, so an owner and a view of
  // the same scene are equal. A value of another type, or a scene that is gone, gives false and no
  // error.
  ScriptedGuiSceneHandle *other = scene_handle_at(v, 2);
  bs_pushbool(v, other && other->scene == c.scene ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_get_selected_object(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  push_gui_object(v, c.scene->getSelectedObject());
  return c.finish(1);
}

BSInteger m_has_modal_object(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  bs_pushbool(v, c.scene->hasModalObject() ? BSTrue : BSFalse);
  return c.finish(1);
}

// "_get" and "_div": an object of the scene by id; the built-in instance functions stay
// reachable. A key that is not a string finds nothing.
BSInteger m_get_by_id(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  const char *key = string_arg(v, 2);
  // `_get` takes over member lookup, so these four names are first sought among the VM's built-in
  // instance functions. An object whose id is one of them is found here just when that search
  // fails.
  if (key && (!strcmp(key, "getclass") || !strcmp(key, "rawin") || !strcmp(key, "weakref") || !strcmp(key, "tostring")))
  {
    // The stack height is saved because a failed search can leave the delegate table behind;
    // bs_settop then drops it before the search by id.
    BSInteger top = bs_gettop(v);
    if (BS_SUCCEEDED(bs_getdefaultdelegate(v, OT_INSTANCE)))
    {
      bs_pushstring(v, key, -1);
      if (BS_SUCCEEDED(bs_rawget(v, -2)))
      {
        // The function found lies above the delegate table; removing the table from under it
        // leaves the function as the one result.
        bs_remove(v, -2);
        return c.finish(1);
      }
    }
    bs_settop(v, top);
  }
  vxgui::ObjScene *gs = c.scene->getGuiScene();
  // The root is tested too, since a GUI scene may exist without one. An unknown id gives a null
  // object and no script error, so scripts can probe for an id.
  Object *found = key && gs && gs->root ? gs->findObject(key, gs->root) : nullptr;
  push_gui_object(v, found);
  return c.finish(1);
}

BSInteger m_get_root(HBRINSELVM v)
{
  RawCall c(v);
  if (!c.scene)
    return c.finish(0);
  push_gui_object(v, c.scene->getRoot());
  return c.finish(1);
}

// Expects the class or table to be filled on top of the stack. With the name and the closure
// pushed above it, it sits at -3; bs_newslot pops both, so calls can follow one another.
void add_raw(HBRINSELVM v, const char *name, BSFUNCTION f)
{
  bs_pushstring(v, name, -1);
  bs_newclosure(v, f, 0);
  bs_setnativeclosurename(v, -1, name);
  bs_newslot(v, -3, BSFalse);
}

// ---- globals ---------------------------------------------------------------------------------

// The style-sheet setters: the text stored is replaced only by another text (never by itself);
// an empty text clears the setting.
template <void (*SET)(const char *), const char *(*GET)()>
BSInteger g_set_style(HBRINSELVM v)
{
  // The setter and getter are template arguments, so each pair yields a plain function without
  // captures that add_raw can register. Slot 1 is `this`, so the text is in slot 2.
  ScriptCall c(v);
  const char *text = string_arg(v, 2);
  if (!text)
    return c.badArgument();
  // This compares addresses, not characters: an equal text stored elsewhere is still passed to
  // SET.
  if (text != GET())
    SET(text);
  return c.finish(0);
}

template <const char *(*GET)()>
BSInteger g_get_style(HBRINSELVM v)
{
  ScriptCall c(v);
  // A setting that was never made reads as an empty string, so scripts need no null check here.
  const char *text = GET();
  bs_pushstring(v, text ? text : "", -1);
  return c.finish(1);
}

template <vxgui::IPoint2i (*GET)()>
BSInteger g_mouse_pos(HBRINSELVM v)
{
  ScriptCall c(v);
  vxgui::IPoint2i p = GET();
  push_int_pair(v, p.x, p.y);
  return c.finish(1);
}

BSInteger g_screen_height(HBRINSELVM v)
{
  ScriptCall c(v);
  bs_pushfloat(v, StdGuiRender::screen_height());
  return c.finish(1);
}

BSInteger g_screen_width(HBRINSELVM v)
{
  ScriptCall c(v);
  bs_pushfloat(v, StdGuiRender::screen_width());
  return c.finish(1);
}

BSInteger g_display_scale(HBRINSELVM v)
{
  ScriptCall c(v);
  float s = vxgui_display_scale_cache();
  // Values up to 1 are raised to 1, the initial -1 included: 0.8 gives 1, and 1.5 stays 1.5.
  bs_pushfloat(v, s > 1.0f ? s : 1.0f);
  return c.finish(1);
}

BSInteger g_is_display_scale_available(HBRINSELVM v)
{
  ScriptCall c(v);
  // Tests the raw value and not the clamped one: a scale of 0.8 counts as available although
  // display_scale returns 1 for it.
  bs_pushbool(v, vxgui_display_scale_cache() > 0 ? BSTrue : BSFalse);
  return c.finish(1);
}
} // namespace

namespace vxguibs
{
void *scripted_scene_tag() { return (void *)&tag_scene; }

void push_scripted_scene_view(HBRINSELVM v, ScriptedGuiScene *scene)
{
  if (!scene || !scene->isAlive())
  {
    bs_pushnull(v);
    return;
  }
  // The view counts on the handle and not on the scene, so it does not keep the scene alive. If no
  // instance can be made, the count is given back below, since no release hook would do it.
  ScriptedGuiSceneHandle *h = scene->acquireHandle();
  if (!push_tagged_instance(v, scripted_scene_tag(), h, &release_scene_view))
  {
    ScriptedGuiScene::releaseHandle(h);
    bsplus_push_instance_failed(SCENE_CLASS);
  }
}
} // namespace vxguibs

VxguiSceneConfig &vxgui_scene_config()
{
  // One config for the whole process, made on the first call. Script instances hold its address,
  // so it must never move.
  static VxguiSceneConfig config;
  return config;
}

float vxgui_display_scale_cache()
{
  static std::once_flag once;
  static float scale = -1.0f;
  // The value is read once, even if several threads ask first together, and then kept; a later
  // change of display is not picked up.
  std::call_once(once, [] { scale = get_main_screen_physical_size(); });
  return scale;
}

ScriptedGuiScene *get_scripted_gui_scene(HBRINSELVM v, BSInteger idx)
{
  ScriptedGuiSceneHandle *h = scene_handle_at(v, idx);
  // Null covers both a value that is not a scene and a scene that is gone, so a caller that must
  // tell them apart has to test the type itself.
  return h ? h->scene : nullptr;
}

void register_scripted_gui_scene_bindings()
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // The height is restored after the class and again after the globals, so the caller's stack
  // stays as it was.
  BSInteger top = bs_gettop(v);

  bsplus_register_constant(ScriptedGuiScene::INITIALIZER_UNKNOWN, "INITIALIZER_UNKNOWN");
  bsplus_register_constant(ScriptedGuiScene::INITIALIZER_INPUT, "INITIALIZER_INPUT");
  bsplus_register_constant(ScriptedGuiScene::INITIALIZER_INTERNAL_EVENT, "INITIALIZER_INTERNAL_EVENT");
  bsplus_register_constant(ScriptedGuiScene::INITIALIZER_INIT, "INITIALIZER_INIT");

  BrinselObject key;
  BrinselObject config;
  if (!bsplus_create_class(v, config, (void *)&tag_config, CONFIG_CLASS, nullptr))
    VX_FATAL("exception: BrinselError(_T(\"could not create class \" \"%s\"))", CONFIG_CLASS);
  // The table's key is the tag's address as an integer, the same tag that is used to push and test
  // instances. The scene class below is filed in the same way.
  key.assignInt(BSInteger(intptr_t(&tag_config)));
  BrinselVM::GetClassTypeTable()->setValueByKey(key, config);
  ClassTypeTag ctag = (ClassTypeTag)&tag_config;
// The script name is taken from the field's own name, so renaming a C++ field also renames it for
// scripts. The type given must match the field, because access goes by offset.
#define VX_CONFIG_VAR(type, field) \
  bsplus_register_instance_variable<type>(config, ctag, offsetof(VxguiSceneConfig, field), #field, 0)
  VX_CONFIG_VAR(float, gamepadCursorNonLin);
  VX_CONFIG_VAR(float, gamepadCursorDeadZone);
  VX_CONFIG_VAR(float, gamepadCursorSpeed);
  VX_CONFIG_VAR(float, gamepadCursorHoverMaxTime);
  VX_CONFIG_VAR(float, gamepadCursorHoverMinMul);
  VX_CONFIG_VAR(float, gamepadCursorHoverMaxMul);
  VX_CONFIG_VAR(int32_t, gamepadCursorAxisH);
  VX_CONFIG_VAR(int32_t, gamepadCursorAxisV);
  VX_CONFIG_VAR(int32_t, joystickScrollAxisH);
  VX_CONFIG_VAR(int32_t, joystickScrollAxisV);
#undef VX_CONFIG_VAR

  BrinselObject cls;
  if (!bsplus_create_class(v, cls, scripted_scene_tag(), SCENE_CLASS, nullptr))
    VX_FATAL("exception: BrinselError(_T(\"could not create class \" \"%s\"))", SCENE_CLASS);
  key.assignInt(BSInteger(intptr_t(scripted_scene_tag())));
  BrinselVM::GetClassTypeTable()->setValueByKey(key, cls);

  // The class stays on top of the stack for all add_method and add_raw calls up to bs_settop, as
  // both write into what lies there.
  bs_pushobject(v, cls.handle());
  // The constructor cannot go through the checked path, which demands a handle that does not exist
  // until the constructor has run.
  add_raw(v, "constructor", scene_constructor);
  add_method(v, "setUpdatesEnabled", &op_set_updates_enabled);
  add_method(v, "applyPendingChanges", &op_apply_pending);
  add_method(v, "loadScene", &op_load_scene);
  add_method(v, "loadSceneFromText", &op_load_scene_from_text);
  add_raw(v, "loadSceneFromDataBlock", m_load_scene_from_data_block);
  add_method(v, "closeScene", &op_close_scene);
  add_method(v, "initCursor", &op_init_cursor);
  add_method(v, "setCursorSizeMul", &op_set_cursor_size_mul);
  add_method(v, "showCursor", &op_show_cursor);
  add_method(v, "setPatternSizeMul", &op_set_pattern_size_mul);
  add_method(v, "sleepKeyRepeat", &op_sleep_key_repeat);
  add_method(v, "simulateMouseClick", &op_mouse_click);
  add_method(v, "simulateMouseBtnDown", &op_mouse_down);
  add_method(v, "simulateMouseBtnUp", &op_mouse_up);
  add_method(v, "markObjectAttached", &op_mark_attached);
  add_method(v, "markObjectDetached", &op_mark_detached);
  add_method(v, "loadSceneDetached", &op_load_scene_detached);
  add_method(v, "applyPendingChangesForDetached", &op_apply_detached);
  add_method(v, "isAsyncJobDone", &op_is_async_job_done);
  add_method(v, "blockSceneInput", &op_block_input);
  add_method(v, "unblockSceneInput", &op_unblock_input);
  add_method(v, "updateTooltip", &op_update_tooltip);
  add_raw(v, "replaceContentFromText", m_replace_content_from_text);
  add_raw(v, "replaceContentFromDataBlock", m_replace_content_from_data_block);
  add_raw(v, "replaceContent", m_replace_content);
  add_raw(v, "appendWithBlk", m_add_with_blk<false>);
  add_raw(v, "prependWithBlk", m_add_with_blk<true>);
  add_raw(v, "isEqual", m_is_equal);
  add_method(v, "createElementByObject", &op_create_element_by_object);
  add_method(v, "createElement", &op_create_element);
  add_method(v, "loadModal", &op_load_modal);
  add_method(v, "destroyElement", &op_destroy_element);
  add_method(v, "performDelayed", &op_perform_delayed);
  add_method(v, "clearDelayed", &op_clear_delayed);
  add_method(v, "performSuspended", &op_perform_suspended);
  add_method(v, "flushSuspendedActions", &op_flush_suspended);
  add_method(v, "recalcOnNextFrame", &op_recalc_on_next_frame);
  add_method(v, "calcString", &op_calc_string);
  add_method(v, "getConstantValue", &op_get_constant_value);
  add_raw(v, "getSelectedObject", m_get_selected_object);
  add_raw(v, "hasModalObject", m_has_modal_object);
  // Both names share one function, so `scene.id` and `scene / "id"` search in the same way.
  add_raw(v, "_get", m_get_by_id);
  add_raw(v, "_div", m_get_by_id);
  add_raw(v, "getRoot", m_get_root);
  add_method(v, "addCssFromFile", &op_add_css_from_file);
  add_method(v, "playSound", &op_play_sound);
  add_method(v, "getSceneConfig", &op_get_scene_config);
  bs_settop(v, top);

  // From here on the root table is the target, so the same add_raw now makes global functions.
  bs_pushroottable(v);
  add_raw(v, "set_vxgui_pre_include_css_str", g_set_style<vxgui::set_pre_include_css_str, vxgui::get_pre_include_css_str>);
  add_raw(v, "set_vxgui_post_include_css_str",
    g_set_style<vxgui::set_post_include_css_str, vxgui::get_post_include_css_str>);
  add_raw(v, "get_vxgui_pre_include_css_str", g_get_style<vxgui::get_pre_include_css_str>);
  add_raw(v, "get_vxgui_post_include_css_str", g_get_style<vxgui::get_post_include_css_str>);
  add_raw(v, "set_vxgui_pre_include_css", g_set_style<vxgui::set_pre_include_css, vxgui::get_pre_include_css>);
  add_raw(v, "set_vxgui_post_include_css", g_set_style<vxgui::set_post_include_css, vxgui::get_post_include_css>);
  add_raw(v, "get_vxgui_mouse_cursor_pos", g_mouse_pos<vxgui::get_mouse_cursor_pos>);
  add_raw(v, "get_vxgui_mouse_cursor_pos_RC", g_mouse_pos<vxgui::get_mouse_cursor_pos_rc>);
  add_raw(v, "screen_height", g_screen_height);
  add_raw(v, "screen_width", g_screen_width);
  add_raw(v, "display_scale", g_display_scale);
  add_raw(v, "is_display_scale_available", g_is_display_scale_available);
  bs_settop(v, top);
}
