// The native application layer over a launcher laid out in a scratch folder: the executable's
// folder MacOS, the launcher's files in Resources (the built image, or a folder of loose files
// in its place), the game's config.blk in the game bundle, registry.blk beside the image.
// test labels: tsan
#include <app/appLayer.h>
#include <app/appServices.h>
#include <native/crashReport.h>
#include <worker/downloaderProject.h>
#include <native/fileManager.h>
#include <native/launcherState.h>
#include <native/registry.h>
#include <native/statSender.h>

#include <vyxlTestSupport.h>
#include <vyxlLoopback.h>
#include <vyxlUdpListener.h>

#include <foundation/KyConfig.h>
#include <foundation/KyWatchdog.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_localization.h>

#include <filesystem>
#include <optional>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/file.h>
#include <fcntl.h>

using namespace vyxltest;

namespace
{
// Has to equal the regKey of the content's app_properties.blk: the tests store values under it
// before a start and look there for what the start stored.
const char *const KEY = "Software\\Morvex\\Default";
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

// Gives each test a scratch installation and puts the process-wide state (log capture, registry,
// language, base folder, current folder, exit code) into a known condition. A test adds files with
// writeContent or asset, starts with init, and may shut down itself, since TearDown's second
// shutdown does nothing more.
struct AppLayerTest : ::testing::Test
{
  TempDir dir;
  UdpListener stats;
  // Read when the fixture is constructed, so before SetUp moves the current folder into the
  // scratch installation.
  std::filesystem::path oldCwd = std::filesystem::current_path();
  std::string base, assets, configPath, registryPath;

  void SetUp() override
  {
    start_log_capture();
    set_launcher_blk_switches();
    registry_reset();
    // Stands in for the machine's locale, so the tests expect Russian texts wherever neither
    // config.blk nor the registry names a language.
    set_forced_language("Russian");
    app_exit_code = 0;
    base = dir / "MacOS";
    assets = dir / "Resources/launcher.vromfs.bin";
    configPath = dir / "Kalvorn.app/Contents/Resources/game/config.blk";
    registryPath = dir / "Resources/registry.blk";
    std::filesystem::create_directories(base);
    // Only the folder is made. A start finds no config.blk unless the test writes one, and a
    // saving shutdown has a place to put it.
    std::filesystem::create_directories(std::filesystem::path(configPath).parent_path());
    set_launcher_base_folder(KyPath(base));
    std::filesystem::current_path(base);
  }
  void TearDown() override
  {
    // Comes first, while the base folder and the registry still point at the scratch installation
    // the services were started on. Passing false keeps a test from writing config.blk merely by
    // ending.
    shutdown_application_layer(false);
    std::filesystem::current_path(oldCwd);
    set_launcher_base_folder(KyPath());
    set_display_scale_source(nullptr);
    set_login_handover("", "");
    shutdown_localization();
    set_forced_language(nullptr);
    registry_reset();
    set_log_filter_hook(nullptr);
  }

  // The project's content as loose files, its statistics server pointed at our listener.
  void writeContent(const std::string &appProperties = "")
  {
    // Both files are written back at each call, so a test that wants one missing must remove it
    // after writeContent, not before.
    for (const char *name : {"main.csv", "version.txt"})
      dir.write("Resources/launcher.vromfs.bin/" + std::string(name), read_file(CONTENT + "/" + name));
    std::string props = appProperties.empty() ? read_file(CONTENT + "/app_properties.blk") : appProperties;
    const std::string from = "statsServer:t=\"stats.kalvorn.example\"";
    // Each replacement happens only when its exact text is found. Short properties such as
    // appId:t="x" pass through unchanged, and a different spelling in the content file would leave
    // the server name as it stands there.
    if (props.find(from) != std::string::npos)
      props.replace(props.find(from), from.size(), "statsServer:t=\"127.0.0.1\"");
    const std::string port = "statsPort:i=20010";
    if (props.find(port) != std::string::npos)
      props.replace(props.find(port), port.size(), "statsPort:i=" + std::to_string(stats.port()));
    // the package store of this launcher only, never the user's
    const std::string services = "services{";
    // The line goes in right after the opening brace, so the other settings of the block stay as
    // they are.
    if (props.find(services) != std::string::npos)
      props.insert(props.find(services) + services.size(), "\n  packageStoreHome:t=\"" + (dir / "home") + "\"");
    asset("app_properties.blk", props);
  }
  void asset(const std::string &name, const std::string &text) { dir.write("Resources/launcher.vromfs.bin/" + name, text); }
  void removeAsset(const std::string &name) { std::filesystem::remove(assets + "/" + name); }

