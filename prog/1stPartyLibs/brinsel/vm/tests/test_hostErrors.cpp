// Host error handling: the error report and the call-stack dump byte for byte, in both
// forms, with their cuts and limits; the handlers' routes to the print function and to the
// host's callback; the captured call stack.
#include "bs_apitest.h"
#include <string>
#include <vector>

namespace
{
std::string printed;
BS_TEST_PRINTER(print_to_string, printed)

std::string dumped;
BSInteger dump_result = 0;
// dump(compact [, size]): the call-stack dump into a buffer of the size (default 16384).
BSInteger dump_native(HBRINSELVM v)
{
  // Index 1 holds the `this` of the call, so the script's first argument is at index 2. A third
  // slot means that the script also passed a size.
  BSBool compact = 0;
  bs_tobool(v, 2, &compact);
  BSInteger size = 16384;
  if (bs_gettop(v) > 2)
    bs_getinteger(v, 3, &size);
  // The buffer is 16 bytes longer than the size passed on, and all of it starts as '#'. If no
  // terminator is written within the size, '#' characters show up in the dumped text instead of
  // being hidden by zeroed memory.
  std::vector<BSChar> buf(size_t(size) + 16, '#');
  dump_result = bs_write_call_stack(v, buf.data(), size, compact);
  // strnlen stops at the size, so an unterminated result is still read within the vector. With
  // size 20 such a result would have 20 characters, while a terminated one has at most 19.
  dumped.assign(buf.data(), strnlen(buf.data(), size_t(size)));
  return 0;
}

// The strings are copies: the handler's report lies in a buffer that the host supplied once and
// the next error overwrites, so a kept pointer would show the later report.
struct HostCall
{
  std::string report, source;
  int line;
};
std::vector<HostCall> host_calls;
void host_callback(const BSChar *report, const BSChar *source, int32_t line)
{
  host_calls.push_back({report, source, line});
}

// The body is empty because the test needs only the presence of a native debug hook, not its
// events.
void quiet_hook(HBRINSELVM, BSInteger, const BSChar *, BSInteger, const BSChar *) {}

// Whether a line of the text is the prefix followed by an address as %p prints it.
bool has_pointer_line(const std::string &text, const std::string &prefix)
{
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
  {
    // A match in the middle of a line does not count. The search then goes on one character later,
    // so a later line with the same prefix is still found.
    if (at != 0 && text[at - 1] != '\n')
      continue;
    size_t p = at + prefix.size();
    // The prefixes used below already end in 0x, and here a second 0x is required after them. A
    // matching line therefore looks like "[t] TABLE 0x0x" followed by hex digits.
    if (text.compare(p, 2, "0x") != 0)
      continue;
    p += 2;
    size_t digits = 0;
    while (p < text.size() && isxdigit((unsigned char)text[p]))
      p++, digits++;
    // At least one digit must come right before the line's end, so trailing text or a line cut off
    // by the end of the buffer is refused.
    if (digits && p < text.size() && text[p] == '\n')
      return true;
  }
  return false;
}

// Splits at each newline and keeps empty lines, but adds no empty entry after a final newline:
// "a\n\nb\n" gives "a", "" and "b". The line counts in the tests rely on this.
std::vector<std::string> lines(const std::string &s)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == '\n')
    {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  if (start < s.size())
    out.push_back(s.substr(start));
  return out;
}
} // namespace

class BsHostErrorTest : public BsApiTest
{
protected:
  void SetUp() override
  {
    BsApiTest::SetUp();
    pushNative(dump_native, "dump");
    setRoot("dump");
  }
  void TearDown() override
  {
    // Swapping with an empty temporary gives the heap memory back, where clear() would keep the
    // capacity. It has to come before the base class's TearDown.
    std::string().swap(printed);
    std::string().swap(dumped);
    std::vector<HostCall>().swap(host_calls);
    BsApiTest::TearDown();
  }
  // The name becomes the source name seen in the dumps and reports. A compile error returns before
  // anything is called.
  bool runNamed(const char *src, const char *name)
  {
    if (bs_compilebuffer(v, src, BSInteger(strlen(src)), name, BSFalse) != BS_OK)
      return false;
    bs_pushroottable(v);
    // The last argument makes an uncaught error reach the installed error handler, which the
    // handler tests depend on. The closure is still on the stack after the call, so it is popped
    // on success and on failure.
    BSRESULT r = bs_call(v, 1, BSFalse, BSTrue);
    bs_poptop(v);
    return r == BS_OK;
  }
};

