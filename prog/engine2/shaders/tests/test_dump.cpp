// The shader dump: what tools/shdump writes loads, lists and relocates; damaged images are
// refused; variant tables; global variables.
#include "support/shTestDump.h"

#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>
#include <shaders/vx_stcode.h>

#include <debug/vx_fatal.h>
#include <ioSys/vx_memIo.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

using namespace shbin;
using namespace shtest;

namespace
{
// The comma expression installs the handler during static initialization and then yields true; the
// variable is there to give that assignment a place to run. The handler prints the message to
// stderr, where it lands in the test's output.
const bool fatal_hook_set = (
  fatal_handler =
    [](const char *m, const char *, const char *, int) {
      fprintf(stderr, "FATAL:%s\n", m);
      return false;
    },
  true);

const std::vector<uint8_t> &rich()
{
  // Built once, on first use, since it means running the tool. A failed build is reported in the
  // test that asked first, and later tests then get the empty vector. The tests that damage the
  // image work on copies.
  static std::vector<uint8_t> d = [] {
    std::string err;
    auto b = build_dump(RICH_SOURCE, false, &err);
    EXPECT_FALSE(b.empty()) << err;
    return b;
  }();
  return d;
}

// Loads bytes into the process-wide slot through a memory stream.
bool load_global(const std::vector<uint8_t> &bytes)
{
  InPlaceMemLoadCB crd(bytes.data(), int(bytes.size()));
  // The expected size is the full size of the bytes, so a load through this helper is not cut
  // short. The slot stays loaded until a test releases it.
  return load_shaders_bindump(shBinDump(), crd, int(bytes.size()));
}

// Every table of a relocated dump, as text, for comparing two loads.
std::string describe(const ShaderBinDump &d)
{
  // Addresses stay out of the text, because two loads place their images at different ones. Names,
  // counts, values and distances between pointers are the same for equal dumps.
  std::string s;
  auto add = [&](const char *fmt, auto... a) {
    // snprintf cuts a longer line at 255 characters, which happens alike for both dumps being
    // compared.
    char buf[256];
    snprintf(buf, sizeof(buf), fmt, a...);
    s += buf;
  };
  for (auto &n : d.varNames)
    add("name %s\n", n.ptr);
  // The first 32 bits of a value are printed whatever its type, so of a color4 this compares the
  // first component.
  for (auto &g : d.globals)
    add("global %u %u %08X\n", g.nameId, g.type, *static_cast<uint32_t *>(g.value.ptr));
  for (auto &c : d.classes)
  {
    add("class %s %d codes %u passes %u\n", c.name, c.classWord, c.codes.count, c.passes.count);
    // The start of a code's passes is given as a distance from the class's pass table. A code
    // without passes gives 0, since its pointer need not lead into that table.
    for (auto &code : c.codes)
      add(" code %d %u %u %u\n", code.varSize, code.channels.count, code.passes.count,
        code.passes.count ? uint32_t(code.passes.data - c.passes.data) : 0u);
  }
  for (auto &p : d.stcode)
  {
    add("code %u:", p.count);
    for (uint32_t w : p)
      add(" %08X", w);
    s += "\n";
  }
  // The blocks are reached through a bare pointer that carries no count, so blockCount() bounds
  // both the blocks and their names.
  for (uint32_t i = 0; i < d.blockCount(); i++)
    add("block %s %04X %04X %d\n", d.blockNames[i].ptr, d.blocks.ptr[i].mask, d.blocks.ptr[i].value,
      d.blocks.ptr[i].stcodeId);
  for (auto &r : d.renderStates)
    add("rs %08X %08X\n", r.w[0], r.w[1]);
  return s;
}
} // namespace

