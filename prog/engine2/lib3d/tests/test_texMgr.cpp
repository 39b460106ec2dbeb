// The managed texture table on one thread: ids and names, acquire and release against a
// recording factory, counts that never go below zero, removal, tags, load states, the dump,
// the walks over loaded textures, packed names and the device reset procedures.
#include <3d/vx_createTex.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMgr.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fakeTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <string>
#include <vector>

using textest::FakeBuffer;
using textest::FakeFactory;
using textest::FakeTexture;

namespace
{
// Factories live as long as the table's records may name them: to the end of the process.
FakeFactory &new_factory()
{
  // Holds pointers, so when the vector grows only the pointers move and references handed out
  // earlier stay valid.
  static std::vector<std::unique_ptr<FakeFactory>> all;
  all.push_back(std::make_unique<FakeFactory>());
  return *all.back();
}

// Joins the recorded calls with ", "; an empty record gives an empty string, so a test can compare
// a whole call history, order included, at once.
std::string joined(const std::vector<std::string> &v)
{
  std::string s;
  for (auto &x : v)
    s += (s.empty() ? "" : ", ") + x;
  return s;
}
std::string id_s(TextureId id) { return std::to_string(id); }

// The table is global and set up once for the process. Tests share it, so each one uses its own
// name prefix and unregisters what it added.
struct InitOnce
{
  InitOnce() { init_managed_textures(); }
};
// The local static is constructed on the first call only; tests that use the table start with this
// call and so do not depend on another test for the setup.
void init() { static InitOnce once; }
} // namespace

// Runs first: the ids are those of a fresh table.
TEST(TexMgr, IdsNamesAndRemovalOfAFreshTable)
{
  init();
  VxLogCapture log;
  // An id is the record index times two plus a quality bit. The first free record is 1 and quality
  // -1 picks the default, here 1, so the id is 1 * 2 + 1 = 3.
  TextureId id = add_managed_texture("ui/a.ddsx?Q1", nullptr, -1);
  EXPECT_EQ(id, 3) << "record 0 is the placeholder";
  EXPECT_EQ(get_managed_texture_id("UI/A.DDSX", -1), 3);
  // The "<" mark asks for the reduced quality, bit 0, and ">" for the full one, bit 1: the same
  // record answers as 2 or 3.
  EXPECT_EQ(get_managed_texture_id("ui/a.ddsx?<", -1), 2);
  EXPECT_EQ(get_managed_texture_id("ui/a.ddsx?>", -1), 3);
  EXPECT_STREQ(get_managed_texture_name(3), "ui/a.ddsx?Q1");
  EXPECT_STREQ(get_managed_texture_name(0), "fake texture with id == 0");

  // The default factory finds no file: no texture, but the reference is counted.
  EXPECT_EQ(acquire_managed_texture(id), nullptr);
  EXPECT_TRUE(log.has("missing texture 'ui/a.ddsx?Q1'"));
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 1);
  // False means the record still exists, marked as removed. It goes with its last reference, so
  // the release further down is still owed.
  EXPECT_FALSE(unregister_managed_texture(id)) << "still referenced: deferred";
  EXPECT_EQ(get_managed_texture_name(id), nullptr) << "a removed record has no name to give";

  log.clear();
  EXPECT_EQ(acquire_managed_texture(id), nullptr);
  EXPECT_TRUE(log.hasExactly("[TEXMGR] trying to get removed tex 1 (ui/a.ddsx?Q1)"));
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 1) << "a refused acquire takes no reference";

  // The name stays taken until that last reference is gone; a second record under the same name
  // would make lookups ambiguous.
  EXPECT_EQ(add_managed_texture("ui/a.ddsx"), BAD_TEXTUREID);
  EXPECT_TRUE(log.has("adding texture ui/a.ddsx that wasnt properly removed"));

  release_managed_texture(id);
  // -1 stands for "no such record", unlike 0, which is a live record without references.
  EXPECT_EQ(get_managed_texture_refcount(id, 2), -1) << "the last release freed the record";
  EXPECT_EQ(get_managed_texture_id("ui/a.ddsx"), BAD_TEXTUREID);
  EXPECT_EQ(add_managed_texture("ui/b.ddsx"), 3) << "the freed record is reused";
  EXPECT_TRUE(unregister_managed_texture(3));
}

