#include "refs.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/hasher.hpp>

bool ref::bdecode(const char *data, size_t len, bool hashInfo, size_t *topLevelSize)
{
  lt::error_code ec;
  // The limits raised so a 20,000-file description fits (the defaults are for .torrent files
  // of ordinary size).
  lt::bdecode_node n = lt::bdecode(lt::span<char const>(data, static_cast<std::ptrdiff_t>(len)), ec, nullptr, 100,
                                   10000000);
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
