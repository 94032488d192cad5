// Address lists ("宛先"): named, reusable sets of extraction conditions and
// the customers they selected, and extraction into an address list or into a
// mail.
//
// A new list's conditions are written before its catalogue entry, so the
// catalogue never names a list without conditions. Extracting into a mail
// that is being sent is refused.
#pragma once

#include <string>
#include <vector>

#include "mailstore/extract_action.h"
#include "shell/mail_recipients.h"

class ProgressSink;

// One condition with the tab (0-2) it belongs to.
struct TabCondition {
  int tab = 0;
  OneExtractCondition condition;
};

// Parses "TAB:ELEMENT:E:VALUE[,VALUE...]" (value test) or
// "TAB:ELEMENT:R:FROM:TO" (range test; FROM..TO also separates the bounds,
// for bounds that hold a colon). The kind may be written "!E" or "!R" for
// "must not match" / "outside". TAB is 0-2; ELEMENT is the element's number
// or its display name (extra attributes by their defined names). False with
// *error (Shift-JIS) for anything else.
bool ParseCondition(const std::string& spec, CDatabaseEdit& db, TabCondition* out,
                    std::string* error);

// The condition as the text ParseCondition reads.
std::string FormatCondition(int tab, const OneExtractCondition& c);

// Creates an address list named `name` with `conditions` (at most five per
// tab, in the order given). The new ID, or -1 with *error set.
int CreateAddressList(MailContext& ctx, const std::string& name,
                      const std::vector<TabCondition>& conditions, std::string* error);

// Replaces the conditions of address list `list_id`. 0, or -1 with *error.
int ReplaceAddressListConditions(MailContext& ctx, int list_id,
                                 const std::vector<TabCondition>& conditions, std::string* error);

// Reads the used conditions of a condition set. 0, or -1 with *error.
int ReadConditions(MailContext& ctx, ECTYPE type, int id, std::vector<TabCondition>* out,
                   std::string* error);

// Runs the extraction of an address list (ECTYPE_EXTRACT) or a mail
// (ECTYPE_MAIL) after the confirmation (and, for a mail whose recipients
// came from a history, the warning), writes the result, tells the count; a
// mail is stamped with the extraction time. 1 done (*count receives the
// number extracted), 0 cancelled, -1 failed (told to the user).
int RunExtraction(MailContext& ctx, ECTYPE type, int id, UserPrompt& prompts, int* count);
