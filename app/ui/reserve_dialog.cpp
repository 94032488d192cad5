/*
 * Lets the user pick a send time for one mail and reserves it through ReserveMail. The editor
 * starts at the mail's stored reserved time when that is valid and still ahead of the program
 * clock, otherwise at the current time. OK calls Reserve, which closes the dialog only on
 * RESERVE_DONE; any other result leaves it open, so the user can choose another time or cancel.
 */
#include "reserve_dialog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "mail_editor.h"
#include "mailstore/mail_list_viewer.h"
#include "shell/clock.h"
#include "shell/mail_reserve.h"
#include "shell/prompts.h"
#include "sjis.h"

ReserveDialog::ReserveDialog(const MailContext& ctx, Prompts& prompts, int mail_id, QWidget* parent)
    : QDialog(parent), ctx_(ctx), prompts_(prompts), mail_id_(mail_id), time_(new QDateTimeEdit(this)) {
  setObjectName(QStringLiteral("reserveDialog"));
  setWindowTitle(QStringLiteral("送信予約"));
  // Without a mail list the title is empty and the label shows only the id.
  const QString title = ctx_.list != nullptr ? FromSjis(ctx_.list->GetMailListElement(mail_id, MAILLIST_TITLE)) : QString();
  auto* label = new QLabel(QStringLiteral("メールID[%1] %2\n送信する日時を指定してください（10分単位に切り上げます）")
                               .arg(mail_id)
                               .arg(title),
                           this);
  time_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm"));
  time_->setCalendarPopup(true);
  // The mail's current reserved time when it is in the future, else now.
  DateTime start = ProgramClock().Now();
  if (ctx_.list != nullptr) {
    MailViewData row;
    // Only a lookup returning 1 counts; SecondsSince must be positive, so a reserved time that is
    // not later than now falls back to now.
    if (ctx_.list->GetOneMailViewData(mail_id, row) == 1 && row.reserveDate.IsValid() &&
        row.reserveDate.SecondsSince(start) > 0) {
      start = row.reserveDate;
    }
  }
  time_->setDateTime(ToQDateTime(start));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Reserve(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(time_);
  layout->addWidget(buttons);
}

int ReserveDialog::Reserve() {
  // Uses ProgramClock like the constructor, so the starting value and the shell's check work from
  // the same clock; reserved_ is written by ReserveMail.
  const int result = ReserveMail(ctx_, mail_id_, ToDateTime(time_->dateTime()), ProgramClock(), prompts_, &reserved_);
  if (result == RESERVE_DONE) accept();
  return result;
}
