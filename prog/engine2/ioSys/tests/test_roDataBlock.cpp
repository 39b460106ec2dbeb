// Read-only data blocks: a form built here byte by byte is loaded and relocated, searched,
// and refused when any of its counts, offsets or values does not fit.
#include <ioSys/vx_roDataBlock.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_dataBlock.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;

// The values run from 1 to 12, so the types 0 and 13 in the corrupt forms lie just outside the
// range.
enum : uint16_t
{
  T_STRING = 1,
  T_INT,
  T_REAL,
  T_POINT2,
  T_POINT3,
  T_POINT4,
  T_IPOINT2,
  T_IPOINT3,
  T_BOOL,
  T_E3DCOLOR,
  T_MATRIX,
  T_INT64
};

// A description with a non-empty value is stored through an offset, any other one by its word. An
// empty string still has its terminator in value and so takes the right way.
struct ParamDesc
{
  std::string name;
  uint16_t type;
  int32_t word = 0; // the inline types
  Bytes value = {}; // the data-area types (a string with its terminator)
};

struct BlockDesc
{
  std::string name;
  std::vector<ParamDesc> params;
  std::vector<BlockDesc> blocks;
};

ParamDesc str_param(const std::string &name, const std::string &text)
{
  // The + 1 takes the terminator along; the form stores no string length, so readers depend on it.
  return ParamDesc{name, T_STRING, 0, Bytes(text.c_str(), text.c_str() + text.size() + 1)};
}
ParamDesc int_param(const std::string &name, int32_t v) { return ParamDesc{name, T_INT, v}; }
template <typename T>
ParamDesc buf_param(const std::string &name, uint16_t type, std::initializer_list<T> comps)
{
  // Components are packed without gaps in the byte order of the host.
  Bytes b;
  for (T c : comps)
  {
    uint8_t raw[sizeof(T)];
    memcpy(raw, &c, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
  }
  return ParamDesc{name, type, 0, b};
}

// Lays a form out as a writer would: root record, data-area head, then parameter tables,
// sub-record tables and values as they come, the name table and the name texts last.
class FormBuilder
{
public:
  Bytes bytes;
  // Offsets from the start of the form. Those in string and other data-area parameters count from
  // dataOfs instead.
  uint32_t dataOfs = 0, namesOfs = 0;
  std::vector<std::string> names;
  // Where records share a name, the one laid out last wins, so these maps suit trees with distinct
  // names.
  std::map<std::string, uint32_t> paramTableOf; // record name -> offset of its parameters
  std::map<std::string, uint32_t> recordOf;     // record name -> offset of the record

  explicit FormBuilder(const BlockDesc &root, std::vector<std::string> extra_names = {})
  {
    collect(root, extra_names);
    // Name ids are positions in this sorted table without duplicates. nameIndex and the search in
    // the loaded block both rely on the order.
    std::sort(extra_names.begin(), extra_names.end());
    extra_names.erase(std::unique(extra_names.begin(), extra_names.end()), extra_names.end());
    names = extra_names;
    // The root record has to be the first allocation, because a form is read from offset 0.
    alloc(48, 8);
    // Lands at 48, right behind the root. Its first two words are set below, once the place and
    // size of the name table are known.
    dataOfs = alloc(16, 8);
    emit(root, 0, true);
    // An entry takes 8 bytes, of which only the low 4 are written as an offset; the rest stays
    // zero from alloc.
    namesOfs = names.empty() ? 0 : alloc(8 * uint32_t(names.size()), 8);
    put32(dataOfs, namesOfs);
    put32(dataOfs + 4, uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); i++)
    {
      // The last text ends the form, so the final byte is the terminator of the last name.
      uint32_t at = alloc(uint32_t(names[i].size() + 1), 1);
      memcpy(&bytes[at], names[i].c_str(), names[i].size() + 1);
      put32(namesOfs + 8 * uint32_t(i), at);
    }
  }

  // Right only for names that were collected; for others it gives the place where they would be
  // inserted.
  int nameIndex(const std::string &n) const { return int(std::lower_bound(names.begin(), names.end(), n) - names.begin()); }
  // Overwrites bytes that exist already and does not grow the form. The corrupt cases use it to
  // change single fields.
  void put32(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
  void put16(uint32_t at, uint16_t v) { memcpy(&bytes[at], &v, 2); }
  // The form behind a u32 size, as load_ro_datablock reads it with size -1.
  Bytes sized() const
  {
    Bytes out(4);
    uint32_t n = uint32_t(bytes.size());
    memcpy(out.data(), &n, 4);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
  }

private:
  // Walks the tree and gathers record and parameter names, repeats included. The unnamed root adds
  // nothing and gets the index -1 later.
  void collect(const BlockDesc &b, std::vector<std::string> &out)
  {
    if (!b.name.empty())
      out.push_back(b.name);
    for (const ParamDesc &p : b.params)
      out.push_back(p.name);
    for (const BlockDesc &c : b.blocks)
      collect(c, out);
  }
  // Returns an offset and not a pointer, since a later call may move the buffer. New bytes are
  // zero, so fields that are not written read as 0.
  uint32_t alloc(uint32_t n, uint32_t align)
  {
    while (bytes.size() % align)
      bytes.push_back(0xEE); // filler nobody reads
    uint32_t at = uint32_t(bytes.size());
    bytes.resize(bytes.size() + n, 0);
    return at;
  }
  // Writes a record whose 48 bytes are already allocated. Its parameter table comes first, then
  // the values, then the whole table of sub-records, and only after that the content of each
  // sub-record, so that siblings lie side by side.
  void emit(const BlockDesc &b, uint32_t rec, bool root)
  {
    recordOf[b.name] = rec;
    // Offset 0 marks an empty table; no real table can be there because the root record is.
    uint32_t params = b.params.empty() ? 0 : alloc(8 * uint32_t(b.params.size()), 4);
    paramTableOf[b.name] = params;
    for (size_t i = 0; i < b.params.size(); i++)
    {
      const ParamDesc &p = b.params[i];
      uint32_t word = uint32_t(p.word);
      if (!p.value.empty())
      {
        // Values are packed with no alignment. In the sample tree the root table fills 64 to 96,
        // so "Kalvorn" goes to 96 and its word is 96 - 48 = 48.
        uint32_t at = alloc(uint32_t(p.value.size()), 1);
        memcpy(&bytes[at], p.value.data(), p.value.size());
        word = at - dataOfs;
      }
      uint32_t e = params + 8 * uint32_t(i);
      put32(e, word);
      put16(e + 4, uint16_t(nameIndex(p.name)));
      put16(e + 6, p.type);
    }
    uint32_t blocks = b.blocks.empty() ? 0 : alloc(48 * uint32_t(b.blocks.size()), 8);
    // A record keeps the offset and count of its parameters at 0 and 4, of its sub-records at 16
    // and 20, the data area at 32 and its name index at 40.
    put32(rec, params);
    put32(rec + 4, uint32_t(b.params.size()));
    put32(rec + 16, blocks);
    put32(rec + 20, uint32_t(b.blocks.size()));
    // Each record names the same data area, and so the same name table.
    put32(rec + 32, dataOfs);
    put32(rec + 40, root ? 0xFFFFFFFFu : uint32_t(nameIndex(b.name)));
    for (size_t i = 0; i < b.blocks.size(); i++)
      emit(b.blocks[i], blocks + 48 * uint32_t(i), false);
  }
};

BlockDesc sample_tree()
{
  BlockDesc render{"render",
    {int_param("width", 1280), int_param("height", 720), str_param("driver", "gl"), ParamDesc{"vsync", T_BOOL, 1}}, {}};
  // The volume is a float kept inline, so its bits are copied into the word below and not
  // converted to an integer.
  BlockDesc sound{"sound", {buf_param<float>("pos", T_POINT3, {1.f, 2.f, 3.f}), ParamDesc{"volume", T_REAL, 0}}, {}};
  float half = 0.5f;
  memcpy(&sound.params[1].word, &half, 4);
  // "width" is used in two records but has one entry in the name table.
  BlockDesc root{"",
    {str_param("title", "Kalvorn"), int_param("build", 42), buf_param<int64_t>("big", T_INT64, {int64_t(1) << 40}),
      buf_param<int32_t>("size", T_IPOINT2, {640, 480})},
    {render, sound, BlockDesc{"extra", {int_param("width", 7)}, {}}}};
  return root;
}

// Loads a form from memory and frees the block at the end. One free is enough, as the sub-records,
// tables and texts lie within the same allocation. With size -1 the size is read from the stream
// first.
struct Loaded
{
  RoDataBlock *blk = nullptr;
  explicit Loaded(const Bytes &b, int size = -1)
  {
    MemGeneralLoadCB cb(b.data(), int(b.size()));
    blk = load_ro_datablock(cb, size);
  }
  ~Loaded()
  {
    if (blk)
      default_allocator->free(blk);
  }
};

std::string str_value(const RoDataBlock &b, int i) { return (const char *)b.getParamData(b.getParam(i)); }
} // namespace

