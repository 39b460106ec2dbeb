// Prototypes (line and local lookups) and the closure stream: the exact byte layout, round
// trips, empty blocks, and streams that are cut, lie about their sizes or carry code that
// would reach outside its frame.
#include "bs_fixture.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bstable.h"
#include <string.h>
#include <string>
#include <vector>

namespace
{
BSObjectPtr I(BSInteger i) { return BSObjectPtr(i); }

// The two messages separate two outcomes: bytes that are present but wrong, and a source that ran
// out of bytes.
const char *const ERR_CORRUPT = "invalid or corrupted closure stream";
const char *const ERR_READ = "io error, read function failure, the origin stream could be corrupted/trucated";

// A byte sink and source that record the sizes they were called with.
struct Stream
{
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  size_t limit = SIZE_MAX; // bytes the reader may hand out
  std::vector<BSInteger> writes, reads;
  // The default -1 matches no call, because the number of recorded writes starts at 0.
  BSInteger failWriteAt = -1; // call number that writes short

  static BSInteger write(BSUserPointer up, BSUserPointer data, BSInteger size)
  {
    Stream *s = static_cast<Stream *>(up);
    // The number of recorded writes is the number of the current call, counted from 0. The failing
    // call is not recorded, so the count stays where it is and a further write would fail as well.
    if (BSInteger(s->writes.size()) == s->failWriteAt)
      return size - 1;
    s->writes.push_back(size);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    s->bytes.insert(s->bytes.end(), p, p + size);
    return size;
  }
  static BSInteger read(BSUserPointer up, BSUserPointer buffer, BSInteger size)
  {
    Stream *s = static_cast<Stream *>(up);
    s->reads.push_back(size);
    // Bytes left below both the end and the limit. Clamping pos first keeps the unsigned
    // subtraction from wrapping: with 40 bytes, limit 10 and pos 8 it gives 10 - 8 = 2, and with
    // pos 12 it gives 10 - 10 = 0.
    size_t avail = std::min(s->bytes.size(), s->limit) - std::min(s->pos, std::min(s->bytes.size(), s->limit));
    // A request past the end is served short, and the returned count is how the loader learns of
    // it.
    size_t n = std::min(avail, size_t(size));
    memcpy(buffer, s->bytes.data() + s->pos, n);
    s->pos += n;
    return BSInteger(n);
  }
};

// Builds a stream field by field, as the format lays it out.
struct Builder
{
  std::vector<uint8_t> b;
  // Copies values as they lie in memory, so numbers get the byte order of the machine running the
  // test.
  void raw(const void *p, size_t n) { b.insert(b.end(), (const uint8_t *)p, (const uint8_t *)p + n); }
  void u32(uint32_t x) { raw(&x, 4); }
  void i64(BSInteger x) { raw(&x, 8); }
  void part() { u32(BS_CLOSURESTREAM_PART); }
  void null() { u32(OT_NULL); }
  void integer(BSInteger x)
  {
    u32(OT_INTEGER);
    i64(x);
  }
  // A tag, an 8-byte length and the bytes without a terminator: "src.brn" takes 4 + 8 + 7 = 19
  // bytes.
  void string(const std::string &s)
  {
    u32(OT_STRING);
    i64(BSInteger(s.size()));
    raw(s.data(), s.size());
  }
  // Four 32-bit fields, 16 bytes in all, so the first prototype begins at offset 16.
  void head()
  {
    u32(BS_CLOSURESTREAM_HEAD);
    u32(1);
    u32(8);
    u32(4);
  }
  void tail() { u32(BS_CLOSURESTREAM_TAIL); }
};

// A one-instruction function ("return"), written with the counts it claims.
struct Mini
{
  // The counts are written as they stand and are not derived from code, so a test can claim more
  // than the stream holds.
  BSInteger ninstructions = 1;
  BSInteger nparameters = 1;
  BSInteger stacksize = 1;
  std::vector<BSInstruction> code = {BSInstruction(OP_RETURN, BS_NO_REGISTER)};
  // The order here is the format: names, features, eight counts, one marked section per count,
  // then the frame size and the closing fields. Changing it breaks the tests that load these bytes
  // or compare them with a save.
  void write(Builder &w) const
  {
    w.part();
    w.string("src.brn");
    w.null();
    w.part();
    w.i64(0x11); // features
    // Parameters are the second count, instructions the seventh and nested functions the eighth.
    // The others are 0, so their sections consist of the marker alone.
    for (BSInteger n :
      {BSInteger(0), nparameters, BSInteger(0), BSInteger(0), BSInteger(0), BSInteger(0), ninstructions, BSInteger(0)})
      w.i64(n);
    w.part(); // literals
    w.part();
    // At most four names are written, whatever the count claims. A count of 2^50 thus gives a
    // short stream in which the reader meets the next section marker where it expects a fifth
    // name; a negative count writes none.
    for (BSInteger i = 0; i < std::min<BSInteger>(nparameters, 4); i++)
      w.string(i == 0 ? "this" : "p");
    w.part(); // outers
    w.part(); // locals
    w.part(); // lines
    w.part(); // defaults
    w.part();
    // Writes 8 bytes for each instruction really in code, regardless of ninstructions.
    w.raw(code.data(), code.size() * 8);
    w.part(); // nested
    // Frame size and closing fields stand after the nested functions, so with nesting they follow
    // the whole body of the inner function.
    w.i64(stacksize);
    uint8_t gen = 0;
    w.raw(&gen, 1);
    w.i64(0);
  }
};

// With the default Mini this is a stream that Load accepts; the tests then alter one thing in it.
std::vector<uint8_t> mini_stream(const Mini &m = Mini())
{
  Builder w;
  w.head();
  m.write(w);
  w.tail();
  return w.b;
}

class BsStreamTest : public BsVMTest
{
protected:
  // Loads the bytes; on failure the message, on success "".
  std::string load(const std::vector<uint8_t> &bytes, BSObjectPtr *out = nullptr, Stream *used = nullptr)
  {
    Stream s;
    s.bytes = bytes;
    // The integer 42 is a marker: if a failed load wrote to ret, its type would no longer be
    // integer.
    BSObjectPtr ret(BSInteger(42));
    bool ok = BSClosure::Load(v, &s, Stream::read, ret);
    // Hands back the whole stream state, so the caller can check how far the reader got and which
    // sizes it asked for.
    if (used)
      *used = s;
    if (!ok)
    {
      EXPECT_EQ(ret._type, OT_INTEGER) << "a failed load changed the out handle";
      return v->_lasterror._type == OT_STRING ? bs_stringval(v->_lasterror) : "?";
    }
    if (out)
      *out = ret;
    return "";
  }
  // The stream is recorded through used when the caller wants the individual write sizes.
  std::vector<uint8_t> save(BSClosure *c, Stream *used = nullptr)
  {
    Stream s;
    EXPECT_TRUE(c->Save(v, &s, Stream::write));
    if (used)
      *used = s;
    return s.bytes;
  }
  // Takes over a bare prototype: keep gives it a reference before anything else can release it,
  // and the closure holds it afterwards.
  BSObjectPtr closure_of(BSFunctionProto *f)
  {
    BSObjectPtr keep(f);
    return BSObjectPtr(BSClosure::Create(ss, f, bs_table(v->_roottable)->GetWeakRef(ss->_pools, OT_TABLE)));
  }

