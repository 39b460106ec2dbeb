/*
 * Runs libtorrent's bencode decoder on large documents and reports sizes, sums or heap growth. The
 * decoding entry points share one helper, so they work under the same limits. Decoded nodes point
 * into the caller's buffer, which has to stay alive and unchanged while they are read.
 */
#include "refs.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/hasher.hpp>

#include <malloc.h>

namespace
{
lt::bdecode_node decodeLarge(const char *data, size_t len, lt::error_code &ec)
{
  // The last two arguments are the nesting limit and the token limit; the null pointer means no
  // error position is wanted.
  return lt::bdecode(lt::span<char const>(data, static_cast<std::ptrdiff_t>(len)), ec, nullptr, 100, 100000000);
}
} // namespace

size_t ref::heapInUse()
{
  struct mallinfo2 m = mallinfo2();
  // Large blocks are mapped separately and counted in hblkhd, not in uordblks, so a big node index
  // could be missed without the sum.
  return m.uordblks + m.hblkhd;
}

bool ref::bdecode(const char *data, size_t len, bool hashInfo, size_t *topLevelSize)
{
  lt::error_code ec;
  // The limits raised so a 200,000-file description fits (the defaults are for .torrent
  // files of ordinary size).
  lt::bdecode_node n = decodeLarge(data, len, ec);
  if (ec || n.type() != lt::bdecode_node::dict_t)
    return false;
  if (hashInfo)
  {
    lt::bdecode_node info = n.dict_find_dict("info");
    if (!info)
      return false;
    lt::sha1_hash h = lt::hasher(info.data_section()).final();
    if (h.is_all_zeros())
      return false;
  }
  *topLevelSize = static_cast<size_t>(n.dict_size());
  return true;
}

size_t ref::bdecodeWalk(const char *data, size_t len, uint64_t *sum)
{
  lt::error_code ec;
  lt::bdecode_node n = decodeLarge(data, len, ec);
  if (ec)
    return 0;
  lt::bdecode_node files = n.dict_find_dict("info").dict_find_list("files");
  if (!files)
    return 0;
  const int count = files.list_size();
  for (int i = 0; i < count; ++i)
  {
    lt::bdecode_node f = files.list_at(i);
    *sum += static_cast<uint64_t>(f.dict_find_int_value("length"));
    lt::bdecode_node path = f.dict_find_list("path");
    for (int k = 0, m = path.list_size(); k < m; ++k)
      *sum += std::string(path.list_string_value_at(k)).size();
  }
  return static_cast<size_t>(count);
}

size_t ref::bdecodeHeapBytes(const char *data, size_t len)
{
  const size_t before = heapInUse();
  lt::error_code ec;
  lt::bdecode_node n = decodeLarge(data, len, ec);
  // Taken while n still owns its index; after the return that memory is gone.
  const size_t after = heapInUse();
  return ec ? 0 : after - before;
}
