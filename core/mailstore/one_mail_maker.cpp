/*
 * Reads, stores and reprints one mail as a OneMail (address, reserve date, and a subject and body
 * per terminal type). The mail-list row is kept through a MailListViewer and the texts through the
 * body file of the member MailWriter. The environment and the list are set once each, and
 * SetMailID accepts -2 (none), -1 (new) or an ID present in the list. Storing and reprinting hold
 * the named list mutex while they fill the list's scratch record, write the list and then write
 * the bodies. The list is written first, so a failed body write leaves the list row in place.
 * Failures set an 8000-range code and return an ONEMAIL_ status.
 */
#include "mailstore/one_mail_maker.h"

#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_paths.h"
#include "mailstore/mail_state.h"
#include "platform/file_system.h"
#include "platform/named_mutex.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"

namespace {

std::string DateText(const DateTime& t) {
  char buf[32];
  Convert_COleDateTime2DateData(t, buf);
  return buf;
}

std::string NowText() {
  char buf[32];
  GetNowDateTime(buf);
  return buf;
}

// Storing and copying use the list's shared scratch record over several
// calls; holding the list's own (recursive) mutex for the whole store keeps
// another thread from filling the scratch record in between.
constexpr const char* kMailListMutexName = "MAIL_LIST_VIEWER_MUTEX";

// The result of the creation call is not used; existence is checked again instead.
bool MakeDirectoryIfMissing(const std::string& path) {
  if (DirectoryExists(path.c_str())) return true;
  Fs().MakeDirectory(path.c_str());
  return DirectoryExists(path.c_str());
}

}  // namespace

// The reserve date is rounded up to the next ten minutes with seconds dropped: 14:03:40 gives
// 14:10:00, while 14:20:15 gives 14:20:00.
void InitOneMail(OneMail& mail) {
  mail.address.clear();
  const DateTime now = DateTime::Now();
  DateTime t(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(), now.GetMinute(), 0);
  const int rest = t.GetMinute() % 10;
  if (rest != 0) t = t.AddMinutes(10 - rest);
  mail.reserveDate = t;
  mail.subjects.assign(kTermTypeCount, std::string());
  mail.bodies.assign(kTermTypeCount, std::string());
}

