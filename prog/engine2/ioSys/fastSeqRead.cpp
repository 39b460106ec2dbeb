// Sequential reader over asynchronous reads: free buffers are given the next ranges of the
// file (or of the owner's areas) ahead of the reader; waits block on the read itself.
#include <ioSys/vx_fastSeqRead.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_miscApi.h>

#include <string.h>

namespace
{
constexpr uint32_t NEVT = make_log_tag("nEvt");
// One bit per buffer, matching Buf::mask; four buffers would give 0xF.
constexpr unsigned ALL_BUFS = (1u << FastSeqReader::BUF_CNT) - 1;
constexpr int WAIT_SLICE_MS = 1000;

// Both helpers expect v >= 0 and a > 0, but a need not be a power of two: round_up(10, 4) is 12
// and round_up(8, 4) stays 8. The 64-bit sum keeps positions near the int limit from overflowing.
inline int64_t round_up(int64_t v, int64_t a) { return (v + a - 1) / a * a; }
inline int64_t round_down(int64_t v, int64_t a) { return v / a * a; }
} // namespace

FastSeqReader::FastSeqReader()
{
  for (int i = 0; i < BUF_CNT; i++)
  {
    buf[i].data = static_cast<char *>(default_allocator->alloc(BUF_SZ));
    buf[i].mask = uint16_t(1u << i);
    buf[i].handle = int16_t(async_read_alloc_handle());
  }
}

FastSeqReader::~FastSeqReader()
{
  // Reads in flight still write into the buffers, so they must end before the memory and handles
  // are freed.
  reset();
  for (Buf &b : buf)
  {
    default_allocator->free(b.data);
    b.data = nullptr;
    if (b.handle >= 0)
      async_read_free_handle(b.handle);
    b.handle = -1;
  }
  if (targetName)
    string_allocator->free(targetName);
  targetName = nullptr;
}

void FastSeqReader::assignFile(int fd, const char *name, int size, int chunk_size, int max_back_seek)
{
  // Waits out reads on the previous descriptor before it is replaced. That descriptor is not
  // closed here; open() does so itself before calling.
  reset();
  file.fd = fd;
  file.size = size > 0 ? size : 0;
  // nextRange() divides by chunkSize, so it must be at least 1.
  file.chunkSize = chunk_size > 0 ? chunk_size : 1;
  file.pos = 0;
  maxBackSeek = max_back_seek > 0 ? max_back_seek : 0;
  if (targetName)
    string_allocator->free(targetName);
  targetName = (name && *name) ? str_dup(name, string_allocator) : nullptr;
}

bool FastSeqReader::open(const char *path, int max_back_seek)
{
  // Pending reads use the descriptor, so they are drained before it is closed. A failure further
  // down leaves the reader with fd 0 and size 0.
  reset();
  if (file.fd > 0)
    file_handle_close(file.fd);
  file.fd = 0;
  file.size = 0;
  const char *real = path ? resolve_file_path(path, true) : nullptr;
  if (!real)
    return false;
  int fd = file_handle_open_read(real, DF_READ);
  if (!fd)
    return false;
  int size = file_handle_size(fd);
  if (size <= 0)
  {
    file_handle_close(fd);
    return false;
  }
  assignFile(fd, path, size, file_handle_sector_size(real), max_back_seek);
  return true;
}

void FastSeqReader::close()
{
  reset();
  if (file.fd > 0)
    file_handle_close(file.fd);
  file.fd = 0;
  file.size = 0;
}

void FastSeqReader::reset()
{
  for (Buf &b : buf)
    if (pendMask & b.mask)
    {
      int count = 0;
      // The wait is cut into slices and its end proves nothing; only a successful poll ends the
      // loop. The count is ignored because the data is being dropped.
      while (!async_read_poll(b.handle, &count))
        async_read_wait(b.handle, WAIT_SLICE_MS);
      pendMask &= ~unsigned(b.mask);
    }
  cBuf = nullptr;
  file.pos = planPos = lastSweepPos = 0;
  pendMask = doneMask = 0;
  // The next thread to use the reader becomes its owner, so a reader may change threads after a
  // reset.
  ownerThread = -1;
}