TEST_F(BsHostErrorTest, NormalDumpOfFramesAndEveryKindOfLocal)
{
  const char *src = "local function inner(no_dump_hidden, s) {\n"
                    "  local n = null, i = 42, f = 1.5, b = true, t = {}, a = [], c = function() {}\n"
                    "  local nc = print, g = (function() { yield 1 })(), th = newthread(print)\n"
                    "  local cl = class {}, inst = cl(), w = t.weakref()\n"
                    "  dump(false)\n"
                    "}\n"
                    "local outer = \"text\"\n"
                    "inner(1, \"str\")\n";
  ASSERT_TRUE(runNamed(src, "scripts/dump.brn")) << lastError();
  std::vector<std::string> l = lines(dumped);
  // This has to be an assertion that ends the test, since the entries below are read by index.
  ASSERT_GE(l.size(), 8u) << dumped;
  EXPECT_EQ(l[0], "CALLSTACK:");
  EXPECT_EQ(l[1], "*FUNCTION [inner()] scripts/dump.brn line [5]");
  EXPECT_EQ(l[2], "*FUNCTION [__main__()] scripts/dump.brn line [8]");
  EXPECT_EQ(l[3], "");
  EXPECT_EQ(l[4], "LOCALS");
  // The locals of inner, then of the main function; "this" and "vargv" are locals too.
  std::string all = dumped.substr(dumped.find("LOCALS\n") + 7);
  const char *exact[] = {"[s] STRING (3 bytes)\n", "[n] NULL\n", "[i] 42\n", "[f] 1.5\n", "[b] true\n",
    "[outer] STRING (4 bytes)\n"};
  for (const char *e : exact)
    EXPECT_NE(all.find(e), std::string::npos) << e << " in\n" << all;
  const char *pointers[] = {"[t] TABLE 0x", "[a] ARRAY 0x", "[c] CLOSURE 0x", "[nc] NATIVECLOSURE 0x", "[g] GENERATOR 0x",
    "[th] THREAD 0x", "[cl] CLASS 0x", "[inst] INSTANCE 0x", "[w] WEAKREF 0x", "[this] TABLE 0x", "[vargv] ARRAY 0x",
    "[inner] CLOSURE 0x"};
  for (const char *p : pointers)
    EXPECT_TRUE(has_pointer_line(all, p)) << p << " in\n" << all;
  // Inner's locals come in the order of its local-variable table, the last declared first.
  EXPECT_LT(all.find("[w] "), all.find("[s] "));
  // The parameter no_dump_hidden is alive in the dumped frame, yet its name must not appear.
  EXPECT_EQ(all.find("no_dump_"), std::string::npos);
  EXPECT_EQ(dump_result, BSInteger(dumped.size()));
  // Every line of the locals part is a local: nothing else is written.
  size_t count = lines(all).size();
  // The function inner gives 15 lines: this, s and its 13 declared locals, without the hidden
  // parameter. The main function gives this, vargv, inner and outer, so 15 + 4 = 19.
  EXPECT_EQ(count, 19u) << all;
}

