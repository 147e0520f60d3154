// Date and time texts from the user's LC_TIME locale, with test hooks.
#include "varlen/platform/DateTime.h"

#include <langinfo.h>
#include <locale.h>

#include <mutex>
#include <vector>

namespace varlen {
namespace {

// The user's LC_TIME locale object, made once and kept for the process.
locale_t UserTimeLocale() {
  // The function-local static runs the lambda once, even when several threads arrive together, and
  // later calls reuse the same object.
  static const locale_t loc = [] {
    // The empty name takes LC_TIME from the environment, so the result does not depend on the
    // program having called setlocale.
    locale_t l = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

// An unset member means the real source: formats falls back to the user's locale, clock to the
// system time. The mutex guards both.
struct Hooks {
  std::mutex mutex;
  std::optional<DateTimeFormats> formats;
  std::function<std::tm()> clock;
};

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

DateTimeFormats GetDateTimeFormats() {
  {
    auto& h = TheHooks();
    std::lock_guard lock(h.mutex);
    if (h.formats) return *h.formats;
  }
  static const DateTimeFormats user = [] {
    locale_t loc = UserTimeLocale();
    // Reached only when even the "C" locale could not be made.
    if (!loc) return DateTimeFormats{"%m/%d/%y", "%H:%M:%S"};
    return DateTimeFormats{::nl_langinfo_l(D_FMT, loc), ::nl_langinfo_l(T_FMT, loc)};
  }();
  return user;
}

bool LocaleHasDateFormat() {
  {
    auto& h = TheHooks();
    std::lock_guard lock(h.mutex);
    if (h.formats) return true;
  }
  locale_t loc = UserTimeLocale();
  if (!loc) return false;
  const std::string name = ::nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc);
  // A name such as "C.UTF-8" counts as no date format too, through the "C." prefix test.
  return !(name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0);
}

void SetDateTimeFormats(std::optional<DateTimeFormats> Formats) {
  auto& h = TheHooks();
  std::lock_guard lock(h.mutex);
  h.formats = std::move(Formats);
}

std::tm CurrentLocalTime() {
  std::function<std::tm()> clock;
  {
    auto& h = TheHooks();
    std::lock_guard lock(h.mutex);
    // The clock is copied under the lock and called after it is released, so a clock that itself
    // calls SetLocalClock does not deadlock on the non-recursive mutex.
    clock = h.clock;
  }
  if (clock) return clock();
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

void SetLocalClock(std::function<std::tm()> Clock) {
  auto& h = TheHooks();
  std::lock_guard lock(h.mutex);
  h.clock = std::move(Clock);
}

std::string FormatDateTime(std::string_view Pattern, const std::tm& Time) {
  if (Pattern.empty()) return {};
  // strftime needs a terminated string, which a string_view does not promise.
  const std::string pattern(Pattern);
  // strftime gives 0 both for "too small" and for an empty result; grow a
  // few times, then give up.
  for (size_t size = 128; size <= 4096; size *= 2) {
    // Sizes run 128, 256, 512, 1024, 2048, 4096, so a pattern whose result is really empty costs
    // six tries before the empty string is returned.
    std::vector<char> buffer(size);
    locale_t loc = UserTimeLocale();
    size_t n = loc ? ::strftime_l(buffer.data(), size, pattern.c_str(), &Time, loc)
                   : ::strftime(buffer.data(), size, pattern.c_str(), &Time);
    if (n > 0) return std::string(buffer.data(), n);
  }
  return {};
}

std::string DateText() { return FormatDateTime(GetDateTimeFormats().Date, CurrentLocalTime()); }

std::string TimeText() { return FormatDateTime(GetDateTimeFormats().Time, CurrentLocalTime()); }

std::string DateTimeText() {
  const DateTimeFormats f = GetDateTimeFormats();
  const std::tm now = CurrentLocalTime();  // one reading, so date and time agree
  return FormatDateTime(f.Date, now) + " " + FormatDateTime(f.Time, now);
}

}  // namespace varlen
