// The script runner as people and the other tests use it: its command line, the corpus
// table (each script's output and errors), closure streams written and run again, and
// mutated scripts run under the sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <brinsel.h>
#include <csignal>
#include <sys/wait.h>

#include "support/corpus.h"
#include "support/process.h"

namespace
{
const std::string runner = BRINSEL_RUNNER;

ProcessResult brinsel(const std::vector<std::string> &args, const std::string &input = "", double timeout_s = 30)
{
  std::vector<std::string> argv{runner};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, input, timeout_s);
}

std::string temp_path(const std::string &name)
{
  const char *tmp = getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/brinsel_test_" + std::to_string(getpid()) + "_" + name;
}

// The compiler's corpus and the standard library's and the engine bindings', which the table
// runs alike.
std::vector<CorpusScript> runner_corpus()
{
  std::vector<CorpusScript> all = load_corpus();
  for (const char *dir : {"/prog/1stPartyLibs/brinsel/stdlib/tests/corpus",
         "/prog/gameLibs/brinsel/bindBrinsel/tests/corpus", "/prog/gameLibs/brinsel/bsModules/tests/corpus"})
  {
    std::vector<CorpusScript> more = load_corpus(std::string(VX_SOURCE_ROOT) + dir);
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

// The runner's options for a script (NAME.args, one a line, before the script): an option
// naming a file beside the script is given that file's path.
std::vector<std::string> script_options(const CorpusScript &s)
{
  std::vector<std::string> opts;
  std::string dir = s.path.substr(0, s.path.rfind('/') + 1);
  std::string text = read_file(s.path.substr(0, s.path.size() - 4) + ".args");
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line.empty())
      continue;
    if (line[0] != '-' && access((dir + line).c_str(), F_OK) == 0)
      line = dir + line;
    opts.push_back(line);
  }
  return opts;
}

std::vector<std::string> with_options(const CorpusScript &s, const std::string &script)
{
  std::vector<std::string> args = script_options(s);
  args.push_back(script);
  return args;
}

// Whether the library offers every value the script needs (asked once per expression).
bool needs_met(const CorpusScript &s)
{
  static std::map<std::string, bool> known;
  for (const std::string &expr : s.needs)
  {
    auto it = known.find(expr);
    if (it == known.end())
    {
      std::string probe =
        "try { local probe = " + expr + "; print(probe != null ? \"yes\" : \"no\") } catch (e) { print(\"no\") }";
      it = known.emplace(expr, brinsel({"-"}, probe).out == "yes").first;
    }
    if (!it->second)
      return false;
  }
  return true;
}

// stderr must hold every expected line (as a substring).
void expect_err_lines(const ProcessResult &r, const CorpusScript &s)
{
  for (const std::string &line : s.expected_err)
    EXPECT_NE(r.err.find(line), std::string::npos) << s.name << ": stderr lacks [" << line << "]:\n" << r.err;
}

TEST(Runner, CommandLine)
{
  EXPECT_EQ(brinsel({"--bogus"}).exit_code, 2);
  EXPECT_EQ(brinsel({"-o"}).exit_code, 2);
  ProcessResult missing = brinsel({"-p", "/nonexistent/script.brn"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("cannot open /nonexistent/script.brn"), std::string::npos);

  // Source from standard input, with or without "-".
  EXPECT_EQ(brinsel({"-p"}, "local a = 1\n").exit_code, 0);
  ProcessResult bad = brinsel({"-p", "-"}, "local a =\n");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "stdin line = (2) column = (1) : error expression expected\n");
  // A zero byte in the source is an invalid character, not the end of the source.
  EXPECT_EQ(brinsel({"-p"}, std::string("local a = 1\0 local b = 2", 24)).err,
    "stdin line = (1) column = (10) : error Invalid character\n");

  ProcessResult dump = brinsel({"--dump"}, "local a = 1\n");
  EXPECT_EQ(dump.exit_code, 0);
  EXPECT_NE(dump.out.find("function \"__main__\""), std::string::npos);
  EXPECT_NE(dump.out.find("LOAD_INT 2 1 0 0"), std::string::npos);
}

TEST(Runner, CompileOnlyOverTheCorpus)
{
  std::vector<CorpusScript> corpus = load_corpus();
  ASSERT_GT(corpus.size(), 20u);
  for (const CorpusScript &s : corpus)
  {
    ProcessResult r = brinsel({"-p", s.path});
    if (s.compile_error())
    {
      EXPECT_EQ(r.exit_code, 1) << s.name;
      EXPECT_EQ(r.out, "") << s.name;
      expect_err_lines(r, s);
    }
    else
    {
      EXPECT_EQ(r.exit_code, 0) << s.name << ": " << r.err;
      EXPECT_EQ(r.err, "") << s.name;
    }
  }
}

