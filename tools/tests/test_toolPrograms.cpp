// The tools as programs, all at once: --help prints the usage on standard output and exits 0;
// every maker on a full disk (a small tmpfs, or a file-size limit where no mount can be made)
// fails with the system's reason and leaves the existing file as it was and no temporary
// behind, and into a missing folder says so; guiSnapshot refuses a window nobody would see and
// starts offscreen without a display (as glInfo does) without SDL's complaints; the scene
// reference reports a bad scene in one line with the line's number.
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Program
{
  const char *name, *path;
};
const Program programs[] = {{"ddsxMaker", DDSX_MAKER}, {"fontMaker", FONT_MAKER}, {"shdump", SHDUMP},
  {"texPackMaker", TEX_PACK_MAKER}, {"kypMaker", KYP_MAKER}, {"vromfsPacker", VROMFS_PACKER}, {"blkTool", BLK_TOOL},
  {"kyDownload", KY_DOWNLOAD}, {"kyvaneCli", KYVANE_CLI}, {"guiSnapshot", GUI_SNAPSHOT}, {"brinsel", BRINSEL},
  {"glInfo", GL_INFO}, {"inputInfo", INPUT_INFO}, {"image-fixtures", IMAGE_FIXTURES}, {"demo_services", DEMO_SERVICES},
  {"test_http_serve", TEST_HTTP_SERVE}, {"launcher-demo", VX_SOURCE_ROOT "/tools/launcher-demo"}, {"sceneTool", SCENE_TOOL},
  {"pictureMaker", PICTURE_MAKER}};

