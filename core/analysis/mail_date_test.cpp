/*
 * Runs each case of kDates through ParseMailDateToLocal and checks either the local time it yields
 * or that it refuses and leaves its target untouched. A second test checks zone offsets directly.
 * The expected times are those of a +0900 computer, so 12:00 GMT reads 21:00.
 */
#include "analysis/mail_date.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/date_time.h"

namespace {

using namespace analysis;

struct DateCase {
  const char* name;
  const char* value;
  const char* local;  // "" when the value must be refused
};

// Worked cases: 20:30 -0500 is 01:30 UTC on 1 April, which is 10:30 at +0900. Zone Y (-720) moves
// 12:00 to 00:00 UTC the next day, 09:00 local. "G MT" and "+0900 JST" pass because every token
// after the time is joined into one zone, and a numeric zone reads only its first five characters.
// The 20-digit year fails the nine-digit limit of ReadNumber.
const DateCase kDates[] = {
    {"GmtMovesNineHours", " Tue, 01 Apr 2003 12:00:00 GMT", "2003/04/01 21:00:00"},
    {"JstStays", " Tue, 01 Apr 2003 12:00:00 JST", "2003/04/01 12:00:00"},
    {"NumericPlusNine", " Tue, 01 Apr 2003 12:34:56 +0900", "2003/04/01 12:34:56"},
    {"NumericWestCrossesMidnight", " Mon, 31 Mar 2003 20:30:00 -0500", "2003/04/01 10:30:00"},
    {"NumericHalfHour", " Tue, 01 Apr 2003 12:00:00 +0530", "2003/04/01 15:30:00"},
    {"CrossesYearEnd", " Wed, 31 Dec 2003 23:00:00 +0000", "2004/01/01 08:00:00"},
    {"NoSecondsMeansZero", " Tue, 01 Apr 2003 12:00 GMT", "2003/04/01 21:00:00"},
    {"NoDayName", " 1 Apr 2003 12:00:00 +0900", "2003/04/01 12:00:00"},
    {"CommentAfterZone", " Tue, 01 Apr 2003 12:00:00 +0000 (UTC)", "2003/04/01 21:00:00"},
    {"CommentOnly", " Tue, 01 Apr 2003 12:00:00 -0700 (PDT)", "2003/04/02 04:00:00"},
    {"ExtraBlanksAndTabs", "  Tue,\t01  Apr 2003   12:00:00\tGMT ", "2003/04/01 21:00:00"},
    {"NamedZoneLowerCase", " Tue, 01 Apr 2003 12:00:00 est", "2003/04/02 02:00:00"},
    {"PstName", " Tue, 01 Apr 2003 04:00:00 PST", "2003/04/01 21:00:00"},
    {"MilitaryLetterA", " Tue, 01 Apr 2003 12:00:00 A", "2003/04/01 20:00:00"},
    {"MilitaryLetterN", " Tue, 01 Apr 2003 12:00:00 N", "2003/04/01 22:00:00"},
    {"MilitaryLetterY", " Tue, 01 Apr 2003 12:00:00 Y", "2003/04/02 09:00:00"},
    {"UnknownZoneIsUtc", " Tue, 01 Apr 2003 12:00:00 XYZ", "2003/04/01 21:00:00"},
    {"ZoneSplitByBlankJoined", " Tue, 01 Apr 2003 12:00:00 G MT", "2003/04/01 21:00:00"},
    {"NumericZoneWithTrailingName", " Tue, 01 Apr 2003 12:00:00 +0900 JST", "2003/04/01 12:00:00"},
    {"LeapDay", " Sun, 29 Feb 2004 00:00:00 +0900", "2004/02/29 00:00:00"},
    {"TwoDigitYearRefused", " 1 Apr 03 12:00 JST", ""},
    {"NoZoneRefused", " Tue, 01 Apr 2003 12:00:00", ""},
    {"MonthWrongCaseRefused", " Tue, 01 APR 2003 12:00:00 GMT", ""},
    {"MonthUnknownRefused", " Tue, 01 Foo 2003 12:00:00 GMT", ""},
    {"NoLeapDayRefused", " 29 Feb 2003 00:00:00 +0900", ""},
    {"HourOutOfRangeRefused", " 01 Apr 2003 25:00:00 +0900", ""},
    {"TimeWithoutColonRefused", " 01 Apr 2003 1200 +0900", ""},
    {"DayNotANumberRefused", " Tue, 1st Apr 2003 12:00:00 +0900", ""},
    {"HugeNumberRefused", " 01 Apr 99999999999999999999 12:00:00 +0900", ""},
    {"EmptyRefused", "", ""},
    {"OnlyDayNameRefused", "Tue,", ""},
    {"OpenCommentEatsTheRest", " Tue, 01 Apr (2003 12:00:00 GMT", ""},
};

class MailDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(MailDateTest, MovesToLocalTimeOrRefuses) {
  const DateCase& c = GetParam();
  // A date that no case expects, so a refused parse that still wrote to local fails the equality
  // check.
  DateTime untouched(1999, 9, 9, 9, 9, 9);
  DateTime local = untouched;
  bool ok = ParseMailDateToLocal(c.value, local);
  if (c.local[0] == '\0') {
    EXPECT_FALSE(ok);
    EXPECT_EQ(local, untouched);
  } else {
    // ASSERT ends the case on failure, so no stale value is formatted and compared.
    ASSERT_TRUE(ok);
    EXPECT_EQ(local.ToString(), c.local);
  }
}

// Each case's name becomes its test name, so names must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Dates, MailDateTest, ::testing::ValuesIn(kDates),
                         [](const ::testing::TestParamInfo<DateCase>& i) { return std::string(i.param.name); });

TEST(MailZoneOffsetTest, TableAndNumbers) {
  EXPECT_EQ(MailZoneOffsetMinutes("JST"), 540);
  EXPECT_EQ(MailZoneOffsetMinutes("UT"), 0);
  EXPECT_EQ(MailZoneOffsetMinutes("EDT"), -240);
  EXPECT_EQ(MailZoneOffsetMinutes("CDT"), -300);
  EXPECT_EQ(MailZoneOffsetMinutes("MDT"), -360);
  EXPECT_EQ(MailZoneOffsetMinutes("MST"), -420);
  EXPECT_EQ(MailZoneOffsetMinutes("I"), 540);
  EXPECT_EQ(MailZoneOffsetMinutes("K"), 600);
  EXPECT_EQ(MailZoneOffsetMinutes("M"), 720);
  // J is absent from the letter table, so it falls through to 0 like an unknown name.
  EXPECT_EQ(MailZoneOffsetMinutes("J"), 0);
  EXPECT_EQ(MailZoneOffsetMinutes("-0330"), -210);
  EXPECT_EQ(MailZoneOffsetMinutes("+1400"), 840);
  // Too short for the five-character numeric form and matching no name, so the result is 0.
  EXPECT_EQ(MailZoneOffsetMinutes("+09"), 0);
  EXPECT_EQ(MailZoneOffsetMinutes(""), 0);
}

}  // namespace
