#include "analysis/mail_date.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "analysis/header_text.h"

namespace analysis {
namespace {

struct ZoneName {
  const char* name;
  int minutes;
};

// RFC 822 section 5 names, plus JST. The single letters follow RFC 822's
// table as written (A = +1 hour ... M = +12, N = -1 ... Y = -12).
const ZoneName kZones[] = {
    {"JST", 540}, {"UT", 0},     {"GMT", 0},    {"Z", 0},      {"EDT", -240}, {"EST", -300},
    {"CDT", -300}, {"CST", -360}, {"MDT", -360}, {"MST", -420}, {"PDT", -420}, {"PST", -480},
    {"A", 60},    {"B", 120},    {"C", 180},    {"D", 240},    {"E", 300},    {"F", 360},
    {"G", 420},   {"H", 480},    {"I", 540},    {"K", 600},    {"L", 660},    {"M", 720},
    {"N", -60},   {"O", -120},   {"P", -180},   {"Q", -240},   {"R", -300},   {"S", -360},
    {"T", -420},  {"U", -480},   {"V", -540},   {"W", -600},   {"X", -660},   {"Y", -720},
};

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of 1 to 9 digits and nothing else.
bool ReadNumber(const std::string& s, size_t from, size_t to, int& out) {
  if (to <= from || to - from > 9) return false;
  int v = 0;
  for (size_t i = from; i < to; ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// "hh:mm" or "hh:mm:ss"; seconds default to 0.
bool ReadTime(const std::string& s, int& h, int& m, int& sec) {
  size_t c1 = s.find(':');
  if (c1 == std::string::npos || !ReadNumber(s, 0, c1, h)) return false;
  size_t c2 = s.find(':', c1 + 1);
  if (c2 == std::string::npos) {
    sec = 0;
    return ReadNumber(s, c1 + 1, s.size(), m);
  }
  return ReadNumber(s, c1 + 1, c2, m) && ReadNumber(s, c2 + 1, s.size(), sec);
}

}  // namespace

int MailZoneOffsetMinutes(const std::string& zone) {
  if (zone.size() >= 5 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) && IsDigit(zone[2]) &&
      IsDigit(zone[3]) && IsDigit(zone[4])) {
    int minutes = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[3] - '0') * 10 + (zone[4] - '0');
    return zone[0] == '-' ? -minutes : minutes;
  }
  for (const ZoneName& z : kZones) {
    if (EqualsNoCase(zone, z.name)) return z.minutes;
  }
  return 0;
}

bool ParseMailDateToLocal(const std::string& value, DateTime& local) {
  // Comments and line breaks out; a comment left open runs to the end.
  std::string v;
  v.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '(') {
      size_t close = value.find(')', i + 1);
      if (close == std::string::npos) break;
      i = close;
    } else if (c != '\r' && c != '\n') {
      v += c;
    }
  }
  // The day name is optional (RFC 5322 section 3.3).
  size_t comma = v.find(',');
  size_t pos = comma == std::string::npos ? 0 : comma + 1;

  std::vector<std::string> tokens;
  while (pos < v.size()) {
    while (pos < v.size() && (v[pos] == ' ' || v[pos] == '\t')) ++pos;
    size_t start = pos;
    while (pos < v.size() && v[pos] != ' ' && v[pos] != '\t') ++pos;
    if (pos > start) tokens.emplace_back(v, start, pos - start);
  }
  if (tokens.size() < 5) return false;  // the zone is required too

  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(tokens[0], 0, tokens[0].size(), day)) return false;
  for (int i = 0; i < 12; ++i) {
    if (tokens[1] == kMonths[i]) month = i + 1;
  }
  if (month == 0) return false;
  if (!ReadNumber(tokens[2], 0, tokens[2].size(), year)) return false;
  if (!ReadTime(tokens[3], hour, minute, second)) return false;
  std::string zone;
  for (size_t i = 4; i < tokens.size(); ++i) zone += tokens[i];

  DateTime written;
  if (written.SetDateTime(year, month, day, hour, minute, second) != 0) return false;
  // The written wall clock less the zone offset is UTC; the C library then
  // gives this computer's local time at that instant.
  long long utc = written.SecondsSince(DateTime(1970, 1, 1, 0, 0, 0)) - 60LL * MailZoneOffsetMinutes(zone);
  DateTime moved = DateTime::FromTimeT(static_cast<time_t>(utc));
  if (!moved.IsValid()) return false;
  local = moved;
  return true;
}

}  // namespace analysis
