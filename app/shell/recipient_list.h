// A mail's recipient list or an address list's members, bound to the
// objects of the open environment, and the extraction run that fills one
// from its owner's conditions and writes it.
//
// The binding and the run are the same wherever recipients are made, kept
// or counted; the callers keep their own answer to a refused owner.
#pragma once

#include <vector>

#include "mailstore/extract_action.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "shell/mail_recipients.h"

class HistoryListViewer;

// Binds `action` to the environment and the database and loads the
// condition set of (type, id); false on any refusal (text in its
// GetErrMsg()).
bool BindConditions(MailContext& ctx, ExtractAction& action, ECTYPE type, int id);

// Binds `history` to the environment, options, database and mail list;
// false when one was refused.
bool BindHistory(MailContext& ctx, HistoryListViewer& history);

// The list together with the catalogue of address lists it looks its owner
// up in, both bound to the context's objects on construction.
class RecipientList {
 public:
  explicit RecipientList(MailContext& ctx);
  RecipientList(const RecipientList&) = delete;
  RecipientList& operator=(const RecipientList&) = delete;

  // True when every object was taken (those of an open environment are).
  bool Bound() const { return bound_; }
  // Binds the list to its owner: 0, or the refusal of
  // ExtractResultDetail::SetTypeAndID (-1 to -6).
  int Open(ERTYPE type, int id) { return detail_.SetTypeAndID(type, id); }
  // Loads the owner's file and gives its IDs in list order: 0 (an empty
  // file is an empty list), or the negative value of the load or the read.
  int Load(std::vector<int>* ids);
  ExtractResultDetail& Detail() { return detail_; }

 private:
  ExtractListViewer catalogue_;
  ExtractResultDetail detail_;
  bool bound_ = false;
};

// The caption of a failed extraction run.
const char* ExtractRunFailedCaption();

// Runs the conditions of (type, id) into `target`, opened on the same
// owner (a mail's run keeps to its history's resend rule), and writes the
// list. The number extracted, or -1 after telling the user.
int ExtractIntoList(MailContext& ctx, ECTYPE type, int id, RecipientList& target,
                    UserPrompt& prompts);
