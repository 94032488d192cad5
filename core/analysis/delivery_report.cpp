#include "analysis/delivery_report.h"

#include <cstring>
#include <string_view>

#include "analysis/header_text.h"
#include "analysis/lenient_mail.h"
#include "mime/base64.h"
#include "mime/kcode.h"
#include "platform/text_codec.h"

using namespace analysis;

namespace {

// Reports are short; the text read for words, addresses and status codes
// is cut here so that a mail of megabytes costs no more than a report.
constexpr size_t kTextScanLimit = 64 * 1024;

// ---------------------------------------------------------------------------
// Words. ASCII entries are compared without case; Japanese ones are
// Shift-JIS (the sources are compiled to CP932) and compared as written.

// Senders that only a mail system uses: the start of the address (the
// analyzer's own list, and what other servers sign with).
const char* const kDaemonSenders[] = {
    "MAILER-DAEMON", "Postmaster",  "Mail.Delivery.Subsystem", "SysAdmin",      "root@",
    "admin@",        "admins2@",    "ccadmin@",                "supervisor",    "smtp-admin",
    "post-master@",  "Mailer-Agent@", "smtp-master",           "sysop@",        "uxgw@",
    "mailer_daemon", "mailerdaemon", "mail-daemon",            "maildaemon",    "mdaemon@",
    "MicrosoftExchange", "bounce@",  "bounces@",               "mail-delivery", "maildelivery",
    "double-bounce", "mail.delivery",
};

// Display names that mail systems sign reports with.
const char* const kDaemonNames[] = {
    "Mail Delivery", "MAILER-DAEMON", "Postmaster", "Mail System", "Delivery Subsystem", "Mail Administrator",
    "メール配信システム", "メールシステム", "メール管理者",
};

// Sender addresses that also send reports, but not only reports.
const char* const kNoReplySenders[] = {"no-reply", "noreply", "no_reply", "donotreply", "do-not-reply", "notify"};

// The analyzer's subject word sets: all words of one set in the subject.
const char* const kLegacySubjectWords[][6] = {
    {"User", "unknown", nullptr},
    {"Host", "unknown", nullptr},
    {"Service", "unavailable", nullptr},
    {"failure", "notice", nullptr},
    {"Returned", "mail", nullptr},
    {"Mail", "could", "not", "be", "delivered", nullptr},
};

const char* const kFailureSubjects[] = {
    "Undeliverable", "Undelivered", "Non-Delivery", "Nondeliverable", "Non delivery", "Delivery failure",
    "Delivery failed", "Delivery has failed", "Mail delivery failed", "Delivery Status Notification (Failure)",
    "Returned mail", "Returned to sender", "failure notice", "Mail System Error", "could not be delivered",
    "not delivered", "Delivery Notification: Delivery has failed", "User unknown",
    "配信不能", "配送不能", "配信エラー", "配送エラー", "送信エラー", "エラーメール", "宛先不明", "配信できません",
    "配送できません", "送信できません", "配信できませんでした", "届きませんでした", "配信に失敗", "配送に失敗",
    "送信に失敗", "不達", "未達", "配信失敗", "配送失敗", "送信失敗", "配信不可", "配送不可", "送信不可", "不着",
    "返送されました",
};

// Subjects of delay warnings (Postfix, Sendmail, Exim, Gmail, Microsoft 365).
const char* const kDelaySubjects[] = {
    "Delayed Mail", "Delivery delayed", "Delivery Status Notification (Delay)", "Warning: could not send",
    "still being retried", "Mail delivery delayed", "Delivery is delayed", "Message delayed", "(Delay)",
    "Warning: message", "delayed", "遅延",
};

// Text of failure reports, in the part before the copy of the original.
const char* const kFailureTexts[] = {
    "could not be delivered", "couldn't be delivered", "could not deliver", "unable to deliver",
    "wasn't able to deliver", "was not able to deliver", "was not delivered", "wasn't delivered",
    "delivery has failed", "delivery failed", "failed permanently", "permanent error", "permanent fatal",
    "permanent failure", "the following address(es) failed", "following addresses had", "user unknown",
    "unknown user", "no such user", "does not exist", "doesn't exist", "mailbox unavailable",
    "mailbox not found", "recipient not found", "address rejected", "unknown recipient", "invalid recipient",
    "unrouteable address", "host unknown", "undeliverable", "returned to you", "rejected",
    "配信できません", "配送できません", "送信できません", "届きませんでした", "存在しません", "宛先不明",
    "見つかりません", "配信に失敗", "配送に失敗", "送信に失敗", "配信できませんでした", "届けることができません",
    "ユーザ不在", "ユーザー不在", "宛先不在", "受信できません", "容量を超え",
};

// Words that make a failure final whatever delay words are around.
const char* const kPermanentTexts[] = {
    "permanent error", "failed permanently", "permanent fatal", "permanent failure", "given up", "giving up",
    "I've given up",
};

const char* const kDelayTexts[] = {
    "warning message only", "warning only", "do not need to resend", "not yet been delivered",
    "hasn't been delivered yet", "has not been delivered yet", "no action is required", "will continue to try",
    "will keep trying", "still trying", "will continue to be attempted", "delivery has been delayed",
    "has been delayed", "delivery is delayed", "delivery delayed", "will retry", "will be retried",
    "temporary problem", "遅延", "再送を試み", "再試行",
};

// Automatic replies (RFC 3834 section 3.1.7 covers the headers; the
// subjects are those of vacation responders).
const char* const kAutoReplySubjects[] = {
    "Auto:",        "Automatic reply", "Auto reply", "Auto-reply", "Autoreply", "Auto response",
    "Out of Office", "Out of the office", "Vacation", "Away from", "自動応答", "自動返信", "自動送信", "不在",
    "休暇", "留守",
};

// The words of vacation notices that carry no header to say so.
const char* const kAutoReplyTexts[] = {
    "out of the office", "out of office", "on vacation", "away from the office", "自動返信", "自動応答", "不在",
    "休暇", "留守",
};

// Lines that begin the copy of the original in a text-only report; the
// report's own words end there.
const char* const kCopyMarkers[] = {
    "copy of the message", "original message", "message header follows", "original headers",
    "Below this line", "Received:", "Return-Path:", "Message-ID:", "元のメッセージ", "元メッセージ",
};

// ---------------------------------------------------------------------------

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerTrimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool Has(const std::string& text, const char* word) { return ContainsNoCaseSjis(text, word); }

template <size_t N>
bool HasAny(const std::string& text, const char* const (&words)[N]) {
  for (const char* w : words) {
    if (Has(text, w)) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The first enhanced status code (RFC 3463: class "." 1-3 digits "." 1-3
// digits) of class 2, 4 or 5 that stands alone in `text`; empty when none.
std::string FindEnhancedCode(std::string_view text) {
  for (size_t i = 0; i + 5 <= text.size(); ++i) {
    char c = text[i];
    if ((c != '2' && c != '4' && c != '5') || text[i + 1] != '.') continue;
    if (i > 0 && (IsDigit(text[i - 1]) || text[i - 1] == '.')) continue;
    size_t j = i + 2, n = 0;
    while (j < text.size() && IsDigit(text[j]) && n < 4) ++j, ++n;
    if (n == 0 || n > 3 || j >= text.size() || text[j] != '.') continue;
    size_t k = j + 1, m = 0;
    while (k < text.size() && IsDigit(text[k]) && m < 4) ++k, ++m;
    if (m == 0 || m > 3) continue;
    if (k < text.size() && (IsDigit(text[k]) || (text[k] == '.' && k + 1 < text.size() && IsDigit(text[k + 1])))) {
      continue;
    }
    return std::string(text.substr(i, k - i));
  }
  return std::string();
}

// The class ('4' or '5') of the first SMTP reply code (RFC 5321 section
// 4.2) that stands alone in `text`: three digits after the start, a blank,
// "<", "(" or "#", and before a blank or "-"; 0 when none.
char FindReplyClass(std::string_view text) {
  for (size_t i = 0; i + 4 <= text.size(); ++i) {
    char c = text[i];
    if (c != '4' && c != '5') continue;
    if (i > 0 && (text[i - 1] == '\0' || !std::strchr(" \t\n<(#", text[i - 1]))) continue;
    if (!IsDigit(text[i + 1]) || !IsDigit(text[i + 2]) || (text[i + 3] != ' ' && text[i + 3] != '-')) continue;
    return c;
  }
  return 0;
}

// The address of a DSN recipient field ("rfc822; user@example.jp").
std::string RecipientAddress(const std::string& value) {
  size_t semi = value.find(';');
  std::string v = ReformatHeaderValue(semi == std::string::npos ? value : value.substr(semi + 1));
  size_t open = v.find('<');
  if (open != std::string::npos) {
    size_t close = v.find('>', open + 1);
    v = v.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  return v;
}

bool IsAddressChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
         (c != '\0' && std::strchr(".-_+=%!#$&'*/?^`{|}~", c) != nullptr);
}

// Every "local@domain" of a text, in order (at most `limit`).
std::vector<std::string> AddressesIn(std::string_view text, size_t limit) {
  std::vector<std::string> out;
  size_t from = 0;
  while (out.size() < limit) {
    size_t at = text.find('@', from);
    if (at == std::string_view::npos) break;
    from = at + 1;
    size_t b = at, e = at + 1;
    while (b > 0 && IsAddressChar(text[b - 1])) --b;
    while (e < text.size() && (IsAddressChar(text[e]) && text[e] != '/' && text[e] != '?' && text[e] != '=')) ++e;
    while (e > at + 1 && (text[e - 1] == '.' || text[e - 1] == '-')) --e;
    while (b < at && text[b] == '.') ++b;
    std::string_view domain = text.substr(at + 1, e - at - 1);
    if (b == at || domain.find('.') == std::string_view::npos) continue;
    out.emplace_back(text.substr(b, e - b));
    from = e;
  }
  return out;
}

bool SameAddress(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Converts text in a declared (or recognisable) charset to Shift-JIS.
std::string ToSjis(std::string text, const std::string& charset) {
  if (charset == "iso-2022-jp" || text.find('\x1b') != std::string::npos) return JisToSjis(text);
  if (charset == "utf-8" || charset == "utf8") return SjisFromUtf8(text);
  if (charset == "euc-jp") return EucToSjis(text);
  return text;
}

// A header value with its RFC 2047 encoded words decoded and converted to
// Shift-JIS (ISO-2022-JP, UTF-8, Shift_JIS, EUC-JP). Blanks between two
// adjacent words are dropped (RFC 2047 section 6.2).
std::string DecodeWords(const std::string& value) {
  std::string out;
  size_t i = 0;
  bool last_was_word = false;
  while (i < value.size()) {
    size_t start = value.find("=?", i);
    std::string_view plain(value.data() + i, (start == std::string::npos ? value.size() : start) - i);
    size_t q1 = start == std::string::npos ? std::string::npos : value.find('?', start + 2);
    size_t q2 = q1 == std::string::npos || q1 + 2 >= value.size() || value[q1 + 2] != '?' ? std::string::npos : q1 + 2;
    size_t end = q2 == std::string::npos ? std::string::npos : value.find("?=", q2 + 1);
    if (end == std::string::npos) {
      out += ToSjis(value.substr(i), "");
      break;
    }
    bool blank = plain.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!(last_was_word && blank)) out += ToSjis(std::string(plain), "");
    std::string charset = LowerTrimmed(std::string_view(value).substr(start + 2, q1 - start - 2));
    size_t star = charset.find('*');  // RFC 2231 language suffix
    if (star != std::string::npos) charset.resize(star);
    char encoding = LowerAscii(value[q1 + 1]);
    std::string text = value.substr(q2 + 1, end - q2 - 1);
    std::string bytes;
    if (encoding == 'b') {
      bytes = Base64Decode(text);
    } else {
      for (size_t k = 0; k < text.size(); ++k) {
        auto hex = [](char h) { return IsDigit(h) ? h - '0' : (LowerAscii(h) >= 'a' && LowerAscii(h) <= 'f') ? LowerAscii(h) - 'a' + 10 : -1; };
        if (text[k] == '_') {
          bytes += ' ';
        } else if (text[k] == '=' && k + 2 < text.size() && hex(text[k + 1]) >= 0 && hex(text[k + 2]) >= 0) {
          bytes += static_cast<char>(hex(text[k + 1]) * 16 + hex(text[k + 2]));
          k += 2;
        } else {
          bytes += text[k];
        }
      }
    }
    out += ToSjis(bytes, charset);
    last_was_word = true;
    i = end + 2;
  }
  return out;
}

// What the walk over the mail found.
struct Facts {
  std::vector<const LenientEntity*> status_parts;    // message/delivery-status
  const LenientEntity* feedback = nullptr;           // message/feedback-report
  const LenientEntity* disposition = nullptr;        // message/disposition-notification
  std::vector<const LenientEntity*> enclosed;        // the messages inside message/rfc822
  std::vector<const LenientEntity*> header_parts;    // text/rfc822-headers and the like
  std::vector<const LenientEntity*> texts;           // text leaves outside enclosed messages
  std::string report_type;                           // of the first multipart/report
  const LenientEntity* report = nullptr;             // that multipart/report
  bool cut_short = false;
};

void Walk(const LenientEntity& e, Facts& f) {
  if (e.cut_short) f.cut_short = true;
  if (e.is_container) {
    if (e.type == "message") {
      if (e.children.empty()) return;
      const LenientEntity& inner = e.children[0];
      f.enclosed.push_back(&inner);
      // A gateway that forwards a report as an attachment: read the report,
      // never the inside of an ordinary enclosed original.
      if (inner.type == "multipart" && inner.subtype == "report") Walk(inner, f);
      return;
    }
    if (e.subtype == "report" && f.report == nullptr) {
      f.report = &e;
      ParameterValue(ReformatHeaderValue(e.params), "report-type=", f.report_type);
      f.report_type = LowerTrimmed(f.report_type);
    }
    for (const LenientEntity& child : e.children) Walk(child, f);
    return;
  }
  if (e.type == "message") {
    if (e.subtype == "delivery-status" || e.subtype == "global-delivery-status") {
      f.status_parts.push_back(&e);
    } else if (e.subtype == "feedback-report") {
      if (f.feedback == nullptr) f.feedback = &e;
    } else if (e.subtype == "disposition-notification" || e.subtype == "global-disposition-notification") {
      if (f.disposition == nullptr) f.disposition = &e;
    } else if (e.subtype == "rfc822-headers" || e.subtype == "global-headers") {
      f.header_parts.push_back(&e);
    }
    return;
  }
  if (e.type == "text" && e.subtype == "rfc822-headers") {
    f.header_parts.push_back(&e);
  } else if (e.type.empty() || (e.type == "text" && (e.subtype == "plain" || e.subtype == "html"))) {
    f.texts.push_back(&e);
  }
}

// Removes tags and decodes the few entities that matter for addresses and
// message IDs, so an HTML report reads like its text.
std::string HtmlToText(const std::string& html) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (c == '<') {
      size_t close = html.find('>', i + 1);
      if (close == std::string::npos) break;
      std::string_view tag(html.data() + i + 1, close - i - 1);
      if (!tag.empty() && (LowerAscii(tag[0]) == 'b' || LowerAscii(tag[0]) == 'p' || LowerAscii(tag[0]) == 't' ||
                           LowerAscii(tag[0]) == 'd' || tag[0] == '/')) {
        out += '\n';  // block elements (br, p, tr, td, div) break lines
      }
      i = close;
    } else if (c == '&') {
      static const struct {
        const char* entity;
        char ch;
      } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&nbsp;", ' '}, {"&#64;", '@'}};
      bool done = false;
      for (const auto& en : kEntities) {
        size_t n = std::strlen(en.entity);
        if (html.compare(i, n, en.entity) == 0) {
          out += en.ch;
          i += n - 1;
          done = true;
          break;
        }
      }
      if (!done) out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The text of a text leaf in Shift-JIS, at most kTextScanLimit bytes of it.
std::string LeafText(const LenientMail& mail, const LenientEntity& leaf) {
  std::string raw = mail.DecodedBody(leaf);
  if (raw.size() > kTextScanLimit) raw.resize(kTextScanLimit);
  std::string charset;
  if (ParameterValue(ReformatHeaderValue(leaf.params), "charset=", charset)) charset = LowerTrimmed(charset);
  std::string text = ToSjis(std::move(raw), charset);
  return leaf.subtype == "html" ? HtmlToText(text) : text;
}

// The report's own words: the text up to the line where the copy of the
// original begins.
std::string ReportWords(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t b = line.find_first_not_of(" \t>-");
    if (b != std::string::npos) {
      std::string head = line.substr(b);
      for (const char* marker : kCopyMarkers) {
        bool at_start = marker[std::strlen(marker) - 1] == ':';
        if (at_start ? StartsWithNoCase(head, marker) : Has(head, marker)) return text.substr(0, pos);
      }
    }
    pos = end + 1;
  }
  return text;
}

// The first "Message-ID:" of a header quoted in a text (lines may be
// indented or quoted with ">"; the value may continue on the next line).
bool QuotedMessageId(const std::string& text, std::string& id) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    size_t b = pos;
    while (b < end && (text[b] == ' ' || text[b] == '\t' || text[b] == '>')) ++b;
    if (end - b > 11 && StartsWithNoCase(text.substr(b, 11), "message-id:")) {
      std::string value = text.substr(b + 11, end - b - 11);
      size_t next = end + 1;
      // A value folded onto the following line (RFC 5322 section 2.2.3).
      while (value.find('>') == std::string::npos && next < text.size() && (text[next] == ' ' || text[next] == '\t')) {
        size_t next_end = text.find('\n', next);
        if (next_end == std::string::npos) next_end = text.size();
        value += text.substr(next, next_end - next);
        next = next_end + 1;
      }
      std::string candidate;
      if (CutDownBracketed(value, candidate) && candidate.find('@') != std::string::npos) {
        id = candidate;
        return true;
      }
    }
    pos = end + 1;
  }
  return false;
}

// Reads the recipients of one message/delivery-status body (RFC 3464
// section 2.3). Blocks are separated by empty lines; a block that runs two
// recipients together (a missing empty line) is split where a recipient
// field repeats.
void ReadRecipients(const std::string& body, std::vector<RecipientReport>& out) {
  for (const std::vector<HeaderLine>& block : LenientMail::ReadFieldBlocks(body)) {
    RecipientReport r;
    bool any = false;
    auto flush = [&]() {
      if (any) out.push_back(r);
      r = RecipientReport();
      any = false;
    };
    for (const HeaderLine& field : block) {
      const std::string& n = field.name;
      if (EqualsNoCase(n, "final-recipient")) {
        if (!r.final_recipient.empty()) flush();
        r.final_recipient = RecipientAddress(field.value);
        any = true;
      } else if (EqualsNoCase(n, "original-recipient")) {
        if (!r.original_recipient.empty() || !r.action.empty()) flush();
        r.original_recipient = RecipientAddress(field.value);
        any = true;
      } else if (EqualsNoCase(n, "action")) {
        if (!r.action.empty()) flush();
        r.action = LowerTrimmed(ReformatHeaderValue(field.value));
        any = true;
      } else if (EqualsNoCase(n, "status")) {
        if (r.status.empty()) r.status = FindEnhancedCode(ReformatHeaderValue(field.value));
        any = true;
      } else if (EqualsNoCase(n, "diagnostic-code")) {
        if (r.diagnostic_code.empty()) {
          size_t b = field.value.find_first_not_of(" \t");
          r.diagnostic_code = b == std::string::npos ? std::string() : field.value.substr(b);
        }
      }
    }
    flush();
  }
  for (RecipientReport& r : out) {
    // A generic Status ("5.0.0") says less than the code the remote server
    // gave in its reply, when that has the same class.
    std::string detail = FindEnhancedCode(r.diagnostic_code);
    if (!detail.empty() && (r.status.empty() || (r.status.size() == 5 && r.status.compare(1, 4, ".0.0") == 0 &&
                                                 detail[0] == r.status[0]))) {
      r.status = detail;
    }
    char cls = r.status.empty() ? 0 : r.status[0];
    if (cls == 0) {
      // No enhanced code anywhere: the SMTP reply code of the diagnostic.
      size_t semi = r.diagnostic_code.find(';');
      std::string_view reply = std::string_view(r.diagnostic_code).substr(semi == std::string::npos ? 0 : semi + 1);
      size_t d = reply.find_first_not_of(" \t");
      if (d != std::string_view::npos && d + 3 <= reply.size() && IsDigit(reply[d]) && IsDigit(reply[d + 1]) &&
          IsDigit(reply[d + 2])) {
        cls = reply[d];
      }
    }
    r.permanent = cls == '5';
    r.failed = r.action.compare(0, 4, "fail") == 0 || (r.action.empty() && cls == '5');
  }
}

// The first field named `name` whose value holds a non-empty "<...>": an
// empty pair names no message.
bool FindMessageId(const std::vector<HeaderLine>& fields, const char* name, std::string& id) {
  for (const HeaderLine& f : fields) {
    std::string candidate;
    if (EqualsNoCase(f.name, name) && CutDownBracketed(f.value, candidate) && !candidate.empty()) {
      id = candidate;
      return true;
    }
  }
  return false;
}

bool StartsWithAny(const std::string& text, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes) {
    if (StartsWithNoCase(text, p)) return true;
  }
  return false;
}

class Recogniser {
 public:
  explicit Recogniser(const std::string& raw) : mail_(raw) {}

