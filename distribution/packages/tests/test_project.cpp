// The package project: creation, error and state reports, packs and tags, pack requests, the
// file selection of the actions, and the description it keeps.

#include "KydTestProject.h"

#include <packages/KydFiles.h>
#include "internal/KydKypStatus.h"

#include <foundation/KyFileUtils.h>

using namespace kydtest;

namespace
{
// Gives each test a fresh folder with five files and a description of them. The recorder is a
// fixture member, so it outlives the projects the tests declare as locals and can take their last
// reports.
class KydProjectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    folder = tmp / "game";
    tmp.write("game/base.pak", "base");
    tmp.write("game/hd/tex.dds", "hd texture");
    tmp.write("game/hd/more.dds", "more hd");
    tmp.write("game/extra/voice.ogg", "voice");
    tmp.write("game/readme.txt", "readme");
    // Comes after the files are written, because the description is made from what the folder
    // holds.
    describe("1");
  }
  // The description of the folder as it is now.
  void describe(const std::string &version, const std::string &out = "game.kyp")
  {
    // Written next to the folder and moved in afterwards, so the file being made is not part of
    // the folder it describes. Both paths are in the same temporary folder, and the rename
    // replaces a description that is already there.
    const std::string made = tmp / "made.kyp";
    // The files in hd get the tag pack_hd and the one in extra gets voice; base.pak and readme.txt
    // have none.
    makeKyp(folder, "game", version, made, "--tag pack_hd=hd/* --tag voice=extra/* --no-pad");
    ASSERT_EQ(rename(made.c_str(), (folder + "/" + out).c_str()), 0);
  }
  // Runs an action that only selects, and returns its selection (empty when its start failed).
  KydProject::Action::Selection select(TestProject &p, Recorder &r)
  {
    KydProject::Action::Selection bits;
    // Earlier reports have to go first, or an old "state 0 0" would end the wait before the action
    // has run.
    r.clear();
    // The action writes into a local variable, so the function must not return before the project
    // reports idle again.
    p.queueAction(new SelectAction(&p, &bits));
    EXPECT_EQ(r.waitForPrefix("state 0"), "state 0 0");
    return bits;
  }
  // Returns the names in the order of the description the project has loaded, so it is of use only
  // after an action has loaded one.
  std::vector<std::string> selectedNames(TestProject &p, const KydProject::Action::Selection &bits)
  {
    std::vector<std::string> out;
    for (size_t i = 0; i < p.description.files.size(); i++)
      if (KydProject::Action::isSelected(bits, i))
        out.push_back(p.description.files[i].name.str());
    return out;
  }

  KyTempDir tmp;
  std::string folder;
  Recorder cb;
};

TEST_F(KydProjectTest, Creation)
{
  EXPECT_EQ(KydProject::create(nullptr, nullptr, "/x", &cb), nullptr);
  EXPECT_EQ(KydProject::create(nullptr, "", "/x", &cb), nullptr);
  EXPECT_EQ(KydProject::create(nullptr, "game", "", &cb), nullptr);
  EXPECT_EQ(KydProject::create(nullptr, "game", nullptr, &cb), nullptr);
  EXPECT_EQ(KydProject::create(nullptr, "game", "/x", nullptr), nullptr);
  KyLogCapture log;
  // A slash or backslash anywhere and a dot at the start are refused; a dot inside the name, as in
  // game.beta below, is allowed.
  for (const char *bad : {"../game", "a/b", ".game", "a\\b"})
  {
    EXPECT_EQ(KydProject::create(nullptr, bad, folder.c_str(), &cb), nullptr) << bad;
    EXPECT_TRUE(log.has(std::string("Wrong project name ") + bad));
  }
  // A refused project must not have called the callback at all.
  EXPECT_TRUE(cb.events().empty());

  KydProject *plain = KydProject::create(nullptr, "game.beta", (folder + "/").c_str(), &cb);
  ASSERT_NE(plain, nullptr);
  // the first state is reported while the project is made
  EXPECT_EQ(cb.events(), std::vector<std::string>{"state 0 0"});
  EXPECT_EQ(dynamic_cast<KydProjectPoll *>(plain), nullptr);
  // The description is named after the part before the dot, so game.beta uses game.kyp, and the
  // trailing slash of the folder does not double.
  EXPECT_EQ(std::string(plain->getKypPath()), folder + "/game.kyp");
  EXPECT_EQ(plain->getState(), 0);
  EXPECT_FALSE(plain->poll());
  delete plain;

  // The callback decides the class: one that asks to be polled gives a KydProjectPoll. Its first
  // state still arrives without a call to poll().
  Recorder polled(true);
  KydProject *poll = KydProject::create(nullptr, "game", folder.c_str(), &polled);
  ASSERT_NE(dynamic_cast<KydProjectPoll *>(poll), nullptr);
  EXPECT_EQ(polled.events(), std::vector<std::string>{"state 0 0"});
  delete poll;
}

