// The DXT encoder against libsquish's range fit and cluster fit (PSNR and time, one run each
// side in turn, on the fixture images at several sizes), and the DXT decoders against
// libsquish's decompressor. Single-threaded on both sides.
#include <benchCompare.h>
#include <image/vx_downsample.h>
#include <image/vx_dxtDecode.h>
#include <image/vx_dxtEncode.h>
#include <squish.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

#include "imageFixtures.h"

namespace
{
// Times an encoder, several decoders and two halving filters in pairs, and scores the encoder by
// PSNR as well. Source images are BGRA; libsquish gets a red-blue swapped copy, and its decoder
// reads back both sides' blocks, so a PSNR difference comes from the encoding alone. The Goals
// object made in main is passed through the three figure functions and gathers the results until
// its summary is printed. Before measuring anything, main makes sure that the OpenMP thread count
// is set, restarting the process if needed.
struct Format
{
  const char *name;
  // The two fields must name the same format: mode drives our encoder, while flags drive
  // libsquish, which also decodes our blocks.
  int mode, flags;
};
const Format FORMATS[] = {{"DXT1", DXT_COMPRESS_DXT1, squish::kDxt1}, {"DXT5", DXT_COMPRESS_DXT5, squish::kDxt5}};

// Sizes round up to whole 4x4 blocks. 512x512 in DXT1 is 128 * 128 blocks of 8 bytes, or 131072;
// DXT5 takes twice that.
size_t storage(int w, int h, const Format &f) { return size_t(squish::GetStorageRequirements(w, h, f.flags)); }

// libsquish writes RGBA, so the result is swapped back to BGRA to match the reference it is
// compared with.
std::vector<uint8_t> squish_decode(const std::vector<uint8_t> &blocks, int w, int h, int flags)
{
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  squish::DecompressImage(rgba.data(), w, h, blocks.data(), flags);
  return fixtures::swap_red_blue(rgba);
}

// DXT1 keeps colour only where alpha >= 128; the reference image gets the same cut.
std::vector<uint8_t> reference_of(const fixtures::Image &im, const Format &f)
{
  std::vector<uint8_t> ref = im.bgra;
  if (f.mode != DXT_COMPRESS_DXT1)
    return ref;
  // i walks the alpha bytes, with the colour in the three bytes before. Alpha 127 clears the whole
  // pixel, alpha 128 becomes 255 and keeps its colour.
  for (size_t i = 3; i < ref.size(); i += 4)
  {
    if (ref[i] < 128)
      ref[i - 3] = ref[i - 2] = ref[i - 1] = ref[i] = 0;
    else
      ref[i] = 255;
  }
  return ref;
}

void encode_figures(bench::Goals &goals, int size, int rounds, bool with_cluster)
{
  // Equal channel weights for libsquish's colour error, in line with a PSNR that favours no
  // channel.
  float uniform[3] = {1, 1, 1};
  for (const fixtures::Image &im : fixtures::all(size, size))
  {
    // Swapped once per image, outside the timed calls.
    std::vector<uint8_t> rgba = fixtures::swap_red_blue(im.bgra);
    for (const Format &f : FORMATS)
    {
      std::vector<uint8_t> ours(storage(size, size, f)), range(ours.size()), cluster(ours.size());
      // Bytes in one row of blocks: 512 pixels in DXT1 give 128 * 8 = 1024. It has to be this
      // tight, because libsquish decodes the result and expects rows of blocks without gaps.
      int pitch = ((size + 3) / 4) * (f.mode == DXT_COMPRESS_DXT1 ? 8 : 16);
      bench::Pair p = bench::compare(
        rounds, bench::Order::ALTERNATE,
        [&] { compress_dxt_blocks(f.mode, im.bgra.data(), size, size, pitch, ours.data()); },
        [&] { squish::CompressImage(rgba.data(), size, size, range.data(), f.flags | squish::kColourRangeFit, uniform); });
      // Alpha counts towards PSNR only where the format stores it in full and the image has some.
      bool alpha = f.mode != DXT_COMPRESS_DXT1 && im.hasAlpha;
      std::vector<uint8_t> ref = reference_of(im, f);
      int px = size * size;
      double pOurs = fixtures::psnr(squish_decode(ours, size, size, f.flags).data(), ref.data(), px, alpha);
      double pRange = fixtures::psnr(squish_decode(range, size, size, f.flags).data(), ref.data(), px, alpha);
      char what[160];
      snprintf(what, sizeof(what), "encode %s %dx%d %s vs libsquish range fit", f.name, size, size, im.name.c_str());
      goals.ratio(what, "ours", "range fit", p, 1.0);
      bench::Goals::spread("ours", "range fit", p);
      // A tie meets the goal.
      bool ok = pOurs >= pRange;
      printf("  PSNR: ours %.2f dB, range fit %.2f dB, difference %+.2f dB  (goal: at least range fit's: %s)\n", pOurs,
        pRange, pOurs - pRange, ok ? "met" : "MISSED");
      (ok ? goals.met : goals.missed)++;
      if (with_cluster)
      {
        // Cluster fit is reported for scale and touches no goal count.
        double ms = bench::time_ms([&] {
          squish::CompressImage(rgba.data(), size, size, cluster.data(), f.flags | squish::kColourClusterFit, uniform);
        });
        double pCluster = fixtures::psnr(squish_decode(cluster, size, size, f.flags).data(), ref.data(), px, alpha);
        printf("  cluster fit: %.1f ms (ours %.1fx faster), PSNR %.2f dB, gap to ours %+.2f dB\n", ms, ms / p.a_ms, pCluster,
          pOurs - pCluster);
      }
    }
  }
}

void decode_figures(bench::Goals &goals)
{
  struct Dec
  {
    const char *name;
    // Arguments are destination, width, height, destination pitch in bytes, and blocks.
    void (*decode)(uint8_t *, int, int, int, const uint8_t *);
    int flags, bytes;
  } decs[] = {{"DXT1", decode_dxt1, squish::kDxt1, 8}, {"DXT3", decode_dxt3, squish::kDxt3, 16},
    {"DXT5", decode_dxt5, squish::kDxt5, 16}};
  for (int size : bench::sizes({256, 1024, 2048}))
  {
    fixtures::Image im = fixtures::photo(size, size);
    for (const Dec &d : decs)
    {
      // No rounding up here, so the sizes must be multiples of 4.
      std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * d.bytes);
      // Our encoder makes the blocks once, before timing, and both decoders then read the same
      // data.
      compress_dxt_blocks(d.flags == squish::kDxt1   ? 0
                          : d.flags == squish::kDxt3 ? 1
                                                     : 2,
        im.bgra.data(), size, size, size / 4 * d.bytes, blocks.data());
      std::vector<uint8_t> a(size_t(size) * size * 4), b(a.size());
      // Small images decode quickly, so they get more rounds to steady the figure.
      int rounds = size >= 2048 ? 7 : size >= 1024 ? 15 : 101;
      bench::Pair p = bench::compare(
        rounds, bench::Order::ALTERNATE, [&] { d.decode(a.data(), size, size, size * 4, blocks.data()); },
        [&] { squish::DecompressImage(b.data(), size, size, blocks.data(), d.flags); }, 2);
      char what[128];
      snprintf(what, sizeof(what), "decode %s %dx%d vs libsquish", d.name, size, size);
      goals.ratio(what, "ours", "libsquish", p, 1.0);
      bench::Goals::spread("ours", "libsquish", p);
    }
  }
}

