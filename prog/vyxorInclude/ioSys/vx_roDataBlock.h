#pragma once
// The read-only form of a data block: one memory block of records, parameter entries and
// names, stored with offsets that load_ro_datablock turns into pointers once, then used in
// place. Little-endian. The root record is at offset 0; every record shares the data area,
// which starts with the descriptor of the name table (names sorted by strcmp).
#include <stdint.h>

class IGenLoad;

struct RoDataBlock
{
  // Parameter entry: INT, REAL, E3DCOLOR in the value word, BOOL in its low byte; for the
  // other types the value word is the byte offset of the value from the data area's start.
  struct Param
  {
    int32_t v;
    uint16_t nameId;
    uint16_t type; // the DataBlock type codes 1..12
  };
  struct NameEntry
  {
    const char *name; // null for an entry without name
  };
  // The start of the data area.
  struct Data
  {
    NameEntry *names;
    int64_t nameCount;
  };

  // Stored: u32 offset, u32 count, 8 ignored bytes; loaded: pointer (null for count 0) and
  // count. The same for blocks.
  Param *params;
  int64_t paramCount;
  RoDataBlock *blocks;
  int64_t blockCount;
  Data *data;     // stored: s32 offset of the data area, negative for none
  int32_t nameId; // index into the name table, -1 for none (the root)
  int32_t reserved;

  // -1 when absent, or when there is no name table.
  int getNameId(const char *name) const;
  // The name text; null without a data area. The index must lie in the table (the loader
  // has checked every index the form itself holds).
  const char *getName(int name_id) const;
  // The first sub-record after index start_after named name_id, null when none.
  const RoDataBlock *getBlockByName(int name_id, int start_after = -1) const;
  // The index of the first parameter after start_after named name_id, -1 when none.
  int findParam(int name_id, int start_after = -1) const;

  int getParamCount() const { return int(paramCount); }
  int getBlockCount() const { return int(blockCount); }
  const Param &getParam(int i) const { return params[i]; }
  const RoDataBlock &getBlock(int i) const { return blocks[i]; }
  const char *getBlockName() const { return nameId < 0 ? nullptr : getName(nameId); }
  // The value of a buffer-type or string parameter inside the data area.
  const void *getParamData(const Param &p) const { return (const char *)data + uint32_t(p.v); }
};
static_assert(sizeof(RoDataBlock) == 48, "stored record size");
static_assert(sizeof(RoDataBlock::Param) == 8, "stored parameter size");

// Reads a form of size bytes (size -1: a u32 size first) into one block of
// default_allocator and relocates it; the caller frees the block through that allocator.
// Null, with an error logged, for a form whose counts, offsets or sizes do not fit its
// bytes, or for a stream that ends early.
RoDataBlock *load_ro_datablock(IGenLoad &cb, int size = -1);
// Relocates an in-memory form of size bytes in place (what load_ro_datablock does after
// reading); false, with an error logged, when it does not fit. The form must be aligned
// to 8 bytes.
bool relocate_ro_datablock(void *form, int size);

// DataBlock::setFromRoBlock rebuilds an ordinary DataBlock from one record.
