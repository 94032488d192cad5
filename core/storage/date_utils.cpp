#include "storage/date_utils.h"

#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace {

void WriteDateTime(int year, int month, int day, int hour, int minute, int second, char* out) {
  std::snprintf(out, kDateTimeTextLength + 1, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day,
                hour, minute, second);
}

// Reads the decimal number that fills [begin, end); false for an empty or
// non-numeric part. Long runs of digits saturate instead of overflowing, so
// the range checks refuse them.
bool ReadPart(const char* begin, const char* end, int* value) {
  if (begin == end) return false;
  long long v = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (v < 100000000) v = v * 10 + (*p - '0');
  }
  *value = static_cast<int>(v);
  return true;
}

// The end of the part that starts at `p`: its separator or the end of the text.
const char* PartEnd(const char* p, char separator) {
  while (*p != '\0' && *p != separator) ++p;
  return p;
}

}  // namespace

void GetNowDateTime(char* out) {
  if (out == nullptr) return;
  Convert_COleDateTime2DateData(DateTime::Now(), out);
}

DateTime Convert_DateData2COleDateTime(const char* text) {
  DateTime t;
  if (text == nullptr) return t;
  int y, mo, d, h, mi, s;
  if (std::sscanf(text, "%4d/%2d/%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return t;
  t.SetDateTime(y, mo, d, h, mi, s);
  return t;
}

void Convert_COleDateTime2DateData(DateTime t, char* out) {
  if (out == nullptr) return;
  if (!t.IsValid()) {
    out[0] = '\0';
    return;
  }
  WriteDateTime(t.GetYear(), t.GetMonth(), t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond(),
                out);
}

int ReFormat_DateData(const char* in, char* out, int mode) {
  // Each part ends at its own separator or at the end of the text; the
  // second has no separator of its own.
  static const char kSeparators[6] = {'/', '/', ' ', ':', ':', '\0'};
  const bool upper = mode == 1;
  int value[6] = {1900, 1, 1, 0, 0, 0};
  if (upper) {
    value[0] = 9999;
    value[1] = 12;
    value[2] = 0;  // the last day of the month, filled in below
    value[3] = 23;
    value[4] = 59;
    value[5] = 59;
  }

  int taken = 0;
  const char* p = in;
  while (p != nullptr && taken < 6) {
    const char* end = PartEnd(p, kSeparators[taken]);
    int v;
    if (!ReadPart(p, end, &v)) break;
    bool ok = false;
    switch (taken) {
      case 0: ok = v >= 1900 && v <= 9999; break;
      case 1: ok = v >= 1 && v <= 12; break;
      case 2: ok = v >= 1 && v <= DateTime::DaysInMonth(value[0], value[1]); break;
      case 3: ok = v <= 24; break;
      default: ok = v <= 60; break;
    }
    if (!ok) break;
    value[taken++] = v;
    if (*end == '\0') break;
    p = end + 1;
  }
  if (upper && taken < 3) value[2] = DateTime::DaysInMonth(value[0], value[1]);

  if (out != nullptr) WriteDateTime(value[0], value[1], value[2], value[3], value[4], value[5], out);
  return taken;
}

int CheckDateTypeData(const char* text, int minParts) {
  char out[kDateTimeTextLength + 1];
  return ReFormat_DateData(text, out, 0) >= minParts ? 1 : 0;
}

DateTime& AdjustTime(DateTime& t) {
  if (!t.IsValid()) return t;
  int minute = t.GetMinute();
  if (minute % 10 == 0) return t;
  t = t.AddSeconds(static_cast<long long>(10 - minute % 10) * 60 - t.GetSecond());
  return t;
}

int GetFileStat_CreateDate(const char* path, char* out) {
  FileStatus st;
  if (path == nullptr || out == nullptr || Fs().Stat(path, &st) != 0) return 0;
  Convert_COleDateTime2DateData(DateTime::FromTimeT(st.created), out);
  return 1;
}

int GetFileStat_LastRenewalDate(const char* path, char* out) {
  FileStatus st;
  if (path == nullptr || out == nullptr || Fs().Stat(path, &st) != 0) return 0;
  Convert_COleDateTime2DateData(DateTime::FromTimeT(st.modified), out);
  return 1;
}
