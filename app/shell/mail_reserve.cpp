/*
 * Moves a mail's row in the mail list between draft and waiting-to-send. ReserveMail reads the
 * row's state and refuses missing, deleted or in-flight mails and invalid or past times. It then
 * brings stale recipients up to date and requires at least one recipient, and finally rewrites the
 * row through the viewer's temp row and saves the whole list file. UnreserveMail resets a waiting
 * or resend row to draft in place.
 */
#include "shell/mail_reserve.h"

#include <cstdio>
#include <string>

#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "platform/user_prompt.h"
#include "shell/clock.h"
#include "shell/recipient_list.h"
#include "storage/date_utils.h"

namespace {

constexpr const char* kCaption = "送信予約";

// Shows `text` in a warning box under kCaption and yields RESERVE_REFUSED, so each refusal is a
// single return.
int Refuse(UserPrompt& prompts, const std::string& text) {
  prompts.MessageBox(text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
  return RESERVE_REFUSED;
}

std::string WithId(const char* format, int mail_id) {
  char text[256];
  std::snprintf(text, sizeof text, format, mail_id);
  return text;
}

// The number of recipients still pending in the mail's list; 0 when it has
// none or no list at all.
int PendingRecipients(MailContext& ctx, int mail_id) {
  RecipientList target(ctx);
  std::vector<int> ids;
  // A failed Open or Load counts as no recipients, so a mail whose list cannot be read is refused
  // rather than reserved.
  if (target.Open(ERTYPE_MAIL, mail_id) != 0 || target.Load(&ids) != 0) return 0;
  return static_cast<int>(ids.size());
}

}  // namespace

int ReserveMail(MailContext& ctx, int mail_id, DateTime when, Clock& clock, UserPrompt& prompts,
                DateTime* reserved) {
  MailListViewer& list = *ctx.list;
  const std::string state = list.GetMailListElement(mail_id, MAILLIST_STATE);
  // An empty state and a deleted state are both treated as a mail that is not in the list.
  if (state.empty() || state == kMailStateDeleted) {
    return Refuse(prompts, WithId("メールID[%d]はメール一覧に存在しません", mail_id));
  }
  if (state == kMailStateSending) {
    TellMailBeingSent(prompts, mail_id, "送信予約");
    return RESERVE_REFUSED;
  }
  if (!when.IsValid()) return Refuse(prompts, "送信予約の日時が正しくありません");
  // Rounding comes before the past check. With the clock at 07:08:09, a request for 07:05 becomes
  // 07:10 and is accepted.
  AdjustTime(when);
  if (when < clock.Now()) {
    return Refuse(prompts, "過去の日時に送信予約することはできません\r\n日時を確認してください");
  }

  // A result of 0 means the user declined the refresh, so the function returns without a box. A
  // negative result has already been reported.
  const int refreshed = RefreshRecipientsIfStale(ctx, mail_id, 12, prompts);
  if (refreshed == 0) return RESERVE_CANCELLED;
  if (refreshed < 0) return RESERVE_REFUSED;
  // Counted after the refresh, so a refresh that empties the list is caught here.
  if (PendingRecipients(ctx, mail_id) == 0) {
    return Refuse(prompts, WithId("メールID[%d]には送信先がありません\r\n宛先を設定してから送信予約してください", mail_id));
  }

  char date[32] = {0};
  Convert_COleDateTime2DateData(when, date);
  // State W and the date are set in the temp row, CorrectMailList copies it over the mail's row,
  // and the file is written. The chain stops at the first step not returning 1.
  if (list.FormatTemp(mail_id) != 1 || list.SetNewElementToTemp(kMailStateWaiting, MAILLIST_STATE) != 1 ||
      list.SetNewElementToTemp(date, MAILLIST_RESERVEDATE) != 1 || list.CorrectMailList(mail_id) != 1 ||
      list.WriteAllMailListToFile() != 1) {
    return Refuse(prompts, list.GetErrMsg().GetLastMsg());
  }
  // Receives the rounded time, not the one passed in.
  if (reserved != nullptr) *reserved = when;
  return RESERVE_DONE;
}

int UnreserveMail(MailContext& ctx, int mail_id, UserPrompt& prompts) {
  MailListViewer& list = *ctx.list;
  const std::string state = list.GetMailListElement(mail_id, MAILLIST_STATE);
  // Only W and R rows can be taken back. The reserved date stays in the row.
  if (state != kMailStateWaiting && state != kMailStateResend) {
    return Refuse(prompts, WithId("メールID[%d]は送信待ちではありません", mail_id));
  }
  if (list.CorrectMailListPinPoint(kMailStateDraft, mail_id, MAILLIST_STATE) != 1 ||
      list.WriteAllMailListToFile() != 1) {
    return Refuse(prompts, list.GetErrMsg().GetLastMsg());
  }
  return RESERVE_DONE;
}
