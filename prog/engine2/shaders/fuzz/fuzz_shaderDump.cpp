// Shader dumps from outside: the loader checks the whole image before it relocates it, so any
// input is either refused or gives tables whose every pointer stays inside the image. A loaded
// image is walked the way the shader layer reads it (names, classes, codes, passes, programs,
// blocks, variables, variant tables), under AddressSanitizer.
#include <vxFuzzKernel.h>

#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_stcode.h>

#include <memory/vx_memBase.h>

#include <string.h>

using namespace fuzzsupport;
using namespace shbin;

namespace
{
const bool ready = init_kernel();

void walk(const ShaderBinDump &d)
{
  size_t sum = 0;
  for (auto &n : d.varNames)
    sum += strlen(n.ptr);
  for (auto &n : d.classNames)
    check(find_shader_class(d, n.ptr) != nullptr, "every class name finds its class");
  for (const VariableRec &v : d.globals)
    sum += *static_cast<const uint8_t *>(v.value.ptr);
  for (const Interval &iv : d.intervals)
    for (uint32_t i = 0; i < iv.boundCount; i++)
      sum += iv.bounds.ptr[i] > 0.f;
  for (const Class &c : d.classes)
  {
    sum += strlen(c.name) + find_variant_in_table(c.staticVariantTable.data, c.staticVariantTable.count, 1);
    for (const Code &code : c.codes)
    {
      sum += find_exact_in_table(code.dynVariantTable.data, code.dynVariantTable.count, 0);
      for (const Pass &p : code.passes)
        if (const PassIds *ids = p.ids.ptr)
        {
          check(ids->stblkcode < d.stcode.count && ids->renderState < d.renderStates.count, "pass indices are checked");
          sum += d.stcode[ids->stblkcode].count + d.renderStates[ids->renderState].w[0];
        }
      for (const ChannelRec &ch : code.channels)
        sum += uint32_t(ch.type);
    }
  }
  for (uint32_t i = 0; d.blocks.ptr && i < d.blockNames.count; i++)
    for (const uint16_t *s = d.blocks.ptr[i].supported.ptr; s && *s != 0xFFFF; s++)
      sum++;
  for (auto &p : d.stcode)
    dump_stcode_to(
      p.data, int(p.count), [](void *ctx, const char *t) { *static_cast<size_t *>(ctx) += strlen(t); }, &sum);
  if (sum == 0xFFFFFFFFu)
    fprintf(stderr, "%zu\n", sum);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  (void)ready;
  if (size > (1u << 20))
    return 0;
  void *base = nullptr;
  auto *img = static_cast<uint8_t *>(default_allocator->allocAligned(size + 16, 16, &base));
  memcpy(img, data, size);
  ShaderBinDump d;
  if (init_shaders_bindump(d, img, int(size), true))
    walk(d);
  release_shaders_bindump(d);
  default_allocator->free(base);
  return 0;
}
