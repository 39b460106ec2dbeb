#pragma once
// Listing a folder's tree for removal: symbolic links are listed as entries of their own and
// never followed, so whatever removes the list never leaves the folder.
#include <foundation/KyFileUtils.h>

// Every non-folder entry (files, links) and every folder below root, at any depth.
void list_folder_tree(const KyPath &root, KyFile::PathSet &files, KyFile::PathSet &folders);
