// Loading, running and saving scripts through the C functions: sources in each encoding
// across the reader's buffer, closure streams cut short or damaged (refused by the checked
// loader, never run wild), and file instances over handles.
#include <gtest/gtest.h>

#include <bsstdio.h>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/stdvm.h"

namespace
{
std::string path_of(const std::string &name) { return temp_dir() + "/" + name; }

void write_file(const std::string &path, const std::string &bytes)
{
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Loads the file and calls its closure; its result as text, or the error.
std::string load_and_run(StdVM &vm, const std::string &path)
{
  BSInteger top = bs_gettop(vm.v);
  std::string result;
  if (BS_FAILED(bsstd_loadfile(vm.v, path.c_str(), BSFalse)))
    result = "<error: " + vm.last_error() + ">";
  else
  {
    bs_pushroottable(vm.v);
    if (BS_FAILED(bs_call(vm.v, 1, BSTrue, BSFalse)) || BS_FAILED(bs_tostring(vm.v, -1)))
      result = "<run error: " + vm.last_error() + ">";
    else
    {
      const BSChar *s;
      bs_getstring(vm.v, -1, &s);
      result = s;
    }
  }
  bs_settop(vm.v, top);
  return result;
}

std::string utf16(const std::string &text, bool big)
{
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text)
  {
    if (big)
      out += '\0';
    out += c;
    if (!big)
      out += '\0';
  }
  return out;
}

TEST(Io, SourcesAcrossTheReadersBuffer)
{
  StdVM vm;
  // a source longer than the 2048-byte buffer, in every encoding
  std::string source = "local s = 0\n";
  for (int i = 0; i < 300; i++)
    source += "s += " + std::to_string(i) + "\n";
  source += "return s\n";
  ASSERT_GT(source.size(), 2048u);
  struct
  {
    const char *name;
    std::string bytes;
  } files[] = {{"plain.brn", source}, {"bom.brn", "\xEF\xBB\xBF" + source}, {"le.brn", utf16(source, false)},
    {"be.brn", utf16(source, true)}};
  for (auto &f : files)
  {
    write_file(path_of(f.name), f.bytes);
    EXPECT_EQ(load_and_run(vm, path_of(f.name)), "44850") << f.name;
    remove(path_of(f.name).c_str());
  }
  // a UTF-16 unit above 255 and a last odd byte are refused, wherever they fall
  write_file(path_of("wide.brn"), utf16(std::string(3000, ' ') + "return 1", false) + "\x01");
  EXPECT_EQ(load_and_run(vm, path_of("wide.brn")), "<error: Invalid character>");
  write_file(path_of("wide.brn"),
    utf16(std::string(3001, ' ') + "return 1", false).substr(0, 6000) + std::string("\x00\x01", 2));
  EXPECT_EQ(load_and_run(vm, path_of("wide.brn")), "<error: Invalid character>");
  remove(path_of("wide.brn").c_str());
  EXPECT_EQ(load_and_run(vm, path_of("missing.brn")), "<error: cannot open the file>");
  EXPECT_EQ(load_and_run(vm, temp_dir()), "<error: io error>");
}

TEST(Io, ClosureStreams)
{
  StdVM vm;
  std::string stream = path_of("s.bnut");
  const char *source = "local t = {a = 1, b = [2, 3]}\n"
                       "local function f(x, y = 10) { return x * y }\n"
                       "return f(t.a + t.b[1]) + \"\" + regexp(\"b+\").search(\"abbc\").end\n";
  ASSERT_EQ(bs_compilebuffer(vm.v, source, BSInteger(strlen(source)), "s.brn", BSFalse), BS_OK);
  ASSERT_EQ(bsstd_writeclosuretofile(vm.v, stream.c_str()), BS_OK);
  bs_poptop(vm.v);
  EXPECT_EQ(load_and_run(vm, stream), "403");
  std::string good = read_file(stream);
  ASSERT_GT(good.size(), 20u);
  // every cut of the stream after its tag is refused
  for (size_t n = 2; n < good.size(); n++)
  {
    write_file(stream, good.substr(0, n));
    EXPECT_EQ(load_and_run(vm, stream).rfind("<error: ", 0), 0u) << n;
  }
  // damaged bytes: refused, or (where the damage is harmless) loaded; the checked loader
  // never reads past the stream or builds a prototype that indexes outside itself
  uint64_t seed = 7;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 33);
  };
  int refused = 0;
  for (int round = 0; round < 1500; round++)
  {
    std::string bad = good;
    for (uint32_t k = 1 + next() % 3; k > 0; k--)
      bad[2 + next() % (bad.size() - 2)] = char(next());
    write_file(stream, bad);
    if (BS_FAILED(bsstd_loadfile(vm.v, stream.c_str(), BSFalse)))
      refused++;
    else
      bs_poptop(vm.v);
  }
  EXPECT_GT(refused, 100);
  // the writer's own failures
  ASSERT_EQ(bs_compilebuffer(vm.v, "return 1", 8, "x", BSFalse), BS_OK);
  EXPECT_EQ(bsstd_writeclosuretofile(vm.v, path_of("no/such/folder/x").c_str()), BS_ERROR);
  EXPECT_EQ(vm.last_error(), "cannot open the file");
  bs_poptop(vm.v);
  remove(stream.c_str());
}

