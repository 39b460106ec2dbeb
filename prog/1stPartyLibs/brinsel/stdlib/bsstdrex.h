#pragma once
// The standard library's small regular-expression engine: a pattern compiles into an array
// of nodes that is matched with a one-node look-ahead instead of backtracking. Patterns and
// subjects are byte strings; classes follow the C library's classification.
#include <brinsel.h>

struct BSRex;

struct BSRexMatch
{
  const BSChar *begin; // null: nothing captured
  BSInteger len;
};

// A hostile pattern or subject cannot make one match or search run without end: after this
// many steps it gives up and reports no match. Groups nest at most this deep, and the
// matcher's own recursion is bounded the same way.
constexpr BSInteger BS_REX_MAX_STEPS = 5000000;
constexpr int BS_REX_MAX_NESTING = 200;
constexpr int BS_REX_MAX_DEPTH = 2000;

// The compiled pattern, or null with *error pointing at the message (a constant text).
BSRex *bsstd_rex_compile(BSAllocPools *pools, const BSChar *pattern, const BSChar **error);
void bsstd_rex_free(BSRex *exp);
// Whether the whole text matches.
BSBool bsstd_rex_match(BSRex *exp, const BSChar *text);
BSBool bsstd_rex_matchrange(BSRex *exp, const BSChar *begin, const BSChar *end);
// The first match in the text (up to its terminating zero) or in [begin, end).
BSBool bsstd_rex_search(BSRex *exp, const BSChar *text, const BSChar **out_begin, const BSChar **out_end);
BSBool bsstd_rex_searchrange(BSRex *exp, const BSChar *text_begin, const BSChar *text_end, const BSChar **out_begin,
  const BSChar **out_end);
BSInteger bsstd_rex_getsubexpcount(BSRex *exp);
BSBool bsstd_rex_getsubexp(BSRex *exp, BSInteger n, BSRexMatch *subexp);
// Whether the last match or search gave up at the step or depth bound.
BSBool bsstd_rex_aborted(BSRex *exp);
