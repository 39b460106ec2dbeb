// The script runner as people and the other tests use it: its command line, the corpus
// table (each script's output and errors), closure streams written and run again, and
// mutated scripts run under the sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "support/corpus.h"
#include "support/process.h"

namespace
{
const std::string runner = BRINSEL_RUNNER;

ProcessResult brinsel(const std::vector<std::string> &args, const std::string &input = "")
{
  std::vector<std::string> argv{runner};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, input);
}

std::string temp_path(const std::string &name)
{
  const char *tmp = getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/brinsel_test_" + std::to_string(getpid()) + "_" + name;
}

// The compiler's corpus and the standard library's, which the table runs alike.
std::vector<CorpusScript> runner_corpus()
{
  std::vector<CorpusScript> all = load_corpus();
  std::vector<CorpusScript> stdlib = load_corpus(std::string(VX_SOURCE_ROOT) + "/prog/1stPartyLibs/brinsel/stdlib/tests/corpus");
  all.insert(all.end(), stdlib.begin(), stdlib.end());
  return all;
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
      std::string probe = "try { local probe = " + expr + "; print(probe != null ? \"yes\" : \"no\") } catch (e) { print(\"no\") }";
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
      EXPECT_EQ(from_stream.out, from_source.out) << s.name;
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
    ProcessResult r = brinsel({s.path});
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
    if (s.compile_error() || !needs_met(s))
      continue;
    ASSERT_EQ(brinsel({"-o", stream, s.path}).exit_code, 0) << s.name;
    ProcessResult r = brinsel({stream});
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

// Mutated scripts run in the sanitizer build: each must end with status 0 or 1 (a script
// error), never a crash or a sanitizer report. A mutant that loops for ever is stopped by
// its time limit, which is no failure: that is the script's doing.
TEST(Runner, MutatedScriptsRunWithoutCrashing)
{
  std::vector<CorpusScript> corpus = load_corpus();
  const int per_script = 60;
  std::vector<std::string> mutants;
  for (size_t i = 0; i < corpus.size(); i++)
    for (int k = 0; k < per_script; k++)
      mutants.push_back(mutate(corpus[i].source, 7777u + i * 1000003u + (uint64_t)k));

  const std::vector<std::string> env = {"ASAN_OPTIONS=exitcode=86:detect_leaks=1", "UBSAN_OPTIONS=exitcode=87"};
  const auto budget = std::chrono::seconds(45);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0}, ran{0}, stopped{0};
  std::mutex m;
  std::vector<std::string> failures;
  auto worker = [&] {
    for (size_t i; (i = next++) < mutants.size();)
    {
      if (std::chrono::steady_clock::now() - start > budget)
        return;
      ProcessResult r = run_process({runner, "-"}, mutants[i], 2, env);
      ran++;
      if (r.timed_out)
      {
        stopped++;
        continue;
      }
      if (r.exit_code != 0 && r.exit_code != 1)
      {
        std::lock_guard<std::mutex> l(m);
        failures.push_back("status " + std::to_string(r.exit_code) + " signal " + std::to_string(r.signal) + "\n" +
                           r.err.substr(0, 2000) + "\nsource:\n" + mutants[i]);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back(worker);
  for (std::thread &t : threads)
    t.join();
  printf("mutants run: %zu of %zu (%zu stopped by the time limit)\n", ran.load(), mutants.size(), stopped.load());
  EXPECT_GE(ran.load(), mutants.size() / 4) << "the time budget ran out early";
  for (const std::string &f : failures)
    ADD_FAILURE() << f;
}
} // namespace