TEST_F(BsHostErrorTest, CompactDump)
{
  const char *src = "local function update(u) { local big = \""
                    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
                    "abcdefg\"; dump(true) }\n"
                    "local function draw() { local x = 2.5; update(x) }\n"
                    "draw()\n";
  ASSERT_TRUE(runNamed(src, "scripts/ui/menu.brn")) << lastError();
  std::vector<std::string> l = lines(dumped);
  ASSERT_GE(l.size(), 6u) << dumped;
  EXPECT_EQ(l[0], "CALLSTACK:");
  EXPECT_EQ(l[1], "update scripts/ui/menu.brn:1") << "level 1 keeps the whole source name";
  EXPECT_EQ(l[2], "draw menu:2") << "deeper levels lose the folder and the .brn";
  EXPECT_EQ(l[3], "__main__ menu:3");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l[5], "LOCALS");
  std::string locals = dumped.substr(dumped.find("LOCALS\n") + 7);
  // The value 2.5 appears twice, as x in draw and as u in update. Scalars and texts are written
  // with "=", tables, arrays and functions with ":".
  EXPECT_NE(locals.find("u=2.5\n"), std::string::npos) << locals;
  EXPECT_NE(locals.find("x=2.5\n"), std::string::npos) << locals;
  // A text shows its length only: a local may hold a password.
  EXPECT_NE(locals.find("big=str(107)\n"), std::string::npos) << locals;
  EXPECT_EQ(locals.find("0123456789"), std::string::npos) << locals;
  EXPECT_NE(locals.find("this:{}\n"), std::string::npos) << locals;
  EXPECT_NE(locals.find("vargv:[]\n"), std::string::npos) << locals;
  EXPECT_NE(locals.find("update:fn\n"), std::string::npos) << locals;
}

