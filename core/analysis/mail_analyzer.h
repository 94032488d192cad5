// MailAnalyzer: decides what a received mail is and pulls out what the
// receive run needs from it.
//
// A mail is one of: a returned mail (a bounce, RFC 3464 delivery report or
// an older free-form one), a read receipt (RFC 8098 disposition
// notification), a refusal request (first body line "<REFUSE>", or the tag
// in the subject: mailbox providers that answer a List-Unsubscribe header
// send a body of their own), a registration request (first body line
// "<REGISTER>"), or anything else.
// For returned mails and receipts the analyzer recovers the Message-ID of
// the message this system sent and that the mail answers. It also gives the
// sender address, the subject and body in Shift-JIS, the send date in local
// time and the parts that are not the body.
//
// One analyzer can be reused: every MailAnalysis call starts afresh. The
// analysis never fails on odd content; only a mail the MIME parser finds
// irregular is refused as a whole (MailAnalysis(text) returns -1).
// Not thread-safe; one object per thread.
#pragma once

#include <string>
#include <vector>

#include "mime/mime_decode.h"
#include "platform/date_time.h"

class MailAnalyzer {
 public:
  // Results of GetMailType.
  enum {
    kNotAnalysed = -2,
    kOtherMail = -1,
    kReturnedMail = 1,
    kReadReceipt = 2,
    kRefuseRequest = 3,
    kRegisterRequest = 4,
  };

  MailAnalyzer();
  // Only load the mail, as SetMailData.
  explicit MailAnalyzer(std::string text);
  explicit MailAnalyzer(MimeFormatStruct& mail);
  virtual ~MailAnalyzer();

  // Resets, parses `text` and analyses it: 0, or -1 when the parser found
  // the mail irregular (then nothing is analysed and the type stays -2).
  int MailAnalysis(std::string text);
  // Resets and analyses a copy of an already parsed mail; 0.
  int MailAnalysis(MimeFormatStruct& mail);
  // Analyses the loaded mail again from scratch; 0.
  int MailAnalysis();

  // Loads a mail without analysing it. From text: 0, or -1 when the parse
  // was irregular (the mail is loaded as far as it parsed).
  int SetMailData(std::string text);
  int SetMailData(MimeFormatStruct& mail);
  void GetMailData(MimeFormatStruct& out);

  // Type -2, texts empty, mail and attachments cleared, send date now.
  void InitMember();

  int GetMailType() const { return mail_type_; }
  // This mail's own Message-ID, without angle brackets.
  std::string GetMessageID() const { return message_id_; }
  // The Message-ID of our message that this mail answers; empty if none.
  std::string GetOriginalMessageID() const { return original_message_id_; }
  std::string GetFromAddress() const { return from_address_; }
  std::string GetDecodeMailBody() const { return decoded_body_; }
  std::string GetDecodeMailSubject() const { return decoded_subject_; }
  // The Date header in this computer's local time, or the analysis time
  // when the mail has none that can be read.
  DateTime GetMailSendDate() const { return send_date_; }
  int GetAttachFileNum() const { return static_cast<int>(attachments_.size()); }
  // 1 and a copy of attachment `index`; 0 when out of range.
  int GetAttachFileData(int index, MimeFormatStruct& out);

  // Normalises a structured header value: blanks and TABs removed except
  // inside quoted strings and encoded words, comments "(...)" removed.
  std::string ReformatHeaderBodyString(std::string value);

 protected:
  // The text between the first "<" of `value` and the next ">": 1 and the
  // text in `id`, or 0 (and `id` untouched) when either bracket is missing.
  int CutDownMessageID(const std::string& value, std::string& id);

  // The analysis steps, in the order MailAnalysis runs them.
  void SetOwnMessageID();
  void CutDownFromAddress();
  void SetMailBodyAndAttachFileArray();
  void DecodeMailSubject();
  void SetMailSendDate();
  int CheckMDNsMail();
  int CheckRefuseMail();
  int CheckRegisterMail();
  int CheckRefuseSubject();
  int CheckErrorMail();
  // Original-Message-ID of the notification part of a read receipt.
  int CutDownMDNsOriginalMessageID();
  // Message-ID of the returned message enclosed in a bounce.
  int CutDownErrorMailOriginalMessageID();
  // The last ID of References (or In-Reply-To): the last resort.
  int CutDownOriginalMessageID();

 private:
  void ResetResults();
  void Analyse();
  // Value of the first field named `name` of the top-level header, or null.
  const std::string* FirstField(const char* name) const;
  void DecodeBodyPart(const MimeFormatStruct& part);

  int mail_type_ = kNotAnalysed;
  std::string message_id_;
  std::string original_message_id_;
  std::string from_address_;
  std::string decoded_body_;
  std::string decoded_subject_;
  DateTime send_date_;
  MimeFormatStruct mail_;
  std::vector<MimeFormatStruct> attachments_;  // owned copies
  int body_found_ = 0;
  MimeDecodeTool decoder_;
};
