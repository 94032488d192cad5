/*
 * Builds an HTML mail as multipart/alternative. The setters store Shift-JIS texts, the HTML with
 * line breaks added after <BR> and </DIV>. Encode converts each text to US-ASCII or JIS, wraps it
 * in part headers, picks a boundary that occurs in neither part and stores the body and
 * Content-Type pieces for the getters. Boundaries mix the clock with std::rand, which is seeded
 * from the clock in the constructor and in MakeBoundary.
 */
#include "mime/html_mail_encoder.h"

#include <cstdio>
#include <cstdlib>

#include "mime/base64.h"
#include "mime/kcode.h"
#include "platform/date_time.h"
#include "platform/precise_clock.h"
#include "storage/text_checks.h"
#include "storage/text_utils.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool MatchesNoCase(const std::string& text, size_t at, const std::string& pattern) {
  // False when fewer than pattern.size() characters remain from at. The check is written so the
  // subtraction cannot underflow, and at == size matches only an empty pattern.
  if (at > text.size() || text.size() - at < pattern.size()) return false;
  for (size_t k = 0; k < pattern.size(); ++k) {
    if (Lower(text[at + k]) != Lower(pattern[k])) return false;
  }
  return true;
}

size_t FindNoCase(const std::string& text, const std::string& pattern, size_t from) {
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    if (MatchesNoCase(text, i, pattern)) return i;
  }
  return std::string::npos;
}

void SeedFromClock() {
  DateTime now = DateTime::Now();
  // Seconds plus milliseconds, so the same clock reading always gives the same seed.
  std::srand(static_cast<unsigned>(now.ToTimeT() + UtcNowMs().millisecond));
}

}  // namespace

std::string ReplaceMetaCharset(const std::string& html, const std::string& charset) {
  size_t pos = 0;
  for (;;) {
    // Each round searches from after the previous tag's ">". Tags without http-equiv=content-type
    // are skipped, and only the first match is replaced.
    size_t open = FindNoCase(html, "<meta", pos);
    if (open == std::string::npos) break;
    size_t close = html.find('>', open);
    if (close == std::string::npos) break;
    std::string tag = html.substr(open, close - open + 1);
    size_t equiv = FindNoCase(tag, "http-equiv=", 0);
    // 11 is the length of "http-equiv=". A quote right after it fails the match, so a quoted value
    // is left alone.
    if (equiv != std::string::npos && MatchesNoCase(tag, equiv + 11, "content-type")) {
      return html.substr(0, open) + "<META content=\"text/html; charset=" + charset +
             "\" http-equiv=Content-Type>" + html.substr(close + 1);
    }
    pos = close + 1;
  }
  return html;
}

HtmlMailEncoder::HtmlMailEncoder() { SeedFromClock(); }

void HtmlMailEncoder::Init() {
  plainText_.clear();
  htmlText_.clear();
  contentType_.clear();
  contentSubtype_.clear();
  contentParams_.clear();
  mailBody_.clear();
}

void HtmlMailEncoder::SetPlainText(std::string text) { plainText_ = std::move(text); }

void HtmlMailEncoder::SetHtmlText(std::string text) { htmlText_ = HtmlCrLfInsert(std::move(text)); }

std::string HtmlMailEncoder::GetMailBodyString() { return mailBody_; }

void HtmlMailEncoder::GetContentTypeString(std::string& type, std::string& subtype,
                                           std::string& params) {
  type = contentType_;
  subtype = contentSubtype_;
  params = contentParams_;
}