TEST_F(KydProjectTest, ErrorsAndStates)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  // The same error in a row is reported once, a different one at once. Clearing forgets the last
  // error, so the 2 after it is reported again: 5, 2, 2 from five calls.
  p.setError(5);
  p.setError(5);
  p.setError(2);
  p.setError(2);
  p.stopAndClearError();
  p.setError(2);
  p.setState(1);
  p.setState(1);
  // The state number stays 1, but the flag changes, and that alone is worth a report: "state 1 1"
  // after "state 1 0".
  p.setState(1, true);
  p.appendErrorText("\nsome/file");
  EXPECT_STREQ(p.getLastErrorText(), "\nsome/file");
  // Going idle clears the error code and its text but keeps the flag, hence "state 0 1". Only
  // reportTerminated() brings it back to "state 0 0".
  p.setIdle();
  EXPECT_EQ(p.getLastError(), -1);
  EXPECT_STREQ(p.getLastErrorText(), "");
  p.setIdle();          // already idle: nothing reported
  p.reportTerminated(); // reports the idle state even when it already was
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"state 0 0", "error 5", "error 2", "error 2", "state 1 0", "state 1 1",
                           "state 0 1", "terminated", "state 0 0"}));
}

TEST_F(KydProjectTest, PackRequests)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  // The brackets and the space have to be taken literally; read as a search pattern, this folder
  // name would match something else.
  const std::string req = tmp / "requests [x]";
  // Only the .rq2 ending is cut off, so the pack is Big.Pack with its dot and its letter case.
  // Hidden files, other endings and subfolders do not count as requests.
  tmp.write("requests [x]/Big.Pack.rq2", "");
  tmp.write("requests [x]/hd.rq2", "");
  tmp.write("requests [x]/.hidden.rq2", "");
  tmp.write("requests [x]/notes.txt", "");
  tmp.write("requests [x]/sub/deep.rq2", "");
  // Enabled by hand beforehand, to show that loading requests replaces both sets: old is gone from
  // the packs and voice from the tags.
  p.enablePack("old");
  p.enableTag("voice");
  KyLogCapture log;
  p.loadPackRequests(req.c_str());
  EXPECT_EQ(p.packRequestsFolder.str(), req);
  EXPECT_EQ(p.packs, (KydProject::NameSet{"Big.Pack", "hd"}));
  // Each pack enables the tag made of pack_ and its name, which is how the files of a pack are
  // found in the description.
  EXPECT_EQ(p.enabledTags, (KydProject::NameSet{"pack_Big.Pack", "pack_hd"}));
  EXPECT_TRUE(log.has("Looking for content pack requests in " + req));
  EXPECT_TRUE(log.has("Found pack request " + req + "/Big.Pack.rq2"));
  EXPECT_TRUE(log.has("Enable pack Big.Pack"));

  // no folder: the packs stay
  p.loadPackRequests("");
  EXPECT_TRUE(log.has("Content packs list clear"));
  EXPECT_TRUE(p.packRequestsFolder.empty());
  EXPECT_EQ(p.packs.size(), 2u);
  p.loadPackRequests(nullptr);
  EXPECT_EQ(p.packs.size(), 2u);
  // a folder without requests leaves no pack and no tag
  tmp.write("none/x.txt", "");
  p.loadPackRequests((tmp / "none").c_str());
  EXPECT_TRUE(p.packs.empty());
  EXPECT_TRUE(p.enabledTags.empty());

  p.enablePack("");
  p.enablePack(nullptr);
  // names that would put a version file outside the pack folder, also from request files
  for (const char *unsafe : {"../x", "/abs", "~x", "a/../../b"})
    p.enablePack(unsafe);
  EXPECT_TRUE(log.has("Pack name \"../x\" refused: it would lead out of the pack folder"));
  tmp.write("odd/~home.rq2", "");
  p.loadPackRequests((tmp / "odd").c_str());
  EXPECT_TRUE(log.has("Pack name \"~home\" refused: it would lead out of the pack folder"));
  p.enableTag("");
  p.enableTag(nullptr);
  EXPECT_TRUE(p.packs.empty());
  EXPECT_TRUE(p.enabledTags.empty());
}

