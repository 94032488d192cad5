// The tests of one customer field against an extraction condition.
//
// Value tests (`flag` "Y": the value must occur in the field, "N": it must
// not): text by a Shift-JIS aware substring search; number by equality of
// the decimal values; date by a substring search in the field normalised to
// "YYYY/MM/DD hh:mm:ss" with the lowest values for missing parts, so the
// value "2003/05" finds every date of May 2003. With an empty field and an
// empty value the test matches for "Y"; when exactly one of them is empty it
// matches for any flag but "Y".
//
// Range tests (`flag` "Y": inside, "N": outside; an empty bound is no bound;
// an empty field never matches): text compared character by character as
// Shift-JIS codes, numbers as decimal values, dates as date-times with the
// lower bound and the field filled with the lowest values and the upper bound
// with the highest (so 2003/1 to 2003/1 is the whole of January 2003).
//
// All return 1 for a match and 0 otherwise.
#pragma once

#include <string>

int Check_Equal_String(const std::string& data, const std::string& value, const std::string& flag);
int Check_Equal_Number(const std::string& data, const std::string& value, const std::string& flag);
int Check_Equal_Date(const std::string& data, const std::string& value, const std::string& flag);

int Check_Renge_String(const std::string& data, const std::string& from, const std::string& to,
                       const std::string& flag);
int Check_Renge_Number(const std::string& data, const std::string& from, const std::string& to,
                       const std::string& flag);
int Check_Renge_Date(const std::string& data, const std::string& from, const std::string& to,
                     const std::string& flag);

// Compares two Shift-JIS texts character by character, a double-byte
// character counting as its 16-bit code (so every single-byte character,
// half-width katakana included, sorts before every double-byte one);
// negative, 0 or positive.
int MbsCompare(const std::string& a, const std::string& b);
