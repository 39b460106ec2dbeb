// The one way the scene keeps an object across a call or a frame: its handle. With a pool that
// hands a freed object's memory to the next object made, every reference kept of the old object
// (a guard, a handle in a property slot or a pointer-sized user value, a serial, a queued
// removal, a dispatch's copy of the drawn list, a joystick in an input record) reads "gone",
// and none of them reaches the new object at the same address. The freed block stays poisoned
// under AddressSanitizer until it is handed out again, so a read of a dead object is caught.
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestInput.h>
#include <guiTestJoystick.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <stdlib.h>

#include <memory>
#include <new>
#include <optional>
#include <vector>

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::add_input_box;
using vxgui_test::TestBehaviour;

namespace
{
// Objects' memory: the block freed last is the next one handed out.
struct ReusePool
{
  static void *&last()
  {
    static void *p = nullptr;
    return p;
  }
  static size_t &lastSize()
  {
    static size_t n = 0;
    return n;
  }
  static void *alloc(size_t size)
  {
    void *&p = last();
    if (p && lastSize() == size)
    {
      void *r = p;
      p = nullptr;
      ASAN_UNPOISON_MEMORY_REGION(r, size);
      return r;
    }
    return malloc(size);
  }
  static void release(void *q)
  {
    void *&p = last();
    if (p)
    {
      ASAN_UNPOISON_MEMORY_REGION(p, lastSize());
      free(p);
    }
    p = q;
    lastSize() = sizeof(Object);
    if (q)
      ASAN_POISON_MEMORY_REGION(q, sizeof(Object));
  }
};

class GuiHandles : public ::testing::Test
{
protected:
  void SetUp() override
  {
    previous = set_object_allocator({&ReusePool::alloc, &ReusePool::release});
    register_prop_names();
    for (TestBehaviour *b : {&killer, &second})
      ASSERT_TRUE(b->install());
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->inputCallback = &input;
    scene->resetRoot();
  }
  void TearDown() override
  {
    scene.reset();
    clear_joystick_list();
    set_object_allocator(previous);
    ReusePool::release(nullptr);
  }
  // Destroys obj (a child of the root) and makes the next object, which lands where obj was.
  Object *replace(Object *obj)
  {
    void *where = obj;
    EXPECT_TRUE(scene->removeChildAt(scene->root, scene->indexOfChild(scene->root, obj)));
    EXPECT_EQ(ReusePool::last(), where) << "the pool holds the freed object";
    Object *fresh = add_child(*scene, scene->root, "box", {{"id", "fresh"}});
    EXPECT_EQ(static_cast<void *>(fresh), where) << "the new object has the old one's address";
    return fresh;
  }

  ObjectAllocator previous{nullptr, nullptr};
  vxgui_test::ErrorRecorder errors;
  vxgui_test::InputRecorder input;
  TestBehaviour killer{"handles-killer", BM_MOUSE_LEFT};
  TestBehaviour second{"handles-second", BM_MOUSE_LEFT};
  std::unique_ptr<ObjScene> scene;
};
} // namespace

TEST_F(GuiHandles, EveryKeptReferenceOfADestroyedObjectReadsGone)
{
  Object *old = add_child(*scene, scene->root, "box", {{"id", "old"}});
  Object *holder = add_child(*scene, scene->root, "box", {{"id", "holder"}});
  const int slot = add_name_id("handles_test_companion");

  const ObjGuard guard(old);
  const ObjHandle handle = old->handle();
  holder->dynProps.set(slot, int64_t(handle.bits()));              // a companion link in a property slot
  void *user = reinterpret_cast<void *>(uintptr_t(handle.bits())); // a script instance's value
  const int serial = old->serial;
  ASSERT_TRUE(scene->queueRemove(old));
  ASSERT_TRUE(guard.alive());
  ASSERT_EQ(held_object(holder, slot), old);
  ASSERT_EQ(scene->findObjectBySerial(serial), old);

  Object *fresh = replace(old);
  EXPECT_FALSE(guard.alive());
  EXPECT_EQ(resolve(handle), nullptr);
  EXPECT_EQ(held_object(holder, slot), nullptr);
  EXPECT_EQ(resolve_bits(uint64_t(uintptr_t(user))), nullptr);
  EXPECT_EQ(scene->findObjectBySerial(serial), nullptr);
  EXPECT_NE(fresh->serial, serial);
  EXPECT_NE(fresh->handle(), handle);
  EXPECT_EQ(resolve(fresh->handle()), fresh);

  // The queued removal was the old object's: the new one stays in the tree.
  scene->processRemoveQueue();
  EXPECT_EQ(scene->indexOfChild(scene->root, fresh), 1);
  EXPECT_TRUE(scene->isObjInTree(fresh));
  EXPECT_TRUE(scene->removeQueue.empty());
}