int HtmlMailEncoder::Encode() {
  // Checked before anything changes, so a refused call leaves the previous body and Content-Type
  // pieces.
  if (plainText_.empty() || htmlText_.empty()) return 0;

  std::string plain = CrLfConverter(plainText_);
  const char* plainCharset = "US-ASCII";
  // The ASCII test runs on the converted text. Any other byte means Shift-JIS, which is sent as
  // JIS and so stays in 7 bits.
  if (!IsStrAscii(plain.c_str())) {
    plainCharset = "iso-2022-jp";
    plain = SjisToJis(plain, 0);
  }
  std::string plainPart = std::string("Content-Type: text/plain;\r\n\tcharset=") + plainCharset +
                          "\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + plain;
  // The part must end in a line end so that the next "--" delimiter starts a line; "Hello" gets
  // "\r\n".
  if (plainPart.back() != '\n') plainPart += "\r\n";

  std::string html = CrLfConverter(htmlText_);
  const char* htmlCharset = "US-ASCII";
  const char* htmlEncoding = "7bit";
  if (IsStrAscii(html.c_str())) {
    html = ConvertMetaCharset(html, "US-ASCII");
  } else {
    htmlCharset = "iso-2022-jp";
    htmlEncoding = "quoted-printable";
    // The meta charset is rewritten after the JIS conversion and before quoted-printable, so the
    // tag names iso-2022-jp and is encoded with the rest.
    html = HtmlMailBodyQEncode(ConvertMetaCharset(SjisToJis(html, 0), "iso-2022-jp"));
  }
  std::string htmlPart = std::string("Content-Type: text/html;\r\n\tcharset=") + htmlCharset +
                         "\r\nContent-Transfer-Encoding: " + htmlEncoding + "\r\n\r\n" + html;
  if (htmlPart.back() != '\n') htmlPart += "\r\n";

  // RFC 2046, section 5.1.1: the boundary must not occur in the parts. A new
  // attempt draws new random characters from the same seed: seeding again
  // from a clock that has not moved would give the same boundary forever.
  std::string boundary = MakeBoundary();
  // Only the part texts are searched. The loop ends at the first draw that occurs in neither part.
  while (plainPart.find(boundary) != std::string::npos ||
         htmlPart.find(boundary) != std::string::npos) {
    boundary = BoundaryWithCurrentSeed();
  }

  // The body opens with an empty line and closes with the "--"-suffixed delimiter; each part
  // already ends in CR LF.
  mailBody_ = "\r\n--" + boundary + "\r\n" + plainPart + "--" + boundary + "\r\n" + htmlPart + "--" +
              boundary + "--\r\n";
  contentType_ = "multipart";
  contentSubtype_ = "alternative";
  // The folded line and the quoted value are meant to follow type/subtype directly, as EmlEncode
  // places them.
  contentParams_ = "\r\n\t;boundary=\"" + boundary + "\"";
  return 1;
}

std::string HtmlMailEncoder::MakeBoundary() {
  SeedFromClock();
  return BoundaryWithCurrentSeed();
}

std::string HtmlMailEncoder::BoundaryWithCurrentSeed() {
  char random[4];
  // Three bytes from std::rand give four permuted-base64 characters. A zero byte stops the coder
  // early, and the boundary then comes out shorter.
  for (int i = 0; i < 3; ++i) random[i] = static_cast<char>(std::rand() & 0xFF);
  random[3] = 0;
  char letters[8];
  abnbase64encoding(letters, random);  // a zero byte ends the input early

  DateTime now = DateTime::Now();
  // %03hd pads the millisecond to three digits, so 6 prints as 006.
  short millisecond = static_cast<short>(UtcNowMs().millisecond);
  // 96 bytes hold the 47 characters and the NUL.
  char boundary[96];
  std::snprintf(boundary, sizeof boundary,
                "_--_MULTIPART_%04d%02d%02d%02d%02d%02d%03hd_%s_MULTIPART_", now.GetYear(),
                now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), now.GetSecond(),
                millisecond, letters);
  return boundary;
}

std::string HtmlMailEncoder::ConvertMetaCharset(std::string html, std::string charset) {
  return ReplaceMetaCharset(html, charset);
}

std::string HtmlMailEncoder::HtmlMailBodyQEncode(std::string text) {
  static const char kHex[] = "0123456789ABCDEF";
  const size_t kMaxLine = 75;  // plus the "=" of a soft line break: 76
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t line = 0;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    // CR and LF pass through and restart the column count, so hard line breaks stay hard.
    if (c == '\r' || c == '\n') {
      out.push_back(ch);
      line = 0;
      continue;
    }
    // Printable ASCII except "=" is written as it is. ESC, bytes above 0x7E and "=" become =XX and
    // take three columns.
    bool literal = c >= 0x20 && c <= 0x7E && c != '=';
    size_t width = literal ? 1 : 3;
    // An escape is never split. With 74 columns used, ESC needs 3 and 77 > 75, so "=\r\n" comes
    // first and =1B starts the next line.
    if (line + width > kMaxLine) {
      out += "=\r\n";
      line = 0;
    }
    if (literal) {
      out.push_back(ch);
    } else {
      out.push_back('=');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    line += width;
  }
  return out;
}

std::string HtmlMailEncoder::HtmlCrLfInsert(std::string html) {
  // <BR> is handled first, then </DIV>; each pass looks only at its own tag.
  return StrAfterCrLfInsert(StrAfterCrLfInsert(html, "<BR>"), "</DIV>");
}

std::string HtmlMailEncoder::StrAfterCrLfInsert(std::string text, std::string tag) {
  // An empty tag would match at every position without advancing i, so returning early avoids an
  // endless loop.
  if (tag.empty()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t i = 0;
  while (i < text.size()) {
    if (MatchesNoCase(text, i, tag)) {
      out.append(text, i, tag.size());
      i += tag.size();
      // CR LF is added at the end of the text too, and only when neither CR nor LF follows, so
      // "<br>\nabc" stays as it is.
      if (i >= text.size() || (text[i] != '\r' && text[i] != '\n')) out += "\r\n";
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}