TEST(RoDataBlock, LoadsWithTheSizeFromTheStreamOrGiven)
{
  FormBuilder f(sample_tree());
  // The same form, once behind its own 32-bit size and once bare with the size passed in; the
  // results must not differ.
  Loaded with_size(f.sized());
  Loaded given(f.bytes, int(f.bytes.size()));
  for (RoDataBlock *b : {with_size.blk, given.blk})
  {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nameId, -1);
    EXPECT_EQ(b->getBlockName(), nullptr);
    ASSERT_EQ(b->getParamCount(), 4);
    ASSERT_EQ(b->getBlockCount(), 3);
    EXPECT_STREQ(b->getName(b->getParam(0).nameId), "title");
    EXPECT_EQ(str_value(*b, 0), "Kalvorn");
    EXPECT_EQ(b->getParam(1).v, 42);
    int64_t big;
    // Values may lie at any address, so they are copied out instead of read through a cast
    // pointer.
    memcpy(&big, b->getParamData(b->getParam(2)), 8);
    EXPECT_EQ(big, int64_t(1) << 40);
    int32_t size[2];
    memcpy(size, b->getParamData(b->getParam(3)), 8);
    EXPECT_EQ(size[0], 640);
    EXPECT_EQ(size[1], 480);

    const RoDataBlock &render = b->getBlock(0);
    EXPECT_STREQ(render.getBlockName(), "render");
    // Sub-records share the data area of the root, which is why an id looked up through b also
    // works for render further down.
    EXPECT_EQ(render.data, b->data);
    EXPECT_EQ(render.getParam(render.findParam(render.getNameId("height"))).v, 720);
    EXPECT_EQ(str_value(render, render.findParam(b->getNameId("driver"))), "gl");
    // A bool is compared by its low byte only.
    EXPECT_EQ(render.getParam(3).v & 0xFF, 1);
    const RoDataBlock &sound = b->getBlock(1);
    float pos[3];
    memcpy(pos, sound.getParamData(sound.getParam(0)), 12);
    EXPECT_EQ(pos[2], 3.f);
    float vol;
    memcpy(&vol, &sound.getParam(1).v, 4);
    EXPECT_EQ(vol, 0.5f);
    EXPECT_EQ(sound.blocks, nullptr); // empty tables become null
    EXPECT_EQ(sound.blockCount, 0);
  }
}

