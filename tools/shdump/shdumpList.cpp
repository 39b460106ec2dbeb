// shdump list: checks a dump with the engine's validation (every offset, count and index) and
// prints its tables and state code; a damaged file is reported in one line.
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_stcode.h>

#include <ioSys/vx_memIo.h>
#include <ioSys/vx_zlibIo.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using namespace shbin;

namespace
{
const char *type_name(uint8_t t) { return get_shader_var_type_name(t); }

// Dereferences the value pointer without testing it, so a caller must filter out records that have
// no value, as the loop over class locals does.
void print_value(const VariableRec &v)
{
  const void *p = v.value.ptr;
  switch (v.type)
  {
    case SHVT_INT: printf("%d", *static_cast<const int32_t *>(p)); break;
    case SHVT_REAL: printf("%g", *static_cast<const float *>(p)); break;
    case SHVT_COLOR4:
    {
      const float *f = static_cast<const float *>(p);
      printf("(%g, %g, %g, %g)", f[0], f[1], f[2], f[3]);
      break;
    }
    // Every type other than the three above is read as a TexVarValue and shown by its id.
    default: printf("id %d", static_cast<const TexVarValue *>(p)->id);
  }
}

// Serves both the static table of a class and the dynamic table of a code. The entries are printed
// in storage order, so an entry's position in the line is its index in the table.
void print_table(const char *what, const Table<uint16_t> &t, const Table<VariantComponent> &comps, int mode)
{
  printf("      %s variants: mode %d, components", what, mode);
  for (const VariantComponent &c : comps)
    printf(" {interval %u x%u}", c.intervalId, c.mul);
  printf(", table");
  for (uint16_t v : t)
    printf(" %u", v);
  printf("\n");
}
} // namespace

// Both variables sit outside the unnamed namespaces and so have external linkage: code in another
// source file can see the flag and fill the string. cmd_list raises the flag just around unpacking
// and validation and lowers it right after.
bool list_keeps_errors = false;
// Cleared before unpacking, so text found here afterwards belongs to the current file.
std::string list_last_error;

namespace
{
// The first line of a message (the stream readers name the source on a second one).
std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

// A damaged file is the user's, not the tool's fault: one line, status 1, never the fatal path.
int refuse(const char *path, const std::string &why)
{
  // The status is returned from here so that cmd_list can print and leave with a single "return
  // refuse(...)".
  fprintf(stderr, "shdump: '%s' is not a valid shader dump: %s\n", path, why.c_str());
  return 1;
}

// The image of a dump, 16-byte aligned as the loader wants it.
struct AlignedImage
{
  // Holds 16 bytes more than the image, which leaves room to move its start up to a 16-byte
  // boundary.
  std::vector<uint8_t> bytes;
  // Points into bytes; a copy of the struct would still point into the buffer of the struct it was
  // copied from.
  uint8_t *data = nullptr;
  explicit AlignedImage(size_t size) : bytes(size + 16)
  {
    // Skips 0 to 15 bytes. A buffer whose address ends in 8 gives 16 - 8 = 8 skipped bytes; one
    // that is already aligned gives 16, which the outer mask turns into 0.
    data = bytes.data() + ((16 - (uintptr_t(bytes.data()) & 15)) & 15);
  }
};

// Returns false when the file can't be opened or a read fails, with errno left for the caller's
// strerror.
bool read_whole(const char *path, std::vector<uint8_t> &out)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return false;
  uint8_t buf[65536];
  // A count of 0 ends the loop both at the end of the file and on an error; ferror below tells the
  // two apart.
  for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
    out.insert(out.end(), buf, buf + n);
  bool ok = !ferror(f);
  // fclose may change errno, so the value from the failed read is kept across it.
  int e = errno;
  fclose(f);
  errno = e;
  return ok;
}
} // namespace

