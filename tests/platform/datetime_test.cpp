// Date and time texts: the test hooks, one clock reading per DATETIME, and
// formatting at the edges.
#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "varlen/platform/DateTime.h"

namespace varlen {
namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = 2;  // 2024-03-05 is a Tuesday
  return t;
}

class DateTimeHooks : public ::testing::Test {
 protected:
  void TearDown() override {
    SetLocalClock({});
    SetDateTimeFormats(std::nullopt);
  }
};

TEST_F(DateTimeHooks, FixedClockAndFormatsGiveTheFieldTexts) {
  SetLocalClock([] { return At(2024, 3, 5, 14, 7, 9); });
  SetDateTimeFormats(DateTimeFormats{"%d.%m.%Y", "%H:%M:%S"});
  EXPECT_EQ(DateText(), "05.03.2024");
  EXPECT_EQ(TimeText(), "14:07:09");
  EXPECT_EQ(DateTimeText(), "05.03.2024 14:07:09");
}

TEST_F(DateTimeHooks, DateTimeTakesOneReadingOfTheClock) {
  // A clock that passes midnight between two readings: date and time must
  // come from the same one.
  int calls = 0;
  SetLocalClock([&calls] { return calls++ == 0 ? At(2024, 3, 5, 23, 59, 59) : At(2024, 3, 6, 0, 0, 0); });
  SetDateTimeFormats(DateTimeFormats{"%Y-%m-%d", "%H:%M:%S"});
  EXPECT_EQ(DateTimeText(), "2024-03-05 23:59:59");
  EXPECT_EQ(calls, 1);
}

TEST_F(DateTimeHooks, UserFormatsAreTheLocalesDateAndTimeFormats) {
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!user) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(user, static_cast<locale_t>(0));
  const DateTimeFormats f = GetDateTimeFormats();
  EXPECT_EQ(f.Date, nl_langinfo_l(D_FMT, user));
  EXPECT_EQ(f.Time, nl_langinfo_l(T_FMT, user));
  freelocale(user);
  SetDateTimeFormats(DateTimeFormats{"x", "y"});
  EXPECT_EQ(GetDateTimeFormats().Date, "x");
  SetDateTimeFormats(std::nullopt);  // back to the locale's
  EXPECT_EQ(GetDateTimeFormats().Time, f.Time);
}

TEST(FormatDateTime, Edges) {
  const std::tm t = At(2024, 3, 5, 14, 7, 9);
  EXPECT_EQ(FormatDateTime("", t), "");
  EXPECT_EQ(FormatDateTime(std::string(300, 'x') + "%Y", t), std::string(300, 'x') + "2024");  // grows past 128
  EXPECT_EQ(FormatDateTime(std::string(5000, 'x'), t), "");  // past 4 KiB: given up, not unbounded
}

}  // namespace
}  // namespace varlen
