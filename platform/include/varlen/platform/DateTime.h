// Date and time texts of the special fields DATE, TIME and DATETIME.
//
// The formats are the user's: the C library's LC_TIME locale as the
// environment chooses it (LC_ALL, LC_TIME, LANG), read once per process
// through newlocale(LC_TIME_MASK, "", ...) — the process's own locale is
// never changed, so this is safe beside other threads and does not depend on
// whether the program called setlocale. A locale that is not installed
// falls back to "C".
//   DATE      nl_langinfo(D_FMT)              (C: "%m/%d/%y", de_DE: "%d.%m.%Y")
//   TIME      nl_langinfo(T_FMT)              (C: "%H:%M:%S")
//   DATETIME  D_FMT, one blank, T_FMT
// DATETIME is the date text and the time text joined, not D_T_FMT: that
// one is the long form in most locales (weekday and month names, "%c"), and
// the field is meant to read as DATE followed by TIME.
//
// Tests fix the clock and, if they like, the formats; both hooks are
// process-wide and guarded.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varlen {

// strftime patterns for the date and the time.
struct DateTimeFormats {
  std::string Date;
  std::string Time;
};

// The user's locale formats (or the ones installed by SetDateTimeFormats).
DateTimeFormats GetDateTimeFormats();
// Installs fixed formats; nullopt returns to the user's locale.
void SetDateTimeFormats(std::optional<DateTimeFormats> Formats);

// Whether the user's LC_TIME locale is one of its own rather than C or
// POSIX (whose date is %m/%d/%y); true while fixed formats are installed.
bool LocaleHasDateFormat();

// The local wall-clock time now, or what the installed clock says.
std::tm CurrentLocalTime();
// Installs a clock giving local broken-down time; an empty function returns
// to the system clock (localtime_r, honouring TZ).
void SetLocalClock(std::function<std::tm()> Clock);

// Formats Time with a strftime pattern in the user's locale (names of days
// and months included). An empty pattern, or a result longer than 4 KiB,
// gives "".
std::string FormatDateTime(std::string_view Pattern, const std::tm& Time);

// The special fields' texts for the current time.
std::string DateText();
std::string TimeText();
std::string DateTimeText();

}  // namespace varlen