TEST(Runner, ClosureStreamsDumpLikeTheirSource)
{
  std::string stream = temp_path("dump.bnut");
  for (const CorpusScript &s : load_corpus())
  {
    if (s.compile_error())
      continue;
    ASSERT_EQ(brinsel({"-o", stream, s.path}).exit_code, 0) << s.name;
    ProcessResult from_stream = brinsel({"--dump", stream});
    ASSERT_EQ(from_stream.exit_code, 0) << s.name << ": " << from_stream.err;
    ProcessResult from_source = brinsel({"--dump", s.path});
    // Docstrings are the one thing a stream does not carry.
    if (from_source.out.find("docstring ") == std::string::npos)
    {
      EXPECT_EQ(from_stream.out, from_source.out) << s.name;
    }
  }
  unlink(stream.c_str());
  // A damaged stream is refused, not run.
  FILE *f = fopen(stream.c_str(), "wb");
  fputs("\xFA\xFARISB garbage", f);
  fclose(f);
  ProcessResult bad = brinsel({"--dump", stream});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("invalid or corrupted closure stream"), std::string::npos) << bad.err;
  unlink(stream.c_str());
}

TEST(Runner, CorpusTable)
{
  std::vector<std::string> waiting;
  for (const CorpusScript &s : runner_corpus())
  {
    if (!needs_met(s))
    {
      waiting.push_back(s.name);
      continue;
    }
    ProcessResult r = brinsel(with_options(s, s.path));
    EXPECT_FALSE(r.timed_out) << s.name;
    EXPECT_EQ(r.out, s.expected_out) << s.name << "\nstderr:\n" << r.err;
    if (s.expected_err.empty())
    {
      EXPECT_EQ(r.exit_code, 0) << s.name << ": " << r.err;
      EXPECT_EQ(r.err, "") << s.name;
    }
    else
    {
      EXPECT_EQ(r.exit_code, 1) << s.name;
      expect_err_lines(r, s);
    }
  }
  for (const std::string &n : waiting)
    printf("not run yet, the library lacks what it needs: %s\n", n.c_str());
}

TEST(Runner, ClosureStreamsRunLikeTheirSource)
{
  std::string stream = temp_path("run.bnut");
  for (const CorpusScript &s : runner_corpus())
  {
    if (s.compile_error() || !needs_met(s) || !s.stream_ok)
      continue;
    ASSERT_EQ(brinsel({"-o", stream, s.path}).exit_code, 0) << s.name;
    ProcessResult r = brinsel(with_options(s, stream));
    EXPECT_EQ(r.out, s.expected_out) << s.name;
    EXPECT_EQ(r.exit_code, s.expected_err.empty() ? 0 : 1) << s.name;
  }
  unlink(stream.c_str());
}

