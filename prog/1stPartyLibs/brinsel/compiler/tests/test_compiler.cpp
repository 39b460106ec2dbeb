// The compiler from source text: the code it emits for each statement and expression form,
// prototypes (parameters, literals, locals, lines, defaults), directives and constants, and
// every compile-time refusal with its message and position.
#include <gtest/gtest.h>

#include <string>

#include "internal/bsCompiler.h"
#include <bsListing.h>
#include <bsstring.h>
#include <bstable.h>

#include "support/compileFixture.h"

namespace
{
// GoogleTest builds a new fixture object for each test, so each test works on its own
// CompileFixture. Compilations inside one test share that fixture's VM and shared state, so global
// constants, default directives and delegate members set by one call are seen by the next ones.
class CompilerTest : public ::testing::Test
{
protected:
  CompileFixture vmf;

  // The code of the main function (n < 0) or of its n-th nested function.
  std::string code(const std::string &src, int n = -1, bool lineinfo = false)
  {
    CompileOutcome r = vmf.compile(src, "test.brn", lineinfo);
    // A refusal comes back as text in place of the listing, so a comparison in the calling test
    // fails with the compiler's message in view instead of needing a separate check.
    if (!r.ok)
      return "error: " + r.error;
    const BSFunctionProto *f = n < 0 ? r.main() : r.nested(n);
    // An index past the nested functions also becomes text here, so that a wrong index in a table
    // row shows up as a mismatch, not as a null dereference in the listing.
    return f ? bs_listing_code(f) : "no such function";
  }
  // Success is reported as the word "compiled", which lets one string comparison state either
  // outcome: a test expects that word or the exact message.
  std::string error(const std::string &src)
  {
    CompileOutcome r = vmf.compile(src);
    return r.ok ? "compiled" : r.error;
  }
};

struct CodeCase
{
  const char *what;
  const char *src;
  // For -1 the expected code leaves out the closing return, which the loop adds; for a nested
  // function it has to be written out in full.
  int function; // -1 the script body, else the index of a nested function
  const char *code;
};

// The return without a value that closes a function's listing. It is there even when the body ends
// in an explicit return, as in the "return f()" row, whose own RETURN 1 2 2 0 is followed by this
// one.
const char *const RET = "RETURN 255 0 0 0\n";

// Compares whole listings, so a changed slot, operand or instruction order fails the row. In the
// script body slots 0 and 1 hold this and vargv, so the first local lands in slot 2: "local a = 1,
// b = a" loads slot 2 and moves it to slot 3. In a nested function the declared parameters follow
// this, so the x of f(x) is slot 1.
TEST_F(CompilerTest, EmittedCode)
{
  // Jump distances count from the instruction after the jump. In "if with else", JUMP_IF_FALSE 2 2
  // skips the first assignment and the JUMP behind it, and JUMP 0 1 skips the second assignment.
  // In the for loop with continue, JUMP 0 -5 is instruction 5, so it lands on instruction 1, where
  // the limit 3 is loaded again. Float operands are the 32-bit pattern read as a signed integer:
  // 1.0 is 1065353216. Adding or dropping one instruction therefore shifts the distances of the
  // jumps across it.
  const CodeCase cases[] = {
    {"empty source", "", -1, "RETURN 255 0 0 0\n"},
    {"a local read right after it is set keeps its value", "local a = 1, b = a", -1, "LOAD_INT 2 1 0 0\nMOVE 3 2 0 0\n"},
    {"an unresolved name is a member of this", "x", -1, "GET_LITERAL 2 0 0 0\n"},
    {"assigning an unresolved name sets a member of this", "x = 5", -1,
      "LOAD_LITERAL 2 0 0 0\nLOAD_INT 3 5 0 0\nSET 255 0 2 3\n"},
    {"integer literals and the 32-bit limit", "local a = -2147483647, b = -2147483648, c = ~5, d = 2147483648", -1,
      "LOAD_INT 2 -2147483647 0 0\nLOAD_LITERAL 3 0 0 0\nLOAD_INT 4 -6 0 0\nLOAD_LITERAL 5 1 0 0\n"},
    {"float literals", "local a = 1.0, b = -2.5", -1, "LOAD_FLOAT 2 1065353216 0 0\nLOAD_FLOAT 3 -1071644672 0 0\n"},
    {"null, true, false", "local a = null, b = true, c = false", -1,
      "LOAD_NULLS 2 1 0 0\nLOAD_BOOL 3 1 0 0\nLOAD_BOOL 4 0 0 0\n"},
    {"a comparison jumps at once", "local a = 1; if (a < 2) a = 3", -1,
      "LOAD_INT 2 1 0 0\nLOAD_INT 3 2 0 0\nCOMPARE_JUMP 3 1 2 3\nLOAD_INT 2 3 0 0\n"},
    {"if with else", "local a; if (a) a = 1; else a = 2", -1,
      "LOAD_NULLS 2 1 0 0\nJUMP_IF_FALSE 2 2 0 0\nLOAD_INT 2 1 0 0\nJUMP 0 1 0 0\nLOAD_INT 2 2 0 0\n"},
    {"a function calling itself by name tail-calls", "function f(x) { return f(x) }", 0,
      "LOAD_CALLEE 2 0 0 0\nMOVE_PAIR 3 0 4 1\nTAIL_CALL 2 2 3 2\nRETURN 1 2 2 0\nRETURN 255 0 0 0\n"},
    {"the function declaration makes a slot of this", "function f(x) { return f(x) }", -1,
      "LOAD_LITERAL 2 0 0 0\nMAKE_CLOSURE 3 0 0 0\nNEW_SLOT 2 0 2 3\n"},
    {"the script body never tail-calls", "return f()", -1, "PREPARE_CALL_LITERAL 2 0 0 3\nCALL 2 2 3 1\nRETURN 1 2 2 0\n"},
    {"no tail call out of a try", "function g() { try { return f() } catch (e) {} }", 0,
      "PUSH_TRAP 1 6 0 0\nPREPARE_CALL_LITERAL 1 0 0 2\nCALL 1 1 2 1\nPOP_TRAP 1 0 0 0\nRETURN 1 1 1 0\n"
      "POP_TRAP 1 0 0 0\nJUMP 0 0 0 0\nRETURN 255 0 0 0\n"},
    {"a bare return inside try leaves the trap first", "function g() { try { return } catch (e) {} }", 0,
      "PUSH_TRAP 1 4 0 0\nPOP_TRAP 1 0 0 0\nRETURN 255 0 1 0\nPOP_TRAP 1 0 0 0\nJUMP 0 0 0 0\nRETURN 255 0 0 0\n"},
    {"after ?. the whole chain is null-safe", "a?.b.c()", -1,
      "GET_LITERAL 2 0 0 0\nGET_LITERAL 2 1 2 2\nLOAD_LITERAL 3 2 0 0\nMOVE 4 2 0 0\nGET 2 2 3 3\nMOVE 3 4 0 0\n"
      "NULL_SAFE_CALL 255 2 3 1\n"},
    {"null-safe index", "a?[1]", -1, "GET_LITERAL 2 0 0 0\nLOAD_INT 3 1 0 0\nGET 2 2 3 2\n"},
    {"the root table", "::x", -1, "LOAD_ROOT 2 0 0 0\nGET_LITERAL 2 0 2 0\n"},
    {"table literal with its size hint", "local t = {a = 1, \"b\": 2, [3] = 4}", -1,
      "NEW_OBJECT 2 3 0 0\nLOAD_LITERAL 3 0 0 0\nLOAD_INT 4 1 0 0\nNEW_SLOT 255 2 3 4\nLOAD_LITERAL 3 1 0 0\n"
      "LOAD_INT 4 2 0 0\nNEW_SLOT 255 2 3 4\nLOAD_INT 3 3 0 0\nLOAD_INT 4 4 0 0\nNEW_SLOT 255 2 3 4\n"},
    {"array literal: literal elements are appended directly", "local a = [1, \"s\", 2.5, true, x]", -1,
      "NEW_OBJECT 2 5 0 1\nARRAY_APPEND 2 1 2 255\nARRAY_APPEND 2 0 1 255\nARRAY_APPEND 2 1075838976 3 255\n"
      "ARRAY_APPEND 2 1 4 255\nGET_LITERAL 3 1 0 0\nARRAY_APPEND 2 3 0 0\n"},
    {"class with members, statics, constructor and method",
      "class A { x = 1; static y = 2; constructor(a) {} function m() {} }", -1,
      "LOAD_LITERAL 2 0 0 0\nNEW_OBJECT 3 -1 0 2\nLOAD_LITERAL 4 1 0 0\nLOAD_INT 5 1 0 0\nNEW_MEMBER 0 3 4 5\n"
      "LOAD_LITERAL 4 2 0 0\nLOAD_INT 5 2 0 0\nNEW_MEMBER 2 3 4 5\nLOAD_LITERAL 4 3 0 0\nMAKE_CLOSURE 5 0 0 0\n"
      "NEW_MEMBER 0 3 4 5\nLOAD_LITERAL 4 4 0 0\nMAKE_CLOSURE 5 1 0 0\nNEW_MEMBER 0 3 4 5\nNEW_SLOT 2 0 2 3\n"},
    {"class with a base", "local class B extends A {}", -1, "GET_LITERAL 2 0 0 0\nNEW_OBJECT 2 2 0 2\n"},
    {"table destructuring with a default", "local {a, b = 5} = t", -1,
      "LOAD_NULLS 2 1 0 0\nLOAD_INT 3 5 0 0\nGET_LITERAL 4 0 0 0\nGET_LITERAL 2 1 4 0\nGET_LITERAL 3 2 4 6\n"},
    {"array destructuring", "local [x, y] = arr", -1,
      "LOAD_NULLS 2 2 0 0\nGET_LITERAL 4 0 0 0\nLOAD_INT 5 0 0 0\nGET 2 4 5 0\nLOAD_INT 5 1 0 0\nGET 3 4 5 0\n"},
    {"break inside try inside a loop leaves the trap", "while (1) { try { break } catch (e) {} }", -1,
      "LOAD_INT 2 1 0 0\nJUMP_IF_FALSE 2 6 0 0\nPUSH_TRAP 2 4 0 0\nPOP_TRAP 1 0 0 0\nJUMP 0 3 0 0\n"
      "POP_TRAP 1 0 0 0\nJUMP 0 0 0 0\nJUMP 0 -8 0 0\n"},
    {"continue in for goes to the increment", "for (local i = 0; i < 3; i++) { continue }", -1,
      "LOAD_INT 2 0 0 0\nLOAD_INT 3 3 0 0\nCOMPARE_JUMP 3 3 2 3\nJUMP 0 0 0 0\nLOCAL_INC 2 2 0 1\n"
      "JUMP 0 -5 0 0\n"},
    {"a for without condition loops until break", "for (;;) break", -1, "JUMP 0 1 0 0\nJUMP 0 -2 0 0\n"},
    {"continue closes the captured locals of the body", "while (1) { local v = 1; local f = @() v; if (v) continue }", -1,
      "LOAD_INT 2 1 0 0\nJUMP_IF_FALSE 2 7 0 0\nLOAD_INT 2 1 0 0\nMAKE_CLOSURE 3 0 1 0\nJUMP_IF_FALSE 2 2 0 0\n"
      "CLOSE_OUTERS 0 2 0 0\nJUMP 0 -7 0 0\nCLOSE_OUTERS 0 2 0 0\nJUMP 0 -9 0 0\n"},
    {"switch compares each case", "switch (x) { case 1: break; default: }", -1,
      "GET_LITERAL 2 0 0 0\nLOAD_INT 3 1 0 0\nEQUAL 3 3 2 0\nJUMP_IF_FALSE 3 1 0 0\nJUMP 0 0 0 0\n"},
    {"foreach with key and value", "foreach (k, v in x) {}", -1,
      "GET_LITERAL 2 0 0 0\nLOAD_NULLS 3 3 0 0\nFOREACH 2 2 3 0\nFOREACH_END 2 2 3 0\nJUMP 0 -3 0 0\n"},
    {"do while", "do {} while (x)", -1, "GET_LITERAL 2 0 0 0\nJUMP_IF_FALSE 2 1 0 0\nJUMP 0 -3 0 0\n"},
    {"compound assignment of a local", "local a = 1; a += 2", -1, "LOAD_INT 2 1 0 0\nLOAD_INT 3 2 0 0\nADD 2 3 2 0\n"},
    {"compound assignment of a member", "x.y += 2", -1,
      "GET_LITERAL 2 0 0 0\nLOAD_LITERAL 3 1 0 0\nLOAD_INT 4 2 0 0\nMEMBER_ARITH 2 131076 3 43\n"},
    {"increments: a postfix one whose value nobody reads is done in place", "local a = 0; a++; ++a; x.y--", -1,
      "LOAD_INT 2 0 0 0\nLOCAL_INC 2 2 0 1\nLOCAL_INC 2 2 0 1\nGET_LITERAL 3 0 0 0\nLOAD_LITERAL 4 1 0 0\n"
      "MEMBER_POST_INC 3 3 4 255\n"},
    {"a postfix increment whose value is read keeps the old value", "local a = 0; local b = a++", -1,
      "LOAD_INT 2 0 0 0\nLOCAL_POST_INC 3 2 0 1\n"},
    {"a ++ on the next line belongs to the next statement", "local a = 0, b = 0\na\n++b", -1,
      "LOAD_INT 2 0 0 0\nLOAD_INT 3 0 0 0\nLOCAL_INC 3 3 0 1\n"},
    {"?? chains stop at the first value that is not null", "local r = a ?? b ?? c", -1,
      "GET_LITERAL 2 0 0 0\nNULL_COALESCE_JUMP 2 5 2 0\nGET_LITERAL 3 1 0 0\nNULL_COALESCE_JUMP 3 2 3 0\n"
      "GET_LITERAL 4 2 0 0\nMOVE 3 4 0 0\nMOVE 2 3 0 0\n"},
    {"rawcall: callee, this, arguments", "rawcall(f, t, x)", -1,
      "GET_LITERAL 2 0 0 0\nGET_LITERAL 3 1 0 0\nGET_LITERAL 4 2 0 0\nCALL 255 2 3 2\n"},
    {"a lambda returns its expression", "local l = @(x) x + 1", 0,
      "LOAD_INT 2 1 0 0\nADD 2 2 1 0\nRETURN 1 2 0 0\nRETURN 255 0 0 0\n"},
    {"a lambda's closure is marked", "local l = @(x) x + 1", -1, "MAKE_CLOSURE 2 0 1 0\n"},
    {"default values are computed by the enclosing function", "function f(a, b = 5) {}", -1,
      "LOAD_LITERAL 2 0 0 0\nLOAD_INT 3 5 0 0\nMAKE_CLOSURE 3 0 0 0\nNEW_SLOT 2 0 2 3\n"},
    {"delete a member", "delete x.y", -1, "GET_LITERAL 2 0 0 0\nLOAD_LITERAL 3 1 0 0\nDELETE_SLOT 2 2 3 0\n"},
    {"unary operators", "local a; local b = -a, c = !a, d = typeof a, e = clone a", -1,
      "LOAD_NULLS 2 1 0 0\nNEGATE 3 2 0 0\nNOT 4 2 0 0\nTYPEOF 5 2 0 0\nCLONE 6 2 0 0\n"},
    {"operator precedence: * before +, shifts, bitwise, in and instanceof",
      "local a, b, c, d, e; local r = a + b * c << d | e", -1,
      "LOAD_NULLS 2 5 0 0\nMUL 7 4 3 0\nADD 7 7 2 0\nBITWISE 7 5 7 4\nBITWISE 7 6 7 2\n"},
    {"arithmetic on number constants is done while compiling", "local r = 1 + 2 * 3 << 1 | 4, f = 1.5 * 2 - 1", -1,
      "LOAD_INT 2 14 0 0\nLOAD_FLOAT 3 1073741824 0 0\n"},
    {"constants that would raise stay operations", "local d = 7 / 0, m = 7 % 0, o = 1 + \"s\", f = 1.0 % 2", -1,
      "LOAD_INT 2 7 0 0\nLOAD_INT 3 0 0 0\nDIV 2 3 2 0\nLOAD_INT 3 7 0 0\nLOAD_INT 4 0 0 0\nMOD 3 4 3 0\n"
      "LOAD_INT 4 1 0 0\nLOAD_LITERAL 5 0 0 0\nADD 4 5 4 0\nLOAD_FLOAT 5 1065353216 0 0\nLOAD_INT 6 2 0 0\n"
      "MOD 5 6 5 0\n"},
    {"a result past 32 bits is a literal", "local r = 65536 * 65536", -1, "LOAD_LITERAL 2 0 0 0\n"},
    {"a constant reached by a jump is not folded into the next operation", "local r = (x ? 1 : 2) * 3", -1,
      "GET_LITERAL 2 0 0 0\nJUMP_IF_FALSE 2 2 0 0\nLOAD_INT 2 1 0 0\nJUMP 0 1 0 0\nLOAD_INT 2 2 0 0\n"
      "LOAD_INT 3 3 0 0\nMUL 2 3 2 0\n"},
    {"a conditional expression in a return returns from each branch", "function f(n) { return n < 2 ? n : n - 1 }", 0,
      "LOAD_INT 2 2 0 0\nCOMPARE_JUMP 2 1 1 3\nRETURN 1 1 2 0\nLOAD_INT 2 1 0 0\nSUB 2 2 1 0\nRETURN 1 2 2 0\n"
      "RETURN 255 0 0 0\n"},
    {"the branches of a returned conditional expression tail-call", "function f(n) { return n ? f(0) : f(1) }", 0,
      "JUMP_IF_FALSE 1 5 0 0\nLOAD_CALLEE 2 0 0 0\nMOVE 3 0 0 0\nLOAD_INT 4 0 0 0\nTAIL_CALL 2 2 3 2\n"
      "RETURN 1 2 2 0\nLOAD_CALLEE 2 0 0 0\nMOVE 3 0 0 0\nLOAD_INT 4 1 0 0\nTAIL_CALL 2 2 3 2\nRETURN 1 2 2 0\n"
      "RETURN 255 0 0 0\n"},
    {"a returned conditional expression inside try leaves the trap in each branch",
      "function g(n) { try { return n ? 1 : 2 } catch (e) {} }", 0,
      "PUSH_TRAP 2 9 0 0\nJUMP_IF_FALSE 1 3 0 0\nLOAD_INT 2 1 0 0\nPOP_TRAP 1 0 0 0\nRETURN 1 2 2 0\n"
      "LOAD_INT 2 2 0 0\nPOP_TRAP 1 0 0 0\nRETURN 1 2 2 0\nPOP_TRAP 1 0 0 0\nJUMP 0 0 0 0\nRETURN 255 0 0 0\n"},
    {"a conditional expression nested in a returned one is a value", "function f(n) { return (n ? 1 : 2) + 1 }", 0,
      "JUMP_IF_FALSE 1 2 0 0\nLOAD_INT 2 1 0 0\nJUMP 0 1 0 0\nLOAD_INT 2 2 0 0\nLOAD_INT 3 1 0 0\nADD 2 3 2 0\n"
      "RETURN 1 2 2 0\nRETURN 255 0 0 0\n"},
    {"the increment of a for keeps the jumps of its conditional expression", "local j; for (;; j = x ? 1 : 2) {}", -1,
      "LOAD_NULLS 2 1 0 0\nGET_LITERAL 3 0 0 0\nJUMP_IF_FALSE 3 2 0 0\nLOAD_INT 3 1 0 0\nJUMP 0 1 0 0\n"
      "LOAD_INT 3 2 0 0\nMOVE 2 3 0 0\nJUMP 0 -7 0 0\n"},
    {"the three-way comparison", "local r = a <=> b", -1, "GET_LITERAL 2 0 0 0\nGET_LITERAL 3 1 0 0\nCOMPARE 2 3 2 5\n"},
    {"captured values are read and written through the closure", "local v = 1; local f = function() { v = v + 1 }", 0,
      "GET_OUTER 1 0 0 0\nLOAD_INT 2 1 0 0\nADD 1 2 1 0\nSET_OUTER 255 0 1 0\nRETURN 255 0 0 0\n"},
    {"yield marks a generator", "function g() { yield 1 }", 0, "LOAD_INT 1 1 0 0\nYIELD 1 1 1 0\nRETURN 255 0 0 0\n"},
    {"a generator never tail-calls, even when the yield comes later", "function g() { return g()\n yield 1 }", 0,
      "LOAD_CALLEE 1 0 0 0\nMOVE 2 0 0 0\nCALL 1 1 2 1\nRETURN 1 1 1 0\nLOAD_INT 1 1 0 0\nYIELD 1 1 1 0\n"
      "RETURN 255 0 0 0\n"},
    {"constants are loaded as values", "const X = 5; enum E {A, B = 10, C}; local a = X, b = E.B, c = E.C", -1,
      "LOAD_INT 2 5 0 0\nLOAD_INT 3 10 0 0\nLOAD_INT 4 1 0 0\n"},
    {"a block constant ends with its block", "{ const Y = 1 } local b = Y", -1, "GET_LITERAL 2 0 0 0\n"},
    {"__LINE__ and __FILE__", "\nlocal l = __LINE__, f = __FILE__", -1, "LOAD_INT 2 2 0 0\nLOAD_LITERAL 3 0 0 0\n"},
    {"line markers with debug information", "local a = 1\nlocal b = 2", -1,
      "LINE 0 1 0 0\nLOAD_INT 2 1 0 0\nLINE 0 2 0 0\nLOAD_INT 3 2 0 0\nLINE 0 2 0 0\n"},
  };
  // The rows run one after another on the same VM. Their constants and enums are declared without
  // global, so they end with their own compilation and a later row can use the same names freely.
  for (const CodeCase &c : cases)
  {
    // Line information is switched on by the wording of the row's description, not by a field.
    // Rewording that row without "debug information" would compile it without markers and its LINE
    // instructions would be missing.
    bool lineinfo = std::string(c.what).find("debug information") != std::string::npos;
    std::string expected = c.code;
    // The empty source row already spells out the whole listing, so the return must not be added a
    // second time there. The comparison is by content, since expected is a std::string.
    if (c.function < 0 && expected != RET)
      expected += RET;
    EXPECT_EQ(code(c.src, c.function, lineinfo), expected) << c.what << "\nsource: " << c.src;
  }
}

TEST_F(CompilerTest, EmptySourceIsAVarargFunctionOfThisAndVargv)
{
  CompileOutcome r = vmf.compile("");
  // Stops the test here on a refusal, because main() gives a null pointer when there is no
  // prototype and the checks below dereference it.
  ASSERT_TRUE(r.ok);
  const BSFunctionProto *f = r.main();
  EXPECT_EQ(bs_listing_value(f->_name), "\"__main__\"");
  ASSERT_EQ(f->_nparameters, 2);
  EXPECT_EQ(bs_listing_value(f->_parameters[0]), "\"this\"");
  EXPECT_EQ(bs_listing_value(f->_parameters[1]), "\"vargv\"");
  EXPECT_EQ(f->_varparams, 1);
  // Two slots are just this and vargv: an empty body needs no temporaries. These two are also why
  // the listings of script bodies place their first local in slot 2.
  EXPECT_EQ(f->_stacksize, 2);
  EXPECT_STREQ(f->_sourcefile, "test.brn");
  EXPECT_EQ(bs_listing_value(f->_sourcename), "\"test.brn\"");
}

TEST_F(CompilerTest, PrototypeRecords)
{
  CompileOutcome r = vmf.compile("@@\"docs\"\nlocal a = 1\n\nfunction f(x, y = 2) {}\nlocal g = function(...) {}\n"
                                 "foreach (v in a) {}");
  ASSERT_TRUE(r.ok) << r.error;
  const BSFunctionProto *f = r.main();
  EXPECT_EQ(bs_listing_value(f->_docstring), "\"docs\"");
  // One line entry per line that starts a statement.
  std::string lines;
  for (BSInteger i = 0; i < f->_nlineinfos; i++)
    lines += std::to_string(f->_lineinfos[i].line) + "@" + std::to_string(f->_lineinfos[i].op) + " ";
  EXPECT_EQ(lines, "1@0 2@0 4@1 5@5 6@6 ");
  std::string locals;
  for (BSInteger i = 0; i < f->_nlocalvarinfos; i++)
    locals += std::string(bs_stringval(f->_localvarinfos[i].name)) + ":" + std::to_string(f->_localvarinfos[i].pos) + " ";
  // The records come out with the highest slot first. The foreach names only v, yet it still holds
  // a hidden index in slot 4 and a hidden iterator in slot 6 around v in slot 5. The function f
  // has no entry because it becomes a member of this and not a local.
  EXPECT_EQ(locals, "@ITERATOR@:6 v:5 @INDEX@:4 g:3 a:2 vargv:1 this:0 ");

  const BSFunctionProto *fn = r.nested(0);
  ASSERT_NE(fn, nullptr);
  ASSERT_EQ(fn->_nparameters, 3);
  EXPECT_EQ(bs_listing_value(fn->_parameters[2]), "\"y\"");
  EXPECT_EQ(fn->_varparams, 0);
  ASSERT_EQ(fn->_ndefaultparams, 1);
  // The entry is the slot of the enclosing function in which the default value waits when the
  // closure is made. There a is in slot 2, the key "f" in slot 3 and the value 2 in slot 4.
  EXPECT_EQ(fn->_defaultparams[0], 4);
  EXPECT_EQ(fn->lang_features, 0u);

  const BSFunctionProto *anon = r.nested(1);
  ASSERT_NE(anon, nullptr);
  EXPECT_EQ(bs_listing_value(anon->_name), "\"(test.brn:5)\"");
  // The "..." adds a parameter of its own named vargv behind this, so a function that declares no
  // named parameter still counts two.
  ASSERT_EQ(anon->_nparameters, 2);
  EXPECT_EQ(bs_listing_value(anon->_parameters[1]), "\"vargv\"");
  EXPECT_EQ(anon->_varparams, 1);
}

TEST_F(CompilerTest, AForIncrementKeepsTheLineTableInOrder)
{
  // The increment's code moves behind the body; its line entries move with it.
  CompileOutcome r = vmf.compile("local x = 0\nfor (local i = 0; i < 2; i = [\n1,\n2][0]) {\nx++\n}\n");
  ASSERT_TRUE(r.ok) << r.error;
  const BSFunctionProto *f = r.main();
  std::string lines;
  for (BSInteger i = 0; i < f->_nlineinfos; i++)
  {
    lines += std::to_string(f->_lineinfos[i].line) + "@" + std::to_string(f->_lineinfos[i].op) + " ";
    if (i > 0)
    {
      // Only the instruction offsets must not go backwards; equal offsets are fine, as in 4@4 5@4.
      // The line numbers may drop, as they do from 5@4 to 3@6, where the body ends and the moved
      // increment follows.
      EXPECT_GE(f->_lineinfos[i].op, f->_lineinfos[i - 1].op) << lines;
    }
  }
  EXPECT_EQ(lines, "1@0 2@1 4@4 5@4 3@6 4@7 7@11 ");
}

TEST_F(CompilerTest, AnonymousFunctionsAreNamedByFileAndLine)
{
  const struct
  {
    const char *source;
    const char *name;
  } cases[] = {{"plain.brn", "(plain.brn:2)"}, {"a/b/c.brn", "(c.brn:2)"}, {"a\\b\\d.brn", "(d.brn:2)"},
    {"a\\b/e.brn", "(e.brn:2)"}};
  for (const auto &c : cases)
  {
    CompileOutcome r = vmf.compile("\nlocal f = function() {}", c.source);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(bs_listing_value(r.nested(0)->_name), std::string("\"") + c.name + "\"");
  }
  CompileOutcome named = vmf.compile("local f = function named() {}");
  EXPECT_EQ(bs_listing_value(named.nested(0)->_name), "\"named\"");
}

TEST_F(CompilerTest, DefaultDelegateMembersAreLookedUpWithTheirFlag)
{
  // A key the string delegate has gets flag 1 on member syntax, never on an index.
  BSObjectPtr key(BSString::Create(vmf.ss, "mymethod"));
  // The member has to be in the delegate table before the sources are compiled, since the lookup
  // that decides the flag happens during compilation and its result is fixed in the emitted
  // instruction.
  bs_table(vmf.ss->_delegates[BS_DELEGATE_STRING])->NewSlot(key, BSObjectPtr((BSInteger)1));
  EXPECT_EQ(code("x.mymethod"), "GET_LITERAL 2 0 0 0\nGET_LITERAL 2 1 2 1\n" + std::string(RET));
  EXPECT_EQ(code("x[\"mymethod\"]"), "GET_LITERAL 2 0 0 0\nGET_LITERAL 2 1 2 0\n" + std::string(RET));
  // The flag for ?. is 2, as in the null-safe rows of EmittedCode, and it combines with the
  // delegate flag 1 to give 3.
  EXPECT_EQ(code("x?.mymethod"), "GET_LITERAL 2 0 0 0\nGET_LITERAL 2 1 2 3\n" + std::string(RET));
  EXPECT_EQ(code("x.othermethod"), "GET_LITERAL 2 0 0 0\nGET_LITERAL 2 1 2 0\n" + std::string(RET));
}

// Each function records its own feature word. A directive inside a body stays with that function:
// in the third row f gets 16 and the script body keeps 0. The script's word is the one in force at
// its end: in the fourth row f is compiled under 2 | 4 | 8 = 14, then #relaxed clears the word and
// the script records 0.
TEST_F(CompilerTest, DirectivesSetTheFeatureWord)
{
  // Where the directives in force turn declaration sugar off, the rows write "local function",
  // because a plain "function f" would be refused as a field declaration. The last row allows it
  // again before declaring f, so f lacks bits 2 and 4, while 8 and 16 are cleared only afterwards
  // and show up in the script's word alone.
  const struct
  {
    const char *src;
    BSUnsignedInteger main;
    BSUnsignedInteger nested;
  } cases[] = {
    {"#strict\n#relaxed-bool\nlocal function f() {}", ~(BSUnsignedInteger)1, ~(BSUnsignedInteger)1},
    {"#strict-bool\nfunction f() {}", 1, 1},
    {"function f() {\n#no-plus-concat\n}", 0, 16},
    {"#no-root-fallback\n#no-func-decl-sugar\n#no-class-decl-sugar\nlocal function f() {}\n#relaxed", 0, 14},
    {"#strict\n#implicit-root-fallback\n#allow-func-decl-sugar\nfunction f(){}\n#allow-class-decl-sugar\n"
     "#allow-plus-concat",
      ~(BSUnsignedInteger)(2 | 4 | 8 | 16), ~(BSUnsignedInteger)(2 | 4)},
  };
  for (const auto &c : cases)
  {
    CompileOutcome r = vmf.compile(c.src);
    ASSERT_TRUE(r.ok) << c.src << ": " << r.error;
    EXPECT_EQ(r.main()->lang_features, c.main) << c.src;
    ASSERT_NE(r.nested(0), nullptr);
    EXPECT_EQ(r.nested(0)->lang_features, c.nested) << c.src;
  }
  EXPECT_EQ(vmf.ss->_defaultlangfeatures, 0u); // none of them had the default: prefix

  // A directive on its own line keeps the line break visible: no ';' needed.
  EXPECT_EQ(error("a = 1\n#strict\nb = 2"), "compiled");
}

// The three compilations build on each other and must stay in this order. The first changes both
// its own word and the shared default, and the second has no directive at all, so the bits it
// shows can only come from that default.
TEST_F(CompilerTest, DefaultDirectivesReachLaterCompilations)
{
  CompileOutcome a = vmf.compile("#default:strict");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.main()->lang_features, ~(BSUnsignedInteger)0);
  CompileOutcome b = vmf.compile("");
  EXPECT_EQ(b.main()->lang_features, ~(BSUnsignedInteger)0);
  // With the prefix, relaxed-bool clears bit 1 in the shared default, taking it from all bits to
  // ~1. The plain #relaxed clears the word of this compilation only, so the script ends at 0 while
  // the default keeps its other bits.
  CompileOutcome c = vmf.compile("#default:relaxed-bool\n#relaxed");
  EXPECT_EQ(c.main()->lang_features, 0u);
  EXPECT_EQ(vmf.ss->_defaultlangfeatures, ~(BSUnsignedInteger)1);
  vmf.ss->_defaultlangfeatures = 0;
}

