#pragma once
// The texts the downloader shows: transfer speeds, the time left, the download status line, and
// localized texts that take folder or file names.
#include <stdint.h>
#include <string>
#include <vector>

// Every text here is in the language of the loaded localization table: its decimal sign
// ("number/decimal_sign"), its units ("units/...") and times ("time/...") as patterns whose
// "%s" takes the number; a table without a key gives the English form.
//
// "0 B/s" below 1; else the speed in MiB/s with one decimal when above 0.5, else in KiB/s
// when above 0.5, else in whole B/s: 600000 gives "0.6 MiB/s", 600 "0.6 KiB/s", 500 "500 B/s"
// ("0,6 МиБ/с", "0,6 KiB/s" in Russian and German).
std::string format_speed(int64_t bytes_per_second);
// A size in binary units with their names, one decimal: "23.9 MiB", "512 B".
std::string format_size(int64_t bytes);
// "∞" when negative; else the two largest units of days, hours, minutes and seconds, the
// second left out when it is 0: 93784 gives "1 d 2 h", 7200 "2 h", 125 "2 min 5 s", 0 "0 s".
std::string format_eta(int64_t seconds);
// The whole line "kyvane/downloading_status" with the speed and the time left; a table
// without it: the text of "kyvane/downloading", then " <speed>, ETA: <time left>".
std::string download_status_text(int64_t bytes_per_second, int64_t seconds_left);

// A localized text used as a pattern: each "%s" takes the next argument (none left: empty),
// "%%" stands for "%"; any other "%" is kept as it is, so a translation can never make the
// arguments be read as something else.
std::string fill_text_pattern(const char *pattern, const std::vector<std::string> &args);
// The localized text of key (the key itself without one) filled with the arguments.
std::string localized_pattern(const char *key, const std::vector<std::string> &args);