TEST_F(GuiHandles, ADispatchNeverGoesOnWithTheObjectMadeWhereTheClickedOneWas)
{
  // The clicked object's last behaviour (asked first) destroys it and makes a new object in
  // its place with the other behaviour: the dispatch must stop, not ask the newcomer.
  Object *clicked = add_input_box(*scene, scene->root, "box", 10, 10, 50, 50, {"handles-second", "handles-killer"});
  Object *made = nullptr;
  killer.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op != "onMouseLeft" || made)
      return;
    void *where = call.obj;
    ASSERT_TRUE(scene->removeChildAt(scene->root, scene->indexOfChild(scene->root, call.obj)));
    made = add_input_box(*scene, scene->root, "box", 10, 10, 50, 50, {"handles-second"});
    ASSERT_EQ(static_cast<void *>(made), where);
  };
  scene->render();
  ASSERT_EQ(scene->drawnObjs.size(), 2);
  scene->onMouseEvent(0, 0, 20, 20, 0);
  scene->onMouseEvent(1, 0, 20, 20, 1);
  scene->act(0.016f);
  ASSERT_NE(made, nullptr) << "the press reached the clicked object";
  EXPECT_EQ(killer.count("onMouseLeft"), 1);
  EXPECT_EQ(second.count("onMouseLeft"), 0) << "neither the dead object's nor the newcomer's other behaviour";
  EXPECT_FALSE(made->dynProps.cssState & CS_PUSHED);
  EXPECT_EQ(scene->selObj, nullptr);
  (void)clicked;

  // The newcomer gets the next click like any object once it is drawn.
  scene->render();
  scene->onMouseEvent(2, 0, 20, 20, 0);
  scene->onMouseEvent(1, 0, 20, 20, 1);
  scene->act(0.016f);
  EXPECT_GE(second.count("onMouseLeft", made), 1);
}

TEST_F(GuiHandles, AJoystickRecordOfADeviceThatLeftTheListIsDropped)
{
  // The event waits in the queue while the device list is rebuilt and the device freed; a new
  // device at the same address and index must not receive the old press.
  clear_joystick_list();
  // One place for both devices (final, so it may be destroyed through its own type).
  struct Pad final : vxgui_test::FakeJoystick
  {
    using FakeJoystick::FakeJoystick;
  };
  std::optional<Pad> storage;
  vxgui_test::FakeJoystick *pad = &storage.emplace("pad", "1:2", 16, 0);
  register_joystick(pad, 0, JOY_INIT_DEFAULT_MAPPING, nullptr);
  const uint64_t old_handle = joystick_handle(pad);
  ASSERT_NE(old_handle, 0u);
  uint32_t set[8] = {0x8};
  scene->onJoystickEvent(pad, 9, 3, 0, set);

  clear_joystick_list();
  storage.reset();
  vxgui_test::FakeJoystick *other = &storage.emplace("other", "3:4", 16, 0);
  ASSERT_EQ(other, pad) << "the new device has the old one's address";
  register_joystick(other, 0, JOY_INIT_DEFAULT_MAPPING, nullptr);
  EXPECT_EQ(resolve_joystick(old_handle), nullptr);
  EXPECT_EQ(resolve_joystick(joystick_handle(other)), other);
  EXPECT_NE(joystick_handle(other), old_handle);
  scene->act(0.016f);
  EXPECT_TRUE(input.events.empty()) << "the old device's press reached nobody";

  // The new device's own events go through.
  scene->onJoystickEvent(other, 9, 3, 0, set);
  scene->act(0.016f);
  ASSERT_EQ(input.events.size(), 1u);
  EXPECT_EQ(input.events[0].device, 'j');
  EXPECT_EQ(input.events[0].button, 3);
}

TEST_F(GuiHandles, TheTableKeepsEveryObjectOfEveryScene)
{
  // Objects made and not yet inserted, registered ones and the tree are all live; every
  // destruction frees its slot for a later object, which gets a handle of its own.
  const int before = live_table::live_count();
  Object *loose = scene->createObject(nullptr);
  Object *registered = scene->createObject(scene->root);
  scene->registerObject(registered);
  Object *child = add_child(*scene, scene->root, "box");
  EXPECT_EQ(live_table::live_count(), before + 3);
  EXPECT_TRUE(is_live_object_of(scene.get(), loose));
  EXPECT_TRUE(is_live_object_of(scene.get(), registered));
  EXPECT_TRUE(is_live_object_of(scene.get(), child));
  EXPECT_FALSE(is_live_object_of(scene.get(), &errors));
  ObjScene other(nullptr, 4096);
  EXPECT_FALSE(is_live_object_of(&other, child)) << "an object of another scene";
  int seen = 0;
  live_table::for_each_of_scene(scene.get(), [&](Object *) { seen++; });
  EXPECT_EQ(seen, 4) << "the root, the loose, the registered object and the child";

  const ObjHandle h = loose->handle();
  ObjScene::destroyObject(loose);
  EXPECT_EQ(resolve(h), nullptr);
  Object *next = scene->createObject(nullptr);
  EXPECT_EQ(next->liveIndex, h.index) << "the slot is used again";
  EXPECT_EQ(resolve(h), nullptr);
  EXPECT_EQ(resolve(next->handle()), next);
  ObjScene::destroyObject(next);
  scene->unregisterObject(registered);
  scene->flushDeletedObjects();
  EXPECT_EQ(live_table::live_count(), before + 1);
}