TEST(TexMgr, NamesAreNormalisedForLookupAndKeptAsRegistered)
{
  init();
  // The name is normalised for comparison: case, slash direction, doubled slashes, "./", "..",
  // outer blanks and the suffix do not count, but the extension does, so "k.ddsx" does not find
  // "k.dds".
  struct Case
  {
    const char *registered, *lookup;
    // -1 lets the marks in the name decide, or else the default quality; 0 or 1 overrides the
    // marks, and 2 is refused.
    int quality;   // of the lookup
    int expectBit; // -1: not found
  } cases[] = {
    {"norm/Tex_A.dds?Q1", "norm/tex_a.dds", -1, 1},
    {"norm/b.dds", "NORM\\B.DDS", -1, 1},
    {"norm/c.dds", "norm//c.dds", -1, 1},
    {"norm/d.dds", "./norm/d.dds", -1, 1},
    {"norm/e.dds", "norm/x/../e.dds", -1, 1},
    {"norm/f.dds", "  norm/f.dds ", -1, 1},
    {"norm/g.dds", "norm/g.dds?<", -1, 0},
    {"norm/h.dds", "norm/h.dds?<>", -1, 1}, // ">" wins
    {"norm/i.dds", "norm/i.dds?>", 0, 0},   // an explicit quality beats the mark
    {"norm/j.dds", "norm/j.dds", 2, -1},    // above 1: none
    {"norm/k.dds", "norm/k.ddsx", -1, -1},
  };
  for (const Case &c : cases)
  {
    TextureId id = add_managed_texture(c.registered, &new_factory());
    ASSERT_GE(id, 2) << c.registered;
    TextureId got = get_managed_texture_id(c.lookup, c.quality);
    if (c.expectBit < 0)
      EXPECT_EQ(got, BAD_TEXTUREID) << c.lookup;
    else
      EXPECT_EQ(got, (id & ~1) | c.expectBit) << c.lookup;
    // The name comes back as it was first registered, suffix and capitals included, although
    // lookups work on the normalised form.
    EXPECT_STREQ(get_managed_texture_name(id), c.registered);
    // Registering the other spelling finds the same record.
    if (c.expectBit >= 0)
    {
      // Shifting out the quality bit compares records, not ids; a duplicate record would show as
      // another index.
      EXPECT_EQ(add_managed_texture(c.lookup, nullptr, 1) >> 1, id >> 1) << c.lookup;
    }
    // One call is enough although the name was added twice: registrations are not counted, only
    // references are.
    EXPECT_TRUE(unregister_managed_texture(id));
  }
  EXPECT_EQ(add_managed_texture(nullptr), BAD_TEXTUREID);
  EXPECT_EQ(add_managed_texture(""), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_id(nullptr), BAD_TEXTUREID);
  EXPECT_EQ(add_managed_texture("norm/q.dds", nullptr, 2), BAD_TEXTUREID);
}

TEST(TexMgr, NamesWithAnInvalidSuffixAreRefused)
{
  init();
  VxLogCapture log;
  const char *bad[] = {"a.dds?Fl", "b.dds?H1", "c.dds?B1234"};
  // Adding with a factory, adding with a texture and looking up must refuse the same names, or a
  // name could be found that was never accepted.
  for (const char *name : bad)
  {
    EXPECT_EQ(add_managed_texture(name, &new_factory()), BAD_TEXTUREID) << name;
    EXPECT_EQ(add_managed_texture_basetex(name, nullptr), BAD_TEXTUREID) << name;
    EXPECT_EQ(get_managed_texture_id(name), BAD_TEXTUREID) << name;
  }
  EXPECT_TRUE(log.hasExactly("invalid file string <a.dds?Fl> at 7"));
  EXPECT_TRUE(log.hasExactly("invalid file string <b.dds?H1> at 6"));
  // No shared record stands for them: an empty name is no name.
  EXPECT_EQ(add_managed_texture("?Q1"), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_id(""), BAD_TEXTUREID);
}

TEST(TexMgr, AcquireCreatesOnceAndTheLastReleaseGivesTheResourceBack)
{
  init();
  FakeFactory &f = new_factory();
  // Live textures are compared with the count at the start, so whatever exists already does not
  // matter.
  int alive0 = FakeTexture::alive();
  TextureId full = add_managed_texture("acq/a.dds", &f, 1);
  // Both ids name one record and differ in the low bit only; their references are counted apart,
  // but they share the resource.
  TextureId reduced = make_managed_texture_id(full, 0);
  ASSERT_EQ(reduced, full - 1);

  BaseTexture *t = acquire_managed_texture(full);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(acquire_managed_texture(reduced), t);
  EXPECT_EQ(acquire_managed_res(full), t);
  EXPECT_EQ(f.created, 1);
  // The second argument selects the count: 2 is both qualities together, 1 and 0 are one quality
  // each, and -1 is the quality of the id itself. Two acquires of the full id and one of the
  // reduced give 3, 2 and 1.
  EXPECT_EQ(get_managed_texture_refcount(full, 2), 3);
  EXPECT_EQ(get_managed_texture_refcount(full, 1), 2);
  EXPECT_EQ(get_managed_texture_refcount(full, 0), 1);
  EXPECT_EQ(get_managed_texture_refcount(reduced, -1), 1) << "the id's own quality";
  EXPECT_TRUE(check_managed_texture_loaded(full, 1));
  EXPECT_EQ(FakeTexture::alive(), alive0 + 1);

  // The full references go first, so that between the second and third release only a reduced one
  // is left and the factory is told of the lower demand.
  release_managed_texture(full);
  release_managed_texture(full);
  release_managed_texture(reduced);
  EXPECT_EQ(get_managed_texture_refcount(full, 2), 0);
  EXPECT_EQ(FakeTexture::alive(), alive0) << "the last release gave the texture back to its factory";
  EXPECT_EQ(f.released, 1);
  EXPECT_FALSE(check_managed_texture_loaded(full, 0));
  // The factory heard each change of demand: a reduced reference beside a full one (1), only
  // reduced ones left (0), and the release.
  EXPECT_EQ(joined(f.calls()),
    "create " + id_s(full) + ", demand 1 " + id_s(reduced) + ", demand 0 " + id_s(full) + ", release " + id_s(reduced));

  // The next acquire creates it again.
  ASSERT_NE(acquire_managed_texture(reduced), nullptr);
  // Giving the texture back leaves the factory in the record, so the texture can be made anew.
  EXPECT_EQ(f.created, 2);
  release_managed_texture(reduced);
  EXPECT_TRUE(unregister_managed_texture(full));
  // The factory is told once that the record is gone, apart from the release of the resource.
  EXPECT_EQ(f.removedCalls, 1);
  EXPECT_EQ(FakeTexture::alive(), alive0);
}