  // A function with every record kind and a nested function that captures a local.
  BSObjectPtr rich()
  {
    // After the feature bits the counts are instructions, literals, parameters, nested functions,
    // outers, line infos, locals and defaults. The trailing arrays are sized from them, so the
    // indices filled below must stay within these numbers.
    BSFunctionProto *inner = BSFunctionProto::Create(ss, 0x2, 3, 1, 1, 0, 1, 1, 0, 0);
    inner->_name = str("inner");
    inner->_sourcename = str("rich.brn");
    inner->_literals[0] = str("");
    inner->_parameters[0] = str("this");
    inner->_outervalues[0].type = BS_OUTER_LOCAL;
    inner->_outervalues[0].name = str("x");
    // Register 2 of the enclosing function, where main keeps its local "x".
    inner->_outervalues[0].src = I(2);
    inner->_lineinfos[0] = {7, 0};
    BSInstruction *innerCode = inner->_instructions; // a trailing array sized at creation
    innerCode[0] = BSInstruction(OP_GETOUTER, 0, 0);
    innerCode[1] = BSInstruction(OP_LOAD, 1, 0);
    innerCode[2] = BSInstruction(OP_RETURN, 1, 0);
    inner->_stacksize = 2;
    inner->_bgenerator = true;
    // Keeps the inner prototype alive until main stores it in its function list.
    BSObjectPtr innerh(inner);

    BSFunctionProto *f = BSFunctionProto::Create(ss, ~BSUnsignedInteger(0), 6, 6, 3, 1, 0, 2, 2, 1);
    f->_sourcename = str("rich.brn");
    f->_name = str("main");
    // Set so that the round trip can show it is left out of the stream.
    f->_docstring = str("not written");
    f->_literals[0] = BSObjectPtr();
    f->_literals[1] = BSObjectPtr(true);
    f->_literals[2] = I(-7);
    f->_literals[3] = BSObjectPtr(-2.5f);
    // The explicit length of 9 keeps the zero byte and what follows it; measured as a C string
    // this would end after 4 characters.
    f->_literals[4] = str("with\0zero", 9);
    f->_literals[5] = str("\xFF\x80");
    f->_parameters[0] = str("this");
    f->_parameters[1] = str("a");
    f->_parameters[2] = str("b");
    f->_functions[0] = innerh;
    f->_lineinfos[0] = {1, 0};
    f->_lineinfos[1] = {3, 4};
    f->_localvarinfos[0].name = str("a");
    f->_localvarinfos[0].start_op = 0;
    f->_localvarinfos[0].end_op = 5;
    f->_localvarinfos[0].pos = 1;
    f->_localvarinfos[1].name = str("x");
    f->_localvarinfos[1].start_op = 2;
    f->_localvarinfos[1].end_op = 5;
    f->_localvarinfos[1].pos = 2;
    f->_defaultparams[0] = 2;
    // The code has to pass the checks made on loading. With 6 registers and 6 literals the highest
    // valid index of either is 5, which DLOAD uses, and the jump at 1 goes to 1 + 1 + 1 = 3,
    // inside the six instructions.
    BSInstruction *code = f->_instructions; // a trailing array sized at creation
    code[0] = BSInstruction(OP_LOADINT, 2, -1);
    code[1] = BSInstruction(OP_JZ, 2, 1);
    code[2] = BSInstruction(OP_LOADFLOAT, 3, 0x3F800000);
    code[3] = BSInstruction(OP_CLOSURE, 3, 0);
    code[4] = BSInstruction(OP_DLOAD, 4, 4, 5, 5);
    code[5] = BSInstruction(OP_RETURN, 1, 3);
    f->_stacksize = 6;
    f->_varparams = 1;
    return closure_of(f);
  }
};

// Compares the raw value bits, so two strings are the same only if they are one interned object,
// not merely equal text.
bool same_object(const HBSOBJECT &a, const HBSOBJECT &b) { return a._type == b._type && a._val.raw == b._val.raw; }
} // namespace

