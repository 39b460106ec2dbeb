// Compressed streams against independent packers and unpackers (python3's zlib and lzma, the
// zstd command), the outer stream's position after finishReading, and bad packed data.
#include "streamTestUtil.h"

#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_oodleIo.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>

#include <vxLogCapture.h>

#include <memory>

namespace
{
enum class Codec
{
  Zlib,
  Raw,
  Zstd,
  Lzma
};
const char *codec_name(Codec c)
{
  switch (c)
  {
    case Codec::Zlib: return "zlib";
    case Codec::Raw: return "raw deflate";
    case Codec::Zstd: return "zstd";
    case Codec::Lzma: return "lzma";
  }
  return "?";
}
const Codec ALL_CODECS[] = {Codec::Zlib, Codec::Raw, Codec::Zstd, Codec::Lzma};

Bytes zstd_cli(const TempFolder &tmp, const Bytes &in, const std::string &args)
{
  std::string src = tmp.file("zstd_in.bin"), dst = tmp.file("zstd_out.bin");
  write_bytes(src, in);
  EXPECT_TRUE(run_command("zstd -q -f " + args + " '" + src + "' -o '" + dst + "'"));
  return read_bytes(dst);
}

// Packs with the independent tool of each codec. LZMA: python's "alone" format with its
// 8-byte size field cut out, leaving properties and the stream (which ends with an end mark).
Bytes pack_external(const TempFolder &tmp, Codec c, const Bytes &d)
{
  switch (c)
  {
    case Codec::Zlib: return python_pack(tmp, d, "out = zlib.compress(d, 6)");
    case Codec::Raw:
      return python_pack(tmp, d, "c = zlib.compressobj(6, zlib.DEFLATED, -15)\nout = c.compress(d) + c.flush()");
    case Codec::Zstd: return zstd_cli(tmp, d, "-3");
    case Codec::Lzma: return python_pack(tmp, d, "a = lzma.compress(d, format=lzma.FORMAT_ALONE)\nout = a[:5] + a[13:]");
  }
  return {};
}

Bytes unpack_external(const TempFolder &tmp, Codec c, const Bytes &packed)
{
  switch (c)
  {
    case Codec::Zlib: return python_pack(tmp, packed, "out = zlib.decompress(d)");
    case Codec::Raw: return python_pack(tmp, packed, "out = zlib.decompress(d, -15)");
    case Codec::Zstd: return zstd_cli(tmp, packed, "-d");
    case Codec::Lzma: break;
  }
  ADD_FAILURE() << "no external unpacker";
  return {};
}

std::unique_ptr<IGenLoad> open_reader(Codec c, bool buffered, IGenLoad &src, int packed_size)
{
  switch (c)
  {
    case Codec::Zlib:
    case Codec::Raw:
      if (buffered)
        return std::make_unique<BufferedZlibLoadCB>(src, packed_size, c == Codec::Raw);
      return std::make_unique<ZlibLoadCB>(src, packed_size, c == Codec::Raw);
    case Codec::Zstd: return std::make_unique<ZstdLoadCB>(src, packed_size);
    case Codec::Lzma:
      if (buffered)
        return std::make_unique<BufferedLzmaLoadCB>(src, packed_size);
      return std::make_unique<LzmaLoadCB>(src, packed_size);
  }
  return nullptr;
}

// Hands out at most `step` bytes per tryRead, like a slow or packetised source.
class TrickleLoad : public MemGeneralLoadCB
{
public:
  int step;
  TrickleLoad(const Bytes &b, int s) : MemGeneralLoadCB(b.data(), int(b.size())), step(s) {}
  int tryRead(void *p, int n) override { return MemGeneralLoadCB::tryRead(p, n < step ? n : step); }
};

// Reads everything in pieces of varying size (1 byte up to 20,000).
Bytes read_in_pieces(IGenLoad &crd, size_t total)
{
  Bytes out(total);
  size_t pos = 0;
  for (int i = 0; pos < total; i++)
  {
    size_t n = std::min(total - pos, size_t(i % 3 == 0 ? 1 + i % 17 : (i * 7919) % 20000 + 1));
    crd.read(out.data() + pos, int(n));
    pos += n;
  }
  return out;
}

const Bytes HEAD = text_bytes("HEAD"), TAIL = text_bytes("TAIL5678");

class CompressTest : public testing::Test
{
protected:
  TempFolder tmp;
  Bytes data = sample_data(300000, 11);
  // Packed once per run by the external tools; every test reads its own copy.
  static inline Bytes packedOnce[4];
  Bytes packed[4];
  static void SetUpTestSuite()
  {
    TempFolder t;
    Bytes d = sample_data(300000, 11);
    for (Codec c : ALL_CODECS)
      packedOnce[int(c)] = pack_external(t, c, d);
  }
  void SetUp() override
  {
    for (Codec c : ALL_CODECS)
    {
      packed[int(c)] = packedOnce[int(c)];
      ASSERT_FALSE(packed[int(c)].empty()) << codec_name(c);
    }
  }
  // "HEAD" + packed + "TAIL5678" in a file.
  std::string framedFile(Codec c, const Bytes &p)
  {
    std::string path = tmp.file(std::string("framed_") + codec_name(c));
    write_bytes(path, concat({HEAD, p, TAIL}));
    return path;
  }
  static void expectTail(IGenLoad &src, int expected_pos)
  {
    EXPECT_EQ(src.tell(), expected_pos);
    Bytes t(TAIL.size());
    src.read(t.data(), int(t.size()));
    EXPECT_EQ(t, TAIL);
  }
};
} // namespace