TEST(TexMgr, AFailingFactoryLeavesTheReferenceCounted)
{
  init();
  FakeFactory &f = new_factory();
  // Makes the factory fail: 0 yields nothing, 1 a texture and 2 a buffer.
  f.makes = 0;
  TextureId id = add_managed_texture("fail/a.dds", &f);
  EXPECT_EQ(acquire_managed_texture(id), nullptr);
  // A null result still took a reference, so the caller owes a release for every acquire,
  // successful or not.
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 1);
  EXPECT_EQ(acquire_managed_texture(id), nullptr);
  EXPECT_EQ(f.created, 2) << "each acquire tries again";
  release_managed_texture(id);
  release_managed_texture(id);
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 0);
  // A failed attempt does not condemn the record: as soon as the factory delivers, the next
  // acquire succeeds.
  f.makes = 1;
  EXPECT_NE(acquire_managed_texture(id), nullptr);
  release_managed_texture(id);
  EXPECT_TRUE(unregister_managed_texture(id));
}

TEST(TexMgr, CountsNeverGoBelowZero)
{
  init();
  int alive0 = FakeTexture::alive();
  // Each case releases more than it acquired at that quality. The message names the counts found
  // before the release: "0/1" in the third case means none at the released quality 1 and one at
  // quality 0.
  struct Case
  {
    const char *what;
    int acquireQ; // -1 none
    int releaseQ;
    int releases;
    // False registers a texture of the caller's without a factory; such a record reports a single
    // count.
    bool factory;
    const char *message;
  } cases[] = {
    {"release without acquire", -1, 1, 1, true, "trying to release texture 'neg/0.dds' q1 with refcount = 0/0!"},
    {"released twice", 1, 1, 2, true, "trying to release texture 'neg/1.dds' q1 with refcount = 0/0!"},
    {"released through the other quality", 0, 1, 1, true, "trying to release texture 'neg/2.dds' q1 with refcount = 0/1!"},
    {"no factory, released twice", 1, 1, 2, false, "trying to release texture 'neg/3.dds' with refcount = 0!"},
  };
  // Gives each case a name of its own; the expected messages contain these numbers, so the order
  // of the table matters.
  int n = 0;
  for (const Case &c : cases)
  {
    VxLogCapture log;
    std::string name = "neg/" + std::to_string(n++) + ".dds";
    FakeFactory &f = new_factory();
    FakeTexture *own = c.factory ? nullptr : new FakeTexture();
    TextureId id = c.factory ? add_managed_texture(name.c_str(), &f, 1) : add_managed_texture_basetex(name.c_str(), own, 1);
    TextureId base = id & ~1;
    if (c.acquireQ >= 0)
      acquire_managed_res(base | c.acquireQ);
    for (int i = 0; i < c.releases; i++)
      release_managed_texture(base | c.releaseQ);
    EXPECT_TRUE(log.hasExactly(c.message)) << c.what << ": " << (log.lines().empty() ? "" : log.lines()[0].text);
    // An excess release clears the whole record. In the third case the reference at quality 0 is
    // dropped too, although it was never released through its own id.
    EXPECT_EQ(get_managed_texture_refcount(id, 2), 0) << c.what;
    EXPECT_EQ(get_managed_texture_refcount(id, 0), 0) << c.what;
    EXPECT_EQ(get_managed_texture_refcount(id, 1), 0) << c.what;
    if (c.factory)
    {
      // In the third case it is the excess release itself that has to hand back the texture, as no
      // proper last release follows.
      EXPECT_EQ(FakeTexture::alive(), alive0) << c.what << ": nothing the factory made is left behind";
    }
    EXPECT_TRUE(unregister_managed_texture(id)) << c.what;
    // Destroyed after the record is gone, so the table does not name a dead texture in between.
    if (own)
      own->destroy();
  }
}