TEST_F(BsStreamTest, MinimalStreamHasTheExactLayout)
{
  BSFunctionProto *f = BSFunctionProto::Create(ss, 0x11, 1, 0, 1, 0, 0, 0, 0, 0);
  f->_sourcename = str("src.brn");
  f->_parameters[0] = str("this");
  f->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
  f->_stacksize = 1;
  BSObjectPtr c = closure_of(f);
  // Mini and Save produce the layout independently, so this comparison pins the format and
  // justifies using Mini in the other tests.
  EXPECT_EQ(save(bs_closure(c)), mini_stream());
  // the first bytes spell the head tag, the prototype starts with TRAP
  std::vector<uint8_t> bytes = mini_stream();
  // Tags are stored as 32-bit integers, so on a little-endian machine their letters come out in
  // reverse.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RISB");
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "TRAP");
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "LIAT");
}

TEST_F(BsStreamTest, RoundTripIsByteForByte)
{
  BSObjectPtr c = rich();
  std::vector<uint8_t> first = save(bs_closure(c));
  BSObjectPtr loaded;
  ASSERT_EQ(load(first, &loaded), "");
  ASSERT_EQ(loaded._type, OT_CLOSURE);
  // Saving the loaded closure again covers fields that are not compared one by one below.
  EXPECT_EQ(save(bs_closure(loaded)), first);

  BSFunctionProto *a = bs_closure(c)->_function, *b = bs_closure(loaded)->_function;
  EXPECT_EQ(b->lang_features, ~BSUnsignedInteger(0));
  EXPECT_EQ(b->_stacksize, 6);
  EXPECT_EQ(b->_varparams, 1);
  EXPECT_EQ(b->_docstring._type, OT_NULL); // not part of the stream
  EXPECT_STREQ(b->_sourcefile, "rich.brn");
  for (BSInteger i = 0; i < a->_nliterals; i++)
    EXPECT_TRUE(same_object(a->_literals[i], b->_literals[i])) << i; // strings come back interned
  // The length came from the stream; counting up to the first zero byte would give 4.
  EXPECT_EQ(bs_string(b->_literals[4])->_len, 9);
  BSFunctionProto *inner = bs_funcproto(b->_functions[0]);
  EXPECT_TRUE(inner->_bgenerator);
  EXPECT_EQ(inner->_outervalues[0].type, BS_OUTER_LOCAL);
  EXPECT_EQ(bs_integer(inner->_outervalues[0].src), 2);
  EXPECT_EQ(memcmp(a->_instructions, b->_instructions, 6 * 8), 0);
  // The root table is not in the stream. Load binds the closure to the root table of the loading
  // VM, through that table's existing weak reference.
  EXPECT_EQ(bs_closure(loaded)->_root, bs_table(v->_roottable)->_weakref);
}

