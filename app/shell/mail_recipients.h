// The recipients of a mail, set up when the mail is saved: from the send
// history of the mail it was copied from, from an address list chosen in the
// editor, or by running the mail's own conditions again when the customer
// file has changed since its recipients were made.
//
// A mail's recipients are its recipient list (MAIL/<id>/meli<id>.dat) plus a
// copy of the conditions they came from (MAIL/<id>/merd<id>.dat). The list
// and the conditions are written before the mail-list row's flags and dates,
// so a failure between the two never leaves a row that claims recipients the
// list does not hold.
//
// The objects of the open environment are borrowed. Lock order: the history
// before the customer table, as everywhere.
#pragma once

#include <string>

class CDatabaseEdit;
class EnvManager;
class MailListViewer;
class SystemOption;
class UserPrompt;

// The objects of the open environment a mail operation needs.
struct MailContext {
  EnvManager* env = nullptr;
  SystemOption* options = nullptr;
  CDatabaseEdit* db = nullptr;
  MailListViewer* list = nullptr;
};

// True when the mail's row is in state "A" (a send run works on it).
bool MailIsBeingSent(MailListViewer& list, int mail_id);
// The refusal shown for a mail being sent; `what` says what was refused
// ("保存", "宛先の更新", "送信予約").
void TellMailBeingSent(UserPrompt& prompts, int mail_id, const char* what);

// The question of a copied mail: Yes gives the source's destination name
// followed by "(メールID%dの履歴から生成)"; No the empty name (the user must
// choose an address list). Returns true for Yes.
bool AskUseCopyHistory(MailContext& ctx, int source_id, UserPrompt& prompts,
                       std::string* destination);
// The destination name of a mail whose recipients come from the history of
// `source_id`.
std::string HistoryDestinationName(MailContext& ctx, int source_id);

// Recipients of `mail_id` from the delivered ("C"), still existing and live
// customers of the history of `source_id`; the conditions of the source are
// copied; the row's flags letter [0] becomes "Y". 0, or -1 with *error set
// to the text to show (caption "予期せぬエラー").
int MakeRecipientsFromHistory(MailContext& ctx, int mail_id, int source_id, std::string* error);

// Recipients of `mail_id` from the members of address list `list_id`: an
// HTML mail drops mobile addresses; members the mail's history does not let
// be sent again are dropped; the conditions of the list are copied; the
// row's address date becomes its renewal date and flags letter [0] "N".
// 0, or -1 with *error set (caption "予期せぬエラー").
int MakeRecipientsFromAddressList(MailContext& ctx, int mail_id, int list_id, bool html,
                                  std::string* error);

// Brings the recipients of `mail_id` up to date when the customer file is
// newer than they are (and they were not made from a history): asks unless
// option `option_index` is "Y" (11 when a mail is edited, 12 when it is set
// for sending), runs the mail's conditions again and stamps the row.
// 1 up to date (refreshed or nothing to do); 0 the user said No; -1 failed
// (told to the user).
int RefreshRecipientsIfStale(MailContext& ctx, int mail_id, int option_index, UserPrompt& prompts);

// The caption of the failures of the first two paths.
const char* RecipientErrorCaption();
