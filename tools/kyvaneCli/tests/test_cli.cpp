// The command-line driver against the fake services: what it prints and returns, with secrets
// read from standard input and kept out of its output.

#include <vxTempDir.h>
#include <DemoServices.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn, so the children see
// the environment as SetUpTestSuite left it.
extern char **environ;

namespace
{
struct CliRun
{
  // Stays -1 when the spawn fails and is also set for a child ended by a signal, so neither can
  // pass for an exit code.
  int status = -1;
  std::string output; // standard output and error
};

// The tests share one directory and one running set of services, so accounts and packages added by
// one test are still there for the next. Each test adds what it needs itself.
class CliTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // Done before the first spawn, because the children inherit these variables and a proxy set on
    // the machine must not come between them and the local services.
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(v);
    tmp = new VxTempDir;
    dir = tmp->path();
    services = new demo::Services;
    ASSERT_TRUE(services->start(dir)) << services->error();
  }
  static void TearDownTestSuite()
  {
    // The services go first, since they were started inside the directory that tmp owns.
    delete services;
    delete tmp;
  }

  // kyvaneCli with the fake's hosts and CA, then args; input is its standard input.
  CliRun cli(const std::vector<std::string> &args, const std::string &input = std::string())
  {
    std::vector<std::string> argv = {KYVANE_CLI, "--services", services->host(), "--ca", services->caFile()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string in = dir + "/stdin", out = dir + "/stdout";
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // child opens it. Without input the file is empty and a read meets end of file instead of
    // waiting on a terminal.
    std::ofstream(in, std::ios::binary) << input;
    std::vector<char *> raw;
    // These pointers lead into the strings of argv, which must not change or go away until the
    // spawn has returned.
    for (std::string &a : argv)
      raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of descriptor 1. Both descriptors then share one file offset, so
    // errors and normal output follow each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    CliRun run;
    pid_t pid;
    if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0)
    {
      int status = 0;
      // A signal can interrupt the wait; only that case is tried again.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
      {}
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream o(out, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
    return run;
  }
  static bool has(const CliRun &r, const std::string &text) { return r.output.find(text) != std::string::npos; }

  static VxTempDir *tmp;
  static std::string dir;
  static demo::Services *services;
};

VxTempDir *CliTest::tmp = nullptr;
std::string CliTest::dir;
demo::Services *CliTest::services = nullptr;
} // namespace

TEST_F(CliTest, TheGameUpdateRoad)
{
  // Three versions keep the answers apart: 2.0 under the empty name, 2.1 under production-rc and
  // 1.9 installed, so a printed version shows which one was read.
  const std::string kyp = services->addPackage("game", "", "2.0");
  services->addPackage("game", "production-rc", "2.1");
  std::filesystem::create_directories(dir + "/install");
  std::ofstream(dir + "/install/game.kyp", std::ios::binary) << demo::makeKyp("game", "1.9");
  const std::string saved = dir + "/new.kyp";
  const CliRun r = cli({"getVersion", "game", "production-rc", "then", "checkVersion", dir + "/install", "game", "then",
    "getKypVersion", dir + "/install", "game", "then", "getKyp", "game", "--out", saved, "then", "checkNewerKyp",
    dir + "/install", "game"});
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char *line : {"getVersion: code 0 OK\n  version: 2.1\n", "checkVersion: code 0 OK\n  differs: yes\n",
         "getKypVersion: code 0 OK\n  version: 1.9\n", "checkNewerKyp: code 0 OK\n"})
    EXPECT_TRUE(has(r, line)) << line << "\n" << r.output;
  EXPECT_TRUE(has(r, "getKyp: code 0 OK\n  size: " + std::to_string(kyp.size()) + "\n  saved: " + saved)) << r.output;
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kyp);

  // The first command fails and the second still runs and reports, yet the exit status is 1.
  const CliRun missing = cli({"--async", "getKyp", "nothing", "then", "getVersion", "game"});
  EXPECT_EQ(missing.status, 1) << missing.output;
  EXPECT_TRUE(has(missing, "getKyp: code 5 NOITEM")) << missing.output;
  EXPECT_TRUE(has(missing, "getVersion: code 0 OK\n  report: callback 26\n  version: 2.0\n")) << missing.output;
}

TEST_F(CliTest, SignInReadsSecretsFromStandardInputAndHidesThem)
{
  services->addAccount("alice", "pw-of-alice");
  services->addItem(demo::Item{"tank", "Tank", "https://pages.example/tank", "d", 5, false});
  // One process runs the whole chain, so the commands after login use its session, and the count
  // of 1 depends on the purchase before it.
  const CliRun r = cli({"login", "alice", "then", "state", "then", "getStoken", "then", "purchase", "tank", "then",
                         "purchCount", "tank", "then", "itemInfo", "tank", "then", "token"},
    "pw-of-alice\n");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char *line : {"login: code 0 OK\n", "state: 1\n", "getStoken: code 0 OK\n  stoken: [24 bytes]\n",
         "purchase: code 0 OK\n", "purchCount: code 0 OK\n  count: 1\n", "  token: [32 bytes]\n",
         "  item tank: title \"Tank\" price 5 flags 0 url https://pages.example/tank\n"})
    EXPECT_TRUE(has(r, line)) << line << "\n" << r.output;
  EXPECT_FALSE(has(r, "pw-of-alice"));

  const CliRun shown = cli({"--show-secrets", "login", "alice", "then", "token"}, "pw-of-alice\n");
  // The run above signed in as well, so the map may hold other tokens; one printed in full is
  // enough.
  const std::map<std::string, std::string> tokens = services->edit([](demo::Data &d) { return d.tokens; });
  bool found = false;
  for (const auto &t : tokens)
    found = found || has(shown, "  token: " + t.first + "\n");
  EXPECT_TRUE(found) << shown.output;
}

TEST_F(CliTest, FailuresAndMistakes)
{
  services->addAccount("bob", "right");
  // Exit status 1 means a command ran and failed, while 2 below means the command line itself was
  // not accepted.
  const CliRun wrong = cli({"login", "bob"}, "wrong\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(has(wrong, "login: code 3 LOGINERROR")) << wrong.output;
  const CliRun notSignedIn = cli({"getStoken"});
  EXPECT_TRUE(has(notSignedIn, "getStoken: code 4 NOTSIGNEDIN")) << notSignedIn.output;
  EXPECT_EQ(cli({"frobnicate"}).status, 2);
  EXPECT_EQ(cli({"getVersion"}).status, 2) << "a project is needed";
  EXPECT_EQ(cli({}).status, 2);
  // The word count is right here, so the refusal comes as the command's own result code.
  const CliRun bad = cli({"getVersion", "../etc"});
  EXPECT_TRUE(has(bad, "getVersion: code 2 BADARGUMENT")) << bad.output;
}