  ReturnedMailReport Run() {
    Walk(mail_.Root(), facts_);
    report_.cut_short = facts_.cut_short;
    const LenientEntity& root = mail_.Root();

    if (facts_.feedback != nullptr || facts_.report_type == "feedback-report") {
      Complaint();
    } else if (DeliveryStatus()) {
      // decided by the report
    } else if (facts_.disposition != nullptr || facts_.report_type == "disposition-notification") {
      report_.kind = ReturnedMailKind::kReadReceipt;
      report_.machine_readable = true;
      if (facts_.disposition != nullptr) {
        std::vector<HeaderLine> fields = ParseHeaderLines(mail_.DecodedBody(*facts_.disposition));
        if (FindMessageId(fields, "original-message-id", report_.original_message_id)) {
          report_.original_id_source = OriginalIdSource::kDispositionNotification;
        }
      }
    } else {
      FromWords();
    }

    if (report_.original_message_id.empty()) FindOriginalId(root);
    if (report_.kind == ReturnedMailKind::kFailed && report_.recipient_address.empty()) {
      report_.recipient_address = OriginalTo();
    }
    return std::move(report_);
  }

 private:
  void Complaint() {
    report_.kind = ReturnedMailKind::kComplaint;
    report_.machine_readable = true;
    std::vector<HeaderLine> fields;
    if (facts_.feedback != nullptr) fields = ParseHeaderLines(mail_.DecodedBody(*facts_.feedback));
    for (const HeaderLine& f : fields) {
      if (EqualsNoCase(f.name, "feedback-type") && report_.feedback_type.empty()) {
        report_.feedback_type = LowerTrimmed(ReformatHeaderValue(f.value));
      }
    }
    // RFC 5965 section 3.1: "not-spam" says the opposite, and RFC 6591
    // authentication-failure reports are about the sending domain.
    if (report_.feedback_type == "not-spam" || report_.feedback_type == "auth-failure") {
      report_.kind = ReturnedMailKind::kNone;
      return;
    }
    for (const char* name : {"original-rcpt-to", "removal-recipient"}) {
      for (const HeaderLine& f : fields) {
        if (report_.recipient_address.empty() && EqualsNoCase(f.name, name)) {
          report_.recipient_address = RecipientAddress(f.value);
        }
      }
    }
    if (report_.recipient_address.empty()) report_.recipient_address = OriginalTo();
  }

