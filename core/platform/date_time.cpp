/*
 * Stores each valid date-time as one count of seconds since 0001-01-01 00:00:00, so arithmetic and
 * ordering work on plain integers, while getters, ToString and Format split the count back into
 * calendar fields on every call. Now and SetClockForTesting share one mutex-guarded clock function
 * that, when set, replaces the system clock.
 */
#include "platform/date_time.h"

#include <cstdio>
#include <mutex>

namespace {

// The year bounds keep every valid count positive, which the truncating divisions in DaysFromCivil
// and Split rely on.
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// Days from 0001-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  // Years count from March so the leap day ends the year; (1, 3, 1) gives yoe 1, doy 0, doe 365
  // and returns 365 - 306 = 59, the days of January and February.
  y -= m <= 2;
  const long long era = y / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306;  // 306: 0000-03-01 .. 0001-01-01
}

// Inverse of DaysFromCivil: day 59 becomes 365 after the shift, giving yoe 1, doy 0, mp 0, hence
// day 1, month 3, year 1.
void CivilFromDays(long long z, int* y, int* m, int* d) {
  z += 306;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Bounds checked by AddSeconds: the first second of year 100 and the last second of 9999-12-31.
const long long kMinSeconds = DaysFromCivil(kMinYear, 1, 1) * 86400;
const long long kMaxSeconds = DaysFromCivil(kMaxYear, 12, 31) * 86400 + 86399;

std::mutex g_clock_mutex;
std::function<DateTime()> g_clock;

}  // namespace

bool DateTime::IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DateTime::DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second) {
  SetDateTime(year, month, day, hour, minute, second);
}

// All checks pass before status_ changes; on failure the value becomes invalid with seconds_ 0
// rather than keeping its old value.
int DateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    SetInvalid();
    return 1;
  }
  status_ = valid;
  seconds_ = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return 0;
}

// Invalid values split to all zeros, which is why every getter returns 0 for them.
DateTime::Fields DateTime::Split() const {
  Fields f{0, 0, 0, 0, 0, 0};
  if (!IsValid()) return f;
  long long days = seconds_ / 86400;
  long long rest = seconds_ % 86400;
  CivilFromDays(days, &f.year, &f.month, &f.day);
  f.hour = static_cast<int>(rest / 3600);
  f.minute = static_cast<int>(rest % 3600 / 60);
  f.second = static_cast<int>(rest % 60);
  return f;
}

int DateTime::GetYear() const { return Split().year; }
int DateTime::GetMonth() const { return Split().month; }
int DateTime::GetDay() const { return Split().day; }
int DateTime::GetHour() const { return Split().hour; }
int DateTime::GetMinute() const { return Split().minute; }
int DateTime::GetSecond() const { return Split().second; }

// Day 0 (0001-01-01) gives (0 + 1) % 7 + 1 = 2, Monday on this 1 = Sunday scale.
int DateTime::GetDayOfWeek() const {
  if (!IsValid()) return 0;
  // 0001-01-01 was a Monday.
  return static_cast<int>((seconds_ / 86400 + 1) % 7) + 1;
}

int DateTime::GetDayOfYear() const {
  if (!IsValid()) return 0;
  Fields f = Split();
  return static_cast<int>(seconds_ / 86400 - DaysFromCivil(f.year, 1, 1)) + 1;
}

DateTime DateTime::AddSeconds(long long seconds) const {
  DateTime r;
  if (!IsValid()) return r;
  long long s = seconds_ + seconds;
  if (s < kMinSeconds || s > kMaxSeconds) return r;
  r.status_ = valid;
  r.seconds_ = s;
  return r;
}

long long DateTime::SecondsSince(const DateTime& other) const {
  if (!IsValid() || !other.IsValid()) return 0;
  return seconds_ - other.seconds_;
}

bool DateTime::operator<(const DateTime& o) const {
  // An invalid value is less than any valid one; two invalid values compare as not less.
  if (!IsValid()) return o.IsValid();
  if (!o.IsValid()) return false;
  return seconds_ < o.seconds_;
}

std::string DateTime::ToString() const {
  if (!IsValid()) return std::string();
  Fields f = Split();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string DateTime::Format(const char* format) const {
  if (!IsValid() || format == nullptr) return std::string();
  Fields f = Split();
  struct tm tm = {};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_wday = GetDayOfWeek() - 1;
  tm.tm_yday = GetDayOfYear() - 1;
  tm.tm_isdst = -1;
  char buf[512];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

DateTime DateTime::FromTimeT(time_t t) {
  struct tm tm;
  DateTime r;
  if (localtime_r(&t, &tm) == nullptr) return r;
  // A leap second (tm_sec 60) is clamped to 59, which SetDateTime accepts; a year outside
  // 100..9999 leaves r invalid.
  r.SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                tm.tm_sec > 59 ? 59 : tm.tm_sec);
  return r;
}

time_t DateTime::ToTimeT() const {
  if (!IsValid()) return static_cast<time_t>(-1);
  Fields f = Split();
  struct tm tm = {};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

DateTime DateTime::Now() {
  {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    // The installed clock runs with the mutex held, so it must not call Now or SetClockForTesting
    // itself.
    if (g_clock) return g_clock();
  }
  return FromTimeT(std::time(nullptr));
}

void DateTime::SetClockForTesting(std::function<DateTime()> clock) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  g_clock = std::move(clock);
}
