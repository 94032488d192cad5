/*
 * Turns condition text into extraction conditions and back, creates address lists, replaces and
 * reads their condition sets, and runs an extraction into a list or a mail. Condition sets are
 * loaded into an ExtractAction through BindConditions, rewritten in memory by FillConditions and
 * then written to file, while ExtractListViewer keeps the catalogue of list IDs and names. A new
 * list gets its ID and its conditions file before its catalogue entry is inserted and written.
 * RunExtraction asks the user first, opens the target RecipientList, fills it through
 * ExtractIntoList and, for a mail, stamps the list record.
 */
#include "shell/address_list_service.h"

#include <cstdlib>

#include "customers/database_edit.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_run.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/user_prompt.h"
#include "shell/recipient_list.h"
#include "storage/date_utils.h"

namespace {

// Accepts only a whole decimal text within ±1,000,000, so "12x" fails because `end` stops at 'x'.
// The empty check is needed because strtol would leave `end` on the terminator and report 0.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The bound keeps the value within int range before the cast.
  if (*end != '\0' || v < -1000000 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

// The element named by `text`: its number, or its display name.
int ElementOf(const std::string& text, CDatabaseEdit& db) {
  int n = -1;
  // A numeric text is only ever an element number: an out-of-range number gives -1 without trying
  // the name lookup.
  if (ParseInt(text, &n)) return (n >= 0 && n < kCustomerElementNumber) ? n : -1;
  std::vector<DB_Element_Info> info;
  // Name lookup: the first entry whose name equals the text gives the element; a failed info call
  // or no match gives -1.
  if (db.Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1')) < 0) return -1;
  for (const DB_Element_Info& i : info) {
    if (i.name == text) return i.element;
  }
  return -1;
}

// Puts `conditions` into the set in memory (all others unused).
bool FillConditions(ExtractAction& action, const std::vector<TabCondition>& conditions,
                    std::string* error) {
  // next[tab] is the slot that the next condition of that tab goes into.
  int next[kExtractTabCount] = {0, 0, 0};
  const OneExtractCondition unused;
  // Every slot is reset first, so conditions already bound from an existing set do not survive a
  // replace.
  for (int tab = 0; tab < kExtractTabCount; ++tab) {
    for (int con = 0; con < kExtractConditionCount; ++con) {
      OneExtractCondition c = unused;
      action.SetExtractConditionFromStructToMemory(c, tab, con);
    }
  }
  for (const TabCondition& t : conditions) {
    // The tab check also guards the index into `next`; a tab that already has
    // kExtractConditionCount conditions is refused.
    if (t.tab < 0 || t.tab >= kExtractTabCount || next[t.tab] >= kExtractConditionCount) {
      *error = "一つのタブに設定できる抽出条件は５つまでです";
      return false;
    }
    OneExtractCondition c = t.condition;
    // Conditions take the slots of their tab in the order given; the copy is needed because the
    // setter takes a non-const reference.
    if (action.SetExtractConditionFromStructToMemory(c, t.tab, next[t.tab]++) != 0) {
      *error = action.GetErrMsg().GetLastMsg();
      return false;
    }
  }
  return true;
}

}  // namespace

// The error is preset to the format message, so every bare `return false` reports it; it is
// cleared only on success. Only the first three colons split, e.g. "0:3:R:100:200" gives parts
// {"0","3","R"} and rest "100:200", so FROM "100" and TO "200".
bool ParseCondition(const std::string& spec, CDatabaseEdit& db, TabCondition* out,
                    std::string* error) {
  *error = "抽出条件の形式が正しくありません（TAB:ELEMENT:E:VALUE[,VALUE] または TAB:ELEMENT:R:FROM:TO）";
  std::vector<std::string> parts;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t colon = spec.find(':', start);
    if (colon == std::string::npos) return false;
    parts.push_back(spec.substr(start, colon - start));
    start = colon + 1;
  }
  const std::string rest = spec.substr(start);
  TabCondition t;
  if (!ParseInt(parts[0], &t.tab) || t.tab < 0 || t.tab >= kExtractTabCount) return false;
  t.condition.element = ElementOf(parts[1], db);
  if (t.condition.element < 0) {
    *error = "抽出条件の項目が正しくありません：" + parts[1];
    return false;
  }
  std::string kind = parts[2];
  // A leading '!' is stripped and turns the equal or range flag to "N".
  const bool negated = !kind.empty() && kind[0] == '!';
  if (negated) kind = kind.substr(1);
  if (kind == "E") {
    t.condition.kind = "E";
    t.condition.equalFlag = negated ? "N" : "Y";
    ExtractAction splitter;
    splitter.DivideExtractCsv(rest, t.condition.values);
  } else if (kind == "R") {
    t.condition.kind = "R";
    t.condition.rangeFlag = negated ? "N" : "Y";
    // ".." is looked for first, so "0:5:R:10:00..12:00" gives FROM "10:00" and TO "12:00"; with
    // neither separator the spec fails.
    size_t sep = rest.find("..");
    size_t skip = 2;
    if (sep == std::string::npos) {
      sep = rest.find(':');
      skip = 1;
    }
    if (sep == std::string::npos) return false;
    t.condition.rangeFrom = rest.substr(0, sep);
    t.condition.rangeTo = rest.substr(sep + skip);
  } else {
    return false;
  }
  error->clear();
  *out = t;
  return true;
}

std::string FormatCondition(int tab, const OneExtractCondition& c) {
  // Any kind other than "R" is written as an equality test. The element is written as its number,
  // so ParseCondition reads it back by the numeric path.
  std::string kind = (c.kind == "R" ? (c.rangeFlag == "N" ? "!R" : "R") : (c.equalFlag == "N" ? "!E" : "E"));
  std::string text = std::to_string(tab) + ":" + std::to_string(c.element) + ":" + kind + ":";
  if (c.kind == "R") return text + c.rangeFrom + ":" + c.rangeTo;
  for (size_t i = 0; i < c.values.size(); ++i) text += (i ? "," : "") + c.values[i];
  return text;
}

int CreateAddressList(MailContext& ctx, const std::string& name,
                      const std::vector<TabCondition>& conditions, std::string* error) {
  if (name.empty()) {
    *error = "宛先名称を入力してください";
    return -1;
  }
  ExtractListViewer catalogue;
  if (catalogue.SetEnvManager(ctx.env) != 1) {
    *error = catalogue.GetErrMsg().GetLastMsg();
    return -1;
  }
  ExtractAction action;
  if (!BindConditions(ctx, action, ECTYPE_EXTRACT, -1) ||
      !FillConditions(action, conditions, error)) {
    // FillConditions sets its own message; when BindConditions fails, the action's last message is
    // used.
    if (error->empty()) *error = action.GetErrMsg().GetLastMsg();
    return -1;
  }
  // The ID is taken before anything is written; the conditions file for it is written before the
  // catalogue entry.
  const int id = catalogue.GetNewExtractID();
  if (id < 0) {
    *error = catalogue.GetErrMsg().GetLastMsg();
    return -1;
  }
  if (action.WriteAllExtractConditionOnMemoryToFileNew(id) != 0) {
    *error = action.GetErrMsg().GetLastMsg();
    return -1;
  }
  ExtractViewData data;
  data.extractId = id;
  data.extractName = name;
  if (catalogue.InsertExtractList(data) != 1 || catalogue.WriteAllExtractListToFile() != 1) {
    *error = catalogue.GetErrMsg().GetLastMsg();
    return -1;
  }
  return id;
}

int ReplaceAddressListConditions(MailContext& ctx, int list_id,
                                 const std::vector<TabCondition>& conditions, std::string* error) {
  ExtractListViewer catalogue;
  // A list ID that has no catalogue row is refused before any condition is touched; the list's
  // name is left unchanged.
  if (catalogue.SetEnvManager(ctx.env) != 1 || catalogue.ExtractID2RowNumber(list_id) < 0) {
    *error = "選択された宛先IDは存在しません";
    return -1;
  }
  ExtractAction action;
  if (!BindConditions(ctx, action, ECTYPE_EXTRACT, list_id)) {
    *error = action.GetErrMsg().GetLastMsg();
    return -1;
  }
  // Cleared so that a FillConditions failure carries only its own message.
  error->clear();
  if (!FillConditions(action, conditions, error)) return -1;
  if (action.WriteAllExtractConditionOnMemoryToFileCompel() != 0) {
    *error = action.GetErrMsg().GetLastMsg();
    return -1;
  }
  return 0;
}

int ReadConditions(MailContext& ctx, ECTYPE type, int id, std::vector<TabCondition>* out,
                   std::string* error) {
  // Cleared first, so a failed bind leaves `out` empty.
  out->clear();
  ExtractAction action;
  if (!BindConditions(ctx, action, type, id)) {
    *error = action.GetErrMsg().GetLastMsg();
    return -1;
  }
  for (int tab = 0; tab < kExtractTabCount; ++tab) {
    for (int con = 0; con < kExtractConditionCount; ++con) {
      TabCondition t;
      t.tab = tab;
      if (action.GetExtractConditionFromMemoryToStruct(t.condition, tab, con) == 0 &&
          t.condition.element >= 0) {
        out->push_back(t);
      }
    }
  }
  return 0;
}

int RunExtraction(MailContext& ctx, ECTYPE type, int id, UserPrompt& prompts, int* count) {
  const unsigned kWarn = MB_OK | MB_ICONWARNING;
  if (type == ECTYPE_MAIL) {
    // A mail that is being sent is refused with a message and the result -1.
    if (MailIsBeingSent(*ctx.list, id)) {
      TellMailBeingSent(prompts, id, "宛先の抽出");
      return -1;
    }
    const std::string flags = ctx.list->GetMailListElement(id, MAILLIST_FLAGS);
    // A 'Y' first flag adds a warning before the usual confirmation; any answer other than yes
    // returns 0 as a cancel.
    if (!flags.empty() && flags[0] == 'Y' &&
        prompts.MessageBox(CopiedDestinationWarning(), CopiedDestinationCaption(),
                           MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return 0;
    }
  }
  if (prompts.MessageBox(ExtractConfirmMessage(), ExtractConfirmCaption(),
                         MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return 0;
  }

  RecipientList target(ctx);
  if (target.Open(type == ECTYPE_MAIL ? ERTYPE_MAIL : ERTYPE_EXTRACT, id) != 0) {
    prompts.MessageBox(target.Detail().GetErrMsg().GetLastMsg(), ExtractRunFailedCaption(), kWarn);
    return -1;
  }
  const int n = ExtractIntoList(ctx, type, id, target, prompts);
  if (n < 0) return -1;
  if (type == ECTYPE_MAIL) {
    // The recipients are now made by conditions and as new as the customers.
    char now[32] = {0};
    GetNowDateTime(now);
    std::string flags = ctx.list->GetMailListElement(id, MAILLIST_FLAGS);
    // An empty flag string becomes "N" so the write to flags[0] stays in bounds; the other flag
    // characters are kept.
    if (flags.empty()) flags = "N";
    flags[0] = 'N';
    // The time and the flags are staged in the list's temp record, committed with CorrectMailList
    // and written to file with the whole list.
    ctx.list->FormatTemp(id);
    ctx.list->SetNewElementToTemp(now, MAILLIST_ADDRESSDATE);
    ctx.list->SetNewElementToTemp(flags.c_str(), MAILLIST_FLAGS);
    if (ctx.list->CorrectMailList(id) != 1 || ctx.list->WriteAllMailListToFile() != 1) {
      prompts.MessageBox(ctx.list->GetErrMsg().GetLastMsg(), ExtractRunFailedCaption(), kWarn);
      return -1;
    }
  }
  // `count` is set only when the extraction succeeds.
  if (count != nullptr) *count = n;
  prompts.MessageBox(ExtractCountMessage(n).c_str(), ExtractCountCaption(), MB_OK | MB_ICONINFORMATION);
  return 1;
}
