// File system images from memory: refused or loaded; a loaded image is mounted and every file
// in it is read through the file layer, then it is unmounted and freed.
#include <vxFuzzSupport.h>

#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_vromfs.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  VromfsImage *img = load_vromfs_dump_from_mem(data, int64_t(size), default_allocator);
  if (!img)
    return 0;
  char mount[] = "fz/";
  add_vromfs(img, true, mount);
  char buf[4096];
  for (uint64_t i = 0; i < img->dir.namesCount && i < 4096; i++)
  {
    const char *n = img->dir.names[i];
    if (!n)
      continue;
    char name[600];
    snprintf(name, sizeof(name), "fz/%s", n);
    if (file_ptr_t h = df_open(name, DF_READ | DF_VROMFS_ONLY))
    {
      int len = df_length(h);
      while (df_read(h, buf, sizeof(buf)) > 0)
        ;
      df_seek_to(h, len / 2);
      df_gets(buf, sizeof(buf), h);
      df_close(h);
    }
  }
  remove_vromfs(img);
  default_allocator->free(img);
  return 0;
}
