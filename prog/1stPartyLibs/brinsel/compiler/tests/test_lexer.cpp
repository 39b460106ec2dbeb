// The lexer on its own: token streams, numbers, strings and escapes, directives, the
// interpolated-string rewrite, positions, and every lexical error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/bsLexer.h"

#include "support/compileFixture.h"

namespace
{
// Runs source text through BSLexer and compares the tokens, rendered as one string, with the
// expected text. lex_all sets up a lexer over a StringReader and hands each token to describe
// before asking for the next, because a token's value lives in the lexer's own fields. Lexical
// errors leave the lexer as LexError, and lex_error turns them into their message. The table tests
// go through these helpers, while the tests for positions and for bad reader values call Init and
// Lex themselves.
struct LexError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// Scanning ends at the first error: the exception leaves Init or Lex and the half-used lexer is
// dropped with it.
void throw_error(void *, const char *message) { throw LexError(message); }

class LexerTest : public ::testing::Test
{
protected:
  // The lexers are built on this fixture's string pools, so they must not outlive it.
  CompileFixture vmf;

  // The whole token stream as text, each token followed by a space: identifiers as id:x,
  // numbers as int:n / float:f, strings as str:"..", keywords as kw:x, directives as
  // dir:x, docstrings as doc:"..", operators and punctuation as written.
  std::string lex_all(const std::string &src, BSLexer *keep = nullptr)
  {
    // A caller passes keep when it wants to question the lexer after the run.
    BSLexer local(vmf.ss->_pools);
    BSLexer &lex = keep ? *keep : local;
    // The reader lives only as long as this call. A kept lexer can still be asked for names, but
    // needs another Init before it reads more tokens.
    StringReader reader{&src};
    lex.Init(vmf.ss, &StringReader::read, &reader, throw_error, nullptr);
    std::string out;
    // Token 0 marks the end of the input and is not described, so an empty source gives an empty
    // string.
    for (int64_t t; (t = lex.Lex()) != 0;)
      out += describe(lex, t) + " ";
    return out;
  }

  // The message of the lexical error the source raises ("" when it lexes cleanly).
  std::string lex_error(const std::string &src)
  {
    try
    {
      lex_all(src);
    }
    catch (const LexError &e)
    {
      return e.what();
    }
    return "";
  }

