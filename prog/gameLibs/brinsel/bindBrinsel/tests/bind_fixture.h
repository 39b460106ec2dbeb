#pragma once
// A script VM with every engine binding registered, its print and error output and the
// engine log captured, and scripts run from source.
#include <vxLogCapture.h>
#include <brinsel/bindBrinsel/bsBindDataBlock.h>
#include <brinsel/bindBrinsel/bsBindLocalization.h>
#include <brinsel/bindBrinsel/bsBindMath.h>
#include <brinsel/bindBrinsel/bsScriptManagement.h>
#include <brinsel/bindBrinsel/bsVyxorApi.h>
#include <brinselVM.h>
#include <bsplus.h>
#include <bsstdlib.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <gtest/gtest.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>
#include <util/vx_string.h>

#include <stdarg.h>
#include <stdio.h>
#include <memory>
#include <string>
#include <vector>

namespace bindtest
{
// The engine log's one capture, while a fixture has it running.
inline std::unique_ptr<VxLogCapture> &log_capture()
{
  static std::unique_ptr<VxLogCapture> c;
  return c;
}
inline void start_log_capture() { log_capture() = std::make_unique<VxLogCapture>(); }
inline void stop_log_capture() { log_capture().reset(); }
// The captured lines of one channel or level.
inline std::vector<std::string> logged(uint32_t value)
{
  return log_capture() ? log_capture()->texts(value) : std::vector<std::string>();
}
inline std::string &out()
{
  static std::string s;
  return s;
}
inline void print_out(HBRINSELVM, const BSChar *fmt, ...)
{
  char buf[8192];
  va_list a;
  va_start(a, fmt);
  vsnprintf(buf, sizeof(buf), fmt, a);
  va_end(a);
  out() += buf;
}
inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  fflush(stderr);
  return false;
}
constexpr uint32_t BSRL = make_log_tag("BSRL");

// Every binding on a VM whose print and error output is captured in out().
inline void open_bound_vm()
{
  BrinselVM::Init(0);
  HBRINSELVM v = BrinselVM::GetVMPtr();
  bs_setprintfunc(v, print_out, print_out);
  bs_pushroottable(v);
  bsstd_register_bloblib(v);
  bsstd_register_iolib(v);
  bsstd_register_systemlib(v);
  bs_poptop(v);
  register_vyxor_api_bindings();
  register_math_bindings();
  register_datablock_binding();
  register_localization_bindings(v);
}

struct BoundVM : ::testing::Test
{
  void SetUp() override
  {
    out().clear();
    start_log_capture();
    fatal_handler = fatal_to_stderr;
    DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
    reset_base_paths();
    add_base_path("");
    open_bound_vm();
    v = BrinselVM::GetVMPtr();
  }
  void TearDown() override
  {
    EXPECT_EQ(bs_gettop(v), 0) << "the stack is left as found";
    BrinselVM::Shutdown(0);
    stop_log_capture();
  }
  // The value the source returns; a null handle (and the error in out()) on failure.
  BrinselObject eval(const std::string &src)
  {
    BrinselObject closure, result;
    if (!BrinselVM::CompileBuffer(src.c_str(), closure, "test.brn") || !BrinselVM::RunScript(closure, result, nullptr))
      return BrinselObject();
    return result;
  }
  bool run(const std::string &src)
  {
    BrinselObject closure, result;
    return BrinselVM::CompileBuffer(src.c_str(), closure, "test.brn") && BrinselVM::RunScript(closure, result, nullptr);
  }
  HBRINSELVM v = nullptr;
};
} // namespace bindtest
