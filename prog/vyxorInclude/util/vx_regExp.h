#pragma once
// The engine's regular expressions: a pattern with attribute letters ("g", "i", "m") is
// compiled into a byte program and matched against NUL-terminated byte strings by a
// backtracking interpreter that records the span of the whole match and of every group.
#include <stdint.h>

class RegExp
{
public:
  struct Match
  {
    int32_t start, end; // offsets into the subject; -1, -1 for a group that took no part
  };
  enum
  {
    ATTR_GLOBAL = 1,
    ATTR_IGNORE_CASE = 2,
    ATTR_MULTILINE = 4,
    ATTR_DOT_MATCHES_LF = 8,
  };
  // A hostile pattern cannot make one test run without end, as a match limit does: a test
  // has MAX_TEST_STEPS interpreter steps, and TEST_STEPS_PER_BYTE more for each byte of the
  // subject it may start at (so a long text is still searched to its end). When they are spent
  // the test gives up: it answers false, lastTestGaveUp() says so and the log names the pattern.
  static constexpr int64_t MAX_TEST_STEPS = 1'000'000;
  static constexpr int64_t TEST_STEPS_PER_BYTE = 8;
  // Group nesting deeper than this is a compile error (the parser and interpreter recurse).
  static constexpr int MAX_NESTING = 200;

  RegExp();
  ~RegExp();
  RegExp(const RegExp &) = delete;
  RegExp &operator=(const RegExp &) = delete;

  // Frees everything and returns to the constructed state.
  void clear();
  // True when the pattern compiled without errors (errors are logged). With borrow the
  // pattern text is the caller's and must outlive this object.
  bool compile(const char *pattern, const char *attributes = nullptr, int borrow = 0);
  bool test(const char *subject, int start_index = 0);

  // New strings on string_allocator (free them with string_allocator->free).
  char *replace(const char *format);
  char *replaceDollar(const char *format);
  static char *replaceDollarWith(const char *format, const char *subject, unsigned group_count, const Match *matches);
  static char *splice(const char *subject, const Match &span, const char *text);

  unsigned getGroupCount() const { return groupCount; }
  const Match *getMatches() const { return matches; }
  const Match &getMatch(unsigned i) const { return matches[i]; }
  int getAttributes() const { return attributes; }
  int getErrorCount() const { return errorCount; }
  // True when the last test gave up at the step budget.
  bool lastTestGaveUp() const { return gaveUp; }
  const char *getPattern() const { return pattern; }

private:
  unsigned groupCount = 0;
  Match *matches;
  const char *curPos = nullptr;
  const char *attemptStart = nullptr;
  const char *subject = nullptr;
  Match inlineMatch = {0, 0};
  int32_t borrowed = 0;
  const char *pattern = nullptr;
  char attrText[4] = {};
  int32_t errorCount = 0;
  int32_t attributes = 0;
  uint8_t *program = nullptr;
  uint32_t programLen = 0;
  unsigned matchCapacity = 1;
  bool gaveUp = false;

  friend struct RegExpCompiler;
  friend struct RegExpMatcher;
};