TEST_F(CompressTest, ExternalDataReadsBackAndSourceStandsAfterIt)
{
  for (Codec c : ALL_CODECS)
    for (bool buffered : {false, true})
      for (bool pieces : {false, true})
      {
        if (buffered && c == Codec::Zstd)
          continue;
        SCOPED_TRACE(std::string(codec_name(c)) + (buffered ? " buffered" : "") + (pieces ? " pieces" : " whole"));
        const Bytes &p = packed[int(c)];
        FullFileLoadCB src(framedFile(c, p).c_str());
        src.seekTo(int(HEAD.size()));
        std::unique_ptr<IGenLoad> crd = open_reader(c, buffered, src, int(p.size()));
        EXPECT_STREQ(crd->getTargetName(), src.getTargetName());
        Bytes got;
        if (pieces)
          got = read_in_pieces(*crd, data.size());
        else
        {
          got.resize(data.size());
          crd->read(got.data(), int(got.size()));
        }
        ASSERT_EQ(got, data);
        EXPECT_TRUE(crd->finishReading());
        expectTail(src, int(HEAD.size() + p.size()));
      }
}

TEST_F(CompressTest, TrickleSourceDecodesWithoutFalseEnds)
{
  for (Codec c : ALL_CODECS)
  {
    SCOPED_TRACE(codec_name(c));
    const Bytes &p = packed[int(c)];
    TrickleLoad src(concat({p, TAIL}), 7);
    std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, int(p.size()));
    EXPECT_EQ(read_in_pieces(*crd, data.size()), data);
    crd->finishReading();
    expectTail(src, int(p.size()));
  }
}

TEST_F(CompressTest, UnknownPackedSizeStopsAtTheCodecsEnd)
{
  for (Codec c : ALL_CODECS)
  {
    SCOPED_TRACE(codec_name(c));
    const Bytes &p = packed[int(c)];
    MemGeneralLoadCB src(concat({HEAD, p, TAIL}).data(), int(HEAD.size() + p.size() + TAIL.size()));
    src.seekTo(int(HEAD.size()));
    std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, COMPRESSED_SIZE_UNKNOWN);
    Bytes got(data.size() + 100);
    EXPECT_EQ(crd->tryRead(got.data(), int(got.size())), int(data.size()));
    got.resize(data.size());
    EXPECT_EQ(got, data);
    char more[16];
    EXPECT_LE(crd->tryRead(more, 16), 0); // zlib: -1 (ended), the others 0
    crd->finishReading();
    expectTail(src, int(HEAD.size() + p.size()));
  }
}