TEST(TexMgr, AResourceKeptByTheHookIsGivenBackByEvictionOrAnOverRelease)
{
  init();
  int alive0 = FakeTexture::alive();
  // Returning false tells the manager to keep a resource whose last reference has gone.
  auto keep = [](D3dResource *) { return false; };
  bool (*prev)(D3dResource *) = release_unref_tex_hook;
  // The hook is global, so the previous one is put back at the end; later tests expect the last
  // release to give the texture back.
  release_unref_tex_hook = keep;
  FakeFactory &f = new_factory();
  TextureId id = add_managed_texture("keep/a.dds", &f, 1);
  BaseTexture *t = acquire_managed_texture(id);
  release_managed_texture(id);
  EXPECT_EQ(FakeTexture::alive(), alive0 + 1) << "kept while unreferenced";
  EXPECT_EQ(acquire_managed_texture(id), t) << "and handed out again";
  release_managed_texture(id);
  // Eviction hands back the unreferenced texture without asking the hook to agree, and the record
  // stays usable: the next acquire makes a new one.
  evict_managed_texture(id);
  EXPECT_EQ(FakeTexture::alive(), alive0);
  EXPECT_EQ(f.released, 1);

  acquire_managed_texture(id);
  release_managed_texture(id);
  EXPECT_EQ(FakeTexture::alive(), alive0 + 1);
  {
    VxLogCapture log;
    release_managed_texture(id); // one too many: the record forgets its factory
    EXPECT_TRUE(log.has("trying to release texture 'keep/a.dds' q1 with refcount = 0/0!"));
  }
  EXPECT_EQ(FakeTexture::alive(), alive0) << "the kept texture went back to the factory";
  {
    VxLogCapture log;
    EXPECT_EQ(acquire_managed_texture(id), nullptr);
    EXPECT_TRUE(log.has("cannot get res: d3dRes & factory is NULL!\nname=<keep/a.dds>"));
  }
  // Here the acquire took no reference, unlike one whose factory was asked and failed: with
  // neither resource nor factory it is refused outright.
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 0);
  release_unref_tex_hook = prev;
  EXPECT_TRUE(unregister_managed_texture(id));
}

TEST(TexMgr, BuffersAndTexturesAreTypedAndBuffersAreFreedToo)
{
  init();
  int alive0 = FakeTexture::alive();
  FakeFactory &f = new_factory();
  f.makes = 2;
  TextureId id = add_managed_texture("buf/a", &f);
  // The buffer is made and counted all the same; only the typed result is null. It therefore takes
  // two releases below, one for each acquire.
  EXPECT_EQ(acquire_managed_texture(id), nullptr) << "a buffer is no texture";
  D3dResource *b = acquire_managed_buffer(id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->restype(), RES3D_SBUF);
  EXPECT_EQ(get_managed_texture_refcount(id, 2), 2) << "the typed acquire keeps its reference";
  release_managed_texture(id);
  release_managed_texture(id);
  EXPECT_EQ(FakeTexture::alive(), alive0) << "an unreferenced buffer is destroyed, not forgotten";
  // A buffer does not go back through the factory's release as a texture does, so this counter
  // stays at 0 while the live count drops.
  EXPECT_EQ(f.released, 0);

  FakeFactory &g = new_factory();
  TextureId tid = add_managed_texture("buf/t", &g);
  EXPECT_EQ(acquire_managed_buffer(tid), nullptr);
  // Pays for the buffer acquire that returned null.
  release_managed_texture(tid);
  EXPECT_TRUE(unregister_managed_texture(id));
  EXPECT_TRUE(unregister_managed_texture(tid));
  EXPECT_EQ(FakeTexture::alive(), alive0);
}

