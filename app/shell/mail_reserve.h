// Setting a mail for sending at a time, and taking it back.
//
// Reserving is refused for a mail being sent ("A"), a deleted mail, a time in
// the past and a mail without recipients. The time is rounded up to the next
// ten minutes as a mail's reserved time always is; when the customer file
// changed since the recipients were made they are brought up to date first
// (option 12 answers the question); the row becomes "W" with the time.
#pragma once

#include "platform/date_time.h"
#include "shell/mail_recipients.h"

class Clock;

enum MailReserveResult {
  RESERVE_DONE = 1,
  RESERVE_CANCELLED = 0,  // the user said No to the refresh
  RESERVE_REFUSED = -1,   // told to the user
};

// Reserves `mail_id` for `when` (rounded; the rounded time is returned in
// *reserved when not null).
int ReserveMail(MailContext& ctx, int mail_id, DateTime when, Clock& clock, UserPrompt& prompts,
                DateTime* reserved = nullptr);

// Takes a waiting mail ("W" or "R") back to a draft ("D").
int UnreserveMail(MailContext& ctx, int mail_id, UserPrompt& prompts);