std::vector<std::string> folder_entries(const std::string &dir)
{
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str()))
  {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Runs fn in a child process and returns what it returned.
std::string run_in_child(const std::function<std::string()> &fn)
{
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  pid_t pid = fork();
  if (pid == 0)
  {
    close(fds[0]);
    std::string r = fn();
    ssize_t unused = write(fds[1], r.data(), r.size());
    (void)unused;
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
    out.append(buf, size_t(n));
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return out;
}

// A maker's command line writing the file OUT (replaced in each run).
struct Maker
{
  const char *what;
  std::string command; // with OUT where the output goes
};

std::vector<Maker> makers(const VxTempDir &in)
{
  const std::string src = VX_SOURCE_ROOT;
  in.write("px.raw", std::string(8 * 8 * 4, '\x40'));
  in.write("folder/a.txt", "some text for the package\n");
  in.write("in.blk", "a:i=1\nb{ c:t=\"text\" }\n");
  in.write("s.brn", "print(\"x\")\n");
  in.write("s.scene", "size 16 16\nrect 0 0 8 8\n");
  in.write("s.pic", "size 16 16\nrect 0 0 8 8 ff204060\n");
  return {
    {"ddsxMaker", std::string(DDSX_MAKER) + " --bgra " + (in / "px.raw") + " --size 8x8 -o OUT"},
    {"fontMaker",
      std::string(FONT_MAKER) + " make -o OUT --font name=a,face=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf,px=12"},
    {"shdump", std::string(SHDUMP) + " build " + src + "/launcher/client/vyxlauncher/shaders/game.shsrc.blk OUT"},
    {"texPackMaker", std::string(TEX_PACK_MAKER) + " ddsx OUT DXT1 64x64 1 2048 1"},
    {"kypMaker", std::string(KYP_MAKER) + " --folder " + (in / "folder") + " --project p --version 1 --out OUT"},
    {"vromfsPacker", std::string(VROMFS_PACKER) + " " + (in / "folder") + " OUT"},
    {"blkTool --binary", std::string(BLK_TOOL) + " " + (in / "in.blk") + " --binary OUT"},
    {"guiSnapshot", "SDL_VIDEODRIVER=offscreen " + std::string(GUI_SNAPSHOT) + " " + (in / "s.scene") + " OUT"},
    {"brinsel -o", std::string(BRINSEL) + " -o OUT " + (in / "s.brn")},
    {"pictureMaker", std::string(PICTURE_MAKER) + " " + (in / "s.pic") + " OUT"},
  };
}

std::string with_out(std::string cmd, const std::string &out)
{
  cmd.replace(cmd.find("OUT"), 3, out);
  return cmd;
}

// Each maker into dir (where the disk is full) over an existing file: the failure with the
// reason, the old file whole, nothing else left. "" when all hold.
std::string failing_writes_keep_the_old_file(const VxTempDir &in, const std::string &dir, const std::string &reason,
  const std::string &prefix, const std::set<std::string> &others)
{
  std::string err;
  for (const Maker &m : makers(in))
  {
    const std::string target = dir + "/old.out";
    vxtest::CommandRun r = vxtest::run_command(prefix + with_out(m.command, target));
    if (r.status == 0)
      err += std::string(m.what) + ": exit status 0; ";
    if (r.out.find("cannot write") == std::string::npos || r.out.find(reason) == std::string::npos)
      err += std::string(m.what) + ": no \"cannot write ...: " + reason + "\" in: " + r.out + "; ";
    if (VxTempDir::read(target) != "old contents\n")
      err += std::string(m.what) + ": the old file changed; ";
    for (const std::string &name : folder_entries(dir))
      if (name != "old.out" && !others.count(name))
        err += std::string(m.what) + ": left " + name + "; ";
  }
  return err;
}
} // namespace

TEST(ToolPrograms, HelpPrintsTheUsageOnStandardOutputAndExitsZero)
{
  VxTempDir dir;
  for (const Program &p : programs)
  {
    const std::string out = dir / "out.txt", err = dir / "err.txt";
    int st = system((std::string(p.path) + " --help >" + out + " 2>" + err).c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << p.name << ": status " << st << ", " << VxTempDir::read(err);
    EXPECT_EQ(VxTempDir::read(out).rfind(std::string("usage: ") + p.name, 0), 0u) << p.name << ": " << VxTempDir::read(out);
    EXPECT_EQ(VxTempDir::read(err), "") << p.name;
  }
}

TEST(ToolPrograms, MakersOnAFullDiskSayWhyAndKeepTheOldFile)
{
  VxTempDir in;
  const std::string mnt = in / "mnt";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  std::string r = run_in_child([&]() -> std::string {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: no mount namespace";
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
      return "skip: no tmpfs";
    FILE *f = fopen((mnt + "/old.out").c_str(), "wb");
    fputs("old contents\n", f);
    fclose(f);
    // Every free block taken by a filler.
    f = fopen((mnt + "/filler").c_str(), "wb");
    std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0)
      ;
    fclose(f);
    struct statvfs vs;
    statvfs(mnt.c_str(), &vs);
    if (vs.f_bavail != 0)
      return "the filler left " + std::to_string(vs.f_bavail) + " blocks";
    return failing_writes_keep_the_old_file(in, mnt, "No space left on device", "", {"filler"});
  });
  if (r.rfind("skip:", 0) == 0)
  {
    // No mount here: a file-size limit of 0 fails the first byte written the same way.
    in.write("mnt/old.out", "old contents\n");
    r = failing_writes_keep_the_old_file(in, mnt, "File too large", "trap '' XFSZ; ulimit -f 0; ", {});
  }
  EXPECT_EQ(r, "");

  // Into a folder that does not exist.
  for (const Maker &m : makers(in))
  {
    vxtest::CommandRun run = vxtest::run_command(with_out(m.command, in / "none/out.file"));
    EXPECT_NE(run.status, 0) << m.what;
    EXPECT_NE(run.out.find("No such file or directory"), std::string::npos) << m.what << ": " << run.out;
  }
}

namespace
{
// Standard error alone of a command (its output thrown away).
vxtest::CommandRun errors_of(const std::string &cmd) { return vxtest::run_command("(" + cmd + " >/dev/null)"); }

int lines_of(const std::string &s)
{
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}
} // namespace

TEST(ToolPrograms, GuiSnapshotRefusesAWindowNobodyWouldSee)
{
  VxTempDir dir;
  const std::string scene = dir.write("s.scene", "size 16 16\nrect 0 0 8 8\n");
  const std::string exe = std::string("ASAN_OPTIONS=detect_leaks=0 ") + GUI_SNAPSHOT;
  const std::string no_display = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";
  struct Row
  {
    std::string cmd;
    int status;
    const char *says;
  } rows[] = {
    {exe + " --window abc " + scene, 2, "--window abc"},
    {exe + " --window -1 " + scene, 2, "--window -1"},
    {exe + " --window 0 " + scene, 2, "--window 0"},
    {exe + " --window", 2, "--window needs a value"},
    {no_display + exe + " --window 1 " + scene, 1, "no display"},
    {"SDL_VIDEODRIVER=offscreen " + exe + " --window 1 " + scene, 1, "SDL_VIDEODRIVER=offscreen shows no window"},
    // an X server that is not there is an error, not a fall-back to no window
    {"env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:64999 " + exe + " --window 1 " + scene, 1, "x11"},
  };
  for (const Row &r : rows)
  {
    vxtest::CommandRun run = errors_of(r.cmd);
    EXPECT_EQ(run.status, r.status) << r.cmd << ": " << run.out;
    EXPECT_EQ(lines_of(run.out), 1) << r.cmd << ": " << run.out;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << r.cmd << ": " << run.out;
  }
}

TEST(ToolPrograms, WithoutADisplayTheVideoToolsStartOffscreenQuietly)
{
  VxTempDir dir;
  const std::string scene = dir.write("s.scene", "size 16 16\nrect 0 0 8 8\n");
  // (what the video libraries keep when SDL unloads them is the video tests' business)
  const std::string bare =
    "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR ASAN_OPTIONS=detect_leaks=0 ";
  for (const std::string &cmd : {bare + GUI_SNAPSHOT + " " + scene + " " + (dir / "s.png"), bare + GL_INFO})
  {
    vxtest::CommandRun run = vxtest::run_command(cmd);
    EXPECT_EQ(run.status, 0) << cmd << ": " << run.out;
    EXPECT_EQ(run.out.find("XDG_RUNTIME_DIR"), std::string::npos) << cmd << ": " << run.out;
  }
  EXPECT_EQ(VxTempDir::read(dir / "s.png").substr(1, 3), "PNG");
}

TEST(ToolPrograms, TheSceneReferenceReportsBadScenesInOneLine)
{
  VxTempDir dir;
  const std::string reference = std::string("/usr/bin/python3 ") + VX_SOURCE_ROOT + "/tools/guiSnapshot/guiReference.py ";
  struct Row
  {
    const char *scene, *says;
  } rows[] = {
    {"size 8 8\nrect 1 2\n", "line 2: too few values"},
    {"size 8 8\n\n# note\nrect 0 0 x 1\n", "line 4: could not convert string to float: 'x'"},
    {"size 8 8\nwobble 1\n", "line 2: unknown command wobble"},
    {"size 8\n", "line 1: too few values"},
    {"text nosuchfont 1 9 ffffffff a\n", "line 1: no font nosuchfont"},
    {"picture /nonexistent/atlas#p 0 0 4 4\n", "line 1: cannot read /nonexistent/atlas.png: No such file or directory"},
    {"line 2 2 2 2 1\n", "line 1: a shape of no size"},
  };
  for (const Row &r : rows)
  {
    const std::string scene = dir.write("bad.scene", r.scene);
    vxtest::CommandRun run = errors_of(reference + scene + " --out " + (dir / "ref.png"));
    EXPECT_EQ(run.status, 2) << r.scene << run.out;
    EXPECT_EQ(lines_of(run.out), 1) << r.scene << run.out;
    EXPECT_NE(run.out.find(r.says), std::string::npos) << r.scene << run.out;
  }
  vxtest::CommandRun run = errors_of(reference + (dir / "none.scene"));
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("cannot read " + (dir / "none.scene") + ": No such file or directory"), std::string::npos)
    << run.out;
}
