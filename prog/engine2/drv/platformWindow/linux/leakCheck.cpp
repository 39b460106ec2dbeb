// What the leak checker of the sanitizer builds needs from the platform layer.
//
// SDL, libglvnd and Mesa unload the GL driver and the window system's libraries when video
// shuts down, before the leak check at exit runs. Blocks those libraries still hold in their
// globals then look lost (Mesa's CPU topology on AMD processors is one). So once SDL has
// brought the GL stack in, every shared object stays loaded: their globals stay roots, and
// only what nothing points to at all is reported, ours included. The driver's warm-up does the
// same once its display has loaded the driver, for it unloads the driver when it ends.
#include "internal/platformState.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
#define VX_LEAK_CHECKED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VX_LEAK_CHECKED_BUILD 1
#endif
#endif

#if VX_LEAK_CHECKED_BUILD
#include <dlfcn.h>
#include <link.h>

// GCC 12's sanitizer runtime guesses the extent of a thread-local block of a library loaded
// at run time from 16 bytes before it when the block starts 16 bytes into a page; a block the
// sanitizer's own allocator placed there yields a made-up range, and the leak checker's
// thread dies reading it ("Tracer caught signal 11"). The GL stack (Mesa, LLVM) has many such
// blocks, one set for each thread. Without that interception the checker still scans them:
// it counts every block the dynamic loader allocated as reachable.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }

// SDL opens the session bus for text input and closes it without dbus_shutdown (another
// user of the bus in the process may still need it), so the bus library's own buffers are
// never freed. Only allocations made inside that library match.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace vxwnd
{
#if VX_LEAK_CHECKED_BUILD
namespace
{
struct LoadedNames
{
  const char *names[1024];
  int count = 0;
};

int collect_name(dl_phdr_info *info, size_t, void *data)
{
  LoadedNames &out = *static_cast<LoadedNames *>(data);
  // The program itself has no name here; it is never unloaded anyway.
  if (info->dlpi_name && info->dlpi_name[0] && out.count < int(sizeof(out.names) / sizeof(out.names[0])))
    out.names[out.count++] = info->dlpi_name;
  return 0;
}
} // namespace

void keep_loaded_libraries()
{
  // Names first, then dlopen outside the loader's iteration. The list is the caller's own:
  // the driver's warm-up calls this on its helper while the main thread may too.
  LoadedNames loaded;
  dl_iterate_phdr(collect_name, &loaded);
  // RTLD_NOLOAD only raises the flags of an object already loaded. The handle is dropped on
  // purpose: with RTLD_NODELETE no dlclose unloads the object.
  for (int i = 0; i < loaded.count; i++)
    dlopen(loaded.names[i], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
#else
void keep_loaded_libraries() {}
#endif
} // namespace vxwnd