TEST(TexMgr, CallerOwnedTexturesAndFactoryConflicts)
{
  init();
  VxLogCapture log;
  FakeTexture *own = new FakeTexture();
  TextureId id = add_managed_texture_basetex("own/a.dds", own);
  ASSERT_GE(id, 2);
  // The texture came with the registration, so it counts as loaded before anyone acquires it.
  EXPECT_TRUE(check_managed_texture_loaded(id, 1));
  EXPECT_EQ(acquire_managed_texture(id), own);
  release_managed_texture(id);
  EXPECT_EQ(acquire_managed_texture(id), own) << "the manager never destroys a caller's texture";
  release_managed_texture(id);
  FakeTexture *second = new FakeTexture();
  // A taken name returns the existing record and leaves its texture in place. The second texture
  // was not adopted, so the test still owns it and destroys it.
  EXPECT_EQ(register_managed_texture("own/a.dds", second) >> 1, id >> 1);
  second->destroy();
  EXPECT_TRUE(log.has("add_managed_texture_basetex: <own/a.dds> texture id already used"));
  EXPECT_EQ(acquire_managed_texture(id), own);
  release_managed_texture(id);

  FakeFactory &f1 = new_factory(), &f2 = new_factory();
  TextureId a = add_managed_texture("own/b.dds", &f1);
  log.clear();
  // The first factory stays in charge; the caller gets a valid id and learns of the conflict from
  // the log only.
  EXPECT_EQ(add_managed_texture("own/b.dds", &f2) >> 1, a >> 1);
  EXPECT_TRUE(log.has("add_managed_texture(own/b.dds), texId=" + std::to_string(a >> 1) + ": factory already set"));
  BaseTexture *t = acquire_managed_texture(a);
  EXPECT_EQ(f1.created, 1);
  EXPECT_EQ(f2.created, 0);

  // A changed resource sends the old texture to the old factory.
  FakeTexture *other = new FakeTexture();
  // Done while one reference is held: the reference stays, the old texture goes to f1, which made
  // it, and later releases go to f2.
  EXPECT_TRUE(change_managed_texture(a, other, &f2));
  EXPECT_EQ(f1.released, 1);
  EXPECT_EQ(acquire_managed_texture(a), other);
  release_managed_texture(a);
  // Drops the reference taken before the change, so two releases match two acquires and the second
  // sends the new texture to f2.
  release_managed_texture(a);
  EXPECT_EQ(f2.released, 1);
  EXPECT_FALSE(change_managed_texture(-1, nullptr, nullptr));
  (void)t;
  EXPECT_TRUE(unregister_managed_texture(a));
  EXPECT_TRUE(unregister_managed_texture(id));
  own->destroy();
}

TEST(TexMgr, UnregisteringAFactoryRemovesItsTextures)
{
  init();
  int alive0 = FakeTexture::alive();
  FakeFactory &f = new_factory();
  TextureId a = add_managed_texture("fac/a.dds", &f);
  TextureId b = add_managed_texture("fac/b.dds", &f);
  // Belongs to another factory and must outlive the call on f.
  TextureId c = add_managed_texture("fac/c.dds", &new_factory());
  BaseTexture *ta = acquire_managed_texture(a);
  BaseTexture *tb = acquire_managed_texture(b);
  // Set around one release only, to leave b loaded without references while a stays referenced:
  // the two states a record can be in when its factory goes.
  release_unref_tex_hook = [](D3dResource *) { return false; };
  release_managed_texture(b); // b keeps its texture unreferenced
  release_unref_tex_hook = [](D3dResource *) { return true; };
  unregister_factory_textures(&f);
  // The driver is not started: every record of the factory goes, referenced or not.
  EXPECT_EQ(get_managed_texture_name(a), nullptr);
  EXPECT_EQ(get_managed_texture_name(b), nullptr);
  EXPECT_STREQ(get_managed_texture_name(c), "fac/c.dds");
  EXPECT_TRUE(unregister_managed_texture(c));
  EXPECT_EQ(f.released, 0) << "without a driver nothing is handed back";
  // No factory release took place, so the test has to destroy both textures itself.
  ta->destroy();
  tb->destroy();
  EXPECT_EQ(FakeTexture::alive(), alive0);
}

TEST(TexMgr, TagsMarkWhatALookupFinds)
{
  init();
  // 17 pushes: the last changes nothing; pops restore the masks one by one.
  uint32_t masks[17];
  // Pushing tag i adds bit i to the mask: 1, 3, 7 and so on up to 0xFFFF after sixteen. An id of
  // -1 marks no texture and just returns the current mask.
  for (int i = 0; i < 17; i++)
  {
    push_tex_tag(i);
    masks[i] = mark_tex_with_cur_tags(-1);
  }
  EXPECT_EQ(masks[15], 0xFFFFu);
  EXPECT_EQ(masks[16], 0xFFFFu);
  // Sixteen pops undo seventeen pushes: the push that was refused left nothing on the stack to
  // take off.
  for (int i = 15; i >= 0; i--)
  {
    EXPECT_EQ(mark_tex_with_cur_tags(-1), masks[i]);
    pop_tex_tag();
  }
  EXPECT_EQ(mark_tex_with_cur_tags(-1), 0u);
  // Popping an empty stack changes nothing.
  pop_tex_tag();
  EXPECT_EQ(mark_tex_with_cur_tags(-1), 0u);

  FakeFactory &f = new_factory();
  TextureId a = add_managed_texture("tag/a.dds", &f), b = add_managed_texture("tag/b.dds", &f);
  // Counters are compared with their values at the start, as they belong to the shared table.
  TexTagCounters c0 = get_tex_tag_counters(5);
  push_tex_tag(5);
  // The lookup itself puts the current tags on the texture it finds. Both spellings reach the same
  // record, so it is counted once; the lookup after the pop finds nothing and has no tag to set.
  get_managed_texture_id("tag/a.dds");
  get_managed_texture_id("TAG/A.DDS");
  get_managed_texture_id("tag/b.dds");
  pop_tex_tag();
  get_managed_texture_id("tag/c.dds");
  EXPECT_EQ(get_tex_tag_counters(5).count, c0.count + 2) << "two textures, each counted once";

  acquire_managed_texture(a);
  EXPECT_EQ(get_tex_tag_counters(5).loads, c0.loads + 1) << "a's load state was raised";
  Tab<TextureId> ids;
  // True asks for loaded textures only: a was acquired, b was merely looked up.
  get_tex_ids_by_tag(5, ids, true);
  ASSERT_EQ(ids.size(), 1);
  EXPECT_EQ(ids[0] >> 1, a >> 1);
  get_tex_ids_by_tag(5, ids, false);
  // The list is filled afresh; appending to the one id already there would give 3.
  EXPECT_EQ(ids.size(), 2);

  release_managed_texture(a);
  EXPECT_TRUE(unregister_managed_texture(b));
  EXPECT_EQ(get_tex_tag_counters(5).count, c0.count + 1) << "unregistering drops the tags";
  clear_tex_tag(5);
  EXPECT_EQ(get_tex_tag_counters(5).count, c0.count);
  EXPECT_TRUE(unregister_managed_texture(a));
}

