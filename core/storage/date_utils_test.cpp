/*
 * Tests the date-time text helpers. A table of partial and faulty texts runs through
 * ReFormat_DateData in a parameterized suite, and each case also checks CheckDateTypeData against
 * the same expected part count. Further tests round-trip text through DateTime, pin the program
 * clock, check AdjustTime's rounding, and read file times before and after the file is removed.
 */
#include "storage/date_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

// One ReFormat_DateData case: `name` becomes the test's name suffix, `parts` is the expected
// return and `out` the expected complete text.
struct ReFormatCase {
  const char* name;
  const char* in;
  int mode;
  int parts;
  const char* out;
};

// Worked cases: 2100 is not a leap year, so day 29 exceeds DaysInMonth(2100, 2) = 28 and parsing
// stops after 2 parts with day 1. In upper mode "2003/2/30" also stops at 2, and then the day is
// filled with 28. In "5x" the 'x' makes ReadPart fail, so the second is dropped.
const ReFormatCase kReFormat[] = {
    {"full", "2004/02/29 10:20:30", 0, 6, "2004/02/29 10:20:30"},
    {"leap_day_short", "2004/2/29", 0, 3, "2004/02/29 00:00:00"},
    {"no_leap_day_in_2100", "2100/2/29", 0, 2, "2100/02/01 00:00:00"},
    {"leap_day_in_2000", "2000/2/29", 0, 3, "2000/02/29 00:00:00"},
    {"upper_month_only", "2003/4", 1, 2, "2003/04/30 23:59:59"},
    {"upper_february_leap", "2004/2", 1, 2, "2004/02/29 23:59:59"},
    {"upper_year_only", "2003", 1, 1, "2003/12/31 23:59:59"},
    {"upper_nothing", "", 1, 0, "9999/12/31 23:59:59"},
    {"upper_bad_day_keeps_month", "2003/2/30", 1, 2, "2003/02/28 23:59:59"},
    {"lower_nothing", "", 0, 0, "1900/01/01 00:00:00"},
    {"year_too_small", "1899/1/1", 0, 0, "1900/01/01 00:00:00"},
    {"year_5_digits", "10000/1/1", 0, 0, "1900/01/01 00:00:00"},
    {"month_13", "2004/13/1", 0, 1, "2004/01/01 00:00:00"},
    {"hour_24_allowed", "2004/1/2 24:00", 0, 5, "2004/01/02 24:00:00"},
    {"minute_61", "2004/1/2 3:61", 0, 4, "2004/01/02 03:00:00"},
    {"second_60_allowed", "2004/1/2 3:4:60", 0, 6, "2004/01/02 03:04:60"},
    {"trailing_junk_in_second", "2004/1/2 3:4:5x", 0, 5, "2004/01/02 03:04:00"},
    {"dashes_are_no_separators", "2004-01-02", 0, 0, "1900/01/01 00:00:00"},
    {"empty_month", "2004//2", 0, 1, "2004/01/01 00:00:00"},
    {"trailing_separator", "2004/", 0, 1, "2004/01/01 00:00:00"},
    {"sign_refused", "+2004/1/1", 0, 0, "1900/01/01 00:00:00"},
    {"huge_number_does_not_overflow", "2004/99999999999999999999/1", 0, 1, "2004/01/01 00:00:00"},
    {"full_width_digits_refused", "２００４/1/1", 0, 0, "1900/01/01 00:00:00"},
};

class ReFormatTest : public ::testing::TestWithParam<ReFormatCase> {};

TEST_P(ReFormatTest, TakesValidLeadingPartsAndFillsTheRest) {
  const ReFormatCase& c = GetParam();
  // The preset text shows whether ReFormat_DateData really overwrote `out`.
  char out[32] = "unchanged";
  EXPECT_EQ(c.parts, ReFormat_DateData(c.in, out, c.mode));
  EXPECT_STREQ(c.out, out);
  // Three parts form a whole date, so with minParts 3 CheckDateTypeData gives 1 exactly when the
  // expected part count reaches 3.
  EXPECT_EQ(c.parts >= 3 ? 1 : 0, CheckDateTypeData(c.in, 3));
}

// The lambda uses each case's `name` as the test name, so case names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Dates, ReFormatTest, ::testing::ValuesIn(kReFormat),
                         [](const auto& info) { return std::string(info.param.name); });