TEST(Io, DoFile)
{
  StdVM vm;
  std::string script = path_of("do.brn");
  write_file(script, "return this.value * 2");
  bs_settop(vm.v, 0);
  EXPECT_EQ(bsstd_dofile(vm.v, script.c_str(), BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(vm.last_error(), "environment table expected");
  bs_newtable(vm.v);
  bs_pushstring(vm.v, "value", -1);
  bs_pushinteger(vm.v, 21);
  bs_newslot(vm.v, -3, BSFalse);
  ASSERT_EQ(bsstd_dofile(vm.v, script.c_str(), BSTrue, BSFalse), 1);
  BSInteger r = 0;
  bs_getinteger(vm.v, -1, &r);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(bs_gettop(vm.v), 2); // the environment and the result
  bs_poptop(vm.v);
  ASSERT_EQ(bsstd_dofile(vm.v, script.c_str(), BSFalse, BSFalse), 1);
  EXPECT_EQ(bs_gettop(vm.v), 1);
  // a failing script: its error went to the handler, the closure is popped
  write_file(script, "throw \"from the file\"");
  EXPECT_EQ(bsstd_dofile(vm.v, script.c_str(), BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(bs_gettop(vm.v), 1);
  EXPECT_NE(vm.err.find("AN ERROR HAS OCCURRED [from the file]"), std::string::npos);
  bs_settop(vm.v, 0);
  remove(script.c_str());
}

TEST(Io, FilesOverHandles)
{
  StdVM vm;
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  bs_pushroottable(vm.v);
  ASSERT_EQ(bsstd_createfile(vm.v, f, BSTrue), BS_OK);
  BSFILE got = nullptr;
  ASSERT_EQ(bsstd_getfile(vm.v, -1, &got), BS_OK);
  EXPECT_EQ(got, f);
  vm.set_global("owned");
  bs_settop(vm.v, 0);
  EXPECT_EQ(vm.eval("owned.writestring(\"abc\")"), "3");
  EXPECT_EQ(vm.eval("owned.seek(0)"), "0");
  EXPECT_EQ(vm.eval("owned.readblob(10).tostring()"), "abc");
  EXPECT_EQ(vm.eval("owned.close()"), "null");
  EXPECT_EQ(vm.eval("owned.tell()"), "<error: the stream is invalid>");
  // the file class over a handle it does not own leaves the handle open
  FILE *g = tmpfile();
  bs_pushroottable(vm.v);
  ASSERT_EQ(bsstd_createfile(vm.v, g, BSFalse), BS_OK);
  bs_settop(vm.v, 0);
  bs_collectgarbage(vm.v);
  EXPECT_EQ(fputs("still open", g), 1);
  fclose(g);
  bs_pushinteger(vm.v, 1);
  EXPECT_EQ(bsstd_getfile(vm.v, -1, &got), BS_ERROR);
  EXPECT_EQ(vm.last_error(), "not a file");
  bs_settop(vm.v, 0);
}

TEST(Io, ThinWrappers)
{
  std::string path = path_of("thin.bin");
  BSFILE f = bsstd_fopen(path.c_str(), "wb+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bsstd_fwrite((BSUserPointer) "abcdef", 1, 6, f), 6);
  EXPECT_EQ(bsstd_fflush(f), 0);
  EXPECT_EQ(bsstd_fseek(f, -2, BS_SEEK_END), 0);
  EXPECT_EQ(bsstd_ftell(f), 4);
  EXPECT_EQ(bsstd_fseek(f, 0, 9), -1);
  char buf[4];
  EXPECT_EQ(bsstd_fread(buf, 1, 4, f), 2);
  EXPECT_NE(bsstd_feof(f), 0);
  EXPECT_EQ(bsstd_fclose(f), 0);
  remove(path.c_str());
}
} // namespace
