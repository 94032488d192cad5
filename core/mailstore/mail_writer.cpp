/*
 * Keeps the subject and body of one mail's body file in a two-field BaseRecordStructer, one record
 * per terminal type. A writer takes its terminal count and its environment once each; only then
 * does SetMailFromFile prepare the table, either from the file or as empty records. SetNewMailID
 * names a prepared new mail, SetMailRecordToMemory replaces records, and WriteMailAllTypeToFile
 * saves the whole table to the stored path. Failures leave a code in itsErrMsg and show in the
 * return value.
 */
#include "mailstore/mail_writer.h"

#include "storage/damaged_file.h"

#include <cstring>

#include "mailstore/mail_paths.h"
#include "platform/user_prompt.h"

namespace {

// Pads the table so that every terminal type up to the count has a record.
void AppendEmptyRecord(BaseRecordStructer& table) {
  const char* fields[2] = {"", ""};
  table.InsertString(fields);
}

}  // namespace

// Two fields are set before any load, so even an empty table has the subject and body shape.
MailWriter::MailWriter() { itsTable.SetElementNumber(2); }

MailWriter::MailWriter(EnvManager* env, int termCount) : MailWriter() {
  // Only the first failing check leaves its code; its text is shown before the throw, as the tests
  // check.
  if (SetTermNum(termCount) == 0) {
    itsErrMsg.SetErr(12004);
  } else if (SetEnvManager(env) == 0) {
    itsErrMsg.SetErr(12002);
  } else {
    return;
  }
  ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
  throw UserAbortException();
}

MailWriter::~MailWriter() = default;

int MailWriter::SetTermNum(int count) {
  // Set once: a second call fails even when it passes the same value.
  if (itsTermNum > 0 || count <= 0) return 0;
  itsTermNum = count;
  return 1;
}

int MailWriter::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  return 1;
}

int MailWriter::SetMailFromFile(int mailId) {
  if (mailId < -1) {
    itsErrMsg.SetErr(12005);
    return 0;
  }
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(12001);
    return 0;
  }
  if (itsTermNum <= 0) {
    itsErrMsg.SetErr(12003);
    return 0;
  }
  itsMailId = mailId;
  itsTable.SetElementNumber(2);

  // A new mail clears itsPath, so WriteMailAllTypeToFile refuses it until SetNewMailID supplies a
  // path.
  if (mailId == -1) {
    itsPath.clear();
    for (int i = 0; i < itsTermNum; ++i) AppendEmptyRecord(itsTable);
    itsNewFile = 1;
    return 1;
  }

  itsPath = MailFilePath(itsEnv, mailId, "mail");
  const int loaded = itsTable.LoadCSVFile(itsPath.c_str());
  // 12201 is set for a -3 load, or for a load that succeeds with a field count other than two; a
  // missing file sets no code, and the call still returns 1 in every case.
  if (loaded == -3 || (loaded == 0 && itsTable.GetElementNumber() != 2)) {
    itsErrMsg.SetErr(12201);
  }
  if (loaded != 0 || itsTable.GetElementNumber() != 2) {
    // A missing, empty or damaged file is read as a mail without texts.
    itsTable.SetElementNumber(2);
  }
  while (itsTable.GetRecordNumber() < itsTermNum) AppendEmptyRecord(itsTable);
  itsNewFile = 0;
  return 1;
}

int MailWriter::SetNewMailID(int mailId) {
  // Accepted only right after SetMailFromFile(-1); the initial -2 is refused with 12006 as well.
  if (itsMailId != -1) {
    itsErrMsg.SetErr(12006);
    return 0;
  }
  if (mailId < 0) {
    itsErrMsg.SetErr(12005);
    return 0;
  }
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(12001);
    return 0;
  }
  itsMailId = mailId;
  itsPath = MailFilePath(itsEnv, mailId, "mail");
  return 1;
}

std::string MailWriter::GetMailElement(int element, TermType type) {
  if (element != 0 && element != 1) {
    itsErrMsg.SetErr(12007);
    return std::string();
  }
  if (type < 0 || type >= kTermTypeCount) {
    itsErrMsg.SetErr(12008);
    return std::string();
  }
  // A valid type whose record is not in the table gives an empty text and sets no code.
  if (static_cast<int>(type) >= itsTable.GetRecordNumber()) return std::string();
  return itsTable.GetStringElement(element, static_cast<int>(type));
}

int MailWriter::GetMailElementLength(int element, TermType type) {
  return static_cast<int>(GetMailElement(element, type).size());
}

std::string MailWriter::GetMailElement(int element, int type) {
  return GetMailElement(element, static_cast<TermType>(type));
}

int MailWriter::GetMailElementLength(int element, int type) {
  return GetMailElementLength(element, static_cast<TermType>(type));
}

int MailWriter::SetMailRecordToMemory(const char* subject, const char* body, int type) {
  return SetMailRecordToMemory(subject, body, static_cast<TermType>(type));
}

int MailWriter::SetMailRecordToMemory(const char* subject, const char* body, TermType type) {
  // The upper bound is the table's record count, not kTermTypeCount, and a refusal sets no error
  // code.
  if (type < 0 || static_cast<int>(type) >= itsTable.GetRecordNumber()) return -2;
  if (subject == nullptr) subject = "";
  if (body == nullptr) body = "";
  // The limits are strict: exactly 128 and 10240 bytes pass without the warning.
  if (std::strlen(subject) > static_cast<size_t>(kMailSubjectLimit) ||
      std::strlen(body) > static_cast<size_t>(kMailBodyLimit)) {
    // Advisory only: the editor warns; the text is kept whole.
    itsErrMsg.SetErr(12009);
  }
  const char* fields[2] = {subject, body};
  if (itsTable.CorrectString(fields, static_cast<int>(type)) != 1) return -2;
  return 0;
}

int MailWriter::WriteMailAllTypeToFile() {
  // Both checks are needed: a prepared new mail has ID -1 and an empty path until SetNewMailID.
  if (itsMailId < 0 || itsPath.empty()) {
    itsErrMsg.SetErr(12006);
    return 0;
  }
  if (itsTable.SaveCSVFile(itsPath.c_str()) != 1) {
    // The failure is recorded through SetTableSaveErr with codes 12202 and 12201, and the table
    // stays in memory.
    SetTableSaveErr(itsErrMsg, itsTable, itsPath, 12202, 12201);
    return 0;
  }
  return 1;
}
