// The mail analyzer over what a receive run fetches: the returned mails,
// read receipts and request mails of core/analysis/testdata/, and ordinary
// Japanese mails of 5 to 50 KB (ISO-2022-JP text, some with an HTML
// alternative or a Base64 attachment). Reports mails analysed per second.
//
// The Report series runs the standards-based recognition of returned mail
// (AnalyzeReturnedMail), which the receive run calls in addition to the
// analyzer, over the same mails: its time per mail is meant to stay within
// twice the analyzer's (compare BM_Report... with BM_Analyse...).
//
// The hostile series feeds shapes of mail that would make a careless parser
// quadratic, at growing sizes; the fitted complexity should read O(N).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/delivery_report.h"
#include "analysis/mail_analyzer.h"
#include "analysis/test_mail_files.h"
#include "mime/base64.h"
#include "mime/kcode.h"
#include "platform/file_system.h"

namespace {

// Builds `times` copies of `unit` in one string. Reserving the full size first avoids repeated
// reallocation while large hostile mails are built, so building stays linear. If `times` is 0 the
// result is empty.
std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A newsletter-like Japanese text of about `bytes` bytes in JIS.
std::string JisText(size_t bytes) {
  // The line is converted once, and sizes are measured on the converted text. The count bytes /
  // line.size() + 1 always overshoots, so the result is at least `bytes` long. For example, a
  // converted line of L bytes with bytes = 1024 gives (1024 / L + 1) * L bytes.
  const std::string line = SjisToJis("いつもご利用いただきありがとうございます。五月の新商品をご案内いたします。\r\n", 0);
  return Repeat(line, bytes / line.size() + 1);
}

// The header block shared by every generated mail. `n` appears in Return-Path, From and
// Message-ID, so each mail has its own sender and ID. The block ends after Content-Type with no
// blank line, so each caller adds its own transfer encoding or the blank line that ends the
// header.
std::string Header(int n, const char* content_type) {
  return "Return-Path: <sender" + std::to_string(n) + "@example.co.jp>\r\n"
         "Received: from mx.example.co.jp by pop.lorwen.example.jp; Wed, 01 May 2024 12:00:00 +0900\r\n"
         "From: =?ISO-2022-JP?B?GyRCOzNFRDJWO1IbKEI=?= <sender" + std::to_string(n) + "@example.co.jp>\r\n"
         "To: dm@lorwen.example.jp\r\n"
         "Subject: =?ISO-2022-JP?B?GyRCOF43biROOEYkUyQrJDEbKEI=?=\r\n"
         "Date: Wed, 01 May 2024 12:00:00 +0900\r\n"
         "Message-ID: <ordinary-" + std::to_string(n) + "@example.co.jp>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: " + content_type + "\r\n";
}

std::string PlainMail(int n, size_t bytes) {
  // A single text part whose body is at least `bytes` long, after a 7bit transfer-encoding header
  // and the blank line.
  return Header(n, "text/plain; charset=ISO-2022-JP") + "Content-Transfer-Encoding: 7bit\r\n\r\n" + JisText(bytes);
}

std::string AlternativeMail(int n, size_t bytes) {
  // Each alternative gets half of `bytes`, so the two bodies together come close to the requested
  // size. The text ends in CRLF, so every "--alt" delimiter starts on a new line, as a boundary
  // must.
  std::string text = JisText(bytes / 2);
  std::string html = "<html><body><p>" + JisText(bytes / 2) + "</p></body></html>\r\n";
  return Header(n, "multipart/alternative; boundary=\"alt\"") + "\r\n--alt\r\n" +
         "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + text + "--alt\r\n" +
         "Content-Type: text/html; charset=ISO-2022-JP\r\n\r\n" + html + "--alt--\r\n";
}

std::string AttachmentMail(int n, size_t bytes) {
  std::string data;
  // Base64 turns 3 bytes into 4, so bytes * 3 / 4 raw bytes encode to about `bytes` characters.
  // For 5 KB that is 3840 raw bytes, giving 5120 characters. The values i * 131 % 256 vary across
  // the whole byte range.
  for (size_t i = 0; i < bytes * 3 / 4; ++i) data += static_cast<char>(i * 131 % 256);
  std::string b64 = Base64Encode(data);
  std::string folded;
  // Folds the Base64 text into 76-character lines ending in CRLF. The 5120 characters of the 5 KB
  // case become 67 full lines plus one line of 28, because substr returns the shorter tail.
  for (size_t i = 0; i < b64.size(); i += 76) folded += b64.substr(i, 76) + "\r\n";
  return Header(n, "multipart/mixed; boundary=\"mix\"") + "\r\n--mix\r\n" +
         "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + JisText(1024) + "--mix\r\n" +
         "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + folded +
         "--mix--\r\n";
}

// Walks `dir` recursively. A folder that cannot be listed, or a file that cannot be read, is
// passed over without an error. Every file read passes through ToPopText, as the generated mails
// do, before it is stored.
void AddFolder(const std::string& dir, std::vector<std::string>& mails) {
  std::vector<DirEntry> entries;
  if (Fs().List(dir.c_str(), &entries) != 0) return;
  for (const DirEntry& e : entries) {
    std::string path = dir + "/" + e.name;
    if (e.isDirectory) {
      AddFolder(path, mails);
    } else {
      std::string text;
      if (ReadWholeFile(path.c_str(), &text) == 0) mails.push_back(ToPopText(text));
    }
  }
}

const std::vector<std::string>& Fixtures() {
  // Loaded on the first call only; a function-local static is initialised once, even across
  // threads. If the test folder is missing the list is empty, and Analyse and Report then skip the
  // run with an error.
  static const std::vector<std::string> mails = [] {
    std::vector<std::string> m;
    AddFolder(TestMailDirectory(), m);
    return m;
  }();
  return mails;
}

const std::vector<std::string>& Ordinary() {
  // Five sizes times three shapes gives 15 mails. `n` is pre-incremented, so the mails carry IDs 1
  // to 15, each distinct.
  static const std::vector<std::string> mails = [] {
    std::vector<std::string> m;
    int n = 0;
    for (size_t kb : {5, 10, 20, 35, 50}) {
      m.push_back(ToPopText(PlainMail(++n, kb * 1024)));
      m.push_back(ToPopText(AlternativeMail(++n, kb * 1024)));
      m.push_back(ToPopText(AttachmentMail(++n, kb * 1024)));
    }
    return m;
  }();
  return mails;
}

// Shared by the three Analyse benchmarks. An empty set is reported as an error instead of timing
// nothing. The byte total is summed once, outside the timed loop.
void Analyse(benchmark::State& state, const std::vector<std::string>& mails) {
  if (mails.empty()) {
    state.SkipWithError("no test mails found");
    return;
  }
  // A single analyzer is reused for every mail and every iteration, so any state it keeps carries
  // from one mail to the next.
  MailAnalyzer analyzer;
  size_t bytes = 0;
  for (const std::string& m : mails) bytes += m.size();
  for (auto _ : state) {
    for (const std::string& m : mails) {
      benchmark::DoNotOptimize(analyzer.MailAnalysis(m));
      // GetMailType is called inside the timed loop, so each mail's time includes reading the
      // result as well as the analysis.
      benchmark::DoNotOptimize(analyzer.GetMailType());
    }
  }
  // Counting each mail as one item makes items_per_second equal to mails per second, whatever the
  // size of the set.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mails.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  // Records the size of the set, so results over different folders can be compared.
  state.counters["mails"] = static_cast<double>(mails.size());
}

// items_per_second is mails analysed per second.
void BM_AnalyseReturnedReceiptsAndRequests(benchmark::State& state) { Analyse(state, Fixtures()); }
BENCHMARK(BM_AnalyseReturnedReceiptsAndRequests);

void BM_AnalyseOrdinary5To50KB(benchmark::State& state) { Analyse(state, Ordinary()); }
BENCHMARK(BM_AnalyseOrdinary5To50KB);

const std::vector<std::string>& Mixed() {
  static const std::vector<std::string> all = [] {
    // The fixtures come first, followed by all of Ordinary(). Both are built once and copied here
    // a single time, because this vector is a static too.
    std::vector<std::string> m = Fixtures();
    m.insert(m.end(), Ordinary().begin(), Ordinary().end());
    return m;
  }();
  return all;
}

void BM_AnalyseMixedFolder(benchmark::State& state) { Analyse(state, Mixed()); }
BENCHMARK(BM_AnalyseMixedFolder);

// Uses the same shape and counters as Analyse, so BM_Report and BM_Analyse rates over the same set
// can be set side by side. No analyzer object is made; each mail goes straight to
// AnalyzeReturnedMail, and only `kind` is kept alive.
void Report(benchmark::State& state, const std::vector<std::string>& mails) {
  if (mails.empty()) {
    state.SkipWithError("no test mails found");
    return;
  }
  size_t bytes = 0;
  for (const std::string& m : mails) bytes += m.size();
  for (auto _ : state) {
    for (const std::string& m : mails) {
      ReturnedMailReport r = AnalyzeReturnedMail(m);
      benchmark::DoNotOptimize(r.kind);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mails.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["mails"] = static_cast<double>(mails.size());
}

void BM_ReportReturnedReceiptsAndRequests(benchmark::State& state) { Report(state, Fixtures()); }
BENCHMARK(BM_ReportReturnedReceiptsAndRequests);

void BM_ReportOrdinary5To50KB(benchmark::State& state) { Report(state, Ordinary()); }
BENCHMARK(BM_ReportOrdinary5To50KB);

void BM_ReportMixedFolder(benchmark::State& state) { Report(state, Mixed()); }
BENCHMARK(BM_ReportMixedFolder);

// Hostile shapes: each grows with state.range(0) units.
std::string HostileMail(int shape, size_t units) {
  // Shapes 0 to 2 pick a case; any other value falls to the default, which callers use as shape 3.
  // `units` counts repetitions of each shape's unit.
  switch (shape) {
    case 0:  // unclosed encoded words and quotes in structured fields
      // Each From unit opens an encoded word, a quote and a comment that are never closed. Each
      // References unit opens an encoded word and an angle bracket. With 1024 units, From carries
      // 8192 bytes and References 5120.
      return "From: " + Repeat("=?x?B?\"(", units) + "\r\nReferences: " + Repeat("=?a?<", units) + "\r\n\r\nx\r\n";
    case 1:  // a delivery report with many header-only parts
      // Each unit is a part that holds only a header, whose value opens an angle bracket. The
      // closing delimiter comes after the last part.
      return "From: MAILER-DAEMON@x\r\nContent-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n" +
             Repeat("--b\r\nContent-Type: text/rfc822-headers\r\n\r\nX: <\r\n", units) + "--b--\r\n";
    case 2:  // a plain bounce whose copy never ends
      // There is no MIME structure: after the marker line, an unclosed Message-ID line and a
      // continuation line without a colon repeat to the end of the mail.
      return "From: MAILER-DAEMON@x\r\n\r\n--- Below this line is a copy of the message.\r\n" +
             Repeat("Message-ID: <\r\n no colon\r\n", units);
    default:  // many leaves, all attachments
      return "From: a@b.jp\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
             Repeat("--b\r\nContent-Type: application/x\r\n\r\nz\r\n", units) + "--b--\r\n";
  }
}

// The mail is built before the timed loop. SetComplexityN takes the mail's byte size, not `units`,
// so the fitted curve is over bytes.
void BM_HostileScaling(benchmark::State& state, int shape) {
  std::string mail = HostileMail(shape, static_cast<size_t>(state.range(0)));
  MailAnalyzer analyzer;
  for (auto _ : state) benchmark::DoNotOptimize(analyzer.MailAnalysis(mail));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mail.size()));
  state.SetComplexityN(static_cast<int64_t>(mail.size()));
}
// With the default range multiplier of 8, this runs 1024, 8192 and 65536 units. Shapes 1 and 3
// have larger units and run 256, 2048 and 16384.
BENCHMARK_CAPTURE(BM_HostileScaling, EncodedWordsQuotesComments, 0)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK_CAPTURE(BM_HostileScaling, ManyHeaderOnlyParts, 1)->Range(1 << 8, 1 << 14)->Complexity();
BENCHMARK_CAPTURE(BM_HostileScaling, EndlessCopyBelowThisLine, 2)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK_CAPTURE(BM_HostileScaling, ManyAttachments, 3)->Range(1 << 8, 1 << 14)->Complexity();

// The same shapes, and a report whose fields never end, through the
// recognition of returned mail.
void BM_ReportHostileScaling(benchmark::State& state, int shape) {
  // Shapes 0 to 3 reuse HostileMail. Shape 4 builds a delivery-status body of range(0) repeated
  // Final-Recipient and Status pairs, with nothing after the last pair.
  std::string mail = shape < 4 ? HostileMail(shape, static_cast<size_t>(state.range(0)))
                               : "From: MAILER-DAEMON@x\r\nContent-Type: message/delivery-status\r\n\r\n" +
                                     Repeat("Final-Recipient: rfc822; a@b.jp\r\nStatus: 5.1.1 5.\r\n", static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ReturnedMailReport r = AnalyzeReturnedMail(mail);
    benchmark::DoNotOptimize(r.kind);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mail.size()));
  state.SetComplexityN(static_cast<int64_t>(mail.size()));
}
BENCHMARK_CAPTURE(BM_ReportHostileScaling, EncodedWordsQuotesComments, 0)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK_CAPTURE(BM_ReportHostileScaling, ManyHeaderOnlyParts, 1)->Range(1 << 8, 1 << 14)->Complexity();
BENCHMARK_CAPTURE(BM_ReportHostileScaling, EndlessCopyBelowThisLine, 2)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK_CAPTURE(BM_ReportHostileScaling, ManyAttachments, 3)->Range(1 << 8, 1 << 14)->Complexity();
// Shape 4 is measured only through AnalyzeReturnedMail, not through the analyzer.
BENCHMARK_CAPTURE(BM_ReportHostileScaling, EndlessRecipientFields, 4)->Range(1 << 8, 1 << 14)->Complexity();

}  // namespace
