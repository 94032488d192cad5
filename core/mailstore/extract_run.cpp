#include "mailstore/extract_run.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "customers/database_edit.h"
#include "mailstore/extract_action.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/vel_email.h"

namespace {

constexpr const char* kErrorCaption = "抽出実行エラー";
constexpr const char* kListFailed = "送信先リストの作成に失敗しました";
// The wording of the removal failure carries a question mark of its own.
constexpr const char* kRemovalFailed = "送信先リストの作成に失敗しました?";

int Fail(ExtractRunError* error, const std::string& text) {
  if (error != nullptr) {
    error->text = text;
    error->caption = kErrorCaption;
  }
  return -1;
}

}  // namespace

int ExecuteExtraction(ExtractAction& action, ExtractResultDetail& target,
                      HistoryListViewer* history, MailListViewer* list, ExtractRunError* error) {
  // The customer lookups of the tabs run under one lock of the customer
  // table, so that the database's own per-call locking only counts. It is
  // released before the history is consulted: the history takes its own
  // mutex first and the customer table second, and so must everyone.
  auto customers = std::make_unique<CustomerTableLock>();

  if (target.ALLRemoveDBID() < 0) return Fail(error, target.GetErrMsg().GetLastMsg());

  bool used[kExtractTabCount] = {false, false, false};
  bool anyUsed = false;
  for (int tab = 0; tab < kExtractTabCount; ++tab) {
    for (int con = 0; con < kExtractConditionCount; ++con) {
      const int effective =
          action.CheckExtractEffective(static_cast<EC_TAB_NUM>(tab), static_cast<EC_CON_NUM>(con));
      if (effective < 0) return Fail(error, action.GetErrMsg().GetLastMsg());
      if (effective == 1) used[tab] = true;
    }
    anyUsed = anyUsed || used[tab];
  }

  std::vector<int> ids;
  if (!anyUsed) {
    if (target.GetAllDBIDWithoutDeleteFromDBToCListInt(ids) < 0 ||
        target.SetDBIDFromCListInt(ids, 0, 0) < 0) {
      return Fail(error, target.GetErrMsg().GetLastMsg());
    }
  } else {
    bool earlierTab = false;
    for (int tab = 0; tab < kExtractTabCount; ++tab) {
      if (!used[tab]) continue;
      if (target.GetAllDBIDWithoutDeleteFromDBToCListInt(ids) < 0) {
        return Fail(error, target.GetErrMsg().GetLastMsg());
      }
      for (int con = 0; con < kExtractConditionCount; ++con) {
        if (action.PracticalExtractAction(ids, static_cast<EC_TAB_NUM>(tab),
                                          static_cast<EC_CON_NUM>(con)) < 0) {
          return Fail(error, action.GetErrMsg().GetLastMsg());
        }
      }
      if (target.SetDBIDFromCListInt(ids, 0, earlierTab ? 1 : 0) < 0) {
        return Fail(error, target.GetErrMsg().GetLastMsg());
      }
      earlierTab = true;
    }
  }

  customers.reset();

  if (action.GetType() == ECTYPE_MAIL) {
    const int mailId = action.GetID();
    if (history == nullptr || list == nullptr) return Fail(error, kListFailed);
    int loaded = history->SetMailID(mailId, 0);
    if (loaded == 0) loaded = history->GetHDataFromFileToMemory();
    if (loaded != 0 && loaded != -21 && loaded != -22) return Fail(error, kListFailed);

    std::vector<int> drop;
    const std::string flags = list->GetMailListElement(mailId, MAILLIST_FLAGS);
    if (flags.size() >= 2 && flags[1] == 'Y') {
      // An HTML mail goes to ordinary mail addresses only.
      std::vector<ERDetailPlusDB> rows;
      if (target.GetIDPlusDBDataFromDBFile(rows, -1, -1) < 0) return Fail(error, kRemovalFailed);
      for (const ERDetailPlusDB& row : rows) {
        if (CVelEmail::GetTermTypeFromMailAddr(row.mailAddress.c_str()) != TERM_NORMAL) {
          drop.push_back(row.customerId);
        }
      }
      if (target.RemoveDBIDs(drop) < 0) return Fail(error, kRemovalFailed);
      drop.clear();
    }
    // Delivered, deleted, over the retry limit, or (without unconditional
    // resending) sent before: such customers stay out. Customers without a
    // record (-4) have not been sent the mail yet.
    if (target.GetDBIDToCListInt(ids, 0) < 0) return Fail(error, kRemovalFailed);
    for (int id : ids) {
      const int verdict = history->CheckRetrySendOK(id, 0);
      if (verdict != 0 && verdict != -4) drop.push_back(id);
    }
    if (target.RemoveDBIDs(drop) < 0) return Fail(error, kRemovalFailed);
  }

  if (target.GetDBIDToCListInt(ids, 0) < 0) return Fail(error, target.GetErrMsg().GetLastMsg());
  return static_cast<int>(ids.size());
}

std::string ExtractCountMessage(int count) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "抽出件数は%d件でした", count);
  return buf;
}

const char* ExtractCountCaption() { return "抽出件数"; }

const char* ExtractConfirmMessage() {
  return "抽出を実行します\r\n数分かかる可能性がありますがよろしいでしょうか？";
}

const char* ExtractConfirmCaption() { return "抽出実行の確認"; }

const char* CopiedDestinationWarning() {
  return "このメールの宛先は、他のメールの送信履歴から作られた特殊な宛先です。\r\n"
         "宛先の更新を行なうと、現在の特殊な宛先は削除されてしまい復活できませんがよろしいですか？";
}

const char* CopiedDestinationCaption() { return "特殊宛先変更確認"; }
