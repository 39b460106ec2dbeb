#pragma once
// Brinsel lexer: turns source bytes, read one at a time through a reader callback, into
// tokens for the compiler. Interpolated strings are rewritten into ordinary source text and
// lexed from there (a reader macro).

#include <cstdint>

#include <bsstate.h>
#include <bstable.h>

enum BSToken : int64_t
{
  TK_IDENTIFIER = 258,
  TK_STRING_LITERAL = 259,
  TK_INTEGER = 260,
  TK_FLOAT = 261,
  TK_BASE = 262,
  TK_DELETE = 263,
  TK_EQ = 264,
  TK_NE = 265,
  TK_LE = 266,
  TK_GE = 267,
  TK_SWITCH = 268,
  TK_ARROW = 269,
  TK_AND = 270,
  TK_OR = 271,
  TK_IF = 272,
  TK_ELSE = 273,
  TK_WHILE = 274,
  TK_BREAK = 275,
  TK_FOR = 276,
  TK_DO = 277,
  TK_NULL = 278,
  TK_FOREACH = 279,
  TK_IN = 280,
  TK_NEWSLOT = 281,
  TK_MODULO = 282,
  TK_LOCAL = 283,
  TK_CLONE = 284,
  TK_FUNCTION = 285,
  TK_RETURN = 286,
  TK_TYPEOF = 287,
  TK_UMINUS = 288,
  TK_PLUSEQ = 289,
  TK_MINUSEQ = 290,
  TK_CONTINUE = 291,
  TK_YIELD = 292,
  TK_TRY = 293,
  TK_CATCH = 294,
  TK_THROW = 295,
  TK_SHIFTL = 296,
  TK_SHIFTR = 297,
  TK_RESUME = 298,
  TK_DOUBLE_COLON = 299,
  TK_CASE = 300,
  TK_DEFAULT = 301,
  TK_THIS = 302,
  TK_PLUSPLUS = 303,
  TK_MINUSMINUS = 304,
  TK_3WAYSCMP = 305,
  TK_USHIFTR = 306,
  TK_CLASS = 307,
  TK_EXTENDS = 308,
  TK_CONSTRUCTOR = 310,
  TK_INSTANCEOF = 311,
  TK_VARPARAMS = 312,
  TK___LINE__ = 313,
  TK___FILE__ = 314,
  TK_TRUE = 315,
  TK_FALSE = 316,
  TK_MULEQ = 317,
  TK_DIVEQ = 318,
  TK_MODEQ = 319,
  TK_ATTR_OPEN = 320,
  TK_ATTR_CLOSE = 321,
  TK_STATIC = 322,
  TK_ENUM = 323,
  TK_CONST = 324,
  TK_RAWCALL = 325,
  TK_SAFE_DOT = 326,
  TK_SAFE_INDEX = 327,
  TK_NULL_COALESCE = 328,
  TK_SAFE_CALL = 329,
  TK_DOCSTRING = 330,
  TK_GLOBAL = 331,
  TK_DIRECTIVE = 332,
  TK_INTERPOLATED_STRING = 333,
};

// The newline pseudo-token the lexer leaves in curtoken/prevtoken when it crosses a line end.
constexpr int64_t BS_TOKEN_NEWLINE = 10;

// Receives every lexical error; never returns (the compiler leaves the compilation).
typedef void (*BSLexErrorFunc)(void *target, const char *message);

// A growable byte buffer over the VM's pools; emptied by resizing to 0, keeping its storage.
typedef BSVector<uint8_t> BSLexBuffer;

class BSLexer
{
public:
  // The buffers allocate from the pools of the shared state the lexer will serve.
  explicit BSLexer(BSAllocPools *pools);
  ~BSLexer();
  BSLexer(const BSLexer &) = delete;
  BSLexer &operator=(const BSLexer &) = delete;

  void Init(BSSharedState *ss, BSLEXREADFUNC rg, void *up, BSLexErrorFunc efunc, void *ed);
  int64_t Lex();
  // Text of the keyword whose token is tok, or null.
  const char *Tok2Str(int64_t tok);
  // Length of the text in svalue (string literals may hold zero bytes).
  int64_t LongStrLen() const { return (int64_t)longstr.size() - 1; }

  struct Macro
  {
    uint8_t active = 0;
    BSLEXREADFUNC saved_readf = nullptr;
    void *saved_up = nullptr;
    uint8_t saved_char = 0;
    BSLexBuffer text;
    BSLexBuffer params;
    int64_t pos = 0;

    explicit Macro(BSAllocPools *pools) : text(pools), params(pools) {}
  };

  int64_t curtoken = 0;
  BSObjectPtr keywords;
  int64_t reached_eof = 0;
  Macro macro;
  int64_t prevtoken = -1;
  int64_t currentline = 1;
  int64_t lasttokenline = 1;
  int64_t currentcolumn = 0;
  const char *svalue = nullptr;
  int64_t nvalue = 0;
  float fvalue = 0.f;
  BSLEXREADFUNC readf = nullptr;
  void *up = nullptr;
  uint8_t currdata = 0;
  BSSharedState *sharedstate = nullptr;
  BSLexBuffer longstr;
  BSLexErrorFunc errfunc = nullptr;
  void *errtarget = nullptr;
  // A number ended at a dot that starts a member access: the dot is the next token.
  bool pending_dot = false;

private:
  [[noreturn]] void Error(const char *message);
  void Next();
  void ReadChar();
  int64_t LexSingleToken();
  int64_t SetToken(int64_t tok);
  int64_t Follow(int second, int64_t tok, int64_t otherwise);
  int64_t ReadDirective();
  int64_t ReadString(int delimiter, bool verbatim);
  int64_t ReadNumber();
  int64_t ReadID();
  int64_t GetIDType(const char *text, int64_t len);
  uint64_t ProcessStringHexEscape(int maxdigits);
  void ExpandInterpolatedString();
  void AppendPosDirective(BSLexBuffer &buf);
  void TerminateLongStr();
  const char *LongStrText() const;
  static BSInteger ReadMacroChar(BSUserPointer lexer);
};
