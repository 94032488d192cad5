// Mail comes from anyone: whatever bytes arrive, MailAnalysis returns 0 or
// -1 and leaves consistent results. Run these under -DLORWEN_SANITIZE=ON to
// catch reads out of bounds. The large inputs below would take hours if any
// step grew faster than linearly with the size of the mail; their speed is
// measured in bench/analysis_bench.cpp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/mail_analyzer.h"
#include "analysis/test_mail_files.h"

namespace {

// Real mails read through ReadTestMail. The set covers bounces of several kinds, read receipts, a
// refusal request and ordinary mails, so the damage tests reach every analysis path.
const char* const kSeeds[] = {
    "bounce/postfix-full-original.eml",      "bounce/postfix-headers-only.eml",
    "bounce/qmail-below-this-line.eml",      "bounce/postmaster-delivery-status-headers-folded.eml",
    "receipt/rfc8098-displayed.eml",         "receipt/original-message-id-folded.eml",
    "request/refuse-base64-in-alternative.eml", "ordinary/attachments-around-body.eml",
    "ordinary/japanese-subject-and-jis-body.eml",
};

// The result must be one of the two, and a refused mail must leave nothing.
void ExpectConsistent(MailAnalyzer& analyzer, int result) {
  ASSERT_TRUE(result == 0 || result == -1);
  // MailAnalysis(text) calls InitMember before parsing, and Analyse is skipped when the parse
  // fails. So a refused mail must show type -2 and no attachments, even right after a mail that
  // had some.
  if (result == -1) {
    EXPECT_EQ(analyzer.GetMailType(), -2);
    EXPECT_EQ(analyzer.GetAttachFileNum(), 0);
    return;
  }
  int type = analyzer.GetMailType();
  // Type -2 after a 0 result would mean Analyse did not run.
  EXPECT_TRUE(type == -1 || (type >= 1 && type <= 4)) << type;
  MimeFormatStruct part;
  // Every index below GetAttachFileNum must yield a copy (1); a miscounted attachment list shows
  // here.
  for (int i = 0; i < analyzer.GetAttachFileNum(); ++i) EXPECT_EQ(analyzer.GetAttachFileData(i, part), 1);
}

TEST(HostileMailTest, EveryTruncationOfRealMails) {
  // One analyzer serves every mail, so any state left over from the previous mail would break the
  // consistency checks.
  MailAnalyzer analyzer;
  for (const char* seed : kSeeds) {
    std::string mail = ReadTestMail(seed);
    ASSERT_FALSE(mail.empty()) << seed;
    // Every prefix from 0 bytes to the whole mail is analysed. That is one run per byte, so the
    // test's cost grows with the square of the seed size.
    for (size_t cut = 0; cut <= mail.size(); ++cut) {
      // A copy of exactly `cut` bytes, so that the sanitizer sees any read past it.
      std::string piece(mail, 0, cut);
      ExpectConsistent(analyzer, analyzer.MailAnalysis(piece));
    }
  }
}

TEST(HostileMailTest, RandomByteDamage) {
  // A fixed seed makes every damaged mail, and so every failure, repeatable.
  std::mt19937 random(20240501);
  // Bytes that the header, MIME, bracket and JIS parsers give meaning to. `sizeof - 1` drops only
  // the terminating NUL, so the embedded NUL can still be picked.
  const char kNasty[] = "\r\n\0:;<>\"()=?-\x1b\x0e\x0f\x81\xff";
  MailAnalyzer analyzer;
  for (const char* seed : kSeeds) {
    std::string mail = ReadTestMail(seed);
    ASSERT_FALSE(mail.empty()) << seed;
    for (int round = 0; round < 150; ++round) {
      std::string damaged = mail;
      // One to eight edits per round, each a replacement, a removal of up to 63 bytes, or an
      // insertion of any byte.
      int edits = 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits; ++e) {
        size_t at = random() % damaged.size();
        switch (random() % 3) {
          case 0:
            damaged[at] = kNasty[random() % (sizeof(kNasty) - 1)];
            break;
          case 1:
            // erase stops at the end of the string when fewer than the requested bytes follow
            // `at`.
            damaged.erase(at, random() % 64);
            break;
          default:
            damaged.insert(at, 1, static_cast<char>(random() % 256));
            break;
        }
        // Keeps `damaged` non-empty, so the next `random() % damaged.size()` never divides by
        // zero.
        if (damaged.empty()) damaged = "x";
      }
      ExpectConsistent(analyzer, analyzer.MailAnalysis(damaged));
    }
  }
}

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

struct LargeCase {
  const char* name;
  std::string mail;
};

