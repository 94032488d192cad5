#include "analysis/mail_analyzer.h"

#include <cstring>
#include <utility>

#include "analysis/header_text.h"
#include "analysis/mail_date.h"
#include "mime/kcode.h"
#include "mime/mime_header.h"

using namespace analysis;

namespace {

// Senders that only a mail system uses; a mail from one of them is taken for
// a returned mail. Compared with the start of the address, without case.
const char* const kDaemonSenders[] = {
    "MAILER-DAEMON", "Postmaster", "Mail.Delivery.Subsystem", "SysAdmin", "root@",
    "admin@",        "admins2@",   "ccadmin@",                "supervisor", "smtp-admin",
    "post-master@",  "Mailer-Agent@", "smtp-master",          "sysop@",   "uxgw@",
};

// Words that, all found in one subject, mark a returned mail.
const char* const kSubjectWords[][6] = {
    {"User", "unknown", nullptr},
    {"Host", "unknown", nullptr},
    {"Service", "unavailable", nullptr},
    {"failure", "notice", nullptr},
    {"Returned", "mail", nullptr},
    {"Mail", "could", "not", "be", "delivered", nullptr},
};

// The line with which qmail (and mail systems imitating it) introduces the
// copy of the returned message in a plain-text bounce.
const char kBelowThisLine[] = "--- Below this line is a copy of the message.";

struct ContentType {
  std::string type, subtype, params;
};

ContentType SplitType(MimeDecodeTool& decoder, const std::string& value) {
  ContentType ct;
  decoder.SplitContentType(value, ct.type, ct.subtype, ct.params);
  return ct;
}

bool Contains(const std::string& text, const char* word) { return FindNoCase(text, word) != std::string::npos; }

// The first line of a text, up to the first CR or LF.
std::string FirstLine(const std::string& text) {
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Undoes the transfer encoding of a leaf (RFC 2045 section 6).
std::string DecodeTransfer(const MimeFormatStruct& part) {
  int encoding = 0;
  if (Contains(part.transferEncodingValue, "base64")) {
    encoding = 1;
  } else if (Contains(part.transferEncodingValue, "quoted-printable")) {
    encoding = 2;
  }
  return encoding == 0 ? part.body : DecodeMailBody(part.body, encoding);
}

}  // namespace

MailAnalyzer::MailAnalyzer() { InitMember(); }

MailAnalyzer::MailAnalyzer(std::string text) {
  InitMember();
  SetMailData(std::move(text));
}

MailAnalyzer::MailAnalyzer(MimeFormatStruct& mail) {
  InitMember();
  SetMailData(mail);
}

MailAnalyzer::~MailAnalyzer() = default;

void MailAnalyzer::ResetResults() {
  mail_type_ = kNotAnalysed;
  message_id_.clear();
  original_message_id_.clear();
  from_address_.clear();
  decoded_body_.clear();
  decoded_subject_.clear();
  attachments_.clear();
  body_found_ = 0;
  send_date_ = DateTime::Now();
}

void MailAnalyzer::InitMember() {
  ResetResults();
  mail_ = MimeFormatStruct();
}

int MailAnalyzer::SetMailData(std::string text) {
  mail_ = MimeFormatStruct();
  return decoder_.MimeDecode(std::move(text), mail_) == 1 ? 0 : -1;
}

int MailAnalyzer::SetMailData(MimeFormatStruct& mail) {
  if (&mail != &mail_) decoder_.CopyMimeFormatStruct(mail_, mail);
  return 0;
}

void MailAnalyzer::GetMailData(MimeFormatStruct& out) {
  if (&out != &mail_) decoder_.CopyMimeFormatStruct(out, mail_);
}

int MailAnalyzer::MailAnalysis(std::string text) {
  InitMember();
  if (SetMailData(std::move(text)) != 0) return -1;
  Analyse();
  return 0;
}

int MailAnalyzer::MailAnalysis(MimeFormatStruct& mail) {
  if (&mail != &mail_) {
    InitMember();
    SetMailData(mail);
  }
  return MailAnalysis();
}

int MailAnalyzer::MailAnalysis() {
  ResetResults();
  Analyse();
  return 0;
}

int MailAnalyzer::GetAttachFileData(int index, MimeFormatStruct& out) {
  if (index < 0 || static_cast<size_t>(index) >= attachments_.size()) return 0;
  decoder_.CopyMimeFormatStruct(out, attachments_[index]);
  return 1;
}

std::string MailAnalyzer::ReformatHeaderBodyString(std::string value) { return ReformatHeaderValue(value); }

const std::string* MailAnalyzer::FirstField(const char* name) const {
  for (const MimeHeaderStruct& h : mail_.headers) {
    if (EqualsNoCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

void MailAnalyzer::Analyse() {
  SetOwnMessageID();
  CutDownFromAddress();
  SetMailBodyAndAttachFileArray();
  DecodeMailSubject();
  SetMailSendDate();

  if (CheckMDNsMail()) {
    mail_type_ = kReadReceipt;
    CutDownMDNsOriginalMessageID();
  } else if (CheckRefuseMail()) {
    mail_type_ = kRefuseRequest;
  } else if (CheckRegisterMail()) {
    mail_type_ = kRegisterRequest;
  } else if (CheckRefuseSubject()) {
    // After the body's own tags: a body that starts with "<REGISTER>" says
    // what its sender meant.
    mail_type_ = kRefuseRequest;
  } else if (CheckErrorMail()) {
    mail_type_ = kReturnedMail;
    CutDownErrorMailOriginalMessageID();
  } else {
    mail_type_ = kOtherMail;
  }
  if (original_message_id_.empty()) CutDownOriginalMessageID();
}

int MailAnalyzer::CutDownMessageID(const std::string& value, std::string& id) {
  return CutDownBracketed(value, id) ? 1 : 0;
}

void MailAnalyzer::SetOwnMessageID() {
  // Every Message-ID field in turn, so the last one with brackets wins.
  for (const MimeHeaderStruct& h : mail_.headers) {
    if (EqualsNoCase(h.name, "message-id")) CutDownMessageID(h.value, message_id_);
  }
}

void MailAnalyzer::CutDownFromAddress() {
  const std::string* value = FirstField("from");
  if (value == nullptr) value = FirstField("sender");
  if (value == nullptr) value = FirstField("return-path");
  from_address_ = value == nullptr ? std::string() : CutDownAddress(*value);
}

void MailAnalyzer::SetMailBodyAndAttachFileArray() {
  // Depth first over multipart and message/rfc822 content, with an explicit
  // stack: the nesting of a received mail is whatever its sender made it.
  std::vector<const MimeFormatStruct*> stack{&mail_};
  while (!stack.empty()) {
    const MimeFormatStruct* node = stack.back();
    stack.pop_back();
    if (node->isMultipart) {
      for (auto it = node->parts.rbegin(); it != node->parts.rend(); ++it) stack.push_back(&*it);
      continue;
    }
    bool is_text = node->contentTypeName.empty() || Contains(SplitType(decoder_, node->contentTypeValue).type, "text");
    if (!body_found_ && is_text) {
      body_found_ = 1;
      DecodeBodyPart(*node);
    } else {
      attachments_.emplace_back();
      decoder_.CopyMimeFormatStruct(attachments_.back(), const_cast<MimeFormatStruct&>(*node));
    }
  }
}

void MailAnalyzer::DecodeBodyPart(const MimeFormatStruct& part) {
  decoded_body_ = DecodeTransfer(part);
  std::string charset;
  bool declared_jis = ParameterValue(ReformatHeaderValue(part.contentTypeValue), "charset=", charset) &&
                      EqualsNoCase(charset, "iso-2022-jp");
  KCodeC kcode;
  if (declared_jis || kcode.CheckCode(decoded_body_.c_str()) == KCodeC::kCodeJis) {
    decoded_body_ = JisToSjis(decoded_body_);
  }
}

void MailAnalyzer::DecodeMailSubject() {
  const std::string* value = FirstField("subject");
  if (value == nullptr) return;
  decoded_subject_ = DecodeHeaderWords(*value);
  if (!decoded_subject_.empty() && (decoded_subject_[0] == ' ' || decoded_subject_[0] == '\t')) {
    decoded_subject_.erase(0, 1);
  }
}

void MailAnalyzer::SetMailSendDate() {
  const std::string* value = FirstField("date");
  // Unreadable or missing: the send date stays at the analysis time.
  if (value != nullptr) ParseMailDateToLocal(*value, send_date_);
}

int MailAnalyzer::CheckMDNsMail() {
  // RFC 8098 section 3: multipart/report; report-type=disposition-notification
  ContentType ct = SplitType(decoder_, ReformatHeaderValue(mail_.contentTypeValue));
  if (!Contains(ct.type, "multipart") || !Contains(ct.subtype, "report")) return 0;
  std::string report_type;
  if (!ParameterValue(ct.params, "report-type=", report_type)) return 0;
  return EqualsNoCase(report_type, "disposition-notification") ? 1 : 0;
}

int MailAnalyzer::CheckRefuseMail() { return ContainsNoCaseSjis(FirstLine(decoded_body_), "<REFUSE>") ? 1 : 0; }

int MailAnalyzer::CheckRegisterMail() {
  return ContainsNoCaseSjis(FirstLine(decoded_body_), "<REGISTER>") ? 1 : 0;
}

int MailAnalyzer::CheckRefuseSubject() { return ContainsNoCaseSjis(decoded_subject_, "<REFUSE>") ? 1 : 0; }

int MailAnalyzer::CheckErrorMail() {
  for (const char* sender : kDaemonSenders) {
    if (StartsWithNoCase(from_address_, sender)) return 1;
  }
  for (const auto& words : kSubjectWords) {
    bool all = true;
    for (int i = 0; words[i] != nullptr && all; ++i) all = ContainsNoCaseSjis(decoded_subject_, words[i]);
    if (all) return 1;
  }
  return 0;
}

int MailAnalyzer::CutDownMDNsOriginalMessageID() {
  // RFC 8098 section 3.1: the second part of the report is the
  // message/disposition-notification with the Original-Message-ID field.
  if (!mail_.isMultipart || mail_.parts.size() < 2) return 0;
  const MimeFormatStruct& part = mail_.parts[1];
  ContentType ct = SplitType(decoder_, part.contentTypeValue);
  if (!Contains(ct.type, "message") || !Contains(ct.subtype, "disposition-notification") || part.isMultipart) {
    return 0;
  }
  return FindBracketedField(ParseHeaderLines(DecodeTransfer(part)), "original-message-id", original_message_id_)
             ? 1
             : 0;
}

int MailAnalyzer::CutDownErrorMailOriginalMessageID() {
  if (!mail_.isMultipart) {
    size_t at = decoded_body_.find(kBelowThisLine);
    if (at == std::string::npos) return 0;
    size_t start = at + std::strlen(kBelowThisLine);
    while (start < decoded_body_.size() && (decoded_body_[start] == '\r' || decoded_body_[start] == '\n')) ++start;
    size_t end = decoded_body_.find("\r\n\r\n", start);
    std::string headers = decoded_body_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return FindBracketedField(ParseHeaderLines(headers), "message-id", original_message_id_) ? 1 : 0;
  }

  // RFC 3464 section 2: the returned message, or only its header, follows
  // the delivery-status part. The parts are examined in order; a multipart
  // inside the report (a wrapper some gateways add) is searched as well,
  // but never the inside of an enclosed message.
  std::vector<const MimeFormatStruct*> stack;
  for (auto it = mail_.parts.rbegin(); it != mail_.parts.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const MimeFormatStruct* part = stack.back();
    stack.pop_back();
    ContentType ct = SplitType(decoder_, part->contentTypeValue);
    if (Contains(ct.type, "message") && Contains(ct.subtype, "rfc822")) {
      if (part->isMultipart && !part->parts.empty()) {
        for (const MimeHeaderStruct& h : part->parts[0].headers) {
          if (EqualsNoCase(h.name, "message-id")) {
            if (CutDownMessageID(h.value, original_message_id_)) return 1;
            break;  // only the first Message-ID field counts
          }
        }
      }
    } else if (part->isMultipart) {
      for (auto it = part->parts.rbegin(); it != part->parts.rend(); ++it) stack.push_back(&*it);
    } else if (Contains(ct.type, "text") && Contains(ct.subtype, "rfc822-headers")) {
      if (FindBracketedField(ParseHeaderLines(DecodeTransfer(*part)), "message-id", original_message_id_)) return 1;
    }
  }
  return 0;
}

int MailAnalyzer::CutDownOriginalMessageID() {
  // RFC 5322 section 3.6.4: the last ID of References is the message
  // replied to; In-Reply-To is the older form.
  for (const char* name : {"references", "in-reply-to"}) {
    const std::string* value = FirstField(name);
    if (value == nullptr) continue;
    if (CutDownLastBracketed(RemoveQuotedAndEncoded(ReformatHeaderValue(*value)), original_message_id_)) return 1;
  }
  return 0;
}
