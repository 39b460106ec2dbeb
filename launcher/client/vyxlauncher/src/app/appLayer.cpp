#include <app/appLayer.h>
#include <app/appServices.h>
#include <native/crashReport.h>
#include <worker/downloaderProject.h>
#include <native/fileManager.h>
#include <native/launcherAddresses.h>
#include <native/launcherCrypto.h>
#include <native/launcherPlatform.h>
#include <native/launcherState.h>
#include <native/logFolder.h>
#include <native/registry.h>
#include <native/secretArgs.h>
#include <native/singleInstance.h>
#include <native/statSender.h>
#include <native/textUtils.h>
#include <session/Kyvane2Session.h>

#include <debug/vx_log.h>
#include <foundation/KyConfig.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KyUrl.h>
#include <foundation/KyWatchdog.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <math/vx_ipoint.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_localization.h>
#include <util/vx_fileName.h>
#include <util/vx_locMarkers.h>

#include <atomic>
#include <ctype.h>
#include <math.h>
#include <memory>
#include <mutex>
#include <string.h>

namespace
{
// What the layer owns; the run's services record points at it.
struct AppLayer
{
  LauncherServices services;
  LauncherAppProperties &props{services.properties};
  DataBlock appProperties;
  std::unique_ptr<DataBlock> config;
  std::string &configPath{services.configBlkPath}, &imagePath{services.launcherImagePath};
  bool &configUnreadable{services.configBlkUnreadable};
  std::unique_ptr<FileManager> files;
  std::unique_ptr<KyWatchdog> watchdog;
  IKyvane2Session *&session{services.session};
  IKyvane2Downloader *&loader{services.downloadLoader};
  std::unique_ptr<DownloaderProject> project;
  // A second start that left the installation to the launcher already running: it writes none
  // of that launcher's files at its exit.
  bool deferred = false;
};

AppLayer &layer()
{
  static AppLayer l;
  return l;
}

// Guards the watchdog's making and freeing against pings from other threads.
std::mutex watchdog_lock;

std::atomic<int> watchdog_timeout{WATCHDOG_TIMEOUT_SECONDS}, watchdog_tick{WATCHDOG_TICK_MS};

float default_display_scale() { return 1.f; }
std::atomic<DisplayScaleSource> display_scale{default_display_scale};

KyPath base_folder()
{
  KyPath base = get_launcher_base_folder();
  return base.empty() ? get_running_executable_path().getFolder() : base;
}

KyPath below_base(const KyPath &base, const char *relative)
{
  KyPath p = base / relative;
  return p.resolveDots();
}

bool refuse(int code)
{
  app_exit_code = code;
  return false;
}

// The primary language subtag of a locale code: "ru" of "ru-RU", in lower case.
std::string primary_subtag(const char *code)
{
  std::string out;
  for (const char *p = code ? code : ""; *p && *p != '-' && *p != '_'; p++)
    out += char(tolower((unsigned char)*p));
  return out;
}

// The language of a start on which nobody chose one: the translation the user's locale asks
// for. The localization layer matches a locale by its bare language code ("ru"), while a
// locale with a region (LANG=ru_RU.UTF-8 gives "ru-RU") would fall back to the default; a
// translated language is therefore also taken when its own locale code has the locale's
// language ("ru-RU" for Russian).
std::string locale_translation_language(const DataBlock &props)
{
  const std::string chosen = select_translation_language(props);
  if (has_forced_language())
    return chosen;
  const std::string wanted = primary_subtag(get_locale_language());
  if (wanted.empty() || str_icmp(chosen.c_str(), get_preferred_language()) == 0)
    return chosen; // the locale's language is listed as it is
  const DataBlock *list = props.getBlockByName("full_translation");
  if (list)
    if (const DataBlock *sub = list->getBlockByName(get_platform_name()))
      list = sub;
  const int langId = list ? list->getNameId("lang") : -1;
  for (int i = 0; langId >= 0 && i < list->paramCount(); i++)
    if (list->getParamNameId(i) == langId && list->getParamType(i) == DataBlock::TYPE_STRING &&
        primary_subtag(get_language_locale_code(list->getStrAt(i))) == wanted)
      return list->getStrAt(i);
  return chosen;
}

// Step 5: config.blk's language against the registry's.
void choose_language(AppLayer &l)
{
  const char *regKey = l.props.regKey.str();
  const char *blkLang = l.config->getStr("language", nullptr);
  const std::string fromLocale = locale_translation_language(l.appProperties);
  const std::string regLang = registry_get_string(regKey, "language", fromLocale.c_str());
  if (blkLang && *blkLang)
  {
    if (strlen(blkLang) != regLang.size() || memcmp(blkLang, regLang.data(), regLang.size()) != 0)
    {
      logdbg("config.blk language %s doesn't match registry value %s. Overwriting registry with blk value", blkLang,
        regLang);
      registry_set_string(regKey, "language", blkLang);
    }
    else
      logdbg("Registry and BLK launguage are the same");
    l.props.language = blkLang;
  }
  else
  {
    logdbg("No language in config.blk. Using registry value %s", regLang);
    l.props.language = regLang.c_str();
  }
  logdbg("Current language is %s", l.props.language.str());
}

std::string trim_trailing_space(const unsigned char *data, int size)
{
  std::string t(reinterpret_cast<const char *>(data), size_t(size > 0 ? size : 0));
  while (!t.empty() && isspace((unsigned char)t.back()))
    t.pop_back();
  return t;
}
} // namespace