std::vector<LargeCase> LargeMails() {
  // With n = 200000 repeats, a step that grew with the square of the size would do on the order of
  // 10^10 operations or more. That is what "hours" means here.
  const size_t n = 200000;  // each mail is one to a few megabytes
  const std::string report = "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n";
  // Each mail stresses one step. Unclosed encoded words, quotes and brackets stress the header
  // scanners. Many Message-ID fields or almost-matching subject words stress the repeated
  // searches. Unterminated markers and parts stress the bounce walk. Thousands of nested levels
  // stress the stack walks.
  return {
      {"UnclosedEncodedWordsInFrom", "From: " + Repeat("=?x?B?", n) + "\r\n\r\nx\r\n"},
      {"EncodedWordLookalikesInReferences", "From: a@b.jp\r\nReferences: " + Repeat("=?a?", n) + "\r\n\r\nx\r\n"},
      {"UnclosedQuotesAndComments", "From: " + Repeat("(\"", n) + "\r\n\r\nx\r\n"},
      {"OnlyOpeningBrackets", "From: a@b.jp\r\nIn-Reply-To: " + Repeat("<", n) + "\r\nMessage-ID: " + Repeat("<", n) +
                                  "\r\n\r\nx\r\n"},
      {"ManyMessageIdFields", Repeat("Message-ID: <a@b>\r\n", n / 4) + "\r\nx\r\n"},
      {"OneHugeHeaderLine", "Subject: " + std::string(4 * n, 'U') + "\r\nFrom: a@b.jp\r\n\r\nx\r\n"},
      {"SubjectOfAlmostMatchingWords", "From: a@b.jp\r\nSubject: " + Repeat("Mail could no", n / 2) + "\r\n\r\nx\r\n"},
      {"HugeDateTokens", "From: a@b.jp\r\nDate: " + Repeat("1 ", n) + Repeat(":", n) + "\r\n\r\nx\r\n"},
      {"BodyWithoutLineBreak", "From: MAILER-DAEMON@x\r\n\r\n" + std::string(4 * n, '<')},
      {"BelowThisLineWithoutEnd", "From: MAILER-DAEMON@x\r\n\r\n--- Below this line is a copy of the message.\r\n" +
                                      Repeat("Message-ID: <\r\n", n / 2)},
      {"ManyBelowThisLineMarkers", "From: MAILER-DAEMON@x\r\n\r\n" +
                                       Repeat("--- Below this line is a copy of the message", n / 8)},
      {"ManyLeafParts", "From: a@b.jp\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
                            Repeat("--b\r\nContent-Type: application/x\r\n\r\nz\r\n", n / 10) + "--b--\r\n"},
      {"ManyHeaderOnlyParts", "From: MAILER-DAEMON@x\r\n" + report +
                                  Repeat("--b\r\nContent-Type: text/rfc822-headers\r\n\r\nX: <\r\n", n / 10) +
                                  "--b--\r\n"},
      {"HugeRfc822HeadersPart", "From: MAILER-DAEMON@x\r\n" + report +
                                    "--b\r\nContent-Type: text/rfc822-headers\r\n\r\n" + Repeat("no colon\r\n", n) +
                                    Repeat(" folded\r\n", n) + "--b--\r\n"},
      {"DeeplyNestedMessages", Repeat("From: a@b.jp\r\nContent-Type: message/rfc822\r\n\r\n", 5000) + "x\r\n"},
      {"DeeplyNestedMultiparts",
       "From: a@b.jp\r\n" + Repeat("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n", 5000) + "x\r\n" +
           Repeat("--b--\r\n", 5000)},
      {"Base64BodyOfJunk", "From: a@b.jp\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Repeat("!@#$%^&*", n)},
      {"QuotedPrintableOfEquals", "From: a@b.jp\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                      Repeat("=\r\n=", n)},
      {"JisEscapesEverywhere", "From: a@b.jp\r\nContent-Type: text/plain; charset=iso-2022-jp\r\n\r\n" +
                                   Repeat("\x1b$B\x1b(I\x0e\x0f\x1b$(D", n / 2)},
      {"LoneCarriageReturns", "From: a@b.jp\r" + Repeat("\r", 4 * n)},
      {"NulBytes", std::string("From: a@b.jp\r\nSubject: a\0b\r\n\r\n", 29) + std::string(n, '\0')},
  };
}

TEST(HostileMailTest, LargePathologicalMailsFinish) {
  MailAnalyzer analyzer;
  for (const LargeCase& c : LargeMails()) {
    // Names the failing case in the test output, since all cases share one test.
    SCOPED_TRACE(c.name);
    ExpectConsistent(analyzer, analyzer.MailAnalysis(c.mail));
  }
}

}  // namespace
