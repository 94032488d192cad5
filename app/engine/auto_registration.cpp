/*
 * Turns the queued unsubscribe requests and queued registrations into edits of the customer
 * database, with prompts for every user decision. Impl holds the borrowed environment, options,
 * database, prompts and clock, plus the rows of the last LoadRegistrations. Register, Discard and
 * DiscardWithoutAsking take indices into those rows, so LoadRegistrations must run first. Each
 * handled row is removed from a freshly read queue file by RemoveListed. Refusals set the consent
 * element to "N" on every matching customer while the customer table lock is held, and the
 * customer file is saved before the refusal queue is shortened.
 */
#include "engine/auto_registration.h"

#include "customers/database_edit.h"
#include "engine/refusal_queue.h"
#include "engine/registration_queue.h"
#include "shell/clock.h"
#include "shell/prompts.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"
#include "storage/text_checks.h"

namespace {

// Error codes put into the CErrMsg for queue file failures and for a missing environment or
// database.
constexpr int kErrQueue = 18002;
constexpr int kErrSetup = 18006;

std::string Id(int n) { return std::to_string(n); }

}  // namespace

// Members are set once by the constructor. `listed` is replaced by each LoadRegistrations and read
// by the row-handling methods.
struct AutoRegistration::Impl {
  EnvManager* env = nullptr;
  SystemOption* options = nullptr;
  CDatabaseEdit* database = nullptr;
  Prompts* prompts = nullptr;
  Clock* clock = nullptr;
  std::vector<std::vector<std::string>> listed;  // the rows of the last LoadRegistrations
  CErrMsg err;

  int Ask(const std::string& text, const char* caption, unsigned type) {
    // Without prompts nothing is shown and the question takes the type's default answer.
    if (prompts == nullptr) return UserPrompt::DefaultAnswer(type);
    return prompts->MessageBox(text.c_str(), caption, type);
  }
  // Only the environment and the database are required; options, prompts and clock have fallbacks.
  bool Ready() {
    if (env != nullptr && database != nullptr) return true;
    err.SetErrS(kErrSetup, "環境が設定されていません");
    return false;
  }
  OneCustomer CustomerFromRow(const std::vector<std::string>& row);
  int RemoveListed(const std::vector<std::string>& row);
  // Copies the database's own error so that GetErrMsg explains a failed write.
  int SaveDatabase() {
    if (database->WriteFromMemoryToFile() < 0) {
      CErrMsg::Copy(err, database->GetErrMsg());
      return -1;
    }
    return 0;
  }
};

// Copies the row's elements from the e-mail address on, stopping at the shorter of the row and the
// customer layout. The two date elements are skipped and set to the clock's time. Extra attributes
// A to T are checked against their types from the system options, and values that fail the check
// are stored empty: "12a" in a number attribute becomes "". An attribute with no configured type
// counts as text and is kept unchecked.
OneCustomer AutoRegistration::Impl::CustomerFromRow(const std::vector<std::string>& row) {
  OneCustomer c;
  InitOneCustomer(c);
  std::vector<int> types;
  if (options != nullptr) options->GetSOExtractTypeFromMemory(types);
  for (int e = kElementEMail; e < kCustomerElementNumber && e < static_cast<int>(row.size()); ++e) {
    if (e == kElementEntryDate || e == kElementUpdateDate) continue;
    std::string value = row[e];
    if (e >= kElementExtraA && e <= kElementExtraT) {
      size_t a = e - kElementExtraA;
      int type = a < types.size() ? types[a] : kElementTypeText;
      if (type == kElementTypeNumber && !CheckNumberData(value.c_str())) value.clear();
      if (type == kElementTypeDate && !CheckDateTypeData(value.c_str(), 3)) value.clear();
    }
    c.SetElement(e, value);
  }
  // An id of -1 marks a customer not yet in the database.
  c.id = -1;
  const DateTime now = (clock != nullptr ? *clock : ProgramClock()).Now();
  c.entryDate = now;
  c.updateDate = now;
  return c;
}

// Removes the queue row equal to `row` and saves autoreg.dat. The queue is
// read afresh, so rows queued meanwhile by a receive run are kept.
int AutoRegistration::Impl::RemoveListed(const std::vector<std::string>& row) {
  RegistrationQueue queue(RegistrationQueue::PathFor(*env));
  // Reading afresh also means the index of the row may have changed since the list was loaded, so
  // rows are matched by content.
  if (queue.Load() < 0) {
    err.SetErrS(kErrQueue, "自動登録メールの待ち行列(autoreg.dat)を読み込めません");
    return -1;
  }
  // Only the first equal row is removed, so one of two identical queued rows stays. A row that is
  // no longer in the file is not an error and saves nothing.
  for (int r = 0; r < queue.Count(); ++r) {
    if (queue.Rows()[r] == row) {
      queue.Remove(r);
      if (queue.Save() < 0) {
        err.SetErrS(kErrQueue, "自動登録メールの待ち行列(autoreg.dat)を保存できません");
        return -1;
      }
      break;
    }
  }
  return 0;
}