TEST_F(CompilerTest, GlobalConstantsOutliveTheCompilation)
{
  // Asserted and not just expected, because the lines below read G and GE from the same VM and
  // would fail for an unrelated reason without them.
  ASSERT_EQ(error("global const G = 7\nglobal enum GE { P, Q }"), "compiled");
  // Both become plain integer loads, with no lookup at run time. Q is the second member of an enum
  // that counts from 0, hence 1.
  EXPECT_EQ(code("local a = G, b = GE.Q"), "LOAD_INT 2 7 0 0\nLOAD_INT 3 1 0 0\n" + std::string(RET));
  EXPECT_EQ(error("const G = 1"), "Constant name 'G' conflicts with existing constant/enum");
  EXPECT_EQ(error("global const G = \"eight\""), "compiled"); // a global may replace a global
  // G is now a string, which can't sit in an integer operand, so the load changes from LOAD_INT to
  // LOAD_LITERAL. That shows the replaced value is used and not the earlier 7.
  EXPECT_EQ(code("local a = G"), "LOAD_LITERAL 2 0 0 0\n" + std::string(RET));
  EXPECT_EQ(error("{ const B = 1\nglobal const B = 2 }"), "Constant name 'B' conflicts with existing constant/enum");
  // A missing member of a known enum is refused while compiling; it does not turn into a member
  // access on an unresolved name.
  EXPECT_EQ(error("local x = GE.R"), "invalid constant [GE.R]");
}