TEST_F(BsStreamTest, EmptyBlocksAreWrittenWithSizeZeroAndNeverRead)
{
  Stream w;
  std::vector<uint8_t> bytes;
  {
    BSFunctionProto *f = BSFunctionProto::Create(ss, 0, 1, 0, 1, 0, 0, 0, 0, 0);
    f->_parameters[0] = str("this");
    f->_sourcename = str("");
    f->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
    f->_stacksize = 1;
    // The closure ends with this block, so the load below works from the bytes alone.
    BSObjectPtr c = closure_of(f);
    bytes = save(bs_closure(c), &w);
  }
  // the empty source name, no line infos, no default parameters: three writes of 0 bytes
  EXPECT_EQ(std::count(w.writes.begin(), w.writes.end(), 0), 3);
  Stream r;
  ASSERT_EQ(load(bytes, nullptr, &r), "");
  // The reader has to skip its source for an empty block instead of calling it with size 0.
  EXPECT_EQ(std::count(r.reads.begin(), r.reads.end(), 0), 0);
  EXPECT_EQ(r.pos, bytes.size());
}

TEST_F(BsStreamTest, HeaderMismatchStopsBeforeThePrototype)
{
  // One case for each of the four header fields, with a value that differs from what head()
  // writes.
  struct Case
  {
    size_t offset;
    uint32_t value;
  } cases[] = {{0, 0x42534953}, {4, 2}, {8, 4}, {12, 8}};
  for (const Case &c : cases)
  {
    std::vector<uint8_t> bytes = mini_stream();
    memcpy(&bytes[c.offset], &c.value, 4);
    Stream used;
    EXPECT_EQ(load(bytes, nullptr, &used), ERR_CORRUPT) << c.offset;
    // Fields are checked as they are read: a bad one at offset 8 leaves the position at 12, with
    // the fourth field untouched.
    EXPECT_EQ(used.pos, c.offset + 4) << "read past the bad field";
  }
}

TEST_F(BsStreamTest, AStreamCutAtEveryByteIsRefusedCleanly)
{
  BSObjectPtr c = rich();
  std::vector<uint8_t> bytes = save(bs_closure(c));
  c.Null();
  // Stops one short of the full length, since the uncut stream would load.
  for (size_t n = 0; n < bytes.size(); n++)
  {
    Stream s;
    s.bytes = bytes;
    s.limit = n;
    BSObjectPtr ret(BSInteger(42));
    ASSERT_FALSE(BSClosure::Load(v, &s, Stream::read, ret)) << n;
    // A cut stream holds no wrong value, it just ends, so the read error is expected at every
    // length and never the corruption message.
    EXPECT_STREQ(bs_stringval(v->_lasterror), ERR_READ) << n;
    EXPECT_EQ(ret._type, OT_INTEGER);
  }
}

TEST_F(BsStreamTest, AFailingWriteStopsEverything)
{
  BSObjectPtr c = rich();
  Stream probe;
  save(bs_closure(c), &probe);
  // The first write, one near the start and the last one. Call numbers count from 0, hence the
  // size minus 1.
  for (BSInteger at : {BSInteger(0), BSInteger(5), BSInteger(probe.writes.size() - 1)})
  {
    Stream s;
    s.failWriteAt = at;
    EXPECT_FALSE(bs_closure(c)->Save(v, &s, Stream::write));
    EXPECT_STREQ(bs_stringval(v->_lasterror), "io error (write function failure)");
    // Exactly the writes before the failing one were accepted; for at = 5 these are calls 0 to 4.
    EXPECT_EQ(s.writes.size(), size_t(at));
  }
}