TEST(RoDataBlock, RelocatesAFormInPlace)
{
  FormBuilder f(sample_tree());
  // Gives storage aligned to 8 bytes, with the size rounded up to whole 64-bit words.
  std::vector<uint64_t> aligned((f.bytes.size() + 7) / 8);
  memcpy(aligned.data(), f.bytes.data(), f.bytes.size());
  ASSERT_TRUE(relocate_ro_datablock(aligned.data(), int(f.bytes.size())));
  // Relocation turns offsets into pointers within the buffer, so the root record is the buffer
  // itself.
  const RoDataBlock *root = (const RoDataBlock *)aligned.data();
  EXPECT_EQ((const void *)root->data, (const char *)aligned.data() + f.dataOfs);
  EXPECT_EQ(root->data->nameCount, int64_t(f.names.size()));
  EXPECT_STREQ(root->getBlock(2).getBlockName(), "extra");
  // The size of 48 would be enough for a root record; the address, 4 bytes off, is what is
  // refused.
  EXPECT_FALSE(relocate_ro_datablock((char *)aligned.data() + 4, 48)); // not aligned
}

TEST(RoDataBlock, Searches)
{
  // 50 sorted names: the binary search path with every position
  std::vector<std::string> extra;
  // k100, k102 up to k198. The numbers have three digits each, so text order equals number order
  // and the id is i.
  for (int i = 0; i < 50; i++)
    extra.push_back("k" + std::to_string(100 + i * 2));
  BlockDesc root{"", {}, {}};
  // Parameters 1 and 4 share the name k114; the others are k100, k104, k106 and k110. They are in
  // extra already, so the table stays at 50 names.
  for (int i = 0; i < 6; i++)
    root.params.push_back(int_param(i == 1 || i == 4 ? "k114" : "k" + std::to_string(100 + i * 2), i));
  root.blocks = {BlockDesc{"k102", {}, {}}, BlockDesc{"k120", {}, {}}, BlockDesc{"k102", {}, {}}};
  FormBuilder f(root, extra);
  Loaded l(f.bytes, int(f.bytes.size()));
  ASSERT_NE(l.blk, nullptr);
  const RoDataBlock &b = *l.blk;
  for (int i = 0; i < 50; i++)
  {
    std::string n = "k" + std::to_string(100 + i * 2);
    ASSERT_EQ(b.getNameId(n.c_str()), i) << n;
    // Each odd number falls between two neighbours in the table, or after the last.
    ASSERT_EQ(b.getNameId(("k" + std::to_string(101 + i * 2)).c_str()), -1);
    ASSERT_STREQ(b.getName(i), n.c_str());
  }
  // Texts before the first name, after the last, and k1000, which sorts between k100 and k102.
  for (const char *absent : {"a", "k", "k0", "z", "k1000", ""})
    EXPECT_EQ(b.getNameId(absent), -1) << absent;
  EXPECT_EQ(b.getNameId(nullptr), -1);
  EXPECT_EQ(b.getName(-1), nullptr);
  EXPECT_EQ(b.getName(50), nullptr);

  int id = b.getNameId("k114");
  // (114 - 100) / 2 = 7.
  ASSERT_EQ(id, 7);
  EXPECT_EQ(b.findParam(id), 1);
  // The second argument is the index after which the search goes on, so 1 skips parameter 1 itself
  // and 4 leaves nothing to find.
  EXPECT_EQ(b.findParam(id, 1), 4);
  EXPECT_EQ(b.findParam(id, 2), 4);
  EXPECT_EQ(b.findParam(id, 4), -1);
  EXPECT_EQ(b.findParam(-1), -1);
  // A valid name id that no parameter of this record uses.
  EXPECT_EQ(b.findParam(b.getNameId("k148")), -1);

  int blk_id = b.getNameId("k102");
  const RoDataBlock *first = b.getBlockByName(blk_id);
  ASSERT_EQ(first, &b.getBlock(0));
  // The same rule for sub-records: the search goes on after block 0 and finds the second k102.
  EXPECT_EQ(b.getBlockByName(blk_id, 0), &b.getBlock(2));
  EXPECT_EQ(b.getBlockByName(blk_id, 2), nullptr);
  EXPECT_EQ(b.getBlockByName(b.getNameId("k120")), &b.getBlock(1));
  EXPECT_EQ(b.getBlockByName(b.getNameId("k140")), nullptr);
}

