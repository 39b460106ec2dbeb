// The module manager from native code: loading with and without the root table as `this`,
// __name__, reloads that keep persisted state, reloading everything with its error report,
// native module registration and file-name resolution with tryFilesForAnyName.
#include <vxTempDir.h>
#include <bsModules.h>

#include <brinselVM.h>
#include <bsstdlib.h>
#include <debug/vx_fatal.h>
#include <gtest/gtest.h>
#include <osApiWrappers/vx_basePath.h>

#include <stdarg.h>
#include <stdio.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The string is a function-local static shared by the tests of the process, so text from one test
// would still be there in the next if SetUp did not clear it.
std::string &err_text()
{
  static std::string s;
  return s;
}
// Installed for both print and error output, so err_text mixes the two in the order written. A
// message longer than 8191 characters is cut by vsnprintf.
void print_err(HBRINSELVM, const BSChar *fmt, ...)
{
  char buf[8192];
  va_list a;
  va_start(a, fmt);
  vsnprintf(buf, sizeof(buf), fmt, a);
  va_end(a);
  err_text() += buf;
}

// Writes to stderr because that is the stream EXPECT_EXIT matches its pattern against.
bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  return false;
}

// Gives each test its own folder, VM and module manager, with that folder as a base path, so
// module names in the tests are relative to it.
struct Modules : ::testing::Test
{
  void SetUp() override
  {
    tmp = std::make_unique<VxTempDir>();
    dir = tmp->path();
    // The parent comes first: mkdir makes one level only. The ui/widgets folder is also test data,
    // since it shares its name with a module file.
    mkdir((dir + "/ui").c_str(), 0700);
    mkdir((dir + "/ui/widgets").c_str(), 0700);
    reset_base_paths();
    add_base_path((dir + "/").c_str());
    fatal_handler = fatal_to_stderr;
    err_text().clear();
    BrinselVM::Init(0);
    v = BrinselVM::GetVMPtr();
    bs_setprintfunc(v, print_err, print_err);
    modules = new BsModules(v);
  }
  void TearDown() override
  {
    // The manager was made with this VM, so it goes while the VM is still open. The stack check
    // follows and covers the whole test: a helper that leaves one value behind fails here.
    delete modules;
    EXPECT_EQ(bs_gettop(v), 0);
    BrinselVM::Shutdown(0);
    tmp.reset();
    reset_base_paths();
  }
  // Replaces the whole file, which is how a test changes a module between loads. A folder in the
  // name must already exist.
  void write(const std::string &name, const std::string &text)
  {
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  // An integer slot of the exports table.
  BSInteger slot(const Bsbind::Object &exports, const char *key)
  {
    exports.push();
    bs_pushstring(v, key, -1);
    // Stays -1 when the slot is missing, a value the counters in these tests do not take.
    BSInteger n = -1;
    // On success the value takes the key's place above the table, hence one pop here and one more
    // below for the table.
    if (BS_SUCCEEDED(bs_get(v, -2)))
    {
      bs_getinteger(v, -1, &n);
      bs_poptop(v);
    }
    bs_poptop(v);
    return n;
  }
  // Gives "" for a missing slot as well as for one that is not a string. The text is copied into
  // the result before o is released.
  std::string text_slot(const Bsbind::Object &exports, const char *key)
  {
    Bsbind::TableBase t(v, exports.getObject());
    Bsbind::Object o = t.getSlot(key);
    return o.getType() == OT_STRING ? bs_objtostring(&o.getObjectRef()) : "";
  }

  std::string dir;
  std::unique_ptr<VxTempDir> tmp;
  HBRINSELVM v = nullptr;
  BsModules *modules = nullptr;
};
} // namespace