  bool init(std::vector<std::string> args = {})
  {
    KyConfig cfg;
    std::vector<const char *> argv{"launcher"};
    for (const std::string &a : args)
      argv.push_back(a.c_str());
    // The closing null is in the array but not in the count: for {"-nocheck"} the array holds
    // three pointers and 3 - 1 = 2 is passed. The pointers lead into args, which lives until init
    // returns.
    argv.push_back(nullptr);
    cfg.parseCommandLine(argv.data(), int(argv.size()) - 1, 1);
    return native_init_application(cfg);
  }
  LauncherAppProperties &props() { return application_services().properties; }
  // The log lines from the first containing first on, of those containing one of the parts.
  bool loggedInOrder(const std::vector<std::string> &lines)
  {
    // Walks the log once and moves on at each whole-line match, so other lines may lie between the
    // expected ones. Expecting A, B against the log A, X, B ends with at == 2 and succeeds; B, A
    // ends with at == 1 and fails.
    size_t at = 0;
    for (const std::string &l : logged())
      if (at < lines.size() && l == lines[at])
        at++;
    return at == lines.size();
  }
};

TEST_F(AppLayerTest, TheProjectContentStartsEveryServiceAndStopsThem)
{
  writeContent();
  ASSERT_TRUE(init());
  LauncherAppProperties &p = props();
  EXPECT_STREQ(p.appId.str(), "KalvornLauncher");
  EXPECT_STREQ(p.caption.str(), "Лаунчер Kalvorn") << "markers expanded in the current language";
  EXPECT_STREQ(p.language.str(), "Russian");
  EXPECT_STREQ(p.localVersion.str(), "1.0.0.0");
  EXPECT_STREQ(p.regKey.str(), KEY);
  EXPECT_STREQ(p.icon.str(), "kalvorn.icns");
  EXPECT_EQ(p.windowWidth, 900);
  EXPECT_EQ(p.windowHeight, 700);
  EXPECT_TRUE(p.localizationLoaded);
  EXPECT_TRUE(p.singleInstance);
  EXPECT_FALSE(p.justUpdate);
  EXPECT_STREQ(p.baseFolder.str(), base.c_str());
  // rfind with start position 0 can match only at the beginning, which makes this a test for the
  // prefix.
  EXPECT_EQ(std::string(p.executablePath.str()).rfind(base + "/", 0), 0u);
  EXPECT_EQ(app_exit_code.load(), 0);
  EXPECT_EQ(application_services().launcherImagePath, assets);
  EXPECT_EQ(application_services().configBlkPath, configPath);
  EXPECT_EQ(registry_get_file_path(), registryPath);

  // The registry value named here is the forced default: nothing is stored yet, as the check for
  // "language" further down confirms.
  EXPECT_TRUE(loggedInOrder(
    {"Launcher vrom path: " + assets, "No config.blk found", "No language in config.blk. Using registry value Russian",
      "Current language is Russian", "Launcher application ID: KalvornLauncher", "Launcher version 1.0.0.0",
      "Done initializing app properties and config", "Checking for copy...", "Web UI disabled", "Launching Kyload",
      ".kyp DB folder " + (dir / "home/My Games/Morvex/downloads")}));
  // A game config without the status page's switch is the usual case, not a fault to report.
  EXPECT_EQ(count_logged("BLK param missing"), 0);
  // The registry gets the update bucket, not the language nobody chose.
  EXPECT_FALSE(registry_value_exists(KEY, "language"));
  EXPECT_TRUE(registry_value_exists(KEY, "UpdateCookie"));
  DataBlock reg;
  // Loads the file itself instead of asking the registry functions, so the bucket is shown to have
  // reached the disk. The default of -1 lies outside 0 to 99 and fails the range check when the
  // value is missing.
  ASSERT_TRUE(reg.load(registryPath.c_str()));
  ASSERT_NE(reg.getBlockByName(KEY), nullptr);
  const int bucket = reg.getBlockByName(KEY)->getInt("UpdateCookie", -1);
  EXPECT_GE(bucket, 0);
  EXPECT_LE(bucket, 99);

  EXPECT_NE(application_services().watchdog, nullptr);
  EXPECT_NE(application_services().session, nullptr);
  EXPECT_NE(application_services().downloaderProject, nullptr);
  EXPECT_NE(application_services().downloadLoader, nullptr);
  // Same pointers, not equal copies: the project works on the run's own loader and session, so
  // these have to outlive its worker thread.
  EXPECT_EQ(application_services().downloaderProject->getLoader(), application_services().downloadLoader);
  EXPECT_EQ(application_services().downloaderProject->getSession(), application_services().session);
  ASSERT_EQ(get_app_stat_sender(), &get_stat_sender());
  // Waits at most 300 x 10 ms = 3 s for the sender to become ready. Running out is not reported
  // here; it would show when no datagram arrives below.
  for (int i = 0; i < 300 && !get_stat_sender().isInitialized(); i++)
    usleep(10000);
  get_app_stat_sender()->sendStat({{"on_start.occurences", 1, StatEntry::COUNTER}});
  std::string d;
  ASSERT_TRUE(stats.receive(d));
  // The name sent is prefixed with the environment, "launcher" and the platform; ":1|c" is the
  // StatsD form of a counter raised by 1.
  EXPECT_EQ(d, "production.launcher.osx.on_start.occurences:1|c");

  shutdown_application_layer(true);
  // Fixes the order of the shutdown: the loader goes before the session, and config.blk is saved
  // after both are gone.
  EXPECT_TRUE(loggedInOrder({"Application layer shutdown started", "Kyload has been freed", "Kyvane2 has been freed",
    "Saving config", "Application layer shutdown finished"}));
  EXPECT_EQ(application_services().downloadLoader, nullptr);
  EXPECT_TRUE(exists(configPath)) << "a missing config.blk is written at exit";
  EXPECT_EQ(application_services().session, nullptr);
  EXPECT_EQ(application_services().watchdog, nullptr);
  EXPECT_EQ(get_app_stat_sender(), nullptr);
  EXPECT_EQ(application_services().downloaderProject, nullptr);
  EXPECT_FALSE(get_stat_sender().isInitialized());
  shutdown_application_layer(true); // again: harmless
}

TEST_F(AppLayerTest, StatusPageOnTheConfiguredPortWhenSwitchedOn)
{
  writeContent();
  asset("webui.html", read_file(CONTENT + "/webui.html"));
  asset("launcher-status.html", "<html>status</html>");
  // A free port of 127.0.0.1 for the page.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so bind lets the system choose a free one and
  // getsockname reads it back. The socket is closed before init so that the status server can bind
  // the same port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
  socklen_t len = sizeof(a);
  getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
  const int port = ntohs(a.sin_port);
  close(probe);
  dir.write("Kalvorn.app/Contents/Resources/game/config.blk",
    "webStatusEnabled:b=yes\nwebStatusPort:i=" + std::to_string(port) + "\n");
  ASSERT_TRUE(init());
  EXPECT_TRUE(logged_exactly("Web UI enabled"));
  EXPECT_EQ(status_web_server_port(), port);
  const HttpAnswer page = http_get(port, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, read_file(CONTENT + "/webui.html"));
  EXPECT_EQ(http_get(port, "/launcher-status").body, "<html>status</html>");
  EXPECT_EQ(http_get(port, "/app_properties.blk").status, 404) << "the launcher's other files are not served";
  // Before a run has made its project, a websocket is closed.
  {
    WebSocketClient ws;
    ASSERT_TRUE(ws.open(port, "/"));
    ASSERT_TRUE(ws.sendText("snapshot"));
    // Opcode 1 is a text frame, which is how a snapshot would come. The server has a worker but no
    // project at this point, so the answer must be something else.
    EXPECT_NE(ws.readFrame().opcode, 1);
  }
  EXPECT_TRUE(logged_exactly("StatWebServer: Couldn't get project info. Closing web socket"));
  shutdown_application_layer(true);
  EXPECT_EQ(status_web_server_port(), 0);
  // A status of 0 is what http_get reports when no answer came, which shows that the port is
  // closed and not merely serving errors.
  EXPECT_EQ(http_get(port, "/").status, 0);
}

// The text table's keys are all "area/name" but the few whose names the program's start-up,
// its fatal error and the video mode list fix; every row tells the translators where its text
// is shown, and has all its columns.
TEST(LauncherTexts, OneKeyStyleAndACommentOnEveryRow)
{
  // These keys do not follow the "area/name" form, so they are listed one by one; a new key
  // outside that form fails the test until it is added here.
  const std::set<std::string> fixed = {"Morvex Launcher", "launcher_update_ready", "err_video_driver",
    "err_video_driver_caption", "Fatal error", "auto"};
  // Accepts one slash with lower-case letters or digits on both sides, and underscores only after
  // it. "launcher/err_no_display" passes; "my_area/x", "a/b/c", "/x" and "x/" do not.
  auto area_name = [](const std::string &key) {
    const size_t slash = key.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == key.size())
      return false;
    for (size_t i = 0; i < key.size(); i++)
      if (i != slash && !islower((unsigned char)key[i]) && !isdigit((unsigned char)key[i]) && (i < slash || key[i] != '_'))
        return false;
    return true;
  };
  std::istringstream csv(read_file(CONTENT + "/main.csv"));
  std::string line, header;
  ASSERT_TRUE(std::getline(csv, header));
  // A header of three names has two semicolons, hence the + 1. Rows are split the same plain way,
  // without quoting, so a semicolon inside a text would count as a further column and fail the
  // size check.
  const size_t columns = size_t(std::count(header.begin(), header.end(), ';')) + 1;
  std::set<std::string> keys;
  while (std::getline(csv, line))
  {
    if (line.empty())
      continue;
    std::vector<std::string> cells;
    for (size_t from = 0;;)
    {
      const size_t to = line.find(';', from);
      // The rest of the line after the last semicolon is a cell too, even when empty: "a;b;" gives
      // "a", "b" and "". That empty last cell is what the check for a missing comment catches.
      cells.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
      if (to == std::string::npos)
        break;
      from = to + 1;
    }
    ASSERT_EQ(cells.size(), columns) << line;
    EXPECT_TRUE(area_name(cells[0]) || fixed.count(cells[0])) << cells[0];
    // insert reports false in second when the key is already in the set, so a repeated key is
    // found at its second row.
    EXPECT_TRUE(keys.insert(cells[0]).second) << cells[0] << " twice";
    EXPECT_FALSE(cells.back().empty()) << cells[0] << " has no translators' comment";
  }
  // Without this an almost empty table would pass, since the loop would have next to nothing to
  // check.
  EXPECT_GT(keys.size(), 50u);
}