TEST_F(BsStreamTest, OnlyScalarsAndStringsCanBeSerialized)
{
  BSObjectPtr t(BSTable::Create(ss, 0));
  Stream s;
  EXPECT_FALSE(WriteObject(v, &s, Stream::write, t));
  EXPECT_STREQ(bs_stringval(v->_lasterror), "cannot serialize a table");
  // The type is refused before its tag is written, so nothing reaches the sink.
  EXPECT_TRUE(s.bytes.empty());

  BSFunctionProto *f = BSFunctionProto::Create(ss, 0, 1, 1, 1, 0, 0, 0, 0, 0);
  f->_parameters[0] = str("this");
  // A raw pointer literal has no meaning in another process. The error names it a userdata, and it
  // has to travel from the literal up through Save.
  f->_literals[0] = BSObjectPtr((BSUserPointer)&s);
  f->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
  f->_stacksize = 1;
  BSObjectPtr c = closure_of(f);
  Stream w;
  EXPECT_FALSE(bs_closure(c)->Save(v, &w, Stream::write));
  EXPECT_STREQ(bs_stringval(v->_lasterror), "cannot serialize a userdata");

  // the same kinds are refused on reading; a tag naming no type is corruption
  struct Case
  {
    uint32_t tag;
    const char *message;
  } cases[] = {{OT_TABLE, "cannot serialize a table"}, {OT_CLOSURE, "cannot serialize a function"},
    {OT_INSTANCE, "cannot serialize a instance"}, {0x00000002, ERR_CORRUPT}, {0xDEADBEEF, ERR_CORRUPT}};
  for (const Case &cs : cases)
  {
    Stream r;
    memcpy(&r.bytes.emplace_back(), &cs.tag, 1);
    r.bytes.resize(4);
    // The stream holds the four tag bytes and nothing more, so the refusal must come from the tag
    // itself: an attempt to read a value after it would give the read error instead.
    memcpy(r.bytes.data(), &cs.tag, 4);
    BSObjectPtr o;
    EXPECT_FALSE(ReadObject(v, &r, Stream::read, o));
    EXPECT_STREQ(bs_stringval(v->_lasterror), cs.message);
  }
}

TEST_F(BsStreamTest, LyingSizesFailOnTheMissingBytesWithoutAllocatingThem)
{
  // counts far beyond the bytes present: the reader runs out of data, it never allocates
  // what the count claims (a 2^40-instruction block would be fatal)
  Mini m;
  // Claims 2^40 instructions of 8 bytes while one is present. The reader takes the remaining bytes
  // as code and then runs dry.
  m.ninstructions = BSInteger(1) << 40;
  EXPECT_EQ(load(mini_stream(m)), ERR_READ);
  m = Mini();
  m.nparameters = BSInteger(1) << 50; // the next tag is no object
  EXPECT_EQ(load(mini_stream(m)), ERR_CORRUPT);

  Builder w;
  w.u32(OT_STRING);
  // Claims 2^45 bytes of text and supplies 3.
  w.i64(BSInteger(1) << 45);
  w.raw("abc", 3);
  Stream r;
  r.bytes = w.b;
  BSObjectPtr o;
  EXPECT_FALSE(ReadObject(v, &r, Stream::read, o));
  EXPECT_STREQ(bs_stringval(v->_lasterror), ERR_READ);
  // The scratch buffer must stay below 4 MiB, which shows that it did not grow to the claimed
  // length.
  EXPECT_LT(ss->_scratchpadsize, BSInteger(4) << 20);

  Builder neg;
  neg.u32(OT_STRING);
  // A negative length is wrong in itself and is reported as corruption, not as missing data.
  neg.i64(-1);
  // A fresh stream also resets the read position left by the previous case.
  r = Stream();
  r.bytes = neg.b;
  EXPECT_FALSE(ReadObject(v, &r, Stream::read, o));
  EXPECT_STREQ(bs_stringval(v->_lasterror), ERR_CORRUPT);

  m = Mini();
  m.nparameters = -1;
  EXPECT_EQ(load(mini_stream(m)), ERR_CORRUPT);
}

