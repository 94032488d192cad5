// Throughput of the send-path conversion (Shift-JIS to JIS of a mail body)
// and of the MIME parser on a received multipart mail.
#include <benchmark/benchmark.h>

#include <string>

#include "mime/base64.h"
#include "mime/kcode.h"
#include "mime/mime_decode.h"

namespace {

// About `size` bytes of a typical Japanese mail body: kanji and kana lines,
// ASCII runs, an occasional half-width katakana word.
std::string JapaneseBody(size_t size) {
  const std::string lines[] = {
      "いつもご利用いただき誠にありがとうございます。\r\n",
      "本日は新商品のご案内をお送りいたします。詳しくは http://www.example.jp/ をご覧ください。\r\n",
      "ｾｰﾙ期間：2024年1月1日～1月31日 (10:00-18:00)\r\n",
      "\r\n",
      "株式会社サンプル　営業部　TEL 03-1234-5678\r\n",
  };
  std::string body;
  // Cycles through the five lines until the size is reached, so the body overshoots `size` by less
  // than one line.
  for (size_t i = 0; body.size() < size; ++i) body += lines[i % 5];
  return body;
}

// A received mail of about `size` bytes: multipart/mixed with a
// multipart/alternative (JIS text, quoted-printable HTML) and a Base64
// attachment.
std::string MultipartMail(size_t size) {
  // About a quarter of `size` goes to the text, a quarter to the HTML, and size / 3 raw bytes to
  // the attachment. For 50 KB that is 17066 raw bytes, which encode to 22756 Base64 characters in
  // 300 lines.
  std::string jis = SjisToJis(JapaneseBody(size / 4), 0);
  // Each HTML line carries =XX escapes and ends with "=" before CRLF, a quoted-printable soft line
  // break, so decoding must join the lines.
  std::string html = "<HTML><BODY>";
  while (html.size() < size / 4) html += "=1B$B$3$s$K$A$O=1B(B <B>sale</B><BR>=\r\n";
  html += "</BODY></HTML>\r\n";
  std::string attachment;
  std::string raw(size / 3, 'x');
  std::string coded = Base64Encode(raw);
  for (size_t i = 0; i < coded.size(); i += 76) attachment += coded.substr(i, 76) + "\r\n";

  return "From: sender@example.jp\r\n"
         "To: user@example.jp\r\n"
         "Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=\r\n"
         "Message-ID: <20240101000000.1234@example.jp>\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"outer-boundary\"\r\n"
         "\r\n"
         "--outer-boundary\r\n"
         "Content-Type: multipart/alternative; boundary=\"inner-boundary\"\r\n"
         "\r\n"
         "--inner-boundary\r\n"
         "Content-Type: text/plain; charset=iso-2022-jp\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "\r\n" +
         jis +
         "\r\n--inner-boundary\r\n"
         "Content-Type: text/html; charset=iso-2022-jp\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "\r\n" +
         html +
         "--inner-boundary--\r\n"
         "\r\n"
         "--outer-boundary\r\n"
         "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
         "\r\n" +
         attachment + "--outer-boundary--\r\n";
}

void BM_SjisToJis7(benchmark::State& state) {
  const std::string body = JapaneseBody(10 * 1024);
  KCodeC code;
  for (auto _ : state) {
    // The 10 KB body is converted once per iteration; one body counts as one item.
    const char* jis = code.sjtojis7(body.c_str(), 0);
    benchmark::DoNotOptimize(jis);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_SjisToJis7);

void BM_MimeDecodeMultipart(benchmark::State& state) {
  const std::string mail = MultipartMail(50 * 1024);
  MimeDecodeTool tool;
  for (auto _ : state) {
    MimeFormatStruct message;
    int result = tool.MimeDecode(mail, message);
    // Expects success and two top-level parts, the alternative and the attachment. On any other
    // result it stops at once, so a change in parsing shows as an error instead of a timing of a
    // different path.
    if (result != 1 || message.parts.size() != 2) {
      state.SkipWithError("the benchmark mail did not parse");
      break;
    }
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(mail.size()));
}
BENCHMARK(BM_MimeDecodeMultipart);

}  // namespace