TEST(RoDataBlock, EmptyNameTable)
{
  FormBuilder f(BlockDesc{"", {}, {}});
  Loaded l(f.bytes, int(f.bytes.size()));
  ASSERT_NE(l.blk, nullptr);
  // An offset of 0 with a count of 0 becomes a null table, and lookups must cope with it.
  EXPECT_EQ(l.blk->data->names, nullptr);
  EXPECT_EQ(l.blk->getNameId("x"), -1);
  EXPECT_EQ(l.blk->params, nullptr);
  EXPECT_EQ(l.blk->findParam(0), -1);
  EXPECT_EQ(l.blk->getBlockByName(0), nullptr);
}

TEST(RoDataBlock, CorruptFormsAreRefused)
{
  // Supplies offsets for the cases. They hold for the spoiled forms too, because each one is built
  // from the same tree.
  const FormBuilder good(sample_tree());
  const uint32_t render = good.recordOf.at("render");
  // The entries are 8 bytes: the word at + 0, the name index at + 4, the type at + 6. So + 16 is
  // the word of the third parameter, "driver".
  const uint32_t render_params = good.paramTableOf.at("render");
  const uint32_t size = uint32_t(good.bytes.size());
  // Several counts are chosen so that a 32-bit product goes wrong: 0x20000000 names of 8 bytes
  // come to 2^32, which wraps to 0, and 0x10000000 parameters come to 2^31, which is negative as a
  // signed number. Offset 50 lies inside the form but is not a multiple of 4.
  struct Case
  {
    const char *what;
    // Changes one or two fields of a form that is otherwise good, so that the load stops for the
    // reason given.
    std::function<void(FormBuilder &)> spoil;
    const char *reason = "";
  } cases[] = {
    {"parameter count beyond the form", [](FormBuilder &f) { f.put32(4, 0x10000000); },
      "parameters of the record at 0 do not fit"},
    {"parameter table beyond the form", [&](FormBuilder &f) { f.put32(0, size - 8); },
      "parameters of the record at 0 do not fit"},
    {"parameter table not aligned", [](FormBuilder &f) { f.put32(0, 50); }, "parameters of the record at 0 do not fit"},
    {"sub-records beyond the form", [](FormBuilder &f) { f.put32(20, 0x7FFFFFFF); },
      "sub-records of the record at 0 do not fit"},
    {"sub-records that include the root", [](FormBuilder &f) { f.put32(16, 0); }, "overlap other records"},
    {"a child pointing back at its parent's table",
      [&](FormBuilder &f) {
        // Makes render its own child, which would send a walk over the records round in circles.
        f.put32(render + 16, f.recordOf.at("render"));
        f.put32(render + 20, 1);
      },
      "overlap other records"},
    {"sub-records overlapping the name table",
      [&](FormBuilder &f) {
        // The name table is large enough to hold a record, so only the overlap gives this away.
        f.put32(render + 16, f.namesOfs);
        f.put32(render + 20, 1);
      },
      "overlap other records"},
    {"no data area", [](FormBuilder &f) { f.put32(32, 0xFFFFFFFF); }, "has no data area"},
    {"data area beyond the form", [&](FormBuilder &f) { f.put32(32, size - 8); }, "data area at"},
    {"a record with its own data area", [&](FormBuilder &f) { f.put32(render + 32, 0); }, "data area of its own"},
    {"parameters without a data area", [&](FormBuilder &f) { f.put32(render + 32, 0xFFFFFFFF); },
      "parameters but no data area"},
    {"name table beyond the form", [&](FormBuilder &f) { f.put32(f.dataOfs, size); }, "name table of"},
    {"name count beyond the form", [&](FormBuilder &f) { f.put32(f.dataOfs + 4, 0x20000000); }, "name table of"},
    {"name offset beyond the form", [&](FormBuilder &f) { f.put32(f.namesOfs + 8, size + 100); },
      "is not a text inside the form"},
    {"name without terminator", [&](FormBuilder &f) { f.bytes.back() = 'x'; }, "is not a text inside the form"},
    {"name text inside the name table", [&](FormBuilder &f) { f.put32(f.namesOfs, f.namesOfs); },
      "is not a text inside the form"},
    {"parameter type 0", [&](FormBuilder &f) { f.put16(render_params + 6, 0); }, "has the type 0"},
    {"parameter type 13", [&](FormBuilder &f) { f.put16(render_params + 6, 13); }, "has the type 13"},
    {"parameter name index beyond the names", [&](FormBuilder &f) { f.put16(render_params + 4, 500); },
      "has the name index 500"},
    {"record name index beyond the names", [&](FormBuilder &f) { f.put32(render + 40, 500); }, "has the name index 500"},
    {"string value beyond the form", [&](FormBuilder &f) { f.put32(render_params + 16, size); }, "lies outside the form"},
    {"point value running past the end",
      [&](FormBuilder &f) {
        uint32_t p = f.paramTableOf.at("sound");
        // Four bytes before the end, while a three-float point needs 12.
        f.put32(p, size - f.dataOfs - 4);
      },
      "lies outside the form"},
    {"value inside a record",
      [&](FormBuilder &f) {
        uint32_t p = f.paramTableOf.at("sound");
        // The offset stays within the form but leads to the record of render, which is no place
        // for values.
        f.put32(p, render - f.dataOfs);
      },
      "lies outside the form"},
  };
  for (const Case &c : cases)
  {
    FormBuilder f(sample_tree());
    c.spoil(f);
    // Set up before the load, so that it catches the reason logged there.
    VxLogCapture log;
    Loaded l(f.bytes, int(f.bytes.size()));
    EXPECT_EQ(l.blk, nullptr) << c.what;
    EXPECT_TRUE(log.has(c.reason)) << c.what << ": " << (log.lines().empty() ? "" : log.lines().back().text);
    // The path that reads the size from the stream must refuse the form as well.
    Loaded sized(f.sized());
    EXPECT_EQ(sized.blk, nullptr) << c.what;
    // relocating in place refuses the same form
    std::vector<uint64_t> aligned((f.bytes.size() + 7) / 8);
    memcpy(aligned.data(), f.bytes.data(), f.bytes.size());
    EXPECT_FALSE(relocate_ro_datablock(aligned.data(), int(f.bytes.size()))) << c.what;
  }
}

