#pragma once
// The delayed loader's batch steps, shared with its tests.
#include <ioSys/vx_fastSeqRead.h>

#include "internal/texPackMgr2.h"

#include <vector>

namespace texpack
{
// Gaps below this between two records are read through rather than skipped.
inline constexpr int READ_GAP_LIMIT = 0x8000;
// The read ranges of a batch in offset order: a record starts a new range when it begins at
// least READ_GAP_LIMIT bytes after the current range's end. Returns the range count.
int build_read_ranges(const std::vector<DxpTexRecord *> &batch, std::vector<FastSeqReader::Range> &out);
// One batch of one pack at priority prio (its low byte); true when it read something.
bool perform_delayed_load(DDSxTexturePack2::Factory &f, int prio);
} // namespace texpack