TEST_F(Modules, RequireFromNativeCode)
{
  // s.n goes up once per run of the body, so the returned n tells how often the module has really
  // run.
  write("counter.brn", "local s = persist(\"s\", @() { n = 0 })\ns.n++\nreturn { n = s.n, name = __name__ }");
  Bsbind::Object exports;
  std::string error;
  ASSERT_TRUE(modules->requireModule("counter.brn", true, false, BsModules::fileNameMarker, exports, error)) << error;
  EXPECT_EQ(slot(exports, "n"), 1);
  EXPECT_EQ(text_slot(exports, "name"), "counter.brn");
  ASSERT_TRUE(modules->requireModule("./COUNTER.brn", true, false, "given", exports, error));
  EXPECT_EQ(slot(exports, "n"), 1) << "loaded once, names compared as file names";
  ASSERT_NE(modules->findLoadedModule("counter.brn"), nullptr);
  EXPECT_EQ(modules->findLoadedModule("Counter.BRN"), modules->findLoadedModule("counter.brn"));

  // With the second argument false a missing file is no failure: exports, still filled by the
  // calls above, becomes null and error stays empty. With true the same name fails with a message.
  EXPECT_TRUE(modules->requireModule("absent.brn", false, false, BsModules::fileNameMarker, exports, error));
  EXPECT_TRUE(exports.isNull());
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(modules->requireModule("absent.brn", true, false, BsModules::fileNameMarker, exports, error));
  EXPECT_EQ(error, "Script file absent.brn (absent.brn) not found");

  // The root table as `this`: the module's functions land in it.
  write("rooted.brn", "rooted_value <- 5\nreturn __name__");
  ASSERT_TRUE(modules->requireModule("rooted.brn", true, true, "custom name", exports, error));
  EXPECT_STREQ(bs_objtostring(&exports.getObjectRef()), "custom name");
  EXPECT_EQ(BrinselVM::GetRootTable()->getInt("rooted_value", 0), 5);
  EXPECT_TRUE(BrinselVM::GetRootTable()->exists("persist"));
  EXPECT_TRUE(modules->findLoadedModule("rooted.brn")->rootTableAsThis);
}

TEST_F(Modules, ReloadKeepsPersistedStateAndReloadsDependencies)
{
  // The counter lives in the root table, outside the module, so it survives reloads: 0 + 1 on the
  // first run, then 2, then 3.
  write("dep.brn", "::dep_runs <- (\"dep_runs\" in getroottable() ? ::dep_runs : 0) + 1\nreturn {}");
  // The second persist would return n = 100 if its initializer ran; getting 1 shows that t and s
  // are the same table.
  write("main.brn", "require(\"dep.brn\")\nlocal s = persist(\"s\", @() { n = 0 })\ns.n++\n"
                    "local t = persist(\"s\", @() { n = 100 })\nreturn { n = t.n }");
  Bsbind::Object exports;
  std::string error;
  ASSERT_TRUE(modules->requireModule("main.brn", true, false, BsModules::fileNameMarker, exports, error)) << error;
  EXPECT_EQ(slot(exports, "n"), 1) << "persist of the same key: the initializer runs once";
  ASSERT_TRUE(modules->reloadModule("main.brn", true, BsModules::fileNameMarker, exports, error)) << error;
  EXPECT_EQ(slot(exports, "n"), 2) << "the state kept before";
  EXPECT_EQ(BrinselVM::GetRootTable()->getInt("dep_runs", 0), 2) << "its requires load again too";
  EXPECT_EQ(modules->loadedModules().size(), 2u);

  ASSERT_TRUE(modules->reloadAll(error)) << error;
  EXPECT_EQ(BrinselVM::GetRootTable()->getInt("dep_runs", 0), 3) << "loaded once as main's dependency";
  // Main is already loaded again, so this only fetches its exports. The count of 3 is the run made
  // by reloadAll, with none added here.
  ASSERT_TRUE(modules->requireModule("main.brn", true, false, BsModules::fileNameMarker, exports, error));
  EXPECT_EQ(slot(exports, "n"), 3);

  // A module that fails now: reloadAll reports it and goes on with the others.
  write("other.brn", "return 1");
  ASSERT_TRUE(modules->requireModule("other.brn", true, false, BsModules::fileNameMarker, exports, error));
  // Main fails along with dep because its require of dep.brn throws, so the report has two lines
  // although one file changed.
  write("dep.brn", "throw \"dep broke\"");
  EXPECT_FALSE(modules->reloadAll(error));
  EXPECT_EQ(error, "dep.brn: Failed to run script dep.brn (dep.brn)\nmain.brn: Failed to run script main.brn (main.brn)\n");
  EXPECT_NE(modules->findLoadedModule("other.brn"), nullptr);
  EXPECT_EQ(modules->findLoadedModule("main.brn"), nullptr);
}