AutoRegistration::AutoRegistration(EnvManager* env, SystemOption* options, CDatabaseEdit* database,
                                   Prompts* prompts, Clock* clock)
    : impl_(new Impl) {
  impl_->env = env;
  impl_->options = options;
  impl_->database = database;
  impl_->prompts = prompts;
  impl_->clock = clock;
}

// Impl is owned and freed here; copying is deleted in the header so it is never freed twice.
AutoRegistration::~AutoRegistration() { delete impl_; }

CErrMsg& AutoRegistration::GetErrMsg() { return impl_->err; }

int AutoRegistration::ApplyRefusalQueue(RefusalOutcome* outcome) {
  Impl& m = *impl_;
  RefusalOutcome local;
  // A null outcome still needs somewhere to collect results, so a local one is used.
  RefusalOutcome& out = outcome != nullptr ? *outcome : local;
  out = RefusalOutcome();
  if (!m.Ready()) return -1;
  RefusalQueue queue(RefusalQueue::PathFor(*m.env));
  if (queue.Load() < 0) {
    m.err.SetErrS(kErrQueue, "受信拒否メールの待ち行列(autoref.dat)を読み込めません");
    return -1;
  }
  // An empty queue leaves both files untouched.
  if (queue.Count() == 0) return 0;

  const int handled = queue.Count();
  // The customers are on disk before the requests leave the queue: a
  // crash in between applies them again, which changes nothing.
  if (ApplyRefusals(queue.Addresses(), &out) < 0) return -1;
  // Removes from the front exactly the requests just applied.
  queue.RemoveFront(handled);
  if (queue.Save() < 0) {
    m.err.SetErrS(kErrQueue, "受信拒否メールの待ち行列(autoref.dat)を保存できません");
    return -1;
  }
  return 0;
}

int AutoRegistration::ApplyRefusals(const std::vector<std::string>& addresses, RefusalOutcome* outcome) {
  Impl& m = *impl_;
  RefusalOutcome local;
  RefusalOutcome& out = outcome != nullptr ? *outcome : local;
  out = RefusalOutcome();
  if (!m.Ready()) return -1;
  {
    CustomerTableLock lock;
    for (const std::string& address : addresses) {
      // Every queued address is listed, matched or not, and duplicates appear once per request.
      out.addresses.push_back(address);
      bool found = false;
      // Every customer with the address, deleted ones included: undeleted
      // later, they must still not be mailed.
      for (int id = m.database->SearchCustomerOneElement(kElementEMail, address, -1, SEARCH_FORWARD);
           id >= 0;
           id = m.database->SearchCustomerOneElement(kElementEMail, address, id, SEARCH_FORWARD)) {
        found = true;
        OneCustomer c;
        // A customer that cannot be read is skipped, left unchanged and not reported in
        // customer_ids.
        if (m.database->GetOneCustomerForEdit(c, id) < 0) continue;
        // The id is recorded even when consent was already "N"; only the write is skipped.
        out.customer_ids.push_back(id);
        if (c.dmOk == "N") continue;
        c.dmOk = "N";
        if (m.database->SetOneCustomerInfo(c, 0) < 0) {
          CErrMsg::Copy(m.err, m.database->GetErrMsg());
          return -1;
        }
      }
      if (found) {
        out.applied.push_back(address);
        out.text += "[" + address + "] ";
      }
    }
    // The customer file is written once after all addresses, even when nothing changed.
    if (m.SaveDatabase() < 0) return -1;
  }
  if (out.text.empty()) out.text = "(登録されている個人情報に該当のメールアドレスはありません)";
  return 0;
}

int AutoRegistration::LoadRegistrations(std::vector<std::vector<std::string>>* rows) {
  Impl& m = *impl_;
  // Cleared first, so after a failed load every later index is out of range and skipped.
  m.listed.clear();
  if (rows != nullptr) rows->clear();
  if (!m.Ready()) return -1;
  RegistrationQueue queue(RegistrationQueue::PathFor(*m.env));
  if (queue.Load() < 0) {
    m.err.SetErrS(kErrQueue, "自動登録メールの待ち行列(autoreg.dat)を読み込めません");
    return -1;
  }
  m.listed = queue.Rows();
  if (rows != nullptr) *rows = m.listed;
  return static_cast<int>(m.listed.size());
}

