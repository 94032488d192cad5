/*
 * Implements the tests of a customer field against a condition, each returning 1 for a match and 0
 * otherwise. The value tests first let EmptyVerdict settle any case with an empty text. Only then
 * do they compare, by Shift-JIS substring search, by decimal value or by searching the normalised
 * date. The range tests reject an empty field, treat an empty bound as absent and combine both
 * bounds inclusively before RangeVerdict applies the flag.
 */
#include "mailstore/extract_match.h"

#include <cstdlib>

#include "storage/date_utils.h"
#include "storage/sjis_char.h"
#include "storage/text_utils.h"

namespace {

// The verdict of a value test once both texts are known to be non-empty.
int EqualVerdict(bool occurs, const std::string& flag) {
  // Any flag other than "Y" or "N" gives 0.
  return (occurs && flag == "Y") || (!occurs && flag == "N") ? 1 : 0;
}

// The verdict when at least one of the two texts is empty, or -1 when
// neither is.
int EmptyVerdict(const std::string& data, const std::string& value, const std::string& flag) {
  // Both empty matches only for "Y". One empty matches for any other flag, so data "abc" with
  // value "" gives 1 for "N" and 0 for "Y".
  if (data.empty() && value.empty()) return flag == "Y" ? 1 : 0;
  if (data.empty() || value.empty()) return flag != "Y" ? 1 : 0;
  return -1;
}

int RangeVerdict(bool inside, const std::string& flag) {
  return (inside && flag == "Y") || (!inside && flag == "N") ? 1 : 0;
}

// Mode 0 is used for the field and the lower bound, mode 1 for the upper bound; the result is read
// back from a 32-byte buffer.
std::string NormalisedDate(const std::string& text, int mode) {
  char out[32];
  ReFormat_DateData(text.c_str(), out, mode);
  return out;
}

// strtoll stops at the first non-digit, so "12abc" reads as 12 and text with no leading number as
// 0.
long long Decimal(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

int MbsCompare(const std::string& a, const std::string& b) {
  const char* pa = a.c_str();
  const char* pb = b.c_str();
  const char* ea = pa + a.size();
  const char* eb = pb + b.size();
  // Steps one character at a time, one or two bytes as SjisCharLength says. A double-byte
  // character compares as lead * 256 + trail, so 'A' (65) against lead 0x82, trail 0xA0 compares
  // 65 with 0x82A0.
  while (pa < ea && pb < eb) {
    const size_t na = SjisCharLength(pa, ea);
    const size_t nb = SjisCharLength(pb, eb);
    unsigned ca = static_cast<unsigned char>(pa[0]);
    unsigned cb = static_cast<unsigned char>(pb[0]);
    if (na == 2) ca = (ca << 8) | static_cast<unsigned char>(pa[1]);
    if (nb == 2) cb = (cb << 8) | static_cast<unsigned char>(pb[1]);
    if (ca != cb) return ca < cb ? -1 : 1;
    pa += na;
    pb += nb;
  }
  // When the texts are equal up to the shorter one's end, the longer sorts after, so "ab" < "abc".
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

int Check_Equal_String(const std::string& data, const std::string& value, const std::string& flag) {
  const int empty = EmptyVerdict(data, value, flag);
  if (empty >= 0) return empty;
  return EqualVerdict(FindSjis(data, value) != std::string::npos, flag);
}

int Check_Equal_Number(const std::string& data, const std::string& value, const std::string& flag) {
  const int empty = EmptyVerdict(data, value, flag);
  if (empty >= 0) return empty;
  // Equal decimal values match, so "007" finds "7".
  return EqualVerdict(Decimal(data) == Decimal(value), flag);
}

int Check_Equal_Date(const std::string& data, const std::string& value, const std::string& flag) {
  const int empty = EmptyVerdict(data, value, flag);
  if (empty >= 0) return empty;
  // Only the field is normalised and the value is searched as given.
  return EqualVerdict(FindSjis(NormalisedDate(data, 0), value) != std::string::npos, flag);
}

int Check_Renge_String(const std::string& data, const std::string& from, const std::string& to,
                       const std::string& flag) {
  // An empty field gives 0 even for flag "N".
  if (data.empty()) return 0;
  // Both bounds are inclusive: data "b" with from "b" and to "" is inside.
  const bool inside =
      (from.empty() || MbsCompare(data, from) >= 0) && (to.empty() || MbsCompare(data, to) <= 0);
  return RangeVerdict(inside, flag);
}

int Check_Renge_Number(const std::string& data, const std::string& from, const std::string& to,
                       const std::string& flag) {
  if (data.empty()) return 0;
  const long long d = Decimal(data);
  // Data "15" with from "10" and to "" is inside; texts that do not parse count as 0.
  const bool inside = (from.empty() || d >= Decimal(from)) && (to.empty() || d <= Decimal(to));
  return RangeVerdict(inside, flag);
}

int Check_Renge_Date(const std::string& data, const std::string& from, const std::string& to,
                     const std::string& flag) {
  if (data.empty()) return 0;
  // The normalised texts have four-digit years and two-digit fields, so
  // their byte order is the order of time.
  const std::string d = NormalisedDate(data, 0);
  // The upper bound is normalised with mode 1, unlike the field and the lower bound.
  const bool inside = (from.empty() || d >= NormalisedDate(from, 0)) &&
                      (to.empty() || d <= NormalisedDate(to, 1));
  return RangeVerdict(inside, flag);
}
