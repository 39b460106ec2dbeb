// Stand-ins for the actions still to come (Update, Seed, Uninstall, Purify). Each start
// operation of the project still queues an action, whose start fails, so the request ends as any
// action that cannot start does: error 4 and "Delete uninited action". When an action lands,
// its file defines its factory and the factory goes from here.

#include <packages/KydAction.h>

#include <foundation/KyLog.h>

namespace
{
class UnavailableAction final : public KydProject::Action
{
public:
  UnavailableAction(KydProject *p, const char *n) : Action(p, n) {}
  bool start() override
  {
    KyLog::print("Action \"%s\" is not available", getName().c_str());
    return false;
  }
  void run() override { stop(); }
};
} // namespace

KydProject::Action *KydProject::makeUpdate() { return new UnavailableAction(this, "Files update"); }

KydProject::Action *KydProject::makeSeed() { return new UnavailableAction(this, "Forced seeding"); }

KydProject::Action *KydProject::makeUninstall() { return new UnavailableAction(this, "Uninstall"); }

KydProject::Action *KydProject::makePurify(const MaskSet &) { return new UnavailableAction(this, "Purify"); }

KydProject::Action *KydProject::makePurify(const MaskSet &, const MaskSet &)
{
  return new UnavailableAction(this, "PurifyEx");
}