int AutoRegistration::Register(const std::vector<int>& rows, const ConflictChooser& choose) {
  Impl& m = *impl_;
  if (!m.Ready()) return -1;
  int registered = 0;
  for (int index : rows) {
    // Indices outside the loaded list are ignored rather than failing.
    if (index < 0 || index >= static_cast<int>(m.listed.size())) continue;
    const std::vector<std::string>& row = m.listed[index];
    OneCustomer c = m.CustomerFromRow(row);
    const std::string address = c.GetElement(kElementEMail);
    // An empty address stops the whole selection after its message; rows registered earlier in it
    // stay registered and removed from the queue.
    if (address.empty()) {
      m.Ask("メールアドレスが入力されていないデータです\r\n"
            "メールアドレスのみ、未入力は不可ですので、登録はできません",
            "メールアドレス未入力", MB_OK | MB_ICONINFORMATION);
      break;
    }
    // Only the first customer with the address is considered for the conflict, deleted or not.
    const int existing =
        m.database->SearchCustomerOneElement(kElementEMail, address, -1, SEARCH_FORWARD);
    if (existing < 0) {
      if (m.database->SetOneCustomerInfo(c, 1) < 0) {
        CErrMsg::Copy(m.err, m.database->GetErrMsg());
        return -1;
      }
      // The customer is written before the queue row goes, so a failure here leaves the customer
      // written and the row queued, and -1 is returned.
      if (m.RemoveListed(row) < 0) return -1;
      ++registered;
      m.Ask("自動登録メールの登録が完了しました\r\n自動登録メールの情報は破棄されます",
            "自動登録の完了", MB_OK | MB_ICONINFORMATION);
      continue;
    }

    std::string flag;
    m.database->GetOneCustomerDataPinPoint(flag, kElementDeleteFlag, existing);
    // A delete flag of "Y" marks a deleted customer and switches every text below to the deleted
    // form.
    const bool deleted = flag == "Y";
    const std::string n = Id(existing);
    const std::string target = (deleted ? "削除済み個人情報ID[" : "個人情報ID[") + n + "]";
    RegistrationConflict conflict;
    conflict.row = index;
    conflict.customer_id = existing;
    conflict.deleted = deleted;
    conflict.address = address;
    conflict.heading = target + " に上書きします";
    conflict.explanation =
        deleted ? "[" + address + "]\r\nこのメールアドレスは、削除済み個人情報ID[" + n +
                      "] に存在しています\r\nこのソフトでは、同一環境でを含め、重複したメールアドレスの"
                      "登録を許可していません\r\nここでを上書きするか、個人情報一覧から編集をするか選んでください"
                : "[" + address + "]\r\nこのメールアドレスは、個人情報ID[" + n +
                      "] に存在しています\r\nこのソフトでは、同一環境で重複したメールアドレスの登録を"
                      "許可していません\r\nここでを上書きするか、個人情報一覧から編集をするか選んでください";
    // No chooser, or a chooser that declines, keeps the row queued without asking anything.
    if (!choose || !choose(conflict)) continue;

    const std::string question =
        target + " に自動登録メールの情報を上書きします\r\n既存のデータは復旧できなくなります\r\n" +
        (deleted ? "また、個人情報ID[" + n + "] は削除から復旧されます\r\n" : std::string()) +
        "よろしいですか？";
    const std::string caption = target + " への上書き確認";
    // MB_DEFBUTTON2 makes No the default button, and any answer other than IDYES keeps both the
    // customer and the queued row.
    if (m.Ask(question, caption.c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      m.Ask(target + " への自動登録メールの上書き登録は行われませんでした", "上書き登録のｷｬﾝｾﾙ",
            MB_OK | MB_ICONINFORMATION);
      continue;
    }
    // Writing with the existing id replaces that customer instead of adding a new one.
    c.id = existing;
    c.deleteFlag.clear();  // the queued data replace the customer, deletion mark included
    if (m.database->SetOneCustomerInfo(c, 1) < 0) {
      CErrMsg::Copy(m.err, m.database->GetErrMsg());
      return -1;
    }
    if (m.RemoveListed(row) < 0) return -1;
    ++registered;
    m.Ask(target + " への自動登録メールの上書き登録が完了しました\r\n自動登録メールの情報は破棄されます" +
              (deleted ? "\r\n\r\nまた、個人情報ID[" + n + "] は削除から復旧されました" : std::string()),
          "上書き登録の完了", MB_OK | MB_ICONINFORMATION);
  }
  // Rows kept because of a conflict are not counted.
  return registered;
}

int AutoRegistration::Discard(const std::vector<int>& rows) {
  Impl& m = *impl_;
  if (!m.Ready()) return -1;
  int discarded = 0;
  for (int index : rows) {
    if (index < 0 || index >= static_cast<int>(m.listed.size())) continue;
    const std::vector<std::string>& row = m.listed[index];
    // The question shows the row's address so the user knows which row it concerns.
    const std::string question = "[" + row[kElementEMail] +
                                 "]\r\nこのメールアドレスの自動登録メールの情報を破棄します\r\n"
                                 "データの復旧は一切できません\r\nよろしいですか？";
    // Only IDYES discards; any other answer keeps the row and goes on to the next.
    if (m.Ask(question, "自動登録メール情報破棄の確認", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES)
      continue;
    if (m.RemoveListed(row) < 0) return -1;
    ++discarded;
  }
  return discarded;
}

// Same removal as Discard, without any prompt; it stops at the first failed queue write.
int AutoRegistration::DiscardWithoutAsking(const std::vector<int>& rows) {
  Impl& m = *impl_;
  if (!m.Ready()) return -1;
  int discarded = 0;
  for (int index : rows) {
    if (index < 0 || index >= static_cast<int>(m.listed.size())) continue;
    if (m.RemoveListed(m.listed[index]) < 0) return -1;
    ++discarded;
  }
  return discarded;
}
