#include "internal/statusTexts.h"

#include <util/vx_localization.h>

#include <stdio.h>
#include <string.h>

// Binary units under their own names (KiB, MiB), as the sizes are shown everywhere.
std::string format_speed(int64_t speed)
{
  if (speed < 1)
    return "0 B/s";
  char buf[64];
  const float mib = float(speed) * (1.f / 1048576.f);
  const float kib = float(speed) / 1024.f;
  if (mib > 0.5f)
    snprintf(buf, sizeof(buf), "%.1f MiB/s", double(mib));
  else if (kib > 0.5f)
    snprintf(buf, sizeof(buf), "%.1f KiB/s", double(kib));
  else
    snprintf(buf, sizeof(buf), "%d B/s", int(speed));
  return buf;
}

std::string format_size(int64_t bytes)
{
  if (bytes < 1024)
    return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  static const char *const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = double(bytes) / 1024.0;
  size_t u = 0;
  while (v >= 1024.0 && u + 1 < sizeof(units) / sizeof(units[0]))
  {
    v /= 1024.0;
    u++;
  }
  char buf[64];
  snprintf(buf, sizeof(buf), "%.1f %s", v, units[u]);
  return buf;
}

std::string format_eta(int64_t seconds)
{
  if (seconds < 0)
    return "\xE2\x88\x9E"; // the infinity sign in UTF-8
  const int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
  int64_t first, second;
  const char *firstUnit, *secondUnit;
  if (days)
    first = days, firstUnit = "d", second = hours, secondUnit = "h";
  else if (hours)
    first = hours, firstUnit = "h", second = minutes, secondUnit = "m";
  else if (minutes)
    first = minutes, firstUnit = "m", second = secs, secondUnit = "s";
  else
    first = secs, firstUnit = "s", second = 0, secondUnit = "";
  char buf[64];
  if (second)
    snprintf(buf, sizeof(buf), "%lld%s:%lld%s", (long long)first, firstUnit, (long long)second, secondUnit);
  else
    snprintf(buf, sizeof(buf), "%lld%s", (long long)first, firstUnit);
  return buf;
}

std::string download_status_text(int64_t speed, int64_t seconds_left)
{
  std::string text = get_localized_text("kyvane/downloading");
  text.append(" ").append(format_speed(speed)).append(", ETA: ").append(format_eta(seconds_left));
  return text;
}

std::string fill_text_pattern(const char *pattern, const std::vector<std::string> &args)
{
  std::string out;
  size_t next = 0;
  for (const char *p = pattern ? pattern : ""; *p; p++)
  {
    if (p[0] == '%' && p[1] == 's')
    {
      if (next < args.size())
        out += args[next];
      next++;
      p++;
    }
    else if (p[0] == '%' && p[1] == '%')
    {
      out += '%';
      p++;
    }
    else
      out += *p;
  }
  return out;
}

std::string localized_pattern(const char *key, const std::vector<std::string> &args)
{
  return fill_text_pattern(get_localized_text(key), args);
}
