// Saving a mail from the text-mail or HTML-mail editor (or the command
// line): the text checks, then the mail's texts, then its recipients.
//
// A mail that a send run is working on (state "A") is refused untouched.
#pragma once

#include "platform/date_time.h"
#include "shell/mail_recipients.h"
#include "shell/mail_text_checks.h"

struct MailSaveRequest {
  MailDraft draft;          // texts, HTML flag, destination name
  std::string html_body;    // an HTML mail's HTML text (draft.bodies[0] is its plain text)
  int mail_id = -1;         // the mail being edited; -1 a new mail
  DateTime reserve_date;    // invalid: keep the mail's (a new mail: now, rounded up)
  int copy_source = -1;     // the editor was opened as a copy of this mail
  int address_list = -1;    // the address list chosen as the destination in this editing
};

enum MailSaveResult {
  MAILSAVE_SAVED = 1,
  MAILSAVE_STOPPED = 0,   // a check or the user stopped it; nothing written
  MAILSAVE_FAILED = -1,   // told to the user
};

// Runs the checks, stores the mail (a new one gets its ID, returned in
// *mail_id), then sets up its recipients: from the copy source's history
// when no address list was chosen, from the chosen address list, or a
// refresh when the customer file changed since they were made (option 11).
// The texts may have been changed by the checks (wrapped lines).
int SaveMail(MailContext& ctx, MailSaveRequest& request, UserPrompt& prompts, int* mail_id);