struct ErrorCase
{
  const char *src;
  const char *message;
  int line; // 0: not checked
};

TEST_F(CompilerTest, EveryRefusalWithItsMessage)
{
  // The duplicate check knows only keys written as plain literals. In {[1 + 0] = 1, [ 1 ] = 2, [1]
  // = 3} the first key is computed and not recorded, so the clash is between the second and the
  // third. AcceptedNearMisses has the same table without the third key, and that one compiles.
  const ErrorCase cases[] = {
    // Statement ends and punctuation.
    {"a = 1 b = 2", "end of statement expected (; or lf)", 1},
    {"a = 1, b = 2", "end of statement expected (; or lf)", 1},
    {"if (a) f() else g()", "end of statement expected (; or lf)", 1},
    {"while 1", "expected '('", 1},
    {"local x = (1", "expected ')'", 1},
    {"foreach (x y) {}", "expected 'in'", 1},
    {"try {}\nx", "expected 'catch'", 2},
    {"local 5", "expected 'IDENTIFIER'", 1},
    {"do {} until (1)", "expected 'while'", 1},
    {"local t = {a 1}", "expected '='", 1},
    {"local t = {\"a\" = 1}", "expected ':'", 1},
    {"local t = {[1] 2}", "expected '='", 1},
    {"class C { \"a\" = 1 }", "expected 'IDENTIFIER'", 1},
    // Names.
    {"local x = 1\nlocal x = 2", "Local variable name 'x' conflicts with existing local variable", 2},
    {"local function F() {}\nlocal function F() {}", "Function name 'F' conflicts with existing local variable", 2},
    {"local class C {}\nlocal class C {}", "Class name 'C' conflicts with existing local variable", 2},
    {"local x\nforeach (x in y) {}", "Iterator name 'x' conflicts with existing local variable", 2},
    {"foreach (k, k2 in y) { local k }", "Local variable name 'k' conflicts with existing local variable", 1},
    {"local E\nenum E {}", "Enum name 'E' conflicts with existing local variable", 2},
    {"function f() { local f = 1 }", "Local variable name 'f' conflicts with function name", 1},
    {"function f(f) { return f }", "Variable name f conflicts with function name", 1},
    {"const C = 1\nlocal C = 2", "Local variable name 'C' conflicts with existing constant/enum", 2},
    {"enum E { A }\nconst E = 1", "Constant name 'E' conflicts with existing constant/enum", 2},
    {"enum E { A }\nlocal y = E.B", "invalid constant [E.B]", 2},
    {"const E = -x", "scalar expected : integer, float", 1},
    {"const E = x", "scalar expected : integer, float, or string", 1},
    {"enum E { A = [] }", "scalar expected : integer, float, or string", 1},
    // Assignments in contexts that refuse them.
    {"if (a = 1) {}", "'=' inside 'if' is forbidden", 1},
    {"if ((a = 1)) {}", "'=' inside 'if' is forbidden", 1},
    {"if (b ? a = 1 : 2) {}", "'=' inside 'if' is forbidden", 1},
    {"switch (a = 1) {}", "'=' inside switch is forbidden", 1},
    {"while (a = 1) {}", "'=' inside loop condition is forbidden", 1},
    {"do {} while (a = 1)", "'=' inside loop condition is forbidden", 1},
    {"for (; a = 1;) {}", "'=' inside loop condition is forbidden", 1},
    {"f(a = 1)", "'=' inside function argument is forbidden", 1},
    {"1 = 2", "can't assign expression", 1},
    // an outer variable as the operand of an operator is a value, never the assignment's target
    {"local x; local f = @() 1 + x = 2", "can't assign expression", 1},
    {"local x; local f = @() 1 || x = 2", "can't assign expression", 1},
    {"local x; local f = @() 1 ?? x <- 2", "can't assign expression", 1},
    {"local x; local f = @() -x = 2", "can't assign expression", 1},
    {"local x; local f = @() !x += 2", "can't assign expression", 1},
    {"local x; local f = @() typeof x = 2", "can't assign expression", 1},
    {"local x; local f = @() clone x = 2", "can't assign expression", 1},
    {"class A extends B { function f() { base = 1 } }", "'base' cannot be modified", 1},
    {"local a; a <- 1", "can't 'create' a local slot", 1},
    // Expressions.
    {"x\n[1]", "cannot brake deref/or comma needed after [exp]=exp slot declaration", 2},
    {"1++", "can't '++' or '--' an expression", 1},
    {"++1", "can't '++' or '--' an expression", 1},
    {"f(1,)", "expression expected, found ')'", 1},
    {"rawcall(f)", "rawcall requires at least 2 parameters (callee and this)", 1},
    {"rawcall f", "expected '('", 1},
    {")", "expression expected", 1},
    {"delete 1", "can't delete an expression", 1},
    {"local a; delete a", "cannot delete an (outer) local", 1},
    {"local a; local f = @() delete a", "cannot delete an (outer) local", 1},
    // A bare base is one value, not an object and a key.
    {"class A extends B { function f() { base++ } }", "'base' cannot be modified", 1},
    {"class A extends B { function f() { ++base } }", "'base' cannot be modified", 1},
    {"class A extends B { function f() { delete base } }", "'base' cannot be modified", 1},
    {"class A extends B { function f() { class base {} } }", "invalid class name", 1},
    // Statements.
    {"break", "'break' has to be in a loop block", 1},
    {"continue", "'continue' has to be in a loop block", 1},
    {"switch (x) { case 1: continue }", "'continue' has to be in a loop block", 1},
    {"global local x = 1", "global can be applied to const and enum only", 1},
    {"@@\"a\"\n@@\"b\"", "function already has a docstring", 2},
    {"class 1 {}", "invalid class name", 1},
    {"local c\nclass c {}", "cannot create a class in a local with the syntax(class <local>)", 2},
    {"#no-func-decl-sugar\nfunction f() {}", "Syntactic sugar for declaring functions as fields is disabled", 2},
    {"#no-class-decl-sugar\nclass C {}", "Syntactic sugar for declaring classes as fields is disabled", 2},
    // Functions and literals.
    {"function f(a = 1, b) {}", "expected '='", 1},
    {"function f(a = 1, ...) {}", "function with default parameters cannot have variable number of parameters", 1},
    {"function f(..., a) {}", "expected ')'", 1},
    {"function f(a b) {}", "expected ')' or ','", 1},
    {"local t = {a = 1, \"a\": 2}", "duplicate key 'a'", 1},
    {"local t = {[\"a\"] = 1, a = 2}", "duplicate key 'a'", 1},
    {"local t = {[1] = 1, [1] = 2}", "duplicate key", 1},
    {"local t = {[1 + 0] = 1, [ 1 ] = 2, [1] = 3}", "duplicate key", 1},
    {"local t = {[\"k\"] = 1, [\"k\"] = 2}", "duplicate key 'k'", 1},
    {"class C { function m() {} m = 1 }", "duplicate key 'm'", 1},
    {"class C { constructor() {} constructor() {} }", "duplicate key 'constructor'", 1},
    // Directives.
    {"#pos:x", "expected line number after #pos:", 1},
    {"#pos:3", "expected ':'", 1},
    {"#pos:3:", "expected column number after #pos:<line>:", 1},
    {"#foo", "unsupported directive", 1},
    {"# strict", "unsupported directive", 1},
    {"#default:bar", "unsupported directive", 1},
    // Lexical errors reach the same path.
    {"local s = \"abc", "unfinished string", 1},
    {"\n\nlocal c = 'ab'", "constant too long", 3},
  };
  for (const ErrorCase &c : cases)
  {
    CompileOutcome r = vmf.compile(c.src);
    EXPECT_FALSE(r.ok) << c.src;
    EXPECT_EQ(r.error, c.message) << "source: " << c.src;
    // The same text must arrive by two routes: as the VM's last error and as the argument of the
    // compiler error handler. A message changed on one route alone fails here.
    EXPECT_EQ(r.handled, c.message) << "source: " << c.src;
    if (c.line)
    {
      EXPECT_EQ(r.line, c.line) << "source: " << c.src;
    }
  }
}

