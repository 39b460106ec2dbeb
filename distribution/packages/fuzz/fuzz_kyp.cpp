// Package descriptions (.kyp) from outside, read from memory and from a file: entries or a
// refusal, never a crash, a hang or unbounded memory. What is read holds only names that stay
// below the package folder, sizes the download can sum, tag lists that point at their entries,
// and gives the same status view the launcher receives.
#include <kyFuzzSupport.h>

#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include "internal/KydKypStatus.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

using fuzzsupport::check;

namespace
{
void checkDescription(const KydKypDescription &d)
{
  check(d.name.empty() || KydFiles::isPlainName(d.name), "the info name is a plain folder name");
  check(d.pieceLength >= 0, "the piece length is not negative");
  int64_t total = 0;
  for (const KydKypDescription::Entry &e : d.files)
  {
    check(!fuzzsupport::may_not_become_a_path(e.name.str()), "an entry name stays below the package folder");
    check(e.size > 0 && e.size <= INT64_MAX - total, "entry sizes are positive and their sum fits");
    total += e.size;
    check(!e.hash.empty(), "every entry has a hash");
    check(e.unpack == (e.unpackKind != KydKypDescription::noUnpack), "unpack follows the unpack kind");
  }
  for (const auto &[tag, indexes] : d.tagFiles)
    for (int64_t i : indexes)
      check(i >= 0 && size_t(i) < d.files.size() && d.files[size_t(i)].tags.count(tag),
        "a tag list names entries that carry the tag");

  KydKypStatus *status = new KydKypStatus;
  status->fill(d);
  check(status->getFileCount() == d.files.size() && !status->getFile(status->getFileCount()),
    "the status view holds every entry");
  for (uint32_t i = 0; i < status->getFileCount(); i++)
  {
    const IKyvane2KypFile *f = status->getFile(i);
    check(f->getTagCount() == d.files[i].tags.size() && !f->getTag(f->getTagCount()), "and every tag of it");
    // the launcher sees each tag as a C string, so one with a zero byte ends there
    std::set<std::string> shown;
    for (const std::string &tag : d.files[i].tags)
      shown.insert(tag.c_str());
    for (uint32_t t = 0; t < f->getTagCount(); t++)
      check(shown.count(f->getTag(t)) == 1, "as it was read");
    for (const std::string &pack : d.packs)
      (void)f->hasPack(pack.c_str());
  }
  kyRelease(status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  static const std::string kypFile = fuzzsupport::scratch_folder() + "/game.kyp";
  const std::vector<uint8_t> bytes(data, data + size);
  KydKypDescription d;
  const bool ok = KydFiles::parseKyp(bytes, d, KydFiles::kypKeepPieces | KydFiles::kypKeepExtraKeys);
  if (ok)
    checkDescription(d);

  // the file reader gives the same entries; without the options it keeps no pieces or keys
  std::ofstream(kypFile, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), long(size));
  KydKypDescription fromFile;
  check(KydFiles::loadKyp(kypFile, fromFile, 0) == ok, "the file reader agrees with the memory reader");
  if (ok)
  {
    check(fromFile.files.size() == d.files.size() && fromFile.pieces.empty() && fromFile.extraKeys.empty(),
      "with the same entries and nothing kept");
    for (size_t i = 0; i < d.files.size(); i++)
      check(fromFile.files[i].name.str() == d.files[i].name.str() && fromFile.files[i].hash == d.files[i].hash &&
              fromFile.files[i].tags == d.files[i].tags,
        "entry by entry");
  }
  return 0;
}