TEST_F(CompressTest, WithoutSizeFinishTakesInTheEndOfTheData)
{
  // The caller reads exactly the unpacked bytes, so the codec's end (zlib's checksum, zstd's
  // frame checksum, LZMA's end mark) may still be unread when it calls finishReading.
  for (Codec c : ALL_CODECS)
    for (int step : {3, 1 << 20})
    {
      SCOPED_TRACE(std::string(codec_name(c)) + " step " + std::to_string(step));
      const Bytes &p = packed[int(c)];
      TrickleLoad src(concat({p, TAIL}), step);
      std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, COMPRESSED_SIZE_UNKNOWN);
      Bytes got(data.size());
      crd->read(got.data(), int(got.size()));
      EXPECT_EQ(got, data);
      crd->finishReading();
      expectTail(src, int(p.size()));
    }
}

TEST_F(CompressTest, PartialReadThenFinishOrClose)
{
  for (Codec c : ALL_CODECS)
  {
    SCOPED_TRACE(codec_name(c));
    const Bytes &p = packed[int(c)];
    ASSERT_GT(p.size(), 32768u);
    MemGeneralLoadCB src(concat({p, TAIL}).data(), int(p.size() + TAIL.size()));
    std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, int(p.size()));
    Bytes got(1000);
    crd->read(got.data(), 1000);
    EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 1000));
    crd->finishReading();
    expectTail(src, int(p.size()));
  }

  // Closing half-way: zlib finishes (source after the packed data), zstd and LZMA leave the
  // source where their last refill left it.
  const Bytes &z = packed[int(Codec::Zstd)];
  MemGeneralLoadCB zsrc(z.data(), int(z.size()));
  ZstdLoadCB zcrd(zsrc, int(z.size()));
  Bytes half(data.size() / 2);
  zcrd.read(half.data(), 1000);
  int before = zsrc.tell();
  EXPECT_LT(before, int(z.size()));
  zcrd.close();
  EXPECT_EQ(zsrc.tell(), before);

  const Bytes &d = packed[int(Codec::Zlib)];
  MemGeneralLoadCB dsrc(d.data(), int(d.size()));
  ZlibLoadCB dcrd(dsrc, int(d.size()));
  dcrd.read(half.data(), 10);
  dcrd.close();
  EXPECT_EQ(dsrc.tell(), int(d.size()));
  // ... and the reader opens again on other data.
  dsrc.seekTo(0);
  dcrd.open(dsrc, int(d.size()));
  dcrd.read(half.data(), 100);
  EXPECT_EQ(Bytes(half.begin(), half.begin() + 100), Bytes(data.begin(), data.begin() + 100));
}

// Reads until the reader gives nothing more.
int decode_all(IGenLoad &crd, Bytes &into)
{
  int total = 0;
  while (total < int(into.size()))
  {
    int got = crd.tryRead(into.data() + total, std::min(int(into.size()) - total, 777));
    if (got <= 0)
      break;
    total += got;
  }
  return total;
}

TEST_F(CompressTest, ZstdReadsConsecutiveFrames)
{
  Bytes second = sample_data(5000, 99), third = text_bytes("third frame");
  // a skippable frame (magic 0x184D2A53, four bytes of size, its content) holds no data
  const Bytes skippable = concat({Bytes{0x53, 0x2A, 0x4D, 0x18, 3, 0, 0, 0}, text_bytes("xyz")});
  Bytes p = concat({packed[int(Codec::Zstd)], zstd_cli(tmp, second, "-19"), skippable, zstd_cli(tmp, third, "-1")});
  Bytes all = concat({data, second, third});
  {
    MemGeneralLoadCB src(p.data(), int(p.size()));
    ZstdLoadCB crd(src, int(p.size()));
    EXPECT_EQ(read_in_pieces(crd, all.size()), all);
    char c;
    EXPECT_EQ(crd.tryRead(&c, 1), 0);
    crd.finishReading();
    EXPECT_EQ(src.tell(), int(p.size()));
  }
  // Without a packed size every frame is read too; the data ends where no frame follows, and
  // the source is left there, also when frames meet at a refill's edge.
  for (int step : {1, 3, 7, 1 << 20})
  {
    SCOPED_TRACE(step);
    TrickleLoad src(concat({p, TAIL}), step);
    ZstdLoadCB crd(src, COMPRESSED_SIZE_UNKNOWN);
    Bytes got(all.size() + 100);
    EXPECT_EQ(decode_all(crd, got), int(all.size()));
    got.resize(all.size());
    EXPECT_EQ(got, all);
    crd.finishReading();
    expectTail(src, int(p.size()));
  }
  // the one-call helper reads every frame within the packed size, and still refuses bytes that
  // are no frame
  MemGeneralLoadCB src(p.data(), int(p.size()));
  DynamicMemGeneralSaveCB out(default_allocator);
  EXPECT_EQ(zstd_stream_decompress_data(out, src, int(p.size())), int(all.size()));
  EXPECT_EQ(Bytes(out.data, out.data + out.size), all);
  Bytes junk = concat({p, text_bytes("junk")});
  MemGeneralLoadCB jsrc(junk.data(), int(junk.size()));
  DynamicMemGeneralSaveCB jout(default_allocator);
  EXPECT_TRUE(zstd_is_error(size_t(ptrdiff_t(zstd_stream_decompress_data(jout, jsrc, int(junk.size()))))));
}

