// shdump list as a user runs it: a good dump, plain or packed, is listed without memory
// addresses; a damaged, cut or foreign file is one line on standard error and status 1, never
// the fatal path with its call stack.
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
const std::string shdump = SHDUMP_EXE;
const std::string source = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/shaders/game.shsrc.blk";

// An unterminated last line counts too: "a\nb" gives 2, "a\n" gives 1 and an empty string 0.
int lines_of(const std::string &s)
{
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}

// Every step-th byte from the 40th flipped.
std::string flipped(std::string bytes, size_t step)
{
  // The start at 40 leaves the 16-byte header intact, so the damage is met by unpacking or
  // validation and not by the header test. The xor with a nonzero value changes each byte it
  // touches.
  for (size_t i = 40; i < bytes.size(); i += step)
    bytes[i] = char(bytes[i] ^ 0x5a);
  return bytes;
}
} // namespace

TEST(ShdumpList, GoodDumpsListWithoutAddressesAndDamagedOnesInOneLine)
{
  VxTempDir dir;
  int st = -1;
  std::string msg = vxtest::command_output(shdump + " build " + source + " " + (dir / "plain.bin"), &st);
  ASSERT_EQ(st, 0) << msg;
  msg = vxtest::command_output(shdump + " build " + source + " " + (dir / "packed.bin") + " -pack", &st);
  ASSERT_EQ(st, 0) << msg;
  const std::string plain = VxTempDir::read(dir / "plain.bin"), packed = VxTempDir::read(dir / "packed.bin");

  for (const char *name : {"plain.bin", "packed.bin"})
  {
    std::string listed = vxtest::command_output(shdump + " list " + (dir / name), &st);
    EXPECT_EQ(st, 0) << listed;
    EXPECT_NE(listed.find("class 'gui_default'"), std::string::npos) << listed;
    EXPECT_NE(listed.find("state code: 2 programs"), std::string::npos) << listed;
    // Nine or more hex digits can't come from a 32-bit field such as the channel flags, but a
    // 64-bit address usually has that many.
    EXPECT_FALSE(std::regex_search(listed, std::regex("0x[0-9a-fA-F]{9,}"))) << "an address in: " << listed;
  }

  std::string huge = packed;
  // Bytes 12 to 14 are the low three bytes of the unpacked size on a little-endian machine, so the
  // header now claims at least 0x7F7F7F = 8355711 bytes.
  huge[12] = huge[13] = huge[14] = char(0x7f);
  struct Row
  {
    const char *what;
    std::string bytes;
    const char *says;
  } rows[] = {
    {"plain, cut in half", plain.substr(0, plain.size() / 2), "size"},
    {"plain, damaged tables", flipped(plain, 97), "is not a valid shader dump"},
    {"packed, cut in half", packed.substr(0, packed.size() / 2), "zlib error"},
    {"packed, damaged stream", flipped(packed, 37), "zlib error"},
    {"packed, an image larger than its data can give", huge, "cannot come from"},
    {"ten bytes", std::string(10, 'x'), "shorter than the 16-byte header"},
    {"not a dump", std::string("\x89PNG\r\n\x1a\n") + std::string(64, '\0'), "neither a plain"},
  };
  for (const Row &r : rows)
  {
    const std::string file = dir.write("bad.bin", r.bytes);
    // The listing is discarded inside the subshell, so the output that is left to check is the
    // error line.
    vxtest::CommandRun run = vxtest::run_command("(" + shdump + " list " + file + " >/dev/null)");
    EXPECT_EQ(run.status, 1) << r.what << ": " << run.out;
    EXPECT_EQ(lines_of(run.out), 1) << r.what << ": " << run.out;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(run.out.rfind("shdump: '" + file + "'", 0), 0u) << r.what << ": " << run.out;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << r.what << ": " << run.out;
    EXPECT_EQ(run.out.find("FATAL"), std::string::npos) << r.what << ": " << run.out;
  }
  // A missing file takes the other error path, where the reason is the system's text for errno.
  vxtest::CommandRun run = vxtest::run_command(shdump + " list " + (dir / "none.bin"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("No such file or directory"), std::string::npos) << run.out;
}