TEST_F(KydProjectTest, AllPacksComeFromTheDescriptionAtEachStart)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  tmp.write("req/other.rq2", "");
  // Set before the requests are loaded: from here on the packs come from the description when an
  // action starts, and request files enable nothing.
  p.enableAllPacks();
  p.loadPackRequests((tmp / "req").c_str());
  // the folder is kept but nothing is enabled from it
  EXPECT_EQ(p.packRequestsFolder.str(), tmp / "req");
  EXPECT_TRUE(p.packs.empty());
  // The start rebuilds the tags from the packs it finds, so a tag enabled by hand beforehand is
  // lost, this time and again below.
  p.enableTag("voice");
  select(p, cb);
  EXPECT_EQ(p.packs, (KydProject::NameSet{"hd"}));
  EXPECT_EQ(p.enabledTags, (KydProject::NameSet{"pack_hd"}));
  p.enableTag("voice");
  select(p, cb);
  EXPECT_EQ(p.enabledTags, (KydProject::NameSet{"pack_hd"}));

  KyLogCapture log;
  // No description and an unreadable one are told apart only by the log line, as the call itself
  // reports nothing else here.
  unlink((folder + "/game.kyp").c_str());
  p.applyAllPacks();
  EXPECT_TRUE(log.has("Couldn't enable all packs due to " + folder + "/game.kyp file is missing"));
  tmp.write("game/game.kyp", "broken");
  p.applyAllPacks();
  EXPECT_TRUE(log.has("Couldn't enable all packs due to " + folder + "/game.kyp file error"));
}

TEST_F(KydProjectTest, FileWantedRules)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KydProject::Entry plain, tagged, packed;
  tagged.tags = {"voice"};
  packed.tags = {"pack_hd"};
  // The mark that changes the default: a file in a pack needs an enabled tag, while a file that is
  // only tagged is wanted without one.
  packed.inPack = true;
  struct Case
  {
    // When set, only files with an enabled tag are wanted, so the untagged one drops out as well.
    bool taggedOnly;
    // Names are compared without regard to letter case: pack_HD enables the file tagged pack_hd.
    KydProject::NameSet enabled;
    bool plain, tagged, packed;
  } cases[] = {
    {false, {}, true, true, false},
    {false, {"VOICE"}, true, true, false},
    {false, {"pack_HD"}, true, true, true},
    {true, {}, false, false, false},
    {true, {"voice"}, false, true, false},
    {true, {"pack_hd", "voice"}, false, true, true},
  };
  for (const Case &c : cases)
  {
    p.taggedFilesOnly = c.taggedOnly;
    p.enabledTags = c.enabled;
    EXPECT_EQ(p.isFileWanted(plain), c.plain);
    EXPECT_EQ(p.isFileWanted(tagged), c.tagged);
    EXPECT_EQ(p.isFileWanted(packed), c.packed);
  }
}