TEST_F(Modules, NativeModules)
{
  Bsbind::Table t(v);
  EXPECT_TRUE(modules->addNativeModule("mine", -1, t.getObject()));
  Bsbind::Table other(v);
  EXPECT_FALSE(modules->addNativeModule("mine", -1, other.getObject())) << "the first registration stays";
  // A name ending in ".brn" is refused, and so is the empty name below, even though neither is
  // registered yet.
  EXPECT_FALSE(modules->addNativeModule("file.brn", -1, other.getObject()));
  EXPECT_FALSE(modules->addNativeModule("", -1, other.getObject()));
  // The length 8 takes just "mine.two" from the text; -1 in the other calls takes the whole name.
  EXPECT_TRUE(modules->addNativeModule("mine.two and more", 8, other.getObject()));
  modules->registerStdLibNativeModules();
  modules->registerSystemLib();
  modules->registerIoLib();
  register_localize_module(*modules);
  std::vector<std::string> names;
  for (const auto &kv : modules->nativeModules())
    names.push_back(kv.first);
  // The comparison depends on order: names come sorted, and the refused ones must not appear.
  EXPECT_EQ(names,
    (std::vector<std::string>{"blob", "io", "math", "mine", "mine.two", "string", "system", "vyxor.localize"}));
  // Compares table addresses, so it proves that the first table was kept, not merely an equal one.
  EXPECT_EQ(modules->nativeModules().at("mine").getObject()._val.table, t.getObject()._val.table);

  Bsbind::RootTable root(v);
  // Must come before the script runs, since the buffer is compiled on its own and finds require in
  // the root table.
  modules->bindRequireFunctions(root);
  BrinselObject closure, result;
  ASSERT_TRUE(
    BrinselVM::CompileBuffer("return require(\"math\").sqrt(9) + require(\"vyxor.localize\").loc(\"k\")", closure, "n.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr)) << err_text();
  // sqrt(9) gives 3 and loc returns the key "k" itself, having no translation for it; adding a
  // number and a string joins them.
  EXPECT_STREQ(result.getStringValue(), "3k");
}

TEST_F(Modules, AnyNameTriedAsAFileBesideTheRunningModule)
{
  // Each candidate file returns its own path, so the exports show which one was picked.
  write("ui/panel.brn", "return { utils = require(\"utils\"), widget = require(\"widgets\") }");
  write("ui/utils", "return \"ui/utils\"");
  write("utils", "return \"utils\"");
  write("widgets", "return \"widgets at the top\"");
  Bsbind::Object exports;
  std::string error;
  // Without the switch a name without ".brn" is no file.
  EXPECT_FALSE(modules->requireModule("ui/panel.brn", true, false, BsModules::fileNameMarker, exports, error));
  // The reason is looked for in the script output, not in error, because the require that fails is
  // the one inside panel.brn.
  EXPECT_NE(err_text().find("Script module 'utils' not found"), std::string::npos) << err_text();
  modules->tryFilesForAnyName = true;
  ASSERT_TRUE(modules->requireModule("ui/panel.brn", true, false, BsModules::fileNameMarker, exports, error)) << error;
  EXPECT_EQ(text_slot(exports, "utils"), "ui/utils") << "beside the running module first";
  EXPECT_EQ(text_slot(exports, "widget"), "widgets at the top") << "ui/widgets is a folder, not a module";
  // "." is dropped and ".." cancels "b". No such file was written, so resolving does not need one
  // to exist.
  EXPECT_EQ(modules->resolveFileName("a/./b/../c.brn"), "a/c.brn");
}

TEST_F(Modules, CircularRequireEndsTheProcess)
{
  write("a.brn", "require(\"b.brn\")");
  write("b.brn", "require(\"a.brn\")");
  Bsbind::RootTable root(v);
  modules->bindRequireFunctions(root);
  // The statement runs in a child process. If the require came back, exit(0) would end the child
  // with the wrong code and fail the test. The expected stack lists the outermost module first.
  EXPECT_EXIT(
    {
      Bsbind::Object exports;
      std::string error;
      modules->requireModule("a.brn", true, false, BsModules::fileNameMarker, exports, error);
      exit(0);
    },
    testing::ExitedWithCode(1),
    "Required script a.brn \\(a.brn\\) is currently being executed, possible circular "
    "require\\(\\) call.\nrequire\\(\\) stack:\n \\* a.brn\n \\* b.brn");
}
