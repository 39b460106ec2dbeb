#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include <packages/KydStorage.h>

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyLog.h>

namespace
{
// The saver's temporaries: "<registration>.<6 letters>.tmp".
bool isTemporaryName(const std::string &name)
{
  return name.size() == 40 + 11 && name.compare(name.size() - 4, 4, ".tmp") == 0 && name[40] == '.';
}
} // namespace

bool KydStorage::CopyLess::operator()(const Copy &a, const Copy &b) const
{
  if (KyStr::lessNoCase(a.folder, b.folder))
    return true;
  if (KyStr::lessNoCase(b.folder, a.folder))
    return false;
  return KyStr::lessNoCase(a.name, b.name);
}

KydStorage::ProjectLoader::ProjectLoader(KydStorage &s) : KyBetterThread("Shared projects loader"), storage(s) {}

KydStorage::ProjectLoader::~ProjectLoader()
{
  stop();
  wait(-1);
}

void KydStorage::ProjectLoader::push(const std::string &name)
{
  KyMutexLock lock(queueMutex);
  queue.push_back(name);
  queued.set();
}

void KydStorage::ProjectLoader::stop()
{
  requestStop();
  queued.set();
}

void KydStorage::ProjectLoader::run()
{
  while (!isStopRequested())
  {
    std::string name;
    bool have = false;
    {
      KyMutexLock lock(queueMutex);
      if (!queue.empty())
      {
        name = queue.front();
        queue.pop_front();
        have = true;
      }
      else
        queued.reset();
    }
    if (have)
      storage.registerProject(name);
    else
      queued.wait(-1); // push() and stop() set it
  }
}

KydStorage::KydStorage(const std::string &homeFolder) : loader(*this)
{
  if (homeFolder.empty())
  {
    KyLog::print(".kyp DB folder not used");
    return;
  }
  dbFolder = KyPath(homeFolder) / "My Games" / "Morvex" / "downloads";
  if (!KyFile::isFolder(dbFolder))
    KyFile::createFolder(dbFolder);
  KyLog::print(".kyp DB folder %s", dbFolder.c_str());
}

KydStorage::~KydStorage() { loader.stop(); }

void KydStorage::addProject(const std::string &name)
{
  // the name becomes a folder of the registry
  if (dbFolder.empty() || !KydFiles::isPlainName(name))
    return;
  loader.push(name);
  if (loader.isDone())
    loader.start();
}

KyPath KydStorage::getRegistrationPath(const std::string &installFolder, const std::string &name) const
{
  return dbFolder / name / KydFiles::sha1Hex(installFolder.data(), installFolder.size());
}

void KydStorage::writeRegistration(const std::string &installFolder, const std::string &name)
{
  if (installFolder.empty() || name.empty() || dbFolder.empty() || !KydFiles::isPlainName(name))
    return;
  const KyPath file = getRegistrationPath(installFolder, name);
  if (KyFile::exists(file))
    return;
  const KyPath sub = dbFolder / name;
  if (!KyFile::isFolder(sub) && !KyFile::makeFolder(sub))
  {
    KyLog::print("Couldn't create folder %s", sub.c_str());
    return;
  }
  KyBencoder writer;
  writer.result["folder"].setString(installFolder);
  writer.writeFile(file);
}

KyPath KydStorage::findFile(const std::string &hash, const std::string &excludedFolder, int64_t size)
{
  KyMutexLock lock(mutex);
  auto it = copies.find(hash);
  if (it == copies.end())
    return KyPath();
  for (const Copy &c : it->second)
  {
    if (KyStr::equalNoCase(c.folder, excludedFolder))
      continue;
    const KyPath candidate = KyPath(c.folder) / c.name;
    int64_t found = -1, mtime = 0;
    if (KydFiles::statFile(candidate, found, mtime) && found == size &&
        KydFiles::sameFileTime(c.mtime, mtime, KydFiles::hasCoarseFileTimes(c.folder)))
      return candidate;
  }
  return KyPath();
}

size_t KydStorage::getRegisteredCount()
{
  KyMutexLock lock(mutex);
  size_t n = 0;
  for (const auto &kv : copies)
    n += kv.second.size();
  return n;
}

void KydStorage::stop() { loader.stop(); }

void KydStorage::registerProject(const std::string &name)
{
  if (dbFolder.empty() || !KydFiles::isPlainName(name))
    return;
  const KyPath sub = dbFolder / name;
  if (!KyFile::isFolder(sub))
    return;
  KydFiles::PathSet registrations;
  KydFiles::listFiles(registrations, sub, "*", false);
  for (const KyPath &reg : registrations)
  {
    // a registration being written sits in a temporary file beside it meanwhile: reading (and
    // removing) that would lose the registration
    if (isTemporaryName(KydFiles::fileNamePart(reg)))
      continue;
    KyBencode parser;
    KyPath installFolder;
    if (parser.parseFile(reg))
      installFolder = KyPath(parser.result.findChild("folder").toString());
    if (!installFolder.empty() && KyFile::isFolder(installFolder))
    {
      KyPath kyp = installFolder / name;
      kyp.replaceExtension(".kyp");
      if (loader.isStopping())
        return;
      KydKypDescription d;
      const bool loaded = KydFiles::loadKyp(kyp, d, 0);
      if (loader.isStopping())
        return;
      if (loaded)
      {
        const size_t before = getRegisteredCount();
        {
          KyMutexLock lock(mutex);
          for (const KydKypDescription::Entry &e : d.files)
            copies[e.hash].insert(Copy{installFolder.str(), e.name.str(), e.mtime});
        }
        const size_t after = getRegisteredCount();
        if (after > before)
          KyLog::print("Registered %zu files from %s", after - before, kyp.c_str());
        continue;
      }
    }
    KyLog::print("Folder %s from %s doesn't exist or have no proper .kyp file", installFolder.c_str(), reg.c_str());
    KyFile::deleteFile(reg);
  }
}