TEST_F(CompressTest, ReaderQueriesAndForwardSkip)
{
  for (Codec c : ALL_CODECS)
  {
    SCOPED_TRACE(codec_name(c));
    const Bytes &p = packed[int(c)];
    MemGeneralLoadCB src(p.data(), int(p.size()));
    std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, int(p.size()));
    EXPECT_EQ(crd->tryRead(nullptr, 0), 0);
    EXPECT_EQ(src.tell(), 0); // nothing is taken before the first non-empty read
    crd->seekRel(-1);
    crd->seekTo(12345);
    EXPECT_EQ(crd->tell(), 0);
    crd->seekRel(10000); // decodes and drops
    unsigned char b[4];
    crd->read(b, 4);
    EXPECT_EQ(Bytes(b, b + 4), Bytes(data.begin() + 10000, data.begin() + 10004));
    EXPECT_EQ(crd->beginBlock(), 0);
    EXPECT_EQ(crd->getBlockLevel() + crd->getBlockLength() + crd->getBlockRest(), 0);
    crd->endBlock();
  }
}

TEST_F(CompressTest, EndOfDataResults)
{
  Bytes small = sample_data(1000, 5);
  Bytes p = pack_external(tmp, Codec::Zlib, small);
  MemGeneralLoadCB src(p.data(), int(p.size()));
  ZlibLoadCB crd(src, int(p.size()));
  Bytes got(1500);
  crd.read(got.data(), 960);
  EXPECT_EQ(crd.tryRead(got.data(), 100), 40); // the bytes that were left ...
  EXPECT_TRUE(crd.isEnded());
  EXPECT_EQ(crd.tryRead(got.data(), 100), -1); // ... then -1
  EXPECT_EQ(src.tell(), int(p.size()));

  for (Codec c : {Codec::Zlib, Codec::Lzma})
  {
    SCOPED_TRACE(codec_name(c));
    Bytes q = pack_external(tmp, c, small);
    MemGeneralLoadCB s(q.data(), int(q.size()));
    std::unique_ptr<IGenLoad> b = open_reader(c, true, s, int(q.size()));
    b->read(got.data(), 960);
    EXPECT_EQ(b->tryRead(got.data(), 100), 40);
    EXPECT_EQ(b->tryRead(got.data(), 100), 0);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 40), Bytes(small.begin() + 960, small.end()));
  }
}

// ---- our packers, read by the independent tools ----

