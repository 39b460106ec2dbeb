#pragma once
// A temporary file that holds bytes the library keeps in memory, for an interface that wants
// a file path. The holder owns the file and deletes it when destroyed. The file is created
// exclusively, readable by this user only, under an unpredictable name.

#include <foundation/KyPath.h>
#include <cstddef>
#include <vector>

class KyTempHolder
{
public:
  KyTempHolder() = default;
  ~KyTempHolder();
  KyTempHolder(const KyTempHolder &) = delete;
  KyTempHolder &operator=(const KyTempHolder &) = delete;

  bool create(const std::vector<uint8_t> &bytes);
  bool create(const void *data, size_t len);
  // Empty until create made the file.
  const KyPath &getPath() const { return path; }

private:
  KyPath path;
};
