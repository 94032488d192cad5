/*
 * Binds extraction and recipient-list objects to the objects of an open environment and runs one
 * extraction into a recipient list. BindConditions stops at the first refusal, while BindHistory
 * and the RecipientList constructor try every binding and combine the results. ExtractIntoList
 * binds the conditions, runs ExecuteExtraction, then writes the list to its file, showing a
 * warning box and returning -1 at each failure.
 */
#include "shell/recipient_list.h"

#include "mailstore/extract_run.h"
#include "mailstore/history_list_viewer.h"
#include "platform/user_prompt.h"

bool BindConditions(MailContext& ctx, ExtractAction& action, ECTYPE type, int id) {
  // && short-circuits, so no setter runs after a refusal and GetErrMsg holds the first refusal's
  // text; the two Set* binders succeed with 1, the type and load steps with 0.
  return action.SetEnvManager(ctx.env) == 1 && action.SetDatabaseEdit(ctx.db) == 1 &&
         action.SetTypeAndID(type, id) == 0 && action.GetExtractConditionFromFileToMemory() == 0;
}

bool BindHistory(MailContext& ctx, HistoryListViewer& history) {
  // Each is bound even when one before it was refused.
  const bool env = history.SetEnvManager(ctx.env) == 1;
  const bool options = history.SetSystemOption(ctx.options) == 1;
  const bool db = history.SetDatabaseEdit(ctx.db) == 1;
  const bool list = history.SetMailListViewer(ctx.list) == 1;
  return env && options && db && list;
}

RecipientList::RecipientList(MailContext& ctx) {
  const bool catalogue = catalogue_.SetEnvManager(ctx.env) == 1;
  const bool env = detail_.SetEnvManager(ctx.env) == 1;
  const bool list = detail_.SetMailListViewer(ctx.list) == 1;
  const bool extract = detail_.SetExtractListViewer(&catalogue_) == 1;
  const bool db = detail_.SetDatabaseEdit(ctx.db) == 1;
  bound_ = catalogue && env && list && extract && db;
}

int RecipientList::Load(std::vector<int>* ids) {
  ids->clear();
  const int loaded = detail_.GetDBIDListFromFileToMemory();
  // -32 from the load is taken as an empty file and still goes on to the read; any other non-zero
  // load result is returned as it is.
  if (loaded != 0 && loaded != -32) return loaded;
  return detail_.GetDBIDToCListInt(*ids, 0);
}

const char* ExtractRunFailedCaption() { return "抽出実行エラー"; }

int ExtractIntoList(MailContext& ctx, ECTYPE type, int id, RecipientList& target,
                    UserPrompt& prompts) {
  const char* const kCaption = ExtractRunFailedCaption();
  const unsigned kWarn = MB_OK | MB_ICONWARNING;
  ExtractAction action;
  if (!BindConditions(ctx, action, type, id)) {
    prompts.MessageBox(action.GetErrMsg().GetLastMsg(), kCaption, kWarn);
    return -1;
  }
  HistoryListViewer history;
  // The result is ignored: a history that refused a binding is still passed to a mail run.
  BindHistory(ctx, history);
  ExtractRunError run_error;
  // Only a mail run gets the history; every other type passes nullptr.
  const int n = ExecuteExtraction(action, target.Detail(), type == ECTYPE_MAIL ? &history : nullptr,
                                  ctx.list, &run_error);
  if (n < 0) {
    prompts.MessageBox(run_error.text.c_str(), run_error.caption.c_str(), kWarn);
    return -1;
  }
  // The write follows a successful run; if it fails, -1 is returned even though n entries were
  // extracted.
  if (target.Detail().WriteAllOnMemoryDBIDToFileCompel() != 0) {
    prompts.MessageBox("宛先の保存に失敗しました", kCaption, kWarn);
    return -1;
  }
  return n;
}
