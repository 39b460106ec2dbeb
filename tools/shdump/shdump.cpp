// shdump: makes shader binary dumps from a readable BLK source, and lists (and checks) dumps.
//
//   shdump build <source.blk> <out.shdump.bin> [-pack]   write the image ("dmpZ" with -pack)
//   shdump list <file.shdump.bin>                         check the image and print its tables
//   shdump --help
//
// The source format is described in tools/shdump/README.md. GLSL files named by the source
// are read relative to the source's folder.
#include "shdumpAsm.h"

#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_stcode.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_zlibIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_fileReplace.h>

#include <algorithm>
#include <errno.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using namespace shbin;

namespace
{
// Turns a BLK description of shader classes, blocks, render states and GLSL files into one binary
// image, and loads that image back through the engine's checks before writing it. cmd_build reads
// the source and gives it to a Builder, whose build() first collects the named records into
// members and then appends tables to an Image. Records are reserved first and patched later with
// offsets counted from the start of the image. Classes and blocks are written before the program
// table because writing them is what assembles the programs. A problem in the source ends the
// process here, with one line and status 1, so the helpers return only good results.
[[noreturn]] void die(const std::string &msg)
{
  fprintf(stderr, "shdump: %s\n", msg.c_str());
  exit(1);
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // Cleared so that an older error is not given as the reason. When the failed write leaves it at
  // zero, EIO stands in.
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

// The image under construction: appended with alignment; tables and references patched.
struct Image
{
  // Growing the vector may move its storage, so the code keeps offsets into it and no pointers
  // across a put.
  std::vector<uint8_t> b;
  // Pads with zeros up to the alignment, appends n bytes and returns where they start. With 10
  // bytes present and an alignment of 8, six zeros are added and the result is 16. A null p leaves
  // the new bytes zero. The alignment must not be 0.
  uint32_t put(const void *p, size_t n, uint32_t align)
  {
    while (b.size() % align)
      b.push_back(0);
    const uint32_t at = uint32_t(b.size());
    b.resize(b.size() + n);
    if (p && n)
      memcpy(b.data() + at, p, n);
    return at;
  }
  // Makes zeroed room for records that are patched later; a field that is not patched stays 0.
  uint32_t reserve(size_t n, uint32_t align) { return put(nullptr, n, align); }
  // Overwrites bytes that must already exist, in the byte order of the machine. The copy makes no
  // demand on the alignment of the offset, and u16 works the same way.
  void u32(uint32_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
  void u16(uint32_t at, uint16_t v) { memcpy(b.data() + at, &v, 2); }
  // Writes 8 bytes, the offset and the element count. An empty table gets offset 0 whatever was
  // passed.
  void table(uint32_t at, uint32_t ofs, uint32_t count)
  {
    u32(at, count ? ofs : 0);
    u32(at + 4, count);
  }
  void ref(uint32_t at, uint32_t ofs) { u32(at, ofs); }
  // Marks a reference as absent. Zero would not do, since it is an offset like the others.
  void none(uint32_t at) { u32(at, 0x80000000u); }
  // Copies the elements as raw bytes, so T must be a plain type without pointers or padding that
  // matters. An empty vector adds nothing, not even padding, and returns 0, which fits what
  // table() stores for a count of 0.
  template <typename T>
  uint32_t array(const std::vector<T> &v, uint32_t align)
  {
    return v.empty() ? 0 : put(v.data(), v.size() * sizeof(T), align);
  }
  // Stores the closing NUL as well, without alignment.
  uint32_t str(const std::string &s) { return put(s.c_str(), s.size() + 1, 1); }
};

// The position in the list is the type number, so the order has to agree with the SHVT_ constants
// that read_var switches on: "color4" gives 2. Null and unknown names end the tool.
uint8_t var_type(const char *t)
{
  static const char *const names[] = {"int", "real", "color4", "texture", "buffer"};
  for (uint8_t i = 0; i < 5; i++)
    if (t && !strcmp(t, names[i]))
      return i;
  die(std::string("unknown variable type '") + (t ? t : "") + "'");
}

struct Var
{
  std::string name;
  uint8_t type;
  uint8_t flags;
  // Wide enough for the largest type. Shorter values fill the first 4 bytes and leave the rest
  // zero.
  uint8_t value[16];
};
// Requires a name and takes "real" when no type is given. A missing value becomes zero, or -1 for
// textures and buffers.
Var read_var(const DataBlock &b)
{
  Var v{};
  v.name = b.getStr("name", "");
  if (v.name.empty())
    die("a variable without a name");
  v.type = var_type(b.getStr("type", "real"));
  v.flags = uint8_t(b.getInt("flags", 0));
  memset(v.value, 0, 16);
  switch (v.type)
  {
    case SHVT_INT:
    {
      int32_t i = b.getInt("value", 0);
      memcpy(v.value, &i, 4);
      break;
    }
    case SHVT_REAL:
    {
      float f = b.getReal("value", 0.f);
      memcpy(v.value, &f, 4);
      break;
    }
    case SHVT_COLOR4:
    {
      Point4 p = b.getPoint4("value", Point4(0, 0, 0, 0));
      const float f[4] = {p.x, p.y, p.z, p.w};
      memcpy(v.value, f, 16);
      break;
    }
    default:
    {
      int32_t id = b.getInt("value", -1);
      memcpy(v.value, &id, 4);
    }
  }
  return v;
}

// Looks at direct children only and keeps their source order. The pointers belong to b, which must
// outlive the result.
std::vector<const DataBlock *> blocks_named(const DataBlock &b, const char *name)
{
  std::vector<const DataBlock *> out;
  for (int i = 0; i < b.blockCount(); i++)
    if (!strcmp(b.getBlock(i)->getBlockName(), name))
      out.push_back(b.getBlock(i));
  return out;
}
// A parameter repeated under the same name forms a list, returned in source order; none gives an
// empty vector.
std::vector<int> ints(const DataBlock &b, const char *name)
{
  std::vector<int> out;
  for (int i = 0; i < b.paramCount(); i++)
    if (!strcmp(b.getParamName(i), name))
      out.push_back(b.getIntAt(i));
  return out;
}

std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  if (!f)
    die("cannot read '" + path + "'");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Packs the state into six words. Each number is masked to the width of its field before the
// shift, so a value that is too large loses its high bits and cannot spill into the next field.
// With every default, w0 is 0x0484801F and w1 is 0x00010049.
RenderStateBytes read_render_state(const DataBlock &b)
{
  uint32_t w0 = 0, w1 = 0;
  w0 |= b.getBool("zwrite", true) ? 1u : 0u;
  w0 |= b.getBool("ztest", true) ? 2u : 0u;
  w0 |= uint32_t(b.getInt("zfunc", 7) & 0xF) << 2;
  w0 |= uint32_t(b.getInt("stencilRef", 0) & 0xFF) << 6;
  w0 |= uint32_t(b.getInt("src", 2) & 0xF) << 14;
  w0 |= uint32_t(b.getInt("dst", 1) & 0xF) << 18;
  w0 |= uint32_t(b.getInt("srcAlpha", 2) & 0xF) << 22;
  w0 |= uint32_t(b.getInt("dstAlpha", 1) & 0xF) << 26;
  w1 |= uint32_t(b.getInt("blendOp", 1) & 7);
  w1 |= uint32_t(b.getInt("alphaBlendOp", 1) & 7) << 3;
  w1 |= uint32_t(b.getInt("cull", 1) & 3) << 6;
  w1 |= b.getBool("blend", false) ? 1u << 8 : 0u;
  w1 |= b.getBool("sepAlpha", false) ? 1u << 9 : 0u;
  w1 |= b.getBool("depthClip", true) ? 1u << 16 : 0u;
  w1 |= b.getBool("scissor", false) ? 1u << 17 : 0u;
  RenderStateBytes r{};
  r.w[0] = w0;
  r.w[1] = w1;
  // Read as 64 bits because the default 0xFFFFFFFF does not fit a signed 32-bit number.
  r.w[2] = uint32_t(b.getInt64("colorMask", 0xFFFFFFFFll));
  const float bias = b.getReal("depthBias", 0.f), slope = b.getReal("slopeBias", 0.f);
  // The two biases are stored as the bits of the floats, not converted to integers.
  memcpy(&r.w[3], &bias, 4);
  memcpy(&r.w[4], &slope, 4);
  r.w[5] = uint32_t(b.getInt("stencil", 0) & 0xFFFF) | uint32_t(b.getInt("stencilReadMask", 0) & 0xFF) << 16 |
           uint32_t(b.getInt("stencilWriteMask", 0) & 0xFF) << 24;
  return r;
}

// A GLSL file as a blob: its text, NUL-padded to whole words.
std::vector<uint32_t> glsl_blob(const std::string &text)
{
  // Adding 4 before dividing leaves room for at least one NUL: 3 bytes of text take one word, 4
  // bytes take two, and an empty text takes one zero word.
  std::vector<uint32_t> w((text.size() + 4) / 4, 0);
  memcpy(w.data(), text.data(), text.size());
  return w;
}

// One source interval. A material flag interval is identified by flagIndex; the other kinds are
// identified by the variable name in var.
struct IntervalSrc
{
  std::string label, var;
  uint8_t kind;
  uint16_t flagIndex;
  std::vector<float> bounds;
};

// Keys and values are parallel lists of equal length, which readVariantTable enforces. A component
// pairs an index into the intervals with its multiplier.
struct VariantTableSrc
{
  int mode = 0;
  std::vector<std::pair<uint16_t, uint16_t>> components; // interval, multiplier
  std::vector<uint16_t> keys, values;
};

// Serves for a single image: build() appends to the members and never resets them. The source
// block is held by reference, and codes keeps pointers into it, so it must outlive the builder.
class Builder
{
public:
  explicit Builder(const DataBlock &src_, std::string dir_) : src(src_), dir(std::move(dir_)) {}
  std::vector<uint8_t> build();

private:
  const DataBlock &src;
  std::string dir;
  std::vector<RenderStateBytes> rstates;
  // Maps a name to its position in rstates. When a name is repeated, the later record takes over
  // the name and the earlier one stays in the table. The shader and interval maps are filled the
  // same way.
  std::map<std::string, int> rstateIds;
  std::vector<std::vector<uint32_t>> programs;
  // Finds a program by its words, so equal programs are stored once.
  std::map<std::vector<uint32_t>, int> programIds;
  std::vector<std::vector<uint32_t>> vsBlobs, psBlobs;
  std::map<std::string, int> vsIds, psIds;
  std::vector<Var> globals;
  // Sorted and without duplicates. The position of a name is the id written into the image, so the
  // list must not change once the first id is handed out.
  std::vector<std::string> varNames;
  std::vector<IntervalSrc> intervals;
  std::map<std::string, int> intervalIds;
  std::map<std::string, const DataBlock *> codes;
  // The highest register count reported by the assembler over all programs so far.
  int maxReg = 0;

  // The binary search needs varNames sorted, which build() ensures before the first call.
  int nameIndex(const std::string &n) const
  {
    auto it = std::lower_bound(varNames.begin(), varNames.end(), n);
    if (it == varNames.end() || *it != n)
      die("unknown variable '" + n + "'");
    return int(it - varNames.begin());
  }
  // Searches in source order, which is also the order of the global table. An unknown name gives
  // -1 and is left to the assembler to judge.
  int globalIndex(const std::string &n) const
  {
    for (size_t i = 0; i < globals.size(); i++)
      if (globals[i].name == n)
        return int(i);
    return -1;
  }
  // Assembles the named code against the given storage layout and returns its index in programs.
  // One code can yield different words under different layouts, so it is assembled at every use
  // and only the finished words are compared. Blocks pass a null layout.
  int program(const std::string &codeName, const StorageLayout *layout)
  {
    auto it = codes.find(codeName);
    if (it == codes.end())
      die("unknown code '" + codeName + "'");
    AsmContext ctx;
    ctx.globalIndex = [this](const std::string &n) { return globalIndex(n); };
    ctx.layout = layout;
    std::string err;
    std::vector<uint32_t> words;
    int regs = 0;
    if (!assemble_code(*it->second, ctx, words, regs, err))
      die("code '" + codeName + "': " + err);
    maxReg = std::max(maxReg, regs);
    auto found = programIds.find(words);
    if (found != programIds.end())
      return found->second;
    programs.push_back(words);
    programIds[words] = int(programs.size() - 1);
    return int(programs.size() - 1);
  }
  int shaderBlob(bool vertex, const std::string &name)
  {
    auto &ids = vertex ? vsIds : psIds;
    auto it = ids.find(name);
    if (it == ids.end())
      die(std::string("unknown ") + (vertex ? "vertex" : "pixel") + " shader '" + name + "'");
    return it->second;
  }
  // A missing block yields an empty table with mode 0. Interval names are resolved here, so the
  // intervals have to be collected beforehand.
  VariantTableSrc readVariantTable(const DataBlock *b)
  {
    VariantTableSrc t;
    if (!b)
      return t;
    t.mode = b->getInt("mode", 0);
    for (const DataBlock *c : blocks_named(*b, "component"))
    {
      auto it = intervalIds.find(c->getStr("interval", ""));
      if (it == intervalIds.end())
        die(std::string("unknown interval '") + c->getStr("interval", "") + "'");
      t.components.push_back({uint16_t(it->second), uint16_t(c->getInt("mul", 1))});
    }
    for (int k : ints(*b, "key"))
      t.keys.push_back(uint16_t(k));
    for (int v : ints(*b, "value"))
      t.values.push_back(uint16_t(v));
    if (t.keys.size() != t.values.size())
      die("a variant table needs as many values as keys");
    return t;
  }
  // Keys and values share one array, all keys first, and the stored count covers both: keys 0,1
  // with values 5,6 become 0,1,5,6 and a count of 4. Components are counted in pairs instead. The
  // three positions are passed in because class and variant records place these fields
  // differently.
  void putVariantTable(Image &img, const VariantTableSrc &t, uint32_t tableAt, uint32_t compsAt, uint32_t modeAt)
  {
    std::vector<uint16_t> words(t.keys);
    words.insert(words.end(), t.values.begin(), t.values.end());
    img.table(tableAt, img.array(words, 2), uint32_t(words.size()));
    std::vector<uint16_t> comps;
    for (auto &c : t.components)
      comps.push_back(c.first), comps.push_back(c.second);
    img.table(compsAt, img.array(comps, 2), uint32_t(t.components.size()));
    img.u32(modeAt, uint32_t(t.mode));
  }
};

std::vector<uint8_t> Builder::build()
{
  // Collect names, globals, intervals, codes, render states and shaders.
  std::set<std::string> names;
  for (const DataBlock *g : blocks_named(src, "global"))
  {
    globals.push_back(read_var(*g));
    names.insert(globals.back().name);
  }
  // Names of class variables share one id space with the globals, so they must be in the set
  // before it becomes varNames.
  for (const DataBlock *c : blocks_named(src, "class"))
    for (const DataBlock *v : blocks_named(*c, "var"))
      names.insert(v->getStr("name", ""));
  // The set hands the names over sorted and unique, as nameIndex needs them.
  varNames.assign(names.begin(), names.end());
  for (const DataBlock *iv : blocks_named(src, "interval"))
  {
    IntervalSrc s;
    s.label = iv->getStr("name", "");
    s.var = iv->getStr("var", "");
    const std::string kind = iv->getStr("kind", "global");
    // Every kind other than "flag" and "local" counts as a global variable.
    s.kind = kind == "flag" ? INTERVAL_MATERIAL_FLAG : kind == "local" ? INTERVAL_MATERIAL_VAR : INTERVAL_GLOBAL_VAR;
    s.flagIndex = uint16_t(iv->getInt("flag", 0));
    for (int i = 0; i < iv->paramCount(); i++)
      if (!strcmp(iv->getParamName(i), "bound"))
        s.bounds.push_back(iv->getRealAt(i));
    // The count is later packed into the top 8 bits of the interval record.
    if (s.bounds.size() > 255)
      die("an interval holds at most 255 bounds");
    intervalIds[s.label] = int(intervals.size());
    intervals.push_back(s);
  }
  for (const DataBlock *c : blocks_named(src, "code"))
    codes[c->getStr("name", "")] = c;
  for (const DataBlock *r : blocks_named(src, "renderState"))
  {
    rstateIds[r->getStr("name", "")] = int(rstates.size());
    rstates.push_back(read_render_state(*r));
  }
  for (const char *kind : {"vertexShader", "pixelShader"})
    for (const DataBlock *s : blocks_named(src, kind))
    {
      const bool vertex = kind[0] == 'v';
      const std::string file = s->getStr("file", "");
      // An absolute path is used as it stands; other paths start at the folder of the source.
      const std::string text = read_file(file.size() && file[0] == '/' ? file : dir + "/" + file);
      (vertex ? vsIds : psIds)[s->getStr("name", "")] = int((vertex ? vsBlobs : psBlobs).size());
      (vertex ? vsBlobs : psBlobs).push_back(glsl_blob(text));
    }

  Image img;
  // Reserved first so that the header sits at offset 0 and the root right behind it. Their fields
  // are filled in as the tables get their places.
  img.reserve(HEADER_SIZE + ROOT_SIZE, 16);
  const uint32_t R = HEADER_SIZE;

  // Classes (they assemble their programs, so they come before the program table).
  std::vector<const DataBlock *> classSrc = blocks_named(src, "class");
  // The class records and the table of class names are both written from this sorted list, so one
  // index fits both.
  std::sort(classSrc.begin(), classSrc.end(),
    [](const DataBlock *a, const DataBlock *b) { return strcmp(a->getStr("name", ""), b->getStr("name", "")) < 0; });
  const uint32_t classesAt = classSrc.empty() ? 0 : img.reserve(classSrc.size() * 136, 8);
  for (size_t ci = 0; ci < classSrc.size(); ci++)
  {
    const DataBlock &c = *classSrc[ci];
    const uint32_t at = classesAt + uint32_t(ci) * 136;
    std::vector<Var> locals;
    for (const DataBlock *v : blocks_named(c, "var"))
      locals.push_back(read_var(*v));
    // One layout serves the whole class: its variables first, then the init targets of all its
    // variants. It must be complete before any pass assembles a program with it.
    StorageLayout layout;
    for (const Var &v : locals)
      layout.add(v.name);
    for (const DataBlock *vb : blocks_named(c, "variant"))
      for (const DataBlock *ib : blocks_named(*vb, "init"))
        layout.add(ib->getStr("var", ""));

    // Local variables.
    std::vector<uint32_t> valueAt;
    // Ints and reals take 4 bytes, the other types 16. Textures and buffers are also aligned to 8.
    // Values are written before the records that refer to them.
    for (const Var &v : locals)
      valueAt.push_back(img.put(v.value, v.type <= SHVT_REAL ? 4 : 16, v.type >= SHVT_TEXTURE ? 8 : 4));
    const uint32_t localsAt = locals.empty() ? 0 : img.reserve(locals.size() * 16, 8);
    for (size_t i = 0; i < locals.size(); i++)
    {
      const uint32_t r = localsAt + uint32_t(i) * 16;
      img.ref(r, valueAt[i]);
      img.u16(r + 8, uint16_t(nameIndex(locals[i].name)));
      img.b[r + 10] = locals[i].type;
      img.b[r + 11] = locals[i].flags;
    }
    img.table(at + 0x38, localsAt, uint32_t(locals.size()));
    // Gives the position within this class, unlike nameIndex, which gives the id valid for the
    // whole image.
    auto localIndex = [&](const std::string &n) {
      for (size_t i = 0; i < locals.size(); i++)
        if (locals[i].name == n)
          return int(i);
      die("class '" + std::string(c.getStr("name", "")) + "' has no variable '" + n + "'");
    };

    putVariantTable(img, readVariantTable(c.getBlockByName("static")), at + 0x10, at + 0x20, at + 0x30);

    // Class init code.
    std::vector<uint32_t> cinit;
    // Each entry is a pair of variable index and operation word, hence the count of half the
    // words.
    for (const DataBlock *ib : blocks_named(c, "classInit"))
    {
      cinit.push_back(uint32_t(localIndex(ib->getStr("var", ""))));
      cinit.push_back(assemble_init_op(ib->getStr("op", "")));
    }
    img.table(at + 0x78, img.array(cinit, 4), uint32_t(cinit.size() / 2));

    // Passes of every variant, one contiguous table.
    std::vector<const DataBlock *> variants = blocks_named(c, "variant");
    std::vector<std::vector<const DataBlock *>> passSrc;
    size_t passCount = 0;
    for (const DataBlock *vb : variants)
    {
      passSrc.push_back(blocks_named(*vb, "pass"));
      passCount += passSrc.back().size();
    }
    // The passes of all variants lie in one table, and each variant refers to its own slice. If
    // the first variant has 2 passes and the second 3, the second slice starts 2 * 64 bytes in and
    // the class counts 5.
    const uint32_t passesAt = passCount ? img.reserve(passCount * 64, 8) : 0;
    img.table(at + 0x68, passesAt, uint32_t(passCount));
    const uint32_t codesAt = variants.empty() ? 0 : img.reserve(variants.size() * 120, 8);
    img.table(at + 0x00, codesAt, uint32_t(variants.size()));
    size_t passBase = 0;
    for (size_t k = 0; k < variants.size(); k++)
    {
      const DataBlock &v = *variants[k];
      const uint32_t ca = codesAt + uint32_t(k) * 120;
      putVariantTable(img, readVariantTable(v.getBlockByName("dynamic")), ca + 0x00, ca + 0x10, ca + 0x20);
      img.table(ca + 0x28, passesAt + uint32_t(passBase) * 64, uint32_t(passSrc[k].size()));
      std::vector<uint32_t> varMap;
      // The low half is the variable's index in the class, the high half its offset in the
      // storage: variable 1 at offset 4 gives 0x00040001.
      for (size_t i = 0; i < locals.size(); i++)
        varMap.push_back(uint32_t(i) | uint32_t(layout.offset(locals[i].name)) << 16);
      img.table(ca + 0x38, img.array(varMap, 4), uint32_t(varMap.size()));
      std::vector<int32_t> channels;
      for (const DataBlock *ch : blocks_named(v, "channel"))
      {
        int type, usage;
        if (!channel_type_code(ch->getStr("type", ""), type) || !channel_usage_code(ch->getStr("usage", ""), usage))
          die(std::string("unknown channel ") + ch->getStr("type", "") + " " + ch->getStr("usage", ""));
        // Six numbers for each channel, which is why the count below divides by 6.
        const int32_t rec[6] = {0, 0, type, usage, ch->getInt("index", 0), 0};
        channels.insert(channels.end(), rec, rec + 6);
      }
      img.table(ca + 0x48, img.array(channels, 4), uint32_t(channels.size() / 6));
      std::vector<uint32_t> init;
      for (const DataBlock *ib : blocks_named(v, "init"))
      {
        // Uses the storage offset of the target, while the class init above uses the variable's
        // index.
        init.push_back(uint32_t(layout.offset(ib->getStr("var", ""))));
        init.push_back(assemble_init_op(ib->getStr("op", "")));
      }
      img.table(ca + 0x58, img.array(init, 4), uint32_t(init.size() / 2));
      img.u16(ca + 0x68, uint16_t(layout.size()));
      img.u16(ca + 0x6C, uint16_t(v.getInt("channelFlags", 0)));
      img.u16(ca + 0x6E, uint16_t(v.getInt("codeWord", 0)));
      img.none(ca + 0x70);
      for (size_t p = 0; p < passSrc[k].size(); p++)
      {
        const DataBlock &pb = *passSrc[k][p];
        const uint32_t pa = passesAt + uint32_t(passBase + p) * 64;
        // These references start as absent, since a zero would read as an offset.
        img.none(pa + 0x08), img.none(pa + 0x10), img.none(pa + 0x18);
        // An empty pass still takes up its record, so the positions of the passes after it do not
        // shift.
        if (pb.getBool("none", false))
        {
          img.none(pa);
          continue;
        }
        PassIds ids;
        // A shader name takes precedence over a plain index, and without either the field is
        // 0xFFFF. The pixel shader follows the same rule.
        ids.vs =
          pb.paramExists("vs") ? uint16_t(shaderBlob(true, pb.getStr("vs", ""))) : uint16_t(pb.getInt("vsIndex", 0xFFFF));
        ids.ps =
          pb.paramExists("ps") ? uint16_t(shaderBlob(false, pb.getStr("ps", ""))) : uint16_t(pb.getInt("psIndex", 0xFFFF));
        // "code" may be left out and then gets the NO_STCODE marker. "static" has no such test and
        // must resolve to a known code.
        ids.stcode = pb.paramExists("code") ? uint16_t(program(pb.getStr("code", ""), &layout)) : NO_STCODE;
        ids.stblkcode = uint16_t(program(pb.getStr("static", ""), &layout));
        auto rs = rstateIds.find(pb.getStr("renderState", ""));
        if (rs == rstateIds.end())
          die(std::string("unknown render state '") + pb.getStr("renderState", "") + "'");
        ids.renderState = uint16_t(rs->second);
        // The ids are appended behind everything written so far, while the pass record, reserved
        // earlier, receives their offset.
        img.ref(pa, img.put(&ids, sizeof(ids), 2));
      }
      // Moves to the first pass of the next variant, counting empty passes too.
      passBase += passSrc[k].size();
    }
    img.u32(at + 0x60, uint32_t(ci));
    img.u32(at + 0x64, uint32_t(c.getInt("classWord", 0)));
  }
  img.table(R + 0xC8, classesAt, uint32_t(classSrc.size()));

  // Blocks (they assemble their programs too).
  std::vector<const DataBlock *> blockSrc = blocks_named(src, "block");
  std::sort(blockSrc.begin(), blockSrc.end(),
    [](const DataBlock *a, const DataBlock *b) { return strcmp(a->getStr("name", ""), b->getStr("name", "")) < 0; });
  if (!blockSrc.empty())
  {
    const uint32_t blocksAt = img.reserve(blockSrc.size() * 24, 8);
    for (size_t i = 0; i < blockSrc.size(); i++)
    {
      const DataBlock &bb = *blockSrc[i];
      const uint32_t at = blocksAt + uint32_t(i) * 24;
      img.u16(at + 0, uint16_t(bb.getInt("mask", 0)));
      img.u16(at + 2, uint16_t(bb.getInt("value", 0)));
      img.u16(at + 4, uint16_t(bb.getInt("supportedMask", 0)));
      // Block code is assembled without a storage layout, as no class belongs to it.
      img.u16(at + 8, bb.paramExists("code") ? uint16_t(program(bb.getStr("code", ""), nullptr)) : uint16_t(0xFFFF));
      img.u16(at + 10, uint16_t(i));
      std::vector<uint16_t> sup;
      for (int s : ints(bb, "supported"))
        sup.push_back(uint16_t(s));
      // The list is absent only if it is empty and the mask is zero. Otherwise it ends with
      // 0xFFFF, so a mask without a list gives just that terminator.
      if (sup.empty() && !bb.getInt("supportedMask", 0))
        img.none(at + 16);
      else
      {
        sup.push_back(0xFFFF);
        img.ref(at + 16, img.array(sup, 2));
      }
    }
    // Name offsets are stored in 8 bytes each, with the upper half zero, unlike the 4 bytes that
    // ref() writes.
    std::vector<uint64_t> refs;
    for (const DataBlock *bb : blockSrc)
      refs.push_back(img.str(bb->getStr("name", "")));
    img.table(R + 0xD8, img.array(refs, 8), uint32_t(refs.size()));
    img.ref(R + 0xE8, blocksAt);
  }

  // Programs, shaders and their id tables.
  {
    // The program list is final only now that classes and blocks have been written. A record is
    // four words: offset, length in words rather than bytes, and two zeros. The shader records
    // below have the same form.
    std::vector<uint32_t> tabs;
    for (auto &p : programs)
      tabs.push_back(img.array(p, 4)), tabs.push_back(uint32_t(p.size())), tabs.push_back(0), tabs.push_back(0);
    img.table(R + 0x10, img.array(tabs, 8), uint32_t(programs.size()));
    for (int stage = 0; stage < 2; stage++)
    {
      auto &blobs = stage ? psBlobs : vsBlobs;
      std::vector<uint32_t> t;
      for (auto &bl : blobs)
        t.push_back(img.array(bl, 4)), t.push_back(uint32_t(bl.size())), t.push_back(0), t.push_back(0);
      img.table(R + (stage ? 0x30 : 0x20), img.array(t, 8), uint32_t(blobs.size()));
      // One id for each shader, all set to -1.
      std::vector<int32_t> ids(blobs.size(), -1);
      img.table(R + (stage ? 0x50 : 0x40), img.array(ids, 4), uint32_t(ids.size()));
    }
  }
  img.table(R + 0x00, img.array(rstates, 4), uint32_t(rstates.size()));

  // Intervals.
  {
    std::vector<uint32_t> recs;
    for (auto &iv : intervals)
    {
      const uint32_t boundsAt = iv.bounds.empty() ? 0x80000000u : img.array(iv.bounds, 4);
      // The same 16 bits hold the flag's index or the id of the variable's name. A name that no
      // global or class variable declares ends the tool here.
      const uint16_t nameId = iv.kind == INTERVAL_MATERIAL_FLAG ? iv.flagIndex : uint16_t(nameIndex(iv.var));
      recs.push_back(boundsAt), recs.push_back(0);
      // Name id 5 with three bounds gives 5 in the low half and 3 in the top byte, with the kind
      // between them.
      recs.push_back(uint32_t(nameId) | uint32_t(iv.kind) << 16 | uint32_t(iv.bounds.size()) << 24);
      recs.push_back(0);
    }
    img.table(R + 0x60, img.array(recs, 8), uint32_t(intervals.size()));
  }
  // Names, globals and the global mapping.
  {
    std::vector<uint64_t> refs;
    for (auto &n : varNames)
      refs.push_back(img.str(n));
    img.table(R + 0x70, img.array(refs, 8), uint32_t(refs.size()));
    std::vector<uint32_t> recs, gvMap;
    // Records keep the source order, which is the order globalIndex gave the assembler; sorting
    // them would break the indices inside the programs.
    for (size_t g = 0; g < globals.size(); g++)
    {
      const Var &v = globals[g];
      const uint32_t val = img.put(v.value, v.type <= SHVT_REAL ? 4 : 16, v.type >= SHVT_TEXTURE ? 8 : 4);
      const uint32_t n = uint32_t(nameIndex(v.name));
      recs.push_back(val), recs.push_back(0), recs.push_back(n | uint32_t(v.type) << 16 | uint32_t(v.flags) << 24),
        recs.push_back(0);
      gvMap.push_back(n | uint32_t(g) << 16);
    }
    // Ordered by name id, the low half. Name 2 for global 0 and name 1 for global 1 are 0x00000002
    // and 0x00010001, and the second comes first.
    std::sort(gvMap.begin(), gvMap.end(), [](uint32_t a, uint32_t b) { return (a & 0xFFFF) < (b & 0xFFFF); });
    img.table(R + 0x80, img.array(recs, 8), uint32_t(globals.size()));
    img.table(R + 0xA0, img.array(gvMap, 4), uint32_t(gvMap.size()));
    std::vector<uint64_t> crefs;
    for (const DataBlock *c : classSrc)
      crefs.push_back(img.str(c->getStr("name", "")));
    img.table(R + 0xB8, img.array(crefs, 8), uint32_t(crefs.size()));
  }
  // The source can raise the register count but not push it below what the programs use.
  img.u32(R + 0xB4, uint32_t(std::max(src.getInt("maxRegs", 0), maxReg)));
  // Padded before the size is taken, so the length in the header includes the padding.
  while (img.b.size() % 16)
    img.b.push_back(0);
  img.u32(0, MAGIC_VSPS);
  img.u32(4, KIND_PLAIN);
  img.u32(8, VERSION);
  // Counts what follows the header, not the header itself.
  img.u32(12, uint32_t(img.b.size() - HEADER_SIZE));
  return img.b;
}

// Puts a 16-byte header in front of the compressed image. Its last word is the size of the whole
// plain image, header included, unlike the size field of a plain image.
std::vector<uint8_t> pack(const std::vector<uint8_t> &plain)
{
  DynamicMemGeneralSaveCB out(default_allocator, 0, 65536);
  uint32_t h[4] = {MAGIC_VSPS, KIND_PACKED, VERSION, uint32_t(plain.size())};
  out.write(h, 16);
  {
    // The inner block ends the compressor before the buffer is read, and finish() writes out what
    // it still holds.
    ZlibSaveCB z(out, 9);
    z.write(plain.data(), int(plain.size()));
    z.finish();
  }
  return std::vector<uint8_t>(out.data, out.data + out.size);
}

int cmd_build(const char *srcPath, const char *outPath, bool packed)
{
  DataBlock src;
  if (!src.load(srcPath))
    die(std::string("cannot read the source '") + srcPath + "'");
  std::string dir = srcPath;
  const size_t slash = dir.rfind('/');
  // "a/b.blk" gives "a" and "b.blk" gives ".". "/b.blk" gives an empty string, and the "/" added
  // before a file name then leads to the root.
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  Builder b(src, dir);
  std::vector<uint8_t> image = b.build();
  // What the tool writes must pass the loader's checks.
  std::vector<uint8_t> copy(image.size() + 16);
  // Moves up to the next multiple of 16, which the 16 spare bytes allow for: an address ending in
  // 8 moves by 8, one already aligned by 0.
  uint8_t *aligned = copy.data() + ((16 - (uintptr_t(copy.data()) & 15)) & 15);
  memcpy(aligned, image.data(), image.size());
  ShaderBinDump d;
  // The check gets a copy, so whatever loading does to those bytes cannot reach the output.
  if (!init_shaders_bindump(d, aligned, int(image.size()), true))
    die(std::string("the image does not pass the checks: ") + get_shaders_bindump_error());
  release_shaders_bindump(d);
  // Packing comes after the check, which therefore covers the plain image in both cases.
  const std::vector<uint8_t> out = packed ? pack(image) : image;
  std::string why;
  if (!write_whole_file(outPath, out.data(), out.size(), why))
    die(std::string("cannot write '") + outPath + "': " + why);
  return 0;
}

const char usage_text[] = "usage: shdump build <source.blk> <out.shdump.bin> [-pack]\n"
                          "       shdump list <file.shdump.bin>\n"
                          "       shdump --help\n";
} // namespace

int cmd_list(const char *path);
// While a dump is listed, the loader's errors are kept for the one line that reports them.
extern bool list_keeps_errors;
// Each error overwrites the one before, so the last one is what remains.
extern std::string list_last_error;

int main(int argc, char **argv)
{
  // Fatal errors (a packed stream that inflates short) and the loader's lines reach the terminal.
  fatal_handler = [](const char *message, const char *, const char *, int) {
    fprintf(stderr, "shdump: %s\n", message);
    return false;
  };
  set_log_filter_hook([](uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int) {
    if (value <= LOGLEVEL_WARN)
    {
      char buf[1024];
      safe_vsnprintf(buf, sizeof(buf), format, args, count);
      // While errors are kept, nothing is printed here and warnings are dropped; otherwise both go
      // straight to standard error.
      if (!list_keeps_errors)
        fprintf(stderr, "%s\n", buf);
      else if (value == LOGLEVEL_ERR)
        list_last_error = buf;
    }
    return 0;
  });
  // A source that does not load has to come back as a false result, so that cmd_build can report
  // it in its own words.
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  add_base_path(""); // relative names from the current folder
  if (argc >= 4 && !strcmp(argv[1], "build"))
    return cmd_build(argv[2], argv[3], argc >= 5 && !strcmp(argv[4], "-pack"));
  if (argc == 3 && !strcmp(argv[1], "list"))
    return cmd_list(argv[2]);
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
    return fputs(usage_text, stdout), 0;
  // Every other combination of arguments ends here with status 2, while failed work ends with 1
  // through die.
  fputs(usage_text, stderr);
  return 2;
}
