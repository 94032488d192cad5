// Returned mail recognised by the standards: what a received mail says about
// the delivery of a message this system sent, read from the machine-readable
// reports mail systems attach and, where a system sends none, from the
// shapes and words of common servers.
//
//   - Delivery status notifications (RFC 3464: multipart/report with
//     report-type=delivery-status, or a message/delivery-status part found
//     anywhere): per recipient its Action, Status, Final-Recipient,
//     Original-Recipient and Diagnostic-Code. A report with a "failed"
//     recipient is a returned mail; one whose recipients are only
//     "delayed", "delivered", "relayed" or "expanded" is not.
//   - Spam complaints (RFC 5965 feedback reports, message/feedback-report).
//   - Automatic replies (RFC 3834 Auto-Submitted, vacation notices) without
//     a delivery report: never returned mail.
//   - Read receipts (RFC 8098 disposition notifications).
//   - Reports without a machine-readable part (qmail, older Exim, Japanese
//     mobile gateways): the sender, the subject and the text decide.
//
// The reading is lenient: a report cut short (a last part without its
// closing delimiter, a truncated enclosed message) is still read for its
// report and the original's header.
//
// The original Message-ID is looked for, in this order: the Message-ID of an
// enclosed message/rfc822 (or message/global), the header of a
// text/rfc822-headers or message/rfc822-headers part, an Original-Message-ID
// or X-Original-Message-ID field of the delivery report (Gmail writes one),
// a "Message-ID:" line of the original's header quoted in the text of the
// report, and the last ID
// of References, else In-Reply-To. A read receipt's Original-Message-ID
// comes first for a read receipt.
//
// This reading is an addition to MailAnalyzer, which keeps its own rules.
// Pure functions of the text; thread-safe; any bytes give a result.
#pragma once

#include <string>
#include <vector>

enum class ReturnedMailKind {
  kNone = 0,      // nothing about the delivery of a sent message
  kFailed,        // delivery failed for at least one recipient: a returned mail
  kDelayedOnly,   // a report without a failure: delayed, delivered, relayed or expanded
  kComplaint,     // a recipient reported the message as spam (RFC 5965)
  kAutoReply,     // an automatic reply (RFC 3834), a vacation notice
  kReadReceipt,   // a read receipt (RFC 8098)
};

// Where the original Message-ID was found.
enum class OriginalIdSource {
  kNotFound = 0,
  kDispositionNotification,  // Original-Message-ID of a read receipt
  kEnclosedMessage,          // message/rfc822 or message/global
  kEnclosedHeaders,          // text/rfc822-headers, message/rfc822-headers, message/global-headers
  kReportField,              // (X-)Original-Message-ID among the fields of the delivery report
  kQuotedHeaders,            // a "Message-ID:" line quoted in the text of the report
  kReferences,               // References, else In-Reply-To, of the report itself
};

// One recipient of a delivery report.
struct RecipientReport {
  std::string final_recipient;     // the address of Final-Recipient ("rfc822;" and brackets removed)
  std::string original_recipient;  // the address of Original-Recipient, empty when none
  std::string action;              // lower case ("failed", "delayed", ...); empty when none
  std::string status;              // enhanced status code "c.s.d" (RFC 3463); empty when none
  std::string diagnostic_code;     // as written, unfolded ("smtp; 550 5.1.1 ...")
  bool failed = false;             // Action "failed", or no Action and a 5.x.x Status
  bool permanent = false;          // the status class is 5 (a failure that will not pass by retrying)

  // The address this system sent to: Original-Recipient when named, else
  // Final-Recipient.
  const std::string& Address() const { return original_recipient.empty() ? final_recipient : original_recipient; }
};

struct ReturnedMailReport {
  ReturnedMailKind kind = ReturnedMailKind::kNone;
  // The recipients of an RFC 3464 report in order; for a returned mail read
  // from its text alone, the failed recipient found there (if any).
  std::vector<RecipientReport> recipients;
  // The verdict rests on a machine-readable report (RFC 3464, 5965, 8098),
  // not on sender, subject and text alone.
  bool machine_readable = false;
  bool cut_short = false;  // a multipart of the mail lacked its closing delimiter

  std::string original_message_id;  // without angle brackets; empty when none
  OriginalIdSource original_id_source = OriginalIdSource::kNotFound;

  // kFailed: the address of the first failed recipient (the one the status
  // below belongs to); kComplaint: the complaining recipient (Original-
  // Rcpt-To, Removal-Recipient, else the To of the enclosed original).
  // Empty when the mail does not name it.
  std::string recipient_address;
  // kFailed: the enhanced status code of that recipient ("5.1.1"), from its
  // Status field (or the Diagnostic-Code when Status is missing or only
  // "c.0.0"), or found in the text of a report without one; may be empty.
  std::string status;
  bool permanent = false;  // kFailed: that status has class 5

  std::string feedback_type;  // kComplaint: Feedback-Type, lower case ("abuse", ...)

  // A permanent failure that says the address does not exist: status 5.1.1
  // (bad mailbox), 5.1.2 (bad system) or 5.1.10 (null MX, RFC 7505).
  bool NamesDeadAddress() const;
};

ReturnedMailReport AnalyzeReturnedMail(const std::string& raw_mail);

// "none", "failed", "delayed-only", "complaint", "auto-reply", "read-receipt".
const char* ReturnedMailKindName(ReturnedMailKind kind);
const char* OriginalIdSourceName(OriginalIdSource source);