// Filters have no goal; their times show where mip generation spends.
void filter_figures(bench::Goals &goals)
{
  const int size = bench::full_or(1024, 128);
  fixtures::Image im = fixtures::photo(2 * size, 2 * size);
  // Scratch holds size columns by 2 * size rows of 4 bytes, hence 8 bytes per output pixel.
  std::vector<uint8_t> dst(size_t(size) * size * 4), scratch(size_t(size) * size * 8);
  float c[KAISER_TAPS];
  kaiser_sinc_coefficients(c, 4.0f, 1.0f);
  bench::Pair p = bench::compare(
    7, bench::Order::ALTERNATE, [&] { downsample_box_rgba8(dst.data(), im.bgra.data(), size, size); },
    [&] { downsample_kaiser_rgba8(size, size, im.bgra.data(), dst.data(), c, scratch.data()); }, 1);
  char what[96];
  snprintf(what, sizeof(what), "halving %dx%d to %dx%d: box against Kaiser", 2 * size, 2 * size, size, size);
  goals.ratio(what, "box", "kaiser", p, 0);
}
} // namespace

int main(int, char **argv)
{
  // Debian's libsquish spreads its image calls over OpenMP threads; the goals compare one
  // thread with one thread. OpenMP reads the setting when it loads, so run again with it set.
  if (!getenv("OMP_NUM_THREADS"))
  {
    // argv goes on unchanged. The new process finds the variable set and skips this branch, so it
    // restarts at most once; a value set by the caller is kept, even if it isn't 1. execv returns
    // only on failure.
    setenv("OMP_NUM_THREADS", "1", 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    return 1;
  }
  printf("libsquish with OMP_NUM_THREADS=%s\n", getenv("OMP_NUM_THREADS"));
  bench::Goals goals;
  printf("== DXT encoding (single thread each side) ==\n");
  encode_figures(goals, 512, 5, false);
  if (!bench::smoke())
    encode_figures(goals, 2048, 3, true);
  printf("\n== DXT decoding ==\n");
  decode_figures(goals);
  printf("\n== halving filters ==\n");
  filter_figures(goals);
  goals.summary();
  // Missed goals don't change the exit status.
  return 0;
}