TEST(RoDataBlock, FormsTooSmallOverlappingOrTooDeepAreRefused)
{
  VxLogCapture log;
  const FormBuilder good(sample_tree());
  // 40 bytes, less than the 48 of a root record.
  Loaded small(Bytes(good.bytes.begin(), good.bytes.begin() + 40), 40);
  EXPECT_EQ(small.blk, nullptr);
  EXPECT_TRUE(log.has("a form of 40 bytes in (mem) is smaller than its root record"))
    << (log.lines().empty() ? "" : log.lines().back().text);
  // Five 64-bit words are the same 40 bytes, this time aligned, so the size is what is wrong.
  std::vector<uint64_t> tiny(5);
  EXPECT_FALSE(relocate_ro_datablock(tiny.data(), 40));
  EXPECT_TRUE(log.has("the form of 40 bytes is smaller than its root record"));

  FormBuilder overlap(sample_tree());
  overlap.put32(overlap.dataOfs, 0); // the name table over the root record
  Loaded o(overlap.bytes, int(overlap.bytes.size()));
  EXPECT_EQ(o.blk, nullptr);
  EXPECT_TRUE(log.has("the root record and the name table overlap")) << (log.lines().empty() ? "" : log.lines().back().text);

  // records nest at most 256 levels below the root
  for (int levels : {256, 257})
  {
    BlockDesc root{"", {}, {}};
    BlockDesc *b = &root;
    for (int i = 0; i < levels; i++)
    {
      b->blocks.push_back(BlockDesc{"a", {}, {}});
      b = &b->blocks.back();
    }
    b->params.push_back(int_param("v", 1));
    FormBuilder deep(root);
    Loaded l(deep.bytes, int(deep.bytes.size()));
    // A chain of 256 levels below the root loads and one of 257 does not, which pins down the
    // limit.
    EXPECT_EQ(l.blk != nullptr, levels == 256) << levels;
  }
  EXPECT_TRUE(log.has("the records nest deeper than 256"));
}

