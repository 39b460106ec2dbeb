// test labels: tsan
// The scene's own data block reads (scene files, sheet block files, texts) give the reader
// their options with the read: strict globals never make a broken skin the fatal end, the
// scene's notifier hears the files and the global one nothing, the globals are never touched,
// and a thread reading with the globals meanwhile sees only them.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>

#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <ioSys/vx_dataBlock.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vxgui;

namespace
{
struct Globals
{
  bool fatalLoad, fatalMissing, fatalType, typeChange, untyped, multiLine;
  DataBlock::IIncludeFileResolver *resolver;
  DataBlock::IFileNotify *notify;
  DataBlock::ISourceObserver *observer;
  static Globals now()
  {
    return {DataBlock::fatalOnLoadError, DataBlock::fatalOnFileMissing, DataBlock::fatalOnTypeConflict,
      DataBlock::allowTypeChange, DataBlock::allowUntypedParams, DataBlock::multiLineStrings, DataBlock::includeResolver,
      DataBlock::fileNotify, DataBlock::sourceObserver};
  }
  bool operator==(const Globals &) const = default;
};

// The reader's globals strict (every failure fatal, typed parameters only) for the test.
struct StrictGlobals
{
  StrictGlobals() : saved(Globals::now())
  {
    DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = DataBlock::fatalOnTypeConflict = true;
    DataBlock::allowUntypedParams = false;
  }
  ~StrictGlobals()
  {
    DataBlock::fatalOnLoadError = saved.fatalLoad;
    DataBlock::fatalOnFileMissing = saved.fatalMissing;
    DataBlock::fatalOnTypeConflict = saved.fatalType;
    DataBlock::allowUntypedParams = saved.untyped;
    DataBlock::setFileNotify(saved.notify);
  }
  Globals saved;
};

struct SceneNotify : ObjScene::IFileNotify
{
  void onFileLoaded(const char *p) override { files.push_back(p); }
  std::vector<std::string> files;
};

struct ReaderNotify : DataBlock::IFileNotify
{
  void onFileLoaded(const char *p) override { files.push_back(p); }
  std::vector<std::string> files;
};

// A scene holding one object, "h" (its own value a = 1).
struct Kit
{
  Kit()
  {
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    scene->errorHandler = &errors;
    const char text[] = "holder{ id:t=\"h\"; a:t=\"1\"; }\n";
    DataBlock b;
    EXPECT_TRUE(b.loadFromText(text, int(sizeof(text) - 1)));
    EXPECT_TRUE(scene->loadScene(b, nullptr, nullptr));
    scene->applyRootProps(true);
    holder = scene->findObject("h");
    EXPECT_NE(holder, nullptr);
  }
  // Untyped markup read into the holder (its children replaced).
  void loadChild()
  {
    scene->loadSceneFromText(holder, "child{ id=c; }", nullptr, true, false, false, true);
    scene->applyRootProps(true);
  }
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
  Object *holder = nullptr;
};
} // namespace

TEST(GuiSceneReadOptions, BrokenSkinsAreReportedWhateverTheGlobalsSay)
{
  VxTempDir tmp;
  const std::string broken = tmp.write("broken.blk", "button{ id:t=\"b\";\n");
  StrictGlobals strict;
  const Globals before = Globals::now();
  Kit k;

  struct Case
  {
    const char *what;
    std::function<bool()> read; // true when the read did what a lenient reader does
    const char *report;         // "" none
  };
  const Case cases[] = {
    {"broken scene file", [&] { return !k.scene->loadSceneFile(broken.c_str(), nullptr); }, "can't load scene file"},
    {"sheet block file", [&] { return k.scene->loadCssFile(broken.c_str(), nullptr); }, "couldn't load CSS data block"},
    {"sheet block to text", [&] { return !convert_css_blk_to_text(broken.c_str(), (tmp / "out.css").c_str()); }, ""},
    // Untyped parameters in a text are the scene's markup, whatever the globals allow.
    {"scene text",
      [&] {
        k.loadChild();
        return k.scene->findObject("c") != nullptr;
      },
      ""},
    {"broken scene text",
      [&] {
        k.scene->loadSceneFromText(k.holder, "broken { ", nullptr, true, true, false, true);
        return k.holder->ownProps().getStr(get_name_id("a")) != nullptr;
      },
      "can't load blk from text!"},
  };
  for (const Case &c : cases)
  {
    k.errors.entries.clear();
    EXPECT_TRUE(c.read()) << c.what;
    if (*c.report)
    {
      EXPECT_TRUE(k.errors.has(c.report)) << c.what;
    }
    EXPECT_TRUE(Globals::now() == before) << c.what;
  }
}

TEST(GuiSceneReadOptions, SceneNotifierHearsTheFileAndItsIncludes)
{
  VxTempDir tmp;
  const std::string scene = tmp.write("scene.blk", "button{ id:t=\"b\"; }\ninclude \"part.blk\"\n");
  const std::string part = tmp.write("part.blk", "label{ id:t=\"l\"; }\n");
  StrictGlobals strict;
  ReaderNotify global;
  DataBlock::setFileNotify(&global);
  Kit k;
  SceneNotify own;
  ASSERT_TRUE(k.scene->loadSceneFile(scene.c_str(), &own));
  k.scene->applyRootProps(true);
  EXPECT_NE(k.scene->findObject("l"), nullptr);
  EXPECT_EQ(own.files, (std::vector<std::string>{scene, part}));
  EXPECT_TRUE(global.files.empty());
  EXPECT_EQ(DataBlock::fileNotify, &global);
}

// Scene texts (untyped markup, the fatal end off) read over and over while another thread reads
// with the globals (typed only): that thread never sees the scene's options.
TEST(GuiSceneReadOptions, ThreadReadingWithTheGlobalsMeanwhileSeesOnlyThem)
{
  StrictGlobals strict;
  Kit k;
  constexpr int ROUNDS = 300;
  std::atomic<bool> started{false}, stop{false};
  int reads = 0, wrongly = 0;
  std::thread reader([&] {
    started = true;
    while (!stop.load() || reads < ROUNDS)
    {
      DataBlock b;
      b.setQuiet(true); // the refusal is expected; quiet keeps it from the fatal end
      const char text[] = "name:t=typed\nloose=untyped\n";
      wrongly += b.loadFromText(text, int(sizeof(text) - 1));
      reads++;
    }
  });
  while (!started.load())
    std::this_thread::yield();
  for (int i = 0; i < ROUNDS; i++)
    k.loadChild();
  stop = true;
  reader.join();
  EXPECT_NE(k.scene->findObject("c"), nullptr);
  EXPECT_EQ(k.holder->children.size(), 1);
  EXPECT_EQ(wrongly, 0) << "of " << reads;
}
