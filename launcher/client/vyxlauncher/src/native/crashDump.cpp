/*
 * Writes the text dump of a crash and starts the reporter program, in a way that suits a signal
 * handler: text is built in stack buffers and goes out through system calls, without stdio
 * streams. write_crash_dump_file fills a temporary file and renames it to its final name at the
 * end, so a half-written dump does not appear under that name. warm_up_crash_backtrace has to run
 * earlier, in ordinary context.
 */
#include "internal/crashDump.h"

#include "internal/signalSafeText.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr int STACK_DEPTH = 64;

// write may take part of the data or be interrupted, so the loop goes on from where it stopped.
// Any other error, or a write of 0 bytes, clears ok and gives up; ok is not set back to true here,
// so one failure lasts through a chain of calls.
void write_all(int fd, const char *data, size_t len, bool &ok)
{
  while (len)
  {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      ok = false;
      return;
    }
    data += n;
    len -= size_t(n);
  }
}

void write_text(int fd, const SignalSafeText &t, bool &ok) { write_all(fd, t.text(), t.size(), ok); }

void write_registers(int fd, const ucontext_t *uc, bool &ok)
{
  char buf[256];
#if defined(__x86_64__)
  static const struct
  {
    const char *name;
    int index;
  } regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI},
    {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8}, {"r9", REG_R9}, {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12},
    {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15}, {"rip", REG_RIP}, {"eflags", REG_EFL}, {"cs/gs/fs", REG_CSGSFS},
    {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
  SignalSafeText head(buf, sizeof(buf));
  head.put("registers:\n");
  write_text(fd, head, ok);
  // A null context still gives a complete section, so the dump keeps its layout.
  if (!uc)
  {
    SignalSafeText none(buf, sizeof(buf));
    none.put("  (none)\n");
    write_text(fd, none, ok);
    return;
  }
  for (const auto &r : regs)
  {
    SignalSafeText line(buf, sizeof(buf));
    line.put("  ").put(r.name).put(" ").putHex(uint64_t(uc->uc_mcontext.gregs[r.index]), 16).putChar('\n');
    write_text(fd, line, ok);
  }
#else
  SignalSafeText head(buf, sizeof(buf));
  head.put("registers:\n  (not recorded on this processor)\n");
  write_text(fd, head, ok);
  (void)uc;
#endif
}
} // namespace

const char *crash_signal_name(int sig)
{
  switch (sig)
  {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

// The first backtrace call may load a library and allocate memory, which a signal handler must not
// do; this call gets that done beforehand.
void warm_up_crash_backtrace()
{
  void *frames[2];
  backtrace(frames, 2);
}

bool write_crash_dump_file(const CrashDumpInput &in)
{
  if (!in.path || !in.tmpPath)
    return false;
  // A leftover temporary file is overwritten, and mode 0600 lets only the owner read the dump.
  int fd = open(in.tmpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = true;
  char buf[2048];
  {
    SignalSafeText t(buf, sizeof(buf));
    t.put("Kalvorn launcher crash dump\n").put(in.header);
    if (in.signal)
    {
      t.put("signal: ").putDec(in.signal).put(" (").put(crash_signal_name(in.signal)).put(")\n");
      if (in.info)
        t.put("code: ")
          .putDec(in.info->si_code)
          .put("\naddress: ")
          .putHex(uint64_t(uintptr_t(in.info->si_addr)), 16)
          .putChar('\n');
    }
    else
      t.put("signal: none (dump requested)\n");
    t.put("pid: ").putDec(getpid()).put("\ncrash time: ").putDec(in.crashTime).putChar('\n');
    write_text(fd, t, ok);
  }
  if (in.message)
  {
    SignalSafeText t(buf, sizeof(buf));
    t.put("message: ").put(in.message).putChar('\n');
    write_text(fd, t, ok);
  }
  if (in.sourceFile)
  {
    SignalSafeText t(buf, sizeof(buf));
    t.put("source: ").put(in.sourceFile).putChar(':').putDec(in.sourceLine).putChar('\n');
    write_text(fd, t, ok);
  }
  write_registers(fd, in.context, ok);
  {
    SignalSafeText t(buf, sizeof(buf));
    t.put("call stack:\n");
    write_text(fd, t, ok);
  }
  void *frames[STACK_DEPTH];
  int n = backtrace(frames, STACK_DEPTH);
  backtrace_symbols_fd(frames, n, fd);
  // close stands first in the condition so that the descriptor is released even after a failed
  // write; its own error fails the dump as well.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(in.tmpPath, in.path) != 0)
  {
    unlink(in.tmpPath);
    return false;
  }
  return true;
}

bool spawn_crash_reporter(const char *path, char *const *argv, const char *failure_prefix)
{
  // Raw system calls only, here and in the child: the C library's fork runs handlers that take
  // locks a crashed thread may hold, and a sanitizer hooks every call that does not return
  // (exec's wrappers, _exit): in a child of a thread on its signal stack that hook asks the
  // threads library for the stack of a thread the child does not have, and fails.
#if defined(SYS_fork)
  long pid = syscall(SYS_fork);
#else
  long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
#endif
  // In the parent, true means that the child was made, not that the program could be run; nothing
  // here waits for it.
  if (pid != 0)
    return pid > 0;
  // execve comes back only on failure, and errno is saved at once because later calls may change
  // it.
  syscall(SYS_execve, path, argv, environ);
  int err = errno;
  char buf[1024];
  SignalSafeText t(buf, sizeof(buf));
  const char *text = strerrordesc_np(err);
  t.put(failure_prefix).putDec(err).put(") ").put(text ? text : "").putChar('\n');
  bool ok = true;
  write_all(2, t.text(), t.size(), ok);
  // The child must not return into the launcher's code, where it would carry on as a second copy
  // of the crashed process.
  for (;;)
    syscall(SYS_exit_group, 1);
}
