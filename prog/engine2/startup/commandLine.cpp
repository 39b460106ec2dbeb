// The stored command line, option lookup and the process title area.
#include <util/vx_commandLine.h>

#include <debug/vx_fatal.h>
#include <generic/vx_tab.h>
#include <memory/vx_memBase.h>

#include <string.h>
#include <unistd.h>

extern char **environ;

namespace
{
// Built on first use; live until process exit (the fatal path's restart keeps a pointer).
struct Copies
{
  Tab<char *> args{string_allocator};
  int argc = 0;
  // The environment copy: the strings we own, and the array the process uses, kept apart
  // because the C library edits the array in place (unsetenv) without telling us.
  Tab<char *> envOwned{string_allocator};
  Tab<char *> envArray{string_allocator};
};
Copies &copies()
{
  static Copies *c = new Copies;
  return *c;
}

char *title_start = nullptr;
int title_size = 0;
int title_len = 0;

// Copies a null-terminated string array, taking over entries of old that hold the same
// pointer; frees what old had and was not taken over.
void copy_strings(Tab<char *> &dst, char *const *src, int n)
{
  Tab<char *> fresh(string_allocator);
  fresh.reserve(n + 1);
  for (int i = 0; i < n; i++)
  {
    int64_t at = src[i] ? dst.indexOf(src[i]) : -1;
    if (at >= 0)
    {
      fresh.push_back(dst[at]);
      dst[at] = nullptr;
    }
    else
      fresh.push_back(str_dup(src[i] ? src[i] : "", string_allocator));
  }
  fresh.push_back(nullptr);
  for (char *p : dst)
    if (p)
      string_allocator->free(p);
  dst.swap(fresh);
}

bool is_dash_option(const char *a) { return (a[0] == '-' && a[1] && a[1] != '-') || (a[0] == '-' && a[1] == '-' && a[2]); }

// "/name..." is an option unless it looks like a path: a further slash before any ':' or '='.
bool is_slash_option(const char *a)
{
  if (a[0] != '/' || !a[1])
    return false;
  const char *slash = strchr(a + 1, '/');
  if (!slash)
    return true;
  const char *sep = strpbrk(a + 1, ":=");
  return sep && sep < slash;
}
} // namespace

const char *command_line_option_text(const char *a)
{
  if (!a)
    return nullptr;
  if (is_dash_option(a))
    return a[1] == '-' ? a + 2 : a + 1;
  if (is_slash_option(a))
    return a + 1;
  return nullptr;
}

void store_command_line(int argc, char **argv)
{
  if (argc < 0 || !argv)
    argc = 0;
  Copies &c = copies();
  bool is_copy = argv && argv == c.args.data();
  copy_strings(c.args, argv, argc);
  c.argc = argc;

  if (!is_copy && argc > 0 && argv[0])
  {
    // The title area: argv[0] and every string that follows its predecessor's terminator
    // directly, on through the environment the process was started with.
    char *end = argv[0] + strlen(argv[0]);
    bool chained = true;
    for (int i = 1; i < argc && chained; i++)
      if (argv[i] == end + 1)
        end = argv[i] + strlen(argv[i]);
      else
        chained = false;
    for (char **e = environ; chained && e && *e; e++)
      if (*e == end + 1)
        end = *e + strlen(*e);
      else
        chained = false;
    title_start = argv[0];
    title_size = int(end - argv[0]);
    title_len = title_size;
  }

  {
    int n = 0;
    while (environ && environ[n])
      n++;
    copy_strings(c.envOwned, environ, n);
    c.envOwned.pop_back(); // no terminator in the ownership list
    Tab<char *> arr(c.envOwned.data(), c.envOwned.size(), string_allocator);
    arr.push_back(nullptr);
    c.envArray.swap(arr);
    environ = c.envArray.data();
  }

  if (!is_copy && title_start)
    for (int i = 1; i < argc; i++)
      argv[i] = title_start + title_size;
  set_quit_command_line(c.argc, c.args.data());
}

int get_command_line_argc() { return copies().argc; }
char **get_command_line_argv() { return copies().args.data(); }

const char *find_command_line_arg(const char *name, int &position, const char *def)
{
  Copies &c = copies();
  if (position < 0)
    position = 0;
  size_t nlen = name ? strlen(name) : 0;
  for (int i = position; i < c.argc && name; i++)
  {
    const char *text = command_line_option_text(c.args[i]);
    if (!text || strncmp(text, name, nlen) != 0)
      continue;
    char after = text[nlen];
    if (after == ':' || after == '=')
    {
      position = i + 1;
      return text + nlen + 1;
    }
    if (after != 0)
      continue;
    position = i + 2;
    if (i + 1 >= c.argc)
      return "";
    const char *v = c.args[i + 1];
    if (!strcmp(v, "-") || !strcmp(v, "--"))
      return v;
    if (v[0] == '-')
      return "";
    if (v[0] == '/' && v[1])
      return is_slash_option(v) ? "" : v;
    return v;
  }
  if (position < c.argc)
    position = c.argc;
  return def;
}

int set_process_title(const char *text)
{
  if (!title_start || title_size <= 0)
    return 0;
  if (!text)
    text = "";
  int n = int(strlen(text));
  if (n > title_size - 1)
    n = title_size - 1;
  memcpy(title_start, text, size_t(n));
  title_start[n] = 0;
  if (title_len > n)
    memset(title_start + n, 0, size_t(title_len - n));
  title_len = n;
  return n;
}

const char *get_process_title() { return title_start; }
int get_process_title_size() { return title_size; }