TEST_F(AppLayerTest, TheBuiltImageIsTheLauncherContent)
{
  // The image the build packs, as the launcher mounts it (its statistics server is the
  // placeholder, so only the files are read here).
  std::filesystem::create_directories(dir / "Resources");
  // The image is a file at the very path where writeContent makes a folder of that name, so this
  // test must not call writeContent.
  std::filesystem::copy_file(std::string(VYXL_BUNDLE_DIR) + "/Resources/launcher.vromfs.bin", assets);
  std::unique_ptr<FileManager> files(mount_launcher_assets(assets.c_str()));
  ASSERT_TRUE(files->usesImage());
  for (const char *name : {"app_properties.blk", "main.csv", "version.txt", "webui.html"})
  {
    MemGeneralLoadCB *s = files->loadFile(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(std::string((const char *)s->getData(), size_t(s->getSize())), read_file(CONTENT + "/" + name)) << name;
  }
  // Both status pages are the content's one page.
  MemGeneralLoadCB *status = files->loadFile("launcher-status.html");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(std::string((const char *)status->getData(), size_t(status->getSize())), read_file(CONTENT + "/webui.html"));
  DataBlock blk;
  // The loop above has already shown that this name loads, so the result is dereferenced without
  // another check; the same holds for main.csv below.
  ASSERT_TRUE(blk.loadFromStream(*files->loadFile("app_properties.blk")));
  EXPECT_STREQ(blk.getStr("appId", ""), "KalvornLauncher");
  EXPECT_STREQ(blk.getStr("regKey", ""), KEY);
  ASSERT_NE(blk.getBlockByName("services"), nullptr);
  EXPECT_EQ(blk.getBlockByName("services")->getInt("statsPort", 0), 20010);

  // Every key the native code shows has a text in every language of the table.
  ASSERT_TRUE(load_localization_csv(*files->loadFile("main.csv"), "German"));
  for (const char *key : {"launcher/caption", "Morvex Launcher", "launcher_update_ready", "err_video_driver",
         "err_video_driver_caption", "launcher/err_no_display", "Fatal error", "launcher/already_running", "kyvane/error",
         "kyvane/downloading", "kyvane/err_access_rights"})
  {
    // Looks in the German table for every key: it is loaded before the loop, and the inner loop
    // ends with German, so the next key starts from the same state.
    EXPECT_NE(find_localized_text_handle(key), 0u) << key;
    for (const char *lang : {"English", "Russian", "German"})
    {
      // Drops the table of the previous language first, so that a text found afterwards comes from
      // the table of lang alone.
      shutdown_localization();
      ASSERT_TRUE(load_localization_csv(*files->loadFile("main.csv"), lang));
      EXPECT_NE(find_localized_text_handle(key), 0u) << key << " in " << lang;
      EXPECT_STRNE(get_localized_text(key), "") << key << " in " << lang;
    }
  }
  shutdown_localization();
  ASSERT_TRUE(load_localization_csv(*files->loadFile("main.csv"), "German"));
  EXPECT_STREQ(get_localized_text("launcher/caption"), "Kalvorn-Launcher");
  int count = 0;
  VromfsImage *img = get_mounted_vromfs_list(count)[0];
  // Taken off the list of mounted images before its memory is freed, otherwise the list would keep
  // a pointer to freed memory for the tests that follow. The first entry is the image mounted
  // above.
  remove_vromfs(img);
  default_allocator->free(img);
}

TEST_F(AppLayerTest, LanguageOfConfigBlkAgainstTheRegistry)
{
  // With nothing stored, the registry side counts as the forced default, Russian. So Russian in
  // config.blk matches and nothing is written, while German differs and is stored. An empty string
  // that is stored counts as a value: it becomes the current language and the default does not
  // replace it.
  struct Case
  {
    const char *configLang;   // null: none in config.blk
    const char *registryLang; // null: none stored
    const char *current;
    const char *registryAfter; // null: no value stored
    const char *line;
  } cases[] = {
    {"English", "French", "English", "English",
      "config.blk language English doesn't match registry value French. Overwriting registry with blk value"},
    {"English", "English", "English", "English", "Registry and BLK launguage are the same"},
    {"English", "Englis", "English", "English",
      "config.blk language English doesn't match registry value Englis. Overwriting registry with blk value"},
    {nullptr, "French", "French", "French", "No language in config.blk. Using registry value French"},
    {nullptr, nullptr, "Russian", nullptr, "No language in config.blk. Using registry value Russian"},
    {"Russian", nullptr, "Russian", nullptr, "Registry and BLK launguage are the same"},
    {"German", nullptr, "German", "German",
      "config.blk language German doesn't match registry value Russian. Overwriting registry with blk value"},
    {nullptr, "", "", "", "No language in config.blk. Using registry value "},
  };
  writeContent();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.configLang ? c.configLang : "-") + " / " + (c.registryLang ? c.registryLang : "-"));
    std::filesystem::remove(registryPath);
    // Forgets what the previous case left in memory, as the file alone is not the whole state. A
    // case with a stored language writes it through the registry functions and resets again, so
    // that init has to read it from the file.
    registry_reset();
    if (c.registryLang)
    {
      registry_set_file_path(registryPath);
      registry_set_string(KEY, "language", c.registryLang);
      registry_reset();
    }
    std::filesystem::remove(configPath);
    if (c.configLang)
      dir.write("Kalvorn.app/Contents/Resources/game/config.blk", std::string("language:t=\"") + c.configLang + "\"\n");
    // Starts a fresh capture for each case; several cases share the "Current language is" line,
    // and one left from before would satisfy the check.
    start_log_capture();
    ASSERT_TRUE(init());
    EXPECT_STREQ(props().language.str(), c.current);
    EXPECT_TRUE(logged_exactly(c.line));
    EXPECT_TRUE(logged_exactly(std::string("Current language is ") + c.current));
    if (c.registryAfter)
      EXPECT_EQ(registry_get_string(KEY, "language", "<none>"), c.registryAfter);
    else
      EXPECT_FALSE(registry_value_exists(KEY, "language"));
    shutdown_application_layer(false);
    shutdown_localization();
  }
}

