#include "engine/received_mail.h"

#include "analysis/delivery_report.h"
#include "analysis/mail_analyzer.h"

namespace {

// The message as it was sent: the terminating "." line removed and the
// byte-stuffed leading dots undone (RFC 1939, section 3).
std::string Unstuffed(const std::string& raw) {
  std::string text;
  text.reserve(raw.size());
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find("\r\n", pos);
    size_t next = end == std::string::npos ? raw.size() : end + 2;
    if (raw.compare(pos, next - pos, ".\r\n") == 0 && next == raw.size()) break;
    if (raw[pos] == '.') ++pos;
    text.append(raw, pos, next - pos);
    pos = next;
  }
  return text;
}

}  // namespace

void AnalyseReceivedMail(const std::string& raw, ReceivedMail* out) {
  *out = ReceivedMail();
  const std::string text = Unstuffed(raw);
  MailAnalyzer analyzer;
  if (analyzer.MailAnalysis(text) == 0) {
    out->type = analyzer.GetMailType();
    out->message_id = analyzer.GetMessageID();
    out->original_message_id = analyzer.GetOriginalMessageID();
    out->from_address = analyzer.GetFromAddress();
    out->subject = analyzer.GetDecodeMailSubject();
    out->body = analyzer.GetDecodeMailBody();
  }
  if (out->type == MailAnalyzer::kRefuseRequest || out->type == MailAnalyzer::kRegisterRequest) return;

  const ReturnedMailReport report = AnalyzeReturnedMail(text);
  auto take_id = [&]() {
    if (!report.original_message_id.empty()) out->original_message_id = report.original_message_id;
  };
  switch (report.kind) {
    case ReturnedMailKind::kFailed:
      out->type = MailAnalyzer::kReturnedMail;
      take_id();
      out->dead_address = report.NamesDeadAddress();
      if (out->original_message_id.empty()) out->failed_recipient = report.recipient_address;
      break;
    case ReturnedMailKind::kDelayedOnly:
    case ReturnedMailKind::kAutoReply:
      // A delay warning is followed by the mail itself or by a failure
      // report; an automatic reply says the mail arrived.
      if (out->type == MailAnalyzer::kReturnedMail || out->type == MailAnalyzer::kNotAnalysed) {
        out->type = MailAnalyzer::kOtherMail;
      }
      break;
    case ReturnedMailKind::kComplaint:
      out->type = MailAnalyzer::kRefuseRequest;
      out->complaint = true;
      out->from_address = report.recipient_address;
      take_id();
      break;
    case ReturnedMailKind::kReadReceipt:
      out->type = MailAnalyzer::kReadReceipt;
      if (out->original_message_id.empty()) take_id();
      break;
    case ReturnedMailKind::kNone:
      break;
  }
}
