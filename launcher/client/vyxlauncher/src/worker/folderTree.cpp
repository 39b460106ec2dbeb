#include "internal/folderTree.h"

#include <filesystem>

void list_folder_tree(const KyPath &root, KyFile::PathSet &files, KyFile::PathSet &folders)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root.str(), fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
  {
    // A link to a folder is not a folder here: the walk does not follow links.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      folders.insert(KyPath(it->path().string()));
    else
      files.insert(KyPath(it->path().string()));
  }
}
