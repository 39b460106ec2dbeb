// The package store: registration files under a temporary home folder, the loader thread that
// reads the registered installs, and the copy lookup.

#include <KydTestKit.h>

#include <packages/KydFiles.h>
#include <packages/KydKypDescription.h>
#include <packages/KydStorage.h>

#include <foundation/KyBencode.h>
#include <foundation/KyFileUtils.h>

using namespace kydtest;

namespace
{
class KydStore : public ::testing::Test
{
protected:
  // An install of "game" in folder with its description inside.
  std::string install(const std::string &name, const std::string &content)
  {
    const std::string folder = tmp / name;
    tmp.write(name + "/data/a.bin", content);
    tmp.write(name + "/data/b.bin", "b" + content);
    setTime(folder + "/data/a.bin", 1600000000);
    const std::string kyp = tmp / (name + ".kyp.new");
    makeKyp(folder, "game", "1", kyp);
    rename(kyp.c_str(), (folder + "/game.kyp").c_str());
    return folder;
  }
  std::string registry() const { return home + "/My Games/Morvex/downloads"; }

  KyTempDir tmp;
  std::string home = tmp / "home";
};

TEST_F(KydStore, RegistrationFileIsNamedByTheFolderHash)
{
  KyLogCapture log;
  KydStorage store(home);
  EXPECT_TRUE(KyFile::isFolder(registry()));
  EXPECT_EQ(store.getDbFolder().str(), registry());
  EXPECT_TRUE(log.has(".kyp DB folder " + registry()));

  const std::string folder = "/games/Kalvorn Game";
  store.writeRegistration(folder, "game");
  std::string sum;
  run("printf '%s' " + quote(folder) + " | sha1sum", &sum);
  const std::string file = registry() + "/game/" + sum.substr(0, 40);
  ASSERT_TRUE(exists(file));
  EXPECT_EQ(store.getRegistrationPath(folder, "game").str(), file);
  EXPECT_EQ(KyTempDir::read(file), "d6:folder19:/games/Kalvorn Gamee");
  // written once: an existing file is left as it is
  tmp.write("home/My Games/Morvex/downloads/game/" + sum.substr(0, 40), "kept");
  store.writeRegistration(folder, "game");
  EXPECT_EQ(KyTempDir::read(file), "kept");

  // nothing for empty arguments or names that are not plain
  for (const char *bad : {"", "../up", ".hidden", "a/b"})
    store.writeRegistration(folder, bad);
  store.writeRegistration("", "other");
  KydFiles::PathSet made;
  KydFiles::listFolders(made, registry(), "*", true);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made.begin()->str(), registry() + "/game");
  EXPECT_FALSE(exists(home + "/My Games/Morvex/up"));
}

TEST_F(KydStore, WithoutAHomeFolderNothingIsRegistered)
{
  KyLogCapture log;
  KydStorage store("");
  EXPECT_TRUE(log.has(".kyp DB folder not used"));
  EXPECT_TRUE(store.getDbFolder().empty());
  store.addProject("game");
  store.writeRegistration(tmp / "x", "game");
  EXPECT_TRUE(store.findFile("00", "", 1).empty());
  EXPECT_EQ(store.getRegisteredCount(), 0u);
  EXPECT_FALSE(exists(tmp / "My Games"));
}