// With no language chosen (none in config.blk or the registry), the first start takes the
// user's locale when it names a translated language, whatever its region or encoding.
TEST_F(AppLayerTest, FirstStartTakesTheLanguageOfTheLocale)
{
  // Only the language part of the locale decides: de_AT.UTF-8@euro and de_DE.UTF-8 both give
  // German. A language without a translation, and the plain C locale, give English.
  struct Case
  {
    const char *lang; // LANG
    const char *current;
    const char *caption;
  } cases[] = {
    {"ru_RU.UTF-8", "Russian", "Лаунчер Kalvorn"},
    {"ru", "Russian", "Лаунчер Kalvorn"},
    {"de_AT.UTF-8@euro", "German", "Kalvorn-Launcher"},
    {"de_DE.UTF-8", "German", "Kalvorn-Launcher"},
    {"en_GB.UTF-8", "English", "Kalvorn Launcher"},
    {"fr_FR.UTF-8", "English", "Kalvorn Launcher"}, // not translated: the default language
    {"C", "English", "Kalvorn Launcher"},
  };
  // Lifts the Russian that SetUp forces; with it in place the locale would not be asked.
  set_forced_language(nullptr);
  writeContent();
  std::map<std::string, std::optional<std::string>> saved;
  for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
  {
    const char *v = getenv(name);
    // Copied into a string because the pointer from getenv may become invalid once the environment
    // changes. LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed to
    // let the LANG of each case decide.
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    unsetenv(name);
  }
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.lang);
    setenv("LANG", c.lang, 1);
    std::filesystem::remove(registryPath);
    std::filesystem::remove(configPath);
    registry_reset();
    start_log_capture();
    ASSERT_TRUE(init());
    EXPECT_STREQ(props().language.str(), c.current);
    EXPECT_STREQ(props().caption.str(), c.caption) << "the table is read in the chosen language";
    EXPECT_TRUE(logged_exactly(std::string("Current language is ") + c.current));
    // nothing is stored for the user: the next start asks the locale again
    EXPECT_FALSE(registry_value_exists(KEY, "language"));
    shutdown_application_layer(false);
    shutdown_localization();
  }
  // A variable that was not set before is removed again, not set to an empty text, which some
  // programs treat differently.
  for (auto &[name, value] : saved)
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
}