TEST(RoDataBlock, SharedTextsAndParameterTablesAreCheckedOnce)
{
  // Every name, every parameter and every record here shares one long text and one
  // parameter table: checked per use, this form of 1.4 MB took hours to load.
  const uint32_t K = 1000, P = 20000, N = 20000, L = 1 << 20;
  // The root lies at 0 and the data-area head at 48. The records start at 64, the parameters at
  // 48064, the names at 208064 and the text at 368064, which with its 1048577 bytes makes 1416641
  // in all.
  const uint32_t records = 64, params = records + 48 * K, names = params + 8 * P, text = names + 8 * N;
  // The zero fill also supplies the terminator: the text is overwritten for L bytes and the last
  // byte stays 0.
  Bytes form(text + L + 1, 0);
  auto put32 = [&](uint32_t at, uint32_t v) { memcpy(&form[at], &v, 4); };
  // Each record gets the same parameter table and the data area at 48; only the sub-records and
  // the name differ.
  auto record = [&](uint32_t at, uint32_t blocks_ofs, uint32_t block_count, uint32_t name_id) {
    put32(at, params);
    put32(at + 4, P);
    put32(at + 16, blocks_ofs);
    put32(at + 20, block_count);
    put32(at + 32, 48);
    put32(at + 40, name_id);
  };
  record(0, records, K, 0xFFFFFFFFu);
  for (uint32_t k = 0; k < K; k++)
    record(records + 48 * k, 0, 0, 0);
  put32(48, names);
  put32(52, N);
  for (uint32_t i = 0; i < P; i++)
  {
    // Value offsets count from the data area at 48, while the name entries below use the offset
    // from the start of the form.
    put32(params + 8 * i, text - 48);
    // The name index is a 16-bit field, and 20000 names fit in it.
    uint16_t name = uint16_t(i % N), type = T_STRING;
    memcpy(&form[params + 8 * i + 4], &name, 2);
    memcpy(&form[params + 8 * i + 6], &type, 2);
  }
  for (uint32_t i = 0; i < N; i++)
    put32(names + 8 * i, text);
  memset(&form[text], 'x', L);

  Loaded l(form, int(form.size()));
  ASSERT_NE(l.blk, nullptr);
  ASSERT_EQ(l.blk->getBlockCount(), int(K));
  const RoDataBlock &last = l.blk->getBlock(K - 1);
  ASSERT_EQ(last.getParamCount(), int(P));
  EXPECT_EQ(str_value(last, P - 1).size(), size_t(L));
  EXPECT_EQ(strlen(l.blk->getName(N - 1)), size_t(L));

  // A parameter entry shared by records is still refused where it overlaps a record.
  Bytes bad = form;
  // The offset of the last sub-record, 64 + 48 * 999 = 48016. 20000 entries from there end at
  // 208016, inside the form and aligned, so nothing but the overlap can refuse it.
  uint32_t badParams = records + 48 * (K - 1);
  memcpy(&bad[0], &badParams, 4);
  VxLogCapture log;
  Loaded refused(bad, int(bad.size()));
  EXPECT_EQ(refused.blk, nullptr);
  EXPECT_TRUE(log.has("the parameters of the record at 0 overlap the records"));
}