TEST(TexMgr, LoadStatesPrioritiesAndChecks)
{
  init();
  FakeFactory &f = new_factory();
  TextureId a = add_managed_texture("ld/a.dds", &f), b = add_managed_texture("ld/b.dds", &f);
  TextureId unref = add_managed_texture("ld/c.dds", &f);
  FakeTexture *ta = static_cast<FakeTexture *>(acquire_managed_texture(a));
  ASSERT_NE(ta, nullptr);
  acquire_managed_texture(b);
  EXPECT_TRUE(check_managed_texture_loaded(a, 1));
  // Acquiring raised the state to 1, which satisfies a check for 1 but not for 2.
  EXPECT_FALSE(check_managed_texture_loaded(a, 2));
  // Takes the record index, not the id, hence the shift.
  set_managed_texture_ld_state(a >> 1, 2);
  EXPECT_TRUE(check_managed_texture_loaded(a, 2));
  ta->currentQ = -1; // the driver dropped the data
  // The recorded state is still 2, but the check also asks the texture itself, and that answer
  // wins.
  EXPECT_FALSE(check_managed_texture_loaded(a, 0));
  ta->currentQ = 1;
  set_managed_texture_ld_state(a >> 1, 1);

  // The -1 at the end must be skipped: with it in the list, the check that ignores unreferenced
  // textures still returns true.
  TextureId list[] = {a, b, unref, -1};
  EXPECT_FALSE(check_managed_textures_loaded(list, 4, 1, false)) << "an unreferenced texture has no resource";
  EXPECT_TRUE(check_managed_textures_loaded(list, 4, 1, true)) << "skipped when only referenced ones count";
  // An empty list counts as loaded.
  EXPECT_TRUE(check_managed_textures_loaded(list, 0, 1, false));
  EXPECT_FALSE(check_managed_textures_loaded(list, 2, 2, true));

  EXPECT_EQ(get_managed_texture_load_prio(a), 0);
  EXPECT_TRUE(set_managed_texture_load_prio(a, 2));
  EXPECT_EQ(get_managed_texture_load_prio(a), 2);
  EXPECT_FALSE(set_managed_texture_load_prio(a, 2)) << "unchanged";
  // False covers both an unchanged priority and a factory that refuses; in the second case the old
  // priority is kept, so record and factory still agree.
  f.acceptPrio = false;
  EXPECT_FALSE(set_managed_texture_load_prio(a, 1));
  EXPECT_EQ(get_managed_texture_load_prio(a), 2);
  EXPECT_EQ(get_managed_texture_load_prio(-1), 0);
  EXPECT_EQ(get_pending_tex_load_count(0), 0);
  EXPECT_FALSE(is_tex_load_waiting(0));

  release_managed_texture(a);
  release_managed_texture(b);
  for (TextureId id : {a, b, unref})
    EXPECT_TRUE(unregister_managed_texture(id));
}

