// The demo services' swarm held to a rate, run as the program the demo runs: the CDN
// configuration names the tracker and, only without a rate, the HTTP seed; with a rate the
// seeder's upload and each HTTP seed request are held to it.
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace
{
// demo_services with a small swarm, stopped (SIGTERM, as the demo stops it) when it goes.
struct RunningServices
{
  pid_t pid = -1;
  int port = 0;
  std::string output;

  RunningServices(const VxTempDir &dir, const std::string &rate)
  {
    const std::string portFile = dir / "port", log = dir / "services.log";
    pid = fork();
    if (pid == 0)
    {
      const std::string cmd = std::string("exec '") + DEMO_SERVICES + "' --dir '" + dir.path() + "/services' --port-file '" +
                              portFile + "' --swarm g=1.0 --swarm-files 6 --swarm-bytes 200000" +
                              (rate.empty() ? "" : " --swarm-rate " + rate) + " >'" + log + "' 2>&1";
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600 && port == 0; i++)
    {
      std::ifstream in(portFile);
      in >> port;
      if (port == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    output = VxTempDir::read(log);
  }
  ~RunningServices()
  {
    if (pid > 0)
    {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};
} // namespace

TEST(SwarmRate, ARatedSwarmHoldsItsSeedersAndNamesNoHttpSeed)
{
  struct Case
  {
    const char *rate;
    bool httpSeedNamed;
    const char *nginxLimit;  // in the HTTP seed's configuration, or empty
    const char *aria2cLimit; // on the seeder's command line, or empty
  };
  const Case cases[] = {
    {"", true, "", ""},
    {"65536", false, "limit_rate 65536;", "--max-overall-upload-limit=65536"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string("rate '") + c.rate + "'");
    VxTempDir dir;
    RunningServices s(dir, c.rate);
    ASSERT_GT(s.port, 0) << s.output;
    const std::string ca = dir / "services/ca/ca.pem";
    const std::string conf =
      vxtest::command_output("curl -sS --max-time 20 --cacert '" + ca + "' 'https://127.0.0.1:" + std::to_string(s.port) +
                             "/launcher/cdn_conf.php?project=g'");
    EXPECT_NE(conf.find("\"status\":\"OK\""), std::string::npos) << conf;
    EXPECT_NE(conf.find("\"trackers\":[\"http://127.0.0.1:"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("\"seeds\"") != std::string::npos, c.httpSeedNamed) << conf;
    if (c.httpSeedNamed)
    {
      EXPECT_NE(conf.find("\"seeds\":[{\"tier\":1,"), std::string::npos) << conf;
    }

    const std::string nginx = VxTempDir::read(dir / "services/swarm/seed/nginx.conf");
    ASSERT_FALSE(nginx.empty());
    EXPECT_EQ(nginx.find("limit_rate") != std::string::npos, *c.nginxLimit != 0) << nginx;
    if (*c.nginxLimit)
    {
      EXPECT_NE(nginx.find(c.nginxLimit), std::string::npos) << nginx;
    }
    // The seeder of this run is the aria2c whose data folder is below this run's folder.
    const std::string seeder =
      vxtest::command_output("pgrep -a aria2c | grep -F -- '--dir=" + dir.path() + "/services/swarm'");
    ASSERT_FALSE(seeder.empty());
    EXPECT_EQ(seeder.find("--max-overall-upload-limit") != std::string::npos, *c.aria2cLimit != 0) << seeder;
    if (*c.aria2cLimit)
    {
      EXPECT_NE(seeder.find(c.aria2cLimit), std::string::npos) << seeder;
    }
  }
}