// Each source sits close to a refused one and pins where the rule stops. A condition refuses = but
// takes <- and +=. The ban on = inside an argument or a loop condition does not reach into the
// body of a function written there. A closing brace ends a statement, so "if (a) { f() } else g()"
// compiles although the form without braces needs a separator. Turning the declaration sugar off
// leaves local functions and classes usable.
TEST_F(CompilerTest, AcceptedNearMisses)
{
  const char *ok[] = {
    "if (a <- 1) {}",
    "if (a += 1) {}",
    "f(function() { a = 1 })",
    "while (f(@() b = 2)) break",
    "local t = {[1] = 1, [0 + 1] = 2}", // a computed key escapes the check
    "local t = {[1 + 0] = 1, [1] = 2}", // also one that starts with a literal and folds to it
    "local t = {[1] = 1, [1 * 1] = 2, [1 - 0] = 3}",
    "local t = {[\"a\" + \"\"] = 1, a = 2}",
    "local t = {[2] = 1, [(2)] = 2}",
    "local t = {a = 1, b = 2}",
    "class C { x = 1 y = 2; function f() {} }",
    "if (a) { f() } else g()",
    "local function f() {}\n#no-func-decl-sugar\nlocal function g() {}",
    "#no-class-decl-sugar\nlocal class C {}",
    "local a = 1, b = 2",
    "global enum Shared { X }\nglobal enum Shared { Y }",
  };
  for (const char *src : ok)
    EXPECT_EQ(error(src), "compiled") << src;
}