// One launcher per installation. While another process holds the installation's lock, a start
// says that the launcher is already running and ends before any service exists: no session, no
// loader, no downloader, nothing written. Once the lock is free the next start takes it, holds
// it while it runs and gives it back at its shutdown; a start with -nocheck never asks.
TEST_F(AppLayerTest, ASecondLauncherOfTheInstallationEndsAtOnce)
{
  writeContent();
  const std::string lock = dir / "Resources/launcher.lock";
  // A flock lock belongs to the open file description, not to the process. This separate open
  // therefore conflicts with the launcher's own open in the same process, and the test can play
  // both launchers.
  const int other = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  // The process number in the expected log line is read from this text, so 4242 need not be a real
  // process.
  ASSERT_EQ(write(other, "4242\n", 5), 5);

  EXPECT_FALSE(init());
  EXPECT_EQ(app_exit_code.load(), LAUNCHER_EXIT_OK) << "deferring to the running launcher is no failure";
  EXPECT_TRUE(logged_exactly("Another launcher (process 4242) is running: this one ends"));
  // Without a display the message box ends up in the log. Caption and text are already translated,
  // so the language and the table are loaded before the lock is tried.
  EXPECT_EQ(count_logged("message box (headless) caption=\"Лаунчер Kalvorn\" text=\"Лаунчер уже запущен.\""), 1);
  EXPECT_EQ(application_services().session, nullptr);
  EXPECT_EQ(application_services().downloadLoader, nullptr);
  EXPECT_EQ(application_services().downloaderProject, nullptr);
  EXPECT_EQ(count_logged("Launching Kyload"), 0);
  EXPECT_FALSE(registry_value_exists(KEY, "UpdateCookie"));
  // Asks for a save on purpose: after a refused start even true must not create config.blk.
  shutdown_application_layer(true);
  EXPECT_FALSE(exists(configPath)) << "the running launcher's config is not written by the second";
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the second start never took the lock";

  // -nocheck: no question asked, the lock is not looked at.
  start_log_capture();
  // The other descriptor still holds the lock here, so the start succeeds only because the option
  // skips the question.
  ASSERT_TRUE(init({"-nocheck"}));
  EXPECT_EQ(count_logged("Checking for copy..."), 0);
  shutdown_application_layer(false);

  // The running launcher has ended: this start holds the lock until its shutdown.
  close(other);
  start_log_capture();
  ASSERT_TRUE(init());
  EXPECT_NE(application_services().downloaderProject, nullptr);
  // Opened as a description of its own, so that its flock call competes with the launcher's lock.
  // It is kept open to try once more after the shutdown.
  const int probe = open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << "a third start would find it held";
  // The holder writes its own number in place of the old one: nothing of "4242" may remain, as the
  // whole file is compared.
  EXPECT_EQ(read_file(lock), std::to_string(getpid()) + "\n");
  shutdown_application_layer(false);
  EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0) << "given back at shutdown";
  close(probe);
}

