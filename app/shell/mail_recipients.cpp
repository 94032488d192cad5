/*
 * Builds and refreshes the recipient list of a mail in the open environment, which it borrows
 * through a MailContext. The two builders copy the source's conditions first, then fill the mail's
 * list from a history or from an address list, and finally mark the mail-list row, so the row
 * changes only after the list is written. Failures of the builders return -1 through Fail with the
 * text to show, while RefreshRecipientsIfStale shows its own boxes. The refresh compares the row's
 * address date with the customer file's last change, asks when an option allows it, runs the
 * conditions again and stamps the row with the current time.
 */
#include "shell/mail_recipients.h"

#include <cstdio>
#include <vector>

#include "customers/database_edit.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "mailstore/vel_email.h"
#include "platform/date_time.h"
#include "platform/user_prompt.h"
#include "shell/recipient_list.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace {

// The texts handed back through *error; callers show them under RecipientErrorCaption.
constexpr const char* kRowFailed = "メールデータの保存に失敗しました";
constexpr const char* kConditionsFailed = "宛て先情報のコピーに失敗しました";
constexpr const char* kListFailed = "送信先リストの作成に失敗しました";

// Always returns -1, so a failing step can return Fail(...) directly. error may be null.
int Fail(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
  return -1;
}

// Besides 0, the results -21 and -22 from GetHDataFromFileToMemory also count as a loaded history.
bool HistoryLoaded(int result) { return result == 0 || result == -21 || result == -22; }

// Loads the history of `mail_id` into `history`; false on a real failure.
bool LoadHistory(MailContext& ctx, HistoryListViewer& history, int mail_id) {
  // The steps short-circuit: a failed bind stops before SetMailID, and so on.
  return BindHistory(ctx, history) && history.SetMailID(mail_id, 0) == 0 &&
         HistoryLoaded(history.GetHDataFromFileToMemory());
}

// Copies the condition set of (type, id) to the mail `mail_id`.
bool CopyConditions(MailContext& ctx, ECTYPE type, int id, int mail_id) {
  // Binds the conditions of (type, id), retargets them to the mail and writes them, so the
  // source's own conditions file is not rewritten.
  ExtractAction action;
  return BindConditions(ctx, action, type, id) && action.SetTypeAndID(ECTYPE_MAIL, mail_id) == 0 &&
         action.WriteAllExtractConditionOnMemoryToFileCompel() == 0;
}

// Sets flags letter [0] of the mail's row (and, when `stamp_address_date`,
// its address date to its renewal date) and writes the list.
bool MarkRow(MailContext& ctx, int mail_id, char copied, bool stamp_address_date) {
  MailListViewer& list = *ctx.list;
  if (list.FormatTemp(mail_id) != 1) return false;
  std::string flags = list.GetMailListElement(mail_id, MAILLIST_FLAGS);
  if (flags.empty()) flags = "N";
  flags[0] = copied;
  list.SetNewElementToTemp(flags.c_str(), MAILLIST_FLAGS);
  if (stamp_address_date) {
    const std::string renewal = list.GetMailListElement(mail_id, MAILLIST_RENEWALDATE);
    list.SetNewElementToTemp(renewal.c_str(), MAILLIST_ADDRESSDATE);
  }
  return list.CorrectMailList(mail_id) == 1 && list.WriteAllMailListToFileCompel() == 1;
}

const char* BindRefusalText(int result) {
  // Maps the refusals -1 to -4 of RecipientList::Open; any other value gets the default text.
  switch (result) {
    case -1:
      return "対象がメールの宛先で新規作成はあり得ない";
    case -2:
      return "対象がメールの宛先で該当のメールIDがない";
    case -3:
      return "対象がアドレス帳の宛先で該当の宛先IDがない";
    case -4:
      return "環境の設定がされていない";
    default:
      return "対象モードが不正";
  }
}

}  // namespace

const char* RecipientErrorCaption() { return "予期せぬエラー"; }

bool MailIsBeingSent(MailListViewer& list, int mail_id) {
  return list.GetMailListElement(mail_id, MAILLIST_STATE) == kMailStateSending;
}

