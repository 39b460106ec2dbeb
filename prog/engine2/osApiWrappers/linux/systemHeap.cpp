// The system heap's policy on Linux.
//
// glibc keeps freed blocks of up to 128 bytes in per-size "fast" lists, unmerged, and merges
// all of them in one pass at the next request of 1 KB or more, whoever makes it. After a
// program frees a large tree of small blocks (a parsed document, a loaded BLK), that pass walks
// millions of blocks in memory gone cold and is charged to the next reader, which then costs
// up to twice its usual time depending on what ran before it. Without the fast lists every
// free merges its block with its free neighbours at once, while the memory is still warm, and
// the next large user finds the freed memory in one piece. The per-thread cache of recently
// freed blocks (a few of each size) still serves the usual allocate-and-free churn.
#include <osApiWrappers/vx_linuxLayer.h>
#include <malloc.h>

void vxos::configure_system_heap() { mallopt(M_MXFAST, 0); }