TEST_F(CompilerTest, ErrorPositions)
{
  struct Pos
  {
    const char *src;
    BSInteger line, column;
  } cases[] = {
    {"\x01", 1, 0},                    // the first character of the source is column 0
    {"a\n\x01", 2, 1},                 // the first character of a later line is column 1
    {"#pos:10:5 )", 10, 7},            // columns counted on from the directive's
    {"local s = $\"{a\n}\"\n)", 3, 2}, // lines inside an interpolated expression count
  };
  for (const Pos &c : cases)
  {
    CompileOutcome r = vmf.compile(c.src, "pos.brn");
    ASSERT_FALSE(r.ok) << c.src;
    EXPECT_EQ(r.line, c.line) << c.src;
    EXPECT_EQ(r.column, c.column) << c.src;
    EXPECT_EQ(r.source, "pos.brn");
  }
}

// The text before the name takes 21 characters, so 234 of the 300 letters fit into 255 and the
// rest of the sentence is lost. The handler gets the same shortened text as the last error.
TEST_F(CompilerTest, LongMessagesAreCutTo255Characters)
{
  std::string name(300, 'n');
  CompileOutcome r = vmf.compile("local " + name + "\nlocal " + name);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.size(), 255u);
  EXPECT_EQ(r.error.substr(0, 22), "Local variable name 'n");
  EXPECT_EQ(r.handled, r.error);
}

