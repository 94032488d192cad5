// The values the sender puts into its headers: Message-ID, Date, X-Mailer.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "storage/version_info.h"
#include "platform/date_time.h"
#include "platform/precise_clock.h"
#include "transport/mail_send.h"

namespace {

// g_idMutex makes MakeMessageID's clock read and counter update one step, and g_mailerMutex guards
// m_strMailerName, so callers on any thread can use them.
std::mutex g_idMutex;
std::mutex g_mailerMutex;

// Turns every '@' into '.' so that no part can add a second '@' to a Message-ID; a null text gives
// an empty string.
std::string AtToDot(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (c == '@') c = '.';
  }
  return out;
}

}  // namespace

std::string MailSend::m_strMailerName;

// Stores a copy of the name under the mutex; a null name empties it, and GetXMailer then returns
// an empty string.
void MailSend::SetXMailer(const char* name) {
  std::lock_guard<std::mutex> lock(g_mailerMutex);
  m_strMailerName = name != nullptr ? name : "";
}

std::string MailSend::GetXMailer() {
  std::lock_guard<std::mutex> lock(g_mailerMutex);
  return m_strMailerName;
}

std::string MailSend::MakeMessageID(const char* host, const char* localSuffix, const char* domainPrefix) {
  std::string h = AtToDot(host), local = AtToDot(localSuffix), domain = AtToDot(domainPrefix);
  if (h.empty()) h = "localhost";
  // Leading dots of the host and the suffix are dropped: "..host" becomes "host", and a string of
  // only dots becomes empty.
  h.erase(0, h.find_first_not_of('.') == std::string::npos ? h.size() : h.find_first_not_of('.'));
  local.erase(0, local.find_first_not_of('.') == std::string::npos ? local.size() : local.find_first_not_of('.'));
  // The dot is added only when a suffix remains, so an empty suffix leaves
  // "<stamp>.<counter>@host".
  if (!local.empty()) local.insert(0, ".");
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  // Trailing dots of the prefix are removed and exactly one is added back, so "pc01.." joins the
  // host as "pc01.host".
  if (!domain.empty()) domain += '.';

  // The counter tells apart the IDs made within one millisecond, by every
  // instance on every thread of the process.
  static UtcTimeMs last;
  static int counter = 0;
  UtcTimeMs now;
  int count;
  {
    // The clock is read inside the lock so that two callers in one millisecond cannot both see a
    // new millisecond; they get consecutive counts instead.
    std::lock_guard<std::mutex> lock(g_idMutex);
    now = UtcNowMs();
    // Compares the time stamp field by field, from the year down to the millisecond.
    bool same = now.year == last.year && now.month == last.month && now.day == last.day &&
                now.hour == last.hour && now.minute == last.minute && now.second == last.second &&
                now.millisecond == last.millisecond;
    // The counter restarts at 0 in each new millisecond and wraps from 99999 to 0, so the 100001st
    // ID of one millisecond repeats the first.
    counter = same ? (counter >= 99999 ? 0 : counter + 1) : 0;
    last = now;
    count = counter;
  }
  char stamp[64];
  // 14 digits of date and time, 3 of milliseconds, a dot and 5 of counter: an ID's first 23
  // characters.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d%03d.%05d", now.year, now.month, now.day,
                now.hour, now.minute, now.second, now.millisecond, count);
  return stamp + local + "@" + domain + h;
}

// A given zone is read with atoi, so "+0900" gives 900 and "-0500" gives -500. An empty or null
// zone takes the machine's UTC offset instead. The time itself is never shifted.
std::string MailSend::MakeSmtpDateNow(const char* zone) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  DateTime now = DateTime::Now();
  int offset;
  if (zone != nullptr && zone[0] != '\0') {
    offset = std::atoi(zone);
  } else {
    int minutes = LocalUtcOffsetMinutes();
    int magnitude = minutes < 0 ? -minutes : minutes;
    // Turns minutes into the hhmm number: -330 has magnitude 330, which gives 5*100+30 = 530 and
    // then -530, printed as "-0530".
    offset = (magnitude / 60 * 100 + magnitude % 60) * (minutes < 0 ? -1 : 1);
  }
  int dow = now.GetDayOfWeek();
  int month = now.GetMonth();
  char text[64];
  // Day 1 picks "Sun" and month 1 picks "Jan"; values below 1 fall back to the first name. The
  // sign is printed on its own before the zero-padded magnitude.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%04d", kDays[dow >= 1 ? dow - 1 : 0],
                now.GetDay(), kMonths[month >= 1 ? month - 1 : 0], now.GetYear(), now.GetHour(),
                now.GetMinute(), now.GetSecond(), offset >= 0 ? '+' : '-', offset >= 0 ? offset : -offset);
  return text;
}

std::string MailSend::GetDllVersion() {
  // The buffer starts empty, and the module's file version text is written into it within 64
  // bytes.
  char text[64] = "";
  GetModuleFileVersion("Brindle", text, sizeof text);
  return text;
}
