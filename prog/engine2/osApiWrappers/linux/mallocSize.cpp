// malloc_size on Linux: glibc's usable size of a block.
#include <osApiWrappers/vx_linuxLayer.h>
#include <malloc.h>

size_t vxos::malloc_size(const void *ptr) { return ptr ? malloc_usable_size(const_cast<void *>(ptr)) : 0; }