TEST(Runner, ArgumentsReachVargv)
{
  ProcessResult r = brinsel({"-", "one", "two"}, "foreach (a in vargv) print(a + \"\\n\")");
  EXPECT_EQ(r.out, "one\ntwo\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Long chains of each object kind: traced by the collector while alive, freed when dropped
// (or collected, for a ring), and freed again when the script ends with one alive. Each link
// holds the next, so a release or a trace that followed the links on the native stack would
// overflow it long before the end.
TEST(Runner, LongObjectChainsAreTracedAndFreed)
{
  struct Chain
  {
    const char *kind;
    int links;
    const char *build; // function build(n), answering the head of a chain of n links
  };
  const Chain chains[] = {
    {"table", 1000000, "function build(n) { local t = null; for (local i = 0; i < n; i++) t = {next = t}; return t }"},
    {"array", 1000000, "function build(n) { local a = null; for (local i = 0; i < n; i++) a = [a]; return a }"},
    {"closure", 1000000,
      "function link(prev) { return function() { return prev } }\n"
      "function build(n) { local f = null; for (local i = 0; i < n; i++) f = link(f); return f }"},
    {"instance", 1000000,
      "class Node { next = null; constructor(n) { next = n } }\n"
      "function build(n) { local t = null; for (local i = 0; i < n; i++) t = Node(t); return t }"},
    // each class copies its base's member table, so fewer of them keep the test's memory low
    {"class", 200000,
      "function build(n) { local c = class {}; for (local i = 0; i < n; i++) c = class extends c {}; return c }"},
    {"generator", 1000000,
      "function gen(prev) { yield prev }\n"
      "function build(n) { local g = null; for (local i = 0; i < n; i++) g = gen(g); return g }"},
    {"delegate", 1000000,
      "function build(n) { local head = {}, last = head\n"
      "  for (local i = 0; i < n; i++) { local d = {}; last.setdelegate(d); last = d }\n"
      "  return head }"},
    // the last link points back at the first: only the collector frees it
    {"ring", 1000000,
      "function build(n) { local head = {}, t = head; for (local i = 0; i < n; i++) t = {next = t}\n"
      "  head.next <- t; return head }"},
  };
  // two at a time: under the sanitizer each script holds a few hundred MiB
  std::vector<ProcessResult> results(std::size(chains));
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < std::size(chains);)
    {
      std::string script = std::string(chains[i].build) + "\nlocal n = " + std::to_string(chains[i].links) +
                           "\nlocal head = build(n)\n"
                           "collectgarbage()\n"
                           "head = null\n"
                           "collectgarbage()\n"
                           "print(\"freed\\n\")\n"
                           "head = build(n)\n"
                           "print(\"built again\\n\")\n";
      results[i] = brinsel({"-"}, script, 120);
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  for (size_t i = 0; i < std::size(chains); i++)
  {
    const ProcessResult &r = results[i];
    EXPECT_EQ(r.signal, 0) << chains[i].kind << ": ended by a signal\n" << r.err;
    EXPECT_FALSE(r.timed_out) << chains[i].kind;
    EXPECT_EQ(r.exit_code, 0) << chains[i].kind << "\n" << r.err;
    EXPECT_EQ(r.out, "freed\nbuilt again\n") << chains[i].kind;
    EXPECT_EQ(r.err, "") << chains[i].kind;
  }
}

// A script that recurses until the stack is full reports the error through the error
// handler, with the innermost and outermost frames of its call stack and the number left out
// between them; recursion through threads ends in the native-depth error instead of
// overflowing the native stack.
TEST(Runner, DeepRecursionIsReportedWithABoundedCallStack)
{
  struct Case
  {
    const char *name;
    const char *script;
    const char *error;
    bool frames_left_out;
  };
  const Case cases[] = {
    {"call on the left of +", "function f() { return f() + 1 }\nf()\n", "stack overflow", true},
    {"call on the right of +", "function f() { return 1 + f() }\nf()\n", "stack overflow", true},
    {"through threads", "function f() { local t = newthread(f); t.call() }\nf()\n", "Native stack overflow", false},
  };
  for (const Case &c : cases)
  {
    ProcessResult r = brinsel({"-"}, c.script, 120);
    EXPECT_EQ(r.signal, 0) << c.name << ": ended by a signal";
    EXPECT_EQ(r.exit_code, 1) << c.name;
    std::string report = std::string("\nAN ERROR HAS OCCURRED [") + c.error + "]\n\nCALLSTACK\n";
    size_t at = r.err.find(report);
    ASSERT_NE(at, std::string::npos) << c.name << ":\n" << r.err.substr(0, 2000);
    // the first report's call stack
    size_t end = r.err.find("\nLOCALS\n", at);
    ASSERT_NE(end, std::string::npos) << c.name;
    std::string stack = r.err.substr(at + report.size(), end - at - report.size());
    size_t lines = std::count(stack.begin(), stack.end(), '\n');
    EXPECT_LE(lines, 31u) << c.name << ":\n" << stack;
    EXPECT_EQ(stack.rfind("*FUNCTION [f()] stdin line [1]\n", 0), 0u) << c.name << ":\n" << stack;
    size_t left = stack.find("*... ");
    if (!c.frames_left_out)
    {
      EXPECT_EQ(left, std::string::npos) << c.name << ":\n" << stack;
      continue;
    }
    ASSERT_NE(left, std::string::npos) << c.name << ":\n" << stack;
    // 20 innermost frames, the count, 10 outermost ending in the main function
    EXPECT_EQ(std::count(stack.begin(), stack.begin() + long(left), '\n'), 20) << c.name;
    long omitted = atol(stack.c_str() + left + 5);
    EXPECT_GT(omitted, 100000) << c.name << ":\n" << stack;
    EXPECT_NE(stack.find(" frames left out ...\n", left), std::string::npos) << c.name;
    EXPECT_EQ(lines, 31u) << c.name;
    const std::string last = "*FUNCTION [__main__()] stdin line [2]\n";
    EXPECT_EQ(stack.substr(stack.size() - last.size()), last) << c.name << ":\n" << stack;
  }
}

// Compiles and runs one script in this process, printing nothing (no print function);
// true when it ran without an error.
bool run_in_process(const std::string &src)
{
  HBRINSELVM v = bs_open(1024);
  bool ok = false;
  if (bs_compilebuffer(v, src.data(), (BSInteger)src.size(), "mutant.brn", BSFalse) == BS_OK)
  {
    bs_pushroottable(v);
    ok = bs_call(v, 1, BSFalse, BSFalse) == BS_OK;
  }
  bs_close(v);
  return ok;
}

// How each script of a batch ended.
enum class Outcome
{
  Ran,      // ran, or ended with a script error
  TimedOut, // stopped by its one-second limit
  Crashed,  // a signal or a sanitizer report
};

// Runs the scripts in child processes of this test, many per child (a fork per script
// costs more than the scripts): before each script the child reports its index through a
// pipe and arms a one-second alarm, so when a child dies, the script it died in is known,
// and the next child goes on after it.
std::vector<Outcome> run_batch(const std::vector<std::string> &scripts, std::chrono::seconds budget)
{
  std::vector<Outcome> out;
  const auto start = std::chrono::steady_clock::now();
  size_t next = 0;
  while (next < scripts.size() && std::chrono::steady_clock::now() - start < budget)
  {
    int fds[2];
    if (pipe(fds) != 0)
      break;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
    {
      close(fds[0]);
      for (size_t i = next; i < scripts.size(); i++)
      {
        uint32_t idx = (uint32_t)i;
        if (write(fds[1], &idx, sizeof(idx)) != sizeof(idx))
          _exit(3);
        alarm(1);
        run_in_process(scripts[i]);
        alarm(0);
      }
      _exit(0);
    }
    close(fds[1]);
    size_t last = next;
    bool started = false;
    uint32_t idx;
    while (read(fds[0], &idx, sizeof(idx)) == sizeof(idx))
    {
      for (; started && last < idx; last++)
        out.push_back(Outcome::Ran);
      last = idx;
      started = true;
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!started)
      break;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
      out.push_back(Outcome::Ran); // the last one finished too
      next = scripts.size();
    }
    else
    {
      out.push_back(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? Outcome::TimedOut : Outcome::Crashed);
      next = last + 1;
    }
  }
  return out;
}

// Mutated scripts run in the sanitizer build: each ends by running or with a script error,
// never a crash or a sanitizer report. A mutant that loops for ever is stopped by its time
// limit, which is no failure: that is the script's doing.
TEST(Runner, MutatedScriptsRunWithoutCrashing)
{
  setenv("ASAN_OPTIONS", "exitcode=86", 1);
  setenv("UBSAN_OPTIONS", "exitcode=87", 1);
  // The time limit and the crash report themselves work.
  std::vector<Outcome> self = run_batch({"print(1)", "while (true) {}", "throw 1", "x = 1 / 0"}, std::chrono::seconds(20));
  ASSERT_EQ(self.size(), 4u);
  EXPECT_EQ(self[0], Outcome::Ran);
  EXPECT_EQ(self[1], Outcome::TimedOut);
  EXPECT_EQ(self[2], Outcome::Ran);
  EXPECT_EQ(self[3], Outcome::Ran);

  // BRINSEL_MUTANTS and BRINSEL_MUTANT_SEED widen the search by hand; CI keeps it short.
  std::vector<CorpusScript> corpus = load_corpus();
  const int per_script = getenv("BRINSEL_MUTANTS") ? atoi(getenv("BRINSEL_MUTANTS")) : 200;
  const uint64_t seed = getenv("BRINSEL_MUTANT_SEED") ? strtoull(getenv("BRINSEL_MUTANT_SEED"), nullptr, 10) : 7777;
  std::vector<std::string> mutants;
  for (size_t i = 0; i < corpus.size(); i++)
    for (int k = 0; k < per_script; k++)
      mutants.push_back(mutate(corpus[i].source, seed + i * 1000003u + (uint64_t)k));
  std::vector<Outcome> outcomes = run_batch(mutants, std::chrono::seconds(getenv("BRINSEL_MUTANTS") ? 3600 : 40));
  size_t stopped = 0;
  for (size_t i = 0; i < outcomes.size(); i++)
  {
    if (outcomes[i] == Outcome::TimedOut)
      stopped++;
    if (outcomes[i] == Outcome::Crashed)
      ADD_FAILURE() << "crashed on mutant " << i << ":\n" << mutants[i];
  }
  printf("mutants run: %zu of %zu (%zu stopped by the time limit)\n", outcomes.size(), mutants.size(), stopped);
  EXPECT_GE(outcomes.size(), mutants.size() / 2) << "the time budget ran out early";
}
} // namespace