// Calls Compile directly, since the fixture's compile() offers no way to choose the last two
// arguments. The refusal must still be readable from the VM and the output must stay null.
TEST_F(CompilerTest, WithoutRaiseErrorTheHandlerIsNotCalled)
{
  std::string src = ")";
  // The reader keeps a pointer to src and does not copy it, so src has to outlive the call to
  // Compile.
  StringReader reader{&src};
  BSObjectPtr out;
  // The lambda captures nothing, which is what lets it be stored as a plain function pointer.
  // ADD_FAILURE marks the running test as failed without needing the fixture.
  vmf.ss->_compilererrorhandler = [](HBRINSELVM, const BSChar *, const BSChar *, BSInteger, BSInteger) {
    ADD_FAILURE() << "handler called";
  };
  EXPECT_FALSE(Compile(vmf.vm, &StringReader::read, &reader, "x.brn", out, false, false));
  EXPECT_EQ(std::string(bs_stringval(vmf.vm->_lasterror)), "expression expected");
  EXPECT_EQ(out._type, OT_NULL);
}

// Each source nests one construct 100000 levels deep, far more than a recursive parser could
// follow on an ordinary stack. The brackets are left unclosed on purpose of the check: the depth
// limit has to stop the compiler before it reaches the end and complains about a missing closer,
// which would be a different message.
TEST_F(CompilerTest, DeepNestingIsACompileErrorNotACrash)
{
  const int depth = 100000;
  const std::string cases[] = {
    std::string(depth, '(') + "1",
    std::string(depth, '[') + "1",
    std::string(depth, '{'),
    "local x = " + std::string(depth, '!') + "1",
    [] {
      std::string s = "local x = a";
      for (int i = 0; i < depth; i++)
        s += " ?? a";
      return s;
    }(),
    [] {
      std::string s = "local x = a";
      for (int i = 0; i < depth; i++)
        s += " = a";
      return s;
    }(),
    [] {
      // Nests statements instead of expressions: the body of each if is the next if, so the
      // recursion runs through the statement parser.
      std::string s;
      for (int i = 0; i < depth; i++)
        s += "if (1) ";
      return s + "x()";
    }(),
    [] {
      std::string s = "local t = ";
      for (int i = 0; i < depth; i++)
        s += "{a=";
      return s;
    }(),
    [] {
      // Nests whole functions, so each level opens a new function and its slots start afresh; here
      // slots don't pile up in a single function as they do in the operator chains.
      std::string s;
      for (int i = 0; i < depth; i++)
        s += "function f() {";
      return s;
    }(),
  };
  // Chains that take a slot per level run out of slots first; either way it is an error.
  for (const std::string &src : cases)
  {
    std::string e = error(src);
    EXPECT_TRUE(e == "nesting too deep" || e == "internal compiler error: too many locals")
      << src.substr(0, 40) << ": " << e;
  }

  // Ordinary depths compile.
  EXPECT_EQ(error("local x = " + std::string(100, '(') + "1" + std::string(100, ')')), "compiled");
}

// Numbered names keep the 300 locals distinct, since a repeated name would be refused first with a
// conflict message. The limit is per function and parameters count towards it, so a function with
// 300 parameters and an empty body meets the same refusal.
TEST_F(CompilerTest, TooManyLocals)
{
  std::string src;
  for (int i = 0; i < 300; i++)
    src += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  EXPECT_EQ(error(src), "internal compiler error: too many locals");
  std::string params = "function f(";
  for (int i = 0; i < 300; i++)
    params += (i ? ", p" : "p") + std::to_string(i);
  EXPECT_EQ(error(params + ") {}"), "internal compiler error: too many locals");
}
} // namespace
