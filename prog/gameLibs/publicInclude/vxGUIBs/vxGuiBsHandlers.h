#pragma once
// The script handlers GUI element events call, for every host of a GUI scene: the launcher's GUI
// (handler names its script registers) and the scripted scene (handler texts its markup binds).
//
// - A HandlerTable maps a handler name to its bound script function; it resolves handler texts
//   ("::name", "::table.name" from the root table, any other text looked up whole in a handlers
//   value) and calls a function with the parameters it declares, reporting what went wrong
//   through gui_bs_error_reporter.
// - No script runs under a scene's lock: a handler raised while the raising thread holds the
//   lock of the object's scene (an act's dispatch, a locked entry) is queued, its object held by
//   handle, and runs when the host calls runRaised after the act has released the lock, in the
//   order raised. Raised with the lock free, it runs at once.
// Main thread only.
#include <brinselObject.h>
#include <vxGUI/vxGuiHandle.h>

#include <deque>
#include <functional>
#include <map>
#include <string>

namespace vxgui
{
struct Object;
struct ObjScene;
} // namespace vxgui

// A callable script function: the VM it was made in (kept, never consulted), the value used
// as `this` and the function.
struct BrinselFunction
{
  HBRINSELVM vm = nullptr;
  BrinselObject thisObject;
  BrinselObject function;
};

namespace vxguibs
{
// Whether the calling thread holds the scene's lock.
bool holds_scene_lock(vxgui::ObjScene &scene);

class HandlerTable
{
public:
  // The handler's work, given the object it was raised for (null when raised without one).
  using Call = std::function<void(vxgui::Object *)>;

  // Resolves a handler text against handlers (see above); false when nothing of that name is
  // there. Resolving may run script code (a "_get").
  static bool resolve(const char *text, const BrinselObject &handlers, BrinselFunction &out);
  // resolve, reporting "Missing function '<text>'" when it fails.
  static bool resolveOrReport(const char *text, const BrinselObject &handlers, BrinselFunction &out);
  // Calls func with the parameters it declares: (), (object), (object, initializer) or (object,
  // initializer, text). A function that declares more is reported and not called; a failed
  // call is logged with handler_text.
  static void call(const BrinselFunction &func, vxgui::Object *obj, int initializer, const char *text,
    const char *handler_text);

  // Names: bind replaces the function a name had; find gives null for a name not bound.
  void bind(const char *name, const BrinselFunction &func);
  const BrinselFunction *find(const char *name) const;
  bool has(const char *name) const { return find(name) != nullptr; }
  // Drops every name and every queued call.
  void clear();

  // Runs call(obj) now, or queues it while this thread holds the lock of scene (obj's scene
  // when scene is null). A queued call whose object dies before it runs is dropped.
  void raise(vxgui::ObjScene *scene, vxgui::Object *obj, Call call);
  // The queued calls, in the order raised; calls raised meanwhile run too. The host calls it
  // with no scene lock held (after act).
  void runRaised();
  size_t raisedCount() const { return raised.size(); }
  void dropRaised() { raised.clear(); }

private:
  struct Raised
  {
    vxgui::ObjHandle object;
    bool hasObject;
    Call call;
  };
  std::map<std::string, BrinselFunction> names;
  std::deque<Raised> raised;
};
} // namespace vxguibs