bool resolve_after_exit_program(const KyPath &base, const std::string &execute, KyPath &program, std::string &parameters)
{
  const size_t blank = execute.find(' ');
  const KyPath given(execute.substr(0, blank));
  parameters = blank == std::string::npos ? std::string() : execute.substr(blank + 1);
  KyPath candidate = base / given.str();
  candidate.resolveDots();
  program = candidate;
  if (given.empty())
    return false;
  // Inside the base folder, and named there just as given: "../x" and "/x" are refused.
  return base.isPrefixOf(candidate) && candidate != base &&
         KyStr::equalNoCase(KyPath::getRelative(candidate, base).str(), given.str());
}

KyPath launcher_image_path(const KyPath &base)
{
  return below_base(base, LAUNCHER_RESOURCES_RELATIVE) / LAUNCHER_IMAGE_NAME;
}

void prefetch_launcher_image() { prefetch_launcher_assets(launcher_image_path(base_folder()).c_str()); }

bool native_init_application(const KyConfig &cfg)
{
  AppLayer &l = layer();
  l.deferred = false;
  {
    std::lock_guard<std::mutex> g(watchdog_lock);
    l.watchdog = std::make_unique<KyWatchdog>(uint32_t(watchdog_timeout.load()), uint32_t(watchdog_tick.load()));
    l.services.watchdog = l.watchdog.get();
  }
  set_crash_report_watchdog(l.watchdog.get());
  if (!l.watchdog->start())
  {
    logdbg("Couldn't start the watchdog thread");
    return refuse(LAUNCHER_EXIT_FAILED);
  }

  const KyPath base = base_folder();
  const KyPath resources = below_base(base, LAUNCHER_RESOURCES_RELATIVE);
  l.imagePath = launcher_image_path(base).str();
  l.configPath = below_base(base, CONFIG_BLK_RELATIVE).str();
  registry_set_file_path((resources / "registry.blk").str());
  logdbg("Launcher vrom path: %s", l.imagePath);
  l.files.reset(mount_launcher_assets(l.imagePath.c_str()));
  set_launcher_file_manager(l.files.get());

  l.config = std::make_unique<DataBlock>(default_allocator);
  l.services.configBlk = l.config.get();
  l.services.appPropertiesBlk = &l.appProperties;
  const bool configExists = KyFile::exists(l.configPath);
  l.configUnreadable = false;
  if (!configExists || !l.config->load(l.configPath.c_str()))
  {
    logdbg("No config.blk found");
    // A file that is there but broken is never overwritten by the save at exit.
    l.configUnreadable = configExists;
  }

  MemGeneralLoadCB *props = load_launcher_file("app_properties.blk");
  if (!props)
  {
    logdbg("no app_properties.blk");
    return refuse(LAUNCHER_EXIT_FAILED);
  }
  l.appProperties.reset();
  l.appProperties.loadFromStream(*props, "app_properties.blk");
  l.props.regKey = l.appProperties.getStr("regKey", DEFAULT_REGISTRY_KEY);

  choose_language(l);

  props = load_launcher_file("app_properties.blk");
  std::unique_ptr<MemGeneralLoadCB> expanded;
  if (MemGeneralLoadCB *csv = load_launcher_file("main.csv"))
  {
    load_localization_csv(*csv, l.props.language.empty() ? nullptr : l.props.language.str());
    l.props.localizationLoaded = true;
    expanded.reset(load_text_with_loc_markers(*props, false));
  }
  else
    l.props.localizationLoaded = false;
  l.appProperties.reset();
  const bool loaded = l.appProperties.loadFromStream(expanded ? *expanded : *props, "app_properties.blk");
  expanded.reset();
  if (!loaded)
  {
    logdbg("Couldn't load app_properties.blk");
    return refuse(LAUNCHER_EXIT_FAILED);
  }

  const IPoint2 size = l.appProperties.getIPoint2("size", IPoint2(900, 700));
  l.props.windowWidth = size.x;
  l.props.windowHeight = size.y;
  l.props.appId = l.appProperties.getStr("appId", "-");
  logdbg("Launcher application ID: %s", l.props.appId.str());

  l.props.localVersion = "0.0.0.0";
  const float scale = display_scale.load()();
  if (int(scale) != 1)
    if (DataBlock *video = l.appProperties.getBlockByName("video"))
    {
      String resolution;
      resolution.printf(0, "%d x %d", int(lroundf(float(size.x) * scale)), int(lroundf(float(size.y) * scale)));
      video->setStr("resolution", resolution.str());
    }

  if (MemGeneralLoadCB *version = load_launcher_file("version.txt"))
    if (version->getSize() > 0)
    {
      const std::string text = trim_trailing_space(version->getData(), version->getSize());
      if (!text.empty())
        l.props.localVersion = text.c_str();
    }
  logdbg("Launcher version %s", l.props.localVersion.str());

  l.props.caption = l.appProperties.getStr("caption", "");
  l.props.executablePath = (base / get_running_executable_path().getFileName().str()).c_str();
  l.props.baseFolder = base.c_str();
  l.props.icon = l.appProperties.getStr("icon", "");

  l.props.singleInstance = !cfg.getBool("nocheck");
  l.props.justUpdate = cfg.getBool("justupdate");
  l.props.afterExitExecutable.clear();
  l.props.afterExitParameters.clear();
  logdbg("Done initializing app properties and config");

  if (strcmp(l.props.appId.str(), "-") != 0)
    set_crash_report_product(LAUNCHER_PRODUCT_NAME, l.props.localVersion.str());

  if (l.props.singleInstance)
  {
    logdbg("Checking for copy...");
    // One launcher per installation: a second start would run a second downloader on the same
    // install folder. It says so and ends before any service starts.
    set_single_instance_lock_path((resources / SINGLE_INSTANCE_LOCK_NAME).str());
    if (is_another_instance_running())
    {
      logdbg("Another launcher (process %d) is running: this one ends", single_instance_holder());
      // The notice waits for the player: no hang for the watchdog.
      l.watchdog->setCountingEnabled(false);
      notify_another_instance_running();
      l.watchdog->ping();
      l.watchdog->setCountingEnabled(true);
      l.deferred = true;
      return refuse(LAUNCHER_EXIT_OK);
    }
  }

  const char *regKey = l.props.regKey.str();
  if (registry_get_int(regKey, "UpdateCookie", -1) == -1)
  {
    int bucket;
    if (draw_update_bucket(bucket))
      registry_set_int(regKey, "UpdateCookie", bucket);
    else
      logdbg("Couldn't draw an update bucket: the random source failed");
  }

  if (l.props.justUpdate)
  {
    logdbg("Just update mode on");
    app_exit_code = LAUNCHER_EXIT_JUST_UPDATE;
    KyPath program;
    std::string params;
    const std::string execute = cfg.getString("execute");
    // Without a program nothing runs after exit.
    if (!execute.substr(0, execute.find(' ')).empty())
    {
      if (resolve_after_exit_program(base, execute, program, params))
      {
        l.props.afterExitExecutable = program.c_str();
        l.props.afterExitParameters = params;
        logdbg("After all we execute \"%s\" %s", program.str(), params);
      }
      else
        logdbg("\"execute\" contains path \"%s\" outside folder %s", program.str(), base.str());
    }
  }

  // Strict for a value of the wrong type; a game config without the key (the usual case) is
  // no fault to report.
  if (l.config->paramExists("webStatusEnabled") && l.config->getBoolStrict("webStatusEnabled"))
  {
    logdbg("Web UI enabled");
    start_status_web_server(l.config->getInt("webStatusPort", DEFAULT_WEB_STATUS_PORT));
  }
  else
    logdbg("Web UI disabled");

  if (registry_value_exists(regKey, "StartupWithWindows"))
  {
    l.config->addBlock("launcher")->setBool("startup_with_windows", true);
    registry_remove_value(regKey, "StartupWithWindows");
  }

  logdbg("Launching Kyload");
  l.session = start_account_session();
  const std::string bundle = (resources / "ca-bundle.crt").str();
  get_ca_bundle_path(nullptr, 0, bundle.c_str());
  // The package master of the settings is trusted with the same bundle.
  const std::string kypmaster =
    KyUrl::getHost(cdn_config_url(l.services.service(KYPMASTER_HOST_KEY, DEFAULT_KYPMASTER_HOST)));
  const char *const kypmasterHosts[] = {kypmaster.c_str()};
  get_ca_bundle_path(kypmasterHosts, 1, bundle.c_str());
  l.loader = create_download_loader();
  const DataBlock *services = l.appProperties.getBlockByName(SERVICES_BLOCK);
  StatSender &sender = get_stat_sender();
  sender.configure(l.props.appId.str(),
    services ? services->getStr(STATS_SERVER_KEY, DEFAULT_STATS_SERVER) : DEFAULT_STATS_SERVER,
    services ? services->getInt(STATS_PORT_KEY, DEFAULT_STATS_PORT) : DEFAULT_STATS_PORT);
  sender.setReadyHook([](StatSender &s) { count_crashes_of_earlier_runs(s); });
  if (!sender.init())
  {
    logdbg("Couldn't start the stat sender");
    return refuse(LAUNCHER_EXIT_FAILED);
  }
  set_app_stat_sender(&sender);
  l.project = std::make_unique<DownloaderProject>(l.services);
  l.services.downloaderProject = l.project.get();
  return true;
}

