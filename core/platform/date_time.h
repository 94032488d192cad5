// DateTime: a calendar date and wall-clock time in local time, to the second.
//
// The value either holds a valid date-time in the years 100 to 9999 or is
// invalid (the default). Arithmetic works on the wall clock (a day is always
// 86,400 seconds), as the data files store local times without a zone.
// DateTime::Now() reads the one clock of the program, which a test can set
// with SetClockForTesting.
#pragma once

#include <ctime>
#include <functional>
#include <string>

class DateTime {
 public:
  enum Status { valid = 0, invalid = 1 };

  DateTime() = default;
  DateTime(int year, int month, int day, int hour, int minute, int second);

  // Sets the value; 0 when the fields form a valid date-time, otherwise 1
  // and the value becomes invalid.
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }
  void SetInvalid() { status_ = invalid; seconds_ = 0; }

  Status GetStatus() const { return status_; }
  bool IsValid() const { return status_ == valid; }

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday; 0 when invalid
  int GetDayOfYear() const;  // 1 .. 366; 0 when invalid

  // Results are invalid when the value is invalid or leaves the range.
  DateTime AddSeconds(long long seconds) const;
  DateTime AddMinutes(long long minutes) const { return AddSeconds(minutes * 60); }
  DateTime AddDays(long long days) const { return AddSeconds(days * 86400); }
  // this - other in seconds; 0 when either is invalid.
  long long SecondsSince(const DateTime& other) const;

  // "%04d/%02d/%02d %02d:%02d:%02d"; empty when invalid.
  std::string ToString() const;
  // strftime-style formatting in the C locale; empty when invalid.
  std::string Format(const char* format) const;

  // Local-time conversions. FromTimeT gives an invalid value for a time the
  // C library cannot convert; ToTimeT gives -1 for an invalid value.
  static DateTime FromTimeT(time_t t);
  time_t ToTimeT() const;

  // The current local time from the program's clock.
  static DateTime Now();
  // The same under the name callers of the framework's date-time type know.
  static DateTime GetCurrentTime() { return Now(); }
  // Replaces the clock (for tests); an empty function restores the system clock.
  static void SetClockForTesting(std::function<DateTime()> clock);

  static bool IsLeapYear(int year);
  static int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

  bool operator==(const DateTime& o) const { return status_ == o.status_ && seconds_ == o.seconds_; }
  bool operator!=(const DateTime& o) const { return !(*this == o); }
  // Ordering of valid values; an invalid value sorts before every valid one.
  bool operator<(const DateTime& o) const;
  bool operator>(const DateTime& o) const { return o < *this; }
  bool operator<=(const DateTime& o) const { return !(o < *this); }
  bool operator>=(const DateTime& o) const { return !(*this < o); }

 private:
  struct Fields {
    int year, month, day, hour, minute, second;
  };
  Fields Split() const;

  Status status_ = invalid;
  long long seconds_ = 0;  // seconds since 0001-01-01 00:00:00 (proleptic Gregorian)
};
