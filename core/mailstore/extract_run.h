// The extraction run: fills a recipient list from a condition set.
//
// The conditions of one tab narrow all live customers down one after
// another (AND); the results of the used tabs are added together (OR) and
// sorted by customer ID when more than one tab was used; with no tab in use
// every live customer is taken. Customers that refuse direct mail (element
// 21 "N") are never taken. For a mail two filters follow: an HTML mail goes
// to ordinary mail addresses only, and a customer stays only while the
// resend rule of the mail's history allows it (HistoryListViewer::
// CheckRetrySendOK gives 0, or -4 for a customer without a record).
//
// The program runs this on a worker thread behind its progress window,
// after its confirmations; the run itself asks nothing and shows nothing.
// The target list is changed in memory; the caller writes it.
#pragma once

#include <string>

class ExtractAction;
class ExtractResultDetail;
class HistoryListViewer;
class MailListViewer;

// What went wrong, in the words and with the caption the user is shown.
struct ExtractRunError {
  std::string text;
  std::string caption;
};

// `action` holds the loaded condition set; `target` is bound to the same
// owner. For a mail (ECTYPE_MAIL) `history` must be bound to the
// environment, options, database and mail list, and `list` is the mail
// list; both may be null for an address list. Returns the number of
// recipients (the "抽出件数" shown to the user), or -1 with `error` filled.
int ExecuteExtraction(ExtractAction& action, ExtractResultDetail& target,
                      HistoryListViewer* history, MailListViewer* list,
                      ExtractRunError* error = nullptr);

// The texts the program shows around a run.
std::string ExtractCountMessage(int count);   // "抽出件数は%d件でした"
const char* ExtractCountCaption();            // "抽出件数"
const char* ExtractConfirmMessage();          // the confirmation before a run
const char* ExtractConfirmCaption();          // "抽出実行の確認"
const char* CopiedDestinationWarning();       // before re-extracting a copied mail
const char* CopiedDestinationCaption();       // "特殊宛先変更確認"
