// Oodle is not part of this system: its reader fails every non-empty read.
#include <debug/vx_fatal.h>
#include <ioSys/vx_oodleIo.h>

void OodleLoadCB::read(void *, int size)
{
  if (size != 0)
    VX_FATAL("exception: LoadException(\"Oodle read error\", -1)");
}

size_t oodle_compress(void *, size_t, const void *, size_t, int) { return 0; }
size_t oodle_decompress(void *, size_t, const void *, size_t) { return 0; }