void TellMailBeingSent(UserPrompt& prompts, int mail_id, const char* what) {
  // The text is cut at 255 bytes if `what` is long.
  char text[256];
  std::snprintf(text, sizeof text,
                "メールID[%d]は送信中です\r\n送信中のメールの%sはできません\r\n送信の終了後に再度実行"
                "してください",
                mail_id, what);
  prompts.MessageBox(text, "送信中のメール", MB_OK | MB_ICONWARNING);
}

std::string HistoryDestinationName(MailContext& ctx, int source_id) {
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "(メールID%dの履歴から生成)", source_id);
  // The row's address column followed by the suffix with the source id.
  return ctx.list->GetMailListElement(source_id, MAILLIST_ADDRESS) + suffix;
}

bool AskUseCopyHistory(MailContext& ctx, int source_id, UserPrompt& prompts,
                       std::string* destination) {
  const int answer = prompts.MessageBox(
      "コピー元のメールの送信履歴を利用して、新しいメールの宛先を作成しますか？\r\n(コピー元のメール"
      "を送信した人だけに新しいメールを送ることが出来ます。)",
      "送信履歴を利用しますか？", MB_YESNO | MB_ICONQUESTION);
  // Any answer other than IDYES, including closing the box, counts as No.
  if (answer == IDYES) {
    *destination = HistoryDestinationName(ctx, source_id);
    return true;
  }
  destination->clear();
  return false;
}

int MakeRecipientsFromHistory(MailContext& ctx, int mail_id, int source_id, std::string* error) {
  // The conditions are copied first, then the list is written, and the row is marked last.
  if (!CopyConditions(ctx, ECTYPE_MAIL, source_id, mail_id)) return Fail(error, kConditionsFailed);

  std::vector<int> ids;
  {
    HistoryListViewer history;
    if (!LoadHistory(ctx, history, source_id)) return Fail(error, kListFailed);
    if (history.GetCustomerIDList(ids, 1, 1) != 0) return Fail(error, kListFailed);
  }
  RecipientList target(ctx);
  // Clears any recipients the mail already had, then writes only the ids taken from the history.
  if (!target.Bound() || target.Open(ERTYPE_MAIL, mail_id) != 0 ||
      target.Detail().ALLRemoveDBID() != 0 || target.Detail().SetDBIDFromCListInt(ids, 0, 0) != 0 ||
      target.Detail().WriteAllOnMemoryDBIDToFileCompel() != 0) {
    return Fail(error, kListFailed);
  }

  // The 'Y' letter makes RefreshRecipientsIfStale leave this mail alone from then on.
  if (!MarkRow(ctx, mail_id, 'Y', false)) return Fail(error, kRowFailed);
  return 0;
}

int MakeRecipientsFromAddressList(MailContext& ctx, int mail_id, int list_id, bool html,
                                  std::string* error) {
  if (!CopyConditions(ctx, ECTYPE_EXTRACT, list_id, mail_id)) return Fail(error, kConditionsFailed);

  RecipientList members(ctx);
  std::vector<int> ids;
  if (!members.Bound() || members.Open(ERTYPE_EXTRACT, list_id) != 0 || members.Load(&ids) != 0) {
    return Fail(error, kListFailed);
  }
  ExtractResultDetail& target = members.Detail();

  std::vector<int> drop;
  // For an HTML mail, members whose address is not TERM_NORMAL are dropped.
  if (html) {
    // An HTML mail goes to ordinary mail addresses only.
    for (int id : ids) {
      std::string address;
      ctx.db->GetOneCustomerDataPinPoint(address, kElementEMail, id);
      if (CVelEmail::GetTermTypeFromMailAddr(address.c_str()) != TERM_NORMAL) drop.push_back(id);
    }
  }
  {
    HistoryListViewer history;
    if (!LoadHistory(ctx, history, mail_id)) return Fail(error, kListFailed);
    for (int id : ids) {
      // A member is kept when the verdict is 0 or -4; any other verdict drops it.
      const int verdict = history.CheckRetrySendOK(id, 0);
      if (verdict != 0 && verdict != -4) drop.push_back(id);
    }
  }
  // RemoveDBIDs is called only when something was dropped, and a negative result fails.
  if (!drop.empty() && target.RemoveDBIDs(drop) < 0) return Fail(error, kListFailed);
  // The address list's members are retargeted to the mail, so this write goes to the mail's list
  // and leaves the address list as it was.
  if (target.SetTypeAndID(ERTYPE_MAIL, mail_id) != 0 ||
      target.WriteAllOnMemoryDBIDToFileCompel() != 0) {
    return Fail(error, kListFailed);
  }

  // The address date takes the row's renewal date, so a later customer change can still make the
  // list stale.
  if (!MarkRow(ctx, mail_id, 'N', true)) return Fail(error, kRowFailed);
  return 0;
}