TEST_F(KydStore, LoaderRegistersInstallsAndFindsCopies)
{
  const std::string a = install("A/game", "content");
  const std::string b = install("B/game", "content");
  KydStorage store(home);
  store.writeRegistration(a, "game");
  store.writeRegistration(b, "game");
  KyLogCapture log;
  store.addProject("game");
  ASSERT_TRUE(log.waitFor("Registered 2 files from " + a + "/game.kyp"));
  ASSERT_TRUE(log.waitFor("Registered 2 files from " + b + "/game.kyp"));
  EXPECT_EQ(store.getRegisteredCount(), 4u);

  KydKypDescription d;
  ASSERT_TRUE(KydFiles::loadKyp(a + "/game.kyp", d, 0));
  const KydKypDescription::Entry *e = nullptr;
  for (const auto &f : d.files)
    if (f.name.str() == "data/a.bin")
      e = &f;
  ASSERT_NE(e, nullptr);
  // the asking install is never its own source, compared without regard to case
  EXPECT_EQ(store.findFile(e->hash, a, e->size).str(), b + "/data/a.bin");
  EXPECT_EQ(store.findFile(e->hash, b, e->size).str(), a + "/data/a.bin");
  std::string upperB = b;
  for (char &c : upperB)
    c = char(toupper(c));
  EXPECT_EQ(store.findFile(e->hash, upperB, e->size).str(), a + "/data/a.bin");
  EXPECT_TRUE(store.findFile(e->hash, a, e->size + 1).empty());
  EXPECT_TRUE(store.findFile("0000", a, e->size).empty());

  // a copy keeps the time it was registered with: one second off and it no longer fits
  setTime(b + "/data/a.bin", 1600000001);
  EXPECT_TRUE(store.findFile(e->hash, a, e->size).empty());
  setTime(b + "/data/a.bin", 1600000000);
  EXPECT_FALSE(store.findFile(e->hash, a, e->size).empty());
  unlink((b + "/data/a.bin").c_str());
  EXPECT_TRUE(store.findFile(e->hash, a, e->size).empty());

  // the same name again adds nothing and logs no registration
  log.clear();
  store.registerProject("game");
  EXPECT_EQ(store.getRegisteredCount(), 4u);
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.rfind("Registered", 0), std::string::npos) << l;
}

TEST_F(KydStore, BrokenRegistrationsAreDropped)
{
  const std::string good = install("good/game", "g");
  KydStorage store(home);
  store.writeRegistration(good, "game");
  store.writeRegistration(tmp / "removed/game", "game"); // folder never made
  const std::string noKyp = tmp / "nokyp";
  tmp.write("nokyp/x.txt", "x");
  store.writeRegistration(noKyp, "game");
  tmp.write("home/My Games/Morvex/downloads/game/stray", "not bencode");
  tmp.write("home/My Games/Morvex/downloads/game/.hidden", "not bencode");
  // a registration still being written is left to its writer
  const std::string writing = store.getRegistrationPath(tmp / "coming/game", "game").str() + ".abcdef.tmp";
  tmp.write(writing.substr(tmp.path().size() + 1), "d6:folder");
  KyLogCapture log;
  store.registerProject("game");
  const std::string dir = registry() + "/game/";
  EXPECT_TRUE(log.has("Folder  from " + dir + "stray doesn't exist or have no proper .kyp file"));
  EXPECT_TRUE(
    log.has("Folder " + tmp / "removed/game" + " from " + store.getRegistrationPath(tmp / "removed/game", "game").str() +
            " doesn't exist or have no proper .kyp file"));
  EXPECT_TRUE(log.has("Folder " + noKyp + " from " + store.getRegistrationPath(noKyp, "game").str() +
                      " doesn't exist or have no proper .kyp file"));
  EXPECT_FALSE(exists(dir + "stray"));
  EXPECT_FALSE(exists(store.getRegistrationPath(tmp / "removed/game", "game")));
  EXPECT_FALSE(exists(store.getRegistrationPath(noKyp, "game")));
  EXPECT_TRUE(exists(dir + ".hidden"));
  EXPECT_TRUE(exists(writing));
  EXPECT_TRUE(exists(store.getRegistrationPath(good, "game")));
  EXPECT_EQ(store.getRegisteredCount(), 2u);

  // names that are not plain never reach the registry
  store.registerProject("..");
  store.addProject("../game");
  EXPECT_EQ(store.getRegisteredCount(), 2u);
}

TEST_F(KydStore, StopEndsTheLoader)
{
  KydStorage store(home);
  store.addProject("game"); // starts the thread; nothing registered for the name
  store.stop();
  // the destructor waits for the thread, which must have woken for the stop
}
} // namespace
