// Pictures named by properties: loading (synchronously, or for an owner element asynchronously,
// the owner kept alive meanwhile), releasing, font textures, animation frames, the texture
// hook; and the picture loader hook the scene's cursors use.
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace vxgui
{
namespace
{
// Resolves picture names into counted references and gives those references back. load_gui_picture
// takes one of two ways: names with '#' and references with an owner go to the picture source,
// other names to the managed texture table. With an owner the load may end later, in
// picture_loaded, which replaces what the reference holds and has the owner update its scale. A
// reference holds either a picture or a bare texture, and release_gui_picture tells them apart by
// pictureId. The texture hook and the cursor picture loader are globals shared by all contexts.
TextureFactory *tex_hook_factory = nullptr;
void *tex_hook_data = nullptr;
IGuiPictureLoader *picture_loader = nullptr;

void store_size(PictureRef *ref, const Point2 *size)
{
  ref->size[0] = size ? fabsf(size->x) : 0;
  ref->size[1] = size ? fabsf(size->y) : 0;
}

// A picture reference that came back but is not kept: a picture, or the stand-in texture a
// deferred load hands out.
void drop_new(IGuiPictureSource &src, int pid, int tid)
{
  // A picture stands for its texture too, so only one of the two is given back.
  if (pid != -1)
    src.free_picture(pid);
  else if (tid != -1)
    src.release_managed_texture(tid);
}

// A load that ends later ends in the context it was asked in: the picture it replaces goes back
// to that context's source, whoever's turn it is when the load ends.
struct PendingPicture
{
  // Points into the owner element, which the reference taken in load_gui_picture keeps alive until
  // picture_loaded has run.
  PictureRef *ref;
  GuiContext *ctx;
};

void picture_loaded(int pid, int tid, const Point2 *, const Point2 *, const Point2 *size, void *arg)
{
  PendingPicture *pending = static_cast<PendingPicture *>(arg);
  PictureRef *ref = pending->ref;
  // The scope must be in place before release_gui_picture, which asks the current context for its
  // source.
  GuiContextScope scope(*pending->ctx);
  delete pending;
  IRenderElem *owner = ref->owner;
  release_gui_picture(ref);
  ref->pictureId = pid;
  ref->textureId = tid;
  store_size(ref, size);
  if (owner)
  {
    owner->updatePictureScale();
    // This comes last, as it may drop the final reference to the element that ref lives in.
    owner->delRef();
  }
}

bool has_svg_ext(const char *name)
{
  // The length check keeps the pointer from going before the start of names shorter than four
  // characters.
  size_t n = strlen(name);
  return n >= 4 && !strcasecmp(name + n - 4, ".svg");
}

// One integer conversion (flags and width allowed) and no other '%' than "%%".
bool is_frame_format(const char *f)
{
  // "fire_%03d" and "100%%_%d" pass; "a%d_%d" has two conversions, "%s" takes no integer, and
  // "%ld" fails on its length modifier.
  int conversions = 0;
  for (const char *p = f; *p; p++)
  {
    if (*p != '%')
      continue;
    if (p[1] == '%')
    {
      p++;
      continue;
    }
    p++;
    // strchr also finds the closing zero, so the end of the text has to be tested first.
    while (*p && strchr("-+ 0#", *p))
      p++;
    while (*p >= '0' && *p <= '9')
      p++;
    if (!*p || !strchr("diuxXo", *p))
      return false;
    conversions++;
  }
  return conversions == 1;
}
} // namespace

// Returns true when the reference was changed, even if the new load failed and left it empty.
// False means the same picture is still held, or that a null name or null reference gave nothing
// to load.
bool load_gui_picture(const char *name, PictureRef *ref, int *blend_mode, const int svg_size[2])
{
  if (blend_mode)
    *blend_mode = 1;
  if (!ref)
    return false;
  if (!name)
  {
    release_gui_picture(ref);
    ref->size[0] = ref->size[1] = 0;
    return false;
  }
  // Leading marks are not part of the name; '!' also asks for blend mode 2. Only a '#' further in,
  // as in "atlas#name", sends the name to the picture source below.
  for (; *name == '!' || *name == '#' || *name == '@'; name++)
    if (*name == '!' && blend_mode)
      *blend_mode = 2;

  char vector_name[1024];
  if (svg_size && svg_size[0] && svg_size[1] && has_svg_ext(name))
  {
    // "icon.svg" at 32 by 32 becomes "icon.svg:32:32:K"; a result too long for the buffer is
    // dropped and the plain name used.
    int n = snprintf(vector_name, sizeof(vector_name), "%s:%d:%d:K", name, svg_size[0], svg_size[1]);
    if (n > 0 && n < int(sizeof(vector_name)))
      name = vector_name;
  }

  IGuiPictureSource &src = gui_picture_source();
  IRenderElem *owner = ref->owner;
  if (owner || strchr(name, '#'))
  {
    int pid = -1, tid = -1;
    Point2 uv0(0, 0), uv1(1, 1), size(0, 0);
    PendingPicture *pending = nullptr;
    if (owner)
    {
      // Taken before the request, as the load may outlast every other holder of the element. It is
      // dropped once: below when the picture is ready at once, otherwise in picture_loaded.
      owner->addRef();
      pending = new PendingPicture{ref, &gui_context()};
    }
    bool ready = src.get_picture(name, pid, tid, &uv0, &uv1, &size, owner ? picture_loaded : nullptr, pending);
    if (owner && ready)
    {
      delete pending;
      owner->delRef();
    }
    // With no owner there is nobody to tell when a deferred load ends, so a picture not ready now
    // counts as none.
    if (!owner && !ready)
      pid = tid = -1;
    // The request brought a second reference to what is already held; that extra one goes back and
    // the old one stays.
    if (pid == ref->pictureId && tid == ref->textureId)
    {
      drop_new(src, pid, tid);
      return false;
    }
    release_gui_picture(ref);
    ref->pictureId = pid;
    ref->textureId = tid;
    // Until a deferred load ends the size is zero, which makes scale_by_picture_size give zero
    // fractions.
    store_size(ref, ready ? &size : nullptr);
    return true;
  }

  int id = src.get_managed_texture_id(name);
  if (id == -1)
    id = src.add_managed_texture(name, tex_hook_factory);
  if (id == ref->textureId && ref->pictureId == -1)
    return false;
  Point2 size(0, 0);
  // The new texture is acquired before the old reference is released; if that fails the reference
  // ends up empty.
  bool got = id != -1 && src.acquire_managed_texture(id, size);
  release_gui_picture(ref);
  ref->textureId = got ? id : -1;
  store_size(ref, got ? &size : nullptr);
  return true;
}

bool read_picture_prop(Object *obj, int image_prop, int svg_size_prop, PictureRef *ref, int *blend_mode)
{
  int svg[2] = {0, 0};
  if (const char *s = obj->finalProps().getStr(svg_size_prop))
  {
    float v[4];
    int n = parse_coord_list(obj->scene ? obj->scene->calc : nullptr, obj, s, v);
    if (n >= 1 && v[0] != COORD_INVALID)
    {
      svg[0] = int(v[0] + 0.5f);
      // A single value serves both sides: "32" asks for 32 by 32. Sizes left at zero make
      // load_gui_picture use the name unchanged.
      svg[1] = n >= 2 && v[1] != COORD_INVALID ? int(v[1] + 0.5f) : svg[0];
    }
  }
  return load_gui_picture(obj->finalProps().getStr(image_prop), ref, blend_mode, svg);
}

// Gives back what the reference holds and resets both ids, so a second call does nothing. The
// stored size and the owner stay as they are.
void release_gui_picture(PictureRef *ref)
{
  if (!ref)
    return;
  IGuiPictureSource &src = gui_picture_source();
  if (ref->pictureId != -1)
  {
    src.free_picture(ref->pictureId);
    ref->pictureId = -1;
  }
  else if (ref->textureId != -1)
  {
    src.release_managed_texture(ref->textureId);
    // A texture nobody uses any more also leaves the table, so a later load by that name registers
    // it anew.
    if (src.get_managed_texture_refcount(ref->textureId) == 0)
      src.unregister_managed_texture(ref->textureId);
  }
  ref->textureId = -1;
}

bool load_texture_by_name(const char *name, int *texture_id)
{
  PictureRef r;
  // The temporary reference starts with the caller's texture, so load_gui_picture can compare with
  // it and release it when it is replaced.
  r.textureId = *texture_id;
  if (!load_gui_picture(name, &r, nullptr, nullptr))
    return false;
  // A picture ("atlas#name") is kept as a reference of its texture alone.
  if (r.pictureId != -1)
  {
    IGuiPictureSource &src = gui_picture_source();
    Point2 unused;
    // The texture needs its own reference before the picture is freed, since until then only the
    // picture holds it.
    if (r.textureId != -1 && !src.acquire_managed_texture(r.textureId, unused))
      r.textureId = -1;
    src.free_picture(r.pictureId);
  }
  *texture_id = r.textureId;
  return true;
}

// Loads the frames of an animation, numbered from 0, into parallel arrays. The name must start
// with '#' and pass is_frame_format, because it is used as a format with one integer; otherwise
// the count is 0, all former frames are freed and the result is false. max_size gets the largest
// width and height among the frames.
bool load_frame_pictures(int image_prop, int count_prop, int fps_prop, int *count, int *fps, Tab<int> &tex_ids,
  Tab<int> &pic_ids, const StProps &props, float max_size[2])
{
  IGuiPictureSource &src = gui_picture_source();
  int n = props.getInt(count_prop, 24), rate = props.getInt(fps_prop, 24);
  const char *image = props.getStr(image_prop);
  if (!image || image[0] != '#')
    n = rate = 0;
  else if (!is_frame_format(image + 1))
  {
    logerr("animation frames '%s': the name needs one integer conversion and no other '%%'", image);
    n = rate = 0;
  }
  else
  {
    n = n < 1 ? 1 : n > 1024 ? 1024 : n;
    rate = rate < 1 ? 1 : rate > 240 ? 240 : rate;
  }
  // Frames beyond the new count are freed before the arrays shrink and lose their ids: going from
  // 24 to 10 frees 10 to 23.
  for (int64_t i = n; i < pic_ids.size(); i++)
    if (pic_ids[i] != -1)
      src.free_picture(pic_ids[i]);
  int64_t old = pic_ids.size();
  pic_ids.resize(n);
  tex_ids.resize(n);
  for (int64_t i = old; i < n; i++)
    pic_ids[i] = tex_ids[i] = -1;
  *count = n;
  *fps = rate;
  max_size[0] = max_size[1] = 0;
  if (!n)
    return false;
  char name[1024];
  for (int i = 0; i < n; i++)
  {
    snprintf(name, sizeof(name), image + 1, i);
    int pid = -1, tid = -1;
    Point2 size(0, 0);
    if (!src.get_picture(name, pid, tid, nullptr, nullptr, &size, nullptr, nullptr))
      pid = tid = -1;
    // The old frame goes only after the new one was requested, so a frame that did not change
    // stays referenced throughout.
    if (pic_ids[i] != -1)
      src.free_picture(pic_ids[i]);
    pic_ids[i] = pid;
    tex_ids[i] = tid;
    max_size[0] = fmaxf(max_size[0], fabsf(size.x));
    max_size[1] = fmaxf(max_size[1], fabsf(size.y));
  }
  return true;
}

// The factory is used for textures registered from now on; data is only stored and handed back by
// get_picture_tex_hook_data.
void set_picture_tex_hook(TextureFactory *factory, void *data)
{
  tex_hook_factory = factory;
  tex_hook_data = data;
}
void *get_picture_tex_hook_data() { return tex_hook_data; }
void release_picture_tex_hook()
{
  tex_hook_data = nullptr;
  tex_hook_factory = nullptr;
}

// Returns the loader that was set before, so the caller can put it back.
IGuiPictureLoader *set_gui_picture_loader(IGuiPictureLoader *loader)
{
  IGuiPictureLoader *prev = picture_loader;
  picture_loader = loader;
  return prev;
}

bool load_gui_picture(const char *name, GuiPicture &out, int &draw_mode, int &extra)
{
  return picture_loader && name && picture_loader->loadPicture(name, out, draw_mode, extra);
}

// The picture is reset even when no loader is set.
void release_gui_picture(GuiPicture &pic)
{
  if (picture_loader)
    picture_loader->releasePicture(pic);
  pic = GuiPicture();
}
} // namespace vxgui
