// ReceivedMail: what the receive run needs to know of one fetched message.
//
// AnalyseReceivedMail is the one place where the receive run asks the mail
// analyzer: a new kind of received mail (a delivery report of another
// shape, a complaint, an auto-reply) is classified there and reaches the
// run as one of the types below.
#pragma once

#include <string>

struct ReceivedMail {
  int type = -2;                    // MailAnalyzer's types: 1 returned, 2 receipt, 3 refuse, 4 register
  std::string message_id;           // the message's own Message-ID
  std::string original_message_id;  // the Message-ID of our message it answers
  std::string from_address;         // type 3 from a complaint: the complaining recipient, if named
  std::string subject;              // decoded, Shift-JIS
  std::string body;                 // decoded, Shift-JIS
  // From the standards-based reading of returned mail (delivery_report.h):
  bool dead_address = false;        // type 1: permanent failure, status 5.1.1, 5.1.2 or 5.1.10
  std::string failed_recipient;     // type 1 without an original Message-ID: the failed address
  bool complaint = false;           // type 3 from a spam complaint (RFC 5965), not a "<REFUSE>" mail
};

// Classifies the raw text of a fetched message (as MailPop::PopRetr gives
// it). The analyzer decides first; refusal and registration requests keep
// its verdict. Otherwise the standards-based reading has the last word: a
// failure report is a returned mail (also when the analyzer refused the
// mail as irregular, or missed it), a delay warning or an automatic reply
// never is (type -1), a spam complaint becomes a refusal request (type 3)
// and a read receipt type 2. A message neither reading understands gets
// type -2 and empty fields.
void AnalyseReceivedMail(const std::string& raw, ReceivedMail* out);
