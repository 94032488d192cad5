// The repair of the mail list: a mail is written as its folder with the body,
// recipient and condition files first and its list row last, so a crash in
// between (or a folder restored by hand) leaves a complete folder without a
// row. The repair gives such a folder a draft row again; it never changes or
// removes existing rows.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_paths.h"
#include "mailstore/mail_state.h"
#include "mailstore/mail_writer.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"

namespace {

// A folder name the list could have written: decimal digits, no leading
// zero ("0" itself is allowed), small enough to be a mail ID.
bool IsMailFolderName(const std::string& name) {
  if (name.empty() || name.size() > 9) return false;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
  }
  return name.size() == 1 || name[0] != '0';
}

bool IsOrdinaryFile(const std::string& path) {
  FileStatus st;
  return Fs().Stat(path.c_str(), &st) == 0 && !st.isDirectory;
}

struct Counters {
  int sentAll = 0;
  int sentError = 0;
  int sentOpen = 0;
};

// The send figures of a mail, counted from its history; zero when there is
// none.
Counters CountFromHistory(EnvManager* env, MailListViewer* list, int mailId) {
  Counters counters;
  HistoryListViewer history;
  if (history.SetEnvManager(env) == 0 || history.SetMailListViewer(list) == 0) return counters;
  if (history.SetMailID(mailId, 1) != 0 || history.GetHDataFromFileToMemory() != 0) {
    return counters;
  }
  std::vector<HistorySet> rows;
  history.GetHDataFromMemoryToStruct(rows, -1, -1);
  for (const HistorySet& h : rows) {
    // -1 marks a recipient that must not be sent again; it is no count of
    // attempts and must not make the figures negative.
    const int retries = std::max(h.retryNum, 0);
    if (h.state == "W") {
      counters.sentAll += retries;
      counters.sentError += retries;
    } else if (h.state == "C") {
      counters.sentAll += retries + 1;
      counters.sentError += retries;
    } else if (h.state == "E") {
      counters.sentAll += retries + 1;
      counters.sentError += retries + 1;
    }
    if (h.openFlag == "Y") ++counters.sentOpen;
  }
  return counters;
}

}  // namespace

int MailListViewer::RepairMailList() {
  NamedMutexLock lock(itsMutex);
  if (itsEnv == nullptr) return 0;
  // A list whose file was refused as damaged is not an empty list: every
  // mail folder would look orphaned and come back as a bare draft, in
  // place of the rows the file still holds.
  if (itsTable.IsRefusedFile(MailListFilePath(itsEnv).c_str())) {
    itsErrMsg.SetErr(7203);
    return -3;
  }

  std::vector<DirEntry> entries;
  if (Fs().List(MailDirectoryPath(itsEnv).c_str(), &entries) != 0) return 0;
  std::vector<int> candidates;
  for (const DirEntry& e : entries) {
    if (!e.isDirectory || !IsMailFolderName(e.name)) continue;
    const int id = std::atoi(e.name.c_str());
    if (!IsOrdinaryFile(MailFilePath(itsEnv, id, "mail")) ||
        !IsOrdinaryFile(MailFilePath(itsEnv, id, "meli")) ||
        !IsOrdinaryFile(MailFilePath(itsEnv, id, "merd"))) {
      continue;
    }
    if (MailID2RowNumber(id) >= 0) continue;  // deleted mails included
    candidates.push_back(id);
  }
  // The listing order of the file system is arbitrary; ascending IDs make
  // the report reproducible.
  std::sort(candidates.begin(), candidates.end());

  std::vector<int> repaired;
  for (int id : candidates) {
    MailWriter writer;
    writer.SetTermNum(7);
    writer.SetEnvManager(itsEnv);
    if (writer.SetMailFromFile(id) == 0) continue;
    const std::string title = writer.GetMailElement(0, TERM_NORMAL);
    const std::string body = writer.GetMailElement(1, TERM_NORMAL);

    const DateTime now = DateTime::Now();
    char nowText[32];
    Convert_COleDateTime2DateData(now, nowText);
    DateTime reserve(now.GetYear(), now.GetMonth(), now.GetDay(), now.GetHour(),
                     now.GetMinute() / 10 * 10, 0);
    char reserveText[32];
    Convert_COleDateTime2DateData(reserve, reserveText);
    char addressDate[32] = "";
    if (GetFileStat_LastRenewalDate(MailFilePath(itsEnv, id, "meli").c_str(), addressDate) == 0) {
      addressDate[0] = '\0';
    }
    const Counters counters = CountFromHistory(itsEnv, this, id);
    const bool html = body.find("Content-Type: multipart/alternative") != std::string::npos;

    FormatTemp(-1);
    SetNewElementToTemp(std::to_string(id).c_str(), MAILLIST_MAILID);
    SetNewElementToTemp(title.c_str(), MAILLIST_TITLE);
    SetNewElementToTemp("（修復のため不明）", MAILLIST_ADDRESS);
    SetNewElementToTemp(kMailStateDraft, MAILLIST_STATE);
    SetNewElementToTemp(nowText, MAILLIST_ENTRYDATE);
    SetNewElementToTemp(nowText, MAILLIST_RENEWALDATE);
    SetNewElementToTemp(reserveText, MAILLIST_RESERVEDATE);
    SetNewElementToTemp(std::to_string(counters.sentAll).c_str(), MAILLIST_SENTALL);
    SetNewElementToTemp(std::to_string(counters.sentError).c_str(), MAILLIST_SENTERROR);
    SetNewElementToTemp(std::to_string(counters.sentOpen).c_str(), MAILLIST_SENTOPEN);
    SetNewElementToTemp(addressDate, MAILLIST_ADDRESSDATE);
    SetNewElementToTemp(html ? "NY" : "NN", MAILLIST_FLAGS);
    // A folder whose body file has lost its subject cannot be given a row
    // (the list takes no empty field); it stays as it is.
    if (InsertMailList(1) == 0) continue;
    WriteAllMailListToFileCompel();
    repaired.push_back(id);
  }

  if (!repaired.empty()) {
    std::string text;
    char buf[64];
    for (size_t i = 0; i < repaired.size(); ++i) {
      std::snprintf(buf, sizeof buf, i == 0 ? "メールID: %d" : ", %d", repaired[i]);
      text += buf;
    }
    text +=
        " を復旧しました\r\n\r\n"
        "なお、データの不足により、下記の項目は復旧できません\r\n"
        "[宛先名称] [状態] [送信日時] [作成日時] [更新日時]\r\n"
        "これらの項目は、確認の上、必要があれば手動で修正をしてください";
    ShowMessageBox(text.c_str(), MB_OK | MB_ICONINFORMATION, "メール一覧にエラーがありました");
  }
  return static_cast<int>(repaired.size());
}