TEST_F(KydProjectTest, SelectionAndSkippedLines)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KyLogCapture log;
  // Nothing is enabled, so the two hd files stay out, while the voice file is in although its tag
  // is not enabled.
  KydProject::Action::Selection bits = select(p, cb);
  // five entries take two words of four entries each; the fifth is bit 0 of the second
  ASSERT_EQ(p.description.files.size(), 5u);
  ASSERT_EQ(bits.size(), 2u);
  const std::vector<std::string> all = {"base.pak", "extra/voice.ogg", "readme.txt"};
  EXPECT_EQ(selectedNames(p, bits), all);
  for (size_t i = 0; i < 5; i++)
    if (p.description.files[i].name.str() == "readme.txt")
    {
      // Four files to a word: index 4 falls into word 4 / 4 = 1 at bit 4 % 4 = 0, so that word has
      // the value 1.
      EXPECT_EQ(i, 4u);
      EXPECT_EQ(bits[1], 1u);
    }
  // Only the low four bits of a word are used; the upper 28 have to stay 0.
  for (uint32_t w : bits)
    EXPECT_EQ(w & ~0xfu, 0u);
  EXPECT_TRUE(log.has("Skipped file hd/tex.dds"));
  EXPECT_TRUE(log.has("Skipped file hd/more.dds"));

  // the lines come once per change of the selection inputs
  log.clear();
  // Same inputs as before, so neither the lines nor the reading of the description is repeated.
  select(p, cb);
  EXPECT_FALSE(log.has("Skipped file hd/tex.dds"));
  EXPECT_TRUE(log.has("Using previously loaded " + folder + "/game.kyp"));
  p.enablePack("hd");
  bits = select(p, cb);
  EXPECT_EQ(selectedNames(p, bits).size(), 5u);
  // The pack enabled above is the only enabled tag, so only its two files are left, and voice
  // drops out with the untagged ones.
  p.setTaggedFilesOnly();
  log.clear();
  bits = select(p, cb);
  EXPECT_EQ(selectedNames(p, bits), (std::vector<std::string>{"hd/more.dds", "hd/tex.dds"}));
  EXPECT_TRUE(log.has("Skipped file base.pak"));
  log.clear();
  p.copyPackSelection(&p); // itself: nothing changes but the lines come again
  bits = select(p, cb);
  EXPECT_EQ(selectedNames(p, bits).size(), 2u);
  EXPECT_TRUE(log.has("Skipped file base.pak"));

  // a description that does not load fails the start: error 4
  tmp.write("game/game.kyp", "broken");
  cb.clear();
  // The start fails, so the test waits for the error and does not use select(), which would expect
  // the idle state.
  p.queueAction(new SelectAction(&p));
  EXPECT_TRUE(cb.waitFor("error 4"));
}

TEST_F(KydProjectTest, ChangedFilesOnly)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  // the previous description: readme under another letter case, same content; voice differs
  const std::string prev = tmp / "prev";
  // Paths are compared without regard to letter case and the content decides, so this file counts
  // as unchanged.
  tmp.write("prev/README.TXT", "readme");
  tmp.write("prev/extra/voice.ogg", "old voice");
  tmp.write("prev/base.pak", "base");
  // The name with _old beside the current description is where the previous one is looked for when
  // none is set.
  makeKyp(prev, "game", "0", folder + "/game_old.kyp", "--no-pad");
  p.setChangedFilesOnly();
  KyLogCapture log;
  KydProject::Action::Selection bits = select(p, cb);
  // The pack rule still holds: the hd files are not in the previous description at all, yet they
  // stay out because their pack is not enabled.
  EXPECT_EQ(selectedNames(p, bits), (std::vector<std::string>{"extra/voice.ogg"}));
  EXPECT_TRUE(log.has("Skipped file base.pak"));
  EXPECT_TRUE(log.has("Skipped file readme.txt"));

  // another previous description can be named; without any the start fails
  p.setPreviousKypPath((tmp / "none.kyp").c_str());
  log.clear();
  cb.clear();
  p.queueAction(new SelectAction(&p));
  EXPECT_TRUE(cb.waitFor("error 4"));
  EXPECT_TRUE(log.has("File " + tmp / "none.kyp" + " doesn't exist"));
  tmp.write("bad.kyp", "x");
  p.setPreviousKypPath((tmp / "bad.kyp").c_str());
  log.clear();
  // Clears the error 4 of the start before it, which would otherwise still be held. The second
  // failure is then told by its log line, as the error code is the same.
  p.stopAndClearError();
  p.queueAction(new SelectAction(&p));
  EXPECT_TRUE(log.waitFor("Couldn't load " + tmp / "bad.kyp"));
  p.setPreviousKypPath("");
  EXPECT_TRUE(p.previousKypPath.empty());
  p.setPreviousKypPath(nullptr);
  EXPECT_TRUE(p.previousKypPath.empty());
}