TEST_F(CompressTest, ZlibSaveIsReadByPython)
{
  for (bool raw : {false, true})
    for (int level : {0, 1, 6, 9})
    {
      SCOPED_TRACE(std::string(raw ? "raw" : "zlib") + " level " + std::to_string(level));
      DynamicMemGeneralSaveCB out(default_allocator, 0, 65536);
      {
        ZlibSaveCB cwr(out, level, raw);
        EXPECT_EQ(cwr.getCompressionRatio(), 0.f);
        for (size_t pos = 0; pos < data.size();)
        {
          size_t n = std::min(data.size() - pos, size_t(1 + (pos * 31) % 70000));
          cwr.write(data.data() + pos, int(n));
          pos += n;
        }
        cwr.finish();
        float ratio = cwr.getCompressionRatio();
        EXPECT_GT(ratio, 0.f);
        if (level > 0)
        {
          EXPECT_LT(ratio, 0.6f);
        }
        EXPECT_EQ(cwr.getTargetName(), std::string("(mem)"));
      }
      Bytes p(out.data, out.data + out.size);
      EXPECT_EQ(unpack_external(tmp, raw ? Codec::Raw : Codec::Zlib, p), data);
      // and our own reader agrees
      InPlaceMemLoadCB src(p.data(), int(p.size()));
      ZlibLoadCB crd(src, int(p.size()), raw);
      Bytes got(data.size());
      crd.read(got.data(), int(got.size()));
      EXPECT_EQ(got, data);
    }
}

TEST_F(CompressTest, ZlibSaveWithoutFinishLeavesStreamOpen)
{
  DynamicMemGeneralSaveCB out(default_allocator);
  {
    ZlibSaveCB cwr(out, 6);
    cwr.write(data.data(), 100000);
  }
  Bytes p(out.data, out.data + out.size);
  Bytes flag = python_pack(tmp, p, "o = zlib.decompressobj()\no.decompress(d)\nout = b'eof' if o.eof else b'open'");
  EXPECT_EQ(flag, text_bytes("open"));
}

TEST_F(CompressTest, OneCallPackersAreReadByTheTools)
{
  // zlib_compress_data
  {
    MemGeneralLoadCB src(data.data(), int(data.size()));
    DynamicMemGeneralSaveCB out(default_allocator);
    int n = zlib_compress_data(out, 9, src, int(data.size()));
    EXPECT_EQ(n, out.size);
    EXPECT_EQ(unpack_external(tmp, Codec::Zlib, Bytes(out.data, out.data + out.size)), data);
  }
  // zstd_stream_compress_data: one frame below the threshold, streamed above it
  for (int threshold : {1 << 30, 4096})
  {
    SCOPED_TRACE(threshold);
    MemGeneralLoadCB src(data.data(), int(data.size()));
    DynamicMemGeneralSaveCB out(default_allocator);
    int n = zstd_stream_compress_data(out, src, int(data.size()), threshold, 3);
    EXPECT_EQ(n, out.size);
    Bytes p(out.data, out.data + out.size);
    EXPECT_EQ(unpack_external(tmp, Codec::Zstd, p), data);
    EXPECT_EQ(src.tell(), int(data.size()));
  }
  // zstd_compress / zstd_decompress, zlib one-shot
  {
    Bytes p(zstd_compress_bound(data.size()));
    size_t n = zstd_compress(p.data(), p.size(), data.data(), data.size(), 5);
    ASSERT_FALSE(zstd_is_error(n));
    p.resize(n);
    EXPECT_EQ(unpack_external(tmp, Codec::Zstd, p), data);

    const Bytes &ext = packed[int(Codec::Zstd)];
    Bytes back(data.size());
    EXPECT_EQ(zstd_decompress(back.data(), back.size(), ext.data(), ext.size()), data.size());
    EXPECT_EQ(back, data);
    EXPECT_TRUE(zstd_is_error(zstd_decompress(back.data(), 10, ext.data(), ext.size())));

    const Bytes &z = packed[int(Codec::Zlib)];
    unsigned long len = back.size();
    EXPECT_EQ(zlib_uncompress(back.data(), &len, z.data(), z.size()), 0);
    EXPECT_EQ(len, data.size());
    EXPECT_EQ(back, data);
    Bytes c(zlib_compress_bound(data.size()));
    unsigned long clen = c.size();
    EXPECT_EQ(zlib_compress(c.data(), &clen, data.data(), data.size(), 6), 0);
    c.resize(clen);
    EXPECT_EQ(unpack_external(tmp, Codec::Zlib, c), data);
  }
  // checksums agree with python's
  Bytes sums = python_pack(tmp, data, "out = b'%08x %08x' % (zlib.crc32(d), zlib.adler32(d))");
  char mine[32];
  snprintf(mine, sizeof(mine), "%08x %08x", zlib_crc32(0, data.data(), data.size()),
    zlib_adler32(1, data.data(), data.size()));
  EXPECT_EQ(std::string(sums.begin(), sums.end()), mine);
}

