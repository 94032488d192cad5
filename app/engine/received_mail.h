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
  std::string from_address;
  std::string body;                 // decoded, Shift-JIS
};

// Classifies the raw text of a fetched message (as MailPop::PopRetr gives
// it). A message the parser refuses gets type -2 and empty fields.
void AnalyseReceivedMail(const std::string& raw, ReceivedMail* out);