// Works in stages: read the file, check the header, unpack or copy into an aligned image,
// validate, then print. Each refusal comes before the first line of the listing, so standard
// output stays empty for a file that is turned down.
int cmd_list(const char *path)
{
  std::vector<uint8_t> file;
  if (!read_whole(path, file))
  {
    fprintf(stderr, "shdump: cannot read '%s': %s\n", path, strerror(errno));
    return 1;
  }
  // The copy of the four header words and the later "size - 16" both depend on this minimum.
  if (file.size() < size_t(HEADER_SIZE))
    return refuse(path, std::to_string(file.size()) + " bytes, shorter than the 16-byte header");
  // Sizes are carried as int from here on; the limit lies 15 below the largest 32-bit int.
  if (file.size() > 0x7FFFFFF0u)
    return refuse(path, "larger than a dump can be");
  const int size = int(file.size());
  uint32_t h[4];
  memcpy(h, file.data(), sizeof(h));
  // Both kinds share the first word; the second one tells plain from packed.
  if (h[0] != MAGIC_VSPS || (h[1] != KIND_PLAIN && h[1] != KIND_PACKED))
    return refuse(path, "its header is neither a plain (\"VSPSdump\") nor a packed (\"VSPSdmpZ\") dump");

  // Packed data is unpacked here with the reader's quiet errors: the engine's own loader takes
  // bad packed data for the fatal error of a missing dump.
  int len = size;
  if (h[1] == KIND_PACKED)
  {
    // The fourth header word gives the unpacked size. Deflate expands by at most about 1032 to 1,
    // so 100 packed bytes allow up to 101 * 1032 = 104232 here. The test stops a damaged size from
    // causing a huge allocation, and it is done in 64 bits because the product can exceed 32.
    if (h[3] < uint32_t(HEADER_SIZE) || h[3] > 0x7FFFFFF0u || uint64_t(h[3]) > (uint64_t(size - 16) + 1) * 1032)
      return refuse(path, "a packed image of " + std::to_string(h[3]) + " bytes cannot come from " +
                            std::to_string(size - 16) + " packed bytes");
    len = int(h[3]);
  }
  AlignedImage image{size_t(len)};
  if (h[1] == KIND_PACKED)
  {
    InPlaceMemLoadCB src(file.data() + 16, size - 16);
    ZlibLoadCB z(src, size - 16);
    z.setQuietErrors(true);
    list_keeps_errors = true;
    list_last_error.clear();
    const int got = z.tryRead(image.data, len);
    z.close();
    list_keeps_errors = false;
    // A short result means that the stream ended early or failed. A message recorded during the
    // read is preferred; without one the byte counts are reported, with a negative result shown as
    // 0.
    if (got != len)
      return refuse(path, list_last_error.empty() ? "the packed data ends after " + std::to_string(got < 0 ? 0 : got) +
                                                      " of " + std::to_string(len) + " bytes"
                                                  : first_line(list_last_error));
  }
  else
    memcpy(image.data, file.data(), size_t(len));
  ShaderBinDump d;
  list_keeps_errors = true;
  const bool valid = init_shaders_bindump(d, image.data, len, true);
  list_keeps_errors = false;
  // The printing below uses stored ids and counts as indexes without checking them, for example
  // the nameId of a variable or the boundCount of an interval, so it must not run on an image that
  // failed validation.
  if (!valid)
    return refuse(path, get_shaders_bindump_error());
  printf("shader dump '%s': %d bytes in the file, image of %d bytes, %d state-code registers\n", path, size, d.imageSize,
    d.maxRegSize);
  printf("variable names: %u\n", d.varNames.count);
  for (uint32_t i = 0; i < d.varNames.count; i++)
    printf("  #%u %s\n", i, d.varNames[i].ptr);
  printf("global variables: %u\n", d.globals.count);
  for (uint32_t g = 0; g < d.globals.count; g++)
  {
    const VariableRec &v = d.globals[g];
    printf("  #%u %s %s = ", g, type_name(v.type), d.varNames[v.nameId].ptr);
    print_value(v);
    printf("\n");
  }
  printf("intervals: %u\n", d.intervals.count);
  for (uint32_t i = 0; i < d.intervals.count; i++)
  {
    const Interval &iv = d.intervals[i];
    printf("  #%u kind %u over %u:", i, iv.kind, iv.nameId);
    for (uint32_t k = 0; k < iv.boundCount; k++)
      printf(" %g", iv.bounds.ptr[k]);
    printf("\n");
  }
  printf("render states: %u\n", d.renderStates.count);
  for (uint32_t i = 0; i < d.renderStates.count; i++)
  {
    const uint32_t *w = d.renderStates[i].w;
    printf("  #%u %08X %08X mask %08X bias %08X slope %08X stencil %08X\n", i, w[0], w[1], w[2], w[3], w[4], w[5]);
  }
  printf("shaders: %u vertex, %u pixel\n", d.vertexShaders.count, d.pixelShaders.count);
  for (uint32_t i = 0; i < d.vertexShaders.count; i++)
    printf("  vs #%u: %u words\n", i, d.vertexShaders[i].count);
  for (uint32_t i = 0; i < d.pixelShaders.count; i++)
    printf("  ps #%u: %u words\n", i, d.pixelShaders[i].count);
  printf("classes: %u\n", d.classes.count);
  for (const Class &c : d.classes)
  {
    printf("  class '%s': word %d, %u codes, %u passes, %u local variables\n", c.name, c.classWord, c.codes.count,
      c.passes.count, c.localVars.count);
    for (uint32_t i = 0; i < c.localVars.count; i++)
    {
      const VariableRec &v = c.localVars[i];
      printf("    local #%u %s %s flags %u = ", i, type_name(v.type), d.varNames[v.nameId].ptr, v.flags);
      // A local without a value is listed with nothing after the equals sign.
      if (v.value.ptr)
        print_value(v);
      printf("\n");
    }
    print_table("static", c.staticVariantTable, c.staticComponents, c.staticVariantMode);
    for (uint32_t k = 0; k < c.codes.count; k++)
    {
      const Code &code = c.codes[k];
      printf("    code #%u: storage %d bytes, channel flags 0x%X, %u channels:", k, code.varSize, code.channelFlags,
        code.channels.count);
      for (const ChannelRec &ch : code.channels)
        printf(" (0x%X %d %d)", ch.type, ch.usage, ch.usageIndex);
      printf("\n");
      print_table("dynamic", code.dynVariantTable, code.dynComponents, code.dynVariantMode);
      for (uint32_t p = 0; p < code.passes.count; p++)
      {
        const PassIds *ids = code.passes[p].ids.ptr;
        // A pass without ids still gets its line, so the numbers of the passes after it match
        // their index.
        if (!ids)
          printf("      pass #%u: none\n", p);
        else
          printf("      pass #%u: vs %u ps %u code %d static code %u render state %u\n", p, ids->vs, ids->ps,
            ids->stcode == NO_STCODE ? -1 : int(ids->stcode), ids->stblkcode, ids->renderState);
      }
    }
  }
  printf("blocks: %u\n", d.blockCount());
  for (uint32_t i = 0; i < d.blockCount(); i++)
  {
    // Blocks and their names are parallel arrays read with the same index.
    const Block &b = d.blocks.ptr[i];
    printf("  '%s': mask %04X value %04X supported mask %04X code %d\n", d.blockNames[i].ptr, b.mask, b.value,
      b.supportedMask, b.stcodeId);
  }
  printf("state code: %u programs\n", d.stcode.count);
  for (uint32_t i = 0; i < d.stcode.count; i++)
  {
    printf("  program #%u (%u words):\n", i, d.stcode[i].count);
    // The listing's own frame lines (with the code's address in memory) say nothing here.
    dump_stcode_to(
      d.stcode[i].data, int(d.stcode[i].count),
      [](void *, const char *t) {
        // Eleven is the length of the prefix, so a line is dropped by how it begins, whatever
        // address or size follows.
        if (strncmp(t, "dump shcode", 11) != 0)
          printf("    %s\n", t);
      },
      nullptr);
  }
  release_shaders_bindump(d);
  return 0;
}
