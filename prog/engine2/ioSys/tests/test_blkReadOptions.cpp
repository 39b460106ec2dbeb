// test labels: tsan
// Reader options given to the load as a value: each switch and hook of the value rules the
// read whatever the globals say, the globals are never touched, and two threads reading at
// once with different options each get their own.
#include "blkioTestUtil.h"

#include "fatalToStderr.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace blktest;

namespace
{
struct Files : DataBlock::IFileNotify
{
  void onFileLoaded(const char *fname) override
  {
    std::lock_guard<std::mutex> g(m);
    names.push_back(fname);
  }
  std::vector<std::string> heard()
  {
    std::lock_guard<std::mutex> g(m);
    return names;
  }
  std::mutex m;
  std::vector<std::string> names;
};

struct Places : DataBlock::ISourceObserver
{
  void onParamRead(const DataBlock &blk, int index, const char *, int, int) override
  {
    params.push_back(blk.getParamName(index));
  }
  std::vector<std::string> params;
};

// Every include name goes to one fixed file.
struct ToFile : DataBlock::IIncludeFileResolver
{
  explicit ToFile(std::string p) : target(std::move(p)) {}
  bool resolveIncludeFile(String &name) override
  {
    name = target.c_str();
    return true;
  }
  std::string target;
};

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

class BlkReadOptions : public BlkTest
{};

// What a read of text gives: parameter "a" or "<failed>".
std::string outcome(const char *text, const DataBlock::ReadOptions *opts)
{
  DataBlock b;
  b.setQuiet(true);
  const int len = int(strlen(text));
  const bool ok = opts ? b.loadFromText(text, len, "case.blk", *opts) : b.loadFromText(text, len, "case.blk");
  return ok ? b.getStr("a", "<none>") : "<failed>";
}

// Each switch against globals that say the opposite: the read with options follows them, the
// read without follows the globals, and the globals are as they were.
TEST_F(BlkReadOptions, EachSwitchRulesTheReadOverTheGlobals)
{
  struct Case
  {
    const char *text;
    bool untyped, multiLine; // the options' switches; the globals get the opposite
    const char *withOptions, *withGlobals;
  };
  const Case cases[] = {
    {"a=plain\n", true, true, "plain", "<failed>"},
    {"a=plain\n", false, false, "<failed>", "plain"},
    {"a:t=\"\"\"x\ny\"\"\"\n", false, true, "x\ny", "<failed>"},
    {"a:t=\"\"\"x\ny\"\"\"\n", true, false, "<failed>", "x\ny"},
  };
  for (const Case &c : cases)
  {
    DataBlock::ReadOptions opts;
    opts.fatalOnLoadError = false;
    opts.allowUntypedParams = c.untyped;
    opts.multiLineStrings = c.multiLine;
    DataBlock::allowUntypedParams = !c.untyped;
    DataBlock::multiLineStrings = !c.multiLine;
    const Globals before = Globals::now();
    EXPECT_EQ(outcome(c.text, &opts), c.withOptions) << c.text << c.untyped << c.multiLine;
    EXPECT_EQ(outcome(c.text, nullptr), c.withGlobals) << c.text << c.untyped << c.multiLine;
    EXPECT_TRUE(Globals::now() == before) << c.text;
  }
}

TEST_F(BlkReadOptions, TypeChangeInAnOverrideFollowsTheOption)
{
  const char *text = "a:i=1\n\"@override:a\":r=2.5\n";
  for (bool change : {false, true})
  {
    DataBlock::allowTypeChange = !change;
    DataBlock::ReadOptions opts;
    opts.fatalOnLoadError = opts.fatalOnTypeConflict = false;
    opts.allowTypeChange = change;
    DataBlock b;
    ASSERT_TRUE(b.loadFromText(text, int(strlen(text)), "o.blk", opts)) << logText();
    ASSERT_EQ(b.paramCount(), 1);
    EXPECT_EQ(b.getParamType(0), change ? DataBlock::TYPE_REAL : DataBlock::TYPE_INT) << change;
    EXPECT_EQ(DataBlock::allowTypeChange, !change);
  }
}

// The hooks: the option's file notifier, include resolver and source observer hear the read
// (the top file, its include, the places), the globals' hooks hear nothing.
TEST_F(BlkReadOptions, HooksOfTheOptionsHearTheRead)
{
  writeFile("top.blk", "a:i=1\ninclude \"anything.blk\"\nc:i=3\n");
  writeFile("sub/part.blk", "b:i=2\n");
  Files globalFiles, ownFiles;
  Places globalPlaces, ownPlaces;
  ToFile globalResolver(path("missing.blk")), ownResolver(path("sub/part.blk"));
  DataBlock::setFileNotify(&globalFiles);
  DataBlock::installIncludeResolver(&globalResolver);
  DataBlock::sourceObserver = &globalPlaces;

  DataBlock::ReadOptions opts = DataBlock::globalReadOptions();
  EXPECT_EQ(opts.fileNotify, &globalFiles);
  EXPECT_EQ(opts.sourceObserver, &globalPlaces);
  opts.fileNotify = &ownFiles;
  opts.includeResolver = &ownResolver;
  opts.sourceObserver = &ownPlaces;
  DataBlock b;
  const bool ok = b.load(path("top.blk").c_str(), opts);
  DataBlock::sourceObserver = nullptr;
  ASSERT_TRUE(ok) << logText();
  EXPECT_EQ(b.getInt("b", 0), 2);
  EXPECT_EQ(ownFiles.heard(), (std::vector<std::string>{path("top.blk"), path("sub/part.blk")}));
  EXPECT_EQ(ownPlaces.params, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(globalFiles.heard().empty());
  EXPECT_TRUE(globalPlaces.params.empty());
  EXPECT_EQ(DataBlock::includeResolver, &globalResolver);
  EXPECT_EQ(DataBlock::fileNotify, &globalFiles);
}

// The fatal switches: options that ask for the fatal end get it with the globals off, and
// options that do not keep a broken or missing file a plain failure with the globals on.
TEST_F(BlkReadOptions, FatalSwitchesFollowTheOptions)
{
  writeFile("broken.blk", "blk{\n");
  const std::string broken = path("broken.blk"), missing = path("none.blk");

  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = true;
  DataBlock::ReadOptions lenient;
  lenient.fatalOnLoadError = lenient.fatalOnFileMissing = false;
  DataBlock b;
  EXPECT_FALSE(b.load(broken.c_str(), lenient));
  EXPECT_FALSE(b.load(missing.c_str(), lenient));
  EXPECT_TRUE(logged("BLK error")) << logText();
  EXPECT_TRUE(logged("BLK not found")) << logText();
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DataBlock::ReadOptions strict; // as built: fatal on both
  EXPECT_EXIT(
    {
      set_log_filter_hook(nullptr);
      fatal_handler = fatal_to_stderr;
      DataBlock d;
      d.load(broken.c_str(), strict);
    },
    ::testing::ExitedWithCode(1), "FATAL<BLK error");
  EXPECT_EXIT(
    {
      set_log_filter_hook(nullptr);
      fatal_handler = fatal_to_stderr;
      DataBlock d;
      d.load(missing.c_str(), strict);
    },
    ::testing::ExitedWithCode(1), "FATAL<BLK not found");
}

// Two threads read at once, each with options of its own (one untyped, one typed only, each
// its own notifier); the globals say neither and stay as they were.
TEST_F(BlkReadOptions, TwoThreadsReadingAtOnceEachSeeTheirOwn)
{
  writeFile("loose.blk", "name=loose\ninclude \"inc.blk\"\n");
  writeFile("inc.blk", "n:i=7\n");
  writeFile("strict.blk", "name:t=strict\nbad=untyped\n");
  DataBlock::allowUntypedParams = true; // neither thread reads with the globals
  const Globals before = Globals::now();

  constexpr int ROUNDS = 200;
  std::atomic<int> ready{0};
  Files looseFiles, strictFiles;
  int looseGood = 0, strictRefused = 0;
  auto run = [&](bool untyped, Files &files, int &good) {
    DataBlock::ReadOptions opts;
    opts.fatalOnLoadError = opts.fatalOnFileMissing = false;
    opts.allowUntypedParams = untyped;
    opts.fileNotify = &files;
    ready.fetch_add(1);
    while (ready.load() < 2)
      std::this_thread::yield();
    const std::string file = path(untyped ? "loose.blk" : "strict.blk");
    for (int i = 0; i < ROUNDS; i++)
    {
      DataBlock b;
      b.setQuiet(!untyped); // the refused reads need not log 200 errors
      const bool ok = b.load(file.c_str(), opts);
      if (untyped)
        good += ok && b.getInt("n", 0) == 7 && strcmp(b.getStr("name", ""), "loose") == 0;
      else
        good += !ok;
    }
  };
  std::thread loose(run, true, std::ref(looseFiles), std::ref(looseGood));
  std::thread strict(run, false, std::ref(strictFiles), std::ref(strictRefused));
  loose.join();
  strict.join();

  EXPECT_EQ(looseGood, ROUNDS) << logText();
  EXPECT_EQ(strictRefused, ROUNDS);
  const std::vector<std::string> looseHeard = looseFiles.heard(), strictHeard = strictFiles.heard();
  ASSERT_EQ(looseHeard.size(), size_t(2 * ROUNDS));
  ASSERT_EQ(strictHeard.size(), size_t(ROUNDS));
  for (const std::string &f : looseHeard)
    EXPECT_TRUE(f == path("loose.blk") || f == path("inc.blk")) << f;
  for (const std::string &f : strictHeard)
    EXPECT_EQ(f, path("strict.blk"));
  EXPECT_TRUE(Globals::now() == before);
}
} // namespace