// A null text never enters the parsing loop: 0 parts and the lower defaults. With minParts 0 even
// zero parts qualify, so the check gives 1.
TEST(ReFormat, NullTextGivesTheDefaults) {
  char out[32];
  EXPECT_EQ(0, ReFormat_DateData(nullptr, out, 0));
  EXPECT_STREQ("1900/01/01 00:00:00", out);
  EXPECT_EQ(0, CheckDateTypeData(nullptr, 1));
  EXPECT_EQ(1, CheckDateTypeData(nullptr, 0));
}

TEST(DateText, RoundTripsThroughDateTime) {
  DateTime t = Convert_DateData2COleDateTime("2012/03/04 05:06:07");
  ASSERT_TRUE(t.IsValid());
  EXPECT_EQ(DateTime(2012, 3, 4, 5, 6, 7), t);
  char out[32];
  Convert_COleDateTime2DateData(t, out);
  EXPECT_STREQ("2012/03/04 05:06:07", out);
}

// The first text gives sscanf only three numbers; the second reads all six but February 30 is no
// valid date. The "x" preset proves the invalid value wrote the empty text.
TEST(DateText, IncompleteOrImpossibleTextIsInvalid) {
  EXPECT_FALSE(Convert_DateData2COleDateTime("2012/03/04").IsValid());
  EXPECT_FALSE(Convert_DateData2COleDateTime("2012/02/30 00:00:00").IsValid());
  EXPECT_FALSE(Convert_DateData2COleDateTime("").IsValid());
  EXPECT_FALSE(Convert_DateData2COleDateTime(nullptr).IsValid());
  char out[32] = "x";
  Convert_COleDateTime2DateData(DateTime(), out);
  EXPECT_STREQ("", out);
}

// The clock is restored straight after the one call, so later tests see the real clock again.
TEST(DateText, NowComesFromTheProgramClock) {
  DateTime::SetClockForTesting([] { return DateTime(2020, 1, 2, 3, 4, 5); });
  char out[32];
  GetNowDateTime(out);
  DateTime::SetClockForTesting(nullptr);
  EXPECT_STREQ("2020/01/02 03:04:05", out);
}

// 12:34:56 gains (10 - 4) * 60 - 56 = 304 seconds and becomes 12:40:00. 23:55:01 gains 299 seconds
// and crosses into the next year.
TEST(AdjustTime, RoundsUpToTheNextTenMinutes) {
  struct {
    DateTime in;
    DateTime out;
  } cases[] = {
      {DateTime(2020, 1, 1, 12, 34, 56), DateTime(2020, 1, 1, 12, 40, 0)},
      {DateTime(2020, 1, 1, 12, 31, 0), DateTime(2020, 1, 1, 12, 40, 0)},
      {DateTime(2020, 12, 31, 23, 55, 1), DateTime(2021, 1, 1, 0, 0, 0)},
      // A multiple of ten stays, seconds and all.
      {DateTime(2020, 1, 1, 12, 30, 45), DateTime(2020, 1, 1, 12, 30, 45)},
  };
  for (auto& c : cases) {
    DateTime t = c.in;
    // AdjustTime must return the object it was given, not a copy.
    EXPECT_EQ(&t, &AdjustTime(t));
    EXPECT_EQ(c.out, t) << c.in.ToString();
  }
}

// Once the file and its folder are removed, Stat fails, so both readers return 0.
TEST(FileStat, ReadsTheTimesOfAFileAndFailsForAMissingOne) {
  ScopedTempDir tmp("date_utils_test");
  std::string path = tmp.Path("stat.txt");
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), "x"));
  char created[32] = "";
  char modified[32] = "";
  EXPECT_EQ(1, GetFileStat_CreateDate(path.c_str(), created));
  EXPECT_EQ(1, GetFileStat_LastRenewalDate(path.c_str(), modified));
  EXPECT_EQ(19u, std::string(created).size());
  EXPECT_TRUE(Convert_DateData2COleDateTime(modified).IsValid());
  Fs().Remove(path.c_str());
  Fs().RemoveDirectory(tmp.path().c_str());
  EXPECT_EQ(0, GetFileStat_CreateDate(path.c_str(), created));
  EXPECT_EQ(0, GetFileStat_LastRenewalDate(path.c_str(), modified));
}

}  // namespace