TEST_F(CompressTest, ZstdStreamDecompressHelper)
{
  const Bytes &p = packed[int(Codec::Zstd)];
  {
    MemGeneralLoadCB src(p.data(), int(p.size()));
    DynamicMemGeneralSaveCB out(default_allocator);
    EXPECT_EQ(zstd_stream_decompress_data(out, src, int(p.size())), int(data.size()));
    EXPECT_EQ(Bytes(out.data, out.data + out.size), data);
  }
  // Cut or followed by extra bytes: an error code (logged), never a hang.
  for (int delta : {-20, 5})
  {
    SCOPED_TRACE(delta);
    Bytes q = p;
    q.resize(q.size() + delta, 0x5A);
    MemGeneralLoadCB src(q.data(), int(q.size()));
    DynamicMemGeneralSaveCB out(default_allocator);
    int r = zstd_stream_decompress_data(out, src, int(q.size()));
    EXPECT_TRUE(zstd_is_error(size_t(ptrdiff_t(r)))) << r;
  }
}

// ---- bad packed data ----

namespace
{
struct BadCase
{
  const char *name;
  Codec codec;
  int cut;      // bytes removed from the end (the packed size shrinks with them)
  int trailing; // bytes appended inside the packed size
  int flipAt;   // offset of a corrupted byte, or -1
  const char *message;
  bool exact;
};

// The bad data and what each reader says of it, with the fatal path or with quiet errors.
const BadCase bad_cases[] = {
  {"zlib cut", Codec::Zlib, 30, 0, -1,
    "zlib error -5 (packed data ends before the end of the stream) in inflate\nsource: '(mem)'\n", true},
  {"raw cut", Codec::Raw, 30, 0, -1, "zlib error -5 (packed data ends before the end of the stream) in inflate", false},
  {"zlib trailing", Codec::Zlib, 0, 3, -1,
    "zlib error -3 (data after the end of the packed stream) in inflate\nsource: '(mem)'\n", true},
  {"raw trailing", Codec::Raw, 0, 1, -1, "zlib error -3 (data after the end of the packed stream) in inflate", false},
  {"zlib corrupt", Codec::Zlib, 0, 0, 2000, "zlib error -3 (", false},
  {"zlib bad header", Codec::Zlib, 0, 0, 0, "zlib error -3 (incorrect header check) in inflate", false},
  {"zstd cut", Codec::Zstd, 30, 0, -1,
    "zstd error -72 (packed data ends inside a frame) in ZSTD_decompressStream\nsource: '(mem)'\n", true},
  {"zstd trailing", Codec::Zstd, 0, 8, -1, "zstd error -10 (Unknown frame descriptor) in ZSTD_decompressStream", false},
  {"zstd short trailing", Codec::Zstd, 0, 2, -1, "zstd error -10 (Unknown frame descriptor)", false},
  {"zstd corrupt", Codec::Zstd, 0, 0, 3000, "zstd error -", false},
  {"lzma cut", Codec::Lzma, 30, 0, -1, "7zip error 6 status ", false},
  {"lzma trailing", Codec::Lzma, 0, 4, -1, "7zip error 1 status 1 in LzmaDec_DecodeToBuf\nsource: '(mem)'\n", true},
  {"lzma bad properties", Codec::Lzma, 0, 0, 0, "7zip error 4 in LzmaDec_Allocate\nsource: '(mem)'\n", true},
};

// A copy of the codec's packed sample, damaged as the case says.
Bytes damaged(const Bytes &packed, const BadCase &c)
{
  Bytes p = packed;
  p.resize(p.size() - c.cut);
  p.insert(p.end(), c.trailing, 0xA5);
  if (c.flipAt == 0 && c.codec == Codec::Lzma)
    p[0] = 0xFF; // lc/lp/pb out of range
  else if (c.flipAt >= 0)
    for (int i = 0; i < 16; i++)
      p[c.flipAt + i] ^= 0x5C;
  return p;
}
} // namespace