void shutdown_application_layer(bool save)
{
  AppLayer &l = layer();
  logdbg("Application layer shutdown started");
  LauncherAppProperties &p = l.props;
  if (p.justUpdate && app_exit_code != LAUNCHER_EXIT_OK)
  {
    // Nothing runs after a failed update.
    p.afterExitExecutable.clear();
    p.afterExitParameters.clear();
  }
  // The status page reads the worker's project: it stops before the project can go.
  if (is_status_web_server_running())
    stop_status_web_server();
  bool worker_left = false;
  if (l.project && !stop_downloader_worker(*l.project, 1000))
  {
    // A thread that would not end still uses the worker, the loader and the session: they are
    // left to the process's exit rather than freed under it.
    worker_left = true;
    (void)l.project.release();
    l.services.downloaderProject = nullptr;
    l.loader = nullptr;
    l.session = nullptr;
  }
  release_download_loader(l.loader);
  l.loader = nullptr;
  logdbg("Kyload has been freed");
  l.services.downloaderProject = nullptr;
  l.project.reset();
  release_account_session(l.session);
  l.session = nullptr;
  // The HTTP requests' threads (finished ones are reaped only at the next start) end and are
  // joined with the download service, not left to the process's end, which the launcher
  // reaches without running static destructors. A worker left running may still use them.
  if (!worker_left)
    kyvane2Shutdown();
  logdbg("Kyvane2 has been freed");

  if (l.config)
  {
    if (save)
    {
      logdbg("Saving config");
      if (!l.configUnreadable && !l.deferred && !l.config->saveToTextFile(l.configPath.c_str()))
        logdbg("Couldn't save config to %s", l.configPath);
    }
    l.services.configBlk = nullptr;
    l.config.reset();
  }

  set_launcher_file_manager(nullptr);
  l.files.reset();
  set_crash_report_watchdog(nullptr);
  {
    std::lock_guard<std::mutex> g(watchdog_lock);
    l.services.watchdog = nullptr;
    l.watchdog.reset();
  }

  if (!p.afterExitExecutable.empty())
  {
    const std::string viewer = get_viewer_id(), token = get_onetime_token();
    std::string params = p.afterExitParameters;
    if (!viewer.empty() && !token.empty())
    {
      if (!params.empty())
        params += ' ';
      params.append("-rqx_user_id ").append(viewer).append(" -rqx_token ").append(token);
    }
    std::vector<std::string> pieces;
    split_text(params.c_str(), pieces, ' ');
    logdbg("Running executable after app shutdown: \"%s %s\"", p.afterExitExecutable.str(),
      KyStr::joinWithChar(mask_secret_arguments(pieces), ' '));
    restart_requested = false;
    const std::string exe = p.afterExitExecutable.str();
    p.afterExitExecutable.clear(); // runs once, also when shutdown is reached again
    os::shell_execute(exe.c_str(), params.c_str(), nullptr);
  }

  get_stat_sender().shutdown();
  set_app_stat_sender(nullptr);
  // Last: a launcher started again after this one finds the lock free.
  release_single_instance();
  logdbg("Application layer shutdown finished");
}