TEST_F(KydProjectTest, DescriptionIsReadOncePerChange)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KyLogCapture log;
  IKyvane2Kyp *a = p.getKypStatus();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->getVersion(), "1");
  EXPECT_EQ(a->getFileCount(), 5u);
  EXPECT_TRUE(log.has("Parsing " + folder + "/game.kyp..."));
  log.clear();
  IKyvane2Kyp *b = p.getKypStatus();
  // The second call gives the caller a pointer of its own to release but does not read the file
  // again.
  EXPECT_TRUE(log.has("Using previously loaded " + folder + "/game.kyp"));
  EXPECT_FALSE(log.has("Parsing " + folder + "/game.kyp..."));
  // a new time means a new read
  setTime(folder + "/game.kyp", 1500000000);
  log.clear();
  IKyvane2Kyp *c = p.getKypStatus();
  EXPECT_TRUE(log.has("Parsing " + folder + "/game.kyp..."));
  kyRelease(a);
  kyRelease(b);
  kyRelease(c);
  unlink((folder + "/game.kyp").c_str());
  // An earlier successful read does not help: once the file is gone, the status is null.
  EXPECT_EQ(p.getKypStatus(), nullptr);
}

TEST_F(KydProjectTest, StatusWhileAnActionHoldsTheDescription)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  auto *a = new ProbeAction(&p, "busy");
  p.queueAction(a);
  // The probe must be running before the status is asked for, and it keeps running until stop(),
  // so the description is in use during the whole call.
  ASSERT_TRUE(a->running.wait(5000));
  // read from the file on the caller's thread, never from under the running action
  KyLogCapture log;
  IKyvane2Kyp *s = p.getKypStatus();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getFileCount(), 5u);
  EXPECT_TRUE(log.has("Parsing " + folder + "/game.kyp..."));
  // What the caller's thread read went into the returned object only and was not stored in the
  // project.
  EXPECT_TRUE(p.description.files.empty());
  kyRelease(s);
  p.stop();
  // Waits for the end of the action before the project and its description go out of scope.
  ASSERT_TRUE(cb.waitFor("terminated"));
}

TEST_F(KydProjectTest, FoldersPathsAndMasks)
{
  TestProject p(nullptr, "game", KyPath(folder), &cb);
  KyLogCapture log;
  // A relative folder is placed under the project folder and created; an absolute one is taken as
  // it is.
  p.setKypCacheFolder("cache");
  EXPECT_EQ(p.kypCacheFolder, folder + "/cache");
  EXPECT_TRUE(KyFile::isFolder(folder + "/cache"));
  EXPECT_TRUE(log.has("Using .kyp contents cache in " + folder + "/cache"));
  p.setKypCacheFolder((tmp / "abs").c_str());
  EXPECT_EQ(p.kypCacheFolder, tmp / "abs");
  // Only the last folder of a path is created, so a path whose parent does not exist fails with a
  // log line.
  p.setKypCacheFolder((tmp / "no/such/parent").c_str());
  EXPECT_TRUE(log.has("Couldn't create folder " + tmp / "no/such/parent"));
  p.setKypCacheFolder(nullptr);
  EXPECT_TRUE(p.kypCacheFolder.empty());
  EXPECT_TRUE(log.has(".kyp contents caching turned off"));

  // Kept paths follow the same rule: relative ones go under the project folder, absolute ones
  // stay, and empty or null ones are ignored. Masks are stored as written.
  p.addKeptPath("saves/a.sav");
  p.addKeptPath("/abs/b.sav");
  p.addKeptPath("");
  p.addKeptPath(nullptr);
  EXPECT_EQ(p.keptPaths, (KyFile::PathSet{KyPath(folder + "/saves/a.sav"), KyPath("/abs/b.sav")}));
  p.addRemovableMask("*.log");
  p.addRemovableMask("");
  p.addProtectedMask("saves/*");
  p.addProtectedMask(nullptr);
  EXPECT_EQ(p.removableMasks, (KydProject::MaskSet{"*.log"}));
  EXPECT_EQ(p.protectedMasks, (KydProject::MaskSet{"saves/*"}));

  Recorder other;
  TestProject q(nullptr, "other", KyPath(tmp / "other"), &other);
  q.enablePack("hd");
  q.enableTag("voice");
  // Takes over the packs and the tags together, so the voice tag arrives along with pack_hd. A
  // null source, as below, changes nothing.
  p.copyPackSelection(&q);
  EXPECT_EQ(p.packs, (KydProject::NameSet{"hd"}));
  EXPECT_EQ(p.enabledTags, (KydProject::NameSet{"pack_hd", "voice"}));
  p.copyPackSelection(nullptr);
  EXPECT_EQ(p.packs.size(), 1u);
  p.setProcessFlag(); // process-wide and read by nothing else
  EXPECT_TRUE(KydProject::getProcessFlag());
}
} // namespace