  // RFC 3464 recipients; false when the mail has none to read.
  bool DeliveryStatus() {
    std::vector<RecipientReport> recipients;
    for (const LenientEntity* part : facts_.status_parts) ReadRecipients(mail_.DecodedBody(*part), recipients);
    bool machine_readable = !recipients.empty();
    if (recipients.empty() && facts_.report_type == "delivery-status" && facts_.report != nullptr &&
        facts_.report->children.size() >= 2 && !facts_.report->children[1].is_container) {
      // The second part of the report under another content type.
      ReadRecipients(mail_.DecodedBody(facts_.report->children[1]), recipients);
      machine_readable = !recipients.empty();
    }
    if (recipients.empty()) {
      // Report fields pasted into the text of the report.
      for (const LenientEntity* t : facts_.texts) {
        std::string text = LeafText(mail_, *t);
        size_t at = FindNoCase(text, "final-recipient:");
        if (at == std::string::npos) continue;
        size_t line = text.rfind('\n', at);
        ReadRecipients(ReportFieldsFrom(text, line == std::string::npos ? 0 : line + 1), recipients);
        if (!recipients.empty()) break;
      }
    }
    // Only recipients that say something about delivery count.
    std::vector<RecipientReport> useful;
    for (RecipientReport& r : recipients) {
      if (!r.action.empty() || !r.status.empty()) useful.push_back(std::move(r));
    }
    if (useful.empty()) return false;

    report_.machine_readable = machine_readable;
    report_.recipients = std::move(useful);
    report_.kind = ReturnedMailKind::kDelayedOnly;
    for (const RecipientReport& r : report_.recipients) {
      if (!r.failed) continue;
      report_.kind = ReturnedMailKind::kFailed;
      report_.recipient_address = r.Address();
      report_.status = r.status;
      report_.permanent = r.permanent;
      break;
    }
    return true;
  }