TEST(RoDataBlock, ShortStreamsAndBadSizesAreRefused)
{
  FormBuilder f(sample_tree());
  const Bytes sized = f.sized();
  // The cuts leave nothing, half of the size field, the size alone, part of the root record, and
  // the form without its last byte.
  for (size_t cut : {size_t(0), size_t(2), size_t(4), size_t(30), sized.size() - 1})
  {
    Loaded l(Bytes(sized.begin(), sized.begin() + cut));
    EXPECT_EQ(l.blk, nullptr) << cut;
  }
  // 47 is one byte less than a root record, and -2 is negative without being the -1 that asks for
  // the size in the stream.
  struct
  {
    int size;
  } sizes[] = {{0}, {47}, {-2}, {0x7FFFFFFF}};
  for (auto &s : sizes)
  {
    Loaded l(f.bytes, s.size); // 0x7FFFFFFF: the stream ends long before
    EXPECT_EQ(l.blk, nullptr) << s.size;
  }
  // The size in the stream says 47 and that many bytes do follow, so the load fails on the size
  // and not on a short stream.
  Bytes tiny = {47, 0, 0, 0};
  tiny.resize(4 + 47);
  Loaded l(tiny);
  EXPECT_EQ(l.blk, nullptr);
}

TEST(RoDataBlock, RebuildsAnOrdinaryDataBlock)
{
  TMatrix tm = TMatrix::identity();
  tm.m[3][0] = 5.f;
  tm.m[3][2] = -2.5f;
  BlockDesc root = sample_tree();
  // Twelve floats, three to a row; the fourth row is the translation and matches tm above.
  root.params.push_back(buf_param<float>("tm", T_MATRIX, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, -2.5f}));
  root.params.push_back(buf_param<float>("p2", T_POINT2, {1.5f, -1.f}));
  root.params.push_back(buf_param<float>("p4", T_POINT4, {1, 2, 3, 4}));
  root.params.push_back(buf_param<int32_t>("ip3", T_IPOINT3, {-1, 0, 1}));
  root.params.push_back(ParamDesc{"color", T_E3DCOLOR, int32_t(0xFF102030u)});
  root.params.push_back(str_param("empty", ""));
  // A second level of sub-records, to show that the conversion goes down the whole tree.
  root.blocks[0].blocks.push_back(BlockDesc{"deep", {int_param("level", 3)}, {}});
  FormBuilder f(root);
  Loaded l(f.bytes, int(f.bytes.size()));
  ASSERT_NE(l.blk, nullptr);

  DataBlock blk;
  // Content from before, which setFromRoBlock has to replace.
  blk.addInt("stale", 1);
  blk.addNewBlock("stale_block");
  blk.setFromRoBlock(*l.blk);
  // Four parameters from the sample tree and the six added above.
  EXPECT_EQ(blk.paramCount(), 10);
  EXPECT_EQ(blk.getInt("stale", -1), -1);
  EXPECT_EQ(blk.getBlockByName("stale_block"), nullptr);
  EXPECT_STREQ(blk.getStr("title", ""), "Kalvorn");
  EXPECT_EQ(blk.getInt("build", 0), 42);
  EXPECT_EQ(blk.getInt64("big", 0), int64_t(1) << 40);
  EXPECT_EQ(blk.getIPoint2("size", IPoint2()).x, 640);
  EXPECT_EQ(blk.getIPoint2("size", IPoint2()).y, 480);
  // Compared bit for bit, so no component may change on the way through.
  EXPECT_EQ(memcmp(blk.getTm("tm", TMatrix()).m, tm.m, sizeof(tm.m)), 0);
  EXPECT_EQ(blk.getPoint2("p2", Point2()), (Point2{1.5f, -1.f}));
  EXPECT_EQ(blk.getPoint4("p4", Point4()), (Point4{1, 2, 3, 4}));
  EXPECT_EQ(blk.getIPoint3("ip3", IPoint3()).z, 1);
  EXPECT_EQ(blk.getE3dcolor("color", E3DCOLOR()).u, 0xFF102030u);
  // A stored empty string counts as present, so the default is not used.
  EXPECT_STREQ(blk.getStr("empty", "default"), "");
  for (int i = 0; i < blk.paramCount(); i++) // order and names as in the record
    EXPECT_STREQ(blk.getParamName(i), l.blk->getName(l.blk->getParam(i).nameId));

  ASSERT_EQ(blk.blockCount(), 3);
  const DataBlock *render = blk.getBlock(0);
  EXPECT_STREQ(render->getBlockName(), "render");
  EXPECT_EQ(render->getInt("width", 0), 1280);
  EXPECT_STREQ(render->getStr("driver", ""), "gl");
  EXPECT_TRUE(render->getBool("vsync", false));
  ASSERT_EQ(render->blockCount(), 1);
  EXPECT_EQ(render->getBlock(0)->getInt("level", 0), 3);
  const DataBlock *sound = blk.getBlockByName("sound");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->getPoint3("pos", Point3()), (Point3{1, 2, 3}));
  EXPECT_EQ(sound->getReal("volume", 0), 0.5f);
  EXPECT_STREQ(blk.getBlock(2)->getBlockName(), "extra");
}
