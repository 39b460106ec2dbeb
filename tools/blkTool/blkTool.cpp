// blkTool: reads a BLK file in either form and prints it as BLK text (the default), writes it
// as binary, or prints its JSON-style export. A load error prints the reader's message on
// standard error and ends with a non-zero status.
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_vromfsLoad.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_fileReplace.h>
#include <util/vx_string.h>

#include <errno.h>
#include <filesystem>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// Loads one BLK file and sends it to one of three outputs: text, a JSON-style export or a binary
// file. main parses the options, installs log_to_stderr as the log hook, sets the reader's global
// switches, mounts an image if asked and then loads. Reader messages reach standard error through
// the hook, so a failed load prints nothing of its own here. Both printed forms are built in
// memory and leave through write_stdout; binary output goes through write_whole_file. The status
// is 0 on success, 1 when mounting, loading or writing fails, and 2 for wrong usage.
static int log_to_stderr(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
{
  // Higher level values are dropped, so standard error stays empty after a load without
  // complaints; the tests check this.
  if (value <= LOGLEVEL_WARN)
  {
    String s;
    s.printf(0, format, args, count);
    fprintf(stderr, "%s\n", s.str());
  }
  return 0;
}

static void usage(FILE *to)
{
  fprintf(to, "usage: blkTool [options] FILE\n"
              "  (default)           print FILE as BLK text\n"
              "  -b, --binary OUT    write FILE as binary BLK to OUT\n"
              "  --big-endian        with --binary: byte-reversed order\n"
              "  -j, --json          print the JSON-style export\n"
              "  --bare-keys         with --json: identifier keys without quotes\n"
              "  --limits P B        with --json: inline parameter and block limits (default 4 4)\n"
              "  -m, --mount IMAGE   mount a file system image first (FILE may then lie inside it)\n"
              "  --allow-type-change a typed \"@override:\" may change the type of what it replaces\n"
              "  --allow-untyped     accept name=value parameters without a type (strings)\n"
              "  -h, --help          this text\n");
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
static bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  // Cleared so that the reason given below cannot be a stale error from an earlier call; a failure
  // that leaves errno at 0 is reported as EIO.
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

static void write_stdout(const DynamicMemGeneralSaveCB &cb)
{
  if (cb.getSize())
    fwrite(cb.getData(), 1, size_t(cb.getSize()), stdout);
  fflush(stdout);
}

int main(int argc, char **argv)
{
  const char *file = nullptr, *binOut = nullptr, *image = nullptr;
  bool json = false, bare = false, bigEndian = false, typeChange = false, untyped = false;
  int paramLimit = 4, blockLimit = 4;
  for (int i = 1; i < argc; i++)
  {
    const char *a = argv[i];
    // The i + 1 < argc test keeps argv[++i] in range. An option whose value is absent falls
    // through to the unknown-option branch.
    if ((!strcmp(a, "-b") || !strcmp(a, "--binary")) && i + 1 < argc)
      binOut = argv[++i];
    else if (!strcmp(a, "--big-endian"))
      bigEndian = true;
    else if (!strcmp(a, "-j") || !strcmp(a, "--json"))
      json = true;
    else if (!strcmp(a, "--bare-keys"))
      bare = true;
    else if (!strcmp(a, "--allow-type-change"))
      typeChange = true;
    else if (!strcmp(a, "--allow-untyped"))
      untyped = true;
    else if (!strcmp(a, "--limits") && i + 2 < argc)
    {
      paramLimit = atoi(argv[++i]);
      blockLimit = atoi(argv[++i]);
    }
    else if ((!strcmp(a, "-m") || !strcmp(a, "--mount")) && i + 1 < argc)
      image = argv[++i];
    else if (!strcmp(a, "-h") || !strcmp(a, "--help"))
    {
      usage(stdout);
      return 0;
    }
    else if (a[0] == '-' && a[1])
    {
      // A lone "-" has no second character, so it does not come here and counts as a file name.
      fprintf(stderr, "blkTool: unknown option %s\n", a);
      usage(stderr);
      return 2;
    }
    else if (!file)
      file = a;
    else
    {
      usage(stderr);
      return 2;
    }
  }
  if (!file)
  {
    usage(stderr);
    return 2;
  }

  set_log_filter_hook(log_to_stderr);
  // With these off, a bad or missing file makes load return false, which becomes status 1.
  DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  DataBlock::allowTypeChange = typeChange;
  DataBlock::allowUntypedParams = untyped;
  add_base_path(""); // relative names from the current folder

  VromfsImage *img = nullptr;
  if (image)
  {
    img = load_vromfs_dump(image, default_allocator);
    if (!img)
    {
      fprintf(stderr, "blkTool: cannot load image %s\n", image);
      return 1;
    }
    add_vromfs(img);
  }

  int rc = 0;
  {
    // This scope ends blk's life before the image is unmounted and freed below.
    DataBlock blk;
    // A failed load comes first, then --binary, then --json: given both options, only the binary
    // file is written.
    if (!blk.load(file))
      rc = 1;
    else if (binOut)
    {
      // The whole binary is built in memory first, so a failed conversion never touches the output
      // file.
      DynamicMemGeneralSaveCB cb(default_allocator, 0, 65536);
      std::string why;
      if (!blk.saveToBinaryStream(cb, !bigEndian))
      {
        fprintf(stderr, "blkTool: cannot write %s as binary\n", binOut);
        rc = 1;
      }
      else if (!write_whole_file(binOut, cb.getData(), size_t(cb.getSize()), why))
      {
        fprintf(stderr, "blkTool: cannot write %s: %s\n", binOut, why.c_str());
        rc = 1;
      }
    }
    else
    {
      DynamicMemGeneralSaveCB cb(default_allocator, 0, 65536);
      if (json)
      {
        blk.writeJsonText(cb, bare, paramLimit, blockLimit);
        cb.write("\n", 1);
      }
      else
        blk.saveToTextStream(cb);
      write_stdout(cb);
    }
  }
  if (img)
  {
    // Unmount before freeing, so the mounted list never holds a freed image. The memory goes back
    // to the allocator passed to load_vromfs_dump.
    remove_vromfs(img);
    default_allocator->free(img);
  }
  return rc;
}