  // The text from `from` with the lines that are not fields dropped, so that
  // the field blocks of a pasted report read as a delivery-status body.
  static std::string ReportFieldsFrom(const std::string& text, size_t from) {
    std::string out;
    size_t pos = from;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      size_t b = text.find_first_not_of(" \t", pos);
      if (b == std::string::npos || b >= end) {
        out += '\n';
      } else {
        out.append(text, b, end - b);
        out += '\n';
      }
      pos = end + 1;
    }
    return out;
  }

  // A report without a machine-readable part: sender, subject and text.
  void FromWords() {
    const LenientEntity& root = mail_.Root();
    std::string from_value;
    for (const char* name : {"from", "sender", "return-path"}) {
      if (const std::string* v = root.Field(name)) {
        from_value = *v;
        break;
      }
    }
    std::string from = CutDownAddress(from_value);
    std::string display = DecodeWords(from_value);
    std::string subject;
    if (const std::string* s = root.Field("subject")) subject = DecodeWords(*s);
    size_t first = subject.find_first_not_of(" \t");
    subject.erase(0, first == std::string::npos ? subject.size() : first);

    bool legacy_sender = false;
    for (const char* p : kDaemonSenders) legacy_sender = legacy_sender || StartsWithNoCase(from, p);
    bool daemon = legacy_sender;
    if (!daemon && from_value.find('<') != std::string::npos) {
      std::string name = display.substr(0, display.find('<'));
      daemon = HasAny(name, kDaemonNames);
    }
    bool no_reply = false;
    for (const char* p : kNoReplySenders) no_reply = no_reply || StartsWithNoCase(from, p);
    const std::string* return_path = root.Field("return-path");
    bool null_sender = return_path != nullptr && ReformatHeaderValue(*return_path) == "<>";
    const std::string* failed_header = root.Field("x-failed-recipients");
    bool exim_failed = failed_header != nullptr && failed_header->find('@') != std::string::npos;

    bool reply_or_forward = StartsWithAny(subject, {"Re:", "Fwd:", "Fw:", "Re :", "Fw :", "転送:"});
    bool legacy_subject = false;
    for (const auto& words : kLegacySubjectWords) {
      bool all = true;
      for (int i = 0; words[i] != nullptr && all; ++i) all = Has(subject, words[i]);
      legacy_subject = legacy_subject || all;
    }
    // A report that begins with a failure word and then repeats the
    // original subject is not made a delay warning by that subject's words.
    bool failure_first = StartsWithAny(subject, {"Undeliverable", "Undelivered", "Returned mail", "failure notice",
                                                 "Mail delivery failed", "Delivery Status Notification (Failure)"});
    bool delay_subject = !reply_or_forward && !failure_first && HasAny(subject, kDelaySubjects);
    bool failure_subject = !reply_or_forward && (legacy_subject || HasAny(subject, kFailureSubjects));

    bool auto_reply = false;
    if (const std::string* v = root.Field("auto-submitted")) {
      std::string value = LowerTrimmed(*v);
      auto_reply = !value.empty() && value.compare(0, 2, "no") != 0;
      // Sendmail marks its delay warnings "auto-generated (warning-timeout)".
      if (value.find("warning") != std::string::npos && !reply_or_forward) delay_subject = true;
    }
    for (const char* name : {"x-autoreply", "x-autorespond", "x-autogenerated", "x-auto-response"}) {
      auto_reply = auto_reply || root.Field(name) != nullptr;
    }
    if (const std::string* v = root.Field("precedence")) auto_reply = auto_reply || Has(*v, "auto_reply");
    auto_reply = auto_reply || (!failure_subject && HasAny(subject, kAutoReplySubjects));

    // The words of the report are read only when something already points
    // at a mail system: an ordinary mail costs no more than its header.
    bool context = daemon || no_reply || null_sender || exim_failed || failure_subject || delay_subject ||
                   facts_.report_type == "delivery-status";
    std::string words;
    if (context) {
      for (const LenientEntity* t : facts_.texts) {
        words += ReportWords(LeafText(mail_, *t));
        words += '\n';
        if (words.size() > kTextScanLimit) break;
      }
    }
    bool failure_text = context && HasAny(words, kFailureTexts);
    bool permanent_text = context && HasAny(words, kPermanentTexts);
    bool delay_text = context && HasAny(words, kDelayTexts);
    // A vacation notice from an address that looks like a mail system's.
    if (context && !failure_subject && !failure_text && !exim_failed && HasAny(words, kAutoReplyTexts)) {
      auto_reply = true;
    }

    bool failed = false;
    if (exim_failed) {
      failed = true;  // Exim names this header only in failure reports
    } else if (delay_subject || (delay_text && !permanent_text && (daemon || null_sender || no_reply))) {
      report_.kind = ReturnedMailKind::kDelayedOnly;
      return;
    } else if (auto_reply && !((daemon || null_sender) && (failure_subject || failure_text))) {
      report_.kind = ReturnedMailKind::kAutoReply;
      return;
    } else if (legacy_sender || legacy_subject || facts_.report_type == "delivery-status") {
      failed = true;  // the analyzer's rules (and a report that lost its status part)
    } else if (failure_subject) {
      failed = true;
    } else if ((daemon || null_sender || no_reply) && failure_text) {
      failed = true;
    }
    if (!failed) return;
    // A request mail keeps the analyzer's order: its first line, and the
    // refusal tag in its subject, decide before any rule for returned mail.
    if (facts_.report == nullptr && Has(subject, "<REFUSE>")) return;
    if (!facts_.texts.empty() && facts_.report == nullptr) {
      std::string text = LeafText(mail_, *facts_.texts.front());
      std::string first_line = text.substr(0, text.find_first_of("\r\n"));
      if (Has(first_line, "<REFUSE>") || Has(first_line, "<REGISTER>")) return;
    }

    report_.kind = ReturnedMailKind::kFailed;
    report_.status = FindEnhancedCode(words);
    char reply_class = report_.status.empty() ? FindReplyClass(words) : 0;
    report_.permanent = (!report_.status.empty() && report_.status[0] == '5') || reply_class == '5' ||
                        (report_.status.empty() && reply_class == 0 && permanent_text);
    // The failed recipient: the Exim header, else the first address the
    // report's words name that is neither the report's sender nor its
    // addressee (this system's own address) nor a mail system's.
    std::string recipient;
    if (exim_failed) {
      std::vector<std::string> listed = AddressesIn(*failed_header, 1);
      if (!listed.empty()) recipient = listed[0];
    }
    if (recipient.empty()) {
      std::string to = root.Field("to") != nullptr ? CutDownAddress(*root.Field("to")) : std::string();
      for (const std::string& a : AddressesIn(words, 64)) {
        bool system = false;
        for (const char* p : kDaemonSenders) system = system || StartsWithNoCase(a, p);
        if (system || SameAddress(a, from) || SameAddress(a, to)) continue;
        recipient = a;
        break;
      }
    }
    report_.recipient_address = recipient;
    if (!recipient.empty()) {
      RecipientReport r;
      r.final_recipient = recipient;
      r.status = report_.status;
      r.failed = true;
      r.permanent = report_.permanent;
      report_.recipients.push_back(std::move(r));
    }
  }

