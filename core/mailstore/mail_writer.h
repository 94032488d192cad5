// MailWriter: the body file of one mail, MAIL/<id>/mail<id>.dat.
//
// One record of two texts (subject, body) per terminal type, the record
// index being the TermType value; a complete file has 7 records. The table
// is only a buffer: callers prepare it (SetMailFromFile), replace records and
// write the whole file, which is replaced atomically.
//
// Failures leave code and text in GetErrMsg() (codes 12001-12999). No
// locking: an object belongs to one thread.
#pragma once

#include <string>

#include "mailstore/term_type.h"
#include "storage/base_record_structer.h"
#include "storage/err_msg.h"

class EnvManager;

// Advisory limits of a stored subject and body, in bytes.
constexpr int kMailSubjectLimit = 128;
constexpr int kMailBodyLimit = 10240;

class MailWriter {
 public:
  MailWriter();
  // SetTermNum(termCount) (12004) and SetEnvManager(env) (12002); a failure
  // shows its text in a message box and throws UserAbortException.
  MailWriter(EnvManager* env, int termCount);
  virtual ~MailWriter();

  // 1 and stored when no count is set yet and `count` > 0; else 0.
  int SetTermNum(int count);
  // 1 and stored when none is set yet and `env` is not null; else 0.
  int SetEnvManager(EnvManager* env);

  // Prepares the table for a mail: -1 gives as many empty records as the
  // terminal count (a new mail); an ID loads the mail's body file, and a
  // missing, empty or damaged file (12201 when its lines differ in length)
  // reads as empty texts. Records are added until the terminal count is
  // reached. 1, or 0 for an ID below -1 (12005), no environment (12001) or
  // no terminal count (12003).
  int SetMailFromFile(int mailId);
  // Gives a prepared new mail (ID -1) its ID; 1, or 0 with 12006 (the
  // writer's ID is not -1) or 12005 (`mailId` negative).
  int SetNewMailID(int mailId);
  int GetMailID() const { return itsMailId; }

  // Element 0 (subject) or 1 (body) of the record `type`; empty with 12007
  // (bad element) or 12008 (bad terminal type).
  std::string GetMailElement(int element, TermType type);
  int GetMailElementLength(int element, TermType type);
  // Replaces record `type`; 0, or -2 when the record does not exist. Texts
  // over the advisory limits are stored all the same and leave 12009.
  int SetMailRecordToMemory(const char* subject, const char* body, TermType type);
  // The same with the terminal type as a plain number (GetMailElement(1, 0)
  // is the ordinary body); a number outside 0-6 is refused as above.
  std::string GetMailElement(int element, int type);
  int GetMailElementLength(int element, int type);
  int SetMailRecordToMemory(const char* subject, const char* body, int type);
  // Writes the file when the table has changed since the last load or save;
  // 1, or 0 with 12006 (no ID yet) or 12202 (write failed).
  int WriteMailAllTypeToFile();

  int GetNewFileFlag() const { return itsNewFile; }
  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  BaseRecordStructer itsTable;
  int itsTermNum = 0;
  int itsMailId = -2;
  std::string itsPath;
  EnvManager* itsEnv = nullptr;
  int itsNewFile = 0;
  CErrMsg itsErrMsg;
};
