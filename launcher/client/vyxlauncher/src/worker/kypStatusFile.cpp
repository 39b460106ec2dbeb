// The package status file beside the game: every file of the installed package with its path,
// length, check status and tags, as the project knows them after a check or before an update.
#include <worker/downloaderProject.h>

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <packages/IKyvane2DownloaderProject.h>

#include <string>

void DownloaderProject::saveKypStatus()
{
  const KyPath folder = getDownloadFolder() / "content";
  if (!KyFile::isFolder(folder))
    KyFile::makeFolder(folder);
  KyPath path = folder / getProjectName();
  path.replaceExtension(".blk");
  IKyvane2DownloaderProject *p = getProject();
  IKyvane2Kyp *kyp = p ? p->getKypStatus() : nullptr;
  if (!kyp)
  {
    logdbg("Couldn't get .kyp status for loadProject %s", getProjectName());
    return;
  }
  DataBlock blk;
  for (uint32_t i = 0; i < kyp->getFileCount(); i++)
  {
    const IKyvane2KypFile *f = kyp->getFile(i);
    if (!f)
      continue;
    DataBlock *b = blk.addNewBlock("file");
    b->setStr("path", KyPath::toForwardSlashes(f->getName() ? f->getName() : "").c_str());
    b->setInt64("size", f->getSize());
    b->setInt("status", f->getStatus());
    if (f->getTagCount() > 0)
    {
      DataBlock *tags = b->addBlock("tags");
      for (uint32_t t = 0; t < f->getTagCount(); t++)
        tags->addStr("tag", f->getTag(t) ? f->getTag(t) : "");
    }
  }
  kyp->release();
  if (blk.saveToTextFile(path.c_str()))
    logdbg("%s saved", path.str());
  else
    logdbg("Couldn't save %s", path.str());
}
