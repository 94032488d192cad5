// OneMail and OneMailMaker: a whole mail as the editor and the send run see
// it (destination name, reserved time, seven subjects and bodies), read from
// and stored into the mail list and the mail's body file.
//
// Storing a new mail creates its ID, its folder MAIL/<id>/, its list row and
// its body file, in this order; storing an existing mail rewrites its row
// (it becomes a draft again) and its body file. Results: 0 on success, or
// one of the negative values below with the code in GetErrMsg() (8001-8999).
// The environment and the mail list are borrowed, never owned.
#pragma once

#include <string>
#include <vector>

#include "mailstore/mail_writer.h"
#include "platform/date_time.h"
#include "storage/err_msg.h"

class EnvManager;
class MailListViewer;

struct OneMail {
  std::string address;                // destination name (list field 2)
  DateTime reserveDate;               // reserved send time (list field 6)
  std::vector<std::string> subjects;  // one per terminal type
  std::vector<std::string> bodies;    // one per terminal type
};

// The empty mail: no destination, 7 empty subjects and bodies, and the
// reserved time now with seconds 0 and the minutes rounded up to the next
// multiple of ten (10:55:30 gives 11:00:00; 10:20:40 gives 10:20:00).
void InitOneMail(OneMail& mail);

// Results of OneMailMaker.
enum {
  ONEMAIL_OK = 0,
  ONEMAIL_BAD_MAILID = -5,       // 8008
  ONEMAIL_NO_MAILID = -7,        // mail ID -2
  ONEMAIL_NO_DIRECTORY = -8,     // 8010
  ONEMAIL_LIST_WRITE = -9,       // 8201
  ONEMAIL_BODY_WRITE = -10,      // 8202
  ONEMAIL_NO_ENV = -11,          // 8002
  ONEMAIL_NO_LIST = -12,         // 8004
  ONEMAIL_EMPTY_SUBJECT = -13,   // 8401
  ONEMAIL_EMPTY_BODY = -14,      // 8402
  ONEMAIL_UNEXPECTED = -99,      // 8999, or 8007 when no ID can be had
};

class OneMailMaker {
 public:
  // No environment, no list, mail ID -2.
  OneMailMaker();
  // Binds the environment (8001), the list (8003) and the mail ID; a failure
  // shows "Invalid Terminal Number." and throws UserAbortException.
  OneMailMaker(EnvManager* env, MailListViewer* list, int mailId);
  virtual ~OneMailMaker();

  // Once and not null; hands `env` to the list (when set) and to the
  // writer, whose result is returned (1 or 0).
  int SetEnvManager(EnvManager* env);
  // Once and not null; hands the environment to the list; 1 or 0.
  int SetMailListViewer(MailListViewer* list);
  // -2 (none), -1 (a new mail) or the ID of a mail in the list: 0;
  // otherwise 8008 and -5.
  int SetMailID(int mailId);
  // The ID of the mail the maker works on.
  int GetMailID() const { return itsMailId; }

  // Reads the current mail; a new mail (-1) reads as the empty mail.
  int GetOneMailData(OneMail& mail);
  // Stores the mail; `mailType` 'Y' (HTML) or 'N' (plain text) is fixed in
  // the list's flags when the mail is created.
  int SetOneMailData(OneMail& mail, char mailType);
  // The same with the type letter as a text ("Y" or "N").
  int SetOneMailData(OneMail& mail, const char* mailType);
  // The same from its parts, as a plain-text mail; both arrays must hold 7
  // texts (8999, -99).
  int SetOneMailData(std::string address, DateTime reserveDate,
                     std::vector<std::string> subjects, std::vector<std::string> bodies);
  // Copies a mail (list row and body file) under a new ID, which becomes the
  // current mail. Recipients and conditions are not copied.
  int OneMailReprint(int mailId);

  // The empty mail (see the free InitOneMail above).
  static void InitOneMail(OneMail& mail) { ::InitOneMail(mail); }

  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  int CheckParts();
  int EnsureMailFolder(int mailId);
  int WriteBodies(const OneMail& mail, int mailId);

  EnvManager* itsEnv = nullptr;
  MailListViewer* itsList = nullptr;
  MailWriter itsWriter;
  int itsMailId = -2;
  CErrMsg itsErrMsg;
};
