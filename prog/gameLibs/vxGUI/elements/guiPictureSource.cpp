// The elements' picture source: PictureManager and the managed texture table unless the context
// names another. A load that ends on a job thread is handed to the main thread.
#include <vxGUI/vxGuiContext.h>
#include <vxGUI/vxGuiPictureSource.h>

#include <3d/vx_baseTexture.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texMgr.h>
#include <util/vx_delayedAction.h>

namespace vxgui
{
namespace
{
// The end of a queued load, carried from the picture manager's thread to the main thread.
struct PendingLoad
{
  // The callback and its argument must stay the first two fields, in this order: get_picture fills
  // them by position.
  IGuiPictureSource::done_cb_t cb;
  void *arg;
  int picId = -1, texId = -1;
  bool ok = false;
  Point2 uv0, uv1, size;
};

void finish_on_main(void *p)
{
  PendingLoad *l = static_cast<PendingLoad *>(p);
  // A failed load reaches the callback as ids of -1 and null pointers, which picture_loaded stores
  // as an empty reference of size zero.
  if (l->ok)
    l->cb(l->picId, l->texId, &l->uv0, &l->uv1, &l->size, l->arg);
  else
    l->cb(-1, -1, nullptr, nullptr, nullptr, l->arg);
  delete l;
}

void load_done(PictureId pid, TextureId tid, const Point2 *uv0, const Point2 *uv1, const Point2 *size, void *arg)
{
  PendingLoad *l = static_cast<PendingLoad *>(arg);
  l->picId = pid;
  l->texId = tid;
  // All three pointers have to be there for the load to count as done.
  l->ok = uv0 && uv1 && size;
  if (l->ok)
  {
    // The values are copied, because the pointers belong to the caller and the callback runs after
    // this function has returned.
    l->uv0 = *uv0;
    l->uv1 = *uv1;
    l->size = *size;
  }
  // From here the record belongs to finish_on_main, which deletes it.
  add_delayed_callback(finish_on_main, l, "gui picture loaded");
}

class ManagerSource final : public IGuiPictureSource
{
public:
  // Replaces the caller's callback with load_done, so that the caller is called on the main
  // thread. Without a callback nothing is allocated or queued.
  bool get_picture(const char *name, int &pid, int &tid, Point2 *uv0, Point2 *uv1, Point2 *size, done_cb_t cb,
    void *arg) override
  {
    PendingLoad *pending = cb ? new PendingLoad{cb, arg} : nullptr;
    bool final = PictureManager::get_picture(name, pid, tid, uv0, uv1, size, pending ? load_done : nullptr, pending);
    // A final answer brings no callback, so the record is freed here; otherwise load_done still
    // needs it.
    if (final || !pending)
      delete pending;
    return final;
  }
  void free_picture(int pid) override { PictureManager::free_picture(pid); }
  bool get_picture_size(int pid, Point2 &size) override
  {
    Point2 tex_size;
    return PictureManager::get_picture_size(pid, tex_size, size);
  }
  int get_picture_tex_and_uv(int pid, Point2 &uv0, Point2 &uv1) override
  {
    return PictureManager::get_picture_tex_and_uv(pid, uv0, uv1);
  }
  // The leading :: matters in these wrappers: without it the call would find the method itself and
  // recurse.
  int get_managed_texture_id(const char *name) override { return ::get_managed_texture_id(name); }
  int add_managed_texture(const char *name, TextureFactory *f) override { return ::add_managed_texture(name, f); }
  bool acquire_managed_texture(int id, Point2 &size) override
  {
    BaseTexture *t = ::acquire_managed_texture(id);
    TextureInfo info;
    size = t && t->getinfo(info) ? Point2(info.w, info.h) : Point2(0, 0);
    // Success depends on the texture alone; one whose info cannot be read still returns true, with
    // size 0 by 0.
    return t != nullptr;
  }
  void release_managed_texture(int id) override { ::release_managed_texture(id); }
  int get_managed_texture_refcount(int id) override { return ::get_managed_texture_refcount(id); }
  void unregister_managed_texture(int id) override { ::unregister_managed_texture(id); }
};

ManagerSource manager_source;
} // namespace

IGuiPictureSource &gui_picture_source(GuiContext &ctx) { return ctx.pictureSource ? *ctx.pictureSource : manager_source; }
IGuiPictureSource &gui_picture_source() { return gui_picture_source(gui_context()); }

// Null selects the built-in source, and the built-in source itself is stored as null. The former
// value is returned, so passing it back restores it. References are released through the source
// set at that moment, so those taken from the old one should be released before the switch.
IGuiPictureSource *set_gui_picture_source(IGuiPictureSource *source)
{
  GuiContext &ctx = gui_context();
  IGuiPictureSource *prev = ctx.pictureSource;
  ctx.pictureSource = source == &manager_source ? nullptr : source;
  return prev;
}
} // namespace vxgui