int RefreshRecipientsIfStale(MailContext& ctx, int mail_id, int option_index, UserPrompt& prompts) {
  MailListViewer& list = *ctx.list;
  const std::string flags = list.GetMailListElement(mail_id, MAILLIST_FLAGS);
  if (!flags.empty() && flags[0] == 'Y') return 1;  // made from a history: never refreshed here

  char changed[32] = {0};
  // The customer file of the open environment: root, then environment name, then DB/database.dat.
  const std::string database = ctx.env->GetEnvRoot() + ctx.env->GetEnvName() + "/DB/database.dat";
  if (!GetFileStat_LastRenewalDate(database.c_str(), changed)) {
    prompts.MessageBox("個人情報ファイルの最終更新日時取得に失敗しました", "個人情報ﾌｧｲﾙ情報取得失敗",
                       MB_OK | MB_ICONWARNING);
    return -1;
  }
  // Compared as strings: when the row's date is not earlier than the file's change time, the
  // recipients count as up to date. An empty address date is earlier than any change time, so such
  // a row is always refreshed.
  if (!(list.GetMailListElement(mail_id, MAILLIST_ADDRESSDATE) < std::string(changed))) return 1;

  // Checked only once a refresh is needed, so a mail that is up to date is not refused while it is
  // being sent.
  if (MailIsBeingSent(list, mail_id)) {
    TellMailBeingSent(prompts, mail_id, "宛先の更新");
    return -1;
  }
  std::string ask_not;
  // Asks unless the option can be read and is exactly "Y"; missing options or a failed read also
  // lead to the question.
  if (ctx.options == nullptr || ctx.options->GetSODataFromMemoryPinPoint(option_index, ask_not) < 0 ||
      ask_not != "Y") {
    char text[512];
    std::snprintf(text, sizeof text,
                  "個人情報の更新が確認されました\r\n個人情報の更新内容に合わせて、メールID[%d]の宛先"
                  "を最新の状態に更新します\r\nよろしいですか？\r\n\r\n（ヒント：この確認メッセージを"
                  "無くしたい場合は、システム設定で設定をしてください）",
                  mail_id);
    if (prompts.MessageBox(text, "宛先を最新状態にします", MB_YESNO | MB_ICONQUESTION) != IDYES) {
      // Nothing has been changed at this point, so No leaves the list and the row as they were.
      return 0;
    }
  }

  RecipientList target(ctx);
  const int bound = target.Open(ERTYPE_MAIL, mail_id);
  if (bound != 0) {
    // Shown without a caption, with the text chosen by BindRefusalText.
    prompts.MessageBox(BindRefusalText(bound), nullptr, MB_OK);
    return -1;
  }
  // A failure here returns -1 without a further box from this function.
  if (ExtractIntoList(ctx, ECTYPE_MAIL, mail_id, target, prompts) < 0) return -1;

  char now[32] = {0};
  GetNowDateTime(now);
  // Stamping the current time makes the next call find the list up to date until the customer file
  // changes again.
  if (list.CorrectMailListPinPoint(now, mail_id, MAILLIST_ADDRESSDATE) != 1 ||
      list.WriteAllMailListToFile() != 1) {
    prompts.MessageBox(list.GetErrMsg().GetLastMsg(), ExtractRunFailedCaption(),
                       MB_OK | MB_ICONWARNING);
    return -1;
  }
  char done[128];
  std::snprintf(done, sizeof done, "メールID[%d]の宛先を最新の状態にしました", mail_id);
  prompts.MessageBox(done, "宛先を最新にしました", MB_OK | MB_ICONINFORMATION);
  return 1;
}
