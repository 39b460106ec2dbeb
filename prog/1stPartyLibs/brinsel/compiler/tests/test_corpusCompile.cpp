// The corpus through the compiler alone: every script compiles (or fails with its expected
// message), its closure stream read back gives the same prototypes, and a few thousand
// mutated scripts compile or fail cleanly in bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "internal/bsCompiler.h"
#include <bsListing.h>
#include <bsclosure.h>
#include <bstable.h>

#include "support/compileFixture.h"
#include "support/corpus.h"

namespace
{
struct MemStream
{
  std::string data;
  size_t pos = 0;
  static BSInteger write(BSUserPointer up, BSUserPointer p, BSInteger size)
  {
    ((MemStream *)up)->data.append((const char *)p, (size_t)size);
    return size;
  }
  static BSInteger read(BSUserPointer up, BSUserPointer p, BSInteger size)
  {
    MemStream *m = (MemStream *)up;
    if (m->data.size() - m->pos < (size_t)size)
      return -1;
    memcpy(p, m->data.data() + m->pos, (size_t)size);
    m->pos += (size_t)size;
    return size;
  }
};

// The listing without what a closure stream does not carry (docstrings).
std::string stream_listing(const BSFunctionProto *f)
{
  std::string all = bs_listing(f), out;
  size_t start = 0;
  while (start < all.size())
  {
    size_t end = all.find('\n', start);
    std::string line = all.substr(start, end - start + 1);
    if (line.find("docstring ") == std::string::npos)
      out += line;
    start = end + 1;
  }
  return out;
}

TEST(CorpusCompile, EveryScriptCompilesOrFailsAsExpected)
{
  std::vector<CorpusScript> corpus = load_corpus();
  ASSERT_GT(corpus.size(), 20u);
  CompileFixture vmf;
  for (const CorpusScript &s : corpus)
  {
    CompileOutcome r = vmf.compile(s.source, s.name.c_str());
    if (s.compile_error())
    {
      ASSERT_FALSE(r.ok) << s.name;
      for (const std::string &line : s.expected_err)
      {
        // Expected lines use the runner's report form; the message is the part after "error ".
        size_t at = line.find("error ");
        if (at != std::string::npos)
        {
          EXPECT_EQ(r.error, line.substr(at + 6)) << s.name;
        }
        size_t l = line.find("line = (");
        if (l != std::string::npos)
        {
          EXPECT_EQ(r.line, atoi(line.c_str() + l + 8)) << s.name;
        }
      }
    }
    else
      EXPECT_TRUE(r.ok) << s.name << ": " << r.error << " at line " << r.line;
  }
}

TEST(CorpusCompile, ClosureStreamsGiveBackTheSamePrototypes)
{
  CompileFixture vmf;
  int checked = 0;
  for (const CorpusScript &s : load_corpus())
  {
    CompileOutcome r = vmf.compile(s.source, s.name.c_str());
    if (!r.ok)
      continue;
    BSWeakRef *root = bs_table(vmf.vm->_roottable)->GetWeakRef(vmf.ss->_pools, OT_TABLE);
    BSObjectPtr closure(BSClosure::Create(vmf.ss, r.proto._val.proto, root));
    MemStream m;
    ASSERT_TRUE(bs_closure(closure)->Save(vmf.vm, &m, &MemStream::write)) << s.name;
    BSObjectPtr loaded;
    // The loader checks every register, literal, jump and count against the prototype.
    ASSERT_TRUE(BSClosure::Load(vmf.vm, &m, &MemStream::read, loaded)) << s.name << ": " << bs_stringval(vmf.vm->_lasterror);
    EXPECT_EQ(stream_listing(bs_closure(loaded)->_function), stream_listing(r.main())) << s.name;
    checked++;
  }
  EXPECT_GT(checked, 20);
}

// Fails the whole run (with the source in hand) when one compilation does not come back.
class Watchdog
{
public:
  explicit Watchdog(std::chrono::seconds limit) : _thread([this, limit] { watch(limit); }) {}
  ~Watchdog()
  {
    {
      std::lock_guard<std::mutex> l(_m);
      _done = true;
    }
    _cv.notify_all();
    _thread.join();
  }
  void current(const std::string &src)
  {
    std::lock_guard<std::mutex> l(_m);
    _current = src;
  }

private:
  void watch(std::chrono::seconds limit)
  {
    std::unique_lock<std::mutex> l(_m);
    if (_cv.wait_for(l, limit, [this] { return _done; }))
      return;
    fprintf(stderr, "compilation did not finish in time; the source was:\n%s\n", _current.c_str());
    abort();
  }
  std::mutex _m;
  std::condition_variable _cv;
  bool _done = false;
  std::string _current;
  std::thread _thread;
};

TEST(CorpusCompile, MutatedScriptsCompileOrFailCleanly)
{
  std::vector<CorpusScript> corpus = load_corpus();
  // BRINSEL_MUTANTS raises the count for a longer search by hand; CI keeps it short.
  const char *env = getenv("BRINSEL_MUTANTS");
  const int per_script = env ? atoi(env) : 200;
  const uint64_t seed_base = getenv("BRINSEL_MUTANT_SEED") ? strtoull(getenv("BRINSEL_MUTANT_SEED"), nullptr, 10) : 0;
  int compiled = 0, failed = 0;
  double slowest = 0;
  {
    Watchdog dog(std::chrono::seconds(60 + per_script));
    CompileFixture vmf;
    for (size_t i = 0; i < corpus.size(); i++)
      for (int k = 0; k < per_script; k++)
      {
        std::string src = mutate(corpus[i].source, seed_base + i * 1000003u + (uint64_t)k);
        dog.current(src);
        auto t0 = std::chrono::steady_clock::now();
        CompileOutcome r = vmf.compile(src, "mutant.brn");
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        slowest = std::max(slowest, secs);
        if (r.ok)
        {
          // What compiles must also pass the closure-stream loader's checks of every
          // register, literal, jump and count.
          compiled++;
          BSWeakRef *root = bs_table(vmf.vm->_roottable)->GetWeakRef(vmf.ss->_pools, OT_TABLE);
          BSObjectPtr closure(BSClosure::Create(vmf.ss, r.proto._val.proto, root));
          MemStream m;
          BSObjectPtr loaded;
          ASSERT_TRUE(bs_closure(closure)->Save(vmf.vm, &m, &MemStream::write));
          ASSERT_TRUE(BSClosure::Load(vmf.vm, &m, &MemStream::read, loaded))
            << bs_stringval(vmf.vm->_lasterror) << "\nsource:\n"
            << src;
        }
        else
        {
          failed++;
          EXPECT_FALSE(r.error.empty());
          EXPECT_LE(r.error.size(), 255u);
          EXPECT_EQ(r.handled, r.error);
        }
      }
  }
  printf("mutants: %d compiled, %d refused, slowest %.3f s\n", compiled, failed, slowest);
  EXPECT_EQ(compiled + failed, (int)corpus.size() * per_script);
  EXPECT_GT(failed, 0);
}
} // namespace
