/*
 * Tests MailSend's static helpers: Message-ID building under a replaceable UTC clock, ID
 * uniqueness across threads, the SMTP Date text under a replaceable local clock, the mapping of
 * socket errors to message codes, the version text and the MD5 hex encoder. Each fixture installs
 * its clock in SetUp and restores the real one in TearDown, so later tests are not affected. The
 * Message-ID counter is process-wide static state, so the tests that count IDs first move to a
 * millisecond of their own.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "lorwen_version.h"
#include "platform/date_time.h"
#include "platform/precise_clock.h"
#include "storage/err_msg.h"
#include "transport/mail_send.h"
#include "transport/vel_md5_encoder.h"

namespace {

// Makes UtcNowMs return now_. The lambda captures this, so a test can change now_ between calls
// and the next ID sees the new time.
class FixedUtcClock : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUtcClockForTesting([this] { return now_; });
  }
  // Passing nullptr gives the real clock back, so that tests without a fixture, such as
  // UniqueAcrossThreads, see real time.
  void TearDown() override { SetUtcClockForTesting(nullptr); }
  // The default stamp prints as "20030401033456789" in an ID.
  UtcTimeMs now_ = Make(2003, 4, 1, 3, 34, 56, 789);

  static UtcTimeMs Make(int y, int mo, int d, int h, int mi, int s, int ms) {
    UtcTimeMs t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.millisecond = ms;
    return t;
  }
};

TEST_F(FixedUtcClock, MessageIdsOfOneMillisecondCountUp) {
  now_ = Make(2003, 4, 1, 3, 34, 56, 788);
  // MakeMessageID's last stamp is static and may equal 789 from an earlier test; one call at 788
  // ensures the next call starts a new millisecond with counter 0.
  MailSend::MakeMessageID("h", "", "");  // leave the previous millisecond behind
  now_ = Make(2003, 4, 1, 3, 34, 56, 789);
  EXPECT_EQ("20030401033456789.00000.17@mail.example.jp", MailSend::MakeMessageID("mail.example.jp", "17", ""));
  // The same millisecond again: the counter moves from 00000 to 00001.
  EXPECT_EQ("20030401033456789.00001.17@mail.example.jp", MailSend::MakeMessageID("mail.example.jp", "17", ""));
  now_.millisecond = 790;
  // A new millisecond resets the counter to 00000.
  EXPECT_EQ("20030401033456790.00000.17@mail.example.jp", MailSend::MakeMessageID("mail.example.jp", "17", ""));
}

TEST_F(FixedUtcClock, MessageIdCounterWrapsAfter99999) {
  now_.millisecond = 1;
  std::string id;
  // There are 100001 calls in one millisecond. The first gets counter 0, since the earlier stamp
  // differs; the 100000th reaches 99999, and the last wraps back to 0.
  for (int i = 0; i <= 100000; ++i) id = MailSend::MakeMessageID("h", "", "");
  EXPECT_EQ("20030401033456001.00000@h", id);
}

struct IdPartsCase {
  const char* name;
  const char* host;
  const char* localSuffix;
  const char* domainPrefix;
  // An ID's first 23 characters are 17 digits of stamp, a dot and 5 digits of counter, so the tail
  // begins at index 23.
  const char* tail;  // after the time stamp and counter
};

// gtest prints a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const IdPartsCase& c, std::ostream* os) { *os << c.name; }

class MessageIdParts : public FixedUtcClock, public ::testing::WithParamInterface<IdPartsCase> {};

TEST_P(MessageIdParts, AreCleanedUp) {
  std::string id = MailSend::MakeMessageID(GetParam().host, GetParam().localSuffix, GetParam().domainPrefix);
  // Guards the substr below, which throws when the ID is shorter than 23 characters.
  ASSERT_GT(id.size(), 23u);
  EXPECT_EQ(GetParam().tail, id.substr(23)) << id;
}

const IdPartsCase kIdParts[] = {
    {"Plain", "smtp.example.jp", "42", "", ".42@smtp.example.jp"},
    {"EmptyHost", "", "", "", "@localhost"},
    {"NullParts", nullptr, nullptr, nullptr, "@localhost"},
    {"AtSignsBecomeDots", "a@b", "x@y", "p@q", ".x.y@p.q.a.b"},
    {"LeadingDotsOfHostAndSuffix", "..host", "..7", "", ".7@host"},
    {"TrailingDotsOfPrefix", "host", "", "pc01..", "@pc01.host"},
    {"MailIdWithSuffix", "smtp.example.jp", "12.r1", "pc", ".12.r1@pc.smtp.example.jp"},
};

// Test names come from each case's name field, so the names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(MailSend, MessageIdParts, ::testing::ValuesIn(kIdParts),
                         [](const ::testing::TestParamInfo<IdPartsCase>& info) {
                           return std::string(info.param.name);
                         });

// This test uses no fixture, so it runs on the real clock. Four threads make 2000 IDs each through
// the shared static counter. A set of 8000 proves that no two IDs are equal.
TEST(MessageId, UniqueAcrossThreads) {
  std::vector<std::vector<std::string>> ids(4);
  std::vector<std::thread> threads;
  for (auto& list : ids) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 2000; ++i) list.push_back(MailSend::MakeMessageID("h", "1", ""));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(8000u, all.size());
  // Only the smallest ID is checked against the full shape: the stamp, the counter, the ".1"
  // suffix and the host.
  std::regex shape("[0-9]{17}\\.[0-9]{5}\\.1@h");
  EXPECT_TRUE(std::regex_match(*all.begin(), shape)) << *all.begin();
}

class SmtpDate : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes DateTime::Now to 12:34:56 on a Tuesday. The zone only changes the text after the time.
    DateTime::SetClockForTesting([] { return DateTime(2003, 4, 1, 12, 34, 56); });
  }
  void TearDown() override { DateTime::SetClockForTesting(nullptr); }
};

TEST_F(SmtpDate, FormatsTheLocalTimeWithTheGivenZone) {
  EXPECT_EQ("Tue, 01 Apr 2003 12:34:56 +0900", MailSend::MakeSmtpDateNow("+0900"));
  EXPECT_EQ("Tue, 01 Apr 2003 12:34:56 -0500", MailSend::MakeSmtpDateNow("-0500"));
  // "0" gives offset 0, printed with a '+' sign.
  EXPECT_EQ("Tue, 01 Apr 2003 12:34:56 +0000", MailSend::MakeSmtpDateNow("0"));
  DateTime::SetClockForTesting([] { return DateTime(2024, 12, 29, 0, 0, 0); });
  // "900" has no sign, yet atoi gives 900 and %04d pads it to "+0900". The new date falls on a
  // Sunday in December.
  EXPECT_EQ("Sun, 29 Dec 2024 00:00:00 +0900", MailSend::MakeSmtpDateNow("900"));
}

TEST_F(SmtpDate, WithoutZoneTakesTheComputersOffset) {
  int minutes = LocalUtcOffsetMinutes();
  int magnitude = minutes < 0 ? -minutes : minutes;
  char zone[16];
  // Builds the expected zone the way MakeSmtpDateNow does: for example, -330 minutes gives "-0530"
  // and 540 gives "+0900".
  std::snprintf(zone, sizeof zone, "%c%02d%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  EXPECT_EQ(std::string("Tue, 01 Apr 2003 12:34:56 ") + zone, MailSend::MakeSmtpDateNow(""));
  // Both an empty and a null zone take the machine's offset.
  EXPECT_EQ(std::string("Tue, 01 Apr 2003 12:34:56 ") + zone, MailSend::MakeSmtpDateNow(nullptr));
}

// One socket error value and the message code expected for each of the four call kinds.
struct WsaCase {
  int wsa;
  int connectCode, sendCode, receiveCode, otherCode;
};

void PrintTo(const WsaCase& c, std::ostream* os) { *os << c.wsa; }

class WsaErrMsg : public ::testing::TestWithParam<WsaCase> {};

TEST_P(WsaErrMsg, MapsEachCallToItsCode) {
  const WsaCase& c = GetParam();
  EXPECT_EQ(c.connectCode, MailSend::GetWSAErrMsg(c.wsa, MailSend::connect));
  EXPECT_EQ(c.sendCode, MailSend::GetWSAErrMsg(c.wsa, MailSend::send));
  EXPECT_EQ(c.receiveCode, MailSend::GetWSAErrMsg(c.wsa, MailSend::receive));
  EXPECT_EQ(c.otherCode, MailSend::GetWSAErrMsg(c.wsa, MailSend::other));
  // The call given by its number maps the same.
  EXPECT_EQ(c.connectCode, MailSend::GetWSAErrMsg(c.wsa, 1));
  EXPECT_EQ(c.sendCode, MailSend::GetWSAErrMsg(c.wsa, 2));
  EXPECT_EQ(c.receiveCode, MailSend::GetWSAErrMsg(c.wsa, 3));
  EXPECT_EQ(c.otherCode, MailSend::GetWSAErrMsg(c.wsa, 4));
  // Every code has its text in the message table.
  std::string text;
  // GetErrMsgFromDefined returns 1 only when the code has text in the table, so each mapped code
  // must have its message.
  for (int code : {c.connectCode, c.sendCode, c.receiveCode, c.otherCode}) {
    EXPECT_EQ(1, CErrMsg::GetErrMsgFromDefined(code, text)) << code;
  }
}

// Most rows give one code for all four calls. The rows for 10014, 10022 and 10055 differ by call,
// and 0 and values without a row of their own map to 1 everywhere.
const WsaCase kWsa[] = {
    {10013, 2322, 2322, 2322, 2322}, {10014, 2309, 2310, 1, 1},       {10022, 2311, 2313, 2313, 2312},
    {10024, 2315, 2315, 2315, 2315}, {10035, 2321, 2321, 2321, 2321}, {10036, 2304, 2304, 2304, 2304},
    {10038, 2319, 2319, 2319, 2319}, {10039, 2308, 2308, 2308, 2308}, {10047, 2306, 2306, 2306, 2306},
    {10048, 2303, 2303, 2303, 2303}, {10049, 2305, 2305, 2305, 2305}, {10050, 2302, 2302, 2302, 2302},
    {10051, 2316, 2316, 2316, 2316}, {10052, 2323, 2323, 2323, 2323}, {10053, 2326, 2326, 2326, 2326},
    {10054, 2327, 2327, 2327, 2327}, {10055, 2317, 2318, 2318, 2318}, {10056, 2314, 2314, 2314, 2314},
    {10057, 2324, 2324, 2324, 2324}, {10058, 2325, 2325, 2325, 2325}, {10060, 2320, 2320, 2320, 2320},
    {10061, 2307, 2307, 2307, 2307}, {10093, 2301, 2301, 2301, 2301}, {0, 1, 1, 1, 1},
    {10004, 1, 1, 1, 1},             {10065, 1, 1, 1, 1},             {11001, 1, 1, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(MailSend, WsaErrMsg, ::testing::ValuesIn(kWsa),
                         [](const ::testing::TestParamInfo<WsaCase>& info) {
                           // Names such as "WSA10060", since a bare number is not a valid test
                           // name.
                           return "WSA" + std::to_string(info.param.wsa);
                         });

// The version text is the build's four version numbers joined by dots.
TEST(MailSendStatics, DllVersionIsTheBuildsVersion) {
  EXPECT_EQ(std::to_string(LORWEN_VERSION_MAJOR) + "." + std::to_string(LORWEN_VERSION_MINOR) + "." +
                std::to_string(LORWEN_VERSION_PATCH) + "." + std::to_string(LORWEN_VERSION_BUILD),
            MailSend::GetDllVersion());
}

// The digest is 32 lowercase hex characters.
TEST(VelMD5Encoder, GivesLowercaseHex) {
  std::string digest;
  // RFC 1939 7: the APOP example.
  ASSERT_EQ(1, VelMD5Encoder::Encode("<1896.697170952@dbc.mtview.ca.us>tanstaaf", digest));
  EXPECT_EQ("c4c9334bac560ecc979e58001b3e22fb", digest);
  // RFC 1321 A.5.
  ASSERT_EQ(1, VelMD5Encoder::Encode("", digest));
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", digest);
  // A std::string with an explicit length of 3 keeps the embedded NUL, so the whole input is
  // hashed; only the digest length is checked.
  ASSERT_EQ(1, VelMD5Encoder::Encode(std::string("a\0b", 3), digest));
  EXPECT_EQ(32u, digest.size());
}

}  // namespace