TEST_F(BsStreamTest, CodeThatReachesOutsideItsPrototypeIsRefused)
{
  // Mini has no literals, outers or nested functions, so even index 0 into one of these is out of
  // range. That is what the cases for literals, outers and closures rely on.
  struct Case
  {
    const char *what;
    // A jump counts from the instruction after it: offset 1 at index 0 leads to 2, past two
    // instructions, while -2 at index 1 leads back to 0. The last instruction must not fall
    // through, so it may be a return or a jump but not LOADNULLS.
    std::vector<BSInstruction> code;
    // Registers run from 0 to stacksize - 1. A call with 3 arguments from register 1 touches 1 to
    // 3 and fails in a frame of 3; with 2 arguments it touches 1 and 2 and passes.
    BSInteger stacksize;
    // The accepted cases matter as much as the refused ones: they sit right at the limit and would
    // fail if a check were too strict.
    bool ok;
  } cases[] = {
    {"plain return", {BSInstruction(OP_RETURN, BS_NO_REGISTER)}, 1, true},
    {"return of a register", {BSInstruction(OP_RETURN, 1, 2)}, 3, true},
    {"return of a register past the frame", {BSInstruction(OP_RETURN, 1, 3)}, 3, false},
    {"move inside", {BSInstruction(OP_MOVE, 2, 1), BSInstruction(OP_RETURN, 255)}, 3, true},
    {"move target past the frame", {BSInstruction(OP_MOVE, 3, 1), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"literal index past the literals", {BSInstruction(OP_LOAD, 0, 0), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"equal against a literal", {BSInstruction(OP_EQ, 0, 0, 1, 1), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"equal against a register", {BSInstruction(OP_EQ, 0, 0, 1, 0), BSInstruction(OP_RETURN, 255)}, 3, true},
    {"jump to the last instruction", {BSInstruction(OP_JMP, 0, 0), BSInstruction(OP_RETURN, 255)}, 1, true},
    {"jump past the end", {BSInstruction(OP_JMP, 0, 1), BSInstruction(OP_RETURN, 255)}, 1, false},
    {"jump before the start", {BSInstruction(OP_JMP, 0, -2), BSInstruction(OP_RETURN, 255)}, 1, false},
    {"backward jump to the start", {BSInstruction(OP_LINE, 0, 1), BSInstruction(OP_JMP, 0, -2)}, 1, true},
    {"code that runs off its end", {BSInstruction(OP_LOADNULLS, 0, 1)}, 1, false},
    {"no code at all", {}, 1, false},
    {"call arguments past the frame", {BSInstruction(OP_CALL, 255, 0, 1, 3), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"call arguments inside", {BSInstruction(OP_CALL, 255, 0, 1, 2), BSInstruction(OP_RETURN, 255)}, 3, true},
    {"call result into 255 of a small frame", {BSInstruction(OP_CALL, 255, 0, 0, 1), BSInstruction(OP_RETURN, 255)}, 1,
      true},
    {"load nulls past the frame", {BSInstruction(OP_LOADNULLS, 1, 3), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"outer of a function without outers", {BSInstruction(OP_GETOUTER, 0, 0), BSInstruction(OP_RETURN, 255)}, 1, false},
    {"closure of a missing nested function", {BSInstruction(OP_CLOSURE, 0, 0), BSInstruction(OP_RETURN, 255)}, 1, false},
    {"member arith self register past the frame",
      {BSInstruction(OP_COMPARITH, 0, (5 << 16) | 1, 1, '+'), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"foreach state past the frame",
      {BSInstruction(OP_FOREACH, 0, 1, 1, 0), BSInstruction(OP_POSTFOREACH, 0, 0), BSInstruction(OP_RETURN, 255)}, 3, false},
    {"huge table size hint", {BSInstruction(OP_NEWOBJ, 0, 0x7FFFFFFF, 0, 0), BSInstruction(OP_RETURN, 255)}, 1, false},
    {"class without base", {BSInstruction(OP_NEWOBJ, 0, -1, 0, 2), BSInstruction(OP_RETURN, 255)}, 1, true},
    {"unknown opcodes do nothing", {BSInstruction(200, 250, 99999, 250, 250), BSInstruction(OP_RETURN, 255)}, 1, true},
    {"stack size beyond any frame", {BSInstruction(OP_RETURN, 255)}, BSInteger(1) << 40, false},
    {"negative stack size", {BSInstruction(OP_RETURN, 255)}, -1, false},
  };
  for (const Case &c : cases)
  {
    Mini m;
    m.code = c.code;
    // The count matches the code, so a refusal comes from the content and not from a lack of
    // bytes.
    m.ninstructions = BSInteger(c.code.size());
    m.stacksize = c.stacksize;
    EXPECT_EQ(load(mini_stream(m)), c.ok ? "" : ERR_CORRUPT) << c.what;
  }
}

TEST_F(BsStreamTest, RecordsMustBeOfTheKindsTheVMReads)
{
  // prototypes made by hand with one fault each, written out and read back
  auto base = [&]() {
    BSFunctionProto *f = BSFunctionProto::Create(ss, 0, 1, 0, 1, 1, 0, 0, 1, 0);
    f->_parameters[0] = str("this");
    f->_localvarinfos[0].name = str("l");
    f->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
    // Two registers, 0 and 1. The nested function's capture and default both use 1, the last valid
    // one, so raising either to 2 or more is a fault.
    f->_stacksize = 2;
    BSFunctionProto *g = BSFunctionProto::Create(ss, 0, 1, 0, 1, 0, 1, 0, 0, 1);
    g->_parameters[0] = str("this");
    g->_outervalues[0].name = str("o");
    g->_outervalues[0].src = I(1);
    g->_defaultparams[0] = 1;
    g->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
    g->_stacksize = 1;
    // The parent's function list takes the reference to g. f itself has no owner yet, so the
    // caller must pass it to closure_of at once.
    f->_functions[0] = g;
    return f;
  };
  struct Case
  {
    const char *what;
    // A captureless lambda that puts one fault into the prototype, or into its nested function,
    // after the closure has taken ownership.
    void (*spoil)(BSFunctionProto *f, BSSharedState *ss);
  } cases[] = {
    {"sound", [](BSFunctionProto *, BSSharedState *) {}},
    {"parameter name not a string", [](BSFunctionProto *f, BSSharedState *) { f->_parameters[0] = I(1); }},
    {"local slot past the frame", [](BSFunctionProto *f, BSSharedState *) { f->_localvarinfos[0].pos = 2; }},
    {"local without a name", [](BSFunctionProto *f, BSSharedState *) { f->_localvarinfos[0].name.Null(); }},
    {"capture of a register past the parent's frame",
      [](BSFunctionProto *f, BSSharedState *) { bs_funcproto(f->_functions[0])->_outervalues[0].src = I(2); }},
    {"capture of a missing parent outer",
      [](BSFunctionProto *f, BSSharedState *) { bs_funcproto(f->_functions[0])->_outervalues[0].type = BS_OUTER_OUTER; }},
    {"capture of an unknown kind",
      [](BSFunctionProto *f, BSSharedState *) { bs_funcproto(f->_functions[0])->_outervalues[0].type = BSOuterType(7); }},
    {"default from past the parent's frame",
      [](BSFunctionProto *f, BSSharedState *) { bs_funcproto(f->_functions[0])->_defaultparams[0] = 5; }},
    {"more parameters than frame", [](BSFunctionProto *f, BSSharedState *) { f->_stacksize = 0; }},
  };
  // Case 0 is the unspoiled prototype and must stay first, because the expected result is chosen
  // by index.
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++)
  {
    BSFunctionProto *f = base();
    BSObjectPtr c = closure_of(f);
    cases[i].spoil(f, ss);
    // Saving succeeds even for the spoiled prototypes, so these rules are enforced on loading.
    std::vector<uint8_t> bytes = save(bs_closure(c));
    EXPECT_EQ(load(bytes), i == 0 ? "" : ERR_CORRUPT) << cases[i].what;
  }

  // the root function of a stream never captures anything
  BSFunctionProto *g = BSFunctionProto::Create(ss, 0, 1, 0, 1, 0, 1, 0, 0, 0);
  g->_parameters[0] = str("this");
  g->_outervalues[0].name = str("o");
  // Register 0 exists in the frame and the name is a string, so the presence of an outer in the
  // root function is the one reason for the refusal.
  g->_outervalues[0].src = I(0);
  g->_instructions[0] = BSInstruction(OP_RETURN, BS_NO_REGISTER);
  g->_stacksize = 1;
  BSObjectPtr c = closure_of(g);
  EXPECT_EQ(load(save(bs_closure(c))), ERR_CORRUPT);
}

TEST_F(BsStreamTest, DeepNestingIsRefused)
{
  // each level's prefix up to its nested functions, then the suffixes innermost first
  auto nested = [&](int depth) {
    Builder w;
    w.head();
    // Writes depth + 1 functions, level 0 being the root. Each prefix stops right after the marker
    // of the nested section, where the next level begins.
    for (int level = 0; level <= depth; level++)
    {
      w.part();
      w.null();
      w.null();
      w.part();
      w.i64(0);
      // The last count is 1 for every level but the innermost, which ends the chain.
      for (BSInteger n : {0, 1, 0, 0, 0, 0, 1, level < depth ? 1 : 0})
        w.i64(n);
      w.part();
      w.part();
      w.string("this");
      // Markers for outers, locals, lines and defaults, all empty, and the one that opens the
      // instructions.
      for (int i = 0; i < 5; i++)
        w.part();
      BSInstruction ret(OP_RETURN, BS_NO_REGISTER);
      w.raw(&ret, 8);
      w.part();
    }
    // All levels have the same closing fields, so a plain loop can write them although the
    // innermost function's come first.
    for (int level = 0; level <= depth; level++)
    {
      w.i64(1);
      uint8_t g = 0;
      w.raw(&g, 1);
      w.i64(0);
    }
    w.tail();
    return w.b;
  };
  EXPECT_EQ(load(nested(50)), "");
  // This stream is complete and well formed, so the corruption message can come only from a limit
  // on the depth, which keeps the recursion within the native stack.
  EXPECT_EQ(load(nested(5000)), ERR_CORRUPT);
}

TEST_F(BsStreamTest, TwoLoadsShareOneSourceFileName)
{
  std::vector<uint8_t> bytes = mini_stream();
  BSObjectPtr a, b;
  ASSERT_EQ(load(bytes, &a), "");
  ASSERT_EQ(load(bytes, &b), "");
  // Compares pointers, not text: both prototypes must refer to one interned copy of the name.
  EXPECT_EQ(bs_closure(a)->_function->_sourcefile, bs_closure(b)->_function->_sourcefile);
  EXPECT_STREQ(bs_closure(a)->_function->_sourcefile, "src.brn");
  // A missing name and an empty one map to the same interned string.
  EXPECT_EQ(v->InternSourceName(nullptr), v->InternSourceName(""));
}

TEST_F(BsVMTest, LineLookupFindsTheLineOfThePreviousInstruction)
{
  BSObjectPtr h(BSFunctionProto::Create(ss, 0, 8, 0, 1, 0, 0, 2, 0, 0));
  BSFunctionProto *f = bs_funcproto(h);
  f->_lineinfos[0] = {1, 0};
  f->_lineinfos[1] = {3, 4};
  struct Case
  {
    BSInteger ip, line;
  } cases[] = {{1, 1}, {4, 1}, {5, 3}, {8, 3}};
  for (const Case &c : cases)
    EXPECT_EQ(f->GetLine(f->_instructions + c.ip), c.line) << c.ip;
  BSObjectPtr none(BSFunctionProto::Create(ss, 0, 1, 0, 1, 0, 0, 0, 0, 0));
  // Without line infos the lookup returns 0 instead of reading from an empty array.
  EXPECT_EQ(bs_funcproto(none)->GetLine(bs_funcproto(none)->_instructions + 1), 0);
}

TEST_F(BsVMTest, LocalLookupCountsOnlyLocalsLiveAtTheInstruction)
{
  BSObjectPtr h(BSFunctionProto::Create(ss, 0, 10, 0, 1, 0, 0, 0, 3, 0));
  BSFunctionProto *f = bs_funcproto(h);
  const char *names[] = {"a", "b", "c"};
  // First and last instruction at which each local is live. The cases at 3 and 6 lie inside these
  // ranges, not on their edges.
  BSUnsignedInteger ranges[][2] = {{0, 9}, {2, 4}, {5, 9}};
  for (int i = 0; i < 3; i++)
  {
    f->_localvarinfos[i].name = str(names[i]);
    f->_localvarinfos[i].start_op = ranges[i][0];
    f->_localvarinfos[i].end_op = ranges[i][1];
    // Positions are relative to the frame base. With base 10, "a" at position 1 lies in slot 11,
    // which is given 101 below.
    f->_localvarinfos[i].pos = BSUnsignedInteger(i + 1);
  }
  v->_top = 20;
  for (int i = 0; i < 4; i++)
    v->GetAt(10 + i) = I(100 + i);
  struct Case
  {
    // seq counts the locals live at op and skips the rest. At 3 these are a and b, so seq 1 is
    // "b"; at 6 b has ended, so seq 1 is "c" and seq 2 finds nothing.
    BSUnsignedInteger seq, op;
    const char *name;
    BSInteger value;
  } cases[] = {{0, 3, "a", 101}, {1, 3, "b", 102}, {1, 6, "c", 103}, {2, 6, nullptr, 0}, {5, 0, nullptr, 0}};
  for (const Case &c : cases)
  {
    BSInteger top = v->_top;
    // On success GetLocal also pushes the local's value, so the caller has to pop it; on failure
    // it returns null and leaves the stack as it was.
    const BSChar *name = f->GetLocal(v, 10, c.seq, c.op);
    if (!c.name)
    {
      EXPECT_EQ(name, nullptr);
      EXPECT_EQ(v->_top, top);
      continue;
    }
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(bs_integer(v->Top()), c.value);
    v->Pop();
  }
  // Clears the slots filled by hand before the top goes back to 0, so that no values are left
  // above it.
  for (int i = 0; i < 20; i++)
    v->GetAt(i).Null();
  v->_top = 0;
}
