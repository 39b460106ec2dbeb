#pragma once
// The library's object behind a Metadata, shared by the boundary's own files only.

#include <packages/KydTorrentMeta.h>

#include <libtorrent/torrent_info.hpp>

#include <memory>

struct KydTorrent::Metadata::Impl
{
  std::shared_ptr<lt::torrent_info> info;
};