TEST_F(CompressTest, BadPackedDataIsFatal)
{
  for (const BadCase &c : bad_cases)
  {
    SCOPED_TRACE(c.name);
    Bytes p = damaged(packed[int(c.codec)], c);
    auto readAll = [&] {
      MemGeneralLoadCB src(p.data(), int(p.size()));
      std::unique_ptr<IGenLoad> crd = open_reader(c.codec, false, src, int(p.size()));
      Bytes got(data.size() + 10);
      crd->read(got.data(), int(data.size()));
      crd->tryRead(got.data(), 10); // reaches the end of the packed data
      fprintf(stderr, "no error\n");
      _exit(0);
    };
    if (c.exact)
      EXPECT_FATAL_TEXT(readAll(), c.message);
    else
      EXPECT_FATAL_PREFIX(readAll(), c.message);
  }
}

TEST_F(CompressTest, QuietErrorsLogTheBadDataAndReadShort)
{
  // The same bad data with quiet errors: the reader logs the message, ends, and its reads come
  // back short; the process goes on.
  for (const BadCase &c : bad_cases)
  {
    SCOPED_TRACE(c.name);
    Bytes p = damaged(packed[int(c.codec)], c);
    VxLogCapture log;
    MemGeneralLoadCB src(p.data(), int(p.size()));
    std::unique_ptr<IGenLoad> crd = open_reader(c.codec, false, src, int(p.size()));
    DecodeLoadCB *dec = dynamic_cast<DecodeLoadCB *>(crd.get());
    ASSERT_NE(dec, nullptr);
    dec->setQuietErrors(true);
    Bytes got(data.size() + 10);
    int total = 0;
    for (int n; (n = crd->tryRead(got.data() + total, int(got.size()) - total)) > 0;)
      total += n;
    EXPECT_TRUE(dec->hadDecodeError());
    EXPECT_TRUE(dec->isEnded());
    EXPECT_TRUE(log.has(std::string(c.message).substr(0, 12))) << c.message;
    EXPECT_LE(total, int(data.size()));
  }
}

TEST_F(CompressTest, CorruptDataWithoutChecksumEndsWithoutCrash)
{
  // Raw deflate and LZMA carry no checksum: corrupt data may decode to other bytes, but it
  // never crashes or hangs, and where the decoder sees the damage it reports it.
  for (Codec c : {Codec::Raw, Codec::Lzma})
    for (int at : {100, 5000, 30000})
    {
      SCOPED_TRACE(std::string(codec_name(c)) + " at " + std::to_string(at));
      Bytes p = packed[int(c)];
      ASSERT_LT(size_t(at + 16), p.size());
      for (int i = 0; i < 16; i++)
        p[at + i] ^= 0x5C;
      EXPECT_EXIT(
        {
          fatal_handler = fatal_to_stderr;
          MemGeneralLoadCB src(p.data(), int(p.size()));
          std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, int(p.size()));
          Bytes got(data.size() + 10);
          crd->read(got.data(), int(data.size()));
          crd->tryRead(got.data(), 10);
          fprintf(stderr, "FATAL<not detected: %s>\n", got == data ? "same bytes" : "other bytes");
          _exit(1);
        },
        testing::ExitedWithCode(1), "FATAL<");
    }
}