OneMailMaker::OneMailMaker() {
  // Only the terminal count is set here; the environment and the list must follow before
  // CheckParts lets any operation through.
  if (itsWriter.SetTermNum(kTermTypeCount) == 0) {
    itsErrMsg.SetErr(8006);
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

// SetMailID comes after SetMailListViewer because a non-negative ID is looked up in the list; each
// failure leaves its own code, but the box always shows the same fixed text.
OneMailMaker::OneMailMaker(EnvManager* env, MailListViewer* list, int mailId) {
  bool ok = true;
  if (SetEnvManager(env) == 0) {
    itsErrMsg.SetErr(8001);
    ok = false;
  } else if (SetMailListViewer(list) == 0) {
    itsErrMsg.SetErr(8003);
    ok = false;
  } else if (SetMailID(mailId) < 0) {
    ok = false;
  } else if (itsWriter.SetTermNum(kTermTypeCount) == 0) {
    itsErrMsg.SetErr(8006);
    ok = false;
  }
  if (!ok) {
    ShowMessageBox("Invalid Terminal Number.", MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

OneMailMaker::~OneMailMaker() = default;

// The environment is also handed to an already set list; the result is the writer's setter result.
int OneMailMaker::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  if (itsList != nullptr) itsList->SetEnvManager(env);
  return itsWriter.SetEnvManager(env);
}

// Whichever of the two setters runs last hands the environment to the list, so either order works.
int OneMailMaker::SetMailListViewer(MailListViewer* list) {
  if (itsList != nullptr || list == nullptr) return 0;
  itsList = list;
  if (itsEnv != nullptr) itsList->SetEnvManager(itsEnv);
  return 1;
}

// Without a list, every ID of 0 or more is refused; on refusal itsMailId keeps its old value.
int OneMailMaker::SetMailID(int mailId) {
  if (mailId == -2 || mailId == -1 ||
      (mailId >= 0 && itsList != nullptr && itsList->MailID2RowNumber(mailId) >= 0)) {
    itsMailId = mailId;
    return 0;
  }
  itsErrMsg.SetErr(8008);
  return ONEMAIL_BAD_MAILID;
}

// Reading, writing and reprinting a mail all need the environment and the
// mail list.
int OneMailMaker::CheckParts() {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(8002);
    return ONEMAIL_NO_ENV;
  }
  if (itsList == nullptr) {
    itsErrMsg.SetErr(8004);
    return ONEMAIL_NO_LIST;
  }
  return ONEMAIL_OK;
}

// ID -1 yields only the InitOneMail defaults and reads no files.
int OneMailMaker::GetOneMailData(OneMail& mail) {
  const int parts = CheckParts();
  if (parts != ONEMAIL_OK) return parts;
  if (itsMailId == -2) return ONEMAIL_NO_MAILID;
  InitOneMail(mail);
  if (itsMailId == -1) return ONEMAIL_OK;

  // A missing or damaged body file still reads as empty texts; only a writer that is not set up
  // fails here.
  if (itsWriter.SetMailFromFile(itsMailId) == 0) {
    itsErrMsg.SetErr(8999);
    return ONEMAIL_UNEXPECTED;
  }
  for (int i = 0; i < kTermTypeCount; ++i) {
    mail.subjects[i] = itsWriter.GetMailElement(0, static_cast<TermType>(i));
    mail.bodies[i] = itsWriter.GetMailElement(1, static_cast<TermType>(i));
  }
  mail.address = itsList->GetMailListElement(itsMailId, MAILLIST_ADDRESS);
  mail.reserveDate = Convert_DateData2COleDateTime(
      itsList->GetMailListElement(itsMailId, MAILLIST_RESERVEDATE).c_str());
  // By this point the texts and address are already filled in, even when the date fails to parse.
  if (!mail.reserveDate.IsValid()) {
    itsErrMsg.SetErr(8999);
    return ONEMAIL_UNEXPECTED;
  }
  return ONEMAIL_OK;
}

// Creates MAIL/ first and then MAIL/<id>, each only when missing.
int OneMailMaker::EnsureMailFolder(int mailId) {
  if (!MakeDirectoryIfMissing(MailDirectoryPath(itsEnv)) ||
      !MakeDirectoryIfMissing(MailFolderPath(itsEnv, mailId))) {
    itsErrMsg.SetErr(8010);
    return ONEMAIL_NO_DIRECTORY;
  }
  return ONEMAIL_OK;
}

// Rewrites the body file of `mailId` from scratch with the mail's texts.
int OneMailMaker::WriteBodies(const OneMail& mail, int mailId) {
  // SetMailFromFile(-1) resets the writer's ID to -1, which SetNewMailID requires even after an
  // earlier write.
  bool ok = itsWriter.SetMailFromFile(-1) != 0 && itsWriter.SetNewMailID(mailId) != 0;
  for (int i = 0; ok && i < kTermTypeCount; ++i) {
    ok = itsWriter.SetMailRecordToMemory(mail.subjects[i].c_str(), mail.bodies[i].c_str(),
                                         static_cast<TermType>(i)) == 0;
  }
  if (!ok || itsWriter.WriteMailAllTypeToFile() == 0) {
    itsErrMsg.SetErr(8202);
    return ONEMAIL_BODY_WRITE;
  }
  return ONEMAIL_OK;
}

int OneMailMaker::SetOneMailData(OneMail& mail, char mailType) {
  const int parts = CheckParts();
  if (parts != ONEMAIL_OK) return parts;
  if (mail.subjects.size() != static_cast<size_t>(kTermTypeCount) ||
      mail.bodies.size() != static_cast<size_t>(kTermTypeCount)) {
    itsErrMsg.SetErr(8999);
    return ONEMAIL_UNEXPECTED;
  }
  // Only the subject and body of record 0 are required; the other terminal types may be empty.
  if (mail.subjects[0].empty()) {
    itsErrMsg.SetErr(8401);
    return ONEMAIL_EMPTY_SUBJECT;
  }
  if (mail.bodies[0].empty()) {
    itsErrMsg.SetErr(8402);
    return ONEMAIL_EMPTY_BODY;
  }
  if (itsMailId == -2) {
    itsErrMsg.SetErr(8009);
    return ONEMAIL_NO_MAILID;
  }
  // The lock is held until return, so it covers the list write and the body write.
  NamedMutex mutex(kMailListMutexName);
  NamedMutexLock lock(mutex);
  // The flags field holds letters; anything but 'Y' is a plain-text mail.
  const char* typeLetter = mailType == 'Y' ? "Y" : "N";
  const std::string reserve = DateText(mail.reserveDate);

  // The mail folder is created before the row is inserted, so a missing folder leaves the list
  // untouched.
  if (itsMailId == -1) {
    const int id = itsList->GetNewMailID();
    if (id < 0) {
      itsErrMsg.SetErr(8007);
      return ONEMAIL_UNEXPECTED;
    }
    int r = EnsureMailFolder(id);
    if (r != ONEMAIL_OK) return r;

    const std::string now = NowText();
    // A new mail's flags are "N" followed by its type letter, for example "NY".
    const std::string flags = std::string("N") + typeLetter;
    itsList->FormatTemp(-1);
    itsList->SetNewElementToTemp(std::to_string(id).c_str(), MAILLIST_MAILID);
    itsList->SetNewElementToTemp(mail.subjects[0].c_str(), MAILLIST_TITLE);
    itsList->SetNewElementToTemp(mail.address.c_str(), MAILLIST_ADDRESS);
    itsList->SetNewElementToTemp(kMailStateDraft, MAILLIST_STATE);
    itsList->SetNewElementToTemp(now.c_str(), MAILLIST_ENTRYDATE);
    itsList->SetNewElementToTemp(now.c_str(), MAILLIST_RENEWALDATE);
    itsList->SetNewElementToTemp(reserve.c_str(), MAILLIST_RESERVEDATE);
    itsList->SetNewElementToTemp("0", MAILLIST_SENTALL);
    itsList->SetNewElementToTemp("0", MAILLIST_SENTERROR);
    itsList->SetNewElementToTemp("0", MAILLIST_SENTOPEN);
    itsList->SetNewElementToTemp(now.c_str(), MAILLIST_ADDRESSDATE);
    itsList->SetNewElementToTemp(flags.c_str(), MAILLIST_FLAGS);
    // The body file is written only after the row is inserted and the whole list is saved.
    if (itsList->InsertMailList(0) == 0 || itsList->WriteAllMailListToFile() == 0) {
      itsErrMsg.SetErr(8201);
      return ONEMAIL_LIST_WRITE;
    }
    r = WriteBodies(mail, id);
    if (r != ONEMAIL_OK) return r;
    // The new ID is kept only on full success, so after any failure the maker stays at -1 and a
    // retry allocates another ID.
    itsMailId = id;
    return ONEMAIL_OK;
  }

  int r = EnsureMailFolder(itsMailId);
  if (r != ONEMAIL_OK) return r;
  // For an existing mail only the title, address, state, reserve date and possibly the flags are
  // set, and every store puts the state back to draft.
  bool ok = itsList->FormatTemp(itsMailId) != 0;
  if (ok) {
    // The flags are read before the scratch record is changed; one letter such as "N" becomes "NY"
    // or "NN", and two letters are kept as they are.
    std::string flags = itsList->GetMailListElement(itsMailId, MAILLIST_FLAGS);
    ok = itsList->SetNewElementToTemp(mail.subjects[0].c_str(), MAILLIST_TITLE) != 0 &&
         itsList->SetNewElementToTemp(mail.address.c_str(), MAILLIST_ADDRESS) != 0 &&
         itsList->SetNewElementToTemp(kMailStateDraft, MAILLIST_STATE) != 0 &&
         itsList->SetNewElementToTemp(reserve.c_str(), MAILLIST_RESERVEDATE) != 0;
    // A mail's type is fixed once its flags have two letters.
    if (ok && flags.size() == 1) {
      flags += typeLetter;
      ok = itsList->SetNewElementToTemp(flags.c_str(), MAILLIST_FLAGS) != 0;
    }
  }
  if (!ok || itsList->CorrectMailList(itsMailId) == 0 ||
      itsList->WriteAllMailListToFile() == 0) {
    itsErrMsg.SetErr(8201);
    return ONEMAIL_LIST_WRITE;
  }
  return WriteBodies(mail, itsMailId);
}

// Only a first character 'Y' counts; null or any other text stores a plain-text mail.
int OneMailMaker::SetOneMailData(OneMail& mail, const char* mailType) {
  return SetOneMailData(mail, mailType != nullptr && mailType[0] == 'Y' ? 'Y' : 'N');
}

// Stores the texts as a plain-text mail; the sizes are checked before the OneMail is built.
int OneMailMaker::SetOneMailData(std::string address, DateTime reserveDate,
                                 std::vector<std::string> subjects,
                                 std::vector<std::string> bodies) {
  if (subjects.size() != static_cast<size_t>(kTermTypeCount) ||
      bodies.size() != static_cast<size_t>(kTermTypeCount)) {
    itsErrMsg.SetErr(8999);
    return ONEMAIL_UNEXPECTED;
  }
  OneMail mail;
  mail.address = std::move(address);
  mail.reserveDate = reserveDate;
  mail.subjects = std::move(subjects);
  mail.bodies = std::move(bodies);
  return SetOneMailData(mail, 'N');
}

int OneMailMaker::OneMailReprint(int mailId) {
  const int parts = CheckParts();
  if (parts != ONEMAIL_OK) return parts;
  // The ID is checked before the mutex is taken.
  if (mailId < 0 || itsList->MailID2RowNumber(mailId) < 0) {
    itsErrMsg.SetErr(8008);
    return ONEMAIL_BAD_MAILID;
  }
  NamedMutex mutex(kMailListMutexName);
  NamedMutexLock lock(mutex);
  // GetOneMailData reads itsMailId, so it is set to the source ID first; after a later failure it
  // stays at the source.
  itsMailId = mailId;
  OneMail mail;
  if (GetOneMailData(mail) != ONEMAIL_OK) {
    itsErrMsg.SetErr(8999);
    return ONEMAIL_UNEXPECTED;
  }
  int newId = -1;
  // RecordReprint gives the new ID through newId, and the list is saved before the texts are
  // copied.
  if (itsList->RecordReprint(mailId, newId) == 0 || itsList->WriteAllMailListToFile() == 0) {
    itsErrMsg.SetErr(8201);
    return ONEMAIL_LIST_WRITE;
  }
  int r = EnsureMailFolder(newId);
  if (r != ONEMAIL_OK) return r;
  // The texts read from the source mail are written as the new mail's body file.
  r = WriteBodies(mail, newId);
  if (r != ONEMAIL_OK) return r;
  itsMailId = newId;
  return ONEMAIL_OK;
}
