#pragma once
// The script module manager of one VM: a module file is loaded once, runs with a table of
// its own as `this` (or the root table), and hands the value it returns (its exports) to
// every script that requires it. Scripts reach it through "require" and "require_optional";
// every module's `this` also gets "persist" (state kept across reloads), "keepref" and
// "__name__". Native modules are tables registered by name.
//
// The require closures hold the manager's address: it must outlive every module table and
// closure in the VM, and it must be destroyed while its VM is still open.
#include <bsbind.h>
#include <brinsel.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BsModules
{
public:
  // Passed as the __name__ text: the module's resolved file name becomes its __name__.
  static const char *const fileNameMarker;

  struct Module
  {
    std::string fileName; // resolved
    Bsbind::Object exports;
    Bsbind::Object stateStorage; // the table behind "persist"
    Bsbind::Object refHolder;    // the array behind "keepref"
    Bsbind::Object moduleThis;
    bool rootTableAsThis = false;
    std::string name; // the module's "__name__"
  };

  explicit BsModules(HBRINSELVM vm);
  ~BsModules();
  BsModules(const BsModules &) = delete;
  BsModules &operator=(const BsModules &) = delete;

  // A required name without ".brn" is also tried as a file (after the native modules), and
  // such names are found beside the running module too.
  bool tryFilesForAnyName = false;

  // Loads the module (once) and gives its exports. A missing file with must_exist false is
  // success with null exports; any other failure gives false and the error text.
  bool requireModule(const char *name, bool must_exist, bool root_table_as_this, const char *__name__,
    Bsbind::Object &exports, std::string &error);
  // Loads the module and everything it requires again; "persist" finds its earlier state.
  bool reloadModule(const char *name, bool must_exist, const char *__name__, Bsbind::Object &exports, std::string &error);
  // Loads every module again in load order; false when some failed ("file: error\n" each).
  bool reloadAll(std::string &error);

  // False for an empty name, a name ending in ".brn" and a name already registered.
  bool addNativeModule(const char *name, int len, const HBSOBJECT &module);
  // A table filled by a standard-library registration function, registered under the name.
  void addStdLibModule(const char *name, BSRESULT (*register_fn)(HBRINSELVM));
  // "math", "string" and "blob"; "system"; "io".
  void registerStdLibNativeModules();
  void registerSystemLib();
  void registerIoLib();

  const Module *findLoadedModule(const char *file_name) const;
  // Binds "require" and "require_optional" into the table (its environment).
  void bindRequireFunctions(const Bsbind::Object &table);
  std::string resolveFileName(const char *name) const;

  HBRINSELVM getVM() const { return vm; }
  const std::vector<std::unique_ptr<Module>> &loadedModules() const { return modules; }
  const std::map<std::string, Bsbind::Object> &nativeModules() const { return natives; }

private:
  enum class Compiled
  {
    ok,
    not_found,
    failed
  };
  Compiled compileModuleFile(const char *requested, const std::string &resolved, Bsbind::Object &closure,
    std::string &error);
  Bsbind::Object findStateStorage(const std::string &file_name);
  void bindModuleFunctions(const Bsbind::Object &module_this, const Bsbind::Object &state, const Bsbind::Object &holder,
    const std::string &name);
  [[noreturn]] void circularRequire(const char *requested, const std::string &resolved) const;

  static BSInteger modules_require(HBRINSELVM v);
  static BSInteger modules_require_optional(HBRINSELVM v);
  static BSInteger require_impl(HBRINSELVM v, bool must_exist);
  static BSInteger modules_persist(HBRINSELVM v);
  static BSInteger modules_keepref(HBRINSELVM v);

  HBRINSELVM vm;
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<std::unique_ptr<Module>> previousModules;
  std::map<std::string, Bsbind::Object> natives;
  std::vector<std::string> runningStack;
};

// The native module "vyxor.localize": loc, getLocText, getLocTextForLang, getLocTextEx and
// getLocTextExCI.
void register_localize_module(BsModules &modules);
