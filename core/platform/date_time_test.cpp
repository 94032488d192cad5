/*
 * Checks DateTime field validation at calendar and range edges, arithmetic across month, year and
 * leap-day boundaries, weekday and day-of-year numbers, ordering of invalid values, the local-time
 * time_t round trip, Format, and the replaceable clock.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

namespace {

struct FieldCase {
  const char* name;
  int y, mo, d, h, mi, s;
  bool valid;
};

// Each row builds a value from its fields; valid rows must split back to the same fields, the rest
// must be invalid. Rows sit just inside and outside each bound, such as 1900-02-29 and years 99
// and 10000.
const FieldCase kFieldCases[] = {
    {"ordinary", 2026, 12, 12, 14, 5, 0, true},
    {"leap_day", 2024, 2, 29, 0, 0, 0, true},
    {"no_leap_day_in_1900", 1900, 2, 29, 0, 0, 0, false},
    {"leap_day_in_2000", 2000, 2, 29, 23, 59, 59, true},
    {"month_13", 2026, 13, 1, 0, 0, 0, false},
    {"day_0", 2026, 1, 0, 0, 0, 0, false},
    {"april_31", 2026, 4, 31, 0, 0, 0, false},
    {"hour_24", 2026, 1, 1, 24, 0, 0, false},
    {"second_60", 2026, 1, 1, 0, 0, 60, false},
    {"year_99", 99, 1, 1, 0, 0, 0, false},
    {"year_10000", 10000, 1, 1, 0, 0, 0, false},
    {"last_second", 9999, 12, 31, 23, 59, 59, true},
};

class DateTimeFields : public testing::TestWithParam<FieldCase> {};

TEST_P(DateTimeFields, ValidatesAndSplitsBack) {
  const FieldCase& c = GetParam();
  DateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
  ASSERT_EQ(c.valid, t.IsValid());
  // An invalid value formats as empty and its getters return 0.
  if (!c.valid) {
    EXPECT_EQ("", t.ToString());
    EXPECT_EQ(0, t.GetYear());
    return;
  }
  EXPECT_EQ(c.y, t.GetYear());
  EXPECT_EQ(c.mo, t.GetMonth());
  EXPECT_EQ(c.d, t.GetDay());
  EXPECT_EQ(c.h, t.GetHour());
  EXPECT_EQ(c.mi, t.GetMinute());
  EXPECT_EQ(c.s, t.GetSecond());
}

INSTANTIATE_TEST_SUITE_P(All, DateTimeFields, testing::ValuesIn(kFieldCases),
                         [](const testing::TestParamInfo<FieldCase>& i) { return i.param.name; });

TEST(DateTime, DefaultIsInvalidAndArithmeticKeepsItInvalid) {
  DateTime t;
  EXPECT_FALSE(t.IsValid());
  EXPECT_FALSE(t.AddDays(1).IsValid());
  EXPECT_EQ(-1, t.ToTimeT());
  EXPECT_EQ(0, t.SecondsSince(DateTime(2026, 1, 1, 0, 0, 0)));
}

TEST(DateTime, ArithmeticCrossesMonthYearAndLeapDay) {
  EXPECT_EQ("2025/01/01 00:00:00", DateTime(2024, 12, 31, 23, 59, 0).AddMinutes(1).ToString());
  EXPECT_EQ("2024/02/29 10:00:00", DateTime(2024, 2, 28, 10, 0, 0).AddDays(1).ToString());
  EXPECT_EQ("2024/03/01 10:00:00", DateTime(2024, 2, 29, 10, 0, 0).AddDays(1).ToString());
  EXPECT_EQ("2026/02/28 00:00:00", DateTime(2026, 3, 1, 0, 0, 0).AddDays(-1).ToString());
  // The last supported second plus one leaves the range, so the result is invalid.
  EXPECT_FALSE(DateTime(9999, 12, 31, 23, 59, 59).AddSeconds(1).IsValid());
  EXPECT_EQ(90, DateTime(2026, 1, 1, 0, 1, 30).SecondsSince(DateTime(2026, 1, 1, 0, 0, 0)));
}

TEST(DateTime, WeekdayAndDayOfYear) {
  // 2026-12-12 and the next day straddle the end of the week: 7 is Saturday, 1 is Sunday.
  EXPECT_EQ(7, DateTime(2026, 12, 12, 0, 0, 0).GetDayOfWeek());  // a Saturday
  EXPECT_EQ(1, DateTime(2026, 12, 13, 0, 0, 0).GetDayOfWeek());  // Sunday
  EXPECT_EQ(366, DateTime(2024, 12, 31, 0, 0, 0).GetDayOfYear());
  EXPECT_EQ(1, DateTime(2026, 1, 1, 0, 0, 0).GetDayOfYear());
}

TEST(DateTime, OrdersInvalidFirst) {
  DateTime a(2026, 1, 1, 0, 0, 0), b(2026, 1, 1, 0, 0, 1), none;
  EXPECT_LT(a, b);
  // Invalid sorts before valid, and not the other way around.
  EXPECT_LT(none, a);
  EXPECT_FALSE(a < none);
  EXPECT_EQ(a, DateTime(2026, 1, 1, 0, 0, 0));
}

TEST(DateTime, TimeTRoundTripInLocalTime) {
  DateTime t(2026, 7, 1, 9, 30, 15);
  time_t tt = t.ToTimeT();
  ASSERT_NE(-1, tt);
  // Both conversions use the local zone, so the value must survive ToTimeT then FromTimeT
  // unchanged.
  EXPECT_EQ(t, DateTime::FromTimeT(tt));
}

TEST(DateTime, ClockCanBeSetForTests) {
  DateTime::SetClockForTesting([] { return DateTime(2026, 12, 12, 10, 9, 59); });
  EXPECT_EQ("2026/12/12 10:09:59", DateTime::Now().ToString());
  EXPECT_EQ("2026/12/12 10:09:59", DateTime::GetCurrentTime().ToString());
  // Clearing the clock restores the system clock for later tests; a year above 2000 shows the real
  // time is read again.
  DateTime::SetClockForTesting(nullptr);
  EXPECT_GT(DateTime::Now().GetYear(), 2000);
}

TEST(DateTime, FormatUsesStrftimeFields) {
  EXPECT_EQ("2026-03-04 05:06:07",
            DateTime(2026, 3, 4, 5, 6, 7).Format("%Y-%m-%d %H:%M:%S"));
  // Invalid values format as empty whatever the pattern.
  EXPECT_EQ("", DateTime().Format("%Y"));
}

}  // namespace