  static std::string describe(BSLexer &lex, int64_t t)
  {
    switch (t)
    {
      case TK_IDENTIFIER: return std::string("id:") + lex.svalue;
      case TK_INTEGER: return "int:" + std::to_string(lex.nvalue);
      case TK_FLOAT:
      {
        char buf[32];
        // %g drops trailing zeros, so 1e5 reads float:100000 and 2.5E-1 reads float:0.25.
        snprintf(buf, sizeof(buf), "float:%g", (double)lex.fvalue);
        return buf;
      }
      // The length is taken from the lexer because a literal may hold zero bytes: the source
      // "a\0b" must give three characters, where a plain C string would stop after one.
      case TK_STRING_LITERAL: return "str:\"" + std::string(lex.svalue, (size_t)lex.LongStrLen()) + "\"";
      case TK_DOCSTRING: return "doc:\"" + std::string(lex.svalue, (size_t)lex.LongStrLen()) + "\"";
      case TK_DIRECTIVE: return std::string("dir:") + lex.svalue;
      case TK_EQ: return "==";
      case TK_NE: return "!=";
      case TK_LE: return "<=";
      case TK_GE: return ">=";
      case TK_AND: return "&&";
      case TK_OR: return "||";
      case TK_NEWSLOT: return "<-";
      case TK_PLUSEQ: return "+=";
      case TK_MINUSEQ: return "-=";
      case TK_MULEQ: return "*=";
      case TK_DIVEQ: return "/=";
      case TK_MODEQ: return "%=";
      case TK_SHIFTL: return "<<";
      case TK_SHIFTR: return ">>";
      case TK_USHIFTR: return ">>>";
      case TK_DOUBLE_COLON: return "::";
      case TK_PLUSPLUS: return "++";
      case TK_MINUSMINUS: return "--";
      case TK_3WAYSCMP: return "<=>";
      case TK_VARPARAMS: return "...";
      case TK_SAFE_DOT: return "?.";
      case TK_SAFE_INDEX: return "?[";
      case TK_NULL_COALESCE: return "??";
      case TK_SAFE_CALL: return "?(";
      default:
        // A token below 256 is the character itself, including bytes above 127 that belong to no
        // other token.
        if (t < 256)
          return std::string(1, (char)t);
        // Tok2Str gives null for a token that is no keyword. The "?" then shows up as a readable
        // mismatch, where adding a null pointer to the string would be undefined.
        const char *kw = lex.Tok2Str(t);
        return std::string("kw:") + (kw ? kw : "?");
    }
  }
};

struct TokenCase
{
  const char *src;
  const char *tokens;
};

TEST_F(LexerTest, TokenStreams)
{
  // Operators take the longest match: a<-b holds one <- and not a less-than and a minus, and >>>
  // wins over >>. Names work alike, so whilex is an identifier although it starts with a keyword.
  const TokenCase cases[] = {
    {"", ""}, {"a+b", "id:a + id:b "}, {"whilex while _x9", "id:whilex kw:while id:_x9 "},
    {"a==b!=c<=d>=e&&f||g", "id:a == id:b != id:c <= id:d >= id:e && id:f || id:g "},
    {"a<-b<<c<=>d<e", "id:a <- id:b << id:c <=> id:d < id:e "}, {"a>>>b>>c>=d>e", "id:a >>> id:b >> id:c >= id:d > id:e "},
    {"a+=1 a-=1 a*=1 a/=1 a%=1 a++ a--",
      "id:a += int:1 id:a -= int:1 id:a *= int:1 id:a /= int:1 id:a %= int:1 id:a ++ id:a -- "},
    {"::x a?.b a?[0] a??b f?(1) a?b:c",
      ":: id:x id:a ?. id:b id:a ?[ int:0 ] id:a ?? id:b id:f ?( int:1 ) id:a ? id:b : id:c "},
    {"(),;[]^{}~!%&*|=.", "( ) , ; [ ] ^ { } ~ ! % & * | = . "}, {"... @ \\ `", "... @ \\ ` "},
    {"a // comment\nb /* block\n */ c", "id:a id:b id:c "}, {"a /= b / c", "id:a /= id:b / id:c "},
    {"constructor this base", "kw:constructor kw:this kw:base "},
    {"global const enum static rawcall", "kw:global kw:const kw:enum kw:static kw:rawcall "},
    {"\xe9x", "\xe9 id:x "}, // a byte above 127 is no letter in the C locale
  };
  for (const TokenCase &c : cases)
    EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << c.src;
}

TEST_F(LexerTest, EveryKeywordMapsBothWays)
{
  // Written out by hand, so a keyword added to the lexer is covered only once it is added here
  // too.
  const char *words[] = {"while", "do", "if", "else", "break", "continue", "return", "null", "function", "local", "for",
    "foreach", "in", "typeof", "base", "delete", "try", "catch", "throw", "clone", "yield", "resume", "switch", "case",
    "default", "this", "class", "extends", "constructor", "instanceof", "true", "false", "static", "enum", "const",
    "__LINE__", "__FILE__", "rawcall", "global"};
  // A word the lexer does not know as a keyword would come back as id: and fail.
  for (const char *w : words)
    EXPECT_EQ(lex_all(w), std::string("kw:") + w + " ");
  BSLexer lex(vmf.ss->_pools);
  // The empty source yields no tokens; the call is there to run Init on the lexer before its
  // keyword names are looked up.
  lex_all("", &lex);
  EXPECT_STREQ(lex.Tok2Str(TK_GLOBAL), "global");
  EXPECT_STREQ(lex.Tok2Str(TK_WHILE), "while");
  EXPECT_EQ(lex.Tok2Str(TK_IDENTIFIER), nullptr);
}

TEST_F(LexerTest, Numbers)
{
  // Hex digits fill the 64 bits as they are, so sixteen F digits give -1. A leading 0 means octal:
  // 017 is 1*8+7 = 15. 1.2.3 is swallowed as one token whose value stops at the second dot.
  // Character constants are signed bytes, hence -1 for '\xff'.
  const TokenCase cases[] = {
    {"0x", "int:0 "},
    {"0xff 0XfF", "int:255 int:255 "},
    {"0xFFFFFFFFFFFFFFFF", "int:-1 "},
    {"0 0.5 00 017", "int:0 float:0.5 int:0 int:15 "},
    {"1.e5 1e5 2.5E-1 3e+2", "float:100000 float:100000 float:0.25 float:300 "},
    {"12abc", "int:12 id:abc "},
    {"1.2.3", "float:1.2 "},
    // a dot followed by a name ends the number and is the next token (65.tochar())
    {"65.tochar() 2.9.x 1._a 1. 1.e5", "int:65 . id:tochar ( ) float:2.9 . id:x int:1 . id:_a float:1 float:100000 "},
    {"18446744073709551617", "int:1 "}, // wraps modulo 2^64 without an error
    {"9223372036854775807", "int:9223372036854775807 "},
    {"'a' '\\n' '\\xff' '\\0'", "int:97 int:10 int:-1 int:0 "},
  };
  for (const TokenCase &c : cases)
    EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << c.src;
}

TEST_F(LexerTest, Strings)
{
  const TokenCase cases[] = {
    {"\"a\\tb\\\\c\\\"d\\'e\"", "str:\"a\tb\\c\"d'e\" "},
    {"\"\\a\\b\\f\\n\\r\\v\"", "str:\"\a\b\f\n\r\v\" "},
    {"\"\\x41\\x4g\"", "str:\"A\x04g\" "},
    {"\"\\u00e9\\u20AC\\U0001F600\"", "str:\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\" "},
    {"\"\\u41\"", "str:\"A\" "},
    {"\"\\U00110000x\"", "str:\"x\" "}, // beyond the code point range: nothing appended
    {"@\"a\"\"b\"", "str:\"a\"b\" "},
    {"@\"a\\nb\"", "str:\"a\\nb\" "},
    {"@\"line1\nline2\"", "str:\"line1\nline2\" "},
    {"@@\"the doc\"", "doc:\"the doc\" "},
    {"@@xdoc\"", "doc:\"doc\" "}, // the character after @@ is taken as the opening quote
    {"'\"'", "int:34 "},
  };
  for (const TokenCase &c : cases)
    EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << c.src;

  // A zero byte from an escape stays in the literal; its length comes from the buffer.
  EXPECT_EQ(lex_all("\"a\\0b\""), std::string("str:\"a\0b\" ", 10));
}

TEST_F(LexerTest, Directives)
{
  EXPECT_EQ(lex_all("#pos:3:7 x"), "dir:pos:3:7 id:x ");
  EXPECT_EQ(lex_all("# strict"), "dir: strict "); // the character after # always belongs to it
  EXPECT_EQ(lex_all("#default:no-plus-concat\n"), "dir:default:no-plus-concat ");
  // A semicolon ends the directive and is not part of it, so it comes out as the next token.
  EXPECT_EQ(lex_all("#strict-bool;"), "dir:strict-bool ; ");
}

TEST_F(LexerTest, InterpolatedStringsBecomeJoinedPieces)
{
  // The literal becomes a concat call on an empty string, with each expression in parentheses so
  // that it stays one argument. The pos directives carry source positions: the column of the
  // expression's opening brace, and at the end that of the closing quote. In the second row,
  // counting from 0 at the opening quote, the braces are at 5 and 14 and the closing quote at 17.
  // A literal without expressions stays a plain string, still followed by its position.
  const TokenCase cases[] = {
    {"$\"x\"", "str:\"x\" dir:pos:1:2 "},
    {"$\"sum {a+b} of {n}\"",
      "str:\"\" . id:concat ( str:\"sum \" , ( dir:pos:1:5 id:a + id:b ) , str:\" of \" , ( dir:pos:1:14 id:n ) ) "
      "dir:pos:1:17 "},
    {"$\"{a}\"", "str:\"\" . id:concat ( ( dir:pos:1:1 id:a ) ) dir:pos:1:4 "},
    // Escaped braces are literal text; they are never placeholders of anything.
    {"$\"\\{a\\} {0}\"", "str:\"\" . id:concat ( str:\"{a} \" , ( dir:pos:1:7 int:0 ) ) dir:pos:1:10 "},
    // Quoted text inside an expression may hold braces.
    {"$\"{f(\"}\")}\"", "str:\"\" . id:concat ( ( dir:pos:1:1 id:f ( str:\"}\" ) ) ) dir:pos:1:9 "},
    {"$\"{t[\"a\"]}!\"", "str:\"\" . id:concat ( ( dir:pos:1:1 id:t [ str:\"a\" ] ) , str:\"!\" ) dir:pos:1:10 "},
    {"$\"{ {a=1}.a }\"", "str:\"\" . id:concat ( ( dir:pos:1:1 { id:a = int:1 } . id:a ) ) dir:pos:1:12 "},
    // An escaped backslash does not escape the closing quote.
    {"$\"a\\\\\" b", "str:\"a\\\" dir:pos:1:4 id:b "},
    {"$\"q\\\"{x}\"", "str:\"\" . id:concat ( str:\"q\"\" , ( dir:pos:1:4 id:x ) ) dir:pos:1:7 "},
    {"$\"a\"$\"b\"", "str:\"a\" dir:pos:1:2 str:\"b\" dir:pos:1:19 "},
  };
  for (const TokenCase &c : cases)
    EXPECT_EQ(lex_all(c.src), c.tokens) << "source: " << c.src;
}

TEST_F(LexerTest, LinesColumnsAndTheNewlineToken)
{
  // Driven by hand, because the position fields have to be read between one token and the next.
  BSLexer lex(vmf.ss->_pools);
  std::string src = "ab\n+ c";
  StringReader reader{&src};
  lex.Init(vmf.ss, &StringReader::read, &reader, throw_error, nullptr);
  EXPECT_EQ(lex.currentcolumn, 0);
  EXPECT_EQ(lex.Lex(), TK_IDENTIFIER);
  // -1 stands for no token before this one.
  EXPECT_EQ(lex.prevtoken, -1);
  EXPECT_EQ(lex.Lex(), '+');
  EXPECT_EQ(lex.prevtoken, BS_TOKEN_NEWLINE); // the line break between them shows
  EXPECT_EQ(lex.currentline, 2);
  EXPECT_EQ(lex.currentcolumn, 2);
  EXPECT_EQ(lex.lasttokenline, 1); // the line on which the token before ended
  EXPECT_EQ(lex.Lex(), TK_IDENTIFIER);
  EXPECT_EQ(lex.prevtoken, '+');
  EXPECT_EQ(lex.Lex(), 0);
  // The end shows both as token 0 and in this flag.
  EXPECT_EQ(lex.reached_eof, 1);
}

struct ErrorCase
{
  const char *src;
  const char *message;
};

TEST_F(LexerTest, EveryLexicalError)
{
  const ErrorCase cases[] = {
    {"/* never closed", "missing \"*/\" in comment"},
    {"#", "error parsing directive"},
    {"\"", "error parsing the string"},
    {"@\"", "error parsing the string"},
    {"@@", "error parsing docstring"},
    {"a..b", "invalid token '..'"},
    {"a \f b", "unexpected character(control)"},
    {"a \v b", "unexpected character(control)"},
    {"\"ab\ncd\"", "newline in a constant"},
    {"\"\\q\"", "unrecognised escaper char"},
    {"\"\\", "unrecognised escaper char"},
    {"\"\\xg\"", "hexadecimal number expected"},
    {"\"abc", "unfinished string"},
    {"''", "empty constant"},
    {"'ab'", "constant too long"},
    {"'\\u00e9'", "constant too long"},
    {"0x11111111111111111", "too many digits for an Hex number"},
    {"08", "invalid octal number"},
    {"0178", "invalid octal number"},
    {"1e", "exponent expected"},
    {"1e+", "exponent expected"},
    {"$\"{$\"x\"}\"", "recursion in reader macro"},
    {"$x", "expected string"},
    {"$\"{a}}\"", "in brace order"},
    {"$\"{(a}\"", "in brace order"},
    {"$\"{a // c}\"", "comments inside interpolated string are not supported"},
    {"$\"{a /* c */}\"", "comments inside interpolated string are not supported"},
    {"$\"abc {x", "unfinished string"},
    {"$\"abc", "unfinished string"},
  };
  for (const ErrorCase &c : cases)
    EXPECT_EQ(lex_error(c.src), c.message) << "source: " << c.src;
  EXPECT_EQ(lex_error("$\"a // b\""), ""); // outside the braces it is plain text
  // Sixteen hex digits are exactly 64 bits and pass; the row with one digit more is the error.
  EXPECT_EQ(lex_error("0x1111111111111111"), "");
}

TEST_F(LexerTest, ReaderValuesOf256OrMoreAreInvalidCharacters)
{
  struct BadReader
  {
    int n = 0;
    static BSInteger read(BSUserPointer up)
    {
      BadReader *r = (BadReader *)up;
      // The first call gives a valid character and later ones 300. Cut down to a byte, 300 would
      // be 44, a comma, and pass unnoticed.
      return r->n++ == 0 ? 'a' : 300;
    }
  };
  for (int first = 0; first < 2; first++)
  {
    BadReader r;
    // Starting the count at 1 skips the 'a', so the very first read already returns 300.
    r.n = first ? 1 : 0; // the very first character, or a later one
    BSLexer lex(vmf.ss->_pools);
    try
    {
      // Init is inside the try as well, so the test holds whether the bad value is met there or in
      // Lex.
      lex.Init(vmf.ss, &BadReader::read, &r, throw_error, nullptr);
      lex.Lex();
      // Reached only when neither call threw.
      ADD_FAILURE() << "no error";
    }
    catch (const LexError &e)
    {
      EXPECT_STREQ(e.what(), "Invalid character");
    }
  }
}
} // namespace