  void FindOriginalId(const LenientEntity& root) {
    // A mail that is no report (an ordinary mail forwarding another) refers
    // to a message by its References alone, as the analyzer has it.
    bool report = report_.machine_readable ||
                  (report_.kind != ReturnedMailKind::kNone && report_.kind != ReturnedMailKind::kAutoReply);
    for (const LenientEntity* e : facts_.enclosed) {
      if (!report) break;
      if (CutDownFirstMessageId(e->headers)) {
        report_.original_id_source = OriginalIdSource::kEnclosedMessage;
        return;
      }
    }
    for (const LenientEntity* e : facts_.header_parts) {
      if (!report) break;
      std::vector<HeaderLine> fields = ParseHeaderLines(mail_.DecodedBody(*e));
      if (CutDownFirstMessageId(fields)) {
        report_.original_id_source = OriginalIdSource::kEnclosedHeaders;
        return;
      }
    }
    for (const LenientEntity* e : facts_.status_parts) {
      if (!report) break;
      for (const std::vector<HeaderLine>& block : LenientMail::ReadFieldBlocks(mail_.DecodedBody(*e))) {
        if (FindMessageId(block, "original-message-id", report_.original_message_id) ||
            FindMessageId(block, "x-original-message-id", report_.original_message_id)) {
          report_.original_id_source = OriginalIdSource::kReportField;
          return;
        }
      }
    }
    if (report_.kind == ReturnedMailKind::kFailed || report_.kind == ReturnedMailKind::kDelayedOnly ||
        report_.kind == ReturnedMailKind::kComplaint) {
      for (const LenientEntity* t : facts_.texts) {
        if (QuotedMessageId(LeafText(mail_, *t), report_.original_message_id)) {
          report_.original_id_source = OriginalIdSource::kQuotedHeaders;
          return;
        }
      }
    }
    // RFC 5322 section 3.6.4: the last ID of References is the message
    // replied to; In-Reply-To is the older form.
    for (const char* name : {"references", "in-reply-to"}) {
      const std::string* value = root.Field(name);
      if (value == nullptr) continue;
      std::string id;
      if (CutDownLastBracketed(RemoveQuotedAndEncoded(ReformatHeaderValue(*value)), id) && !id.empty()) {
        report_.original_message_id = id;
        report_.original_id_source = OriginalIdSource::kReferences;
        return;
      }
    }
  }

