// The text reader's source observer: where each block and parameter of a text starts (after
// comments, blanks, quoted names and several statements on a line), where a syntax error stops
// the read, and that the observer is the loading thread's own and silent when unset.
#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Collects the observer's reports for the checks below. Each block or parameter report pushes to
// items and files together, so files[i] names the file of items[i]; errors keep the file name
// inside their own text instead.
struct Recorder : DataBlock::ISourceObserver
{
  struct Item
  {
    std::string what; // a block's name, or "block.param"
    int line, column;
  };
  void onBlockRead(const DataBlock &blk, const char *file, int line, int column) override
  {
    items.push_back({blk.getBlockName(), line, column});
    files.push_back(file ? file : "");
  }
  void onParamRead(const DataBlock &blk, int index, const char *file, int line, int column) override
  {
    const char *owner = blk.getBlockName();
    // The owner's name may be null, and it then counts as empty: a top-level parameter a is
    // recorded as ".a", one inside panel as "panel.id".
    items.push_back({std::string(owner ? owner : "") + "." + blk.getParamName(index), line, column});
    files.push_back(file ? file : "");
  }
  void onSyntaxError(const char *file, int line, int column, const char *message) override
  {
    errors.push_back({std::string(file ? file : "") + ": " + message, line, column});
  }
  std::vector<Item> items, errors;
  std::vector<std::string> files;
};

// Sets the observer for one scope and puts the former one back at its end. The member is
// initialised before the constructor's body runs, so it takes the old pointer and not o.
struct Listen
{
  explicit Listen(DataBlock::ISourceObserver *o) : saved(DataBlock::sourceObserver) { DataBlock::sourceObserver = o; }
  ~Listen() { DataBlock::sourceObserver = saved; }
  DataBlock::ISourceObserver *saved;
};

// Loads with two global switches changed for this one call and then restored. With the fatal
// switch off a syntax error comes back as false, and the untyped switch lets the first test's
// text="hi" through. The old values are read first, since nothing else remembers them.
bool load(DataBlock &b, const std::string &text, const char *name = "skin.blk")
{
  bool fatal = DataBlock::fatalOnLoadError, untyped = DataBlock::allowUntypedParams;
  DataBlock::fatalOnLoadError = false;
  DataBlock::allowUntypedParams = true;
  bool ok = b.loadFromText(text.c_str(), int(text.size()), name);
  DataBlock::fatalOnLoadError = fatal;
  DataBlock::allowUntypedParams = untyped;
  return ok;
}
} // namespace

TEST(BlkSourceObserver, BlocksAndParametersWhereTheyStart)
{
  Recorder r;
  DataBlock b;
  {
    Listen l(&r);
    ASSERT_TRUE(load(b, "// a comment\n"
                        "a:i=1\n"
                        "/* two\n lines */ panel {\n"
                        "  id:t=\"p\"; \"odd name\":t=\"x\"\n"
                        "\tlabel { text=\"hi\" }\n"
                        "}\n"));
  }
  struct Want
  {
    const char *what;
    int line, column;
  } want[] = {{".a", 2, 1}, {"panel", 4, 11}, {"panel.id", 5, 3}, {"panel.odd name", 5, 13}, {"label", 6, 2},
    {"label.text", 6, 10}};
  // Must stop the test on a mismatch, as the loop below indexes want by the number of recorded
  // items.
  ASSERT_EQ(r.items.size(), sizeof(want) / sizeof(want[0]));
  for (size_t i = 0; i < r.items.size(); i++)
  {
    EXPECT_EQ(r.items[i].what, want[i].what);
    EXPECT_EQ(r.items[i].line, want[i].line) << want[i].what;
    EXPECT_EQ(r.items[i].column, want[i].column) << want[i].what;
    EXPECT_EQ(r.files[i], "skin.blk");
  }
  EXPECT_TRUE(r.errors.empty());
}

TEST(BlkSourceObserver, SyntaxErrorsWithTheirPlace)
{
  struct Case
  {
    const char *text;
    int line;
    const char *message;
  } cases[] = {
    {"a {\n  b:t=\"open\n}\n", 2, "unclosed string"},
    {"a {\n  b:t=\"x\"\n", 4, "unexpected EOF"}, // the end of the text counts as a line of its own
    {"a { }\n}\n", 2, "unexpected '}' in top block"},
    {"a {\n  b:q=1\n}\n", 2, "unknown type"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    Recorder r;
    DataBlock b;
    {
      Listen l(&r);
      EXPECT_FALSE(load(b, c.text));
    }
    ASSERT_EQ(r.errors.size(), 1u) << "one report: the read stops there";
    EXPECT_EQ(r.errors[0].what, std::string("skin.blk: ") + c.message);
    EXPECT_EQ(r.errors[0].line, c.line);
    EXPECT_GE(r.errors[0].column, 1);
  }
}

TEST(BlkSourceObserver, EachThreadHasItsOwnAndNoneByDefault)
{
  EXPECT_EQ(DataBlock::sourceObserver, nullptr);
  Recorder mine;
  Listen l(&mine);
  // Starts as a non-null pointer, so that nullptr after the join can only come from the other
  // thread's own read. It is compared after the join, so the two threads never touch it at once.
  DataBlock::ISourceObserver *seen = &mine;
  std::thread other([&] {
    seen = DataBlock::sourceObserver;
    DataBlock b;
    EXPECT_TRUE(load(b, "x {\n  y:i=1\n}\n"));
  });
  other.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_TRUE(mine.items.empty()) << "another thread's load is not heard";
}
