/*
 * Builds the speed, size and time texts shown to the user. Each formatter picks a unit, asks
 * text_or for the localized pattern with an English fallback, and lets fill_text_pattern put the
 * numbers in. download_status_text joins a speed and a remaining time into one line.
 */
#include "internal/statusTexts.h"

#include <util/vx_localization.h>

#include <stdio.h>
#include <string.h>

namespace
{
// The table's text of key, or the English form when the table has none (it gives the key).
std::string text_or(const char *key, const char *english)
{
  const char *t = get_localized_text(key);
  return !t || !*t || strcmp(t, key) == 0 ? std::string(english) : std::string(t);
}

// A number with one decimal, written with the language's decimal sign.
std::string decimal_text(double v)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "%.1f", v);
  std::string out = buf;
  // Only the first point is replaced, so 1.5 becomes 1,5 where the table gives a comma.
  const size_t point = out.find('.');
  if (point != std::string::npos)
    out.replace(point, 1, text_or("number/decimal_sign", "."));
  return out;
}

std::string unit_text(const char *key, const char *english, const std::string &number)
{
  return fill_text_pattern(text_or(key, english).c_str(), {number});
}

std::string whole(int64_t n) { return std::to_string(n); }
} // namespace

// Binary units under their own names (KiB, MiB), as the sizes are shown everywhere.
std::string format_speed(int64_t speed)
{
  if (speed < 1)
    return unit_text("units/bytes_per_second", "%s B/s", "0");
  const float mib = float(speed) * (1.f / 1048576.f);
  const float kib = float(speed) / 1024.f;
  // A unit takes over above half of itself: 600000 shows as 0.6 MiB/s, while exactly 524288 is
  // still 512.0 KiB/s. Likewise 512 stays in bytes.
  if (mib > 0.5f)
    return unit_text("units/mib_per_second", "%s MiB/s", decimal_text(double(mib)));
  if (kib > 0.5f)
    return unit_text("units/kib_per_second", "%s KiB/s", decimal_text(double(kib)));
  return unit_text("units/bytes_per_second", "%s B/s", whole(speed));
}

std::string format_size(int64_t bytes)
{
  if (bytes < 1024)
    return unit_text("units/bytes", "%s B", whole(bytes < 0 ? 0 : bytes));
  static const char *const keys[] = {"units/kib", "units/mib", "units/gib", "units/tib"};
  static const char *const english[] = {"%s KiB", "%s MiB", "%s GiB", "%s TiB"};
  double v = double(bytes) / 1024.0;
  size_t u = 0;
  // The bound on u keeps the largest sizes in TiB instead of running past the tables. 1048576
  // bytes enter as 1024.0 and leave as 1.0 MiB.
  while (v >= 1024.0 && u + 1 < sizeof(keys) / sizeof(keys[0]))
  {
    v /= 1024.0;
    u++;
  }
  return unit_text(keys[u], english[u], decimal_text(v));
}

std::string format_eta(int64_t seconds)
{
  if (seconds < 0)
    return text_or("time/unknown", "\xE2\x88\x9E"); // the infinity sign in UTF-8
  const int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60, secs = seconds % 60;
  struct Form
  {
    const char *pairKey, *pairEnglish, *oneKey, *oneEnglish;
  };
  static const Form forms[] = {
    {"time/days_hours", "%s d %s h", "time/days", "%s d"},
    {"time/hours_minutes", "%s h %s min", "time/hours", "%s h"},
    {"time/minutes_seconds", "%s min %s s", "time/minutes", "%s min"},
    {"", "", "time/seconds", "%s s"},
  };
  const int64_t values[][2] = {{days, hours}, {hours, minutes}, {minutes, secs}, {secs, 0}};
  // The largest nonzero unit picks the row, and smaller units beyond its pair are dropped: 3725 s
  // gives 1 h 2 min, 3605 s gives just 1 h. The last row's second value is 0, so its empty pair
  // keys are never looked up.
  size_t f = days ? 0 : hours ? 1 : minutes ? 2 : 3;
  const Form &form = forms[f];
  if (values[f][1])
    return fill_text_pattern(text_or(form.pairKey, form.pairEnglish).c_str(), {whole(values[f][0]), whole(values[f][1])});
  return fill_text_pattern(text_or(form.oneKey, form.oneEnglish).c_str(), {whole(values[f][0])});
}

std::string download_status_text(int64_t speed, int64_t seconds_left)
{
  const std::string speedText = format_speed(speed), eta = format_eta(seconds_left);
  const char *pattern = get_localized_text("kyvane/downloading_status");
  if (pattern && *pattern && strcmp(pattern, "kyvane/downloading_status") != 0)
    return fill_text_pattern(pattern, {speedText, eta});
  // A table without the whole line: the downloading text, then the speed and the time left.
  std::string text = get_localized_text("kyvane/downloading");
  text.append(" ").append(speedText).append(", ETA: ").append(eta);
  return text;
}

// Arguments are inserted without being scanned again, so a %s inside a folder name stays as it is.
// A placeholder without an argument yields nothing, surplus arguments are ignored, and a null
// pattern gives an empty text.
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

// Has no English fallback, unlike text_or: a key the table lacks shows up as the key itself.
std::string localized_pattern(const char *key, const std::vector<std::string> &args)
{
  return fill_text_pattern(get_localized_text(key), args);
}