void FastSeqReader::checkThreadSanity()
{
  intptr_t me = get_current_thread_id();
  if (ownerThread == -1)
    ownerThread = me;
  else if (ownerThread != me)
    logmessage(NEVT, "checkThreadSanity failed (%d and %d) for %s, file.pos=%d", int(ownerThread), int(me), getTargetName(),
      file.pos);
}

void FastSeqReader::freeBuf(Buf &b)
{
  // Only the bit is cleared; the memory stays for the next read. cBuf must go with it, or
  // tryRead() could copy from a buffer that schedule() is refilling.
  doneMask &= ~unsigned(b.mask);
  if (cBuf == &b)
    cBuf = nullptr;
}

int FastSeqReader::areaIndexAt(int pos) const
{
  // Areas are half open: a position equal to end belongs to the next area, or to none, which gives
  // -1.
  for (int i = 0; i < areasCount; i++)
    if (pos >= areas[i].start && pos < areas[i].end)
      return i;
  return -1;
}

void FastSeqReader::collectFinished()
{
  for (int i = 0; i < BUF_CNT; i++)
  {
    Buf &b = buf[i];
    if (!(pendMask & b.mask))
      continue;
    int count = 0;
    if (!async_read_poll(b.handle, &count))
      continue;
    if (count < 0)
      VX_FATAL("exception: LoadException(\"async read failed\", buf[i].sa)");
    pendMask &= ~unsigned(b.mask);
    doneMask |= b.mask;
    // Until now ea was the planned end. The real count replaces it, so a read that came back
    // short, or one rounded up past the end of the file, never claims bytes it lacks.
    b.ea = b.sa + count;
  }
}

void FastSeqReader::releaseOld()
{
  if (!doneMask)
    return;
  if (maxBackSeek == 0)
  {
    // Buffers the reader has passed (a forward seek skips some) are not needed again.
    for (Buf &b : buf)
      if ((doneMask & b.mask) && b.ea <= file.pos)
        freeBuf(b);
    return;
  }
  // With back seeks allowed, a sweep runs only after the position has moved about one buffer past
  // the last one.
  if (file.pos < maxBackSeek || int64_t(file.pos) < int64_t(lastSweepPos) + BUF_SZ - 1)
    return;
  lastSweepPos = file.pos;
  for (Buf &b : buf)
  {
    // A buffer goes once even the longest back seek cannot reach it: with ea 100 and maxBackSeek
    // 50, that is from position 150 on.
    if ((doneMask & b.mask) && int64_t(b.ea) + maxBackSeek <= file.pos)
      freeBuf(b);
    else if ((pendMask & b.mask) && b.sa < lastSweepPos)
      lastSweepPos = b.sa;
  }
}

// Picks the next range to read and moves planPos past it; false means nothing is left to plan. The
// first overlapping area by index wins and the last area's end closes the plan, so areas must be
// in ascending order.
bool FastSeqReader::nextRange(int &sa, int &ea)
{
  for (;;)
  {
    int64_t end = int64_t(planPos) + BUF_SZ;
    if (end > file.size)
      end = round_up(file.size, file.chunkSize);
    if (!areasCount)
    {
      sa = planPos;
      ea = int(end);
      planPos = ea;
      return true;
    }
    for (int i = 0; i < areasCount; i++)
      if (areas[i].start < end && planPos < areas[i].end)
      {
        int64_t s = planPos, e = end;
        // The range is trimmed to the area, widened to AREA_ALIGN. If that were 4096 and BUF_SZ
        // 65536, an area 5000..9000 planned from 0 would give 4096..12288.
        int64_t as = round_down(areas[i].start, AREA_ALIGN), ae = round_up(areas[i].end, AREA_ALIGN);
        if (as > s)
          s = as;
        if (ae < e)
          e = ae;
        sa = int(s);
        ea = int(e);
        planPos = ea;
        return true;
      }
    if (end >= file.size)
    {
      planPos = int(end);
      return false;
    }
    if (end >= areas[areasCount - 1].end)
    {
      // Moving the plan to the end of the file makes schedule() and bookkeep() stop trying.
      planPos = file.size;
      return false;
    }
    // No area touches this slot, so step over it without reading.
    planPos = int(end);
  }
}

