// The date-time text of the data files and its conversions.
//
// Every stored date-time is local time written as "%04d/%02d/%02d
// %02d:%02d:%02d" (19 characters); dates without a time (the birthday) keep
// the first 10 of them. `COleDateTime` in the names is our DateTime.
#pragma once

#include "platform/date_time.h"

// Length of the date-time text without its NUL.
constexpr int kDateTimeTextLength = 19;

// The current local time (DateTime::Now) as date-time text; `out` holds at
// least 20 bytes.
void GetNowDateTime(char* out);

// Reads "%4d/%2d/%2d %2d:%2d:%2d"; the invalid DateTime when not all six
// numbers are read or they form no valid date-time (a null text included).
DateTime Convert_DateData2COleDateTime(const char* text);

// Writes the 19-character text of `t` (20 bytes with the NUL); an invalid
// value writes the empty text.
void Convert_COleDateTime2DateData(DateTime t, char* out);

// Parses a possibly partial date-time "Y/M/D h:m:s" and writes a complete one
// into `out` (20 bytes). The parts are taken in turn while they are present
// and valid (year 1900-9999, month 1-12, day within the month, hour 0-24,
// minute 0-60, second 0-60); the others get the lower defaults (`mode` 0:
// 1900/01/01 00:00:00) or the upper ones (`mode` 1: 9999/12/<last day of the
// month>/23:59:59). Returns the number of leading parts taken (0-6).
int ReFormat_DateData(const char* in, char* out, int mode);

// 1 when ReFormat_DateData takes at least `minParts` parts of `text`, else 0.
int CheckDateTypeData(const char* text, int minParts);

// Moves `t` forward to the next multiple of ten minutes with seconds 0 when
// its minute is not a multiple of ten (12:34:56 becomes 12:40:00); otherwise
// leaves it as it is. Returns `t`.
DateTime& AdjustTime(DateTime& t);

// The creation / last modification time of a file as date-time text in `out`
// (20 bytes); 1, or 0 when the file's status cannot be read.
int GetFileStat_CreateDate(const char* path, char* out);
int GetFileStat_LastRenewalDate(const char* path, char* out);