  // The first Message-ID field with "<...>" (an enclosed original's own).
  bool CutDownFirstMessageId(const std::vector<HeaderLine>& fields) {
    std::string id;
    if (!FindMessageId(fields, "message-id", id)) return false;
    report_.original_message_id = id;
    return true;
  }

  // The To address of the enclosed original (this system writes the
  // customer's address there), or empty.
  std::string OriginalTo() const {
    for (const LenientEntity* e : facts_.enclosed) {
      if (const std::string* to = e->Field("to")) return CutDownAddress(*to);
    }
    for (const LenientEntity* e : facts_.header_parts) {
      for (const HeaderLine& f : ParseHeaderLines(mail_.DecodedBody(*e))) {
        if (EqualsNoCase(f.name, "to")) return CutDownAddress(f.value);
      }
    }
    return std::string();
  }

  LenientMail mail_;
  Facts facts_;
  ReturnedMailReport report_;
};

}  // namespace

bool ReturnedMailReport::NamesDeadAddress() const {
  return kind == ReturnedMailKind::kFailed && permanent &&
         (status == "5.1.1" || status == "5.1.2" || status == "5.1.10");
}

ReturnedMailReport AnalyzeReturnedMail(const std::string& raw_mail) { return Recogniser(raw_mail).Run(); }

const char* ReturnedMailKindName(ReturnedMailKind kind) {
  switch (kind) {
    case ReturnedMailKind::kFailed:
      return "failed";
    case ReturnedMailKind::kDelayedOnly:
      return "delayed-only";
    case ReturnedMailKind::kComplaint:
      return "complaint";
    case ReturnedMailKind::kAutoReply:
      return "auto-reply";
    case ReturnedMailKind::kReadReceipt:
      return "read-receipt";
    case ReturnedMailKind::kNone:
      break;
  }
  return "none";
}

const char* OriginalIdSourceName(OriginalIdSource source) {
  switch (source) {
    case OriginalIdSource::kDispositionNotification:
      return "disposition-notification";
    case OriginalIdSource::kEnclosedMessage:
      return "enclosed-message";
    case OriginalIdSource::kEnclosedHeaders:
      return "enclosed-headers";
    case OriginalIdSource::kReportField:
      return "report-field";
    case OriginalIdSource::kQuotedHeaders:
      return "quoted-headers";
    case OriginalIdSource::kReferences:
      return "references";
    case OriginalIdSource::kNotFound:
      break;
  }
  return "not-found";
}
