#include "engine/received_mail.h"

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
  MailAnalyzer analyzer;
  if (analyzer.MailAnalysis(Unstuffed(raw)) != 0) return;
  out->type = analyzer.GetMailType();
  out->message_id = analyzer.GetMessageID();
  out->original_message_id = analyzer.GetOriginalMessageID();
  out->from_address = analyzer.GetFromAddress();
  out->body = analyzer.GetDecodeMailBody();
}