TEST_F(AppLayerTest, VersionText)
{
  // Blanks and line ends are cut off, while a blank inside stays, as in "2.0 beta". A file with
  // nothing else in it, an empty file and a missing file all give 0.0.0.0.
  struct Case
  {
    const char *text; // null: no version.txt
    const char *version;
  } cases[] = {{"1.2.3.4\n\r ", "1.2.3.4"}, {" \t\r\n", "0.0.0.0"}, {"", "0.0.0.0"}, {nullptr, "0.0.0.0"},
    {"2.0 beta\n", "2.0 beta"}};
  writeContent();
  for (const Case &c : cases)
  {
    // Removed first so that the null case really has no file. Removing a file that is already gone
    // is no error, which the case after it relies on.
    removeAsset("version.txt");
    if (c.text)
      asset("version.txt", c.text);
    ASSERT_TRUE(init());
    EXPECT_STREQ(props().localVersion.str(), c.version) << (c.text ? c.text : "(none)");
    EXPECT_TRUE(logged_exactly(std::string("Launcher version ") + c.version));
    shutdown_application_layer(false);
  }
}

TEST_F(AppLayerTest, DisplayScaleWritesTheVideoResolution)
{
  // The window size of 900 x 700 is multiplied by the scale: 2 gives 1800 x 1400 and 2.5 gives
  // 2250 x 1750. At 1.5 nothing is written, and without a video block none is created.
  struct Case
  {
    float scale;
    bool videoBlock;
    const char *resolution; // null: none written
  } cases[] = {{2.f, true, "1800 x 1400"}, {1.5f, true, nullptr}, {1.f, true, nullptr}, {2.5f, true, "2250 x 1750"},
    {2.f, false, nullptr}};
  for (const Case &c : cases)
  {
    // The scale source is a plain function pointer, which a lambda can become only when it
    // captures nothing; a static variable can be read without a capture.
    static float scale;
    scale = c.scale;
    set_display_scale_source([] { return scale; });
    writeContent(std::string("appId:t=\"x\"\nsize:ip2=900, 700\n") + (c.videoBlock ? "video{\n}\n" : ""));
    ASSERT_TRUE(init());
    // Read before the shutdown, from the properties held in memory; the resolution is not looked
    // for in the file.
    const DataBlock *video = application_services().appPropertiesBlk->getBlockByName("video");
    const char *res = video ? video->getStr("resolution", nullptr) : nullptr;
    if (c.resolution)
      EXPECT_STREQ(res, c.resolution) << c.scale;
    else
      EXPECT_EQ(res, nullptr) << c.scale;
    shutdown_application_layer(false);
  }
}

TEST_F(AppLayerTest, MissingOrBrokenFiles)
{
  // No image and no folder: the properties are missing.
  EXPECT_FALSE(init());
  EXPECT_EQ(app_exit_code.load(), 1);
  EXPECT_TRUE(logged_exactly("no app_properties.blk"));
  shutdown_application_layer(true);

  // The start before has left the code at 1, so without this the next check would pass on the old
  // value.
  app_exit_code = 0;
  writeContent("appId:t=\"x\"\nbroken{ size:ip2=1,\n");
  EXPECT_FALSE(init());
  EXPECT_EQ(app_exit_code.load(), 1);
  EXPECT_TRUE(logged_exactly("Couldn't load app_properties.blk"));
  shutdown_application_layer(true);

  // A config.blk that cannot be read is never overwritten; main.csv missing leaves the keys.
  app_exit_code = 0;
  writeContent();
  removeAsset("main.csv");
  const std::string broken = "language:t=\"English\"\nlauncher{ x:i=\n";
  dir.write("Kalvorn.app/Contents/Resources/game/config.blk", broken);
  ASSERT_TRUE(init());
  // The log line is the same for an unreadable file as for a missing one; this flag tells them
  // apart and keeps the shutdown from overwriting the user's file.
  EXPECT_TRUE(application_services().configBlkUnreadable);
  EXPECT_TRUE(logged_exactly("No config.blk found"));
  EXPECT_FALSE(props().localizationLoaded);
  // Without a text table the marker stays in the caption unexpanded, and the start still succeeds.
  EXPECT_STREQ(props().caption.str(), "@loc:launcher/caption@");
  shutdown_application_layer(true);
  EXPECT_EQ(read_file(configPath), broken);
}

