// The window demo without a display, on this build: its own Xvfb, the demo account printed,
// the launcher laid out against the demo services, signed in by xdotool, screenshots of the
// window saved, and the window closed as a window manager closes it (exit status 0). No log
// and no file the demo leaves behind holds the password. With the launcher's skin in the
// build, the sign-in succeeds, the news page reaches the news list and the download moves.
// test labels: window tsan
#include <vxRunCommand.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string read_file(const fs::path &p)
{
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Width and height from a PNG's header; 0 x 0 when it is no PNG.
std::pair<int, int> png_size(const std::string &png)
{
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  auto be = [&](size_t at) {
    return int((uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]));
  };
  return {be(16), be(20)};
}
} // namespace

TEST(WindowDemo, UnderItsOwnXvfbSignsInSavesScreenshotsAndClosesTheLauncher)
{
  const std::string password = "Pw" + std::to_string(getpid()) + "x7Q";
  const fs::path demo = fs::path(VX_BINARY_ROOT) / "demo" / "window";
  const vxtest::CommandRun run = vxtest::run_command("env -u DISPLAY CI=true DEMO_PASSWORD=" + password +
                                                     " VX_DEMO_BUILD='" VX_BINARY_ROOT "' DEMO_PROGRESS_WAIT=30 "
                                                     "timeout 240 bash '" VX_SOURCE_ROOT "/tools/launcher-window-demo'");
  std::string log;
  if (fs::exists(demo / "logs"))
    for (const auto &e : fs::directory_iterator(demo / "logs"))
      log += read_file(e.path());
  ASSERT_EQ(run.status, 0) << run.out << "\n" << log;
  EXPECT_NE(run.out.find("the demo account: login \"demo\", password \"" + password + "\""), std::string::npos) << run.out;

  // The settings point at the services the demo started.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("demo services at https://localhost:([0-9]+)"))) << run.out;
  const std::string port = m[1];
  const std::string props = read_file(demo / "content/rivova/app_properties.blk");
  EXPECT_NE(props.find("loginHost:t=\"localhost:" + port + "\""), std::string::npos) << props;
  EXPECT_NE(props.find("kypmasterHost:t=\"localhost:" + port + "\""), std::string::npos) << props;
  const std::string config = read_file(demo / "launcher/Kalvorn.app/Contents/Resources/game/config.blk");
  EXPECT_NE(config.find("newsUrl:t=\"https://127.0.0.1:" + port + "/news.blk\""), std::string::npos) << config;
  EXPECT_NE(config.find("gameExecutable:t=\"" + (demo / "game/demoGame").string() + "\""), std::string::npos) << config;
  EXPECT_NE(config.find("project:t=\"kalvorn_demo\""), std::string::npos) << config;
  EXPECT_NE(config.find("downloadFolder:t=\"" + (demo / "install/kalvorn_demo").string() + "\""), std::string::npos)
    << config;
  EXPECT_EQ(read_file(demo / "launcher/Resources/ca-bundle.crt"), read_file(demo / "services/ca/ca.pem"));

  // Screenshots of the launcher's window, each named in the output.
  const std::vector<std::string> shots = {"1-sign-in", "2-sign-in-typed", "3-main-view", "4-download-progress",
    "5-download-later"};
  for (const std::string &name : shots)
  {
    const fs::path shot = demo / "screenshots" / (name + ".png");
    EXPECT_NE(run.out.find("screenshot " + shot.string()), std::string::npos) << run.out;
    EXPECT_EQ(png_size(read_file(shot)), std::make_pair(900, 700)) << shot;
  }

  // Closed through the window, as a window manager's close button asks.
  EXPECT_NE(log.find("main window close signal received!"), std::string::npos) << log;
  EXPECT_NE(log.find("Exit with code 0"), std::string::npos) << log;

  // The password was typed, never written down.
  EXPECT_EQ(log.find(password), std::string::npos);
  for (const auto &e : fs::recursive_directory_iterator(demo))
    if (e.is_regular_file() && e.file_size() < (64u << 20))
      EXPECT_EQ(read_file(e.path()).find(password), std::string::npos) << e.path();

  if (!fs::exists(VX_BINARY_ROOT "/launcher/client/vyxlauncher/contentStage/rivova/gui.blk"))
    GTEST_SKIP() << "the launcher's skin (gui.blk) is not in this build: sign-in, news and download not checked";
  EXPECT_NE(log.find("Sign-in succeeded"), std::string::npos) << log;
  EXPECT_NE(run.out.find("the launcher signed \"demo\" in"), std::string::npos) << run.out;
  EXPECT_NE(log.find("Setting element newsList content: newsItem"), std::string::npos) << log;
  EXPECT_NE(run.out.find("the news from the demo services went into the launcher's news list"), std::string::npos)
    << run.out;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("the download brought ([0-9]+) MiB"))) << run.out;
  EXPECT_GE(std::stoi(m[1]), 1) << run.out;
}