LauncherServices &application_services() { return layer().services; }
void ping_application_watchdog()
{
  std::lock_guard<std::mutex> g(watchdog_lock);
  if (KyWatchdog *w = layer().watchdog.get())
    w->ping();
}
void set_watchdog_timing(int timeout_ticks, int tick_ms)
{
  watchdog_timeout = timeout_ticks > 0 ? timeout_ticks : WATCHDOG_TIMEOUT_SECONDS;
  watchdog_tick = tick_ms > 0 ? tick_ms : WATCHDOG_TICK_MS;
}
void set_display_scale_source(DisplayScaleSource source) { display_scale = source ? source : default_display_scale; }

bool read_launcher_properties_file(const char *blk_path, const char *text_path, LauncherPropertiesFile &out)
{
  DataBlock blk;
  if (!blk_path || !blk.load(blk_path))
  {
    logdbg("Couldn't read or parse %s", blk_path ? blk_path : "");
    return false;
  }
  out.width = blk.getInt("width", 900);
  out.height = blk.getInt("height", 700);
  out.mac = blk.getStr("mac", "");
  std::string text;
  if (!text_path || !KyFile::readFile(text_path, text))
  {
    logdbg("Couldn't read %s", text_path ? text_path : "");
    return false;
  }
  out.text = KyStr::trim(text);
  return true;
}