bool FastSeqReader::schedule()
{
  bool any = false;
  for (int i = 0; i < BUF_CNT && planPos < file.size; i++)
  {
    Buf &b = buf[i];
    if ((pendMask | doneMask) & b.mask)
      continue;
    int sa, ea;
    if (!nextRange(sa, ea))
      break;
    // Only the rounding up at the end of the file can exceed a buffer, so the part cut off lies
    // beyond the file's data.
    if (ea - sa > BUF_SZ)
      ea = sa + BUF_SZ;
    if (cBuf == &b)
    {
      logmessage(NEVT, "reset cBuf==buf[%d]", i);
      cBuf = nullptr;
    }
    b.sa = sa;
    b.ea = ea;
    if (!async_read_start(file.fd, b.handle, sa, b.data, ea - sa))
      VX_FATAL("exception: LoadException(\"async read failed\", buf[i].sa)");
    pendMask |= b.mask;
    any = true;
  }
  return any;
}

bool FastSeqReader::bookkeep()
{
  checkThreadSanity();
  // The order matters: finished reads must be collected before they can be released, and released
  // before schedule() can refill them. The result is true only if a new read was started.
  collectFinished();
  releaseOld();
  if ((pendMask | doneMask) == ALL_BUFS || planPos >= file.size)
    return false;
  return schedule();
}

void FastSeqReader::waitForBuf(int i)
{
  while (pendMask & buf[i].mask)
  {
    async_read_wait(buf[i].handle, WAIT_SLICE_MS);
    // It is collectFinished() inside bookkeep() that clears the pending bit and so ends this loop.
    bookkeep();
  }
}

