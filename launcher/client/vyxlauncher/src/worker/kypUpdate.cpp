// The worker's questions to the package master (published versions of the channels, whether
// another version is out) and the renewal of the installed package description.
#include <worker/downloaderProject.h>
#include <worker/gameResPatcher.h>
#include "internal/statusTexts.h"

#include <debug/vx_log.h>
#include <foundation/KyBencode.h>
#include <packages/KydFiles.h>
#include <session/Kyvane2Codes.h>
#include <session/Kyvane2Session.h>
#include <util/vx_localization.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// One resource patch: the folders it applies to (below the install folder) and its bytes.
struct PatchJob
{
  std::set<std::string> folders;
  KyParserVal::Bytes data;
};

std::string text_of(const KyParserVal &v)
{
  const KyParserVal::Bytes &b = v.getString();
  return std::string(b.begin(), b.end());
}

// The published version of a tag, empty when it cannot be had.
std::string published_version(IKyvane2ItemProc *items, const std::string &project, const char *tag)
{
  if (!items)
    return std::string();
  IKyvane2String *v = nullptr;
  const uint32_t code = items->getVersion(project.c_str(), tag ? tag : "", &v);
  std::string out = code == Kyvane2::codeOk && v ? std::string(v->getText(), v->getLength()) : std::string();
  kyRelease(v);
  return out;
}

// Calls the patcher, which the engine's rules let throw nothing: a failure comes back as -1
// with the patcher's own code and text, which are logged and the next patch goes on.
void apply_patch(const KyPath &root, const KyParserVal::Bytes &data, const std::string &folder,
  IGameResPatchProgressBar &progress)
{
  GameResPatchError error;
  const int r = patch_update_game_resources(root.c_str(), data.data(), uint32_t(data.size()), folder.c_str(), &progress,
    false, GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME, &error);
  if (r < 0)
    logdbg("Couldn't patch resources: %d %s", error.code, error.text);
}
} // namespace

int DownloaderProject::compareTagVersions(const char *a, const char *b)
{
  const std::string project = projectName.get();
  if (project.empty())
    return -1;
  const std::string ta = a ? a : "", tb = b ? b : "";
  if (ta == tb)
  {
    logdbg("Tags are equal for project %s, nothing to compare", project);
    return -1;
  }
  const std::string va = published_version(itemProc(), project, ta.c_str());
  if (va.empty())
  {
    logdbg("Couldn't get version for project %s tag %s", project, ta);
    return -1;
  }
  logdbg("Project %s tag %s version %s", project, ta, va);
  const std::string vb = published_version(itemProc(), project, tb.c_str());
  if (vb.empty())
  {
    logdbg("Couldn't get version for project %s tag %s", project, tb);
    return 0;
  }
  logdbg("Project %s tag %s version %s", project, tb, vb);
  return compareVersions(va.c_str(), vb.c_str());
}

bool DownloaderProject::isUpdateAvailable()
{
  IKyvane2ItemProc *items = itemProc();
  if (!items)
    return false;
  const std::string folder = downloadFolder.get().str(), project = projectName.get(), t = tag.get();
  bool differs = false;
  const uint32_t code = t.empty() ? items->checkVersion(folder.c_str(), project.c_str(), &differs)
                                  : items->checkVersion(folder.c_str(), project.c_str(), t.c_str(), &differs);
  return code == Kyvane2::codeOk && differs;
}

bool DownloaderProject::updateKyp()
{
  const KyPath kyp = kypPath.get();
  const KyPath folder = downloadFolder.get();
  const std::string project = projectName.get(), t = tag.get();
  logdbg("Updating %s...", kyp.str());
  DownloadKyp progressBar(*this);
  setStatusFromKey("kyvane/downloading_kyp");

  IKyvane2ItemProc *items = itemProc();
  IKyvane2Binary *fetched = nullptr;
  const uint32_t code = !items      ? 0xffffu
                        : t.empty() ? items->getKyp(project.c_str(), &fetched)
                                    : items->getKyp(project.c_str(), t.c_str(), &fetched);
  KyParserVal::Bytes bytes;
  if (code == Kyvane2::codeOk && fetched && fetched->getSize() > 0)
    bytes.assign(fetched->getData(), fetched->getData() + fetched->getSize());
  kyRelease(fetched);
  if (closing())
    return false;
  if (code != Kyvane2::codeOk)
  {
    // No answer at all is an outage, which the run waits out; a refusal stays an error.
    if (items && (code == Kyvane2::codeNoResult || code == Kyvane2::codeTimeout || code == Kyvane2::codeHostUnresolved))
    {
      logdbg("The package description could not be fetched: %s", Kyvane2::codeName(code));
      markOutage();
      return false;
    }
    setStatusFromKey("kyvane/error");
    reportErrorKey("kyvane/err_kyp_error");
    return false;
  }

  // The new description is checked before anything on disk changes, and the installed one is
  // replaced in one rename: a failed or interrupted update never leaves the game without one.
  KyBencode reader;
  const bool parsed = reader.parse(bytes);
  const KyParserVal &root = reader.result;
  const KyParserVal &info = root["kyp"];
  if (!parsed || text_of(info["project"]).empty() || text_of(info["version"]).empty())
  {
    setStatusFromKey("kyvane/error");
    reportErrorKey("kyvane/err_kyp_format");
    return false;
  }

  const KyPath old = KydFiles::getOldFileName(kyp);
  if (KyFile::exists(old) && !KyFile::deleteFile(old))
  {
    setStatusFromKey("kyvane/error");
    reportError(localized_pattern("kyvane/err_remove_file", {old.str()}));
    return false;
  }
  if (!KyFile::exists(kyp))
    logdbg("No previous .kyp file found, assuming it is a clean install");
  else if (!KyFile::copyFile(kyp, old, false))
  {
    setStatusFromKey("kyvane/error");
    reportError(localized_pattern("kyvane/err_rename_file", {kyp.str(), old.str()}));
    return false;
  }

  std::vector<PatchJob> jobs;
  KyParserVal::Bytes single;
  if (info.hasKey("respatch"))
  {
    const KyParserVal &patches = info["respatch"];
    if (patches.isArray())
      for (const KyParserVal &e : patches.getArray())
      {
        PatchJob job;
        for (const KyParserVal &f : e["folders"].getArray())
          if (!text_of(f).empty())
            job.folders.insert(text_of(f));
        job.data = e["patch"].getString();
        if (!job.folders.empty() && !job.data.empty())
          jobs.push_back(std::move(job));
      }
    else
      single = patches.getString();
  }

  if (!KyFile::saveBuffer(kyp, bytes))
  {
    setStatusFromKey("kyvane/error");
    reportErrorKey("kyvane/err_write_kyp");
    return false;
  }

  if (!jobs.empty())
  {
    for (const PatchJob &job : jobs)
      for (const std::string &name : job.folders)
      {
        // Folder names come from the download: only plain relative names below the game.
        const KyPath target = KyPath::joinSafe(folder, name);
        if (!target.empty() && KyFile::isFolder(target))
          apply_patch(folder, job.data, name, progressBar);
        else
          logdbg("Resource patch target %s doesn't exist", (folder / name).str());
      }
  }
  else if (!single.empty())
    apply_patch(folder, single, "res", progressBar);
  return !closing();
}