TEST_F(CompressTest, ReadPastTheEndAndEmptyDataAreFatal)
{
  Bytes small = sample_data(1000, 5);
  Bytes zp = pack_external(tmp, Codec::Zlib, small), sp = pack_external(tmp, Codec::Zstd, small),
        lp = pack_external(tmp, Codec::Lzma, small);
  auto over = [&](Codec c, bool buffered, const Bytes &p) {
    MemGeneralLoadCB src(p.data(), int(p.size()));
    std::unique_ptr<IGenLoad> crd = open_reader(c, buffered, src, int(p.size()));
    Bytes got(1001);
    crd->read(got.data(), 1001);
  };
  EXPECT_FATAL_TEXT(over(Codec::Zlib, false, zp), "exception: LoadException(\"ZLIB read error\", -1)");
  EXPECT_FATAL_TEXT(over(Codec::Zlib, true, zp), "exception: LoadException(\"ZLIB read error\", -1)");
  EXPECT_FATAL_TEXT(over(Codec::Zstd, false, sp), "exception: LoadException(\"Zstd read error\", -1)");
  EXPECT_FATAL_TEXT(over(Codec::Lzma, false, lp), "exception: LoadException(\"7zip read error\", -1)");
  EXPECT_FATAL_TEXT(over(Codec::Lzma, true, lp), "exception: LoadException(\"7zip read error\", -1)");

  auto empty = [](Codec c, int size) {
    Bytes none(8, 0);
    MemGeneralLoadCB src(none.data(), 8);
    std::unique_ptr<IGenLoad> crd = open_reader(c, false, src, size);
    char b;
    crd->read(&b, 1);
  };
  EXPECT_FATAL_TEXT(empty(Codec::Zstd, 0), "exception: LoadException(\"Zstd read error\", -1)");
  EXPECT_FATAL_TEXT(empty(Codec::Lzma, 4), "7zip error 6 in LzmaDec_Allocate\nsource: '(mem)'\n");
  EXPECT_FATAL_PREFIX(empty(Codec::Zlib, 0), "zlib error -5 (");

  // A dictionary beyond what any stream of ours can need is refused before allocating.
  Bytes huge = {0x5D, 0, 0, 0, 0xF0, 0, 0, 0, 0};
  EXPECT_FATAL_TEXT(
    {
      MemGeneralLoadCB src(huge.data(), int(huge.size()));
      LzmaLoadCB crd(src, int(huge.size()));
      char b;
      crd.read(&b, 1);
    },
    "7zip error 4 in LzmaDec_Allocate\nsource: '(mem)'\n");
}

TEST_F(CompressTest, LzmaDictionaryIsBoundedBeforeAllocating)
{
  // 29 bytes: properties asking for a large dictionary, then 24 bytes of stream. The refusal
  // is the properties' error (4, unsupported) from the allocation step, not the data error
  // a decoder that had allocated the dictionary would meet later.
  const uint32_t refused[] = {(64u << 20) + 1, 0x0A000000u, 0x40000000u, 0xFFFFFFFFu};
  for (uint32_t dict : refused)
  {
    Bytes header = {0x5D, uint8_t(dict), uint8_t(dict >> 8), uint8_t(dict >> 16), uint8_t(dict >> 24)};
    header.resize(29, 0);
    EXPECT_FATAL_TEXT(
      {
        MemGeneralLoadCB src(header.data(), int(header.size()));
        LzmaLoadCB crd(src, int(header.size()));
        char b;
        crd.read(&b, 1);
      },
      "7zip error 4 in LzmaDec_Allocate\nsource: '(mem)'\n")
      << dict;
  }
  // The largest dictionary still taken: a stream packed with it reads back.
  const Bytes data = text_bytes("a dictionary at the bound still decodes");
  const Bytes packed = python_pack(tmp, data,
    "a = lzma.compress(d, format=lzma.FORMAT_ALONE, filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 64 << 20}])\n"
    "out = a[:5] + a[13:]");
  ASSERT_GT(packed.size(), 5u);
  EXPECT_EQ(packed[1] | packed[2] << 8 | packed[3] << 16 | uint32_t(packed[4]) << 24, 64u << 20);
  MemGeneralLoadCB src(packed.data(), int(packed.size()));
  LzmaLoadCB crd(src, int(packed.size()));
  Bytes got(data.size());
  crd.read(got.data(), int(got.size()));
  EXPECT_EQ(got, data);
}

TEST(OodleStub, EveryNonEmptyReadFails)
{
  MemGeneralLoadCB src("abc", 3);
  OodleLoadCB crd(src, 3, 10);
  char b[4];
  crd.read(b, 0);
  EXPECT_EQ(crd.tryRead(b, 4), 0);
  EXPECT_TRUE(crd.finishReading());
  EXPECT_EQ(crd.getTargetName(), nullptr);
  EXPECT_EQ(oodle_decompress(b, 4, "abc", 3), 0u);
  EXPECT_EQ(oodle_compress(b, 4, "abc", 3, 5), 0u);
  EXPECT_FATAL_TEXT(crd.read(b, 1), "exception: LoadException(\"Oodle read error\", -1)");
}