TEST_F(BsHostErrorTest, LongStringsAndCuts)
{
  // Texts of every length, a password among them, show their length and nothing of their bytes.
  std::string s1000(1000, 'a'), s1003(1003, 'b'), s1007(1007, 'c');
  std::string src = "local function f(x, y, z) { local password = \"Pa55-w0rd\"; dump(false) } f(\"" + s1000 + "\", \"" +
                    s1003 + "\", \"" + s1007 + "\")";
  ASSERT_TRUE(runNamed(src.c_str(), "long")) << lastError();
  EXPECT_NE(dumped.find("[x] STRING (1000 bytes)\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("[y] STRING (1003 bytes)\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("[z] STRING (1007 bytes)\n"), std::string::npos) << dumped;
  EXPECT_NE(dumped.find("[password] STRING (9 bytes)\n"), std::string::npos) << dumped;
  for (const char *part : {"aaaa", "bbbb", "cccc", "Pa55"})
    EXPECT_EQ(dumped.find(part), std::string::npos) << part;
  ASSERT_TRUE(runNamed("local function f(p) { dump(true) } f(\"Pa55-w0rd\")", "compact")) << lastError();
  EXPECT_NE(dumped.find("p=str(9)\n"), std::string::npos) << dumped;
  EXPECT_EQ(dumped.find("Pa55"), std::string::npos) << dumped;

  // A buffer that ends inside a piece: the text is cut there and the result is size - 1.
  ASSERT_TRUE(runNamed("local function f() { dump(false, 20) } f()", "cut")) << lastError();
  // "CALLSTACK:" and its newline take 11 characters and "*FUNCTIO" takes 8, which makes 19 and
  // leaves the twentieth byte for the terminator.
  EXPECT_EQ(dumped, std::string("CALLSTACK:\n*FUNCTIO"));
  EXPECT_EQ(dump_result, 19);
  ASSERT_TRUE(runNamed("dump(false, 5)", "cut")) << lastError();
  EXPECT_EQ(dumped, "CALL");
  EXPECT_EQ(dump_result, 4);
}

TEST_F(BsHostErrorTest, DeepCallChains)
{
  const char *src = "local function rec(n, compact) { if (n > 1) { rec(n - 1, compact); return } dump(compact) }\n"
                    "rec(30, true)\n";
  ASSERT_TRUE(runNamed(src, "deep/rec.brn")) << lastError();
  // The match begins at the newline that forms the blank line, so the cut text ends with the last
  // frame's own newline and the blank line is not counted.
  std::string frames = dumped.substr(0, dumped.find("\nLOCALS\n"));
  std::vector<std::string> l = lines(frames);
  // CALLSTACK:, levels 1 to 23, then "?".
  ASSERT_EQ(l.size(), 25u) << frames;
  EXPECT_EQ(l[1], "rec deep/rec.brn:1");
  EXPECT_EQ(l[11], "rec rec:1") << "level 11 still names its source";
  EXPECT_EQ(l[12], "rec ?:1") << "level 12 does not";
  EXPECT_EQ(l[23], "rec ?:1");
  EXPECT_EQ(l[24], "?");
  ASSERT_TRUE(runNamed("local function rec(n) { if (n > 1) { rec(n - 1); return } dump(false) }\nrec(30)\n", "deep"))
    << lastError();
  frames = dumped.substr(0, dumped.find("\nLOCALS\n"));
  // The heading, 30 frames of rec and the main function make 32 lines. The cut after level 23
  // belongs to the compact form only.
  EXPECT_EQ(lines(frames).size(), 32u) << "all 30 frames and the main function";
  // Locals are listed for levels 0 to 9 only: 9 script frames of rec with their n.
  std::string locals = dumped.substr(dumped.find("LOCALS\n") + 7);
  size_t ns = 0;
  for (const std::string &line : lines(locals))
    if (line.rfind("[n] ", 0) == 0)
      ns++;
  // Level 0 is the native dump function itself, which leaves levels 1 to 9 for rec. These are the
  // innermost calls, with n from 1 to 9.
  EXPECT_EQ(ns, 9u) << locals;

  // The captured record keeps at most 32 entries.
  bs_settop(v, 0);
  pushNative([](HBRINSELVM v) -> BSInteger {
    bs_capture_call_stack(v);
    return 0;
  });
  setRoot("capture");
  // The chain is 42 levels deep: capture, 40 calls of rec and the main function. That is ten more
  // than the record takes.
  ASSERT_EQ(run("local function rec(n) { if (n > 1) { rec(n - 1); return } capture() } rec(40)"), BS_OK) << lastError();
  // The pointer is fetched once and read again after the second capture, so both captures must
  // fill the same record.
  const BSCapturedCallStack *cs = bs_get_captured_call_stack();
  EXPECT_EQ(cs->count, 32);
  EXPECT_STREQ(cs->entries[0].source, "NATIVE");
  EXPECT_STREQ(cs->entries[1].funcname, "rec");
  ASSERT_EQ(run("capture()"), BS_OK);
  EXPECT_EQ(cs->count, 2) << "each capture starts from a cleared record";
  // The first capture left a rec entry here. A null name shows that old entries are wiped and not
  // just hidden by the smaller count.
  EXPECT_EQ(cs->entries[2].funcname, nullptr);
}

TEST_F(BsHostErrorTest, TheRuntimeHandlerReportsToThePrintFunctionAndTheHost)
{
  bs_setprintfunc(v, print_to_string, print_to_string);
  EXPECT_FALSE(bs_is_error_handler_installed(v));
  bs_install_default_error_handlers(v);
  // The default handlers do not count as installed here; the answer turns true only after the
  // host's callback is registered below.
  EXPECT_FALSE(bs_is_error_handler_installed(v));
  const char *src = "local function fail(why) {\n  local depth = 1\n  throw why\n}\nfail(\"custom failure\")\n";
  EXPECT_FALSE(runNamed(src, "errors.brn"));
  const std::string report = "AN ERROR HAS OCCURED [custom failure]\n"
                             "CALLSTACK:\n"
                             "*FUNCTION [fail()] errors.brn line [3]\n"
                             "*FUNCTION [__main__()] errors.brn line [5]\n"
                             "\n"
                             "LOCALS\n";
  ASSERT_EQ(printed.substr(0, report.size()), report);
  // The two lines have 10 and 24 characters, 34 in all. The comparison stops there because the
  // lines after them hold addresses that differ between runs.
  EXPECT_EQ(printed.substr(report.size(), 34), "[depth] 1\n[why] STRING (14 bytes)\n") << printed;
  EXPECT_TRUE(host_calls.empty());

  // With the host's callback and buffer in the registry.
  static BSChar buffer[4096];
  bs_install_error_handlers(v, host_callback, buffer, sizeof(buffer));
  EXPECT_TRUE(bs_is_error_handler_installed(v));
  EXPECT_EQ(bs_gettop(v), 0) << "the registry lookups leave the stack as it was";
  printed.clear();
  EXPECT_FALSE(runNamed(src, "errors.brn"));
  ASSERT_EQ(host_calls.size(), 1u);
  EXPECT_EQ(host_calls[0].report, printed) << "the host's buffer holds the same report";
  EXPECT_EQ(host_calls[0].source, "errors.brn");
  EXPECT_EQ(host_calls[0].line, 3);
  // A thrown integer is reported as unknown.
  EXPECT_FALSE(runNamed("throw 42", "int.brn"));
  ASSERT_EQ(host_calls.size(), 2u);
  EXPECT_EQ(host_calls[1].report.rfind("AN ERROR HAS OCCURED [unknown]\nCALLSTACK:\n", 0), 0u) << host_calls[1].report;
  // An error raised by a native function: the raising frame is no script frame.
  EXPECT_FALSE(runNamed("local x = [].pop()", "native.brn"));
  ASSERT_EQ(host_calls.size(), 3u);
  EXPECT_EQ(host_calls[2].source, "native.brn") << "level 1 is the script that called pop";
  // With a native debug hook the report is written but the host is not called.
  bs_setnativedebughook(v, quiet_hook);
  // Emptying the buffer first makes sure that the text found below was written by this error and
  // not left by the previous one.
  buffer[0] = 0;
  EXPECT_FALSE(runNamed("throw \"hooked\"", "hook.brn"));
  EXPECT_EQ(host_calls.size(), 3u);
  EXPECT_EQ(std::string(buffer).rfind("AN ERROR HAS OCCURED [hooked]\n", 0), 0u);
  bs_setnativedebughook(v, nullptr);
}

TEST_F(BsHostErrorTest, AReportBufferShorterThanTheFirstLine)
{
  static BSChar small[16];
  memset(small, '#', sizeof(small));
  bs_install_error_handlers(v, host_callback, small, sizeof(small));
  EXPECT_FALSE(runNamed("throw \"message\"", "short"));
  ASSERT_EQ(host_calls.size(), 1u);
  // These are 15 characters, so the terminator takes the last of the 16 bytes. The buffer was
  // filled with '#', so the zero checked next must have been written by the report.
  EXPECT_EQ(host_calls[0].report, "AN ERROR HAS OC");
  EXPECT_EQ(small[15], 0);
}

TEST_F(BsHostErrorTest, FormattingAndPrintingTheCallStack)
{
  bs_setprintfunc(v, print_to_string, print_to_string);
  pushNative([](HBRINSELVM v) -> BSInteger {
    BSChar buf[64];
    memset(buf, '#', sizeof(buf));
    int n = bs_format_call_stack(v, buf, sizeof(buf), BSFalse);
    bs_pushinteger(v, n);
    bs_pushstring(v, buf, -1);
    // No buffer is passed here, and the whole compact dump is still expected at the print
    // function.
    bs_print_call_stack(v, nullptr, 0, BSTrue);
    // Returns the topmost value to the script, which is the formatted text.
    return 1;
  });
  setRoot("fmt");
  ASSERT_EQ(run("local function f() { return fmt() } return f()"), BS_OK) << lastError();
  // The expected text is spelled out a little too long, 69 characters, and then cut to the 63 that
  // fit beside the terminator. The cut falls right after "[__main__()]".
  EXPECT_EQ(text(-1), std::string("CALLSTACK:\n*FUNCTION [f()] test line [1]\n*FUNCTION [__main__()] test ").substr(0, 63));
  EXPECT_EQ(printed.rfind("CALLSTACK:\nf test:1\n__main__ test:1\n\nLOCALS\n", 0), 0u) << printed;
  bs_settop(v, 0);
  bs_setprintfunc(v, nullptr, nullptr);
  // No function is running at this point and there is no buffer, so the result is 0.
  EXPECT_EQ(bs_format_call_stack(v, nullptr, 0, BSFalse), 0);

  printed.clear();
  bs_setprintfunc(v, print_to_string, print_to_string);
  bs_compile_error_callback(v, "expression expected", "a.brn", 4, 9);
  EXPECT_EQ(printed, "a.brn line = (4) column = (9) : error expression expected\n");
  printed.clear();
  bs_install_default_error_handlers(v);
  // Unlike runNamed, this compiles with the raise flag set, so the syntax error goes to the
  // installed compile error handler. The column is left out of the comparison.
  EXPECT_EQ(bs_compilebuffer(v, "local =", 7, "c.brn", BSTrue), BS_ERROR);
  EXPECT_EQ(printed.rfind("c.brn line = (1) column = (", 0), 0u) << printed;
}