TEST(TexMgr, DumpAndWalksOverLoadedTextures)
{
  init();
  VxLogCapture log;
  FakeFactory &f = new_factory();
  TextureId a = add_managed_texture("walk/a.dds?Na4L100", &f);
  TextureId b = add_managed_texture("walk/b.dds", &f);
  FakeTexture *ta = static_cast<FakeTexture *>(acquire_managed_texture(a));
  FakeTexture *tb = static_cast<FakeTexture *>(acquire_managed_texture(b));
  // Drops the calls made while acquiring, so that the comparison sees only the two walks.
  ta->calls.clear(), tb->calls.clear();
  int prev_base = anisotropy_base;
  // "Na4" is absolute and ignores the base, so a stays at 4, while b without a rule follows the
  // base to 2.
  anisotropy_base = 2;
  refresh_managed_textures_anisotropy();
  // Other tests expect the usual base, so it is restored at once.
  anisotropy_base = prev_base;
  adjust_managed_textures_lod_bias("walk/a", 0.5f);
  // The adjustment is added to the texture's own bias, in thousandths: 100 from "L100" plus 0.5 *
  // 1000 gives 600. The name filter keeps b out of it.
  EXPECT_EQ(joined(ta->calls), "aniso=4, lod=600");
  EXPECT_EQ(joined(tb->calls), "aniso=2");

  dump_managed_textures(true);
  EXPECT_TRUE(log.has("======= texture dump start ========"));
  EXPECT_TRUE(log.has("#000: [USED] Ref=000, Ptr="));
  EXPECT_TRUE(log.has("Name=fake texture with id == 0"));
  EXPECT_TRUE(log.has("[USED] Ref=001"));
  EXPECT_TRUE(log.has("Name=walk/a.dds?Na4L100"));
  EXPECT_TRUE(log.has("=======  texture dump end  ========"));

  release_managed_texture(a);
  release_managed_texture(b);
  EXPECT_TRUE(unregister_managed_texture(a));
  EXPECT_TRUE(unregister_managed_texture(b));
}

TEST(TexMgr, PackedNamesStayUsable)
{
  init();
  FakeFactory &f = new_factory();
  std::vector<TextureId> ids;
  // Capitals and a suffix make the registered name differ from the lookup key, so packing has to
  // preserve both.
  for (int i = 0; i < 20; i++)
    ids.push_back(add_managed_texture(("pack/T" + std::to_string(i) + ".dds?Q1").c_str(), &f));
  pack_managed_texture_names();
  for (int i = 0; i < 20; i++)
  {
    EXPECT_EQ(get_managed_texture_id(("pack/t" + std::to_string(i) + ".dds").c_str()), ids[size_t(i)]);
    EXPECT_EQ(get_managed_texture_name(ids[size_t(i)]), "pack/T" + std::to_string(i) + ".dds?Q1");
  }
  // Packed names are never freed on their own: removing and adding afterwards works.
  for (int i = 0; i < 10; i++)
    EXPECT_TRUE(unregister_managed_texture(ids[size_t(i)]));
  TextureId n = add_managed_texture("pack/new.dds", &f);
  // Freed records are handed out last in, first out, and ids[9] was the last to go.
  EXPECT_EQ(n, ids[9]) << "most recently freed first";
  EXPECT_EQ(get_managed_texture_id("pack/t3.dds"), BAD_TEXTUREID);
  // Removals and the insertion must not break the lookup of names that stayed.
  EXPECT_EQ(get_managed_texture_id("pack/t13.dds"), ids[13]);
  for (int i = 10; i < 20; i++)
    EXPECT_TRUE(unregister_managed_texture(ids[size_t(i)]));
  EXPECT_TRUE(unregister_managed_texture(n));
}

TEST(TexMgr, ResetProceduresForgetLoadStates)
{
  init();
  EXPECT_FLOAT_EQ(get_display_gamma(), 1.0f);
  FakeFactory &f = new_factory();
  TextureId packed = add_managed_texture("reset/a.dds", &f);
  FakeTexture *t = static_cast<FakeTexture *>(acquire_managed_texture(packed));
  ASSERT_NE(t, nullptr);
  // Ties the texture to its record; this is the one whose state the reset is to forget.
  t->setTID(packed); // as the pack factories do
  FakeTexture *own = new FakeTexture(RES3D_TEX, 7);
  TextureId mine = add_managed_texture_basetex("reset/b.dds", own);

  VxLogCapture log;
  // False is a reset that is not full: the procedure runs, but the load states survive.
  perform_before_reset_procs(false);
  EXPECT_TRUE(log.hasExactly("perform reset func: texmgr_before_device_reset"));
  EXPECT_TRUE(check_managed_texture_loaded(packed, 1));

  // Notes each call with its flag, so "B1A1" proves the order, the count and that both calls were
  // told of a full reset.
  struct Listener : IDeviceResetListener
  {
    std::string seen;
    void beforeReset(bool full) override { seen += full ? "B1" : "B0"; }
    void afterReset(bool full) override { seen += full ? "A1" : "A0"; }
  } listener;
  set_reset_listener(&listener);
  // Static, because a lambda that captures nothing cannot reach a local counter.
  static int after_runs = 0;
  static DeviceResetProc after = {nullptr, [](bool) { after_runs++; }, "test_after"};
  add_after_reset_proc(after);
  log.clear();
  perform_before_reset_procs(true);
  perform_after_reset_procs(true);
  // The listener lives on this function's stack, so it must be detached before the test ends.
  set_reset_listener(nullptr);
  EXPECT_EQ(listener.seen, "B1A1");
  EXPECT_EQ(after_runs, 1);
  EXPECT_TRUE(log.has("perform reset func: test_after"));
  // Two textures are registered, but only the one with a factory could be loaded again, so the
  // count is 1.
  EXPECT_TRUE(log.hasExactly("texmgr: reset ldState for 1 managed textures"));
  EXPECT_FALSE(check_managed_texture_loaded(packed, 0)) << "the pack texture's state was forgotten";
  EXPECT_TRUE(check_managed_texture_loaded(mine, 1)) << "a caller's texture has no factory and keeps its state";

  log.clear();
  log_driver_error_during_reset("cannot make it");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].value, uint32_t(LOGLEVEL_ERR));
  // Searching backwards from position 0 finds the text at the very start or not at all, which
  // makes this a "starts with" test.
  EXPECT_EQ(log.lines()[0].text.rfind("cannot make it:\n", 0), 0u);
  EXPECT_NE(log.lines()[0].text.find(" (device reset)"), std::string::npos);

  // Undoes the link to the record before the texture goes back to its factory.
  t->setTID(-1);
  release_managed_texture(packed);
  EXPECT_TRUE(unregister_managed_texture(packed));
  EXPECT_TRUE(unregister_managed_texture(mine));
  own->destroy();
  remove_reset_proc(after);
  log.clear();
  // A second round: the counter must stay at 1 and the name must be missing from the log.
  perform_after_reset_procs(true);
  EXPECT_FALSE(log.has("test_after")) << "a removed procedure runs no more";
  EXPECT_EQ(after_runs, 1);
}

