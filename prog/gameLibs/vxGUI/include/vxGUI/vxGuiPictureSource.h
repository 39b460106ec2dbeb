#pragma once
// The picture and texture managers as the render elements reach them, behind one interface, so
// that a test can hand out named pictures of sizes it chooses and complete loads when it wants.
// By default the calls go to PictureManager and the managed texture table; a load the picture
// manager finishes on one of its job threads is handed to the main thread (a delayed action),
// where the elements' completion runs.
//
// Threads: the main thread.
#include <math/vx_point.h>

class TextureFactory;

namespace vxgui
{
class IGuiPictureSource
{
public:
  // The end of a load that did not finish at once: the ids (-1 when it failed), the picture's
  // corners in its texture and its pixel size (null when it failed).
  typedef void (*done_cb_t)(int pic_id, int tex_id, const Point2 *uv0, const Point2 *uv1, const Point2 *size, void *arg);

  // A picture by name (a texture, "atlas#picture", a vector request "name:W:H:K" ...), with one
  // reference for the caller. True when the outputs are final; with a callback, false when the
  // result comes later through it (the outputs then hold what may be drawn meanwhile).
  virtual bool get_picture(const char *name, int &pic_id, int &tex_id, Point2 *uv0, Point2 *uv1, Point2 *size, done_cb_t cb,
    void *arg) = 0;
  virtual void free_picture(int pic_id) = 0;
  // The pixel size; false for an unknown id.
  virtual bool get_picture_size(int pic_id, Point2 &size) = 0;
  // The texture and the picture's corners in it.
  virtual int get_picture_tex_and_uv(int pic_id, Point2 &uv0, Point2 &uv1) = 0;

  // Managed textures by name: the id (-1 when unknown), registration (with a factory, or the
  // default one for null), a reference (true with the texture's size when a texture came), its
  // release, the reference count and the removal of a name nobody holds.
  virtual int get_managed_texture_id(const char *name) = 0;
  virtual int add_managed_texture(const char *name, TextureFactory *factory) = 0;
  virtual bool acquire_managed_texture(int tex_id, Point2 &size) = 0;
  virtual void release_managed_texture(int tex_id) = 0;
  virtual int get_managed_texture_refcount(int tex_id) = 0;
  virtual void unregister_managed_texture(int tex_id) = 0;

protected:
  ~IGuiPictureSource() = default;
};

struct GuiContext;

// The picture source the elements use: the current context's (the picture manager's unless one
// was set), or a given context's.
IGuiPictureSource &gui_picture_source();
IGuiPictureSource &gui_picture_source(GuiContext &ctx);
// Puts a picture source in the current context's place (null: the picture manager's again);
// returns the one before (null for the picture manager's).
IGuiPictureSource *set_gui_picture_source(IGuiPictureSource *source);
} // namespace vxgui