TEST_F(AppLayerTest, ConfigBlkIsSavedWithTheStartupSetting)
{
  writeContent();
  dir.write("Kalvorn.app/Contents/Resources/game/config.blk", "curCircuitSel:t=\"test\"\nwebStatusEnabled:b=yes\n");
  registry_set_file_path(registryPath);
  // The setting moves from the registry to config.blk: the start removes the registry value, and
  // the save writes it as startup_with_windows in the launcher block.
  registry_set_int(KEY, "StartupWithWindows", 1);
  registry_reset();
  ASSERT_TRUE(init());
  EXPECT_TRUE(logged_exactly("Web UI enabled"));
  EXPECT_FALSE(registry_value_exists(KEY, "StartupWithWindows"));

  // The project's names take the circuit of config.blk.
  DownloaderProject *project = application_services().downloaderProject;
  ASSERT_NE(project, nullptr);
  project->setDownloadFolder(KyPath("/G"));
  ASSERT_TRUE(project->setProject("game"));
  EXPECT_EQ(project->getKypPath().str(), "/G/game.kyp");
  // The prefix joins the project's name with curCircuitSel from config.blk: "game" and "test" give
  // "game.test".
  EXPECT_EQ(get_stat_bucket_prefix(), "game.test");

  shutdown_application_layer(true);
  DataBlock saved;
  ASSERT_TRUE(saved.load(configPath.c_str()));
  ASSERT_NE(saved.getBlockByName("launcher"), nullptr);
  EXPECT_TRUE(saved.getBlockByName("launcher")->getBool("startup_with_windows", false));
  // A value the launcher did not change survives the save, so the file is not rebuilt from the
  // launcher's own settings alone.
  EXPECT_STREQ(saved.getStr("curCircuitSel", ""), "test");
}

