// ReserveDialog: the date-time chooser of "送信予約" for one mail. OK
// reserves through the shell (which rounds the time up to the next ten
// minutes, refuses a past time, a mail being sent or one without
// recipients, and may bring the recipients up to date first).
#pragma once

#include <QDialog>

#include "platform/date_time.h"
#include "shell/mail_recipients.h"

class Prompts;
class QDateTimeEdit;

class ReserveDialog : public QDialog {
  Q_OBJECT

 public:
  ReserveDialog(const MailContext& ctx, Prompts& prompts, int mail_id, QWidget* parent = nullptr);

  QDateTimeEdit* TimeEdit() const { return time_; }
  // Reserves for the chosen time; the shell's result (RESERVE_DONE, ...).
  // The dialog closes on RESERVE_DONE.
  int Reserve();
  // The time the mail was reserved for (after RESERVE_DONE).
  DateTime Reserved() const { return reserved_; }

 private:
  MailContext ctx_;
  Prompts& prompts_;
  int mail_id_;
  QDateTimeEdit* time_;
  DateTime reserved_;
};
