/*
 * Answers picture and texture requests from tables the test fills and counts the references given
 * out. A request is either answered at once or queued in `pending` with its callback, and the test
 * then ends the queue from its oldest entry. A picture and its texture are counted apart:
 * get_picture and free_picture work on the picture's count, acquire and release on the texture's.
 * Sources nest, so they must be destroyed in the reverse order of their creation for the right
 * previous one to be put back.
 */
#include <guiTestPictureSource.h>

namespace vxgui_test
{
TestPictureSource::TestPictureSource() : prev(vxgui::set_gui_picture_source(this))
{
  // The stub starts with one reference of the source's own, which liveRefs takes off again.
  textures[STUB_TEX] = Texture{"stub", Point2(1, 1), true, 1};
}

TestPictureSource::~TestPictureSource()
{
  // Loads still running end as failed (as a picture manager shutting down cancels them), so
  // the elements they hold go.
  while (failNext())
  {}
  // Done after the failures, so their callbacks still run with this source installed.
  vxgui::set_gui_picture_source(prev);
}

int TestPictureSource::addPicture(const std::string &name, float w, float h, bool deferred, Point2 uv0, Point2 uv1)
{
  // Both ids follow from the position: the third picture gets 1002 and texture 502.
  int n = int(pictures.size());
  pictures.push_back(Picture{name, 1000 + n, 500 + n, Point2(w, h), uv0, uv1, deferred});
  textures[500 + n] = Texture{name, Point2(w, h), true};
  return 1000 + n;
}

int TestPictureSource::addTexture(const std::string &name, float w, float h)
{
  int id = get_managed_texture_id(name.c_str());
  if (id == -1)
    id = nextTexture++;
  // A name that is already registered keeps its id and reference count, so its size can be given
  // after elements have asked for it.
  textures[id] = Texture{name, Point2(w, h), true, textures.count(id) ? textures[id].refs : 0};
  return id;
}

TestPictureSource::Picture *TestPictureSource::byId(int pid)
{
  for (Picture &p : pictures)
    if (p.pid == pid)
      return &p;
  return nullptr;
}

bool TestPictureSource::get_picture(const char *name, int &pid, int &tid, Point2 *uv0, Point2 *uv1, Point2 *size,
  done_cb_t cb, void *arg)
{
  pid = tid = -1;
  requests.push_back(name ? name : "");
  Picture *p = nullptr;
  // The loop runs to the end, so among pictures with the same name the last added is used.
  for (Picture &q : pictures)
    if (name && q.name == name)
      p = &q;
  // With a callback, true means the answer is final and the callback will not run; here that
  // answer is the two ids left at -1. Without one, false reports the failure.
  if (!p)
    return cb != nullptr;
  // Taken before the load ends: failNext gives it back, while completeNext leaves it with the
  // requester.
  p->refs++;
  if (p->deferred && !p->loaded && cb)
  {
    pending.push_back(Pending{p->pid, cb, arg});
    tid = STUB_TEX;
    // This reference is the requester's to release; ending the load does not touch it.
    textures[STUB_TEX].refs++;
    return false;
  }
  pid = p->pid;
  tid = p->tid;
  if (uv0)
    *uv0 = p->uv0;
  if (uv1)
    *uv1 = p->uv1;
  if (size)
    *size = p->size;
  return true;
}

bool TestPictureSource::completeNext()
{
  if (pending.empty())
    return false;
  Pending l = pending.front();
  // Removed before the callback runs, because the callback may request pictures and so change
  // `pending`.
  pending.erase(pending.begin());
  Picture *p = byId(l.pid);
  p->loaded = true;
  l.cb(p->pid, p->tid, &p->uv0, &p->uv1, &p->size, l.arg);
  return true;
}

void TestPictureSource::completeAll()
{
  // Loads queued by the callbacks themselves are completed too.
  while (completeNext())
  {}
}

bool TestPictureSource::failNext()
{
  if (pending.empty())
    return false;
  Pending l = pending.front();
  pending.erase(pending.begin());
  if (Picture *p = byId(l.pid))
    p->refs--;
  l.cb(-1, -1, nullptr, nullptr, nullptr, l.arg);
  return true;
}

void TestPictureSource::free_picture(int pid)
{
  Picture *p = byId(pid);
  // Counted instead of decremented, so the count stays at 0 or above and the test can detect the
  // extra release.
  if (!p || p->refs <= 0)
  {
    badReleases++;
    return;
  }
  p->refs--;
}

bool TestPictureSource::get_picture_size(int pid, Point2 &size)
{
  Picture *p = byId(pid);
  if (!p)
    return false;
  size = p->size;
  return true;
}

int TestPictureSource::get_picture_tex_and_uv(int pid, Point2 &uv0, Point2 &uv1)
{
  Picture *p = byId(pid);
  if (!p)
    return -1;
  uv0 = p->uv0;
  uv1 = p->uv1;
  return p->tid;
}

int TestPictureSource::get_managed_texture_id(const char *name)
{
  for (const auto &t : textures)
    if (name && t.second.name == name)
      return t.first;
  return -1;
}

int TestPictureSource::add_managed_texture(const char *name, TextureFactory *)
{
  int id = get_managed_texture_id(name);
  if (id != -1)
    return id;
  id = nextTexture++;
  textures[id] = Texture{name ? name : "", Point2(0, 0), false};
  return id;
}

bool TestPictureSource::acquire_managed_texture(int tid, Point2 &size)
{
  auto it = textures.find(tid);
  size = Point2(0, 0);
  // A texture that was registered by name but never given a size has `exists` false: it fails with
  // size 0 and no reference.
  if (it == textures.end() || !it->second.exists)
    return false;
  it->second.refs++;
  size = it->second.size;
  return true;
}

void TestPictureSource::release_managed_texture(int tid)
{
  auto it = textures.find(tid);
  if (it == textures.end() || it->second.refs <= 0)
  {
    badReleases++;
    return;
  }
  it->second.refs--;
}

int TestPictureSource::get_managed_texture_refcount(int tid)
{
  auto it = textures.find(tid);
  return it == textures.end() ? -1 : it->second.refs;
}

void TestPictureSource::unregister_managed_texture(int tid)
{
  unregistered.push_back(tid);
  // The count goes with the entry, so a later release of this id adds to badReleases.
  textures.erase(tid);
}

int TestPictureSource::pictureRefs(int pid) const
{
  for (const Picture &p : pictures)
    if (p.pid == pid)
      return p.refs;
  return 0;
}

int TestPictureSource::textureRefs(int tid) const
{
  auto it = textures.find(tid);
  return it == textures.end() ? 0 : it->second.refs;
}

int TestPictureSource::liveRefs() const
{
  int n = 0;
  for (const Picture &p : pictures)
    n += p.refs;
  // Example: one pending deferred request gives 1 for the picture and 2 - 1 for the stub, 2 in
  // all. It is 0 again once both are given back.
  for (const auto &t : textures)
    n += t.first == STUB_TEX ? t.second.refs - 1 : t.second.refs;
  return n;
}

int TestPictureSource::pictureId(const std::string &name) const
{
  for (const Picture &p : pictures)
    if (p.name == name)
      return p.pid;
  return -1;
}

int TestPictureSource::textureId(const std::string &name) const
{
  for (const auto &t : textures)
    if (t.second.name == name)
      return t.first;
  return -1;
}
} // namespace vxgui_test