TEST_F(AppLayerTest, UpdateCookieOfZeroIsDrawnAgain)
{
  writeContent();
  registry_set_file_path(registryPath);
  registry_set_int(KEY, "UpdateCookie", 57);
  // Drops the value from memory, so the 57 found after the start must have come from the file.
  registry_reset();
  ASSERT_TRUE(init());
  EXPECT_EQ(registry_get_int(KEY, "UpdateCookie", -1), 57) << "a stored bucket is kept";
  shutdown_application_layer(false);

  registry_set_int(KEY, "UpdateCookie", 0);
  struct stat before, after;
  // Taken after the 0 has been stored, so the replacement of the file by that call is not mistaken
  // for the one init must make.
  ASSERT_EQ(stat(registryPath.c_str(), &before), 0);
  ASSERT_TRUE(init());
  // Stored again (the save replaces the file), even when the new draw is 0 once more.
  ASSERT_EQ(stat(registryPath.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  DataBlock reg;
  ASSERT_TRUE(reg.load(registryPath.c_str()));
  const int bucket = reg.getBlockByName(KEY)->getInt("UpdateCookie", -1);
  EXPECT_GE(bucket, 0);
  EXPECT_LE(bucket, 99);
}

TEST_F(AppLayerTest, AfterExitProgramsStayInsideTheBaseFolder)
{
  // The text is split at its first blank: "game/run.sh -a -b" gives the program game/run.sh and
  // the parameters "-a -b". The parameters are filled in even when the program is refused, as
  // "../run.sh -a" shows. A leading "./" is dropped, but a ".." in the middle is refused even
  // where the path would end inside the folder.
  struct Case
  {
    const char *execute;
    bool accepted;
    const char *program; // relative to the base folder
    const char *parameters;
  } cases[] = {
    {"game/run.sh -a -b", true, "game/run.sh", "-a -b"}, {"run.sh", true, "run.sh", ""},
    {"./game/run.sh -x", true, "game/run.sh", "-x"}, {"../run.sh -a", false, "", "-a"}, {"game/../../run.sh", false, "", ""},
    {"/bin/sh -c reboot", false, "", "-c reboot"}, {"game/../run.sh", false, "", ""}, // not named as it is reached
  };
  const KyPath b("/Apps/Launcher/MacOS");
  for (const Case &c : cases)
  {
    KyPath program;
    std::string params;
    EXPECT_EQ(resolve_after_exit_program(b, c.execute, program, params), c.accepted) << c.execute;
    // The program path is compared only for accepted cases; what it holds after a refusal is left
    // open.
    if (c.accepted)
    {
      EXPECT_EQ(program.str(), "/Apps/Launcher/MacOS/" + std::string(c.program)) << c.execute;
    }
    EXPECT_EQ(params, c.parameters) << c.execute;
  }
}

TEST_F(AppLayerTest, JustUpdateModeAndItsProgram)
{
  writeContent();
  // The text after -execute is one argument holding program and parameters together; the
  // application layer does the splitting, not the command line.
  ASSERT_TRUE(init({"-justupdate", "-execute", "game/run.sh -a -b", "-nocheck"}));
  EXPECT_EQ(app_exit_code.load(), 100);
  EXPECT_TRUE(props().justUpdate);
  EXPECT_FALSE(props().singleInstance);
  EXPECT_EQ(count_logged("Checking for copy..."), 0);
  EXPECT_TRUE(logged_exactly("Just update mode on"));
  EXPECT_TRUE(logged_exactly("After all we execute \"" + base + "/game/run.sh\" -a -b"));
  EXPECT_STREQ(props().afterExitExecutable.str(), (base + "/game/run.sh").c_str());
  EXPECT_EQ(props().afterExitParameters, "-a -b");
  // The exit code stays 100, so nothing runs after the update.
  shutdown_application_layer(false);
  EXPECT_EQ(count_logged("Running executable after app shutdown"), 0);

  app_exit_code = 0;
  ASSERT_TRUE(init({"-justupdate", "-execute", "../outside.sh -a"}));
  // The path is logged in resolved form: MacOS/../outside.sh becomes outside.sh beside the MacOS
  // folder. The refusal costs only the program; the start itself still succeeds.
  EXPECT_TRUE(logged_exactly("\"execute\" contains path \"" + (dir / "outside.sh") + "\" outside folder " + base));
  EXPECT_TRUE(props().afterExitExecutable.empty());
}

TEST_F(AppLayerTest, TheProgramAfterExitGetsTheLoginButTheLogDoesNot)
{
  // The script collects its arguments in a .tmp file and renames it at the end. The rename happens
  // in one step, so once the .args file exists it is complete. One bracketed line per argument
  // also shows where each one begins and ends.
  const std::string stub = dir.write("MacOS/after.sh",
    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$0.args.tmp\"; "
    "done\nmv \"$0.args.tmp\" \"$0.args\"\n",
    true);
  writeContent();
  ASSERT_TRUE(init());
  // Set directly in the properties after the start, so this test does not depend on how the
  // "execute" option is parsed.
  props().afterExitExecutable = stub.c_str();
  props().afterExitParameters = "-a";
  set_login_handover("77", "tok123");
  restart_requested = true;
  shutdown_application_layer(false);
  EXPECT_FALSE(restart_requested.load());
  ASSERT_TRUE(wait_for_file(stub + ".args"));
  // The program's own parameters come first, then the user id and the token, each as a name
  // followed by its value in a separate argument.
  EXPECT_EQ(read_file(stub + ".args"), "[-a]\n[-rqx_user_id]\n[77]\n[-rqx_token]\n[tok123]\n");
  EXPECT_TRUE(
    logged_exactly("Running executable after app shutdown: \"" + stub + " -a -rqx_user_id 77 -rqx_token ******\""));
  // Searches the whole captured log, so the token must not appear in another line either, not just
  // in the one that shows asterisks.
  EXPECT_EQ(count_logged("tok123"), 0);
}

TEST_F(AppLayerTest, AnApplicationIdNamesTheCrashReportProduct)
{
  CrashReportConfig config;
  config.reporterPath = "";
  install_crash_handler(config, CrashBuildInfo());
  writeContent();
  ASSERT_TRUE(init());
  CrashReportConfig c;
  CrashBuildInfo b;
  ASSERT_TRUE(crash_report_get_context(c, b));
  EXPECT_STREQ(b.productName.str(), "KalvornVxLauncher");
  EXPECT_STREQ(b.version.str(), "1.0.0.0");
  shutdown_application_layer(false);

  // Ends the first handler and installs a new one, so the product name set by the first start
  // cannot carry over into the second.
  finish_crash_handling();
  install_crash_handler(config, CrashBuildInfo());
  writeContent("appId:t=\"-\"\n");
  ASSERT_TRUE(init());
  ASSERT_TRUE(crash_report_get_context(c, b));
  // An appId of "-" names no product, so the crash report keeps "Unknown".
  EXPECT_STREQ(b.productName.str(), "Unknown");
  finish_crash_handling();
}
} // namespace

namespace
{
TEST(LauncherPropertiesFile, SizesPlatformKeyAndTrimmedText)
{
  start_log_capture();
  set_launcher_blk_switches();
  TempDir dir;
  // Height is left out on purpose, so the 700 expected below is the default while the width comes
  // from the file.
  const std::string blk = dir.write("props.blk", "width:i=1280\nmac:t=\"kalvorn_mac\"\n");
  const std::string text = dir.write("token.txt", " \t abc def\r\n\n");
  LauncherPropertiesFile out;
  ASSERT_TRUE(read_launcher_properties_file(blk.c_str(), text.c_str(), out));
  EXPECT_EQ(out.width, 1280);
  EXPECT_EQ(out.height, 700);
  EXPECT_EQ(out.mac, "kalvorn_mac");
  // The blanks and line ends around the text are gone, the one between the two words stays.
  EXPECT_EQ(out.text, "abc def");

  LauncherPropertiesFile missing;
  EXPECT_FALSE(read_launcher_properties_file((dir / "none.blk").c_str(), text.c_str(), missing));
  EXPECT_TRUE(logged_exactly("Couldn't read or parse " + (dir / "none.blk")));
  // The BLK file is readable this time, so the failure comes from the second file alone and the
  // log names that one.
  EXPECT_FALSE(read_launcher_properties_file(blk.c_str(), (dir / "none.txt").c_str(), missing));
  EXPECT_TRUE(logged_exactly("Couldn't read " + (dir / "none.txt")));
  // This test runs without the fixture, so it has to remove the log capture itself.
  set_log_filter_hook(nullptr);
}
} // namespace