TEST(ShaderDump, WhatTheToolWritesPassesItsListerAndLoads)
{
  ASSERT_FALSE(rich().empty());
  std::string out;
  EXPECT_EQ(list_dump(rich(), out), 0) << out;
  for (const char *part :
    {"class 'mat_a': word 7, 2 codes, 3 passes, 4 local variables", "'frame_a': mask 0003 value 0001",
      "CALL_FUNCTION: func=8 out=8 in=12 in=13 in=14 in=15", "   ---", "BLK_ICODE_LEN:  8 opcodes", "global variables: 5"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  std::vector<uint8_t> packed = build_dump(RICH_SOURCE, true);
  ASSERT_FALSE(packed.empty());
  // The word at byte 4 of the file header holds the kind, which shows that the tool did pack the
  // file and did not fall back to a plain one.
  EXPECT_EQ(get_u32(packed, 4), KIND_PACKED);
  EXPECT_EQ(list_dump(packed, out), 0) << out;
}

TEST(ShaderDump, PackedAndPlainLoadToTheSameTables)
{
  std::vector<uint8_t> packed = build_dump(RICH_SOURCE, true);
  ASSERT_TRUE(load_global(rich()));
  const std::string plain = describe(shBinDump());
  // Loaded over the plain dump with no release in between, so the loader must also cope with an
  // occupied slot.
  ASSERT_TRUE(load_global(packed));
  EXPECT_EQ(describe(shBinDump()), plain);
  // The size counts the unpacked image with its header, so a packed file must report the size of
  // the plain one.
  EXPECT_EQ(shBinDump().imageSize, int(rich().size()));
  release_shaders_bindump(shBinDump());
}

TEST(ShaderDump, RelocationOfEmptyTablesAndNoneReferences)
{
  std::vector<uint8_t> b = rich();
  // Root 0x90 (never read) with count 0 and a stray offset; a block's supported-state list
  // marked none (its mask cleared so the block restricts nothing).
  put_u32(b, 16 + 0x90, 0x12345);
  // The root record starts at byte 16, after the header, and holds offset and count in pairs. With
  // a count of 0 the stray offset must not be checked or turned into a pointer.
  put_u32(b, 16 + 0x94, 0);
  // Loading rewrites references inside the image, so it gets its own aligned copy. It is declared
  // before the dump that points into it and so outlives it.
  AlignedImage img(b);
  ShaderBinDump d;
  ASSERT_TRUE(init_shaders_bindump(d, img.data, img.size, true)) << get_shaders_bindump_error();
  EXPECT_EQ(d.unusedTab.data, nullptr);
  EXPECT_EQ(d.unusedTab.count, 0u);
  // A pass whose ids reference has bit 31 set is null; the code's unread reference too.
  const Class *a = find_shader_class(d, "mat_a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->codes[0].passes[1].ids.ptr, nullptr);
  EXPECT_NE(a->codes[0].passes[0].ids.ptr, nullptr);
  EXPECT_EQ(a->codes[0].unused.ptr, nullptr);
  EXPECT_EQ(a->codes[0].passes.data, a->passes.data);
  // The codes of a class share one pass table: the first has passes 0 and 1, the second starts at
  // pass 2.
  EXPECT_EQ(a->codes[1].passes.data, a->passes.data + 2);
  EXPECT_STREQ(a->name, "mat_a");
  EXPECT_EQ(find_shader_class(d, "mat_c"), nullptr);
  // A prefix of two existing names must not match either of them.
  EXPECT_EQ(find_shader_class(d, "mat_"), nullptr);
  EXPECT_NE(find_shader_class(d, "mat_b"), nullptr);
  // Relocation alone creates no shaders, so the ids still say none.
  for (int32_t id : d.vsIds)
    EXPECT_EQ(id, -1);
  release_shaders_bindump(d);
}

TEST(ShaderDump, ARootWithoutBlocksLoadsAndBlockOperationsDoNothing)
{
  // One class with one empty pass and no block at all, which leaves the root without block tables.
  auto b = build_dump(R"(class{ name:t="c"; variant{ pass{ none:b=yes; } } })");
  ASSERT_FALSE(b.empty());
  ASSERT_TRUE(load_global(b));
  EXPECT_EQ(shBinDump().blocks.ptr, nullptr);
  EXPECT_EQ(get_shader_block_of_layer(1), -1);
  EXPECT_EQ(find_shader_block("!frame"), -1);
  // Setting a block has nothing to act on here, so the state word must stay at 0.
  set_shader_block(0, 0, true);
  EXPECT_EQ(get_shader_state_word(), 0u);
  release_shaders_bindump(shBinDump());
}

// A damaged image is refused with a reason, the slot left empty; nothing is read outside it.
TEST(ShaderDump, DamagedImagesAreRefused)
{
  const std::vector<uint8_t> &good = rich();
  const uint32_t root = 16;
  // Positions are read from the good image and not written down as numbers, so the cases still hit
  // their tables when the source grows.
  const uint32_t classes = get_u32(good, root + 0xC8);
  const uint32_t stcodeTab = get_u32(good, root + 0x10);
  // Most cases overwrite one 32-bit word at a position. The two with position and value 0 need a
  // place found by following a table, and the loop below fills them in by their text, so that text
  // must stay the same in both places. The header's size word counts the bytes after the 16 header
  // bytes; size - 17 is therefore one too few.
  struct Case
  {
    const char *what;
    size_t at;
    uint32_t value;
    const char *reason;
  } cases[] = {
    {"the size word one less", 12, uint32_t(good.size() - 17), "header"},
    {"another version", 8, 0x37000000u, "header"},
    {"a table beyond the image", root + 0x80, uint32_t(good.size()), "outside the image"},
    {"a count larger than the image", root + 0x84, 0x10000000u, "larger than the image"},
    {"a misaligned table", root + 0x80, get_u32(good, root + 0x80) + 4, "not aligned"},
    {"a class name index", classes + 0x60, 9, "name"},
    {"a code index of a block", 0, 0, "state code"},
    {"a state-code register beyond the file", 0, 0, "register"},
    {"overlapping tables", root + 0x00, get_u32(good, root + 0x40), "overlaps"},
    {"the register count", root + 0xB4, 100000, "register count"},
    {"a state-code program beyond the image", stcodeTab + 4, 0x100000u, "larger than the image"},
  };
  for (const Case &c : cases)
  {
    std::vector<uint8_t> b = good;
    if (!strcmp(c.what, "a code index of a block"))
    {
      // Block records are 24 bytes, so the fourth starts 72 bytes into the table and its code
      // index lies at byte 80.
      const uint32_t blocks = get_u32(b, root + 0xE8);
      b[blocks + 3 * 24 + 8] = 0x30; // frame_a's code index beyond the programs
    }
    else if (!strcmp(c.what, "a state-code register beyond the file"))
    {
      // An entry of the program table begins with the program's offset in the image. The OR below
      // changes the top byte of the second word and leaves the lower 24 bits as they were.
      const uint32_t prog0 = get_u32(b, stcodeTab);
      put_u32(b, prog0 + 4, get_u32(b, prog0 + 4) | 0xFF000000u); // the program's second word: a register 255
    }
    else
      put_u32(b, c.at, c.value);
    AlignedImage img(b);
    ShaderBinDump d;
    // Takes up the log lines the refusal is expected to write.
    VxLogCapture log;
    LoadError err;
    EXPECT_FALSE(init_shaders_bindump(d, img.data, img.size, true, &err)) << c.what;
    EXPECT_NE(std::string(get_shaders_bindump_error()).find(c.reason), std::string::npos)
      << c.what << ": " << get_shaders_bindump_error();
    // The caller gets the same reason as a damaged file.
    EXPECT_EQ(err.code, LOAD_ERR_DAMAGED) << c.what;
    EXPECT_EQ(std::string(err.text.str()), std::string("invalid shader dump: ") + get_shaders_bindump_error()) << c.what;
    EXPECT_EQ(d.classes.count, 0u) << c.what;
    std::string out;
    // The loader worked on the copy in img, so b still holds the damaged bytes as written, and the
    // lister has to refuse them too.
    EXPECT_NE(list_dump(b, out), 0) << c.what;
  }
}

// A cut or missing dump says so to the caller; a good one leaves the error clear.
TEST(ShaderDump, CutAndMissingDumpsSayWhy)
{
  const std::vector<uint8_t> &good = rich();
  struct Case
  {
    const char *what;
    size_t keep;
    int code;
    const char *text;
  } cases[] = {
    {"the whole dump", good.size(), LOAD_OK, ""},
    {"cut in its tables", good.size() / 2, LOAD_ERR_DAMAGED, "is cut: fewer than its"},
    {"cut in its header", 10, LOAD_ERR_DAMAGED, "is shorter than its header"},
  };
  for (const Case &c : cases)
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + c.keep);
    InPlaceMemLoadCB crd(b.data(), int(b.size()));
    VxLogCapture log;
    LoadError err;
    // An error left from an earlier call, so that the first case proves a good load clears it.
    err.set(LOAD_ERR_READ, "left from before");
    // The size passed is that of the whole dump while the stream ends after the kept bytes, which
    // is how the loader can tell a cut file.
    EXPECT_EQ(load_shaders_bindump(shBinDump(), crd, int(good.size()), &err), c.code == LOAD_OK) << c.what;
    EXPECT_EQ(err.code, c.code) << c.what << ": " << err.text.str();
    EXPECT_NE(strstr(err.text.str(), c.text), nullptr) << c.what << ": " << err.text.str();
    // Runs after the refused loads too, so releasing an empty slot has to be harmless.
    release_shaders_bindump(shBinDump());
  }
  LoadError err;
  // The prefix leads to no file; the message must give the full name built from it, so that a user
  // can see what was looked for.
  EXPECT_FALSE(load_shaders_dump("no/such/prefix", 9, &err));
  EXPECT_EQ(err.code, LOAD_ERR_NOT_FOUND);
  EXPECT_STREQ(err.text.str(), "precompiled shader file 'no/such/prefixGL.ps41.shdump.bin' not found");
}

// A reference of offset 0 names the image start, which the loader copies out of the image
// (header and root record) before it writes anything: values and bounds may lie there, over
// the root record too. Values still may not share bytes with each other or with tables that
// relocation rewrites.
TEST(ShaderDump, ReferencesToTheImageStartLoad)
{
  const std::vector<uint8_t> &good = rich();
  const uint32_t root = 16;
  const uint32_t globals = get_u32(good, root + 0x80), intervals = get_u32(good, root + 0x60);
  // The cases below write to the second global and the first interval, so the source must have
  // them.
  ASSERT_GE(get_u32(good, root + 0x84), 2u);
  ASSERT_GE(get_u32(good, root + 0x64), 1u);
  const uint32_t classes = get_u32(good, root + 0xC8);
  // A global's record is 16 bytes and starts with the offset of its value, so globals + 16 is the
  // reference of the second global. An interval's record likewise starts with the offset of its
  // bounds.
  struct Case
  {
    const char *what;
    std::vector<std::pair<uint32_t, uint32_t>> writes; // (position, value)
    const char *refusal;                               // null: loads
  } cases[] = {
    {"a global's value at 0", {{globals, 0}}, nullptr},
    {"a global's value inside the root record", {{globals, root + 0x40}}, nullptr},
    {"an interval's bounds at 0", {{intervals, 0}}, nullptr},
    {"a global's value and an interval's bounds at 0", {{globals, 0}, {intervals, 0}}, "overlaps"},
    {"two globals' values at 0", {{globals, 0}, {globals + 16, 0}}, "overlaps"},
    {"a global's value over the class table", {{globals, classes}}, "overlaps"},
    {"a global's value past the image", {{globals, uint32_t(good.size() - 2)}}, "outside the image"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    for (auto &w : c.writes)
      put_u32(b, w.first, w.second);
    AlignedImage img(b);
    ShaderBinDump d;
    VxLogCapture log;
    const bool ok = init_shaders_bindump(d, img.data, img.size, true);
    EXPECT_EQ(ok, c.refusal == nullptr) << get_shaders_bindump_error();
    if (c.refusal)
    {
      EXPECT_NE(std::string(get_shaders_bindump_error()).find(c.refusal), std::string::npos) << get_shaders_bindump_error();
      continue;
    }
    // The EXPECT above does not end the test, and a refused dump has no tables to look into.
    if (!ok)
      continue;
    // The references point where the file says, and the relocated tables are the good image's.
    if (c.writes[0].first == globals)
      EXPECT_EQ(d.globals[0].value.ptr, img.data + c.writes[0].second);
    else
      EXPECT_EQ(static_cast<const void *>(d.intervals[0].bounds.ptr), img.data);
    EXPECT_EQ(d.classes.count, get_u32(good, root + 0xCC));
    EXPECT_NE(find_shader_class(d, "mat_a"), nullptr);
    // Followed by hand in the untouched image: the root gives the offset of the name table, whose
    // first word is the offset of the first name. The relocated pointer must lead to the same
    // text.
    EXPECT_STREQ(d.varNames[0].ptr, reinterpret_cast<const char *>(good.data() + get_u32(good, get_u32(good, root + 0x70))));
    release_shaders_bindump(d);
  }
}

// Every word of a good image replaced by values that point elsewhere: the loader either
// refuses the image or gives tables that stay inside it (the sanitizers watch every read).
TEST(ShaderDump, EveryWordDamagedInTurn)
{
  const std::vector<uint8_t> &good = rich();
  VxLogCapture log;
  int refused = 0, loaded = 0;
  // Starts after the 16 header bytes. The values stand for different kinds of damage: bit 31 set,
  // which marks a reference as none, a huge offset, the last word of the image, and a misaligned
  // 1.
  for (size_t at = 16; at + 4 <= good.size(); at += 4)
    for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x80000000u, uint32_t(good.size() - 4), 1u})
    {
      std::vector<uint8_t> b = good;
      put_u32(b, at, v);
      AlignedImage img(b);
      ShaderBinDump d;
      if (!init_shaders_bindump(d, img.data, img.size, true))
      {
        refused++;
        continue;
      }
      loaded++;
      for (const Class &c : d.classes)
        for (const Code &code : c.codes)
          for (const Pass &p : code.passes)
          {
            // A pass without ids is legal, and some of the written values turn a reference into
            // just that.
            if (p.ids.ptr)
            {
              EXPECT_LT(p.ids.ptr->stblkcode, d.stcode.count);
            }
          }
      // The text is thrown away; the point is to walk through the operations of an accepted
      // program, so that a bad operand would lead to a read the sanitizers catch.
      for (auto &p : d.stcode)
        dump_stcode_to(
          p.data, int(p.count), [](void *, const char *) {}, nullptr);
      release_shaders_bindump(d);
    }
  // Both outcomes must occur, or the loop would have tested just one side of the loader.
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

TEST(ShaderDump, VariantTables)
{
  // The first half of a table holds keys and the second half their values. A range search takes
  // the last key not above the one asked for, so 15 finds 10 and gives 2. The final key closes the
  // last range and belongs to it: 20 still gives 2, 21 gives 0xFFFF, and the value 3 is found by
  // exact search alone.
  const uint16_t t1[] = {0, 10, 20, 1, 2, 3};
  const uint16_t t2[] = {0, 3, 6, 9, 'a', 'b', 'c', 'd'};
  // A single key bounds no range, so the range search finds nothing even for 5, while the exact
  // search gives 7.
  const uint16_t one[] = {5, 7};
  const uint16_t t3[] = {2, 5, 100, 200};
  struct Case
  {
    const uint16_t *table;
    // The number of 16-bit words, keys and values together, so 6 means three keys. With 0 the
    // search must give 0xFFFF.
    uint32_t count;
    bool exact;
    uint16_t key, expected;
  } cases[] = {
    {t1, 6, false, 0, 1},
    {t1, 6, false, 9, 1},
    {t1, 6, false, 10, 2},
    {t1, 6, false, 15, 2},
    {t1, 6, false, 20, 2},
    {t1, 6, false, 21, 0xFFFF},
    {t1, 6, true, 20, 3},
    {t1, 6, true, 15, 0xFFFF},
    {t1, 6, true, 0, 1},
    {t2, 8, false, 2, 'a'},
    {t2, 8, false, 4, 'b'},
    {t2, 8, false, 9, 'c'},
    {t2, 8, false, 10, 0xFFFF},
    {t2, 8, false, 0, 'a'},
    {t2, 8, false, 6, 'c'},
    {one, 2, false, 5, 0xFFFF},
    {one, 2, true, 5, 7},
    {t3, 4, true, 2, 100},
    {t3, 4, true, 5, 200},
    {t3, 4, true, 3, 0xFFFF},
    {t1, 0, true, 0, 0xFFFF},
  };
  for (const Case &c : cases)
  {
    const uint16_t got =
      c.exact ? find_exact_in_table(c.table, c.count, c.key) : find_variant_in_table(c.table, c.count, c.key);
    EXPECT_EQ(got, c.expected) << (c.exact ? "exact " : "range ") << c.key << " in a table of " << c.count;
  }
}

TEST(ShaderVars, IdsSettersAndGetters)
{
  ASSERT_TRUE(load_global(rich()));
  const int gi = get_shader_variable_id("g_int"), gr = get_shader_variable_id("g_real"),
            gc = get_shader_variable_id("g_color");
  const int gt = get_shader_variable_id("g_tex"), local = get_shader_variable_id("m_param");
  EXPECT_EQ(get_shader_variable_id("nothing"), -1);
  EXPECT_EQ(get_shader_variable_id("a"), -1);
  EXPECT_EQ(get_shader_variable_id("zzz"), -1);
  const int n = local & 0xFFFF;
  // The low 16 bits of an id are the index of the name. For a global the high half is its index
  // among the globals; a name without a global has 0x40000000 there.
  EXPECT_EQ(local, 0x40000000 | n);
  EXPECT_STREQ(get_shader_variable_name(local), "m_param");
  EXPECT_STREQ(get_shader_variable_name(gi), "g_int");
  EXPECT_EQ(get_global_shader_var_type(gr), SHVT_REAL);
  EXPECT_EQ(get_global_shader_variable_count(), 5);

  // A material-local name: every setter refuses it, every getter gives its neutral value.
  EXPECT_FALSE(set_global_shader_int(local, 1));
  EXPECT_FALSE(set_global_shader_real(local, 1.f));
  EXPECT_FALSE(set_global_shader_color4(local, 1, 1, 1, 1));
  EXPECT_FALSE(set_global_shader_texture(local, -1));
  EXPECT_EQ(get_global_shader_int(local), 0);
  EXPECT_EQ(get_global_shader_texture(local), -1);
  EXPECT_EQ(get_global_shader_var_type(local), -1);

  // Setters of the wrong type are refused and logged; the value keeps its bits.
  {
    VxLogCapture log;
    EXPECT_FALSE(set_global_shader_color4(gi, 9, 9, 9, 9));
    EXPECT_FALSE(set_global_shader_real(gi, 2.f));
    EXPECT_FALSE(set_global_shader_int(gc, 5));
    EXPECT_FALSE(set_global_shader_texture(gr, 3));
    EXPECT_EQ(log.count("setter: refused"), 4);
  }
  // Still the value from the source. The getter of another type gives 0 and does not convert the
  // 1.
  EXPECT_EQ(get_global_shader_int(gi), 1);
  EXPECT_EQ(get_global_shader_real(gi), 0.f);
  const Color4 c = get_global_shader_color4(gc);
  EXPECT_EQ(c.r, 1.f);
  EXPECT_EQ(c.a, 4.f);
  EXPECT_FLOAT_EQ(get_global_shader_real(gr), 0.25f);

  // Intervals: g_int has bounds 0.5 and 1.5 (interval 0).
  struct
  {
    int v;
    uint8_t expected;
  } steps[] = {{0, 0}, {1, 1}, {2, 2}, {-5, 0}};
  // The interval's value is the number of bounds the variable has passed: 0 lies below 0.5 and
  // gives 0, 1 lies between the bounds and gives 1, 2 is past 1.5 and gives 2. The setter updates
  // it at once.
  for (auto s : steps)
  {
    EXPECT_TRUE(set_global_shader_int(gi, s.v));
    EXPECT_EQ(get_shader_interval_value(0), s.expected) << s.v;
  }
  EXPECT_EQ(get_shader_interval_of_global(int(uint32_t(gi) >> 16)), 0);
  {
    VxLogCapture log;
    EXPECT_TRUE(set_global_shader_real(gr, 0.75f));
    EXPECT_EQ(get_shader_interval_value(1), 1);
    EXPECT_FALSE(set_global_shader_real(gr, NAN));
    // Infinities are refused like NaN and logged with the same wording.
    EXPECT_FALSE(set_global_shader_color4(gc, INFINITY, -INFINITY, 0, 0));
    EXPECT_EQ(log.count("setting <g_real> variable to nan"), 1);
    EXPECT_EQ(log.count("setting <g_color> variable to nan"), 1);
  }
  // The refused NaN changed neither the interval nor the variable, which keeps the 0.75 set before
  // it.
  EXPECT_EQ(get_shader_interval_value(1), 1);
  EXPECT_FLOAT_EQ(get_global_shader_real(gr), 0.75f);
  EXPECT_TRUE(set_global_shader_texture(gt, -1));
  EXPECT_EQ(get_global_shader_texture(gt), -1);
  Color4 out(1, 1, 1, 1);
  // True says that the name was found, not that the type fits: for the integer the colour is
  // overwritten with zeros, which is why out starts at 1.
  EXPECT_TRUE(get_global_shader_color4_by_name("g_int", out));
  EXPECT_EQ(out.r, 0.f);
  EXPECT_FALSE(get_global_shader_color4_by_name("nothing", out));
  EXPECT_FALSE(set_global_shader_int(-1, 0));
  EXPECT_FALSE(set_global_shader_int(0x40000000, 0));
  release_shaders_bindump(shBinDump());
  // With the dump gone the interval query must still answer, and its answer is 0.
  EXPECT_EQ(get_shader_interval_value(0), 0);
}

TEST(ShaderVars, ShaderTime)
{
  // Time is an integer with 10000 units to 1.0, so 50000 reads as 5.0. A period of 2 gives 2.5
  // turns, of which the fraction 0.5 is the phase. With a period of 0 or NaN the time itself comes
  // back, and the offset 3 has no effect.
  set_shader_global_time(50000);
  EXPECT_FLOAT_EQ(get_shader_global_time_real(), 5.f);
  EXPECT_FLOAT_EQ(get_shader_time_phase(2, 0), 0.5f);
  EXPECT_FLOAT_EQ(get_shader_time_phase(0, 3), 5.f);
  EXPECT_FLOAT_EQ(get_shader_time_phase(NAN, 0), 5.f);
  add_shader_global_time(2500);
  EXPECT_EQ(get_shader_global_time(), 52500);
  // 52500 units are 5.25; with the offset of 0.5 and a period of 1 the fraction left is 0.75.
  EXPECT_FLOAT_EQ(get_shader_time_phase(1, 0.5f), 0.75f);
}

// Holds while no dump is loaded, so it relies on the tests before it releasing the process-wide
// slot.
TEST(ShaderVars, EmptyNameTable) { EXPECT_EQ(get_shader_variable_id("g_int"), -1); }