int FastSeqReader::tryRead(void *ptr, int size)
{
  checkThreadSanity();
  // Requests are cut at the end of the file, so a short count there is normal.
  if (int64_t(size) > int64_t(file.size) - file.pos)
    size = file.size - file.pos;
  if (size <= 0)
    return 0;
  if (areasCount)
  {
    int a = areaIndexAt(file.pos);
    if (a >= 0 && size > areas[a].end - file.pos)
      size = areas[a].end - file.pos; // a read never crosses the end of an area
  }

  char *dst = static_cast<char *>(ptr);
  int total = 0;
  int replans = 0;
  while (size > 0)
  {
    if (cBuf && cBuf->ea <= file.pos)
    {
      logmessage(NEVT, "reset cBuf due to file.pos %d cBuf->sa=%d cBuf->ea=%d i=%d", file.pos, cBuf->sa, cBuf->ea,
        int(cBuf - buf));
      cBuf = nullptr;
    }
    if (!cBuf)
      for (Buf &b : buf)
        if ((doneMask & b.mask) && b.sa <= file.pos && file.pos < b.ea)
        {
          cBuf = &b;
          break;
        }

    if (cBuf)
    {
      // A request may span buffers: with ea 100, position 90 and size 30, ten bytes are copied
      // here and the loop goes on at 100 for the other 20.
      int avail = cBuf->ea - file.pos;
      if (size <= avail)
      {
        memcpy(dst, cBuf->data + (file.pos - cBuf->sa), size_t(size));
        file.pos += size;
        total += size;
        // Starts further reads now, so that data is on its way before the next call needs it.
        bookkeep();
        return total;
      }
      if (avail < 0 || file.pos < cBuf->sa || cBuf->ea - cBuf->sa > BUF_SZ || !cBuf->data)
      {
        if (cBuf->data)
          logmessage(NEVT, "file.pos=%d sz=%d size=%d cBuf->sa=%d cBuf->ea=%d BUF_SZ=%d i=%d doneMask=0x%x pendMask=0x%x %s",
            file.pos, size, file.size, cBuf->sa, cBuf->ea, BUF_SZ, int(cBuf - buf), doneMask, pendMask, getTargetName());
        else
          logmessage(NEVT, "cBuf=%p [%d] cBuf->data=%p file.pos=%d sz=%d doneMask=0x%x pendMask=0x%x %s", (void *)cBuf,
            int(cBuf - buf), (void *)cBuf->data, file.pos, size, doneMask, pendMask, getTargetName());
        return total;
      }
      memcpy(dst, cBuf->data + (file.pos - cBuf->sa), size_t(avail));
      dst += avail;
      file.pos += avail;
      total += avail;
      size -= avail;
      // Without back seeks a used-up buffer is free for refilling at once; otherwise releaseOld()
      // decides.
      if (maxBackSeek == 0)
        freeBuf(*cBuf);
      cBuf = nullptr;
      continue;
    }

    int pending = -1;
    for (int i = 0; i < BUF_CNT && pending < 0; i++)
      if ((pendMask & buf[i].mask) && buf[i].sa <= file.pos && file.pos < buf[i].ea)
        pending = i;
    if (pending >= 0)
    {
      waitForBuf(pending);
      Buf &b = buf[pending];
      // The range is tested again because the read may have come back short, or bookkeep() may
      // have given the buffer another range meanwhile.
      if ((doneMask & b.mask) && b.sa <= file.pos && file.pos < b.ea)
        cBuf = &b;
      else if (doneMask & b.mask)
        logmessage(NEVT, "wait done mismatch: file.pos=%d file.size=%d buf[%d].sa=%d buf[%d].ea=%d %s", file.pos, file.size,
          pending, b.sa, pending, b.ea, getTargetName());
      bookkeep();
      continue;
    }

    if (bookkeep())
      continue;
    if (pendMask)
    {
      // Every buffer is busy: wait for the oldest read rather than spinning.
      waitForBuf(__builtin_ctz(pendMask));
      continue;
    }
    // Nothing covers the position, nothing is in flight and nothing could be scheduled.
    if (planPos > file.pos || planPos >= file.size)
    {
      // The plan passed the position (a read outside the areas, or a read that came back
      // short): plan again from here, but give up when the file has no data there.
      if ((areasCount && areaIndexAt(file.pos) < 0) || ++replans > 2)
        return total;
      // Rounding down keeps the start aligned while the new range still covers the position.
      planPos = int(round_down(file.pos, AREA_ALIGN));
    }
    if ((doneMask | pendMask) == ALL_BUFS)
    {
      // All buffers hold data that does not cover the position: give up the one that
      // starts lowest.
      Buf *low = nullptr;
      for (Buf &b : buf)
        if ((doneMask & b.mask) && (!low || b.sa < low->sa))
          low = &b;
      if (low)
        freeBuf(*low);
    }
  }
  return total;
}

void FastSeqReader::read(void *ptr, int size)
{
  // All or nothing: tryRead() stops at the end of an area, so a read across that end is fatal even
  // if the file goes on. The position has already moved by the bytes copied.
  if (tryRead(ptr, size) != size)
    VX_FATAL("exception: LoadException(\"read error\", file.pos)");
}

void FastSeqReader::seekTo(int pos)
{
  checkThreadSanity();
  if (pos < 0 || pos > file.size)
    VX_FATAL("exception: LoadException(\"seek out of range\", file.pos)");
  if (pos < file.pos)
  {
    // With maxBackSeek 0, every backward seek ends here.
    if (file.pos - pos > maxBackSeek)
      VX_FATAL("too long back seek: pos=%d, relseek=%d, maxBackSeek=%d, src=%s", file.pos, pos - file.pos, maxBackSeek,
        getTargetName());
    if (cBuf && cBuf->sa > pos)
      cBuf = nullptr;
  }
  if (cBuf && cBuf->ea <= pos)
  {
    if (maxBackSeek == 0)
      freeBuf(*cBuf);
    cBuf = nullptr;
  }
  file.pos = pos;
  if (int64_t(pos) >= int64_t(planPos) + maxBackSeek)
  {
    // Planning restarts maxBackSeek before the target, so a later back seek finds its data too.
    // With no back seek and an alignment of 4096, a seek to 500000 plans from 499712. The plan
    // only moves forward here; going back is left to tryRead().
    int64_t np = round_down(int64_t(pos) - maxBackSeek, AREA_ALIGN);
    if (np > planPos)
      planPos = int(np);
    bookkeep();
  }
}