TEST(TexMgr, IdHelpers)
{
  init();
  // Quality 0 gives an even id.
  TextureId id = add_managed_texture("ids/a.dds", &new_factory(), 0);
  EXPECT_EQ(id & 1, 0);
  EXPECT_EQ(get_managed_texture_quality(id), 0);
  EXPECT_EQ(get_managed_texture_quality(-1), -1);
  EXPECT_EQ(make_managed_texture_id(id, 1), id + 1);
  EXPECT_EQ(make_managed_texture_id(id, -1), (id & ~1) | texmgr_default_quality);
  // The quality is a single bit, so 2 has no id.
  EXPECT_EQ(make_managed_texture_id(id, 2), BAD_TEXTUREID);
  // As an id this means record 1 << 28, far beyond the table; the calls below must turn it down by
  // range before they touch a record.
  EXPECT_EQ(make_managed_texture_id(1 << 29, 1), BAD_TEXTUREID);
  EXPECT_EQ(get_managed_texture_refcount(1 << 29, 2), -1);
  EXPECT_EQ(acquire_managed_res(1 << 29), nullptr);
  release_managed_texture(1 << 29);
  EXPECT_FALSE(unregister_managed_texture(1 << 29));
  EXPECT_TRUE(unregister_managed_texture(id));
  VxLogCapture log;
  // The id is stale now but in range, so the refusal comes from the record's state and the message
  // gives the record index.
  EXPECT_FALSE(unregister_managed_texture(id));
  EXPECT_TRUE(log.hasExactly("remove already removed texture " + std::to_string(id >> 1)));
}

TEST(TexMgr, DefaultHooks)
{
  // True lets the last release give the resource back, which is what the other tests build on.
  EXPECT_TRUE(release_unref_tex_hook(nullptr));
  EXPECT_EQ(pack_bias_group_hook("pack", false), 0);
  // The HQ header fix-up raises lqMip (bits 0-3 of the word at 22) to the level count (byte
  // 16), as a 4-bit value, and keeps the other bits of the word.
  struct Case
  {
    // Traced: 5 levels raise the low digit of 0x1232 to 5; 3 levels leave the 7 of 0xABC7, which
    // is higher already; 18 keeps only its low four bits, 2, and that replaces the 1; 0 levels
    // change nothing.
    uint8_t levels;
    uint16_t word, fixed;
  } cases[] = {{5, 0x1232, 0x1235}, {3, 0xABC7, 0xABC7}, {18, 0x0001, 0x0002}, {0, 0xFFF0, 0xFFF0}};
  for (const Case &c : cases)
  {
    // Raw bytes that are then viewed as a header, so the array needs an alignment fit for that
    // type; unset bytes are zero.
    alignas(8) uint8_t hdr[32] = {};
    hdr[16] = c.levels;
    memcpy(hdr + 22, &c.word, 2);
    DdsxHeader &h = *reinterpret_cast<DdsxHeader *>(hdr);
    EXPECT_EQ(hq_top_level_hook(h, 0), 16);
    hq_header_fixup_hook(h);
    uint16_t w;
    memcpy(&w, hdr + 22, 2);
    EXPECT_EQ(w, c.fixed) << int(c.levels) << " " << std::hex << c.word;
    // The fix-up reads the level count and must leave it as it was.
    EXPECT_EQ(hdr[16], c.levels);
  }
}
